// zvusbsvr_poke: sends the USB server program's hidden window what its tray
// icon and menu would send, for the screenshot command:
//   zvusbsvr_poke [--desktop NAME] find|about|menu|cancel|exit|info
// With a desktop, the window is looked for there (the program may run in a
// virtual desktop of its own); "find" waits a while for it to come up.
// Exit code 0 when the window was found, 1 when not, 2 for a wrong word.
#include <windows.h>

#include <cstring>

namespace {
constexpr UINT kTrayMessage = WM_USER + 1;
constexpr WPARAM kTrayId = 3003;
constexpr WPARAM kInfoCommand = 1026;
constexpr WPARAM kExitCommand = 1028;
constexpr int kFindTries = 300;
constexpr DWORD kFindStepMs = 100;

// The program's window, in the named desktop when one is given.
HWND FindServerWindow(const char* desktopName, bool* inDesktop) {
  if (desktopName != nullptr && !*inDesktop) {
    HDESK desktop = ::OpenDesktopA(desktopName, 0, FALSE, GENERIC_ALL);
    if (desktop == nullptr) return nullptr;  // not made yet
    if (!::SetThreadDesktop(desktop)) return nullptr;
    *inDesktop = true;
  }
  return ::FindWindowA("KV_ZV_USB_Svr", nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  int word = 1;
  const char* desktop = nullptr;
  if (argc >= 3 && std::strcmp(argv[1], "--desktop") == 0) {
    desktop = argv[2];
    word = 3;
  }
  if (argc != word + 1) return 2;
  const bool find = std::strcmp(argv[word], "find") == 0;
  bool inDesktop = false;
  HWND window = FindServerWindow(desktop, &inDesktop);
  for (int i = 0; find && window == nullptr && i < kFindTries; ++i) {
    ::Sleep(kFindStepMs);
    window = FindServerWindow(desktop, &inDesktop);
  }
  if (window == nullptr) return 1;
  argv += word - 1;
  if (std::strcmp(argv[1], "about") == 0) {
    ::PostMessageA(window, kTrayMessage, kTrayId, WM_LBUTTONDBLCLK);
  } else if (std::strcmp(argv[1], "menu") == 0) {
    ::PostMessageA(window, kTrayMessage, kTrayId, WM_RBUTTONDOWN);
  } else if (std::strcmp(argv[1], "cancel") == 0) {
    ::PostMessageA(window, WM_CANCELMODE, 0, 0);
  } else if (std::strcmp(argv[1], "find") == 0) {
    return 0;
  } else if (std::strcmp(argv[1], "exit") == 0) {
    ::PostMessageA(window, WM_COMMAND, kExitCommand, 0);
  } else if (std::strcmp(argv[1], "info") == 0) {
    ::PostMessageA(window, WM_COMMAND, kInfoCommand, 0);
  } else {
    return 2;
  }
  return 0;
}
