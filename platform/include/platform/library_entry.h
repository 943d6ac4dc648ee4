// The load and unload entry of a shared library built from our code: on
// Windows its DllMain, elsewhere a destructor and a start-up on first use.
// A library that links the entry (zuv_library_entry in CMake) defines the
// two hooks below; the entry calls them with the loader's rules.
#pragma once

// Process attach; the loader is always told success.
extern "C" void ZuvLibraryAttach();
// Process detach. processExit: the process is ending (on Windows the other
// threads are gone already), as opposed to the library being unloaded;
// natively the libraries stay loaded, so it is always the process's end.
extern "C" void ZuvLibraryDetach(bool processExit);

namespace platform {

// Runs the attach hook unless it has run. On Windows DllMain has run it at
// load. Elsewhere a load-time constructor would run before the library's own
// static objects are initialised, so the library's exports call this first.
void EnsureLibraryAttached();

}  // namespace platform
