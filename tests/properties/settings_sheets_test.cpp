// The settings sheets of the interface types driven as a user would: the
// builder runs the modal sheet on the test's thread while a driver thread
// finds it by caption, switches pages, works the controls by id and presses
// OK or Cancel. Records come from the PG/PC stand-in's XML store and are
// read back through the data exports.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "properties/pages/module_state.h"
#include "properties/pages/page_help.h"
#include "properties/pages/sheet_builders.h"
#include "properties/pages/working_copies.h"
#include "properties/records/data_exports.h"
#include "properties/records/page_services.h"
#include "properties/records/reg_vars.h"
#include "properties/records/set_init_data.h"
#include "properties/resources/resource_ids.h"
#include "props_test_support.h"
#include "standins/pgpc/pgpc.h"
#include "tests/support/trace_capture.h"

namespace {

using namespace props_test;

constexpr int kFirstPage = 0;
constexpr int kSecondPage = 1;

HWND CurrentPage(HWND sheet) { return reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }
int CurrentIndex(HWND sheet) {
  return static_cast<int>(SendMessageA(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(CurrentPage(sheet)), 0));
}
void SelectPage(HWND sheet, int index) { SendMessageA(sheet, PSM_SETCURSEL, static_cast<WPARAM>(index), 0); }

void Click(HWND page, int id) { SendMessageA(GetDlgItem(page, id), BM_CLICK, 0, 0); }
void Choose(HWND page, int id, int index) {
  SendMessageA(GetDlgItem(page, id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
}
void Type(HWND page, int id, const char* text) {
  SendMessageA(GetDlgItem(page, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
}
std::string Text(HWND page, int id) {
  char text[256] = {};
  GetWindowTextA(GetDlgItem(page, id), text, sizeof text);
  return text;
}
std::string Selected(HWND page, int id) {
  const HWND list = GetDlgItem(page, id);
  const LRESULT index = SendMessageA(list, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return std::string();
  char text[64] = {};
  SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  return text;
}
std::vector<std::string> Items(HWND page, int id) {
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

void Touch(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

struct HelpCall {
  UINT command = 0;
  ULONG_PTR data = 0;
  int calls = 0;
};
HelpCall g_Help;
BOOL WINAPI RecordHelp(HWND, LPCSTR, UINT command, ULONG_PTR data) {
  g_Help.command = command;
  g_Help.data = data;
  ++g_Help.calls;
  return TRUE;
}

class SettingsSheets : public ::testing::Test {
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
    for (const std::string& name : devices_) pgpc::DeleteLogDevice(name, pgpc::Store::Xml);
    DeleteKeyTree(HKEY_CURRENT_USER, props::DisplayLanguageUserKey());
    props::OnProcessDetach(false);
  }

  // A device of the type in the XML store, with fields set through the
  // data exports where the stand-in has no word for them.
  std::string MakeDevice(std::uint32_t type, std::uint32_t tsAdr,
                         const std::function<void(records::SetInitData&)>& edit = {},
                         bool openConnection = false) {
    pgpc::LogDevice device;
    device.name = "ZuvSheet" + std::to_string(type) + "_" + std::to_string(GetCurrentProcessId());
    device.type = type;
    device.tsAdr = tsAdr;
    device.openConnection = openConnection;
    std::string error;
    EXPECT_TRUE(pgpc::CreateLogDevice(device, pgpc::Store::Xml, &error)) << error;
    devices_.push_back(device.name);
    records::OrvixPlexonInitRegVars(static_cast<std::int32_t>(type));
    if (edit) {
      records::SetInitData& r = Record();
      r.head.size = records::kLargestSize;
      EXPECT_EQ(OrvixPlexonReadData(device.name.c_str(), &r), 0);
      edit(r);
      EXPECT_EQ(OrvixPlexonWriteData(device.name.c_str(), &r), 0);
    }
    return device.name;
  }
  records::SetInitData& Record() { return *reinterpret_cast<records::SetInitData*>(record_.data()); }
  records::SetInitData& ReadBack(const std::string& name) {
    std::memset(record_.data(), 0, record_.size());
    Record().head.size = records::kLargestSize;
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
  std::vector<std::uint8_t> record_ = std::vector<std::uint8_t>(records::kLargestSize);
  props::WinHelpFunction oldHelp_ = nullptr;
};

TEST_F(SettingsSheets, SoftPlcRemoteAddressIsStoredAfterOkAndCancelKeepsTheRecord) {
  const std::string name = MakeDevice(records::kTypeTvx, 2);
  const std::string caption = Caption("Tvx");
  struct Seen {
    int index = -1;
    bool localChecked = false, editEnabled = true;
    std::string editText = "?", afterRemote;
  } seen;
  int result = -2;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      seen.index = CurrentIndex(sheet);
      const HWND page = CurrentPage(sheet);
      seen.localChecked = IsDlgButtonChecked(page, IDC_SOFTPLC_LOCAL) == BST_CHECKED;
      seen.editEnabled = IsWindowEnabled(GetDlgItem(page, IDC_SOFTPLC_ADDRESS)) != FALSE;
      seen.editText = Text(page, IDC_SOFTPLC_ADDRESS);
      Click(page, IDC_SOFTPLC_REMOTE);
      seen.afterRemote = Text(page, IDC_SOFTPLC_ADDRESS);
      Type(page, IDC_SOFTPLC_ADDRESS, "192.168.7.9");
      PressCancel(sheet);
    });
    result = props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str());
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(seen.index, kFirstPage);
  EXPECT_TRUE(seen.localChecked);
  EXPECT_FALSE(seen.editEnabled);
  EXPECT_EQ(seen.editText, "");
  EXPECT_EQ(seen.afterRemote, "localhost");
  EXPECT_STREQ(ReadBack(name).softPlc.members[0].ipAddress, "localhost");

  {
    SheetDriver driver(caption, [&](HWND sheet) {
      const HWND page = CurrentPage(sheet);
      Click(page, IDC_SOFTPLC_REMOTE);
      Type(page, IDC_SOFTPLC_ADDRESS, "192.168.7.9");
      PressOk(sheet);
    });
    result = props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str());
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(ReadBack(name).softPlc.members[0].ipAddress, "192.168.7.9");

  // An emptied address is stored empty; the local choice stores "localhost".
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      Type(CurrentPage(sheet), IDC_SOFTPLC_ADDRESS, "");
      PressOk(sheet);
    });
    EXPECT_EQ(props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_STREQ(ReadBack(name).softPlc.members[0].ipAddress, "");
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      Click(CurrentPage(sheet), IDC_SOFTPLC_LOCAL);
      PressOk(sheet);
    });
    EXPECT_EQ(props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_STREQ(ReadBack(name).softPlc.members[0].ipAddress, "localhost");
}

TEST_F(SettingsSheets, LibraryDeviceShowsItsNumberAndStoresTheChoice) {
  const std::string name = MakeDevice(records::kTypeTRL, 17);
  const std::string caption = Caption("TRL");
  std::string shown;
  std::size_t entries = 0;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      const HWND page = CurrentPage(sheet);
      shown = Selected(page, IDC_LIBDEVICE_NUMBER);
      entries = Items(page, IDC_LIBDEVICE_NUMBER).size();
      Choose(page, IDC_LIBDEVICE_NUMBER, 255);
      PressOk(sheet);
    });
    EXPECT_EQ(props::ShowTRLSettingsSheet(nullptr, name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(shown, "17");
  EXPECT_EQ(entries, 256u);
  EXPECT_EQ(ReadBack(name).bus.TS_ADR, 255);
}

TEST_F(SettingsSheets, BoardSheetOpensOnTheBoardPageAndStoresTheChoice) {
  const std::string name = MakeDevice(records::kTypePrB, 2, [](records::SetInitData& r) { r.bus.BoardNo = 3; });
  const std::string caption = Caption("PrB");
  int index = -1;
  std::string shown;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      index = CurrentIndex(sheet);
      const HWND page = CurrentPage(sheet);
      shown = Selected(page, IDC_BOARD_NUMBER);
      Choose(page, IDC_BOARD_NUMBER, 9);
      PressOk(sheet);
    });
    EXPECT_EQ(props::ShowPrBSettingsSheet(nullptr, name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(index, kSecondPage);
  EXPECT_EQ(shown, "3");
  EXPECT_EQ(ReadBack(name).bus.BoardNo, 9u);
}

// Wine answers QueryDosDeviceA("COMn") from the links comN in the prefix's
// dosdevices folder; whatever it finds, a configured port that is missing
// is listed and selected.
TEST_F(SettingsSheets, SerialPageListsTheConfiguredPortAndStoresTheTimeout) {
  const std::string name = MakeDevice(records::kTypeSaia, 2, [](records::SetInitData& r) {
    r.bus.BoardNo = 30;  // COM31, which no prefix links
    r.bus.l4TimeoutMs = 20000;
  });
  const std::string caption = Caption("Saia");
  std::string port, timeout;
  std::vector<std::string> ports;
  bool enabled = false;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      const HWND page = CurrentPage(sheet);
      port = Selected(page, IDC_SERIAL_PORT);
      ports = Items(page, IDC_SERIAL_PORT);
      timeout = Selected(page, IDC_SERIAL_TIMEOUT);
      enabled = IsWindowEnabled(GetDlgItem(page, IDC_SERIAL_PORT)) != FALSE;
      PressOk(sheet);
    });
    EXPECT_EQ(props::ShowSaiaSettingsSheet(nullptr, name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(port, "COM31");
  // Listed in ascending order; COM31 among whatever the prefix links.
  std::vector<int> numbers;
  for (const std::string& p : ports) numbers.push_back(std::atoi(p.c_str() + 3));
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  EXPECT_NE(std::find(ports.begin(), ports.end(), "COM31"), ports.end());
  EXPECT_EQ(timeout, "30");
  EXPECT_TRUE(enabled);
  EXPECT_EQ(props::SettingsCopy(records::kTypeSaia)->bus.l4TimeoutMs, 30000u);
  // The store keeps the time-out in its own units, within one of 30 s.
  const records::SetInitData& r = ReadBack(name);
  EXPECT_NEAR(static_cast<double>(r.bus.l4TimeoutMs), 30000.0, 100.0);
  EXPECT_EQ(r.bus.BoardNo, 30u);
}

// A device whose record asks for an open connection: the lists that choose
// its line stay disabled, shown as stored.
TEST_F(SettingsSheets, OpenConnectionDisablesTheSerialAndLibraryDeviceLists) {
  struct Case {
    std::uint32_t type;
    int (*show)(HWND, const char*, const char*);
    std::vector<int> lists;
  };
  const Case cases[] = {
      {records::kTypeSaia, props::ShowSaiaSettingsSheet, {IDC_SERIAL_PORT, IDC_SERIAL_TIMEOUT}},
      {records::kTypeTRL, props::ShowTRLSettingsSheet, {IDC_LIBDEVICE_NUMBER}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    for (const bool open : {true, false}) {
      SCOPED_TRACE(open ? "open connection" : "no open connection");
      const std::string name = MakeDevice(c.type, 3, {}, open);
      ASSERT_EQ((ReadBack(name).head.flags & records::kFlagOpenConnection) != 0, open);
      const std::string caption = Caption("Open");
      std::vector<bool> enabled;
      std::vector<std::string> shown;
      {
        SheetDriver driver(caption, [&](HWND sheet) {
          const HWND page = CurrentPage(sheet);
          for (int id : c.lists) {
            enabled.push_back(IsWindowEnabled(GetDlgItem(page, id)) != FALSE);
            shown.push_back(Selected(page, id));
          }
          PressCancel(sheet);
        });
        EXPECT_EQ(c.show(nullptr, name.c_str(), caption.c_str()), 0);
        ASSERT_TRUE(driver.Join());
      }
      EXPECT_EQ(enabled, std::vector<bool>(c.lists.size(), !open));
      for (const std::string& text : shown) EXPECT_FALSE(text.empty());
    }
  }
}

TEST_F(SettingsSheets, OptionsLanguageIsStoredOnlyAfterOk) {
  const std::string name = MakeDevice(records::kTypeTvx, 2);
  const std::string caption = Caption("Options");
  const auto chooseGerman = [](bool ok) {
    return [ok](HWND sheet) {
      SelectPage(sheet, kSecondPage);
      Click(CurrentPage(sheet), IDC_LANG_GERMAN);
      if (ok) {
        PressOk(sheet);
      } else {
        PressCancel(sheet);
      }
    };
  };
  {
    SheetDriver driver(caption, chooseGerman(false));
    EXPECT_EQ(props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str()), 0);
    ASSERT_TRUE(driver.Join());
  }
  HKEY key = nullptr;
  DWORD value = 0, size = sizeof value;
  const bool storedOnCancel =
      RegOpenKeyExA(HKEY_CURRENT_USER, props::DisplayLanguageUserKey().c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS &&
      RegQueryValueExA(key, "Language", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS;
  if (key != nullptr) RegCloseKey(key);
  EXPECT_FALSE(storedOnCancel);
  {
    SheetDriver driver(caption, chooseGerman(true));
    EXPECT_EQ(props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
  }
  key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, props::DisplayLanguageUserKey().c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(key, "Language", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(value, props::kLangGerman);
}

// A stored display language that is none of the three choices shows the
// first choice, and OK stores that choice.
TEST_F(SettingsSheets, OptionsStoredLanguageOutsideTheChoicesShowsTheFirstAndOkStoresIt) {
  constexpr DWORD kUnknownLanguage = 7;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, props::DisplayLanguageUserKey().c_str(), 0, nullptr, 0,
                            KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "Language", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kUnknownLanguage),
                           sizeof kUnknownLanguage),
            ERROR_SUCCESS);
  RegCloseKey(key);
  props::SetLanguageRes();
  const std::string name = MakeDevice(records::kTypeTvx, 2);
  const std::string caption = Caption("Language");
  std::vector<UINT> checked;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      SelectPage(sheet, kSecondPage);
      const HWND page = CurrentPage(sheet);
      for (int id : {IDC_LANG_SIMATIC, IDC_LANG_GERMAN, IDC_LANG_ENGLISH}) {
        checked.push_back(IsDlgButtonChecked(page, id));
      }
      PressOk(sheet);
    });
    EXPECT_EQ(props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(checked, (std::vector<UINT>{BST_CHECKED, BST_UNCHECKED, BST_UNCHECKED}));
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, props::DisplayLanguageUserKey().c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD value = kUnknownLanguage, size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(key, "Language", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(value, 0u);
}

// A file of the scratch module folder with a write time of 01.02.2003
// 04:05:06 local time.
void PutDated(const std::string& path) {
  Touch(path);
  SYSTEMTIME local{2003, 2, 0, 1, 4, 5, 6, 0};
  FILETIME localTime, utc;
  ASSERT_TRUE(SystemTimeToFileTime(&local, &localTime));
  ASSERT_TRUE(LocalFileTimeToFileTime(&localTime, &utc));
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &utc));
  CloseHandle(file);
}

std::map<std::string, std::string> VersionRows(HWND page) {
  const HWND list = GetDlgItem(page, IDC_VERSIONS);
  std::map<std::string, std::string> rows;
  const int n = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char name[MAX_PATH] = {}, version[64] = {};
    LVITEMA item{};
    item.iSubItem = 0;
    item.pszText = name;
    item.cchTextMax = sizeof name;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    item.iSubItem = 1;
    item.pszText = version;
    item.cchTextMax = sizeof version;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    rows[name] = version;
  }
  return rows;
}

TEST_F(SettingsSheets, OptionsListShowsTheFamilysFilesWithVersionsAndDates) {
  const std::string& dir = folder_.Path();
  ASSERT_TRUE(CopyInto(BinFolder() + "QZPlexonB.dll", dir + base_ + "L4.DLL"));
  PutDated(dir + base_ + "B.hlp");
  PutDated(dir + base_ + "B.cnt");
  Touch(dir + base_ + ".ini");
  ScratchFolder engineering;
  ASSERT_TRUE(CreateDirectoryA((engineering.Path() + "bin").c_str(), nullptr));
  PutDated(engineering.Path() + "bin\\" + base_ + "A.hlp");
  const std::string name = MakeDevice(records::kTypeTvx, 2);
  const std::string caption = Caption("Versions");
  const auto showRows = [&](std::map<std::string, std::string>& rows) {
    SheetDriver driver(caption, [&](HWND sheet) {
      SelectPage(sheet, kSecondPage);
      rows = VersionRows(CurrentPage(sheet));
      PressCancel(sheet);
    });
    EXPECT_EQ(props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str()), 0);
    EXPECT_TRUE(driver.Join());
  };

