// The configuration program's windows in this process under Xvfb: the
// parameter directory dialog, the control functions and validators, the
// shared close handler, and the main window started through the real
// start-up from a scratch program folder.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/cmdline.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/model/text_tables.h"
#include "config/model/device_table.h"
#include "config/model/mo_catalogue.h"
#include "config/model/program_options.h"
#include "config/app/tarlin_config_app.h"
#include "config/dialogs/wdlg_para_path.h"
#include "config/app/wfrm_main.h"
#include "config/frame/wx_texts.h"
#include "config/frame/window_functions.h"
#include "platform/known_folders.h"
#include "tests/config/frame_test_kit.h"
#include "tests/support/scratch_root.h"
#include "tests/support/wx_test_kit.h"
#include "tests/config/main_window_fixture.h"
#include "tests/config/narrow_setting.h"
#include "tests/support/wx_layout_check.h"

namespace fs = std::filesystem;
using config::wDlgParaPath;
using config::wFrmMain;
using configtest::MainWindowTest;

namespace {

// ---- parameter directory dialog ----

struct ParaPathResult {
  // Return value of AskParameterDirectory: true after OK, false after Cancel or the close box.
  bool ok = false;
  std::string path;
  // PathList as it stands in the options after the call. After a cancel it still equals the list
  // given to Run, whatever was deleted in the dialog.
  std::vector<std::string> list;
  bool always = false;
};

// Shows the dialog through AskParameterDirectory with the options given
// and runs `steps` inside its modal loop.
class ParaPathTest : public ::testing::Test {
 protected:
  // The known folders are pointed at the scratch root and Cfg.xml is written before the options
  // object is built, because CheckProgramConfigFile must find a file matching the program name
  // "Cfg" in that folder.
  ParaPathTest() : root_("parapath") {
    root_.PointKnownFolders();
    configtest::WriteFile(root_.path() / "Cfg.xml", "<Cfg><Settings/></Cfg>");
    options_ = std::make_unique<config::ProgramOptions>(root_.str() + "/", "Cfg", false, texts_,
                                                        messages_);
    EXPECT_TRUE(options_->CheckProgramConfigFile());
  }
  // The chooser is set through a free function and so outlives the fixture. Clearing it keeps one
  // test's stub from answering in the next.
  ~ParaPathTest() override { config::SetFolderChooser(nullptr); }

  // Sets the stored path and list, shows the dialog once and collects what came back. A test may
  // call it repeatedly, since both inputs are overwritten each time; UseLastPath is not reset and
  // carries over from the previous call.
  ParaPathResult Run(const std::string& last, std::vector<std::string> list,
                     std::function<void(wxDialog&)> steps) {
    options_->LastPath.value = last;
    options_->PathList.value = std::move(list);
    wxtest::ModalScript script;
    script.driver = std::move(steps);
    ParaPathResult r;
    std::string out;
    r.ok = config::AskParameterDirectory(*options_, out);
    r.path = out;
    r.list = options_->PathList.value;
    r.always = options_->UseLastPath.value;
    // The expectations inside `steps` only count if the dialog really opened, so a run that showed
    // none must fail here.
    EXPECT_EQ(script.dialogsShown, 1);
    return r;
  }

  static wxListBox* List(wxDialog& d) { return wxtest::Find<wxListBox>(&d, wDlgParaPath::ID_LIST); }

  testkit::ScratchRoot root_;
  configtest::BracketTranslator texts_;
  configtest::RecordingMessages messages_;
  // Declared last because it is built with texts_ and messages_; members are destroyed in reverse
  // order, so it also goes before them.
  std::unique_ptr<config::ProgramOptions> options_;
};

TEST_F(ParaPathTest, EmptyListKeepsOkDisabledUntilAFolderIsAdded) {
  // Stands in for the system folder dialog: `chosen` is the picked folder and the return value
  // true means the user accepted it.
  config::SetFolderChooser([](wxWindow*, const wxString&, const wxString&, wxString& chosen) {
    chosen = "/data/added";
    return true;
  });
  const auto r = Run("", {}, [](wxDialog& d) {
    EXPECT_FALSE(wxtest::IsEnabled(&d, wDlgParaPath::ID_OK));
    EXPECT_FALSE(wxtest::IsEnabled(&d, wDlgParaPath::ID_DELETE));
    // Ticking "always" must not enable OK on its own: with an empty list there is still no path to
    // return.
    wxtest::Find<wxCheckBox>(&d, wDlgParaPath::ID_ALWAYS)->SetValue(true);
    EXPECT_FALSE(wxtest::IsEnabled(&d, wDlgParaPath::ID_OK));
    wxtest::Click(&d, wDlgParaPath::ID_ADD);
    EXPECT_TRUE(wxtest::IsEnabled(&d, wDlgParaPath::ID_OK));
    wxtest::Click(&d, wDlgParaPath::ID_OK);
  });
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.path, "/data/added");
  EXPECT_EQ(r.list, std::vector<std::string>{"/data/added"});
  EXPECT_TRUE(r.always);
  // OK also writes the chosen folder back to the options, so the next start would find it as the
  // last path.
  EXPECT_EQ(options_->LastPath.value, "/data/added");
}

// At start there is no main window to take the icon from.
TEST_F(ParaPathTest, WithoutAMainWindowTheDialogHasTheProgramsIcon) {
  // The test only means something without a main window, so it stops at once if an earlier test
  // left a top-level window behind.
  ASSERT_EQ(wxTheApp->GetTopWindow(), nullptr);
  Run("/a", {"/a"}, [](wxDialog& d) {
    const wxIconBundle icons = d.GetIcons();
    EXPECT_FALSE(icons.IsEmpty());
    EXPECT_TRUE(icons.GetIconByIndex(0).IsOk());
    wxtest::Click(&d, wDlgParaPath::ID_CANCEL);
  });
}

