// The load and unload entry of a shared library built from our code: on
// Windows its DllMain, elsewhere a constructor and destructor. A library
// that links library_entry's source defines the two hooks below; the entry
// calls them with the loader's rules (no thread start or join inside).
#pragma once

// Process attach; the loader is always told success.
extern "C" void ZuvLibraryAttach();
// Process detach. processExit: the process is ending (on Windows the other
// threads are gone already), as opposed to the library being unloaded.
extern "C" void ZuvLibraryDetach(bool processExit);