  // The engineering folder's bin folder is listed too (64-bit flag set).
  SetEnvironmentVariableA("Simatic_OAM", engineering.Path().c_str());
  std::map<std::string, std::string> rows;
  showRows(rows);
  const std::map<std::string, std::string> expected = {
      {base_ + "B.dll", "3.5.0.1"},
      {base_ + "L4.DLL", "3.5.0.1"},
      {base_ + "B.hlp", "01.02.2003  04:05:06"},
      {base_ + "B.cnt", "01.02.2003  04:05:06"},
      {base_ + "A.hlp", "01.02.2003  04:05:06"},
  };
  EXPECT_EQ(rows, expected);

  // A value whose bin folder would pass MAX_PATH is skipped, never cut.
  SetEnvironmentVariableA("Simatic_OAM", std::string(259, 'c').c_str());
  showRows(rows);
  SetEnvironmentVariableA("Simatic_OAM", nullptr);
  EXPECT_EQ(rows.size(), expected.size() - 1);
  EXPECT_EQ(rows.count(base_ + "A.hlp"), 0u);
}

TEST_F(SettingsSheets, HelpButtonAndF1ReachTheHelpWithContextAndTable) {
  const std::string name = MakeDevice(records::kTypeTRL, 1);
  const std::string caption = Caption("Help");
  HelpCall button, f1;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(IDHELP, BN_CLICKED), 0);
      button = g_Help;
      const HWND page = CurrentPage(sheet);
      HELPINFO info{};
      info.cbSize = sizeof info;
      info.iContextType = HELPINFO_WINDOW;
      info.iCtrlId = IDC_LIBDEVICE_NUMBER;
      info.hItemHandle = GetDlgItem(page, IDC_LIBDEVICE_NUMBER);
      SendMessageA(page, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
      f1 = g_Help;
      PressCancel(sheet);
    });
    EXPECT_EQ(props::ShowTRLSettingsSheet(nullptr, name.c_str(), caption.c_str()), 0);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(button.command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(button.data, 65753u);
  EXPECT_EQ(f1.command, static_cast<UINT>(HELP_WM_HELP));
  const auto* table = reinterpret_cast<const std::uint32_t*>(f1.data);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0], 2187u);
  EXPECT_EQ(table[1], 0x20000u + 2187u);
  EXPECT_EQ(table[2], 0u);
  EXPECT_EQ(table[3], 0u);
}

