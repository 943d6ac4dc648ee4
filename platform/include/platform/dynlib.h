// Loading shared libraries by full path and finding their entries. Used for
// every outside library the system binds at run time (trace library, board
// drivers, the properties DLL of a family), never by bare name.
#pragma once

#include <string>
#include <string_view>

namespace platform {

using LibHandle = void*;

// The file name of a shared library with the given base name on this
// platform: "KVTrcTool.dll" on Windows, "libKVTrcTool.so" elsewhere.
std::string SharedLibraryFileName(std::string_view baseName);

// Loads the library at an absolute path; nullptr when it cannot be loaded.
// Relative paths and bare names are refused (nullptr), so that no search path
// is ever consulted. On Windows '/' and '\' both separate folders, "C:\x"
// and "\\server\share" are absolute ("\x" and "C:x" are not), and the
// library's own dependencies resolve from its own folder first.
LibHandle LoadLibraryByPath(const std::string& fullPath);

// The address of an exported entry, or nullptr (also for a null handle).
void* FindSymbol(LibHandle lib, const char* name);

// Releases a library loaded by LoadLibraryByPath; true on success, false for
// a null handle.
bool FreeLibraryHandle(LibHandle lib);

}  // namespace platform
