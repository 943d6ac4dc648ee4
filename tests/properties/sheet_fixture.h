// What the tests of the settings sheets share: the fixture that loads the
// properties DLL's state with a copy of the resource library and keeps its
// devices in the PG/PC stand-in's XML store, and the steps a sheet driver
// takes on pages and controls.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "properties/pages/module_state.h"
#include "properties/pages/page_help.h"
#include "properties/records/data_exports.h"
#include "properties/records/page_services.h"
#include "properties/records/reg_vars.h"
#include "properties/records/set_init_data.h"
#include "props_test_support.h"
#include "standins/pgpc/pgpc.h"
#include "tests/support/eventually.h"
#include "win_layout_check.h"

namespace props_test {

inline constexpr int kFirstPage = 0;
inline constexpr int kSecondPage = 1;

inline HWND CurrentPage(HWND sheet) {
  return reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}
inline int CurrentIndex(HWND sheet) {
  return static_cast<int>(SendMessageA(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(CurrentPage(sheet)), 0));
}
inline void SelectPage(HWND sheet, int index) { SendMessageA(sheet, PSM_SETCURSEL, static_cast<WPARAM>(index), 0); }

inline void Click(HWND page, int id) { SendMessageA(GetDlgItem(page, id), BM_CLICK, 0, 0); }
inline void Choose(HWND page, int id, int index) {
  SendMessageA(GetDlgItem(page, id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
}
inline void Type(HWND page, int id, const char* text) {
  SendMessageA(GetDlgItem(page, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
}
inline std::string Text(HWND page, int id) {
  char text[256] = {};
  GetWindowTextA(GetDlgItem(page, id), text, sizeof text);
  return text;
}
inline std::string Selected(HWND page, int id) {
  const HWND list = GetDlgItem(page, id);
  const LRESULT index = SendMessageA(list, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return std::string();
  char text[64] = {};
  SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  return text;
}
inline std::vector<std::string> Items(HWND page, int id) {
  const HWND list = GetDlgItem(page, id);
  std::vector<std::string> items;
  const LRESULT n = SendMessageA(list, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    char text[64] = {};
    SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}

struct HelpCall {
  UINT command = 0;
  ULONG_PTR data = 0;
  int calls = 0;
};
inline HelpCall g_Help;
inline BOOL WINAPI RecordHelp(HWND, LPCSTR, UINT command, ULONG_PTR data) {
  g_Help.command = command;
  g_Help.data = data;
  ++g_Help.calls;
  return TRUE;
}

class SettingsSheetTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
  }

  void SetUp() override {
    base_ = "QZPlexonSheet" + std::to_string(GetCurrentProcessId()) + "_x64";
    ASSERT_TRUE(CopyInto(BinFolder() + "QZPlexonB.dll", folder_.Path() + base_ + "B.dll"));
    SetEnvironmentVariableA(pgpc::kDataFolderVariable, data_.Path().c_str());
    ASSERT_TRUE(props::OnProcessAttach(own_.get(), (folder_.Path() + base_ + "X.dll").c_str()));
    ASSERT_EQ(props::SetLanguageRes(), 1);
    // The soft PLC's stations live in one file of the XML folder, which is
    // the wine prefix's and shared with every test running beside this one.
    records::PageServices services = records::GetPageServices();
    services.xmlFolder = xml_.Path();
    records::SetPageServices(std::move(services));
    oldHelp_ = props::SetWinHelpFunction(RecordHelp);
    g_Help = HelpCall{};
  }
  void TearDown() override {
    props::SetWinHelpFunction(oldHelp_);
    for (const std::string& name : devices_) pgpc::DeleteLogDevice(name, store_);
    DeleteKeyTree(HKEY_CURRENT_USER, props::DisplayLanguageUserKey());
    props::OnProcessDetach(false);
  }

  // A device of the type in the XML store, with fields set through the
  // data exports where the stand-in has no word for them.
  std::string MakeDevice(std::uint32_t type, std::uint32_t tsAdr,
                         const std::function<void(wire::SetInitData&)>& edit = {},
                         bool openConnection = false) {
    pgpc::LogDevice device;
    device.type = type;
    device.tsAdr = tsAdr;
    device.openConnection = openConnection;
    return MakeDevice(device, edit);
  }
  // The same from a stand-in device of the caller's; without a name of the
  // caller's, the fixture names it.
  std::string MakeDevice(pgpc::LogDevice device, const std::function<void(wire::SetInitData&)>& edit = {}) {
    const std::uint32_t type = device.type;
    if (device.name.empty()) device.name = "ZuvSheet" + std::to_string(type) + "_" + std::to_string(GetCurrentProcessId());
    std::string error;
    EXPECT_TRUE(pgpc::CreateLogDevice(device, store_, &error)) << error;
    devices_.push_back(device.name);
    records::OrvixPlexonInitRegVars(static_cast<std::int32_t>(type));
    if (edit) {
      wire::SetInitData& r = Record();
      r.head.size = wire::kLargestSize;
      EXPECT_EQ(OrvixPlexonReadData(device.name.c_str(), &r), 0);
      edit(r);
      EXPECT_EQ(OrvixPlexonWriteData(device.name.c_str(), &r), 0);
    }
    return device.name;
  }
  // Records in the registry, as on 32-bit Windows: the data layer's 64-bit
  // flag cleared, the devices made there.
  void UseRegistryStore() {
    records::PageServices services = records::GetPageServices();
    services.is64BitOs = 0;
    records::SetPageServices(std::move(services));
    store_ = pgpc::Store::Registry;
  }
  wire::SetInitData& Record() { return *reinterpret_cast<wire::SetInitData*>(record_.data()); }
  wire::SetInitData& ReadBack(const std::string& name) {
    std::memset(record_.data(), 0, record_.size());
    Record().head.size = wire::kLargestSize;
    EXPECT_EQ(OrvixPlexonReadData(name.c_str(), &Record()), 0);
    return Record();
  }

  std::string Caption(const char* what) const { return std::string("ZuvSheet ") + what + " " + base_; }

  DataFile own_{BinFolder() + "OrvixPlexonX.dll"};
  ScratchFolder folder_;
  ScratchFolder data_;
  ScratchFolder xml_;
  std::string base_;
  std::vector<std::string> devices_;
  std::vector<std::uint8_t> record_ = std::vector<std::uint8_t>(wire::kLargestSize);
  props::WinHelpFunction oldHelp_ = nullptr;
  // Where MakeDevice puts the devices; the registry is the store of the
  // 32-bit data layer (records::PageServices::is64BitOs 0).
  pgpc::Store store_ = pgpc::Store::Xml;
};

// A dialog of this process with the caption, waited for (bounded); null
// when none showed.
inline HWND WaitForDialog(const std::string& caption, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  struct Search {
    const std::string* caption;
    HWND found;
  } search{&caption, nullptr};
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
          auto* s = reinterpret_cast<Search*>(param);
          DWORD process = 0;
          GetWindowThreadProcessId(window, &process);
          char className[64] = {};
          GetClassNameA(window, className, sizeof className);
          if (process != GetCurrentProcessId() || std::strcmp(className, "#32770") != 0 ||
              IsWindowVisible(window) == FALSE)
            return TRUE;
          // Only a shown dialog's caption is read: reading another window's
          // sends it a message, and its thread may be one that no longer
          // answers (the test's own thread, waiting for this one to end).
          char title[256] = {};
          GetWindowTextA(window, title, sizeof title);
          if (*s->caption == title) {
            s->found = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

// The texts of a dialog's static controls (a message box's text).
inline std::string StaticTexts(HWND dialog) {
  std::string text;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM param) -> BOOL {
        char className[64] = {};
        GetClassNameA(child, className, sizeof className);
        if (_stricmp(className, "Static") == 0) {
          char t[1024] = {};
          GetWindowTextA(child, t, sizeof t);
          *reinterpret_cast<std::string*>(param) += t;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  return text;
}

// Waits (bounded) until the window is gone; true when it went.
inline bool WaitGone(HWND window, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (IsWindow(window) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !IsWindow(window);
}

// The control that has the focus of the dialog's thread, once it is the one
// `wanted` asks for, waited for (bounded): a dialog gives its field the focus
// as it takes the activation, which may come after it shows, and a window
// of another program on the test display may take the activation from it,
// so it is brought forward again while the focus is not in it. The last
// focus seen when the wait ends (null: none in the dialog).
inline HWND SettledFocus(HWND dialog, const std::function<bool(HWND)>& wanted) {
  constexpr auto kBound = std::chrono::seconds(20);
  constexpr auto kPoll = std::chrono::milliseconds(20);
  HWND focus = nullptr;
  testkit::Eventually([&] {
    focus = FocusIn(dialog);
    if (focus == nullptr) SetForegroundWindow(dialog);
    return focus != nullptr && wanted(focus);
  }, kBound, kPoll);
  return focus;
}

// A button press whose handler runs a modal dialog: posted, so that the
// driver goes on while the dialog runs.
inline void PostClick(HWND window, int id) {
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

}  // namespace props_test
