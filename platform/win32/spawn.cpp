#include "platform/spawn.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>

namespace platform {
namespace {

// How long the end of a program ended at its time limit is waited for.
constexpr DWORD kEndWaitMs = 10000;

bool IsAbsolute(const std::string& p) {
  return (p.size() > 2 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) ||
         (p.size() > 1 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/'));
}

// Narrow text is in the ANSI code page, as the system's A functions take it.
std::wstring Wide(const std::string& narrow) {
  if (narrow.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()),
                                      nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), wide.data(), n);
  return wide;
}

// The name of a "name=value" entry; the system's own entries of the drive
// folders start with "=", which belongs to the name.
std::wstring NameOf(const std::wstring& entry) {
  return entry.substr(0, entry.find(L'=', 1));
}

// The caller's environment with the variables given set (a name of any case
// replaced), sorted by name without regard to case as the system keeps it:
// the block of "name=value" strings that CreateProcessW takes.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::wstring> entries;
  if (wchar_t* own = ::GetEnvironmentStringsW()) {
    for (const wchar_t* p = own; *p != L'\0'; p += std::wcslen(p) + 1) entries.emplace_back(p);
    ::FreeEnvironmentStringsW(own);
  }
  for (const auto& [name, value] : set) {
    const std::wstring wideName = Wide(name);
    std::erase_if(entries,
                  [&](const std::wstring& e) { return _wcsicmp(NameOf(e).c_str(), wideName.c_str()) == 0; });
    entries.push_back(wideName + L"=" + Wide(value));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return _wcsicmp(NameOf(a).c_str(), NameOf(b).c_str()) < 0;
  });
  std::wstring block;
  for (const std::wstring& e : entries) block += e + L'\0';
  return block + L'\0';
}

// Waits for the process, running the caller's hook whenever messages arrive
// for this thread or a tick has passed, so that its windows keep painting;
// with a time limit, ends the process once it has passed.
ProgramEnd WaitWhileServing(HANDLE process, const std::function<void()>& whileWaiting,
                            std::chrono::milliseconds limit) {
  ProgramEnd end;
  const bool limited = limit.count() > 0;
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(limited ? limit.count() : 0);
  bool ended = false;
  if (!whileWaiting) {
    const DWORD r = ::WaitForSingleObject(process, limited ? static_cast<DWORD>(limit.count()) : INFINITE);
    if (r == WAIT_FAILED) return end;
    ended = r == WAIT_OBJECT_0;
  } else {
    const DWORD tick = static_cast<DWORD>(kWaitTick.count());
    for (;;) {
      DWORD wait = tick;
      if (limited) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline) break;
        wait = static_cast<DWORD>(std::min<ULONGLONG>(tick, deadline - now));
      }
      const DWORD r = ::MsgWaitForMultipleObjects(1, &process, FALSE, wait, QS_ALLINPUT);
      if (r == WAIT_OBJECT_0) {
        ended = true;
        break;
      }
      if (r == WAIT_FAILED) return end;
      whileWaiting();
    }
  }
  if (!ended) {
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, kEndWaitMs);
    end.timedOut = true;
    return end;
  }
  DWORD code = 0;
  if (::GetExitCodeProcess(process, &code)) end.exitCode = static_cast<int>(code);
  return end;
}

}  // namespace

bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                  const StartOptions& options) {
  if (!IsAbsolute(program)) return false;
  const std::wstring path = Wide(program);
  std::wstring line = Wide(WindowsCommandLine(program, args));
  std::wstring block;
  if (!options.environment.empty()) block = EnvironmentBlock(options.environment);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // The class is also set on the process before its first instruction, for
  // systems that do not take it from the creation flags.
  DWORD flags = options.highPriority ? HIGH_PRIORITY_CLASS | CREATE_SUSPENDED : 0;
  if (!block.empty()) flags |= CREATE_UNICODE_ENVIRONMENT;
  if (!::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, flags,
                        block.empty() ? nullptr : block.data(), nullptr, &si, &pi))
    return false;
  if (options.highPriority) {
    ::SetPriorityClass(pi.hProcess, HIGH_PRIORITY_CLASS);
    ::ResumeThread(pi.hThread);
  }
  ::CloseHandle(pi.hThread);
  if (options.started) options.started();
  if (options.wait) {
    const ProgramEnd end = WaitWhileServing(pi.hProcess, options.whileWaiting, options.timeLimit);
    if (options.end != nullptr) *options.end = end;
  }
  ::CloseHandle(pi.hProcess);
  return true;
}

}  // namespace platform