// Paths are narrow (the ANSI code page on Windows): shown as their
// characters, handed back as their bytes; a folder the code page cannot
// spell is refused.
TEST_F(ParaPathTest, FoldersInTheCodePageRoundTripAndOthersAreRefused) {
  // Declared before the first Run so that the setting covers both dialogs of this test.
  configtest::NarrowAsWindows1252 narrow;
  config::SetFolderChooser([](wxWindow*, const wxString&, const wxString& start, wxString& chosen) {
    // The chooser starts at the selected entry, converted from its stored byte: 0xFC is u with
    // diaeresis in Windows-1252, which is C3 BC in UTF-8.
    EXPECT_EQ(start, wxString::FromUTF8("/data/\xC3\xBC"));
    chosen = wxString::FromUTF8("/data/\xF0\x9F\x98\x80");  // outside the BMP
    return true;
  });
  // The literal is split before the "e" because a hex escape takes every hex digit that follows;
  // "\xDFe" would be read as one oversized character.
  auto r = Run("/data/\xFC", {"/data/\xFC", "/data/Gr\xF6\xDF" "e"}, [](wxDialog& d) {
    wxListBox* list = List(d);
    ASSERT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(list->GetString(0), wxString::FromUTF8("/data/\xC3\xBC"));
    EXPECT_EQ(list->GetString(1), wxString::FromUTF8("/data/Gr\xC3\xB6\xC3\x9F" "e"));
    EXPECT_EQ(list->GetSelection(), 0);
    wxtest::Click(&d, wDlgParaPath::ID_ADD);
    // The refused folder adds no row and the old selection stays, so the OK that follows returns
    // the first entry unchanged.
    EXPECT_EQ(list->GetCount(), 2u);
    wxtest::Click(&d, wDlgParaPath::ID_OK);
  });
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.path, "/data/\xFC");
  EXPECT_EQ(r.list, (std::vector<std::string>{"/data/\xFC", "/data/Gr\xF6\xDF" "e"}));

  config::SetFolderChooser([](wxWindow*, const wxString&, const wxString&, wxString& chosen) {
    // An a with diaeresis and the euro sign. Windows-1252 holds them as E4 and 80; the euro has no
    // place in Latin-1, so a plain cut to the low byte would not pass.
    chosen = wxString::FromUTF8("/data/\xC3\xA4\xE2\x82\xAC");
    return true;
  });
  r = Run("", {}, [](wxDialog& d) {
    wxtest::Click(&d, wDlgParaPath::ID_ADD);
    wxtest::Click(&d, wDlgParaPath::ID_OK);
  });
  EXPECT_EQ(r.path, "/data/\xE4\x80");
}

TEST_F(ParaPathTest, PathMissingFromTheListIsAppendedAndSelected) {
  // The last path is matched against the list first. "/typed/in" is not there, so it becomes row 2
  // after the two given entries, and OK returns the longer list to the options.
  const auto r = Run("/typed/in", {"/a", "/b"}, [](wxDialog& d) {
    wxListBox* list = List(d);
    ASSERT_EQ(list->GetCount(), 3u);
    EXPECT_EQ(list->GetSelection(), 2);
    EXPECT_EQ(list->GetString(2), "/typed/in");
    wxtest::Click(&d, wDlgParaPath::ID_OK);
  });
  EXPECT_EQ(r.path, "/typed/in");
  EXPECT_EQ(r.list, (std::vector<std::string>{"/a", "/b", "/typed/in"}));
}

TEST_F(ParaPathTest, CaseIgnoredWhenMatchingAndTheListedTextReturned) {
  // "/DATA/One" matches row 0 without regard to case, so no third row appears, and the result has
  // the spelling of the list and not that of the last path.
  const auto r = Run("/DATA/One", {"/data/one", "/data/two"}, [](wxDialog& d) {
    EXPECT_EQ(List(d)->GetCount(), 2u);
    EXPECT_EQ(List(d)->GetSelection(), 0);
    wxtest::Click(&d, wDlgParaPath::ID_OK);
  });
  EXPECT_EQ(r.path, "/data/one");
}

TEST_F(ParaPathTest, AddTwiceDeleteAndOrder) {
  config::SetFolderChooser([](wxWindow*, const wxString&, const wxString& start, wxString& chosen) {
    EXPECT_EQ(start, "/x");  // the selected entry is the chooser's start
    chosen = "/x";
    return true;
  });
  const auto r = Run("/x", {"/x"}, [](wxDialog& d) {
    wxListBox* list = List(d);
    wxtest::Click(&d, wDlgParaPath::ID_ADD);
    ASSERT_EQ(list->GetCount(), 2u);  // the same folder twice
    // Both rows read "/x", so the outcome is the same whichever is selected: one row remains and
    // it is selected.
    wxtest::Click(&d, wDlgParaPath::ID_DELETE);
    ASSERT_EQ(list->GetCount(), 1u);
    EXPECT_EQ(list->GetString(0), "/x");
    EXPECT_EQ(list->GetSelection(), 0);
    // Up and down are only offered where the entry can move.
    list->Append("/y");
    // The rows are put straight into the list box, past the dialog's own Add. They still reach the
    // result, so the list box holds the entries that OK reads.
    list->Append("/z");
    // SetSelection sends no event in wxWidgets, so the button states checked next cannot depend on
    // a selection event having arrived.
    list->SetSelection(2);
    EXPECT_FALSE(wxtest::IsEnabled(&d, wDlgParaPath::ID_DOWN));
    EXPECT_TRUE(wxtest::IsEnabled(&d, wDlgParaPath::ID_UP));
    // From /x, /y, /z with row 2 selected, Up gives /x, /z, /y and the selection moves along to
    // row 1. Down on row 0 then gives /z, /x, /y with /x selected, which is the order and path
    // expected after OK.
    wxtest::Click(&d, wDlgParaPath::ID_UP);
    EXPECT_EQ(list->GetString(1), "/z");
    EXPECT_EQ(list->GetSelection(), 1);
    list->SetSelection(0);
    EXPECT_FALSE(wxtest::IsEnabled(&d, wDlgParaPath::ID_UP));
    wxtest::Click(&d, wDlgParaPath::ID_DOWN);
    EXPECT_EQ(list->GetString(0), "/z");
    EXPECT_EQ(list->GetSelection(), 1);
    wxtest::Click(&d, wDlgParaPath::ID_OK);
  });
  EXPECT_EQ(r.list, (std::vector<std::string>{"/z", "/x", "/y"}));
  EXPECT_EQ(r.path, "/x");
}

TEST_F(ParaPathTest, DeletingTheLastSelectsTheNewLastAndTheOnlyLeavesNone) {
  const auto r = Run("/c", {"/a", "/b", "/c"}, [](wxDialog& d) {
    wxListBox* list = List(d);
    EXPECT_EQ(list->GetSelection(), 2);
    // Deleting row 2 of three leaves no row 2, so the selection falls back to row 1. The next two
    // deletions remove /b and then /a, and with nothing left both the selection and the OK button
    // are gone.
    wxtest::Click(&d, wDlgParaPath::ID_DELETE);
    EXPECT_EQ(list->GetSelection(), 1);
    wxtest::Click(&d, wDlgParaPath::ID_DELETE);
    wxtest::Click(&d, wDlgParaPath::ID_DELETE);
    EXPECT_EQ(list->GetCount(), 0u);
    EXPECT_EQ(list->GetSelection(), wxNOT_FOUND);
    EXPECT_FALSE(wxtest::IsEnabled(&d, wDlgParaPath::ID_OK));
    wxtest::Click(&d, wDlgParaPath::ID_CANCEL);
  });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.list, (std::vector<std::string>{"/a", "/b", "/c"}));  // nothing changed
}

