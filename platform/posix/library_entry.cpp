// Load and unload of a shared library built from our code: a constructor
// and a destructor that call the library's hooks. The destructor runs
// before the library's static objects are destroyed. It cannot tell an
// unload from the process's exit, so it reports an unload; the hooks do
// the same safe clean-up either way.
#include "platform/library_entry.h"

namespace {

__attribute__((constructor)) void OnLoad() { ZuvLibraryAttach(); }
__attribute__((destructor)) void OnUnload() { ZuvLibraryDetach(false); }

}  // namespace
