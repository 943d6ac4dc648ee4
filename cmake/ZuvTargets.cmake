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

# zuv_family_copies(target letter): the packaging step of a Windows DLL that
# ships once per adapter family: copies the built module beside itself as
# QZPlexon02<letter>.dll and QZPlexon03<letter>.dll (32-bit) or
# QZPlexon02_x64<letter>.dll and QZPlexon03_x64<letter>.dll (64-bit).
function(zuv_family_copies target letter)
  if(NOT WIN32)
    return()
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(bits "_x64")
  else()
    set(bits "")
  endif()
  foreach(family 02 03)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}>
        $<TARGET_FILE_DIR:${target}>/QZPlexon${family}${bits}${letter}.dll
      VERBATIM)
  endforeach()
endfunction()
