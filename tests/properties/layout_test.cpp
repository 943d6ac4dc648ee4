// The properties DLL's sheets and dialogs through the layout check: every
// dialog template as the library holds it, then every page of every
// interface type's settings sheet (for each CP type of the bus types) with
// the dialogs its pages open (bus parameters, station), and the lite
// adapter's address dialog, as their own code fills them. Texts fit, no
// control lies on another or outside its parent, each label lies by its
// field, and a dialog's first focus is in a field the user can change. The
// adapter, search and diagnosis dialogs are checked where their tests run
// them against simulated adapters. A fixture shows the label rule itself.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "expected_resources.h"
#include "properties/pages/lite_properties.h"
#include "properties/pages/sheet_builders.h"
#include "properties/records/set_init_data.h"
#include "properties/resources/resource_ids.h"
#include "props_test_support.h"
#include "sheet_fixture.h"
#include "standins/pgpc/pgpc.h"
#include "win_layout_check.h"

namespace props_test {
// Names a template in test output.
void PrintTo(const ExpectedTemplate& t, std::ostream* os) { *os << "template " << t.id; }
}  // namespace props_test

namespace {

using namespace props_test;

INT_PTR CALLBACK QuietDialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

// --- the label rule on a window of the test's own ----------------------

// A window holding a label "&Name:" at 10,10 (80x14) and then, in tab
// order, the control given at the place given.
struct LabelCase {
  const char* what;
  const char* fieldClass;
  int x, y;
  bool apart;
};

TEST(WinLayoutCheck, ALabelMustLieBesideOrRightAboveItsField) {
  const LabelCase cases[] = {
      {"field beside on its row", "EDIT", 95, 8, false},
      {"field right below", "EDIT", 10, 28, false},
      {"list right below", "LISTBOX", 10, 26, false},
      {"field moved down a row", "EDIT", 95, 40, true},
      {"field far right on the row", "EDIT", 200, 8, true},
      {"field left of its label", "EDIT", 0, 40, true},
      {"field below, another column", "COMBOBOX", 150, 28, true},
      {"a button after a label is no field", "BUTTON", 95, 80, false},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.what);
    const HWND window = CreateWindowExA(0, "STATIC", "labels", WS_POPUP, 0, 0, 320, 200, nullptr, nullptr,
                                        nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const HWND label = CreateWindowExA(0, "STATIC", "&Name:", WS_CHILD | WS_VISIBLE, 10, 10, 80, 14, window,
                                       nullptr, nullptr, nullptr);
    const HWND field = CreateWindowExA(0, c.fieldClass, "", WS_CHILD | WS_VISIBLE | WS_BORDER, c.x, c.y, 60, 16,
                                       window, nullptr, nullptr, nullptr);
    SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SendMessageA(field, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    const std::string report = WinLayoutReport(window, false);
    EXPECT_EQ(report.find("stands apart from its field") != std::string::npos, c.apart) << report;
    DestroyWindow(window);
  }
}

// --- every template as the library holds it -----------------------------

class Templates : public ::testing::TestWithParam<ExpectedTemplate> {
 protected:
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES |
                                                                   ICC_PROGRESS_CLASS | ICC_UPDOWN_CLASS |
                                                                   ICC_INTERNET_CLASSES};
    InitCommonControlsEx(&classes);
  }
  DataFile library_{BinFolder() + "QZPlexonB.dll"};
};

