// The connection entry dialogs under Xvfb, opened on entries of the working
// device table of a started configuration program: what each reads and
// writes, what it refuses, its layouts for every flag combination, its
// TSAP fields and filters, and a save and reload of what it wrote.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/dialogs/entry_openers.h"
#include "config/dialogs/wpage_red_conn.h"
#include "config/dialogs/wpage_rfc1006.h"
#include "config/dialogs/wpage_s5_tcpip.h"
#include "config/dialogs/wpage_s7_proj.h"
#include "config/dialogs/wpage_s7_route.h"
#include "config/dialogs/wpage_s7_tcpip.h"
#include "config/dialogs/wpage_s7_tcpip_tia.h"
#include "config/model/device_table.h"
#include "config/app/tarlin_config_app.h"
#include "config/model/text_parsers.h"
#include "config/app/wfrm_main.h"
#include "config/frame/program_data.h"
#include "config/frame/field_refusal.h"
#include "config/frame/wx_texts.h"
#include "tests/config/forwarding_data.h"
#include "tests/config/frame_test_kit.h"
#include "tests/config/program_start.h"
#include "tests/support/eventually.h"
#include "tests/support/scratch_root.h"
#include "tests/support/typed_addresses.h"
#include "tests/support/wx_layout_check.h"
#include "tests/support/wx_test_kit.h"

namespace fs = std::filesystem;
using namespace config;

namespace {

// The same two numbers serve as button ids for Click and as the modal results compared with
// ShowModal, so one name covers both uses in the tests.
constexpr int kOk = kEntryResultOk;
constexpr int kCancel = kEntryResultCancel;

wxTextCtrl* Field(wxWindow* d, int id) { return wxtest::Find<wxTextCtrl>(d, id); }
wxString Value(wxWindow* d, int id) {
  wxTextCtrl* f = Field(d, id);
  return f != nullptr ? f->GetValue() : wxString("<none>");
}
// Puts the text in with ChangeValue, which sends no text event, so handlers that follow the typing
// do not run; Type is the helper for those. The assertion on a missing field leaves only this
// helper, and the calling test goes on with a recorded failure.
void Set(wxWindow* d, int id, const char* text) {
  wxTextCtrl* f = Field(d, id);
  ASSERT_NE(f, nullptr) << id;
  f->ChangeValue(wxString::FromUTF8(text));
}
// Typed with the focus on the field, as the user types. Test programs side
// by side share one display, and another program's new window takes the
// focus: the dialog is brought forward until its field has it again.
void Type(wxWindow* d, int id, const char* text) {
  wxTextCtrl* f = Field(d, id);
  ASSERT_NE(f, nullptr) << id;
  ASSERT_TRUE(testkit::Eventually([&] {
    wxGetTopLevelParent(f)->Raise();
    f->SetFocus();
    wxtest::ProcessEvents();
    return wxWindow::FindFocus() == f;
  })) << "field " << id << " does not get the focus";
  // Each char is handed over as one key, so the text has to be plain ASCII; a UTF-8 sequence would
  // arrive as several characters. Whether a key was accepted is not looked at here: a character
  // the field refuses shows up only in the value read afterwards.
  for (const char* c = text; *c != '\0'; ++c) wxtest::TypeChar(f, static_cast<wxChar>(*c));
}
// Builds the key event by hand and gives it straight to the dialog's handler, so the outcome does
// not depend on which window holds the focus on the shared display.
void PressEscape(wxDialog& d) {
  wxKeyEvent key(wxEVT_CHAR_HOOK);
  key.m_keyCode = WXK_ESCAPE;
  key.SetEventObject(&d);
  d.GetEventHandler()->ProcessEvent(key);
}

// Copies the record's whole memory, padding included, so that comparing two results also catches a
// change in a field the test does not name. It suits plain records only: for a record with
// pointers it would compare addresses instead of contents.
template <typename T>
std::vector<std::uint8_t> Bytes(const T& record) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
  return std::vector<std::uint8_t>(p, p + sizeof record);
}

// What the run showed: positions of every control, the panel's height and
// the faults the layout check finds (texts cut, controls on each other).
struct Snapshot {
  // The three maps are keyed by window id, so every control a test asks about needs an id of its
  // own. Reading them with at() makes an id that is not on the panel an error instead of a silent
  // zero.
  std::map<int, int> x;
  std::map<int, int> y;
  std::map<int, bool> shown;
  // The ids in the order of the panel's child list, which is the order wxWidgets walks with the
  // Tab key. Hidden controls are in it too, so readers have to skip those.
  std::vector<int> tabOrder;
  // Taken from the size of the dialog itself, so it shrinks by the same amount as the rows that
  // are taken out.
  int height = 0;
  wxString title;
  // Empty when the layout check finds nothing wrong; the tests therefore compare it with an empty
  // text, and a failure prints the report.
  std::string layout;
};

// The dialog has to be a wConnEntryDialog, since its panel is where the controls are listed.
// Everything is copied out as plain values, positions relative to the panel, so the snapshot can
// be compared long after the dialog is gone.
Snapshot Snap(wxDialog& d) {
  Snapshot s;
  auto* entry = dynamic_cast<wConnEntryDialog*>(&d);
  wxPanel* panel = entry->Panel();
  for (wxWindow* w : panel->GetChildren()) {
    s.x[w->GetId()] = w->GetPosition().x;
    s.y[w->GetId()] = w->GetPosition().y;
    s.shown[w->GetId()] = w->IsShown();
    s.tabOrder.push_back(w->GetId());
  }
  s.height = d.GetSize().y;
  s.layout = wxtest::LayoutReport(&d);
  s.title = d.GetTitle();
  return s;
}

// Each test gets its own scratch directory, but the application object is one for the whole run. A
// test calls Start first, takes entries out of the device table with Device, and runs the dialogs
// through Open, which leaves the message boxes shown in boxes_. The destructor takes the frame and
// the application's data down again, so that the next test can start the program afresh.
class EntryDialogsTest : public ::testing::Test {
 protected:
  EntryDialogsTest() : root_("entrydlg") {
    root_.PointKnownFolders();
    program_ = root_.path() / "program";
    para_ = root_.path() / "para";
  }
  // The order matters. Destroy on a top level window only schedules its deletion, and the events
  // processed next carry it out, so the frame is gone before ReleaseAll takes away what the
  // application holds. A test that failed before the frame existed has none, hence the check.
  ~EntryDialogsTest() override {
    if (auto* frame = Frame()) frame->Destroy();
    wxtest::ProcessEvents();
    app().ReleaseAll();
  }

  static TarlinConfigApp& app() { return wxGetApp(); }
  // Null when there is no top window or when it is of another kind, because the cast of a null
  // pointer is null as well. Start asserts on the result and the destructor tests it.
  static wFrmMain* Frame() { return dynamic_cast<wFrmMain*>(wxTheApp->GetTopWindow()); }

  // The given settings are appended behind the device list, for example "<UseS7200>1</UseS7200>"
  // to switch a family on. A failed assertion ends only this helper, not the test that called it.
  void Start(const std::string& settings = "") {
    ASSERT_TRUE(configtest::StartProgramIn(
        app(), program_, para_, "<DeviceList>S7_TCPIP,S7_ZVPRO</DeviceList>" + settings));
    ASSERT_NE(Frame(), nullptr);
    wxtest::ProcessEvents();
  }

  // A reference into the working table, not a copy: what a test sets here is what the dialog opens
  // on, and what the dialog stores on OK is seen here at once. It needs a started program, as the
  // table and the entry are used without a check.
  DeviceEntry& Device(int n = 0) { return *app().Devices()->GetDeviceEntry(n); }

  // Runs the opener with `steps` inside the dialog's modal loop; the
  // snapshot is taken when the steps begin.
  template <typename D>
  bool Open(const std::function<bool()>& opener, const std::function<void(D&)>& steps,
            Snapshot* snap = nullptr, int* dialogs = nullptr) {
    // The script's driver is called for a dialog that comes up while the opener runs. If the
    // opener refuses and shows none, the steps do not run and the snapshot stays as it was, which
    // is why such tests ask for the dialog count instead.
    wxtest::ModalScript script;
    script.driver = [&](wxDialog& d) {
      // Checks that the opener brought up the expected kind of dialog before the steps use it.
      // Passing the common base class as D lets one set of steps serve several dialogs.
      auto* typed = dynamic_cast<D*>(&d);
      ASSERT_NE(typed, nullptr);
      if (snap != nullptr) *snap = Snap(d);
      steps(*typed);
    };
    const bool ok = opener();
    // Replaced on every run, not added to, so checks on boxes_ after an Open concern that one
    // dialog only.
    boxes_ = script.boxes;
    if (dialogs != nullptr) *dialogs = script.dialogsShown;
    return ok;
  }

  testkit::ScratchRoot root_;
  fs::path program_, para_;
  std::vector<wxtest::ShownBox> boxes_;
};

// ---- the common frame ----

TEST_F(EntryDialogsTest, ResultsOfOkCancelEscapeAndTheCloseBox) {
  Start();
  // An entry and its bytes before any dialog is opened. The three ways of leaving below all have
  // to give back exactly these bytes.
  params::S7TcpipTiaConnEntry& e = Device().block21.Conn[2];
  const auto before = Bytes(e);
  struct Case {
    const char* how;
    std::function<void(wxDialog&)> end;
    int result;
  } cases[] = {
      {"cancel", [](wxDialog& d) { wxtest::Click(&d, kCancel); }, kCancel},
      {"escape", [](wxDialog& d) { PressEscape(d); }, kCancel},
      {"close box", [](wxDialog& d) { d.Close(); }, kEntryResultClosed},
  };
  for (const auto& c : cases) {
    wxtest::ModalScript script;
    script.driver = [&](wxDialog& d) {
      // Two fields are changed before the dialog is left. Without that, a dialog that stored its
      // fields on Cancel would write back the old values and the comparison would not notice.
      Set(&d, wPageS7TcpipTIA::ID_AGNR, "77");
      Set(&d, wPageS7TcpipTIA::ID_IP, "10.9.9.9");
      c.end(d);
    };
    // Built directly and not through its opener, because the opener returns only true or false and
    // here the exact modal result counts: the close box has to give kEntryResultClosed, while
    // Cancel and Escape both give kEntryResultCancel. The entry and the row are set before
    // ShowModal, as the dialog needs them when it comes up.
    wPageS7TcpipTIA dialog(wxGetApp(), Frame(), kEntryDialogId, kEntryDialogTitle);
    dialog.m_pTia = &e;
    dialog.m_nRow = 2;
    EXPECT_EQ(dialog.ShowModal(), c.result) << c.how;
    EXPECT_EQ(Bytes(e), before) << c.how;
  }
  // The openers report only OK, and refuse rows outside their list.
  EXPECT_FALSE(Open<wPageS7TcpipTIA>([&] { return EditS7TcpipTiaEntry(wxGetApp(), Frame(), &e, 2, false); },
                                     [](wPageS7TcpipTIA& d) { d.Close(); }));
  // Starts at -1, a number no run can produce, so that the 0 checked below must have been written
  // by Open. Row 8 is one past the end of the block13 list, whose row 7 is opened in the title
  // test.
  int shown = -1;
  EXPECT_FALSE(
      Open<wPageS5Tcpip>([&] { return EditS5TcpipEntry(wxGetApp(), Frame(), &Device().block13.Conn[0], 8); },
                         [](wPageS5Tcpip&) {}, nullptr, &shown));
  EXPECT_EQ(shown, 0);
  EXPECT_FALSE(Open<wPageS7TcpipTIA>([&] { return EditS7TcpipTiaEntry(wxGetApp(), Frame(), &e, -1, false); },
                                     [](wPageS7TcpipTIA&) {}, nullptr, &shown));
  EXPECT_EQ(shown, 0);
  // Row 15 is still accepted. The opener judges the row number by itself: the entry handed over
  // with it is Conn[2] all the same.
  EXPECT_TRUE(Open<wPageS7TcpipTIA>([&] { return EditS7TcpipTiaEntry(wxGetApp(), Frame(), &e, 15, false); },
                                    [](wPageS7TcpipTIA& d) { wxtest::Click(&d, kOk); }));
}

