# Shared part of the two mingw-w64 toolchain files. The including file sets
# ZUV_MINGW_TRIPLE before including this one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER   ${ZUV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZUV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${ZUV_MINGW_TRIPLE}-windres)

# Libraries built by scripts/setup for this target live in the dependency
# cache, outside the source tree.
if(DEFINED ENV{ZUV_DEPS_CACHE})
  set(ZUV_DEPS_CACHE "$ENV{ZUV_DEPS_CACHE}")
else()
  set(ZUV_DEPS_CACHE "$ENV{HOME}/.cache/zuvalon-deps")
endif()
set(ZUV_DEPS_PREFIX "${ZUV_DEPS_CACHE}/${ZUV_MINGW_TRIPLE}")

set(CMAKE_FIND_ROOT_PATH /usr/${ZUV_MINGW_TRIPLE} "${ZUV_DEPS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No mingw runtime DLL has to sit beside our binaries.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
