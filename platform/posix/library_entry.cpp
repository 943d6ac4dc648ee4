// Start-up and unload of a shared library built from our code: the attach
// hook runs on the first call of an export (a load-time constructor would
// run before the static objects of the library's other files are
// initialised), the detach hook from a destructor, which runs before those
// objects are destroyed. It cannot tell an unload from the process's exit,
// so it reports an unload; the hooks do the same safe clean-up either way.
#include <atomic>
#include <mutex>

#include "platform/library_entry.h"

namespace {

std::once_flag g_Once;
std::atomic<bool> g_Attached{false};

__attribute__((destructor)) void OnUnload() {
  if (g_Attached.exchange(false)) ZuvLibraryDetach(false);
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