TEST_F(EntryDialogsTest, CloseBoxWhenTheDialogIsTheOnlyWindowShown) {
  Start();
  // With the main frame hidden and no parent given, the dialog is the only window on the screen.
  // Closing the last visible window is a special case in wxWidgets, which may take it as the end
  // of the program, and that must not disturb a dialog closed with its box.
  Frame()->Hide();
  params::RedConnEntry& e = Device().block19.Conn[0];
  const auto before = Bytes(e);
  wxtest::ModalScript script;
  script.driver = [](wxDialog& d) {
    Set(&d, wPageRedConn::ID_DEV1, "5");
    d.Close();
  };
  {
    // The dialog lives on the stack, in a block of its own. If the close box had scheduled it for
    // destruction, the library would later delete an object that was not allocated with new.
    wPageRedConn dialog(wxGetApp(), nullptr, kEntryDialogId, kEntryDialogTitle);
    dialog.m_pRedConn = &e;
    dialog.m_nRow = 0;
    EXPECT_EQ(dialog.ShowModal(), kEntryResultClosed);
    wxtest::ProcessEvents();
    // Events are processed first and the schedule is looked at afterwards, so a deletion queued
    // late by the close handling would be found too.
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(&dialog));
  }
  // Once more after the dialog has left its scope: an event or deletion still pending for it would
  // now run into an object that no longer exists, and would show here.
  wxtest::ProcessEvents();
  EXPECT_EQ(Bytes(e), before);
}

TEST_F(EntryDialogsTest, TitlesCarryTheRowNumber) {
  Start();
  Snapshot s;
  Open<wPageS7Proj>(
      [&] { return EditProjectedConn(wxGetApp(), Frame(), &Device().block1.Projected[3], 3, {}, nullptr); },
      [](wPageS7Proj& d) { wxtest::Click(&d, kCancel); }, &s);
  // The number in the title is the row exactly as passed in, counted from zero: row 3 gives the
  // catalogue text followed by "3", not "4".
  EXPECT_EQ(s.title, Tr("verbindung_agnr") + "3");
  Open<wPageS7Tcpip>(
      [&] { return EditS7TcpipEntry(wxGetApp(), Frame(), &Device().block1.Conn[5], 5, true, false); },
      [](wPageS7Tcpip& d) { wxtest::Click(&d, kCancel); }, &s);
  EXPECT_EQ(s.title, Tr("verbindung_nr") + "5");
  // A blank between the text and the number, in either language.
  EXPECT_TRUE(s.title.EndsWith(". 5")) << s.title;
  Open<wPageS5Tcpip>([&] { return EditS5TcpipEntry(wxGetApp(), Frame(), &Device().block13.Conn[7], 7); },
                     [](wPageS5Tcpip& d) { wxtest::Click(&d, kCancel); }, &s);
  EXPECT_EQ(s.title, Tr("verbindung_agnr") + "7");
  // Without an entry the routing dialog stays as built: no row number.
  wxtest::ModalScript script;
  script.driver = [&](wxDialog& d) {
    s = Snap(d);
    wxtest::Click(&d, kOk);
  };
  // Only the row is set and the entry pointer is left alone. The title then stays the bare
  // catalogue text although m_nRow is 4, and OK still ends the dialog with its normal result.
  wPageS7Route route(wxGetApp(), Frame(), kEntryDialogId, kEntryDialogTitle);
  route.m_nRow = 4;
  EXPECT_EQ(route.ShowModal(), kOk);
  EXPECT_EQ(s.title, Tr("verbindung_agnr"));
}

// Notes which help pages are asked for. The controller itself is handed over to the application,
// so it writes into a list that belongs to the test and can be read after the dialogs have closed.
class RecordingHelp : public HelpController {
 public:
  explicit RecordingHelp(std::vector<int>& shown) : shown_(shown) {}
  // The contents are noted as 0, the same as a section with the id 0 would be, so an expected list
  // of {0} stands for exactly one request for the start of the help.
  void DisplayContents() override { shown_.push_back(0); }
  void DisplaySection(int id) override { shown_.push_back(id); }

 private:
  std::vector<int>& shown_;
};

TEST_F(EntryDialogsTest, HelpOnlyWithAHelpControllerAndThenItsContents) {
  Start();
  params::RedConnEntry& e = Device().block19.Conn[0];
  // First without any help controller: the button has to be disabled, and the accelerator table
  // empty, so that the key leads nowhere either.
  Open<wPageRedConn>([&] { return EditRedConnEntry(wxGetApp(), Frame(), &e, 0); },
                     [](wPageRedConn& d) {
                       EXPECT_FALSE(wxtest::IsEnabled(&d, kEntryHelpId));
                       EXPECT_EQ(d.GetAcceleratorTable()->IsOk(), false);
                       wxtest::Click(&d, kCancel);
                     });
  std::vector<int> shown;
  app().SetHelpController(HelpKind::CompiledHtml, std::make_unique<RecordingHelp>(shown));
  const auto before = Bytes(e);
  Open<wPageRedConn>([&] { return EditRedConnEntry(wxGetApp(), Frame(), &e, 0); },
                     [](wPageRedConn& d) {
                       ASSERT_TRUE(wxtest::IsEnabled(&d, kEntryHelpId));
                       EXPECT_TRUE(d.GetAcceleratorTable()->IsOk());
                       // Help must neither end the dialog nor store anything; it is therefore
                       // still open after the click, is left with Cancel, and the entry's bytes
                       // are compared at the end.
                       wxtest::Click(&d, kEntryHelpId);
                       EXPECT_TRUE(wxtest::StillOpen(d));
                       wxtest::Click(&d, kCancel);
                     });
  EXPECT_EQ(shown, (std::vector<int>{0}));  // page 0: the contents
  EXPECT_EQ(Bytes(e), before);
}

// The program's data of the test's own: the program's tables, with help of
// its own that records the pages asked for.
class OwnHelpData : public configtest::ForwardingData {
 public:
  using ForwardingData::ForwardingData;
  // True although the application has no help controller, so an enabled button in the dialog can
  // only come from this object.
  bool HasHelp() const override { return true; }
  void ShowHelp(int page) override { pages.push_back(page); }

  std::vector<int> pages;
};

// A dialog asks the data it was built with, not the program: with help
// there and none in the program, F1 and the button work and reach it.
TEST_F(EntryDialogsTest, HelpFromTheDataTheDialogIsBuiltWith) {
  Start();
  // The application object is shared by all tests, and one of them gives it a help controller. If
  // one were still there, an enabled button would prove nothing about the data object, so this is
  // made sure of first.
  ASSERT_FALSE(app().HasHelp());
  OwnHelpData data(app());
  params::RedConnEntry& e = Device().block19.Conn[0];
  Open<wPageRedConn>([&] { return EditRedConnEntry(data, Frame(), &e, 0); },
                     [](wPageRedConn& d) {
                       ASSERT_TRUE(wxtest::IsEnabled(&d, kEntryHelpId));
                       EXPECT_TRUE(d.GetAcceleratorTable()->IsOk());
                       wxtest::Click(&d, kEntryHelpId);
                       wxtest::Click(&d, kCancel);
                     });
  EXPECT_EQ(data.pages, (std::vector<int>{0}));
}

// ---- row collapse ----

// Every visible control in tab order with rising rows; the hidden ones
// keep their values; every control that stays moved up by the height of
// the hidden blocks above it, and the dialog is shorter by their total.
void ExpectCollapse(const Snapshot& full, const Snapshot& got,
                    const std::vector<std::vector<int>>& rows, const std::vector<bool>& hidden,
                    const char* what) {
  // The button row is added as the last row and stays visible in every layout. It shows how far
  // the buttons moved up, and it also ends a run of hidden rows that reaches the bottom of the
  // form.
  std::vector<std::vector<int>> all = rows;
  all.push_back({kEntryResultOk, kEntryResultCancel, kEntryHelpId});
  std::vector<bool> h = hidden;
  // Callers may name the flags of the first rows only; the rest count as visible. Routing passes
  // three flags for eight rows, and with the button row the list is filled up to nine. This also
  // guarantees that the search for the next visible row stops.
  h.resize(all.size(), false);
  // The upper edge of a row in the full layout is the smallest y of its controls, because a label
  // and its field need not start at the same height.
  auto top = [&](const std::vector<int>& row) {
    int t = 1 << 30;
    for (int id : row) t = std::min(t, full.y.at(id));
    return t;
  };
  int shift = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (h[i]) {
      std::size_t j = i;
      while (h[j]) ++j;
      // A run of hidden rows takes away the distance from its first row to the next visible one,
      // gaps included. With row tops at 10, 40, 70 and 100 and the two middle rows hidden, i is 1
      // and j is 3, so the shift grows by 100 - 40 = 60 and the last row is expected at 40.
      shift += top(all[j]) - top(all[i]);
      for (std::size_t k = i; k < j; ++k)
        for (int id : all[k]) EXPECT_FALSE(got.shown.at(id)) << what << " id " << id;
      // Set to the last row of the run, so that the loop's own increment goes on with the visible
      // row j. Counting the run only once matters, since its whole height is already in the shift.
      i = j - 1;
      continue;
    }
    // The rows close up; a hidden row left under them pushes no column aside.
    for (int id : all[i]) {
      EXPECT_TRUE(got.shown.at(id)) << what << " id " << id;
      // Positions are compared with the full layout, control by control: upwards by the shift
      // gathered so far, sideways not at all.
      EXPECT_EQ(got.y.at(id), full.y.at(id) - shift) << what << " id " << id;
      EXPECT_EQ(got.x.at(id), full.x.at(id)) << what << " id " << id;
    }
  }
  // The dialog has to lose exactly the height of the rows taken out; otherwise an empty strip
  // would stay at the bottom or the buttons would be cut off.
  EXPECT_EQ(got.height, full.height - shift) << what;
  EXPECT_EQ(full.layout, "") << what;
  EXPECT_EQ(got.layout, "") << what;
  int last = -1;
  for (int id : got.tabOrder) {
    if (!got.shown.at(id)) continue;
    // Controls of one row may differ a little in height, so a step back of up to 8 pixels is
    // allowed. After a control at 40, one at 34 passes because 42 is not below 40, while one at 30
    // fails because 38 is.
    EXPECT_GE(got.y.at(id) + 8, last) << what << " tab order at " << id;
    // Keeps the lowest position reached so far. With the plain last position, several small steps
    // upwards could add up without being noticed.
    last = std::max(last, got.y.at(id));
  }
}

TEST_F(EntryDialogsTest, ProjectedConnectionLayoutsForEveryFlagCombination) {
  Start();
  params::ProjectedConnEntry& e = Device().block1.Projected[0];
  e.lPlcNr = 9;
  e.bRemSlotNr = 2;
  const std::vector<std::vector<int>> rows = {
      {wPageS7Proj::ID_ST_ADDRESS, wPageS7Proj::ID_ADDRESS},
      {wPageS7Proj::ID_ST_PORT, wPageS7Proj::ID_PORT},
      {wPageS7Proj::ID_ST_TYP, wPageS7Proj::ID_TYP},
      {wPageS7Proj::ID_LOCAL_IP, wPageS7Proj::ID_ST_LOCAL_IP},
      {wPageS7Proj::ID_GROUP_LOCAL, wPageS7Proj::ID_LRES, wPageS7Proj::ID_LSLOT},
      {wPageS7Proj::ID_GROUP_REMOTE, wPageS7Proj::ID_RRES, wPageS7Proj::ID_RSLOT}};
  Snapshot full;
  // Port 4000 and not 102, because 102 is shown as an empty field. Only with another number can
  // the test tell a port that was not loaded from one that was.
  EntryTarget target{"", 4000, "192.168.0.2"};
  Open<wPageS7Proj>(
      [&] {
        return EditProjectedConn(wxGetApp(), Frame(), &e, 0, {true, true, false, false}, &target);
      },
      [](wPageS7Proj& d) { wxtest::Click(&d, kCancel); }, &full);
  // The combination with both flags set is compared with the full layout as well; nothing is
  // hidden there, so the shift has to be 0 and opening twice has to give the same form.
  for (bool type : {true, false}) {
    for (bool port : {true, false}) {
      Snapshot got;
      wxString hiddenPort, hiddenLocal;
      Open<wPageS7Proj>(
          [&] {
            return EditProjectedConn(wxGetApp(), Frame(), &e, 0, {type, port, false, false}, &target);
          },
          [&](wPageS7Proj& d) {
            hiddenPort = Value(&d, wPageS7Proj::ID_PORT);
            wxtest::Click(&d, kCancel);
          },
          &got);
      const std::string what =
          std::string("type ") + (type ? "1" : "0") + " port " + (port ? "1" : "0");
      // The port flag governs two rows, the port and the own address, and the type row lies
      // between them. With both flags off, rows 1 to 3 are one hidden run, and with only the port
      // off there are two separate runs whose heights add up.
      ExpectCollapse(full, got, rows, {false, !port, !type, !port}, what.c_str());
      // The hidden port field holds nothing only because the port is not loaded then.
      EXPECT_EQ(hiddenPort, port ? "4000" : "") << what;
    }
  }
}