// Without their code: the texts of the templates themselves, where every
// control lies. The focus is the code's to give (below).
TEST_P(Templates, FitTheirTexts) {
  const ExpectedTemplate& t = GetParam();
  ASSERT_NE(library_.get(), nullptr);
  // A page's parent is its sheet.
  const HWND parent = CreateWindowExA(0, "STATIC", "sheet", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, nullptr,
                                      nullptr, nullptr);
  const HWND dialog = CreateDialogParamA(library_.get(), MAKEINTRESOURCEA(t.id),
                                         t.kind == TemplateKind::Page ? parent : nullptr, QuietDialog, 0);
  ASSERT_NE(dialog, nullptr) << "error " << GetLastError();
  // Close and OK of the bus parameter dialog share one place: its code
  // shows one of them.
  if (t.id == IDD_BUSPARAMS) ShowWindow(GetDlgItem(dialog, IDCLOSE), SW_HIDE);
  EXPECT_EQ(WinLayoutReport(dialog, false), "");
  DestroyWindow(dialog);
  DestroyWindow(parent);
}

std::string TemplateName(const ::testing::TestParamInfo<ExpectedTemplate>& info) {
  return "T" + std::to_string(info.param.id);
}

INSTANTIATE_TEST_SUITE_P(Library, Templates, ::testing::ValuesIn(kTemplates), TemplateName);

// --- the sheets and dialogs as their code shows them ---------------------

constexpr char kStationCaption[] = "Station";
constexpr char kBusParamsCaption[] = "Bus parameters";
constexpr char kChangeIpCaption[] = "Change IP address";

// A button of a page that opens a dialog, and that dialog's caption.
struct Opener {
  int button;
  const char* caption;
};
constexpr Opener kOpeners[] = {
    {IDC_ZV_BUSPARAMS, kBusParamsCaption},     {IDC_ZVPRO_BUSPARAMS, kBusParamsCaption},
    {IDC_ZVUSB_BUSPARAMS, kBusParamsCaption},  {IDC_PRB_BUSPARAMS, kBusParamsCaption},
    {IDC_ZV_STATION_NEW, kStationCaption},     {IDC_ZVPRO_STATION_NEW, kStationCaption},
};

struct SheetCase {
  const char* name;
  std::uint32_t type;
  const char* cp;  // the stand-in's word; empty for the type's own
  int (*show)(HWND, const char*, const char*);
};

class Windows : public SettingsSheetTest {
 protected:
  void SetUp() override {
    SettingsSheetTest::SetUp();
    owner_ = CreateWindowExA(0, "STATIC", "ZuvLayoutOwner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             nullptr);
  }
  void TearDown() override {
    if (owner_ != nullptr) DestroyWindow(owner_);
    SettingsSheetTest::TearDown();
  }
  HWND owner_ = nullptr;
};

// Opens the dialog through the page's button, checks it and cancels it.
std::string CheckOpenedDialog(HWND page, const Opener& o) {
  PostClick(page, o.button);
  const HWND dialog = WaitForDialog(o.caption);
  if (dialog == nullptr) return std::string("<no ") + o.caption + " dialog>";
  const std::string report = WinLayoutReport(dialog);
  // A bus parameter dialog of a fixed profile shows Close in place of Cancel.
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  if (!WaitGone(dialog, std::chrono::seconds(5))) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCLOSE, BN_CLICKED), 0);
    WaitGone(dialog);
  }
  return report;
}

// Every settings sheet, one case each (a case opens every page and every
// dialog its pages open, which takes a while under wine).
const SheetCase kSheets[] = {
    {"ZV PPI", wire::kTypeZV, "PPI", props::ShowZVSettingsSheet},
    {"ZV MPI", wire::kTypeZV, "MPI", props::ShowZVSettingsSheet},
    {"ZV L2", wire::kTypeZV, "L2", props::ShowZVSettingsSheet},
    {"ZVPro PPI", wire::kTypeZVPro, "PPI", props::ShowZVProSettingsSheet},
    {"ZVPro MPI", wire::kTypeZVPro, "MPI", props::ShowZVProSettingsSheet},
    {"ZVPro L2", wire::kTypeZVPro, "L2", props::ShowZVProSettingsSheet},
    {"ZVUsb PPI", wire::kTypeZVUsb, "PPI", props::ShowZVUsbSettingsSheet},
    {"ZVUsb MPI", wire::kTypeZVUsb, "MPI", props::ShowZVUsbSettingsSheet},
    {"ZVUsb L2", wire::kTypeZVUsb, "L2", props::ShowZVUsbSettingsSheet},
    {"PrB PPI", wire::kTypePrB, "PPI", props::ShowPrBSettingsSheet},
    {"PrB MPI", wire::kTypePrB, "MPI", props::ShowPrBSettingsSheet},
    {"PrB L2", wire::kTypePrB, "L2", props::ShowPrBSettingsSheet},
    {"Tvx", wire::kTypeTvx, "", props::ShowTvxSettingsSheet},
    {"TRL", wire::kTypeTRL, "", props::ShowTRLSettingsSheet},
    {"Saia", wire::kTypeSaia, "", props::ShowSaiaSettingsSheet},
};