TEST_F(ParaPathTest, CloseBoxCancels) {
  // Closing by the window's close box has to end the modal loop as Cancel does; otherwise Run
  // would never return.
  const auto r = Run("/a", {"/a"}, [](wxDialog& d) { d.Close(); });
  EXPECT_FALSE(r.ok);
}

TEST_F(ParaPathTest, AddDefaultsToTheProductFolderOfTheCommonDocuments) {
  // The dialog is built but never shown: the default folder depends only on the two directory
  // names set here and on the common documents folder, which the fixture has redirected to
  // scratch.
  wDlgParaPath dialog(nullptr, 1, "t");
  dialog.m_ProgDataDir = "Maker";
  dialog.m_ProductDir = "Product";
  const std::string documents = platform::GetKnownFolder(platform::KnownFolder::CommonDocuments);
  EXPECT_EQ(dialog.DefaultAddFolder(), fs::path(documents + "/Maker/Product").generic_string());
  // Asking for the default also creates the folder, both levels of it, so a chooser can open
  // there.
  EXPECT_TRUE(fs::is_directory(documents + "/Maker/Product"));
  dialog.Destroy();
}

// ---- control functions, validators, close handler ----

class ControlsTest : public ::testing::Test {
 protected:
  ControlsTest() : frame_(new wxDialog(nullptr, wxID_ANY, "controls")) {}
  // Destroy only queues a top-level window for deletion. Running the event loop deletes it, with
  // its child controls, before the next test starts.
  ~ControlsTest() override { frame_->Destroy(); wxtest::ProcessEvents(); }
  // Parent of the controls the tests create with `new`; wxWidgets deletes them together with it,
  // so the tests do not delete them.
  wxDialog* frame_;
};

TEST_F(ControlsTest, ValidatorsRefuseKeysOutsideTheirLists) {
  auto* hex = new wxTextCtrl(frame_, wxID_ANY);
  hex->SetValidator(config::wxHexValidator());
  auto* iso = new wxTextCtrl(frame_, wxID_ANY);
  iso->SetValidator(config::wxIsoValidator());
  // One row per key with the answer expected from each validator. They differ in one row only: '-'
  // is refused as hex but accepted in an ISO text.
  struct Key {
    wxChar c;
    bool hexOk, isoOk;
  } keys[] = {{'0', true, true}, {'9', true, true}, {'a', true, true}, {'F', true, true},
              {'g', false, false}, {'-', false, true}, {' ', false, false}, {':', false, false}};
  for (const auto& k : keys) {
    EXPECT_EQ(wxtest::TypeChar(hex, k.c), k.hexOk) << static_cast<char>(k.c);
    EXPECT_EQ(wxtest::TypeChar(iso, k.c), k.isoOk) << static_cast<char>(k.c);
  }
  // Refused keys leave no trace: of the eight typed, the hex field keeps four and the ISO field
  // five, in typing order and with their case unchanged.
  EXPECT_EQ(hex->GetValue(), "09aF");
  EXPECT_EQ(iso->GetValue(), "09aF-");
}

TEST_F(ControlsTest, TransferFunctionsThroughControls) {
  auto* text = new wxTextCtrl(frame_, wxID_ANY);
  auto* box = new wxCheckBox(frame_, wxID_ANY, "c");
  // Preset to a value that is neither 0 nor 1, so the later check proves that GetCheckBox wrote to
  // it.
  std::int32_t flag = 7;
  bool check = false;
  // Any non-zero value ticks the box, and reading gives 1, so the original 5 does not survive the
  // round trip.
  EXPECT_TRUE(config::SetCheckBox(box, 5));
  EXPECT_TRUE(config::GetCheckBox(box, &flag));
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(config::GetCtrlCheck(box, &check));
  EXPECT_TRUE(check);
  // A missing control or a missing target is answered with false instead of being dereferenced, so
  // callers can pass the result of a failed lookup.
  EXPECT_FALSE(config::GetCheckBox(nullptr, &flag));
  EXPECT_FALSE(config::GetCheckBox(box, nullptr));
  EXPECT_FALSE(config::SetCheckBox(nullptr, 1));
  EXPECT_FALSE(config::GetCtrlCheck(box, nullptr));

  // A record field of Windows-1252 text shows and returns its characters.
  const char field[] = "Ger\xE4t";
  // The length leaves out the terminating zero, giving five bytes. No narrow setting is in force
  // here, so the functions themselves have to treat the field as Windows-1252.
  EXPECT_TRUE(config::SetCtrlTextN(text, field, sizeof field - 1));
  EXPECT_EQ(text->GetValue(), wxString::FromUTF8("Ger\xC3\xA4t"));
  char out[8];
  EXPECT_TRUE(config::GetCtrlTextBuf(text, out, sizeof out));
  EXPECT_STREQ(out, field);
}

TEST_F(ControlsTest, SpinValueSetsTheRangeBeforeTheValue) {
  auto* spin = new wxSpinCtrl(frame_, wxID_ANY);  // the toolkit's range is 0 to 100
  std::int32_t value = -1;
  // If the value were set first, 500 would meet the old limit of 100 and be lost. Setting the
  // range to 0 to 1000 first lets it through.
  EXPECT_TRUE(config::SetSpinValue(spin, 500, 0, 1000));  // outside the old range
  EXPECT_TRUE(config::GetSpinValue(spin, &value));
  EXPECT_EQ(value, 500);
  EXPECT_EQ(spin->GetMax(), 1000);
  // The ranges 0 to 1000 and -5 to -1 do not overlap, so no value could be valid in both; this
  // also covers moving the limits downwards.
  EXPECT_TRUE(config::SetSpinValue(spin, -3, -5, -1));  // the new range below the old
  EXPECT_TRUE(config::GetSpinValue(spin, &value));
  EXPECT_EQ(value, -3);
  // The user steps it: the value read is the one shown.
  spin->SetValue(-2);
  // Setting the value from code sends no event, so the one a user's step would cause is built by
  // hand, with the new position in it.
  wxSpinEvent step(wxEVT_SPINCTRL, spin->GetId());
  step.SetEventObject(spin);
  step.SetPosition(-2);
  spin->GetEventHandler()->ProcessEvent(step);
  EXPECT_TRUE(config::GetSpinValue(spin, &value));
  EXPECT_EQ(value, -2);
  value = 7;
  // On failure the target keeps its content: the 7 set just before is still there afterwards.
  EXPECT_FALSE(config::GetSpinValue(nullptr, &value));
  EXPECT_EQ(value, 7);
  EXPECT_FALSE(config::GetSpinValue(spin, nullptr));
  EXPECT_FALSE(config::SetSpinValue(nullptr, 1, 0, 2));
}