// The same check for three other dialogs. In each, the layout with all rows shown is taken first
// and serves as the measure for the reduced ones, so no pixel position is written down here and
// fonts may differ between machines.
TEST_F(EntryDialogsTest, OtherDialogsLayoutsForEveryFlagCombination) {
  Start();
  // Routing: the port rows.
  {
    const std::vector<std::vector<int>> rows = {
        {wPageS7Route::ID_ST_BUS, wPageS7Route::ID_BUS},
        {wPageS7Route::ID_ST_PORT, wPageS7Route::ID_PORT},
        {wPageS7Route::ID_ST_LOCAL_IP, wPageS7Route::ID_LOCAL_IP},
        {wPageS7Route::ID_ST_SUBNET, wPageS7Route::ID_SUBNET},
        {wPageS7Route::ID_ST_DEST, wPageS7Route::ID_DEST},
        {wPageS7Route::ID_ST_RACK, wPageS7Route::ID_RACK},
        {wPageS7Route::ID_ST_SLOT, wPageS7Route::ID_SLOT},
        {wPageS7Route::ID_ST_CONN, wPageS7Route::ID_CONN}};
    Snapshot full, got;
    auto run = [&](bool port, Snapshot* s) {
      Open<wPageS7Route>(
          [&] {
            return EditRouteEntry(wxGetApp(), Frame(), &Device().block1.Routing[1], 1,
                                  {true, port, true, false}, nullptr);
          },
          [](wPageS7Route& d) { wxtest::Click(&d, kCancel); }, s);
    };
    run(true, &full);
    run(false, &got);
    // Bus, then port and own address: the second and third rows vanish, and subnet, target, rack,
    // slot and connection close up behind the bus row.
    ExpectCollapse(full, got, rows, {false, true, true}, "routing");
  }
  // S7 TCP/IP: type and port rows.
  {
    const std::vector<std::vector<int>> rows = {
        {wPageS7Tcpip::ID_ST_AGNR, wPageS7Tcpip::ID_AGNR},
        {wPageS7Tcpip::ID_ST_IP, wPageS7Tcpip::ID_IP},
        {wPageS7Tcpip::ID_ST_RACK, wPageS7Tcpip::ID_RACK},
        {wPageS7Tcpip::ID_ST_SLOT, wPageS7Tcpip::ID_SLOT},
        {wPageS7Tcpip::ID_ST_TYP, wPageS7Tcpip::ID_TYP},
        {wPageS7Tcpip::ID_ST_PORT, wPageS7Tcpip::ID_PORT},
        {wPageS7Tcpip::ID_ST_LOCAL_IP, wPageS7Tcpip::ID_LOCAL_IP}};
    auto run = [&](bool type, bool port, Snapshot* s) {
      Open<wPageS7Tcpip>(
          [&] { return EditS7TcpipEntry(wxGetApp(), Frame(), &Device().block1.Conn[1], 1, type, port); },
          [](wPageS7Tcpip& d) { wxtest::Click(&d, kCancel); }, s);
    };
    Snapshot full;
    run(true, true, &full);
    for (bool type : {true, false})
      for (bool port : {true, false}) {
        Snapshot got;
        run(type, port, &got);
        // The own address follows the port flag here too. With type and port both off, the last
        // three rows are hidden and the run ends only at the button row that ExpectCollapse adds.
        ExpectCollapse(full, got, rows, {false, false, false, false, !type, !port, !port},
                       "s7 tcpip");
      }
  }
  // TIA: the port rows.
  {
    const std::vector<std::vector<int>> rows = {
        {wPageS7TcpipTIA::ID_ST_AGNR, wPageS7TcpipTIA::ID_AGNR},
        {wPageS7TcpipTIA::ID_ST_IP, wPageS7TcpipTIA::ID_IP},
        {wPageS7TcpipTIA::ID_ST_TYP, wPageS7TcpipTIA::ID_TYP},
        {wPageS7TcpipTIA::ID_ST_PORT, wPageS7TcpipTIA::ID_PORT},
        {wPageS7TcpipTIA::ID_ST_LOCAL_IP, wPageS7TcpipTIA::ID_LOCAL_IP}};
    Snapshot full, got;
    auto run = [&](bool port, Snapshot* s) {
      Open<wPageS7TcpipTIA>(
          [&] { return EditS7TcpipTiaEntry(wxGetApp(), Frame(), &Device().block21.Conn[1], 1, port); },
          [](wPageS7TcpipTIA& d) { wxtest::Click(&d, kCancel); }, s);
    };
    run(true, &full);
    run(false, &got);
    ExpectCollapse(full, got, rows, {false, false, false, true, true}, "tia");
  }
}

// This dialog does more than close up: in passive mode the own address moves to another place and
// the TSAP group disappears. ExpectCollapse cannot describe that, so the expected positions are
// worked out from distances measured in the full layout.
TEST_F(EntryDialogsTest, Rfc1006FourLayouts) {
  Start();
  params::Rfc1006ConnEntry& e = Device().block20.Conn[0];
  auto run = [&](bool port, bool passive) {
    Snapshot s;
    Open<wPageRfc1006>([&] { return EditRfc1006Entry(wxGetApp(), Frame(), &e, 0, port, passive); },
                       [](wPageRfc1006& d) { wxtest::Click(&d, kCancel); }, &s);
    return s;
  };
  const Snapshot full = run(true, false);
  using W = wPageRfc1006;
  // In the full layout, which is active with port, the rows are remote address, port, own address,
  // then the TSAP group and the buttons. One row is the distance from the first to the second, two
  // rows the distance from the first to the third.
  const int row = full.y.at(W::ID_PORT) - full.y.at(W::ID_REMOTE_IP);
  const int twoRows = full.y.at(W::ID_LOCAL_IP) - full.y.at(W::ID_REMOTE_IP);
  // From the top of the TSAP group to the top of the buttons, so the space between the two is
  // counted and vanishes together with the group.
  const int tsapBlock = full.y.at(kEntryResultOk) - full.y.at(W::ID_GROUP_TSAP);
  EXPECT_GT(row, 0);
  EXPECT_EQ(full.layout, "");
  // Active without port: remote IP, then the TSAP group two rows higher;
  // the hidden rows under it push no column aside.
  {
    const Snapshot s = run(false, false);
    EXPECT_EQ(s.layout, "");
    for (const auto& [id, shown] : s.shown)
      if (shown) {
        EXPECT_EQ(s.x.at(id), full.x.at(id)) << "id " << id;
      }
    EXPECT_TRUE(s.shown.at(W::ID_REMOTE_IP));
    EXPECT_FALSE(s.shown.at(W::ID_PORT));
    EXPECT_FALSE(s.shown.at(W::ID_LOCAL_IP));
    EXPECT_EQ(s.y.at(W::ID_LOC_HEX), full.y.at(W::ID_LOC_HEX) - twoRows);
    EXPECT_EQ(s.y.at(kEntryResultOk), full.y.at(kEntryResultOk) - twoRows);
    // Port and own address are hidden and the remote address stays, so two of the three rows above
    // the group are gone.
    EXPECT_EQ(s.height, full.height - twoRows);
  }
  // Passive with port: own IP in the remote row's place, then the port.
  {
    const Snapshot s = run(true, true);
    EXPECT_EQ(s.layout, "");
    EXPECT_FALSE(s.shown.at(W::ID_REMOTE_IP));
    EXPECT_TRUE(s.shown.at(W::ID_LOCAL_IP));
    EXPECT_EQ(s.y.at(W::ID_LOCAL_IP), full.y.at(W::ID_REMOTE_IP));
    EXPECT_EQ(s.y.at(W::ID_PORT), full.y.at(W::ID_PORT));
    EXPECT_FALSE(s.shown.at(W::ID_GROUP_TSAP));
    EXPECT_FALSE(s.shown.at(W::ID_LOC_ASC));
    // Own address and port are left of the three rows, which makes one row less, and the TSAP
    // group goes as well. The port keeps its place because the own address fills the row that the
    // remote address leaves.
    EXPECT_EQ(s.height, full.height - row - tsapBlock);
    // The own address comes before the port in the tab order.
    auto pos = [&](int id) {
      return std::find(s.tabOrder.begin(), s.tabOrder.end(), id) - s.tabOrder.begin();
    };
    EXPECT_LT(pos(W::ID_LOCAL_IP), pos(W::ID_PORT));
  }
  // Passive without port: the own address only.
  {
    const Snapshot s = run(false, true);
    EXPECT_EQ(s.layout, "");
    EXPECT_TRUE(s.shown.at(W::ID_LOCAL_IP));
    EXPECT_FALSE(s.shown.at(W::ID_PORT));
    EXPECT_EQ(s.y.at(W::ID_LOCAL_IP), full.y.at(W::ID_REMOTE_IP));
    // Only the own address remains, so two rows and the TSAP group are missing compared with the
    // full layout.
    EXPECT_EQ(s.height, full.height - twoRows - tsapBlock);
  }
}

// ---- data of each dialog ----

// Sets the fields, presses OK and reports whether the dialog ended; a
// refused OK leaves it open with one message, and Cancel ends it.
struct FieldValue {
  int id;
  const char* text;
};

template <typename D>
void Fill(D& d, const std::vector<FieldValue>& values) {
  // Only fills the fields, in the given order and without text events. Pressing OK, looking
  // whether the dialog stayed open and cancelling it are left to the caller.
  for (const auto& v : values) Set(&d, v.id, v.text);
}

