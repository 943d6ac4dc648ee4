# GoogleTest from the sources that Debian's googletest package installs, built
# with the project's own compiler for every preset (natively and for mingw).
set(ZUV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${ZUV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# zuv_test(name SOURCES ... [LIBS ...] [LABEL unit|gui|net] [RESOURCE_LOCK name])
# One test program; each of its test cases is one ctest test, found when
# ctest runs (so that the Windows build lists them under wine at test time).
# The Windows build adds the label "wine" to every test (tests/CMakeLists.txt).
# RESOURCE_LOCK keeps the program's tests from running beside other tests that
# take the same lock (for example those that create and remove the fixed
# debug folder, which all tests of the wine prefix share).
function(zuv_test name)
  cmake_parse_arguments(A "" "LABEL;RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zuv_test(${name}): unknown arguments ${A_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${A_SOURCES})
  zuv_warnings(${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest_main)
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  set(props LABELS ${A_LABEL} TIMEOUT 120)
  if(A_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${A_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ${props})
endfunction()
