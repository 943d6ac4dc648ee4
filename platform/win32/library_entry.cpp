// DllMain of a DLL built from our code: hands process attach and detach to
// the library's hooks, without thread notifications. The C runtime has
// initialised the DLL's static objects before DllMain runs.
#include <windows.h>

#include "platform/library_entry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(instance);
      ZuvLibraryAttach();
      break;
    case DLL_PROCESS_DETACH:
      // A non-null reserved pointer means the process is ending.
      ZuvLibraryDetach(reserved != nullptr);
      break;
    default:
      break;
  }
  return TRUE;
}

namespace platform {

void EnsureLibraryAttached() {}

}  // namespace platform