TEST_F(EntryDialogsTest, ProjectedConnectionInPlcNumberMode) {
  Start();
  params::ProjectedConnEntry& e = Device().block1.Projected[1];
  using W = wPageS7Proj;
  // An empty entry shows empty fields and the family of its code 0.
  Open<W>([&] { return EditProjectedConn(wxGetApp(), Frame(), &e, 1, {}, nullptr); },
          [](W& d) {
            for (int id : {W::ID_ADDRESS, W::ID_LRES, W::ID_LRACK, W::ID_LSLOT, W::ID_RRES,
                           W::ID_RRACK, W::ID_RSLOT, W::ID_PORT, W::ID_LOCAL_IP})
              EXPECT_EQ(Value(&d, id), "") << id;
            EXPECT_EQ(wxtest::Find<wxComboBox>(&d, W::ID_TYP)->GetStringSelection(),
                      Tr("cpu_family_s7_300_400"));
            // OK on an empty form has to store zeros and nothing else; the record is then compared
            // with a freshly initialised one, every byte of it.
            wxtest::Click(&d, kOk);
          });
  EXPECT_EQ(Bytes(e), Bytes(params::ProjectedConnEntry{}));

  struct Case {
    std::vector<FieldValue> fields;
    bool refused;
    // The field has two uses. In an accepted case it is the PLC number expected in the record; in
    // a refused one it is the upper limit the message has to name, such as 255 for "300" in the
    // rack field. For the two resource fields the message is searched for "FF" instead.
    std::int32_t plc = 0;
    std::uint8_t locRes = 0, locRack = 0, locSlot = 0, remRes = 0, remRack = 0, remSlot = 0;
  } cases[] = {
      {{{W::ID_ADDRESS, "12"},
        {W::ID_LRES, "1F"},
        {W::ID_LRACK, "0"},
        {W::ID_LSLOT, "2"},
        {W::ID_RRES, "a"},
        {W::ID_RRACK, "1"},
        {W::ID_RSLOT, "3"}},
       false,
       12,
       0x1F,
       0,
       2,
       0x0A,
       1,
       3},
      // A whole number with blanks around it; anything more, a fraction
      // or letters, is refused (a number field never keeps only the
      // number at the start of a text).
      {{{W::ID_ADDRESS, " 123 "}}, false, 123, 0, 0, 1, 0, 0, 0},
      {{{W::ID_ADDRESS, "123abc"}}, true, 2147483647},
      {{{W::ID_ADDRESS, "192.168.001.010"}}, true, 2147483647},
      {{{W::ID_ADDRESS, "-2147483648"}}, false, -2147483647 - 1, 0, 0, 1, 0, 0, 0},
      {{{W::ID_LSLOT, "1.5"}}, true, 255},
      {{{W::ID_RRACK, "abc"}}, true, 255},
      {{{W::ID_RRES, "1G"}}, true, 0xFF},
      {{{W::ID_LRACK, "300"}}, true, 255},
      {{{W::ID_RSLOT, "-1"}}, true, 255},
      {{{W::ID_LRES, "100"}}, true, 0xFF},
      {{{W::ID_ADDRESS, "99999999999"}}, true, 2147483647},
  };
  for (const auto& c : cases) {
    params::ProjectedConnEntry before{};
    // Values other than zero, so that a field that is wrongly cleared shows. The slot 1 comes back
    // in the accepted cases that leave its field alone, and no case touches the family, so the
    // expected record keeps it as it was.
    before.lPlcNr = 5;
    before.bLocSlotNr = 1;
    before.bIs200 = 1;
    e = before;
    bool stillOpen = false;
    const bool ok = Open<W>([&] { return EditProjectedConn(wxGetApp(), Frame(), &e, 1, {}, nullptr); },
                            [&](W& d) {
                              Fill(d, c.fields);
                              wxtest::Click(&d, kOk);
                              // Noted while the dialog still exists, because it is gone once the
                              // opener has returned. A refused OK leaves the modal loop running,
                              // so the steps have to end it themselves with Cancel.
                              stillOpen = wxtest::StillOpen(d);
                              if (stillOpen) wxtest::Click(&d, kCancel);
                            });
    const std::string what = std::string(c.fields.front().text);
    if (c.refused) {
      EXPECT_FALSE(ok) << what;
      EXPECT_TRUE(stillOpen) << what;
      // Exactly one message, so a form with one wrong field must not complain twice. The assertion
      // also guards the access to the first box below.
      ASSERT_EQ(boxes_.size(), 1u) << what;
      EXPECT_TRUE(boxes_[0].style & wxICON_ERROR);
      // The message names the allowed range (hexadecimal for a resource).
      const wxString top =
          c.fields.front().id == W::ID_LRES || c.fields.front().id == W::ID_RRES ? wxString("FF") : wxString::Format("%d", c.plc);
      EXPECT_NE(boxes_[0].message.Find(top), wxNOT_FOUND) << boxes_[0].message;
      EXPECT_EQ(Bytes(e), Bytes(before)) << what;
      continue;
    }
    EXPECT_TRUE(ok) << what;
    EXPECT_TRUE(boxes_.empty()) << what;
    // Starts as a copy of the record before the dialog and takes only the fields the form offers,
    // so everything else in the record has to stay untouched.
    params::ProjectedConnEntry want = before;
    want.lPlcNr = c.plc;
    want.bLocResource = c.locRes;
    want.bLocRackNr = c.locRack;
    want.bLocSlotNr = c.locSlot;
    want.bRemResource = c.remRes;
    want.bRemRackNr = c.remRack;
    want.bRemSlotNr = c.remSlot;
    EXPECT_EQ(Bytes(e), Bytes(want)) << what;
  }
}

TEST_F(EntryDialogsTest, ProjectedConnectionTargetAndPortInAndOut) {
  Start();
  params::ProjectedConnEntry& e = Device().block1.Projected[2];
  e.lPlcNr = 42;
  using W = wPageS7Proj;
  // In IP mode the address, the port and the own address travel through this object, while the
  // record keeps its PLC number. A target can thus be changed by OK without any change in lPlcNr.
  EntryTarget target{"10.0.0.7", 102, "10.0.0.1"};
  EXPECT_TRUE(Open<W>(
      [&] {
        return EditProjectedConn(wxGetApp(), Frame(), &e, 2, {true, true, true, false}, &target);
      },
      [](W& d) {
        EXPECT_EQ(Value(&d, W::ID_ADDRESS), "10.0.0.7");
        EXPECT_EQ(Value(&d, W::ID_LOCAL_IP), "10.0.0.1");
        EXPECT_EQ(Value(&d, W::ID_PORT), "");  // 102 shows as empty
        EXPECT_EQ(wxtest::Find<wxStaticText>(&d, W::ID_ST_ADDRESS)->GetLabel(),
                  Tr("ziel_ip_adresse"));
        Set(&d, W::ID_ADDRESS, "10.0.0.8");
        Set(&d, W::ID_LOCAL_IP, "10.0.0.2");
        wxtest::Click(&d, kOk);
      }));
  EXPECT_EQ(e.lPlcNr, 42);  // kept in IP mode
  EXPECT_EQ(target.address, "10.0.0.8");
  EXPECT_EQ(target.localIp, "10.0.0.2");
  // Port 102 goes both ways as an empty field: it was shown as nothing, nothing was typed, and 102
  // comes back.
  EXPECT_EQ(target.port, 102);  // an empty port field
  // A port beyond 16 bits is refused; a good one goes back.
  EXPECT_FALSE(Open<W>(
      [&] {
        return EditProjectedConn(wxGetApp(), Frame(), &e, 2, {true, true, true, false}, &target);
      },
      [](W& d) {
        // The largest port is 65535, so 70000 has to be refused and not be cut to its lower 16
        // bits, which would be 4464. The target keeps the port it had.
        Set(&d, W::ID_PORT, "70000");
        wxtest::Click(&d, kOk);
        EXPECT_TRUE(wxtest::StillOpen(d));
        wxtest::Click(&d, kCancel);
      }));
  EXPECT_EQ(target.port, 102);
  EXPECT_TRUE(Open<W>(
      [&] {
        return EditProjectedConn(wxGetApp(), Frame(), &e, 2, {true, true, true, false}, &target);
      },
      [](W& d) {
        Set(&d, W::ID_PORT, "4001");
        wxtest::Click(&d, kOk);
      }));
  EXPECT_EQ(target.port, 4001);
  // An address text longer than the list's field is refused, not cut.
  EXPECT_FALSE(Open<W>(
      [&] {
        return EditProjectedConn(wxGetApp(), Frame(), &e, 2, {true, true, true, false}, &target);
      },
      [](W& d) {
        // 64 characters are one more than the field of the list takes. The target still holds the
        // address of the last accepted OK afterwards.
        Set(&d, W::ID_ADDRESS, std::string(64, 'h').c_str());
        wxtest::Click(&d, kOk);
        EXPECT_TRUE(wxtest::StillOpen(d));
        wxtest::Click(&d, kCancel);
      }));
  EXPECT_EQ(target.address, "10.0.0.8");
  // MAC mode: its label and the ISO filter.
  Open<W>(
      [&] {
        return EditProjectedConn(wxGetApp(), Frame(), &e, 2, {true, false, false, true}, &target);
      },
      [](W& d) {
        EXPECT_EQ(wxtest::Find<wxStaticText>(&d, W::ID_ST_ADDRESS)->GetLabel(),
                  Tr("ziel_mac_adresse"));
        wxTextCtrl* f = Field(&d, W::ID_ADDRESS);
        // The field still holds the IP address from the target, so it is emptied first and the
        // filter is tried on an empty field. A hyphen is accepted there, while a letter beyond F
        // and a dot are refused.
        f->ChangeValue("");
        EXPECT_TRUE(wxtest::TypeChar(f, '-'));
        EXPECT_FALSE(wxtest::TypeChar(f, 'g'));
        EXPECT_FALSE(wxtest::TypeChar(f, '.'));
        wxtest::Click(&d, kCancel);
      });
}

TEST_F(EntryDialogsTest, ConnectionOverIndustrialEthernet) {
  Start();
  params::S7ConnIeEntry& e = Device().block0.Conn[4];
  // The checks below rest on this default: the dialog shows it as an empty field and stores it
  // again when the field is left empty. With another starting value, an unchanged record after OK
  // would mean nothing.
  ASSERT_STREQ(e.Address, "127.0.0.1");
  using W = wPageS7Proj;
  const auto defaults = Bytes(e);
  Snapshot s;
  EXPECT_TRUE(Open<W>([&] { return EditS7ConnIeEntry(wxGetApp(), Frame(), &e, 4); },
                      [](W& d) {
                        EXPECT_EQ(Value(&d, W::ID_ADDRESS), "");
                        EXPECT_EQ(wxtest::Find<wxStaticText>(&d, W::ID_ST_ADDRESS)->GetLabel(),
                                  Tr("ziel_ip_adresse"));
                        wxtest::Click(&d, kOk);
                      },
                      &s));
  EXPECT_FALSE(s.shown.at(W::ID_TYP));
  EXPECT_FALSE(s.shown.at(W::ID_PORT));
  EXPECT_EQ(Bytes(e), defaults);  // an empty address stores "127.0.0.1"
  // The two lengths on either side of the limit: 63 characters are stored whole, 64 are refused
  // with a message that names 63.
  const std::string longest(63, 'h');
  const std::string tooLong(64, 'h');
  EXPECT_FALSE(Open<W>([&] { return EditS7ConnIeEntry(wxGetApp(), Frame(), &e, 4); },
                       [&](W& d) {
                         Set(&d, W::ID_ADDRESS, tooLong.c_str());
                         wxtest::Click(&d, kOk);
                         EXPECT_TRUE(wxtest::StillOpen(d));
                         wxtest::Click(&d, kCancel);
                       }));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].message.Find("63"), wxNOT_FOUND) << boxes_[0].message;
  EXPECT_EQ(Bytes(e), defaults);
  EXPECT_TRUE(Open<W>([&] { return EditS7ConnIeEntry(wxGetApp(), Frame(), &e, 4); },
                      [&](W& d) {
                        Set(&d, W::ID_ADDRESS, longest.c_str());
                        Set(&d, W::ID_RRACK, "2");
                        wxtest::Click(&d, kOk);
                      }));
  EXPECT_EQ(std::string(e.Address), longest);
  EXPECT_EQ(e.bRemRackNr, 2);
}

TEST_F(EntryDialogsTest, UnofferedFamiliesClassesAndTypesAreKept) {
  Start("<UseS7200>1</UseS7200><UseS71200>0</UseS71200>");
  // An S7-1200 project connection while that family is switched off.
  params::ProjectedConnEntry& p = Device().block1.Projected[0];
  p.lPlcNr = 3;
  // Family 2 is the one switched off by the settings, so the list has no line for it. The box then
  // shows no selection, and OK without a choice has to leave the stored number alone instead of
  // writing the first family.
  p.bIs200 = 2;
  EXPECT_TRUE(Open<wPageS7Proj>(
      [&] { return EditProjectedConn(wxGetApp(), Frame(), &p, 0, {}, nullptr); },
      [](wPageS7Proj& d) {
        EXPECT_EQ(wxtest::Find<wxComboBox>(&d, wPageS7Proj::ID_TYP)->GetSelection(), wxNOT_FOUND);
        wxtest::Click(&d, kOk);
      }));
  EXPECT_EQ(p.bIs200, 2);
  EXPECT_TRUE(Open<wPageS7Proj>([&] { return EditProjectedConn(wxGetApp(), Frame(), &p, 0, {}, nullptr); },
                                [](wPageS7Proj& d) {
                                  wxtest::Choose(wxtest::Find<wxComboBox>(&d, wPageS7Proj::ID_TYP),
                                                 1);
                                  wxtest::Click(&d, kOk);
                                }));
  // An actual choice does replace the stored value, so the protection above holds only as long as
  // nothing is picked.
  EXPECT_EQ(p.bIs200, 1);
  // The same on an S7 TCP/IP connection and a TIA class that is none.
  params::S7TcpipConnEntry& t = Device().block1.Conn[0];
  t.bIs200 = 2;
  EXPECT_TRUE(Open<wPageS7Tcpip>([&] { return EditS7TcpipEntry(wxGetApp(), Frame(), &t, 0, true, false); },
                                 [](wPageS7Tcpip& d) { wxtest::Click(&d, kOk); }));
  EXPECT_EQ(t.bIs200, 2);
  params::S7TcpipTiaConnEntry& tia = Device().block21.Conn[0];
  // The list has no line for class 0 either. It must be kept like an unoffered family, and the
  // same goes for the connection type 3 of the routing entry further down.
  tia.bPLCClassEx = 0;
  EXPECT_TRUE(Open<wPageS7TcpipTIA>(
      [&] { return EditS7TcpipTiaEntry(wxGetApp(), Frame(), &tia, 0, false); },
      [](wPageS7TcpipTIA& d) {
        EXPECT_EQ(wxtest::Find<wxComboBox>(&d, wPageS7TcpipTIA::ID_TYP)->GetSelection(),
                  wxNOT_FOUND);
        wxtest::Click(&d, kOk);
      }));
  EXPECT_EQ(tia.bPLCClassEx, 0);
  // A routing entry of the project type.
  params::RouteEntry& r = Device().block1.Routing[0];
  r.lPlcNr = 1;
  r.bConnType = 3;
  EXPECT_TRUE(Open<wPageS7Route>([&] { return EditRouteEntry(wxGetApp(), Frame(), &r, 0, {}, nullptr); },
                                 [](wPageS7Route& d) { wxtest::Click(&d, kOk); }));
  EXPECT_EQ(r.bConnType, 3);
}

