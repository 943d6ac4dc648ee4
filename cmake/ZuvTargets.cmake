# Helpers that give every target of the project the same warnings, and that
# record which Windows DLLs have their export table checked.

function(zuv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor)
  if(ZUV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# zuv_library(name STATIC|SHARED|MODULE SOURCES ... [LIBS ...] [PUBLIC_INCLUDE dir])
function(zuv_library name kind)
  cmake_parse_arguments(A "" "PUBLIC_INCLUDE" "SOURCES;LIBS" ${ARGN})
  add_library(${name} ${kind} ${A_SOURCES})
  zuv_warnings(${name})
  if(A_PUBLIC_INCLUDE)
    target_include_directories(${name} PUBLIC ${A_PUBLIC_INCLUDE})
  endif()
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
endfunction()

# zuv_export_table(target DEF file): exports of a Windows DLL come from a .def
# file (plain names, fixed ordinals) and the Windows builds check the linked
# export table against it. Native builds export by visibility instead.
set_property(GLOBAL PROPERTY ZUV_EXPORT_CHECKS "")
function(zuv_export_table target def)
  if(WIN32)
    target_sources(${target} PRIVATE ${def})
    target_link_options(${target} PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup)
    set_property(GLOBAL APPEND PROPERTY ZUV_EXPORT_CHECKS "$<TARGET_FILE:${target}> ${def}")
  endif()
endfunction()

function(zuv_write_export_checks)
  get_property(checks GLOBAL PROPERTY ZUV_EXPORT_CHECKS)
  list(JOIN checks "\n" text)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/export-checks.txt CONTENT "${text}\n")
endfunction()
