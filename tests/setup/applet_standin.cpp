// A stand-in for the PG/PC interface applet: a DLL that rundll32 runs and
// that stays loaded until the test releases it (bounded, so that a failed
// test leaves no process behind). Two ways to release it: a named event
// given on the command line (tests inside wine), or a hold file whose path
// the command line gives and that the test deletes (tests outside wine,
// which see the file system only); the latter says it is loaded by making
// the file's ".held" sibling.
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

extern "C" void CALLBACK StandInHoldWhile(HWND, HINSTANCE, LPSTR holdFile, int) {
  if (holdFile == nullptr) return;
  const std::string held = std::string(holdFile) + ".held";
  HANDLE mark = ::CreateFileA(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark == INVALID_HANDLE_VALUE) return;
  ::CloseHandle(mark);
  for (DWORD waited = 0; waited < kHoldLimitMs; waited += kHoldPollMs) {
    if (::GetFileAttributesA(holdFile) == INVALID_FILE_ATTRIBUTES) break;
    ::Sleep(kHoldPollMs);
  }
}