TEST_F(EntryDialogsTest, ProjectedConnectionOffersAllFamiliesOnlyForAnS7TcpipDevice) {
  Start("<UseS7200>1</UseS7200><UseS71200>1</UseS71200><UseS7LOGO>1</UseS7LOGO>");
  auto count = [&] {
    unsigned n = 0;
    Open<wPageS7Proj>(
        [&] { return EditProjectedConn(wxGetApp(), Frame(), &Device(0).block1.Projected[0], 0, {}, nullptr); },
        [&](wPageS7Proj& d) {
          n = wxtest::Find<wxComboBox>(&d, wPageS7Proj::ID_TYP)->GetCount();
          wxtest::Click(&d, kCancel);
        });
    return n;
  };
  // The opener gets only the entry and no device, so the device is made the selected one first.
  // Its type is then changed in the table between the two counts, with all three family switches
  // on throughout.
  app().SetSelectedDevice(0);
  app().Devices()->SetDeviceType(0, 1);
  EXPECT_EQ(count(), 4u);  // S7-300/400, S7-200, S7-1200, LOGO
  // With the same settings and another device type only two families are left, so the switches
  // alone do not decide what the list offers.
  app().Devices()->SetDeviceType(0, 3);
  EXPECT_EQ(count(), 2u);  // S7-300/400, S7-200
}

TEST_F(EntryDialogsTest, RoutingEntrySubnetAndTarget) {
  Start();
  params::RouteEntry& e = Device().block1.Routing[2];
  using W = wPageS7Route;
  struct Case {
    const char* subnet;
    const char* dest;
    bool refused;
    // The two halves of the subnet text are read as hexadecimal: "0012-0003" gives project 0x12
    // and subnet 3. With "0012" alone the subnet is 0, while five digits in a half, as in
    // "12345-0003", are refused.
    std::uint32_t project = 0, subnetId = 0;
    std::int32_t length = 0;
    std::vector<std::uint8_t> bytes = {};
  } cases[] = {
      {"0012-0003", "10.1.2.3", false, 0x12, 3, 4, {10, 1, 2, 3}},
      {"0012-0003", "2", false, 0x12, 3, 1, {2}},
      {"0012-0003", "08:00:06:1A:2B:3C", false, 0x12, 3, 6, {8, 0, 6, 0x1A, 0x2B, 0x3C}},
      {"0012", "1.2.3.4.5.6", false, 0x12, 0, 6, {1, 2, 3, 4, 5, 6}},
      {"12345-0003", "2", true},
      // A target that is none of the forms dropped the target without a
      // word; a subnet text that is no ID stored 0000-0000.
      {"0012-0003", "127", true},
      {"0012-0003", "08-00:06:1A:2B:3C", true},
      {"0012-0003", "1.2.3", true},
      {"12-zz", "2", true},
  };
  for (const auto& c : cases) {
    params::RouteEntry before{};
    before.bConnType = 1;
    before.lPlcNr = 7;
    e = before;
    const bool ok = Open<W>([&] { return EditRouteEntry(wxGetApp(), Frame(), &e, 2, {}, nullptr); },
                            [&](W& d) {
                              Set(&d, W::ID_SUBNET, c.subnet);
                              Set(&d, W::ID_DEST, c.dest);
                              wxtest::Click(&d, kOk);
                              if (wxtest::StillOpen(d)) wxtest::Click(&d, kCancel);
                            });
    EXPECT_EQ(ok, !c.refused) << c.dest;
    if (c.refused) {
      EXPECT_EQ(Bytes(e), Bytes(before)) << c.subnet;
      ASSERT_EQ(boxes_.size(), 1u) << c.dest;
      wxString target = Tr("ziel_adresse");
      // The catalogue text may be written as a label with a colon at its end, while the message
      // carries the name without it.
      if (target.EndsWith(":")) target.RemoveLast();
      // Among the refused cases a target of "2" is a good one, so there the subnet text is at
      // fault and its message is expected; in the others it is the target. The text is compared as
      // a string, since comparing two character pointers would not compare their contents.
      const wxString want = c.dest == std::string("2") ? Tr("subnetz_id_zu_lang")
                                                       : TrFormat("ziel_adresse_ungueltig", target);
      EXPECT_EQ(boxes_[0].message, want);
      continue;
    }
    EXPECT_EQ(e.dwProjectID, c.project) << c.dest;
    EXPECT_EQ(e.dwSubnetID, c.subnetId) << c.dest;
    EXPECT_EQ(e.nAddressLen, c.length) << c.dest;
    // The full 16 bytes are compared, zeros behind the address included, so no rest of an earlier
    // and longer target may stay in the record.
    std::uint8_t want[16] = {};
    std::copy(c.bytes.begin(), c.bytes.end(), want);
    EXPECT_EQ(std::memcmp(e.abAddress, want, 16), 0) << c.dest;
    EXPECT_EQ(e.lPlcNr, 7);
    EXPECT_EQ(e.bConnType, 1);
  }
  // Reopened, the same texts.
  e = {};
  e.bConnType = 0;
  e.dwProjectID = 0x12;
  e.dwSubnetID = 3;
  e.nAddressLen = 4;
  const std::uint8_t ip[4] = {10, 1, 2, 3};
  std::memcpy(e.abAddress, ip, 4);
  Open<W>([&] { return EditRouteEntry(wxGetApp(), Frame(), &e, 2, {}, nullptr); },
          [](W& d) {
            EXPECT_EQ(Value(&d, W::ID_SUBNET), "0012-0003");
            EXPECT_EQ(Value(&d, W::ID_DEST), "10.1.2.3");
            wxtest::Click(&d, kCancel);
          });
  // A target under subnet 0000-0000 shows nothing and is dropped on OK.
  e.dwProjectID = e.dwSubnetID = 0;
  e.lPlcNr = 1;
  EXPECT_TRUE(Open<W>([&] { return EditRouteEntry(wxGetApp(), Frame(), &e, 2, {}, nullptr); },
                      [](W& d) {
                        EXPECT_EQ(Value(&d, W::ID_SUBNET), "");
                        EXPECT_EQ(Value(&d, W::ID_DEST), "");
                        wxtest::Click(&d, kOk);
                      }));
  // The length alone says whether there is a target, so it has to go back to 0 when the form shows
  // none.
  EXPECT_EQ(e.nAddressLen, 0);
  // IP mode: the bus address goes out through the target, the PLC number stays.
  EntryTarget target{"192.168.1.5", 102, ""};
  EXPECT_TRUE(Open<W>(
      [&] {
        return EditRouteEntry(wxGetApp(), Frame(), &e, 2, {true, false, true, false}, &target);
      },
      [](W& d) {
        EXPECT_EQ(Value(&d, W::ID_BUS), "192.168.1.5");
        Set(&d, W::ID_BUS, "192.168.1.6");
        wxtest::Click(&d, kOk);
      }));
  EXPECT_EQ(target.address, "192.168.1.6");
  // The bus field held an IP address here; the PLC number of the record must not be overwritten by
  // it.
  EXPECT_EQ(e.lPlcNr, 1);
  // An address text longer than the list's field is refused with a message
  // naming the limit, never cut; the longest one goes back whole.
  const std::string longest(63, 'h');
  const std::string tooLong(64, 'h');
  boxes_.clear();
  EXPECT_FALSE(Open<W>(
      [&] {
        return EditRouteEntry(wxGetApp(), Frame(), &e, 2, {true, false, true, false}, &target);
      },
      [&](W& d) {
        Set(&d, W::ID_BUS, tooLong.c_str());
        wxtest::Click(&d, kOk);
        EXPECT_TRUE(wxtest::StillOpen(d));
        wxtest::Click(&d, kCancel);
      }));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].message.Find("63"), wxNOT_FOUND) << boxes_[0].message;
  EXPECT_EQ(target.address, "192.168.1.6");
  EXPECT_TRUE(Open<W>(
      [&] {
        return EditRouteEntry(wxGetApp(), Frame(), &e, 2, {true, false, true, false}, &target);
      },
      [&](W& d) {
        Set(&d, W::ID_BUS, longest.c_str());
        wxtest::Click(&d, kOk);
      }));
  EXPECT_EQ(target.address, longest);
}

// A remote address is stored as the communication library is to read it:
// without blanks around it, a dotted address without leading zeros (read
// as octal there), blanks only as empty; a host name as typed; digits and
// dots that are no address are refused naming the field.
TEST_F(EntryDialogsTest, RemoteAddressesAreStoredAsTheLibraryReadsThem) {
  Start();
  using W = wPageS7Tcpip;
  params::S7TcpipConnEntry& e = Device().block1.Conn[5];
  const struct {
    const char* typed;
    const char* stored;  // null: refused
  } cases[] = {
      {" 10.0.0.1", "10.0.0.1"},
      {"10.0.0.1 ", "10.0.0.1"},
      {"192.168.001.010", "192.168.1.10"},
      {" ", ""},
      {" plc-7.example.com ", "plc-7.example.com"},
      {"10.0.0.300", nullptr},
      {"10.1", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Put back before each case, so that a refused text can be seen to leave the old address, and
    // an accepted one cannot profit from the case before.
    CopyString(e.Address, "old", sizeof e.Address);
    const bool ok = Open<W>([&] { return EditS7TcpipEntry(wxGetApp(), Frame(), &e, 5, false, false); },
                            [&](W& d) {
                              Set(&d, W::ID_IP, c.typed);
                              wxtest::Click(&d, kOk);
                              if (wxtest::StillOpen(d)) wxtest::Click(&d, kCancel);
                            });
    EXPECT_EQ(ok, c.stored != nullptr);
    EXPECT_STREQ(e.Address, c.stored != nullptr ? c.stored : "old");
    if (c.stored == nullptr) {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0].message, config::TrFormat("ip_adresse_oder_name_ungueltig", Tr("ip_adresse")));
    }
  }
}

