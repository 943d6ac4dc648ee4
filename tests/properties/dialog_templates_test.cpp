// Every dialog template of the English resource library, created from the
// library as the properties DLL loads it: each control id that the pages and
// dialogs address exists with its kind, text and initial state, and the
// labels without id carry their texts.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "expected_resources.h"
#include "properties/pages/module_state.h"
#include "props_test_support.h"

namespace props_test {
// Names a template in test output.
void PrintTo(const ExpectedTemplate& t, std::ostream* os) { *os << "template " << t.id; }
}  // namespace props_test

namespace {

using namespace props_test;

// Returning TRUE for WM_INITDIALOG lets the dialog manager set the first focus itself. Nothing is
// filled in or switched here, so the controls keep the state the template gave them.
INT_PTR CALLBACK QuietDialog(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Lower-cases the name because Windows reports classes with capitals, such as "SysListView32",
// while ClassName holds them in lower case.
std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  std::string text = name;
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(tolower(c)); });
  return text;
}

std::string TextOf(HWND window) {
  char text[1024] = {};
  GetWindowTextA(window, text, sizeof text);
  return AnsiToUtf8(text);
}

// The four button kinds share one window class; CheckControl tells them apart by their style. A
// kind without a case ends in "", which equals no window's class, so its controls fail.
const char* ClassName(ControlKind kind) {
  switch (kind) {
    case ControlKind::Check:
    case ControlKind::Radio:
    case ControlKind::Push:
    case ControlKind::DefPush:
      return "button";
    case ControlKind::Edit:
      return "edit";
    case ControlKind::Combo:
      return "combobox";
    case ControlKind::List:
      return "listbox";
    case ControlKind::ListView:
      return "syslistview32";
    case ControlKind::Label:
      return "static";
    case ControlKind::UpDown:
      return "msctls_updown32";
    case ControlKind::Progress:
      return "msctls_progress32";
    case ControlKind::IpAddress:
      return "sysipaddress32";
  }
  return "";
}

// A missing control ends only this call, because ASSERT_NE returns from the helper; the test goes
// on with the next control.
void CheckControl(HWND dialog, const ExpectedControl& c) {
  SCOPED_TRACE("control " + std::to_string(c.id));
  HWND control = GetDlgItem(dialog, c.id);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(ClassOf(control), ClassName(c.kind));
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(control, GWL_STYLE));
  if (c.text != nullptr) {
    EXPECT_EQ(TextOf(control), c.text);
  }
  switch (c.kind) {
    case ControlKind::Check:
      // Button types are numbers, not single flags, so the masked value is compared as a whole.
      EXPECT_EQ(style & BS_TYPEMASK, static_cast<DWORD>(BS_AUTOCHECKBOX));
      break;
    case ControlKind::Radio:
      EXPECT_EQ(style & BS_TYPEMASK, static_cast<DWORD>(BS_AUTORADIOBUTTON));
      break;
    case ControlKind::Push:
      EXPECT_EQ(style & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON));
      break;
    case ControlKind::DefPush:
      EXPECT_EQ(style & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
      break;
    case ControlKind::Combo:
      // CBS_DROPDOWNLIST is 3, both type bits together. CBS_SIMPLE (1) and CBS_DROPDOWN (2) each
      // set one of them, so a test for any common bit would accept them.
      EXPECT_EQ(style & 3u, static_cast<DWORD>(CBS_DROPDOWNLIST));
      break;
    case ControlKind::List:
      EXPECT_TRUE(style & LBS_NOTIFY);
      break;
    case ControlKind::ListView:
      EXPECT_EQ(style & LVS_TYPEMASK, static_cast<DWORD>(LVS_REPORT));
      break;
    case ControlKind::UpDown:
      // The buddy must be the control with the next lower id: for 2530 that is the edit field
      // 2529.
      EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(control, UDM_GETBUDDY, 0, 0)),
                GetDlgItem(dialog, c.id - 1));
      break;
    default:
      break;
  }
  EXPECT_EQ(style & c.styleBits, c.styleBits);
  // Both directions count: a flag absent from the table demands a clear style bit. This holds for
  // edit fields only, since other classes use the same low bits for other things.
  if (c.kind == ControlKind::Edit) {
    EXPECT_EQ((style & ES_NUMBER) != 0, (c.flags & kDigits) != 0);
    EXPECT_EQ((style & ES_READONLY) != 0, (c.flags & kReadOnly) != 0);
    EXPECT_EQ((style & ES_PASSWORD) != 0, (c.flags & kPassword) != 0);
    EXPECT_EQ((style & ES_RIGHT) != 0, (c.flags & kRight) != 0);
  }
  // Reads the control's own style bit; IsWindowVisible would also say no because the parent window
  // is never shown.
  EXPECT_EQ((style & WS_VISIBLE) == 0, (c.flags & kHidden) != 0);
  EXPECT_EQ((style & WS_DISABLED) != 0, (c.flags & kDisabled) != 0);
}

