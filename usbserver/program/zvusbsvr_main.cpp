// ZVUSBSvr.exe: the tray program that runs the USB server for every process
// of the session. The communication library starts it by absolute path when
// the server's pipe is missing; it lives in the notification area until Exit
// or the end of the Windows session.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/trace.h"
#include "platform/module.h"
#include "usbserver/program/adapter_backend.h"
#include "usbserver/program/zvusbsvr_ids.h"
#include "usbserver/server_trace.h"
#include "usbserver/svr_log.h"
#include "usbserver/usb_server.h"

namespace {

constexpr UINT kTrayId = 3003;
constexpr UINT kTrayMessage = WM_USER + 1;
constexpr int kExitNoFileName = -1;
constexpr int kExitNoServer = -2;
constexpr int kInitOk = 0;
constexpr int kInitNoThread = 254;
constexpr int kInitNoStart = 255;
constexpr int kDeinitOk = 0;
constexpr int kDeinitThreadsLeft = 253;
constexpr DWORD kInitSettleMs = 100;
constexpr int kDeinitPolls = 50;
constexpr DWORD kDeinitPollMs = 10;
constexpr int kTitleSize = 64;
constexpr int kTipSize = 128;
constexpr int kMenuTextSize = 64;
constexpr int kWindowPos = 30;
constexpr int kWindowSize = 30;
constexpr std::uint32_t kMaskAll = 0xFFFFFFFF;
constexpr std::uint32_t kMaskServer = 1;
constexpr std::uint32_t kLevelError = 2;
constexpr char kClassName[] = "KV_ZV_USB_Svr";
constexpr char kTraceName[] = "ZVUSBSvr";

HINSTANCE g_instance = nullptr;
HWND g_window = nullptr;
HMENU g_menu = nullptr;
bool g_traceOn = false;
usbsvr::ServerTrace g_log;
std::unique_ptr<usbsvr::ZVUsbSvr> g_server;

// The FileVersion text of this program's version resource.
bool ProgramVersion(std::string* text) {
  char path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) return false;
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return false;
  std::string block(size, '\0');
  if (!::GetFileVersionInfoA(path, 0, size, block.data())) return false;
  struct Translation {
    WORD language, codePage;
  };
  Translation* tr = nullptr;
  UINT trSize = 0;
  if (!::VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&tr),
                        &trSize) ||
      trSize < sizeof(Translation))
    return false;
  char key[64];
  std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\FileVersion", tr->language,
                tr->codePage);
  char* value = nullptr;
  UINT valueSize = 0;
  if (!::VerQueryValueA(block.data(), key, reinterpret_cast<void**>(&value), &valueSize) ||
      value == nullptr || valueSize == 0)
    return false;
  *text = value;
  return true;
}

// unload: false while threads that may still trace run on; the library
// then stays loaded for the rest of the process.
void TraceOff(bool unload = true) {
  g_log.SetTraceOn(false);
  trace::g_Trace.on = 0;
  if (!g_traceOn) return;
  g_traceOn = false;
  if (unload) trace::TrcExit();
}