// The texts every window of both programs treats alike (the property
// dialogs' tests take the same table): taken as stored there, or refused
// saying what is wrong with the text ("plc.123" and "a..b" hold only what a
// name may hold; their refusal listed those characters).
TEST_F(EntryDialogsTest, TheSharedTableOfTypedAddresses) {
  Start();
  using W = wPageS7Tcpip;
  params::S7TcpipConnEntry& e = Device().block1.Conn[5];
  for (const testkit::TypedAddress& t : testkit::kTypedAddresses) {
    SCOPED_TRACE(std::string("\"") + t.text + "\"");
    CopyString(e.Address, "old", sizeof e.Address);
    boxes_.clear();
    const bool ok = Open<W>([&] { return EditS7TcpipEntry(wxGetApp(), Frame(), &e, 5, false, false); },
                            [&](W& d) {
                              Set(&d, W::ID_IP, t.text);
                              wxtest::Click(&d, kOk);
                              if (wxtest::StillOpen(d)) wxtest::Click(&d, kCancel);
                            });
    EXPECT_EQ(ok, t.hostTaken);
    EXPECT_STREQ(e.Address, t.hostTaken ? t.hostStored : "old");
    if (t.hostTaken) continue;
    // The check needs somewhere to put the cleaned text. It is not looked at here, because only
    // the verdict is wanted for building the expected message.
    std::string stored;
    ASSERT_EQ(boxes_.size(), 1u);
    // The expected message is made with the same two functions the texts are meant to go through,
    // so this shows that the dialog reports their verdict, not that the wording is right. The two
    // named cases after the loop check the wording against the catalogue.
    EXPECT_EQ(boxes_[0].message, config::HostAddressText(Tr("ip_adresse"), base::CheckHostAddress(t.text, stored)));
  }
  const std::map<std::string, const char*> said = {{"plc.123", "hostname_letzter_teil_ziffern"},
                                                    {"a..b", "hostname_leerer_teil"}};
  for (const auto& [text, key] : said) {
    std::string stored;
    const wxString message = config::HostAddressText(Tr("ip_adresse"), base::CheckHostAddress(text, stored));
    EXPECT_EQ(message, config::TrFormat(key, Tr("ip_adresse"))) << text;
    // Translated in the catalogue (a key without one shows itself).
    EXPECT_EQ(message.Find(key), wxNOT_FOUND) << text << ": " << message;
  }
}

TEST_F(EntryDialogsTest, S7TcpipConnectionAndPgPcPlcs) {
  Start();
  using W = wPageS7Tcpip;
  params::S7TcpipConnEntry& e = Device().block1.Conn[6];
  e.wPlcNr = 4;
  CopyString(e.Address, "10.1.1.1", sizeof e.Address);
  e.bRemSlotNr = 2;
  e.PortNr = 102;
  // The record starts with all ones as own address, which the dialog has to treat as none. This is
  // the only field that OK changes in the first run, though nothing was typed.
  e.OwnAddress = 0xFFFFFFFFu;
  params::S7TcpipConnEntry want = e;
  Snapshot s;
  EXPECT_TRUE(Open<W>([&] { return EditS7TcpipEntry(wxGetApp(), Frame(), &e, 6, false, false); },
                      [](W& d) {
                        // A rack of 0 is written out here because the slot is 2. When both are 0,
                        // as later in this test, both fields stay empty.
                        EXPECT_EQ(Value(&d, W::ID_RACK), "0");
                        EXPECT_EQ(Value(&d, W::ID_SLOT), "2");
                        wxtest::Click(&d, kOk);
                      },
                      &s));
  EXPECT_FALSE(s.shown.at(W::ID_TYP));
  EXPECT_FALSE(s.shown.at(W::ID_PORT));
  want.OwnAddress = 0;  // all ones: none, read back as 0.0.0.0
  EXPECT_EQ(Bytes(e), Bytes(want));
  // MPI number beyond 16 bits refused; with port rows, port and own address.
  EXPECT_FALSE(Open<W>([&] { return EditS7TcpipEntry(wxGetApp(), Frame(), &e, 6, true, true); },
                       [](W& d) {
                         Set(&d, W::ID_AGNR, "70000");
                         wxtest::Click(&d, kOk);
                         EXPECT_TRUE(wxtest::StillOpen(d));
                         wxtest::Click(&d, kCancel);
                       }));
  EXPECT_EQ(Bytes(e), Bytes(want));
  EXPECT_TRUE(Open<W>([&] { return EditS7TcpipEntry(wxGetApp(), Frame(), &e, 6, true, true); },
                      [](W& d) {
                        Set(&d, W::ID_SLOT, "0");
                        Set(&d, W::ID_PORT, "1102");
                        Set(&d, W::ID_LOCAL_IP, "192.168.0.9");
                        wxtest::Choose(wxtest::Find<wxComboBox>(&d, W::ID_TYP), 1);
                        wxtest::Click(&d, kOk);
                      }));
  want.bRemSlotNr = 0;
  want.PortNr = 1102;
  const std::uint8_t own[4] = {192, 168, 0, 9};
  // The own address lies in memory in the order it is written, 192 first, so it is copied byte by
  // byte and does not depend on the byte order of the machine.
  std::memcpy(&want.OwnAddress, own, 4);
  want.bIs200 = 1;
  EXPECT_EQ(Bytes(e), Bytes(want));
  Open<W>([&] { return EditS7TcpipEntry(wxGetApp(), Frame(), &e, 6, true, true); },
          [](W& d) {
            EXPECT_EQ(Value(&d, W::ID_RACK), "");  // rack and slot 0: both empty
            EXPECT_EQ(Value(&d, W::ID_PORT), "1102");
            EXPECT_EQ(Value(&d, W::ID_LOCAL_IP), "192.168.0.9");
            wxtest::Click(&d, kCancel);
          });

  // The ISO list: MAC label and filter, no family written.
  params::PccpPlcEntry& iso = Device().block11.PlcISO[3];
  // A number that stands out, to show that a dialog without a family row leaves the stored one
  // alone. The expected record is copied after this line and so contains it.
  iso.bIs200 = 7;
  params::PccpPlcEntry isoWant = iso;
  EXPECT_TRUE(Open<W>([&] { return EditPccpIsoPlc(wxGetApp(), Frame(), &iso, 3); },
                      [](W& d) {
                        EXPECT_EQ(wxtest::Find<wxStaticText>(&d, W::ID_ST_IP)->GetLabel(),
                                  Tr("mac_adresse"));
                        wxTextCtrl* f = Field(&d, W::ID_IP);
                        // The address is typed key by key, which proves that the filter lets
                        // digits, capital letters and hyphens through, and it is this typed text
                        // that OK stores.
                        for (char c : std::string("08-00-06-1A-2B-3C"))
                          EXPECT_TRUE(wxtest::TypeChar(f, c));
                        EXPECT_FALSE(wxtest::TypeChar(f, ':'));
                        // 100000 is more than 16 bits can hold. These lists accept it, whereas the
                        // connection dialog above refuses 70000 for its number: the limit depends
                        // on the list being edited, not on the dialog class alone.
                        Set(&d, W::ID_AGNR, "100000");
                        wxtest::Click(&d, kOk);
                      },
                      &s));
  EXPECT_FALSE(s.shown.at(W::ID_TYP));
  isoWant.wPlcNr = 100000;
  CopyString(isoWant.Address, "08-00-06-1A-2B-3C", sizeof isoWant.Address);
  EXPECT_EQ(Bytes(iso), Bytes(isoWant));
  // The TCP/IP list: a 32-bit PLC number and the family.
  params::PccpPlcEntry& plc = Device().block11.PlcTCPIP[0];
  EXPECT_TRUE(Open<W>([&] { return EditPccpTcpipPlc(wxGetApp(), Frame(), &plc, 0, true); },
                      [](W& d) {
                        Set(&d, W::ID_AGNR, "100000");
                        wxtest::Choose(wxtest::Find<wxComboBox>(&d, W::ID_TYP), 1);
                        wxtest::Click(&d, kOk);
                      }));
  EXPECT_EQ(plc.wPlcNr, 100000);
  EXPECT_EQ(plc.bIs200, 1);
}

TEST_F(EntryDialogsTest, TiaConnection) {
  Start();
  using W = wPageS7TcpipTIA;
  params::S7TcpipTiaConnEntry& e = Device().block21.Conn[5];
  ASSERT_EQ(e.bPLCClassEx, 40);
  // Copied before the first dialog, because OK already changes the fresh entry and the later
  // checks need its first timeout and connection type.
  const params::S7TcpipTiaConnEntry defaults = e;
  EXPECT_TRUE(Open<W>([&] { return EditS7TcpipTiaEntry(wxGetApp(), Frame(), &e, 5, true); },
                      [](W& d) {
                        for (int id : {W::ID_AGNR, W::ID_IP, W::ID_PORT, W::ID_LOCAL_IP})
                          EXPECT_EQ(Value(&d, id), "") << id;
                        EXPECT_EQ(wxtest::Find<wxComboBox>(&d, W::ID_TYP)->GetStringSelection(),
                                  Tr("cpu_family_s7_auto_tia"));
                        wxtest::Click(&d, kOk);
                      }));
  params::S7TcpipTiaConnEntry want = defaults;
  want.wPlcNr = 0;
  // Only the first character is cleared. The comparison covers the whole field, so the bytes
  // behind the terminator are expected as they were in the defaults.
  want.Address[0] = '\0';
  want.PortNr = 102;
  want.OwnAddress = 0;
  EXPECT_EQ(Bytes(e), Bytes(want));
  EXPECT_TRUE(Open<W>([&] { return EditS7TcpipTiaEntry(wxGetApp(), Frame(), &e, 5, false); },
                      [](W& d) {
                        Set(&d, W::ID_AGNR, "3");
                        Set(&d, W::ID_IP, "10.2.2.2");
                        wxtest::Choose(wxtest::Find<wxComboBox>(&d, W::ID_TYP), 3);
                        wxtest::Click(&d, kOk);
                      }));
  EXPECT_EQ(e.wPlcNr, 3);
  EXPECT_STREQ(e.Address, "10.2.2.2");
  // The fourth line of the list stores 30 and not 3: the position in the list and the stored class
  // are different numbers, and the dialog has to translate between them.
  EXPECT_EQ(e.bPLCClassEx, 30);
  EXPECT_EQ(e.lTimeOut, defaults.lTimeOut);
  EXPECT_EQ(e.bConnTypeEx, defaults.bConnTypeEx);
}

