// Entry point of the properties DLL (OrvixPlexonX): hands the process
// attach and detach to the module state.
#include <windows.h>

#include "properties/pages/module_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  try {
    switch (reason) {
      case DLL_PROCESS_ATTACH: {
        DisableThreadLibraryCalls(instance);
        char path[MAX_PATH] = {};
        DWORD length = GetModuleFileNameA(instance, path, MAX_PATH);
        // A path cut at MAX_PATH names another folder: treat it as unknown.
        bool known = length > 0 && length < MAX_PATH;
        return props::OnProcessAttach(instance, known ? path : nullptr);
      }
      case DLL_PROCESS_DETACH:
        props::OnProcessDetach(reserved != nullptr);
        break;
      default:
        break;
    }
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}
