# 64-bit Windows build; its tests run under wine64.
set(ZUV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
find_program(ZUV_WINE NAMES wine wine64)
if(ZUV_WINE)
  # Through a wrapper that ends with the program, not with the last process
  # holding its output (see the script).
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-test-run ${ZUV_WINE})
endif()