std::string Hex8(std::uintptr_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

// The help handlers trace the window, the context or the help request, with
// the sheet type's device mask (1 << type) and the pages' module mask 2.
TEST_F(SettingsSheets, HelpTracesNameTheWindowAndTheContextWithTheTypesMasks) {
  testkit::TraceCapture trace;
  ASSERT_TRUE(trace.On());
  const std::string name = MakeDevice(records::kTypeSaia, 1);
  const std::string caption = Caption("HelpTrace");
  HWND page = nullptr, control = nullptr;
  HELPINFO info{};
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      page = CurrentPage(sheet);
      SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(IDHELP, BN_CLICKED), 0);
      control = GetDlgItem(page, IDC_SERIAL_PORT);
      info.cbSize = sizeof info;
      info.iContextType = HELPINFO_WINDOW;
      info.iCtrlId = IDC_SERIAL_PORT;
      info.hItemHandle = control;
      SendMessageA(page, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
      PressCancel(sheet);
    });
    EXPECT_EQ(props::ShowSaiaSettingsSheet(nullptr, name.c_str(), caption.c_str()), 0);
    ASSERT_TRUE(driver.Join());
  }
  const std::string masks = "dev=00000200 mod=00000002 lvl=00000001 | ";
  const std::string click = masks + "OnClickHelp: hDlg=" + Hex8(reinterpret_cast<std::uintptr_t>(page)) +
                            ", dwData=000100DA";
  const std::string context = masks + "OnContextHelp: hDlg=" + Hex8(reinterpret_cast<std::uintptr_t>(page)) +
                              ", wParam=00000000, lParam=" + Hex8(reinterpret_cast<std::uintptr_t>(&info)) +
                              ", hItemHandle=" + Hex8(reinterpret_cast<std::uintptr_t>(control));
  std::vector<std::string> help;
  for (const std::string& line : trace.RawLines()) {
    if (line.find("Help: ") != std::string::npos) help.push_back(line.substr(line.find("dev=")));
  }
  EXPECT_EQ(help, (std::vector<std::string>{click, context}));
}

}  // namespace