TEST_F(ControlsTest, ReadOnlyComboShowsNoSelectionForATextItLacks) {
  auto* combo = new wxComboBox(frame_, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, nullptr,
                               wxCB_READONLY);
  config::FillDeviceCountCombo(combo);
  EXPECT_TRUE(config::SelectComboNumber(combo, 32));
  // Choosing 32 lands on row 3 of the device count list, so the number is matched to an item and
  // not used as an index.
  EXPECT_EQ(combo->GetSelection(), 3);
  // Succeeds although "33" is not in the list; the effect is that the earlier selection is
  // cleared. The return value therefore does not tell whether the text was found.
  EXPECT_TRUE(config::SetComboText(combo, "33"));
  EXPECT_EQ(combo->GetSelection(), wxNOT_FOUND);
  config::FillComPortCombo(combo);
  // Upper limit of the port range: 255 is selected and read back as a number, while 256 is
  // refused.
  EXPECT_TRUE(config::SelectComPort(combo, 255));
  std::int32_t port = -1;
  EXPECT_TRUE(config::GetSelectedComPort(combo, &port));
  EXPECT_EQ(port, 255);
  EXPECT_FALSE(config::SelectComPort(combo, 256));
}

TEST_F(ControlsTest, ListRefillReselectsTheRememberedRowOrTheFirst) {
  auto* list = new wxListCtrl(frame_, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxLC_REPORT | wxLC_SINGLE_SEL);
  list->InsertColumn(0, "c");
  // Rebuilds the list the way a page does: remember the selected row and clear, insert the rows,
  // then reselect. The order matters, since the row must be read before clearing and can only be
  // selected once new rows exist.
  auto refill = [&](int rows) {
    std::int32_t remembered = -1;
    config::ClearListRemember(list, &remembered);
    for (int i = 0; i < rows; ++i) list->InsertItem(i, wxString::Format("%d", i));
    config::ReselectListRow(list, remembered);
  };
  // Nothing was selected before this first fill, so the first row is chosen.
  refill(3);
  std::int32_t row = -1;
  EXPECT_TRUE(config::GetSelectedListRow(list, &row));
  EXPECT_EQ(row, 0);
  config::SelectListRow(list, 2);
  refill(2);  // the remembered row 2 is gone: the new last
  EXPECT_TRUE(config::GetSelectedListRow(list, &row));
  EXPECT_EQ(row, 1);
  // Row 5 does not exist in a list of two; the answer is an empty text and not an error.
  EXPECT_EQ(config::GetListItemText(list, 5, 0), "");
}

TEST_F(ControlsTest, TsapFieldsFollowTheBytes) {
  auto* ascii = new wxTextCtrl(frame_, wxID_ANY);
  auto* hex = new wxTextCtrl(frame_, wxID_ANY);
  // 0x4D is the letter M; 0x10 is a control character with no printable form and appears as '#'.
  // The hex field shows both bytes exactly, and the ASCII field ends up disabled.
  const std::uint8_t bytes[] = {0x4D, 0x10};
  config::ShowTsap(bytes, 2, ascii, hex);
  EXPECT_EQ(ascii->GetValue(), "M#");
  EXPECT_EQ(hex->GetValue(), "4D 10");
  EXPECT_FALSE(ascii->IsEnabled());
  std::uint8_t parsed[config::kTsapMaxBytes];
  std::int32_t count = 0;
  hex->SetValue("41 42");
  // The address of the whole array is passed, so its size of kTsapMaxBytes is part of the
  // argument's type.
  EXPECT_TRUE(config::GetCtrlHexBytes(&parsed, &count, hex));
  EXPECT_EQ(count, 2);
}

TEST_F(ControlsTest, CloseBoxEndsAModalDialogWhichItsOpenerStillOwns) {
  // On the stack on purpose: if the close handler destroyed the window, wxWidgets would schedule a
  // deletion of an object that this function owns. The handler may only end the modal loop, here
  // with result 0.
  wxDialog dialog(frame_, wxID_ANY, "modal");
  dialog.Bind(wxEVT_CLOSE_WINDOW, &config::OnCloseWindow);
  wxtest::ModalScript script;
  script.driver = [](wxDialog& d) { d.Close(); };
  EXPECT_EQ(dialog.ShowModal(), 0);
  wxtest::ProcessEvents();
  EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(&dialog));
  EXPECT_FALSE(dialog.IsModal());
}

// ---- main window through the start-up ----

class RecordingHelp : public config::HelpController {
 public:
  explicit RecordingHelp(std::vector<int>& shown) : shown_(shown) {}
  // Recorded as 0, so a call for the contents cannot be mistaken for one of the section numbers
  // the test expects.
  void DisplayContents() override { shown_.push_back(0); }
  void DisplaySection(int id) override { shown_.push_back(id); }

 private:
  std::vector<int>& shown_;
};


TEST_F(MainWindowTest, OkWithAFailingDeviceSaveKeepsTheWindow) {
  Start("");
  ChangeDevice();
  // The parameter directory becomes a file: the device cannot be written.
  fs::remove_all(para_);
  configtest::WriteFile(para_, "not a folder");
  // Created after the start and before the click: it catches the message boxes that would
  // otherwise wait for a user.
  wxtest::ModalScript script;
  wxtest::Click(Frame(), wFrmMain::ID_OK);
  wxtest::ProcessEvents();
  ASSERT_NE(Frame(), nullptr);
  EXPECT_TRUE(Frame()->IsShown());
  ASSERT_FALSE(script.boxes.empty());
  EXPECT_TRUE(script.boxes.front().message.StartsWith(
      config::FromUtf8(app().Texts().Translate("tarlin_para_error_write_failed"))))
      << script.boxes.front().message;
  // Why, and the file it could not write, as its last line.
  EXPECT_EQ(config::ToUtf8(script.boxes.front().message.AfterLast('\n')),
            (para_ / "Tarlin40CfgDev0000.xml").string());
  // Two line breaks make three lines in all, so the box holds the translated message, the reason
  // and the path, and nothing more.
  EXPECT_EQ(script.boxes.front().message.Freq('\n'), 2) << script.boxes.front().message;
  EXPECT_TRUE(script.boxes.front().style & wxICON_ERROR);
}