int ZVUSBSrvInit() {
  g_log.AddLogUser();
  if (trace::TrcLoad() && trace::TrcInit(kTraceName) == 1) {
    g_traceOn = true;
    // Read once: the server's lines test module bit 0, the USB access's
    // lines its own bit, both with level bit 0.
    trace::TraceState& t = trace::g_Trace;
    trace::TrcGetLogSettings(&t.deviceEnableWord, &t.moduleMask, &t.levelMask);
    t.on = 1;
    g_log.SetTraceOn(true, t.moduleMask, t.levelMask);
    trace::TrcPrintf(kMaskAll, kMaskAll, kMaskAll,
                     "ZVUSBSrvInit started (PID=%08lX) with Commandline %s",
                     static_cast<unsigned long>(::GetCurrentProcessId()), ::GetCommandLineA());
  } else {
    trace::TrcExit();
  }
  usbsvr::ServerOptions o;
  o.trace = [](const std::string& line) { g_log.Line(line); };
  o.traceData = [](usbsvr::DataDirection direction, const std::uint8_t* data, std::size_t length,
                   const std::string& line) { g_log.DataLine(direction, data, length, line); };
  o.version = ProgramVersion;
  o.frameError = [](const char* title, const std::uint8_t* frame, std::int32_t length,
                    std::int32_t told) { usbsvr::LogFrameError(frame, length, told, title); };
  int result = kInitOk;
  if (!usbsvr::UseAdapterBackend()) {
    result = kInitNoStart;
  } else {
    g_server = std::make_unique<usbsvr::ZVUsbSvr>(o);
    // A pipe that cannot be made leaves no pipe thread alive.
    if (!g_server->Start()) {
      result = kInitNoThread;
    } else {
      ::Sleep(kInitSettleMs);
      if (g_server->PipeThreads() == 0) result = kInitNoThread;
    }
  }
  if (result != kInitOk) {
    g_server.reset();
    usbsvr::DropAdapterBackend();
    TraceOff();
    g_log.DropLogUser();
  }
  return result;
}

int ZVUSBSrvDeinit() {
  if (g_server == nullptr) return kDeinitOk;
  g_server->RequestStop();
  int result = kDeinitThreadsLeft;
  for (int i = 0; i < kDeinitPolls; ++i) {
    ::Sleep(kDeinitPollMs);
    if (g_server->PipeThreads() == 0) {
      result = kDeinitOk;
      break;
    }
  }
  if (result == kDeinitOk) {
    g_server->Stop();  // joins threads that have ended
    g_server.reset();
    usbsvr::DropAdapterBackend();
  } else {
    // Threads still running use the server and the adapter: both stay for
    // the rest of the process, which ends without waiting for them (also
    // at the end of the session, when the system gives little time).
    (void)g_server.release();
  }
  TraceOff(result == kDeinitOk);
  g_log.DropLogUser();
  return result;
}

// Ends the server once; a second call finds nothing to end.
// False when pipe threads were left running by this stop or an earlier one
// (the end of the session stops the server before the message loop ends).
bool StopServer() {
  static bool threadsLeft = false;
  const int deinit = ZVUSBSrvDeinit();
  if (deinit != kDeinitOk) {
    trace::TrcPrintf(kMaskServer, kMaskServer, kLevelError, "Deinit server with error %d", deinit);
    threadsLeft = true;
  }
  return !threadsLeft;
}

