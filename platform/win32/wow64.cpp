#include "platform/wow64.h"

#include <windows.h>

#include "../shared/wow64_force.h"

namespace platform {

bool IsWow64() {
  if (const auto forced = detail::ForcedWow64()) return *forced;
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return false;
  // Entries found at run time pass through the loader's generic pointer.
  auto fn = reinterpret_cast<IsWow64ProcessFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
  BOOL wow64 = FALSE;
  return fn != nullptr && fn(GetCurrentProcess(), &wow64) && wow64;
}

}  // namespace platform