// Only the program data file fails: the window stays with the changed
// settings, and OK saves them once the way is free.
TEST_F(MainWindowTest, OkWithAFailingDataFileSaveKeepsTheWindow) {
  Start("");
  auto* ask = wxtest::Find<wxCheckBox>(Frame(), wFrmMain::ID_ASK_SAVE);
  // SetValue changes the box without telling the program. The event sent next does that, and only
  // its handler marks the settings as changed.
  ask->SetValue(!ask->GetValue());
  wxCommandEvent click(wxEVT_CHECKBOX, wFrmMain::ID_ASK_SAVE);
  click.SetEventObject(ask);
  ask->GetEventHandler()->ProcessEvent(click);
  ASSERT_TRUE(app().Options()->IsSettingsChanged());
  // A file where the data folder belongs: the data file cannot be written.
  const fs::path folder = platform::PathFromNarrow(app().Options()->DataFolder());
  fs::remove_all(folder);
  configtest::WriteFile(folder, "not a folder");
  {
    wxtest::ModalScript script;
    wxtest::Click(Frame(), wFrmMain::ID_OK);
    wxtest::ProcessEvents();
    ASSERT_NE(Frame(), nullptr);
    EXPECT_TRUE(Frame()->IsShown());
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_TRUE(script.boxes[0].message.StartsWith(
        config::FromUtf8(app().Texts().Translate("progconf_error_write_failed"))))
        << script.boxes[0].message;
    // The changed mark must survive the failed save; without it the second OK would have nothing
    // to write.
    EXPECT_TRUE(app().Options()->IsSettingsChanged());
  }
  // Only the blocking file is removed. The folder is not put back, so the final check for the data
  // file also shows that saving creates the folder.
  fs::remove(folder);
  wxtest::ModalScript script;
  wxtest::Click(Frame(), wFrmMain::ID_OK);
  wxtest::ProcessEvents();
  EXPECT_TRUE(script.boxes.empty());
  EXPECT_EQ(Frame(), nullptr);
  EXPECT_TRUE(fs::is_regular_file(folder / "ZuvalonPro_Config_Data_V2.xml"));
}

// A parameter folder on the command line that the code page cannot spell
// is told, with its name, before the folder dialog asks for another.
TEST_F(MainWindowTest, CommandLineFolderOutsideTheCodePageIsTold) {
  configtest::NarrowAsWindows1252 narrow;
  const std::string folder = para_.generic_string() + "/\xE4\xB8\xAD";  // a CJK character
  wxCmdLineParser parser;
  app().OnInitCmdLine(parser);
  // The parser wants an argv of writable wide characters, so the texts are kept in named strings
  // whose buffers stay valid during the parse.
  std::wstring program = L"ZuvalonPro_Config", option = L"-p",
               value = wxString::FromUTF8(folder.c_str()).ToStdWstring();
  wxChar* argv[] = {program.data(), option.data(), value.data(), nullptr};
  parser.SetCmdLine(3, argv);
  // Zero means the line was accepted. The false argument keeps the parser from showing its usage
  // text on an error.
  ASSERT_EQ(parser.Parse(false), 0);
  app().OnCmdLineParsed(parser);
  // The program file is written directly, without the fixture's Start, because the command line
  // must be in place first and this start-up is expected to fail.
  WriteProgramConfig("");
  wxtest::ModalScript script;
  std::string refused;  // the text, read while the catalogue is loaded
  script.driver = [&refused](wxDialog& d) {
    refused = app().Texts().Translate("name_outside_code_page");
    d.EndModal(wDlgParaPath::ID_CANCEL);
  };
  EXPECT_FALSE(app().StartUp(platform::NarrowPath(program_ / "ZuvalonPro_Config")));
  // Guards the search below: if the key itself came back instead of a translated text, finding it
  // in the message would prove nothing.
  EXPECT_NE(refused, "name_outside_code_page");
  EXPECT_EQ(script.dialogsShown, 1);  // the folder dialog, cancelled
  ASSERT_EQ(script.boxes.size(), 1u);
  EXPECT_TRUE(script.boxes[0].style & wxICON_ERROR);
  EXPECT_NE(script.boxes[0].message.Find(wxString::FromUTF8(folder.c_str())), wxNOT_FOUND)
      << script.boxes[0].message;
  EXPECT_NE(script.boxes[0].message.Find(config::FromUtf8(refused)), wxNOT_FOUND)
      << script.boxes[0].message;
}

TEST_F(MainWindowTest, CancelAsksOnlyAfterAChangeAndCancelInTheQuestionKeepsIt) {
  Start("<AskSaveCancel>1</AskSaveCancel>");
  {
    wxtest::ModalScript script;
    // Queued before the click, because the question is answered from this list while the click is
    // still being handled.
    script.answers.push_back(wxID_CANCEL);
    ChangeDevice();
    wxtest::Click(Frame(), wFrmMain::ID_CANCEL);
    wxtest::ProcessEvents();
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].caption, config::FromUtf8(app().Texts().Translate("msg_caption_question")));
    EXPECT_TRUE(script.boxes[0].style & wxCANCEL);
    ASSERT_NE(Frame(), nullptr);
    EXPECT_TRUE(app().Devices()->IsDevicesChanged());  // the change stays
  }
  {
    // No: the window closes without saving.
    wxtest::ModalScript script;
    // The device is not changed again: the change kept by the cancelled question is what makes
    // this second Cancel ask.
    script.answers.push_back(wxID_NO);
    wxtest::Click(Frame(), wFrmMain::ID_CANCEL);
    wxtest::ProcessEvents();
    EXPECT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(Frame(), nullptr);
  }
}

TEST_F(MainWindowTest, CancelWithoutAChangeClosesAtOnce) {
  // The question is switched on here too, so its absence is due to there being no change and not
  // to the option.
  Start("<AskSaveCancel>1</AskSaveCancel>");
  wxtest::ModalScript script;
  wxtest::Click(Frame(), wFrmMain::ID_CANCEL);
  wxtest::ProcessEvents();
  EXPECT_TRUE(script.boxes.empty());
  EXPECT_EQ(Frame(), nullptr);
}

// Showing the window again (as a hidden window is shown) keeps one row per
// device: the rows are built once.
TEST_F(MainWindowTest, ShownAgainKeepsOneRowPerDevice) {
  Start("");
  wxWindow* list = Frame()->FindWindow(wFrmMain::ID_DEVICE_LIST);
  ASSERT_NE(list, nullptr);
  // Each device row has one radio button, so counting the children with wxWidgets' default radio
  // button name counts the rows.
  auto rows = [&] {
    int n = 0;
    for (wxWindow* w : list->GetChildren()) n += w->GetName() == "radioButton" ? 1 : 0;
    return n;
  };
  const int devices = app().Devices()->GetDeviceCount();
  EXPECT_EQ(rows(), devices);
  Frame()->Hide();
  Frame()->Show();
  wxtest::ProcessEvents();
  EXPECT_EQ(rows(), devices);
  EXPECT_TRUE(wxtest::LayoutReport(list).empty()) << wxtest::LayoutReport(list);
}

