# Lists the DLLs a built module imports (objdump -p) and fails when one is not
# a system DLL: the installer loads the setup helper from its support folder,
# where no runtime DLL lies beside it.
# cmake -DOBJDUMP=... -DMODULE=... -P check_imports.cmake
cmake_minimum_required(VERSION 3.25)
set(system_dlls advapi32.dll kernel32.dll msvcrt.dll setupapi.dll shlwapi.dll user32.dll
  ntdll.dll shell32.dll ole32.dll)
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${MODULE} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
get_filename_component(module_name ${MODULE} NAME)
foreach(line ${names})
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  message(STATUS "${module_name} imports ${dll}")
  if(NOT lower IN_LIST system_dlls)
    message(FATAL_ERROR "${module_name} imports ${dll}, which is not a system DLL")
  endif()
endforeach()
