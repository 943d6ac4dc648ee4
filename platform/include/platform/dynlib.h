// Loading shared libraries by full path and finding their entries. Used for
// every outside library the system binds at run time (trace library, board
// drivers, the properties DLL of a family), never by bare name.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <type_traits>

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

// One row of a binding table: an entry's name and the function pointer (or
// plain void*) that receives its address. Made with Bind.
class Binding {
 public:
  const char* Name() const { return name_; }
  void Store(void* address) const { store_(slot_, address); }

 private:
  template <typename Fn>
  friend Binding Bind(const char* name, Fn& slot);
  Binding(const char* name, void* slot, void (*store)(void*, void*))
      : name_(name), slot_(slot), store_(store) {}

  const char* name_;
  void* slot_;
  void (*store_)(void* slot, void* address);
};

template <typename Fn>
Binding Bind(const char* name, Fn& slot) {
  static_assert(std::is_same_v<Fn, void*> ||
                    (std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>>),
                "a binding fills a function pointer or a void*");
  return Binding(name, &slot, [](void* s, void* address) {
    // Addresses of entries pass through void* as the loaders hand them out.
    *static_cast<Fn*>(s) = reinterpret_cast<Fn>(address);
  });
}

// How an entry is found: FindSymbol, or a library's own lookup (the socket
// calls of platform/socket_api.h, a test's stand-in).
using EntryFinder = void* (*)(LibHandle lib, const char* name);

// Fills every slot of the table from the library, all or nothing: when an
// entry is missing (or the handle is null) every slot is left null, *missing
// names the first entry not found (nullptr for a null handle), and the
// result is false.
bool BindAll(LibHandle lib, std::span<const Binding> table, const char** missing = nullptr,
             EntryFinder find = &FindSymbol);

}  // namespace platform
