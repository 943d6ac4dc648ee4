#include "platform/spawn.h"

#include <windows.h>

namespace platform {
namespace {

bool IsAbsolute(const std::string& p) {
  return (p.size() > 2 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) ||
         (p.size() > 1 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/'));
}

// Waits for the process, running the caller's hook whenever messages arrive
// for this thread or a tick has passed, so that its windows keep painting.
void WaitWhileServing(HANDLE process, const std::function<void()>& whileWaiting) {
  if (!whileWaiting) {
    ::WaitForSingleObject(process, INFINITE);
    return;
  }
  const DWORD tick = static_cast<DWORD>(kWaitTick.count());
  for (;;) {
    const DWORD r = ::MsgWaitForMultipleObjects(1, &process, FALSE, tick, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0 || r == WAIT_FAILED) return;
    whileWaiting();
  }
}

}  // namespace

bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                  const StartOptions& options) {
  if (!IsAbsolute(program)) return false;
  std::string line = WindowsCommandLine(program, args);
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // The class is also set on the process before its first instruction, for
  // systems that do not take it from the creation flags.
  const DWORD flags = options.highPriority ? HIGH_PRIORITY_CLASS | CREATE_SUSPENDED : 0;
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                      nullptr, &si, &pi))
    return false;
  if (options.highPriority) {
    ::SetPriorityClass(pi.hProcess, HIGH_PRIORITY_CLASS);
    ::ResumeThread(pi.hThread);
  }
  CloseHandle(pi.hThread);
  if (options.started) options.started();
  if (options.wait) WaitWhileServing(pi.hProcess, options.whileWaiting);
  CloseHandle(pi.hProcess);
  return true;
}

}  // namespace platform
