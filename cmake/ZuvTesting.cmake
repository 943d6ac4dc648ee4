# GoogleTest from the sources that Debian's googletest package installs, built
# with the project's own compiler for every preset (natively and for mingw).
set(ZUV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${ZUV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The test programs' own sources (tests/, shots/) build for the debugger:
# -Og instead of -O2. With full debug information -O2 takes a quarter (g++)
# to a half (mingw) longer to compile them, and they are stepped through
# more often than timed; the code they test keeps the build's optimisation.
set(ZUV_TEST_CODE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-Og>)

# Time limit of one test case and of listing a program's cases, in seconds.
# A sanitizer build runs a window test two to three times slower, and its
# longest ones come near 120 s when the machine is busy; so does a window
# case of the Windows build under wine that walks a table of typed texts
# (about a minute on a machine busy with the other phases).
if(ZUV_SANITIZE OR CMAKE_CROSSCOMPILING)
  set(ZUV_TEST_TIMEOUT 240)
else()
  set(ZUV_TEST_TIMEOUT 120)
endif()

set(ZUV_DISCOVERY_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ZuvDiscoverTests.cmake)

# With ZUV_TEST_BATCHES set in ctest's environment, a program's cases run
# in batches of this many per process (cmake/gtest-batch-run), each case
# still counted and reported on its own; 0 keeps one process per case.
# Window tests always run one process per case: each starts its program.
set(ZUV_TEST_BATCH_SIZE 16 CACHE STRING "Cases per process when ctest runs with ZUV_TEST_BATCHES set")
set(ZUV_BATCH_RUNNER ${CMAKE_CURRENT_LIST_DIR}/gtest-batch-run)

# The adapter clients bind their fixed UDP ports on every address of the
# machine (lock adapter_client_ports). Native tests that do so run each in a
# network namespace of its own where the machine allows one (root): they then
# share the ports with nobody, need no lock, and run side by side and in
# batches. Elsewhere, and under wine (whose server makes the sockets of all
# its programs), they take the lock, across ctest runs too.
set(ZUV_OWN_NETWORK_RUNNER "")
if(NOT CMAKE_CROSSCOMPILING)
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/own-network-run --check
    RESULT_VARIABLE _own_network OUTPUT_QUIET ERROR_QUIET TIMEOUT 30)
  if(_own_network EQUAL 0)
    set(ZUV_OWN_NETWORK_RUNNER ${CMAKE_CURRENT_LIST_DIR}/own-network-run)
  endif()
endif()

# The test programs of the threaded parts (one a line, # starts a comment):
# their tests carry the label "threads" too, and the target
# zuv_threaded_tests builds them, for the ThreadSanitizer build.
set(ZUV_THREADED_TESTS_FILE ${CMAKE_SOURCE_DIR}/tests/threaded_tests.txt)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZUV_THREADED_TESTS_FILE})
file(STRINGS ${ZUV_THREADED_TESTS_FILE} ZUV_THREADED_TESTS REGEX "^[^#]")
list(TRANSFORM ZUV_THREADED_TESTS STRIP)