std::string LoadText(UINT id, int size) {
  std::string text(static_cast<std::size_t>(size), '\0');
  const int n = ::LoadStringA(g_instance, id, text.data(), size);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

void CreateTrayMenu() {
  if (g_menu != nullptr) ::DestroyMenu(g_menu);
  g_menu = ::CreatePopupMenu();
  if (g_menu == nullptr) return;
  ::AppendMenuA(g_menu, MF_STRING, IDM_ZVUSBSVR_INFO,
                LoadText(IDS_ZVUSBSVR_INFO, kMenuTextSize).c_str());
  ::AppendMenuA(g_menu, MF_STRING | MF_GRAYED, IDM_ZVUSBSVR_SETTINGS,
                LoadText(IDS_ZVUSBSVR_SETTINGS, kMenuTextSize).c_str());
  ::AppendMenuA(g_menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuA(g_menu, MF_STRING, IDM_ZVUSBSVR_EXIT,
                LoadText(IDS_ZVUSBSVR_EXIT, kMenuTextSize).c_str());
  ::SetMenuDefaultItem(g_menu, IDM_ZVUSBSVR_INFO, FALSE);
}

void DestroyTrayMenu() {
  if (g_menu != nullptr) ::DestroyMenu(g_menu);
  g_menu = nullptr;
}

void AddTrayIcon(HWND window) {
  HICON icon = ::LoadIconA(g_instance, MAKEINTRESOURCEA(IDI_ZVUSBSVR_TRAY));
  const std::string tip = LoadText(IDS_ZVUSBSVR_TIP, kTipSize);
  if (icon == nullptr || tip.empty()) return;
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kTrayId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayMessage;
  data.hIcon = icon;
  lstrcpynA(data.szTip, tip.c_str(), sizeof data.szTip);
  ::Shell_NotifyIconA(NIM_ADD, &data);
}

void DeleteTrayIcon(HWND window) {
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kTrayId;
  ::Shell_NotifyIconA(NIM_DELETE, &data);
}

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM) {
  if (message == WM_COMMAND && LOWORD(wp) == IDOK) {
    ::EndDialog(dialog, IDOK);
    return TRUE;
  }
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

void EndProgram(HWND window) {
  DestroyTrayMenu();
  DeleteTrayIcon(window);
  ::PostQuitMessage(0);
}

LRESULT CALLBACK ServerWndProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_CREATE:
      CreateTrayMenu();
      AddTrayIcon(window);
      return 0;
    case WM_CLOSE:
      ::ShowWindow(window, SW_HIDE);
      return 0;
    case WM_ENDSESSION:
      if (wp != FALSE) {
        EndProgram(window);
        // The system may end the process as soon as this message returns,
        // before the message loop sees the quit: the pipe threads, the
        // adapter and the log are ended here.
        StopServer();
      }
      return 0;
    case WM_COMMAND:
      if (LOWORD(wp) == IDM_ZVUSBSVR_INFO) {
        // The about box open already is brought forward, not opened twice.
        HWND popup = ::GetLastActivePopup(window);
        if (popup != nullptr && popup != window) {
          ::ShowWindow(popup, SW_RESTORE);
          ::SetForegroundWindow(popup);
        } else {
          ::DialogBoxParamA(g_instance, MAKEINTRESOURCEA(IDD_ZVUSBSVR_ABOUT), window,
                            AboutDlgProc, 0);
        }
      } else if (LOWORD(wp) == IDM_ZVUSBSVR_EXIT) {
        EndProgram(window);
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      ::BeginPaint(window, &ps);
      ::EndPaint(window, &ps);
      return 0;
    }
    case kTrayMessage:
      if (lp == WM_LBUTTONDBLCLK) {
        ::PostMessageA(window, WM_COMMAND, IDM_ZVUSBSVR_INFO, 0);
      } else if (lp == WM_RBUTTONDOWN && g_menu != nullptr) {
        POINT at{};
        ::GetCursorPos(&at);
        ::SetForegroundWindow(window);
        ::TrackPopupMenu(g_menu, TPM_LEFTBUTTON, at.x, at.y, 0, window, nullptr);
      }
      return 0;
    default:
      return ::DefWindowProcA(window, message, wp, lp);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  g_instance = instance;
  char path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) return kExitNoFileName;
  // Registered under the program's base name until the server's start
  // registers the server's own name.
  if (trace::TrcLoad() && trace::TrcInit(platform::ModuleBaseName(path).c_str()) != 1)
    trace::TrcExit();
  const int init = ZVUSBSrvInit();
  if (init != kInitOk) {
    trace::TrcPrintf(kMaskServer, kMaskServer, kLevelError, "Init Server with error %d", init);
    trace::TrcExit();
    return kExitNoServer;
  }
  WNDCLASSA wc{};
  wc.lpfnWndProc = ServerWndProc;
  wc.hInstance = instance;
  wc.hIcon = ::LoadIconA(instance, MAKEINTRESOURCEA(IDI_ZVUSBSVR_CLASS));
  wc.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // the arrow
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClassName;
  ::RegisterClassA(&wc);
  const std::string title = LoadText(IDS_ZVUSBSVR_TITLE, kTitleSize);
  g_window = ::CreateWindowExA(WS_EX_LEFT, kClassName, title.c_str(), WS_SYSMENU, kWindowPos,
                               kWindowPos, kWindowSize, kWindowSize, nullptr, nullptr, instance,
                               nullptr);
  MSG msg{};
  while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
  if (!StopServer()) {
    // The threads left still use this program's objects: the process ends
    // without destroying them.
    ::ExitProcess(static_cast<UINT>(msg.wParam));
  }
  trace::TrcExit();
  return static_cast<int>(msg.wParam);
}
