// A stand-in for the PG/PC interface applet: a DLL that rundll32 runs and
// that stays loaded until the test releases it (bounded, so that a failed
// test leaves no process behind). Two ways to release it: a named event
// given on the command line (tests inside wine), or a hold file whose path
// the command line gives and that the test deletes (tests outside wine,
// which see the file system only); the latter says it is loaded by making
// the file's ".held" sibling. It also stands in for a running setup,
// holding the setup's named mutex.
#include <windows.h>

#include <string>

namespace {
constexpr DWORD kHoldLimitMs = 60000;
constexpr DWORD kHoldPollMs = 20;
}

extern "C" void CALLBACK StandInRun(HWND, HINSTANCE, LPSTR eventName, int) {
  HANDLE done = ::OpenEventA(SYNCHRONIZE, FALSE, eventName);
  if (done == nullptr) return;
  ::WaitForSingleObject(done, kHoldLimitMs);
  ::CloseHandle(done);
}

namespace {
// Makes the hold file's ".held" sibling and waits while the hold file
// exists (bounded). False when the sibling could not be made.
bool HoldWhileFileExists(const std::string& holdFile) {
  const std::string held = holdFile + ".held";
  HANDLE mark = ::CreateFileA(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(mark);
  for (DWORD waited = 0; waited < kHoldLimitMs; waited += kHoldPollMs) {
    if (::GetFileAttributesA(holdFile.c_str()) == INVALID_FILE_ATTRIBUTES) break;
    ::Sleep(kHoldPollMs);
  }
  return true;
}
}  // namespace

extern "C" void CALLBACK StandInHoldWhile(HWND, HINSTANCE, LPSTR holdFile, int) {
  if (holdFile != nullptr) HoldWhileFileExists(holdFile);
}

// A running setup as its one-setup mutex shows it: "MUTEX|HOLDFILE" holds
// the named mutex while the hold file exists, and deletes the ".held"
// sibling once it let go of it. The command line has the argument in
// quotes when it has a blank.
extern "C" void CALLBACK StandInHoldMutexWhile(HWND, HINSTANCE, LPSTR args, int) {
  std::string all = args != nullptr ? args : "";
  if (all.size() >= 2 && all.front() == '"' && all.back() == '"') all = all.substr(1, all.size() - 2);
  const auto bar = all.find('|');
  if (bar == std::string::npos) return;
  HANDLE mutex = ::CreateMutexA(nullptr, TRUE, all.substr(0, bar).c_str());
  if (mutex == nullptr) return;
  const std::string holdFile = all.substr(bar + 1);
  const bool held = HoldWhileFileExists(holdFile);
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
  if (held) ::DeleteFileA((holdFile + ".held").c_str());
}