# zuv_test(name SOURCES ... [LIBS ...] [LABEL unit|gui|net] [RESOURCE_LOCK name ...]
#          [FILTER gtest-filter] [ALONE])
# One test program; each of its test cases is one ctest test, found when
# ctest runs (so that the Windows build lists them under wine at test time).
# FILTER lists only the cases it matches (a GoogleTest filter, ":" between
# patterns): a build that runs a chosen set of a program's cases.
# ALONE keeps each case in a process of its own in the batches of scripts/test
# too (a case that reads its process's whole command line).
# The Windows build adds the label "wine" to every test (tests/CMakeLists.txt).
# RESOURCE_LOCK keeps the program's tests from running beside other tests that
# take the same lock (for example those that create and remove the fixed
# debug folder, which all tests of the wine prefix share). The lock
# adapter_client_ports becomes a network namespace of each test's own where
# ZUV_OWN_NETWORK_RUNNER is set.
#
# The listing is ZuvDiscoverTests.cmake, run through <name>_discover.cmake in
# the test folder: by ctest when the list is older than the program, or
# beforehand by `cmake -P` (scripts/test lists all programs at once). A
# program that cannot list its tests becomes one failing test,
# <name>_DISCOVERY_FAILED, and ctest goes on with the others.
function(zuv_test name)
  cmake_parse_arguments(A "ALONE" "LABEL;FILTER" "SOURCES;LIBS;RESOURCE_LOCK" ${ARGN})
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zuv_test(${name}): unknown arguments ${A_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${A_SOURCES})
  zuv_warnings(${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest_main)
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  # One element however many labels: the listing writes them back as a list.
  if(name IN_LIST ZUV_THREADED_TESTS)
    string(APPEND A_LABEL ",threads")
    set_property(GLOBAL APPEND PROPERTY ZUV_THREADED_TEST_TARGETS ${name})
  endif()
  set(props LABELS ${A_LABEL} TIMEOUT ${ZUV_TEST_TIMEOUT})
  set(runner "")
  if(ZUV_OWN_NETWORK_RUNNER AND "adapter_client_ports" IN_LIST A_RESOURCE_LOCK)
    list(REMOVE_ITEM A_RESOURCE_LOCK adapter_client_ports)
    set(runner ${ZUV_OWN_NETWORK_RUNNER})
  endif()
  if(A_RESOURCE_LOCK)
    # One element however many locks: the listing writes them back as a list.
    string(JOIN "," locks ${A_RESOURCE_LOCK})
    list(APPEND props RESOURCE_LOCK ${locks})
  endif()

  # A window case takes seconds (under wine up to a minute): ctest starts
  # the costly tests first when it has no times of an earlier run (a fresh
  # clone), so that none of them is left to run alone at the end. A batch's
  # cost is its number of cases (at most ZUV_TEST_BATCH_SIZE, a few seconds
  # in all): a window case goes before it.
  set(batch ${ZUV_TEST_BATCH_SIZE})
  if(A_ALONE)
    set(batch 0)
  endif()
  if(A_LABEL MATCHES "^gui")
    set(batch 0)
    list(APPEND props COST 20)
  endif()

  set(base ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(exe "$<TARGET_FILE:${name}>")
  file(GENERATE OUTPUT ${base}_discover.cmake CONTENT
"set(ZUV_TARGET [==[${name}]==])
set(ZUV_EXE [==[${exe}]==])
set(ZUV_EMULATOR [==[${CMAKE_CROSSCOMPILING_EMULATOR}]==])
set(ZUV_RUNNER [==[${runner}]==])
set(ZUV_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(ZUV_TESTS_FILE [==[${base}_tests.cmake]==])
set(ZUV_BATCHES_FILE [==[${base}_batches.cmake]==])
set(ZUV_BATCH_SIZE ${batch})
set(ZUV_BATCH_RUNNER [==[${ZUV_BATCH_RUNNER}]==])
set(ZUV_PROPERTIES [==[${props}]==])
set(ZUV_FILTER [==[${A_FILTER}]==])
set(ZUV_TIMEOUT ${ZUV_TEST_TIMEOUT})
set(ZUV_CMAKE [==[${CMAKE_COMMAND}]==])
set(ZUV_DISCOVERY_SCRIPT [==[${ZUV_DISCOVERY_SCRIPT}]==])
include([==[${ZUV_DISCOVERY_SCRIPT}]==])
")
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT
"if(EXISTS [==[${exe}]==])
  if(NOT EXISTS [==[${base}_tests.cmake]==] OR
     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN [==[${exe}]==] OR
     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN [==[${base}_discover.cmake]==] OR
     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN [==[${ZUV_DISCOVERY_SCRIPT}]==])
    include([==[${base}_discover.cmake]==])
  endif()
  if(DEFINED ENV{ZUV_TEST_BATCHES} AND EXISTS [==[${base}_batches.cmake]==])
    include([==[${base}_batches.cmake]==])
  else()
    include([==[${base}_tests.cmake]==])
  endif()
else()
  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()

# zuv_test_paths(target NAME value [NAME value ...])
# Paths of this build for a test program, as testpaths::NAME
# (tests/support/test_paths.h), in a generated source of the program's own:
# its other sources then carry no path of the clone, and the compiler cache
# serves their objects to every clone (a define with a path makes each clone
# compile them anew). Values may hold generator expressions.
function(zuv_test_paths target)
  set(text "// Generated by zuv_test_paths for ${target}.\n#include \"tests/support/test_paths.h\"\n\nnamespace testpaths {\n")
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name value)
    string(APPEND text "const char* const ${name} = R\"zuvpath(${value})zuvpath\";\n")
  endwhile()
  string(APPEND text "}  // namespace testpaths\n")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths.cpp)
  file(GENERATE OUTPUT ${out} CONTENT "${text}")
  target_sources(${target} PRIVATE ${out})
endfunction()