void PrintTo(const SheetCase& c, std::ostream* out) { *out << c.name; }

class EverySheet : public Windows, public ::testing::WithParamInterface<SheetCase> {};

std::string SheetName(const ::testing::TestParamInfo<SheetCase>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != '\0'; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p)) != 0) name += *p;
  return name;
}

TEST_P(EverySheet, PagesAndTheDialogsTheyOpen) {
  const SheetCase& c = GetParam();
  const records::PageServices services = records::GetPageServices();
  // The lite adapter's records live in the registry only.
  if (c.type == wire::kTypeZV) UseRegistryStore();
  pgpc::LogDevice device;
  device.type = c.type;
  if (*c.cp != '\0') device.cpType = c.cp;
  device.stations = {{"Line1", "192.168.0.10"}};
  const std::string name = MakeDevice(device);
  const std::string caption = Caption(c.name);
  std::vector<std::string> reports;
  int pages = 0;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      const HWND tabs = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
      pages = static_cast<int>(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0));
      for (int n = 0; n < pages; ++n) {
        SelectPage(sheet, n);
        const HWND page = CurrentPage(sheet);
        const std::string report = WinLayoutReport(sheet);
        if (!report.empty()) reports.push_back("page " + std::to_string(n) + ": " + report);
        for (const Opener& o : kOpeners) {
          const HWND button = GetDlgItem(page, o.button);
          if (button == nullptr || IsWindowVisible(button) == FALSE || IsWindowEnabled(button) == FALSE) continue;
          const std::string dialog = CheckOpenedDialog(page, o);
          if (!dialog.empty()) reports.push_back("page " + std::to_string(n) + ", " + o.caption + ": " + dialog);
        }
      }
      PressCancel(sheet);
    });
    c.show(owner_, name.c_str(), caption.c_str());
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_GT(pages, 0);
  for (const std::string& r : reports) ADD_FAILURE() << r;
  pgpc::DeleteLogDevice(name, store_);
  devices_.clear();
  store_ = pgpc::Store::Xml;
  records::SetPageServices(records::PageServices(services));
}

INSTANTIATE_TEST_SUITE_P(Sheets, EverySheet, ::testing::ValuesIn(kSheets), SheetName);

TEST_F(Windows, ChangeIpAddressFocusesTheNewAddress) {
  std::string report = "<no dialog>";
  int focused = 0;
  std::thread driver([&] {
    const HWND dialog = WaitForDialog(kChangeIpCaption);
    if (dialog == nullptr) return;
    report = WinLayoutReport(dialog);
    focused = GetDlgCtrlID(SettledFocus(dialog, [](HWND f) { return GetDlgCtrlID(f) == IDC_NEW_IP_ADDRESS; }));
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_CHANGE_IP_CLOSE, BN_CLICKED), 0);
    WaitGone(dialog);
  });
  std::uint32_t address = 0x0A00A8C0;  // 192.168.0.10
  EXPECT_EQ(props::ChangeLiteIpAddress(owner_, address), IDCLOSE);
  driver.join();
  EXPECT_EQ(report, "");
  EXPECT_EQ(focused, IDC_NEW_IP_ADDRESS);
}

}  // namespace