struct LabelSearch {
  std::vector<std::string> texts;
};

// Takes controls of any class whose id is -1, in its 32-bit or 16-bit form.
BOOL CALLBACK CollectLabels(HWND child, LPARAM param) {
  if (GetDlgCtrlID(child) == -1 || GetDlgCtrlID(child) == 0xFFFF) {
    reinterpret_cast<LabelSearch*>(param)->texts.push_back(TextOf(child));
  }
  return TRUE;
}

class PropsTemplates : public ::testing::TestWithParam<ExpectedTemplate> {
 protected:
  static void SetUpTestSuite() {
    // What the properties DLL registers at start-up, and the IP address
    // class of the station-map dialogs, which only their own code opens.
    INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX),
                                 ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS |
                                     ICC_UPDOWN_CLASS | ICC_INTERNET_CLASSES};
    InitCommonControlsEx(&classes);
  }
  void SetUp() override {
    ASSERT_NE(library_.get(), nullptr);
    // The sheet is the parent of a page.
    parent_ = CreateWindowExA(0, "STATIC", "sheet", WS_OVERLAPPEDWINDOW, 0, 0, 600, 500, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  // The dialog goes first, while its handle is still valid: destroying the parent takes a page
  // with it. Dialogs without a parent need the call anyway.
  void TearDown() override {
    if (dialog_ != nullptr) {
      DestroyWindow(dialog_);
    }
    DestroyWindow(parent_);
  }

  DataFile library_{BinFolder() + "QZPlexonB.dll"};
  HWND parent_ = nullptr;
  HWND dialog_ = nullptr;
};

TEST_P(PropsTemplates, CreateWithEveryControl) {
  const ExpectedTemplate& t = GetParam();
  // Only a Page becomes a child of the sheet; the other kinds are created without an owner.
  HWND owner = t.kind == TemplateKind::Page ? parent_ : nullptr;
  dialog_ = CreateDialogParamA(library_.get(), MAKEINTRESOURCEA(t.id), owner, QuietDialog, 0);
  ASSERT_NE(dialog_, nullptr) << "error " << GetLastError();
  EXPECT_EQ(TextOf(dialog_), t.caption);

  for (std::size_t i = 0; i < t.controlCount; ++i) {
    CheckControl(dialog_, t.controls[i]);
  }

  // Labels in the dialog beyond the expected ones pass. Template 260 expects "tBit" six times;
  // with five in the dialog, the sixth search fails.
  LabelSearch labels;
  EnumChildWindows(dialog_, CollectLabels, reinterpret_cast<LPARAM>(&labels));
  for (std::size_t i = 0; i < t.labelCount; ++i) {
    auto found = std::find(labels.texts.begin(), labels.texts.end(), t.labels[i]);
    ASSERT_NE(found, labels.texts.end()) << "label \"" << t.labels[i] << "\"";
    labels.texts.erase(found);  // labels that occur more than once count
  }
}

// Test names allow only letters, digits and underscores and must be unique, so template 232
// becomes T232.
std::string TemplateName(const ::testing::TestParamInfo<ExpectedTemplate>& info) {
  return "T" + std::to_string(info.param.id);
}

INSTANTIATE_TEST_SUITE_P(Library, PropsTemplates, ::testing::ValuesIn(kTemplates), TemplateName);

}  // namespace