TEST_F(MainWindowTest, HelpAndF1ShowThePagesIndex) {
  Start("");
  std::vector<int> shown;
  // The kind given here selects the table of section numbers, and the recorder replaces whatever
  // controller the start had set.
  app().SetHelpController(config::HelpKind::CompiledHtml, std::make_unique<RecordingHelp>(shown));
  wxNotebook* book = Frame()->Notebook();
  ASSERT_EQ(book->GetPageCount(), 2u);  // no library: devices and program options
  EXPECT_EQ(book->GetPageText(0), config::FromUtf8(app().Texts().Translate("geraete")));
  book->SetSelection(1);
  Frame()->Enable();
  wxtest::UpdateUI(Frame());
  wxCommandEvent click(wxEVT_BUTTON, wFrmMain::ID_HELP);
  Frame()->GetEventHandler()->ProcessEvent(click);
  // F1's accelerator command.
  wxCommandEvent f1(wxEVT_MENU, wFrmMain::ID_HELP);
  Frame()->GetEventHandler()->ProcessEvent(f1);
  book->SetSelection(0);
  // The same command event gives another section after the page change, so the page is looked up
  // when the command arrives. The notebook position is not the help index: position 1 has index 5
  // and position 0 has index 2.
  Frame()->GetEventHandler()->ProcessEvent(f1);
  // Page indexes 5 and 2 of the compiled-HTML table: 1400 and 1100.
  EXPECT_EQ(shown, (std::vector<int>{1400, 1400, 1100}));
}

std::vector<std::string> Items(wxComboBox* combo) {
  std::vector<std::string> items;
  // Converted to UTF-8 explicitly, so comparisons with the byte escapes in the tests do not depend
  // on the locale.
  for (unsigned i = 0; i < combo->GetCount(); ++i) items.push_back(combo->GetString(i).ToStdString(wxConvUTF8));
  return items;
}

// The choice lists over the tables the start built (German catalogue).
TEST_F(MainWindowTest, ChoiceListsFollowTheTablesAndOptions) {
  Start("<UseS7200>1</UseS7200><UseS71200>0</UseS71200>");
  auto* combo = new wxComboBox(Frame(), wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, nullptr,
                               wxCB_READONLY);
  config::FillCpuFamilyCombo(combo, 64);
  EXPECT_EQ(Items(combo), (std::vector<std::string>{"Automatisch (TIA)", "S7-1200 (TIA)",
                                                    "S7-1200 V4 (TIA)", "S7-1500 (TIA)"}));
  // A filler replaces the earlier content: none of the four TIA families remains in this second
  // list.
  config::FillCpuFamilyCombo(combo, 3);
  EXPECT_EQ(Items(combo), (std::vector<std::string>{"S7-300/400", "S7-200"}));
  EXPECT_EQ(combo->GetSelection(), wxNOT_FOUND);  // a filler leaves no selection

  config::FillBusProfileCombo(combo, 7);
  for (const auto& text : Items(combo)) {
    EXPECT_NE(text, "PPI");
    EXPECT_NE(text, "Benutzerdefiniert");
  }
  config::FillBusProfileCombo(combo, 3);
  EXPECT_NE(std::find(Items(combo).begin(), Items(combo).end(), "PPI"), Items(combo).end());

  struct {
    // Expected number of rates for each bus profile. Profile 6 and the invalid -1 must give an
    // empty list, including right after a filled one, as the same combo is used throughout.
    int profile;
    unsigned count;
  } rates[] = {{0, 6}, {1, 10}, {2, 10}, {3, 6}, {4, 10}, {5, 3}, {6, 0}, {-1, 0}};
  for (const auto& r : rates) {
    config::FillBusBaudCombo(combo, r.profile);
    EXPECT_EQ(combo->GetCount(), r.count) << "profile " << r.profile;
  }
  config::FillBusBaudCombo(combo, 5);
  EXPECT_EQ(Items(combo), (std::vector<std::string>{"9,6 kBit/s", "19,2 kBit/s", "187,5 kBit/s"}));

  // Device types: the two fixed rows, then the offered types in candidate order.
  config::FillDeviceTypeCombo(combo, 4, 3);
  EXPECT_EQ(Items(combo), (std::vector<std::string>{"Nicht unterst\xC3\xBCtzt", "Nicht aktiv",
                                                    "S7 Zuvalon PRO", "S7 TCP/IP"}));
  EXPECT_EQ(combo->GetSelection(), 2);
  // Without an argument GetClientData reads the pointer slot of the control itself, not that of a
  // row. It holds 4, the same number the filler was given, hence the cast back to an integer.
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(combo->GetClientData()), 4);

  config::FillParityCombo(combo);
  const config::TextTable& parity = app().Tables()->Parity();
  // Preset so that the -1 below must have come from the call, which succeeds even with nothing
  // selected.
  std::int32_t code = 7;
  EXPECT_TRUE(config::GetSelectedTableCode(combo, parity, &code));
  EXPECT_EQ(code, -1);  // nothing selected
  ASSERT_FALSE(parity.Rows().empty());
  EXPECT_TRUE(config::SelectTableCode(combo, parity, parity.Rows().back().code));
  EXPECT_TRUE(config::SelectTableCode(combo, parity, 99));  // absent: selection stays
  EXPECT_TRUE(config::GetSelectedTableCode(combo, parity, &code));
  EXPECT_EQ(code, parity.Rows().back().code);

  // No PG/PC interface here: the access point combo shows nothing, disabled.
  config::FillAccessPointCombo(combo);
  EXPECT_TRUE(config::SelectAccessPoint(combo, "Z7OROZAD"));
  EXPECT_FALSE(combo->IsEnabled());
  // Filled beforehand to show that a failed read still empties the buffer, so a caller never goes
  // on with an old name.
  char name[16] = "x";
  EXPECT_FALSE(config::GetSelectedAccessPoint(combo, name, sizeof name));
  EXPECT_STREQ(name, "");
  EXPECT_EQ(config::YesNoText(true), "Ja");
}

