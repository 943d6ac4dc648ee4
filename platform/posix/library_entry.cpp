// Start-up and exit of a shared library built from our code. The attach
// hook runs on the first call of an export: a load-time constructor would
// run before the static objects of the library's other files are
// initialised. The library is linked "nodelete" (zuv_library_entry), so it
// stays loaded until the process ends and the destructor below runs only at
// process exit; it reports that, as DllMain does on Windows.
#include <atomic>
#include <mutex>

#include "platform/library_entry.h"

namespace {

std::once_flag g_Once;
std::atomic<bool> g_Attached{false};

__attribute__((destructor)) void OnExit() {
  if (g_Attached.exchange(false)) ZuvLibraryDetach(true);
}

}  // namespace

namespace platform {

void EnsureLibraryAttached() {
  std::call_once(g_Once, [] {
    ZuvLibraryAttach();
    g_Attached = true;
  });
}

}  // namespace platform
