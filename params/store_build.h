// The switch between the store's two builds: the configuration program's
// (every type, device files read and written) and the communication DLL's
// (types 1-7, 17, 18, device files read only). CMake sets
// ZUV_PARAS_COMM_BUILD to 1 for the communication DLL's library.
#pragma once

#ifndef ZUV_PARAS_COMM_BUILD
#define ZUV_PARAS_COMM_BUILD 0
#endif

namespace params {

inline constexpr bool kCommBuild = ZUV_PARAS_COMM_BUILD != 0;

}  // namespace params
