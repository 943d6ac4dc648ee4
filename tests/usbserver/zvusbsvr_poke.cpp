// zvusbsvr_poke: sends the USB server program's hidden window what its tray
// icon and menu would send, for the screenshot command and the tests:
//   zvusbsvr_poke find|about|menu|cancel|exit
// Exit code 0 when the window was found, 1 when not, 2 for a wrong word.
#include <windows.h>

#include <cstring>

namespace {
constexpr UINT kTrayMessage = WM_USER + 1;
constexpr WPARAM kTrayId = 3003;
constexpr WPARAM kInfoCommand = 1026;
constexpr WPARAM kExitCommand = 1028;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  HWND window = ::FindWindowA("KV_ZV_USB_Svr", nullptr);
  if (window == nullptr) return 1;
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