TEST_F(EntryDialogsTest, RedundantConnectionFlagsOverAllSixteenValues) {
  Start();
  using W = wPageRedConn;
  params::RedConnEntry& e = Device().block19.Conn[1];
  // The dialog shows these two defaults as empty fields and keeps them when the fields stay empty.
  // They are asserted first because OK on a fresh entry is expected to leave every byte alone.
  ASSERT_EQ(e.Primary.KeepAliveTime, 15);
  ASSERT_EQ(e.Primary.RetryTime, 5);
  const params::RedConnEntry fresh = e;
  // A fresh entry: the first button of each group, empty fields; OK keeps it.
  EXPECT_TRUE(Open<W>([&] { return EditRedConnEntry(wxGetApp(), Frame(), &e, 1); },
                      [](W& d) {
                        EXPECT_TRUE(wxtest::Find<wxRadioButton>(&d, W::ID_HCPU)->GetValue());
                        EXPECT_TRUE(wxtest::Find<wxRadioButton>(&d, W::ID_NORMAL)->GetValue());
                        EXPECT_EQ(Value(&d, W::ID_KEEP1), "");
                        wxtest::Click(&d, kOk);
                      }));
  EXPECT_EQ(Bytes(e), Bytes(fresh));
  // The position in each array is the value of the two bits that belong to the button, so the
  // arrays can be indexed straight from the flags: bits 2 and 3 for the first group, bits 0 and 1
  // for the second.
  const int modeButtons[] = {W::ID_HCPU, W::ID_BOTH, W::ID_ON_DEMAND};
  const int testButtons[] = {W::ID_NORMAL, W::ID_ONLY_SECONDARY, W::ID_ONLY_PRIMARY};
  for (std::int32_t v = 0; v < 16; ++v) {
    // The lowest four bits of the constant are zero, so v fills them without a clash, while the
    // bits set above them show whether the dialog leaves the rest of the flags alone.
    const std::int32_t flags = 0x7350 | v;
    e.Flags = flags;
    EXPECT_TRUE(Open<W>(
        [&] { return EditRedConnEntry(wxGetApp(), Frame(), &e, 1); },
        [&](W& d) {
          // For v = 9, binary 1001, the mode is 2 and the test is 1, so ID_ON_DEMAND and
          // ID_ONLY_SECONDARY have to be set. The value 3 has no button in either group, so
          // nothing is checked for it there, but OK still has to keep it.
          const int mode = (v >> 2) & 3, test = v & 3;
          if (mode < 3) {
            EXPECT_TRUE(wxtest::Find<wxRadioButton>(&d, modeButtons[mode])->GetValue()) << v;
          }
          if (test < 3) {
            EXPECT_TRUE(wxtest::Find<wxRadioButton>(&d, testButtons[test])->GetValue()) << v;
          }
          wxtest::Click(&d, kOk);
        }));
    EXPECT_EQ(e.Flags, flags) << v;  // unchanged, the bits no button offers too
  }
  // Picking a button of a group that held 12 or 3 replaces those bits.
  e.Flags = 0x100 | 12 | 3;
  EXPECT_TRUE(Open<W>([&] { return EditRedConnEntry(wxGetApp(), Frame(), &e, 1); },
                      [](W& d) {
                        wxRadioButton* both = wxtest::Find<wxRadioButton>(&d, W::ID_BOTH);
                        both->SetValue(true);
                        // SetValue on a radio button sends no event, so the dialog would not learn
                        // of the choice. The event of a real click is therefore built and sent by
                        // hand.
                        wxCommandEvent pick(wxEVT_RADIOBUTTON, W::ID_BOTH);
                        pick.SetEventObject(both);
                        both->GetEventHandler()->ProcessEvent(pick);
                        wxtest::Click(&d, kOk);
                      }));
  // Only the group that was picked changes: 12 becomes 4, the value of the second button, and the
  // 3 of the other group stays, so 0x10F turns into 0x107.
  EXPECT_EQ(e.Flags, 0x100 | 4 | 3);
  // A cleared time keeps the previous one; numbers are stored, over 32 bits refused.
  e = fresh;
  e.Primary.DevNr = 2;
  e.Primary.KeepAliveTime = 33;
  EXPECT_TRUE(Open<W>([&] { return EditRedConnEntry(wxGetApp(), Frame(), &e, 1); },
                      [](W& d) {
                        EXPECT_EQ(Value(&d, W::ID_KEEP1), "33");
                        Set(&d, W::ID_KEEP1, "");
                        Set(&d, W::ID_PLC2, "9");
                        Set(&d, W::ID_DEV1, "");
                        wxtest::Click(&d, kOk);
                      }));
  // An emptied field means two different things here: the keep-alive time keeps its previous 33,
  // while the emptied device number is stored as 0.
  EXPECT_EQ(e.Primary.KeepAliveTime, 33);
  EXPECT_EQ(e.Primary.DevNr, 0);
  EXPECT_EQ(e.Secondary.PlcNr, 9);
  const params::RedConnEntry kept = e;
  EXPECT_FALSE(Open<W>([&] { return EditRedConnEntry(wxGetApp(), Frame(), &e, 1); },
                       [](W& d) {
                         Set(&d, W::ID_RETRY2, "99999999999");
                         wxtest::Click(&d, kOk);
                         EXPECT_TRUE(wxtest::StillOpen(d));
                         wxtest::Click(&d, kCancel);
                       }));
  EXPECT_EQ(Bytes(e), Bytes(kept));
}

TEST_F(EntryDialogsTest, Rfc1006TsapPairsWhileTyping) {
  Start();
  using W = wPageRfc1006;
  params::Rfc1006ConnEntry& e = Device().block20.Conn[3];
  e.OwnAddress = 0;
  EXPECT_TRUE(Open<W>([&] { return EditRfc1006Entry(wxGetApp(), Frame(), &e, 3, true, false); },
                      [](W& d) {
                        EXPECT_EQ(Value(&d, W::ID_LOCAL_IP), "");
                        // Emptied without an event and then typed into, because the partner field
                        // is filled by following the keys. "TCP-1" has to appear as the codes of
                        // its five characters.
                        Set(&d, W::ID_LOC_ASC, "");
                        Type(&d, W::ID_LOC_ASC, "TCP-1");
                        EXPECT_EQ(Value(&d, W::ID_LOC_HEX), "54 43 50 2D 31");
                        Set(&d, W::ID_REM_HEX, "");
                        Type(&d, W::ID_REM_HEX, "4D 10");
                        // The byte 10 is a control character and is shown as "#". The text field
                        // is then disabled, since editing it would turn the placeholder into a
                        // real "#" and lose the byte.
                        EXPECT_EQ(Value(&d, W::ID_REM_ASC), "M#");
                        EXPECT_FALSE(Field(&d, W::ID_REM_ASC)->IsEnabled());
                        // The TSAP hex filter.
                        EXPECT_FALSE(wxtest::TypeChar(Field(&d, W::ID_REM_HEX), ':'));
                        EXPECT_FALSE(wxtest::TypeChar(Field(&d, W::ID_REM_HEX), 'g'));
                        Set(&d, W::ID_PORT, "");
                        Set(&d, W::ID_REMOTE_IP, "10.3.3.3");
                        wxtest::Click(&d, kOk);
                      }));
  EXPECT_EQ(e.LenLoc, 5);
  EXPECT_EQ(std::memcmp(e.Local, "TCP-1", 5), 0);
  EXPECT_EQ(e.LenRem, 2);
  EXPECT_EQ(e.Rem[0], 0x4D);
  // The stored byte is the one from the hexadecimal field, 0x10, and not 0x23, the code of the "#"
  // shown beside it.
  EXPECT_EQ(e.Rem[1], 0x10);
  EXPECT_EQ(e.PortNr, 102);
  EXPECT_EQ(e.OwnAddress, 0u);
  EXPECT_STREQ(e.Address, "10.3.3.3");
  // More than 16 characters or bytes put in without typing: refused.
  const params::Rfc1006ConnEntry before = e;
  // Both texts are one over the limit: 17 letters in one case and 17 pairs of digits in the other.
  // The message has to name 16, and the entry has to stay as it was.
  for (auto [id, text] :
       {std::pair{W::ID_LOC_ASC, "ABCDEFGHIJKLMNOPQ"},
        std::pair{W::ID_REM_HEX, "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 01"}}) {
    EXPECT_FALSE(Open<W>([&] { return EditRfc1006Entry(wxGetApp(), Frame(), &e, 3, true, false); },
                         [&](W& d) {
                           // As a paste or SetValue passes the typing limit.
                           Field(&d, id)->SetMaxLength(0);
                           Field(&d, id)->SetValue(text);
                           wxtest::Click(&d, kOk);
                           EXPECT_TRUE(wxtest::StillOpen(d));
                           wxtest::Click(&d, kCancel);
                         }));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].message.Find("16"), wxNOT_FOUND) << boxes_[0].message;
    EXPECT_EQ(Bytes(e), Bytes(before));
  }
  // Passive with port: only the local port changes.
  EXPECT_TRUE(Open<W>([&] { return EditRfc1006Entry(wxGetApp(), Frame(), &e, 3, true, true); },
                      [](W& d) {
                        EXPECT_FALSE(Field(&d, W::ID_LOCAL_IP)->IsEnabled());
                        EXPECT_EQ(wxtest::Find<wxStaticText>(&d, W::ID_ST_PORT)->GetLabel(),
                                  Tr("port_nummer_lokal"));
                        Set(&d, W::ID_PORT, "2000");
                        // The remote address and the TSAP are filled in although they are hidden
                        // in passive mode. Neither may reach the entry, and the port goes to
                        // OwnPortNr while PortNr keeps its value.
                        Set(&d, W::ID_REMOTE_IP, "1.1.1.1");
                        Set(&d, W::ID_LOC_HEX, "41");
                        wxtest::Click(&d, kOk);
                      }));
  params::Rfc1006ConnEntry want = before;
  want.OwnPortNr = 2000;
  EXPECT_EQ(Bytes(e), Bytes(want));
}

TEST_F(EntryDialogsTest, S5TcpipNoRfcSwitchAndPorts) {
  Start();
  using W = wPageS5Tcpip;
  params::S5TcpipConnEntry& e = Device().block13.Conn[2];
  // Starts without RFC 1006, where the ports can be edited and the TSAP fields cannot. The two
  // stored characters show that the TSAP is still displayed while it is locked, and that a port of
  // 0 is shown as "0" here and not as an empty field.
  e.boNoRFC1006 = 1;
  e.Send.PortNr = 0;
  e.Recv.PortNr = 2001;
  e.Send.LenLoc = 2;
  e.Send.Local[0] = 'A';
  e.Send.Local[1] = 'B';
  EXPECT_TRUE(Open<W>([&] { return EditS5TcpipEntry(wxGetApp(), Frame(), &e, 2); },
                      [](W& d) {
                        EXPECT_EQ(Value(&d, W::ID_PORT_SEND), "0");
                        EXPECT_EQ(Value(&d, W::ID_LOC_SEND_HEX), "41 42");
                        EXPECT_FALSE(Field(&d, W::ID_LOC_SEND_HEX)->IsEditable());
                        EXPECT_TRUE(Field(&d, W::ID_PORT_SEND)->IsEditable());
                        EXPECT_FALSE(wxtest::IsEnabled(&d, W::ID_GROUP_SEND));
                        // The switch swaps both groups at once.
                        wxCheckBox* box = wxtest::Find<wxCheckBox>(&d, W::ID_NO_RFC);
                        box->SetValue(false);
                        // As with the radio buttons, setting the box from code sends no event, so
                        // the click is sent by hand to make the dialog swap the two groups.
                        wxCommandEvent click(wxEVT_CHECKBOX, W::ID_NO_RFC);
                        click.SetEventObject(box);
                        box->GetEventHandler()->ProcessEvent(click);
                        EXPECT_TRUE(Field(&d, W::ID_LOC_SEND_HEX)->IsEditable());
                        EXPECT_FALSE(Field(&d, W::ID_PORT_SEND)->IsEditable());
                        EXPECT_TRUE(wxtest::IsEnabled(&d, W::ID_GROUP_SEND));
                        EXPECT_FALSE(wxtest::IsEnabled(&d, W::ID_GROUP_PORTS));
                        Type(&d, W::ID_REM_RECV_ASC, "S5");
                        EXPECT_EQ(Value(&d, W::ID_REM_RECV_HEX), "53 35");
                        Set(&d, W::ID_LOC_SEND_HEX, "");
                        Set(&d, W::ID_TIMEOUT, " 5000 ");
                        // A text that is no number, put into a field that is locked at this
                        // moment. It must not block OK: the ports are not read in this mode, and 0
                        // is stored instead.
                        Set(&d, W::ID_PORT_RECV, "x");
                        wxtest::Click(&d, kOk);
                      }));
  EXPECT_EQ(e.boNoRFC1006, 0);
  EXPECT_EQ(e.Send.LenLoc, 0);
  // A shortened TSAP also has its old characters cleared, so the "A" from before must not stay
  // behind the length of 0.
  EXPECT_EQ(e.Send.Local[0], 0);
  EXPECT_EQ(e.Recv.LenRem, 2);
  EXPECT_EQ(e.lTimeOut, 5000);
  EXPECT_EQ(e.Recv.PortNr, 0);  // not editable with RFC 1006: 0
  // Without RFC 1006 the ports are typed, and one beyond a port is refused.
  e.boNoRFC1006 = 1;
  const params::S5TcpipConnEntry before = e;
  EXPECT_FALSE(Open<W>([&] { return EditS5TcpipEntry(wxGetApp(), Frame(), &e, 2); },
                       [](W& d) {
                         Set(&d, W::ID_PORT_SEND, "70000");
                         wxtest::Click(&d, kOk);
                         EXPECT_TRUE(wxtest::StillOpen(d));
                         wxtest::Click(&d, kCancel);
                       }));
  EXPECT_EQ(Bytes(e), Bytes(before));
}

TEST_F(EntryDialogsTest, FiltersRefuseKeys) {
  Start();
  Open<wPageS7Proj>(
      [&] { return EditProjectedConn(wxGetApp(), Frame(), &Device().block1.Projected[5], 5, {}, nullptr); },
      [](wPageS7Proj& d) {
        // TypeChar tells whether the key got into the field. The rack takes decimal digits only,
        // while the resource field takes hexadecimal digits, small letters included.
        wxTextCtrl* rack = Field(&d, wPageS7Proj::ID_LRACK);
        EXPECT_TRUE(wxtest::TypeChar(rack, '7'));
        EXPECT_FALSE(wxtest::TypeChar(rack, 'a'));
        wxTextCtrl* res = Field(&d, wPageS7Proj::ID_LRES);
        EXPECT_TRUE(wxtest::TypeChar(res, 'f'));
        EXPECT_FALSE(wxtest::TypeChar(res, 'g'));
        // PLC-number mode: the numeric filter on the address.
        EXPECT_FALSE(wxtest::TypeChar(Field(&d, wPageS7Proj::ID_ADDRESS), 'x'));
        wxtest::Click(&d, kCancel);
      });
}

