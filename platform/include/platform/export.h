// Calling convention and export marks for the entries that our shared
// libraries export and that we look up in outside libraries.
#pragma once

#if defined(_WIN32)
// Exports of Windows DLLs come from .def files (plain names, fixed ordinals).
#define PLATFORM_EXPORT
#define PLATFORM_STDCALL __stdcall
#else
#define PLATFORM_EXPORT __attribute__((visibility("default")))
#define PLATFORM_STDCALL
#endif

#define PLATFORM_EXTERN_C extern "C"
