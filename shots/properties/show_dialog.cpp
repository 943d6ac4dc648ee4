// Shows one dialog template of a resource library for people to look at:
// a page inside a property sheet, any other template as a dialog. Writes
// the marker file once the window is painted and ends when the file
// "<marker>.done" appears (or after a minute). The window also goes through
// the layout check: its faults are written to "<marker>.layout" before the
// marker, for the script to print (and to fail on with $ZUV_LAYOUT_CHECK
// set). Used by scripts/show-dialog.
//   zuv_show_dialog <resource library> <template id> <marker file>
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/properties/win_layout_check.h"

namespace {

constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 100;
constexpr int kMaxPolls = 600;

INT_PTR CALLBACK QuietDialog(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

bool IsPage(HMODULE library, int id) {
  HRSRC info = FindResourceA(library, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));
  if (info == nullptr) {
    return false;
  }
  const auto* p = static_cast<const WORD*>(LockResource(LoadResource(library, info)));
  DWORD style = 0;
  if (p[0] == 1 && p[1] == 0xFFFF) {
    style = static_cast<DWORD>(p[6]) | (static_cast<DWORD>(p[7]) << 16);
  } else {
    style = static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 16);
  }
  return (style & WS_CHILD) != 0;
}

void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zuv_show_dialog <library> <template id> <marker file>\n");
    return 2;
  }
  const std::string marker = argv[3];
  const int id = std::atoi(argv[2]);
  HMODULE library = LoadLibraryExA(argv[1], nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX),
                               ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS |
                                   ICC_UPDOWN_CLASS | ICC_INTERNET_CLASSES};
  InitCommonControlsEx(&classes);

  HWND window = nullptr;
  if (IsPage(library, id)) {
    PROPSHEETPAGEA page{};
    page.dwSize = sizeof page;
    page.hInstance = library;
    page.pszTemplate = MAKEINTRESOURCEA(id);
    page.pfnDlgProc = QuietDialog;
    PROPSHEETHEADERA header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS | PSH_NOAPPLYNOW;
    header.hInstance = library;
    header.pszCaption = "Template";
    header.nPages = 1;
    header.ppsp = &page;
    window = reinterpret_cast<HWND>(PropertySheetA(&header));
  } else {
    window = CreateDialogParamA(library, MAKEINTRESOURCEA(id), nullptr, QuietDialog, 0);
  }
  if (window == nullptr || window == reinterpret_cast<HWND>(-1)) {
    std::fprintf(stderr, "template %d cannot be created (error %lu)\n", id, GetLastError());
    return 1;
  }
  SetWindowPos(window, nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  Pump();

  const std::string report = props_test::WinLayoutReport(window);
  if (!report.empty()) {
    if (FILE* file = std::fopen((marker + ".layout").c_str(), "w")) {
      std::fputs(report.c_str(), file);
      std::fclose(file);
    }
  }
  if (FILE* file = std::fopen(marker.c_str(), "w")) {
    std::fclose(file);
  }
  const std::string done = marker + ".done";
  SetTimer(nullptr, kPollTimer, kPollMs, nullptr);
  MSG message;
  int polls = 0;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.hwnd == nullptr) {
      if (GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES || ++polls > kMaxPolls) {
        break;
      }
      continue;
    }
    if (!IsDialogMessageA(window, &message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  DestroyWindow(window);
  FreeLibrary(library);
  return 0;
}