// Every own-address field refuses a text that is no IPv4 address on OK,
// with an error naming the field, and the dialog stays open with nothing
// stored (the address would otherwise go out as 0.0.0.0).
TEST_F(EntryDialogsTest, OwnAddressFieldsRefuseWhatIsNoAddress) {
  Start();
  DeviceEntry& dev = Device();
  // The projected and the routing dialog return the own address through this target and not
  // through their record. That is why it is checked separately below, next to the bytes of the
  // record.
  EntryTarget target{"10.0.0.7", 102, "10.0.0.1"};
  const EntryModes ipModes{true, true, true, false};
  struct Case {
    const char* dialog;
    int field, label;
    std::function<bool()> open;
    // A function and not a stored copy, because the bytes have to be read again after the dialog
    // has run.
    std::function<std::vector<std::uint8_t>()> stored;
  } cases[] = {
      {"projected", wPageS7Proj::ID_LOCAL_IP, wPageS7Proj::ID_ST_LOCAL_IP,
       [&] { return EditProjectedConn(wxGetApp(), Frame(), &dev.block1.Projected[4], 4, ipModes, &target); },
       [&] { return Bytes(dev.block1.Projected[4]); }},
      {"routing", wPageS7Route::ID_LOCAL_IP, wPageS7Route::ID_ST_LOCAL_IP,
       [&] { return EditRouteEntry(wxGetApp(), Frame(), &dev.block1.Routing[4], 4, ipModes, &target); },
       [&] { return Bytes(dev.block1.Routing[4]); }},
      {"s7 tcpip", wPageS7Tcpip::ID_LOCAL_IP, wPageS7Tcpip::ID_ST_LOCAL_IP,
       [&] { return EditS7TcpipEntry(wxGetApp(), Frame(), &dev.block1.Conn[4], 4, true, true); },
       [&] { return Bytes(dev.block1.Conn[4]); }},
      {"tia", wPageS7TcpipTIA::ID_LOCAL_IP, wPageS7TcpipTIA::ID_ST_LOCAL_IP,
       [&] { return EditS7TcpipTiaEntry(wxGetApp(), Frame(), &dev.block21.Conn[4], 4, true); },
       [&] { return Bytes(dev.block21.Conn[4]); }},
      {"rfc1006", wPageRfc1006::ID_LOCAL_IP, wPageRfc1006::ID_ST_LOCAL_IP,
       [&] { return EditRfc1006Entry(wxGetApp(), Frame(), &dev.block20.Conn[4], 4, true, false); },
       [&] { return Bytes(dev.block20.Conn[4]); }},
  };
  // Four ways to miss an address: a part above 255 with letters behind it, one part too few, a dot
  // too many at the end, and a good address followed by something else. The last must not be
  // accepted on the strength of its beginning.
  for (const char* typed : {"999.1.1.1abc", "10.0.0", "10.0.0.1.", "1.2.3.4 x"}) {
    for (const auto& c : cases) {
      const std::vector<std::uint8_t> before = c.stored();
      bool stillOpen = false;
      wxString name;
      // Opened by the common base class, so that the same steps serve all five dialogs; the case
      // supplies the ids of the field and its label.
      const bool ok = Open<wConnEntryDialog>(c.open, [&](wConnEntryDialog& d) {
        auto* label = wxtest::Find<wxStaticText>(&d, c.label);
        ASSERT_NE(label, nullptr);
        name = label->GetLabel();
        name.Trim();
        // The message names the field without the colon and the blanks of its label, so both are
        // taken off before searching for it.
        if (name.EndsWith(":")) name.RemoveLast();
        Set(&d, c.field, typed);
        wxtest::Click(&d, kOk);
        stillOpen = wxtest::StillOpen(d);
        if (stillOpen) wxtest::Click(&d, kCancel);
      });
      const std::string what = std::string(c.dialog) + ": " + typed;
      EXPECT_FALSE(ok) << what;
      EXPECT_TRUE(stillOpen) << what;
      ASSERT_EQ(boxes_.size(), 1u) << what;
      EXPECT_TRUE(boxes_[0].style & wxICON_ERROR) << what;
      // An empty name would be found in any text, and the search in the message below would then
      // pass without proving anything.
      EXPECT_FALSE(name.empty()) << what;
      EXPECT_NE(boxes_[0].message.Find(name), wxNOT_FOUND) << what << ": " << boxes_[0].message;
      EXPECT_EQ(c.stored(), before) << what;
      EXPECT_EQ(target.localIp, "10.0.0.1") << what;
    }
  }
  // An address, or nothing, is taken.
  for (const char* typed : {"192.168.0.9", ""}) {
    // An empty own address is as good as a real one and comes back empty. The projected dialog
    // stands for the others here.
    EXPECT_TRUE(Open<wConnEntryDialog>(cases[0].open, [&](wConnEntryDialog& d) {
      Set(&d, wPageS7Proj::ID_LOCAL_IP, typed);
      wxtest::Click(&d, kOk);
    })) << typed;
    EXPECT_TRUE(boxes_.empty()) << typed;
    EXPECT_EQ(target.localIp, typed);
  }
}

// ---- save and reload ----

TEST_F(EntryDialogsTest, ChangesSurviveSaveAndReload) {
  Start();
  DeviceEntry& dev = Device(0);
  EXPECT_TRUE(Open<wPageS7Tcpip>(
      [&] { return EditS7TcpipEntry(wxGetApp(), Frame(), &dev.block1.Conn[0], 0, true, true); },
      [](wPageS7Tcpip& d) {
        Set(&d, wPageS7Tcpip::ID_AGNR, "3");
        Set(&d, wPageS7Tcpip::ID_IP, "10.4.4.4");
        Set(&d, wPageS7Tcpip::ID_SLOT, "2");
        Set(&d, wPageS7Tcpip::ID_PORT, "1102");
        Set(&d, wPageS7Tcpip::ID_LOCAL_IP, "10.4.4.1");
        wxtest::Click(&d, kOk);
      }));
  EXPECT_TRUE(Open<wPageS7Proj>(
      [&] { return EditProjectedConn(wxGetApp(), Frame(), &dev.block1.Projected[0], 0, {}, nullptr); },
      [](wPageS7Proj& d) {
        Set(&d, wPageS7Proj::ID_ADDRESS, "6");
        Set(&d, wPageS7Proj::ID_RSLOT, "3");
        wxtest::Click(&d, kOk);
      }));
  EXPECT_TRUE(Open<wPageS7Route>(
      [&] { return EditRouteEntry(wxGetApp(), Frame(), &dev.block1.Routing[0], 0, {}, nullptr); },
      [](wPageS7Route& d) {
        Set(&d, wPageS7Route::ID_BUS, "8");
        Set(&d, wPageS7Route::ID_SUBNET, "0012-0003");
        Set(&d, wPageS7Route::ID_DEST, "10.1.2.3");
        wxtest::Click(&d, kOk);
      }));
  EXPECT_TRUE(Open<wPageS7TcpipTIA>(
      [&] { return EditS7TcpipTiaEntry(wxGetApp(), Frame(), &dev.block21.Conn[0], 0, false); },
      [](wPageS7TcpipTIA& d) {
        Set(&d, wPageS7TcpipTIA::ID_IP, "10.5.5.5");
        wxtest::Click(&d, kOk);
      }));
  EXPECT_TRUE(Open<wPageRedConn>([&] { return EditRedConnEntry(wxGetApp(), Frame(), &dev.block19.Conn[0], 0); },
                                 [](wPageRedConn& d) {
                                   Set(&d, wPageRedConn::ID_DEV1, "4");
                                   Set(&d, wPageRedConn::ID_DEV2, "5");
                                   wxtest::Click(&d, kOk);
                                 }));
  EXPECT_TRUE(Open<wPageRfc1006>(
      [&] { return EditRfc1006Entry(wxGetApp(), Frame(), &dev.block20.Conn[0], 0, false, false); },
      [](wPageRfc1006& d) {
        Set(&d, wPageRfc1006::ID_REMOTE_IP, "10.6.6.6");
        Set(&d, wPageRfc1006::ID_LOC_HEX, "54 43 50");
        wxtest::Click(&d, kOk);
      }));
  EXPECT_TRUE(Open<wPageS5Tcpip>([&] { return EditS5TcpipEntry(wxGetApp(), Frame(), &dev.block13.Conn[0], 0); },
                                 [](wPageS5Tcpip& d) {
                                   Set(&d, wPageS5Tcpip::ID_IP, "10.7.7.7");
                                   Set(&d, wPageS5Tcpip::ID_REM_RECV_HEX, "31 32");
                                   wxtest::Click(&d, kOk);
                                 }));
  dev.block0.Count = 1;  // the device file holds the used connections only
  EXPECT_TRUE(Open<wPageS7Proj>([&] { return EditS7ConnIeEntry(wxGetApp(), Frame(), &dev.block0.Conn[0], 0); },
                                [](wPageS7Proj& d) {
                                  Set(&d, wPageS7Proj::ID_ADDRESS, "10.8.8.8");
                                  wxtest::Click(&d, kOk);
                                }));
  // A copy taken before saving, since dev refers to the table itself, which is emptied and loaded
  // again below.
  const DeviceEntry edited = dev;
  ASSERT_TRUE(app().SaveAll());
  const fs::path file = para_ / "Tarlin40CfgDev0000.xml";
  ASSERT_TRUE(fs::exists(file));
  const std::string text = configtest::ReadFile(file);
  for (const char* piece :
       {"10.4.4.4", "OwnAddress", "10.5.5.5", "10.6.6.6", "10.7.7.7", "10.8.8.8"})
    EXPECT_NE(text.find(piece), std::string::npos) << piece;
  // Wipes the entry in the working table, so that the values compared afterwards can only come
  // from the file. Without this, a load that did nothing would pass.
  std::memset(&dev, 0, sizeof dev);
  ASSERT_TRUE(app().Devices()->LoadAllDevices(para_.generic_string()));
  // Looked up again after loading instead of going on with the earlier reference.
  const DeviceEntry& back = Device(0);
  // Only the edited entries are compared, each as a whole, so fields the dialogs do not offer have
  // to survive the file as well.
  EXPECT_EQ(Bytes(back.block1.Conn[0]), Bytes(edited.block1.Conn[0]));
  EXPECT_EQ(Bytes(back.block1.Projected[0]), Bytes(edited.block1.Projected[0]));
  EXPECT_EQ(Bytes(back.block1.Routing[0]), Bytes(edited.block1.Routing[0]));
  EXPECT_EQ(Bytes(back.block21.Conn[0]), Bytes(edited.block21.Conn[0]));
  EXPECT_EQ(Bytes(back.block19.Conn[0]), Bytes(edited.block19.Conn[0]));
  EXPECT_EQ(Bytes(back.block20.Conn[0]), Bytes(edited.block20.Conn[0]));
  EXPECT_EQ(Bytes(back.block13.Conn[0]), Bytes(edited.block13.Conn[0]));
  EXPECT_EQ(Bytes(back.block0.Conn[0]), Bytes(edited.block0.Conn[0]));
  // And the dialogs show them again.
  Open<wPageS7Tcpip>(
      [&] { return EditS7TcpipEntry(wxGetApp(), Frame(), &Device(0).block1.Conn[0], 0, true, true); },
      [](wPageS7Tcpip& d) {
        EXPECT_EQ(Value(&d, wPageS7Tcpip::ID_IP), "10.4.4.4");
        EXPECT_EQ(Value(&d, wPageS7Tcpip::ID_LOCAL_IP), "10.4.4.1");
        wxtest::Click(&d, kCancel);
      });
}

}  // namespace

// One application object is made for the whole run; each test starts the program in it and
// releases it again through the fixture.
int main(int argc, char** argv) {
  return wxtest::RunAllTests(argc, argv, new config::TarlinConfigApp);
}
