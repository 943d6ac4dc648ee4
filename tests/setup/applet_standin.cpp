// A stand-in for the PG/PC interface applet: a DLL that rundll32 runs and
// that stays loaded until the test signals the named event given on the
// command line (bounded, so that a failed test leaves no process behind).
#include <windows.h>

namespace {
constexpr DWORD kHoldLimitMs = 60000;
}

extern "C" void CALLBACK StandInRun(HWND, HINSTANCE, LPSTR eventName, int) {
  HANDLE done = ::OpenEventA(SYNCHRONIZE, FALSE, eventName);
  if (done == nullptr) return;
  ::WaitForSingleObject(done, kHoldLimitMs);
  ::CloseHandle(done);
}