// Each named selection over its own table: the item the user picks reads
// as its code, and the code selects that item again.
TEST_F(MainWindowTest, NamedSelectionsReadAndSelectTheirTablesCodes) {
  Start("<UseProjConn>1</UseProjConn><UseRouting>1</UseRouting>");
  auto* combo = new wxComboBox(Frame(), wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, nullptr,
                               wxCB_READONLY);
  using Get = bool (*)(wxComboBox*, std::int32_t*);
  // Must stay absent from every table used below; a table that gained code 99 would turn the
  // checks for unknown codes into false failures.
  constexpr std::int32_t kAbsentCode = 99;
  struct Case {
    const char* table;
    std::function<void()> fill;
    // A std::function and not a plain pointer like `get`, because three of the selections take an
    // 8-bit code and are wrapped in lambdas.
    std::function<bool(wxComboBox*, std::int32_t)> select;
    Get get;
    const char* key;
    std::int32_t code;
    std::int32_t none;  // read with nothing selected
    wxString (*text)(std::int32_t);
    std::int32_t (*fromText)(const wxString&);
  } cases[] = {
      {"com baud", [&] { config::FillComBaudCombo(combo); }, config::SelectComBaud,
       config::GetSelectedComBaud, "com_baud_038400", 38400, -1, config::ComBaudText, config::ComBaudFromText},
      // The bus baud table's empty thirteenth slot has code 0.
      {"bus baud", [&] { config::FillBusBaudCombo(combo, 1); }, config::SelectBusBaud,
       config::GetSelectedBusBaud, "dp_baud_01500000", 1500000, 0, config::BusBaudText, config::BusBaudFromText},
      {"parity", [&] { config::FillParityCombo(combo); }, config::SelectParity,
       config::GetSelectedParity, "com_parity_odd", 'O', -1, config::ParityText, config::ParityFromText},
      {"handshake", [&] { config::FillHandshakeCombo(combo); }, config::SelectHandshake,
       config::GetSelectedHandshake, "com_handshake_none", 0, -1, config::HandshakeText, config::HandshakeFromText},
      {"dial type", [&] { config::FillDialTypeCombo(combo); },
       [](wxComboBox* c, std::int32_t code) {
         // The cast loses nothing for the values used: 'P' is 80 and the absent code is 99, both
         // within the signed 8-bit limit of 127.
         return config::SelectDialType(c, static_cast<std::int8_t>(code));
       },
       config::GetSelectedDialType, "mdm_dialtype_pulse", 'P', -1, config::DialTypeText, config::DialTypeFromText},
      {"auto answer", [&] { config::FillAutoAnswerCombo(combo); },
       [](wxComboBox* c, std::int32_t code) {
         return config::SelectAutoAnswer(c, static_cast<std::int8_t>(code));
       },
       config::GetSelectedAutoAnswer, "mdm_answer_3", '3', -1, config::AutoAnswerText, config::AutoAnswerFromText},
      {"dial tone", [&] { config::FillDialToneCombo(combo); },
       [](wxComboBox* c, std::int32_t code) {
         return config::SelectDialTone(c, static_cast<std::int8_t>(code));
       },
       config::GetSelectedDialTone, "mdm_wait_dialtone_yes", '4', -1, config::DialToneText, config::DialToneFromText},
      {"bus profile", [&] { config::FillBusProfileCombo(combo, 3); }, config::SelectBusProfile,
       config::GetSelectedBusProfile, "profil_dp", 1, -1, config::BusProfileText, config::BusProfileFromText},
      {"connection type", [&] { config::FillConnTypeCombo(combo, true, true); },
       config::SelectConnType, config::GetSelectedConnType, "conn_route", 4, -1, config::ConnTypeText, config::ConnTypeFromText},
      {"TIA connection type", [&] { config::FillConnTypeExCombo(combo); },
       config::SelectConnTypeEx, config::GetSelectedConnTypeEx, "connex_kv", 3, -1, config::ConnTypeExText, config::ConnTypeExFromText},
      {"CPU family", [&] { config::FillCpuFamilyCombo(combo, 64); }, config::SelectCpuFamily,
       config::GetSelectedCpuFamily, "cpu_family_s7_1500_tia", 30, -1, config::CpuFamilyText, config::CpuFamilyFromText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    c.fill();
    // A value no table returns, so the comparison with `none` shows that the getter wrote its
    // answer.
    std::int32_t code = 12345;
    EXPECT_TRUE(c.get(combo, &code));
    EXPECT_EQ(code, c.none);
    // Looked up by translated text with case respected, so the test does not depend on the order
    // of the rows.
    const int item = combo->FindString(config::FromUtf8(app().Texts().Translate(c.key)), true);
    ASSERT_NE(item, wxNOT_FOUND);
    ASSERT_GT(combo->GetCount(), 1u);
    // A second row to move away to: row 1 if the wanted item is row 0, otherwise row 0. Without
    // it, the selection by code would pass even if it did nothing.
    const int other = item == 0 ? 1 : 0;

    wxtest::Choose(combo, item);
    EXPECT_TRUE(c.get(combo, &code));
    EXPECT_EQ(code, c.code);
    // The named lookups over the same table.
    EXPECT_EQ(c.text(c.code), combo->GetString(item));
    // An unknown text gives -1 for every table, also for the bus baud table, where an empty
    // selection reads as 0. The two cases are therefore not interchangeable.
    EXPECT_EQ(c.fromText(combo->GetString(item)), c.code);
    EXPECT_EQ(c.text(kAbsentCode), wxString());
    EXPECT_EQ(c.fromText(combo->GetString(item) + " "), -1);  // the whole text compared

    wxtest::Choose(combo, other);
    EXPECT_TRUE(c.select(combo, c.code));
    EXPECT_EQ(combo->GetSelection(), item);
    EXPECT_TRUE(c.select(combo, kAbsentCode));  // absent: the selection stays
    EXPECT_EQ(combo->GetSelection(), item);

    // A null control or null target is reported as false by each selection and getter, whereas an
    // absent code still counts as success.
    EXPECT_FALSE(c.select(nullptr, c.code));
    EXPECT_FALSE(c.get(nullptr, &code));
    EXPECT_FALSE(c.get(combo, nullptr));
  }
  // Device types: a type not offered reads as the "not supported" text.
  EXPECT_EQ(config::DeviceTypeText(3), config::FromUtf8(app().Texts().Translate("devtype_s7_zvpro")));
  EXPECT_EQ(config::DeviceTypeText(2), config::DeviceTypeText(-2));
  EXPECT_EQ(config::FindDeviceTypeByText(config::DeviceTypeText(1)), 1);
  EXPECT_EQ(config::FindDeviceTypeByText("nothing"), -1);
  // Known codes come back unchanged and unknown ones are replaced, but by different values: device
  // type 2 becomes -2, an unknown TIA connection type becomes 0.
  EXPECT_EQ(config::IsKnownDeviceType(2), -2);
  EXPECT_EQ(config::IsKnownConnType(4), 4);
  EXPECT_EQ(config::IsKnownConnTypeEx(kAbsentCode), 0);
  // A rate of the table that the profile does not offer leaves the selection.
  config::FillBusBaudCombo(combo, 1);
  wxtest::Choose(combo, 0);
  EXPECT_TRUE(config::SelectBusBaud(combo, 31250));
  EXPECT_EQ(combo->GetSelection(), 0);
}

TEST_F(MainWindowTest, LanguageAndStartServices) {
  // The device test is switched on in the options, yet it stays off below because the library is
  // missing: the option alone is not enough.
  Start("<DeviceTest>1</DeviceTest>");
  const auto& languages = app().GetLanguageList();
  EXPECT_EQ(std::vector<wxString>(languages.begin(), languages.end()),
            (std::vector<wxString>{"Deutsch", "Englisch"}));
  EXPECT_EQ(app().GetLanguageName(), "Deutsch");
  // True means that the language changed. Choosing the current one gives false, and so does an
  // unknown name, which leaves the setting at "en".
  EXPECT_FALSE(app().SelectLanguage("Deutsch"));  // the language read at start
  EXPECT_TRUE(app().SelectLanguage("Englisch"));
  EXPECT_EQ(app().Options()->Language.value, "en");
  EXPECT_FALSE(app().SelectLanguage("Klingonisch"));
  EXPECT_EQ(app().Options()->Language.value, "en");
  EXPECT_EQ(app().GetProgramVersion(), config::kDefaultProgramVersion);  // no version resource
  EXPECT_FALSE(app().IsDeviceTestEnabled());  // no library beside the program
  EXPECT_FALSE(app().HasHelp());
  // Returns the device selected before: 0 at the start, then 5 when 1 replaces it.
  EXPECT_EQ(app().SetSelectedDevice(5), 0);
  EXPECT_EQ(app().SetSelectedDevice(1), 5);
  // False for the directory already in use and true for a different one, so the result tells
  // whether anything changed.
  EXPECT_FALSE(app().SetParaPath(para_.generic_string()));
  EXPECT_TRUE(app().SetParaPath("/elsewhere"));
}

TEST_F(ControlsTest, WindowFunctions) {
  auto* panel = new wxPanel(frame_, wxID_ANY, wxPoint(0, 0), wxSize(300, 300));
  auto* a = new wxStaticText(panel, wxID_ANY, "a", wxPoint(10, 49), wxSize(5, 5));
  auto* b = new wxStaticText(panel, wxID_ANY, "b", wxPoint(10, 20), wxSize(5, 5),
                             wxST_NO_AUTORESIZE);
  int dy = 0;
  // The horizontal distance is the return value, 10 - 10 = 0, and the vertical one goes to the
  // pointer, 49 - 20 = 29. Both are the first window's position minus the second's.
  EXPECT_EQ(config::GetWindowOffset(a, b, &dy), 0);
  EXPECT_EQ(dy, 29);
  // The arguments are added to the position, 10 + 3 = 13 and 49 - 4 = 45, and below to the size, 5
  // + 10 = 15 and 5 + 2 = 7.
  config::MoveWindowBy(a, 3, -4);
  EXPECT_EQ(a->GetPosition(), wxPoint(13, 45));
  config::ResizeWindowBy(b, 10, 2);
  EXPECT_EQ(b->GetSize(), wxSize(15, 7));
  a->SetLabel("a much longer label than before");
  config::FitLabelsToText(panel);
  EXPECT_GT(a->GetSize().x, 15);
  EXPECT_EQ(b->GetSize(), wxSize(15, 7));  // no autoresize: kept
  config::FitLabelsToText(nullptr);

  auto* book = new wxNotebook(frame_, wxID_ANY);
  auto* p1 = new wxPanel(book, wxID_ANY);
  auto* p2 = new wxPanel(book, wxID_ANY);
  EXPECT_TRUE(config::AddNotebookPageOnce(book, p1, "one"));
  // Adding a page that is already there succeeds without a second entry, so callers need not check
  // first.
  EXPECT_TRUE(config::AddNotebookPageOnce(book, p1, "one"));
  EXPECT_EQ(book->GetPageCount(), 1u);
  EXPECT_TRUE(config::InsertNotebookPageOnce(book, 0, p2, "two"));
  EXPECT_EQ(book->GetPage(0), p2);
  EXPECT_EQ(config::SelectNotebookPage(book, p1), nullptr);
  EXPECT_EQ(book->GetCurrentPage(), p1);
  // The page is only taken out of the notebook. It remains a child window and can be added again,
  // while a second removal fails because it is no longer a page.
  EXPECT_TRUE(config::RemoveNotebookPage(book, p2));
  EXPECT_FALSE(p2->IsShown());  // hidden, not destroyed
  EXPECT_FALSE(config::RemoveNotebookPage(book, p2));
  EXPECT_TRUE(config::AddNotebookPageOnce(book, p2, "two"));
  EXPECT_EQ(book->GetPage(1), p2);  // the same page object again
  EXPECT_FALSE(config::AddNotebookPageOnce(nullptr, p2, "two"));
}

TEST(HelpIdsTest, TablesOfBothControllers) {
  using config::HelpKind;
  const int win[] = {0x10000, 0x10001, 0x10002, 0x10003, 0x10004, 0x10005, 0x10006};
  // Indexed by page. The zeros at 0 and 3 mean the compiled help has no section of its own there,
  // the same answer as for no help at all; the WinHelp numbers simply rise by one per page.
  const int html[] = {0, 1200, 1100, 0, 1300, 1400, 1201};
  for (int page = 0; page <= 6; ++page) {
    EXPECT_EQ(config::HelpIdForPage(HelpKind::WinHelp, page), win[page]);
    EXPECT_EQ(config::HelpIdForPage(HelpKind::CompiledHtml, page), html[page]);
    EXPECT_EQ(config::HelpIdForPage(HelpKind::None, page), 0);
  }
  // Page 7 is the first index past the table and must give 0, not read beyond it.
  EXPECT_EQ(config::HelpIdForPage(HelpKind::WinHelp, 7), 0);
  EXPECT_EQ(config::HelpKindForFile("help.chm"), HelpKind::CompiledHtml);
  // The extension is compared with case: only a lower-case ".chm" counts as compiled HTML, and
  // other spellings fall to WinHelp.
  EXPECT_EQ(config::HelpKindForFile("help.CHM"), HelpKind::WinHelp);
  EXPECT_EQ(config::HelpKindForFile("help.Chm"), HelpKind::WinHelp);
  EXPECT_EQ(config::HelpKindForFile("help.hlp"), HelpKind::WinHelp);
}

}  // namespace

int main(int argc, char** argv) {
  // The real application class is passed in, because the main window tests drive its start-up. One
  // process runs all the tests, so each must clear away its windows and its folder chooser.
  return wxtest::RunAllTests(argc, argv, new config::TarlinConfigApp);
}
