// The OPC connection dialog opened from the main window's connection page
// (New, Edit) and driven by control id inside its modal loop: each case of
// the table is checked in the connection table and, after a save, in
// "gantre.xml" as a fresh reader finds it.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "config/dialogs/wdlg_opc_conn.h"
#include "config/frame/field_refusal.h"
#include "config/app/tarlin_config_app.h"
#include "tests/config/opc_window_fixture.h"
#include "tests/support/test_paths.h"

using config::wDlgOpcConn;
using config::wFrmMain;

namespace {

// Indexes into the connection table, device * 127 + PLC number: 1, 7, 4 and 6 are PLCs of device
// 0, and kP = 127 + 5 = 132 is PLC 5 of device 1.
constexpr int kA = 1, kB = 7, kRs = 4, kUnnamed = 6, kP = 127 + 5;
// Marks a cache age or read gap that a row leaves uncompared. -1 could not serve, since rows
// expect -1 as a stored age.
constexpr int kSkip = INT_MIN;

// What one record must hold after OK. With used false the other members are ignored; with used
// true the defaults are compared as well, so a row expecting slot 2 has to spell it out, while a
// rack or slot left out means -1.
struct Rec {
  int index;
  bool used;
  const char* name = "";
  const char* partner = "";
  int primary = 0;
  int rack = -1;
  int slot = -1;
  int age = kSkip;
  int gap = kSkip;
};

// One row: how the program starts, what is done in the dialog, and what must have come of it. The
// members are filled by position in kCases, so a new one belongs at the end with a default, or
// every row shifts.
struct ConnCase {
  const char* title;
  std::string settings;
  int edit;                       // -1: New, else the record edited
  // A map iterates by ascending key, so the texts are set in the order of the control ids,
  // whatever order the row lists them in.
  std::map<int, wxString> fields; // control id -> text typed
  int primary = -1;               // -1 untouched
  const char* reserve = nullptr;  // the reserve picked
  std::vector<int> answers;       // to the message boxes, in order
  // The number of boxes must match exactly; an empty list therefore demands that no box appeared.
  std::vector<std::string> boxes; // their texts: a key, or "~" and a part
  bool open = false;              // the dialog stayed open after OK
  std::vector<Rec> records;
  bool optimisation = false;      // its fields shown
  // Read as the dialog opens, before the driver types anything, so it tells what was loaded and
  // not what the row entered. The same holds for optimisation and reserveEnabled.
  const char* shownReserve = "";  // the reserve the dialog showed
  bool reserveEnabled = false;
};

// One character more than the 31 which the refusal of this name has to mention.
std::string Name32() { return std::string(32, 'x'); }

// The case by its title in the test listing.
void PrintTo(const ConnCase& c, std::ostream* os) { *os << c.title; }

// The texts for 1019 and 1020 decide the record: "2" and "9" must end at 2 * 127 + 9 = 263.
// Refused rows expect the dialog open and the target record unused. In the move rows connection A
// goes from index 1 to another number, and B, whose partner is A, must still name A afterwards; in
// the rename rows B's partner has to follow to the new name. Rows with an empty settings text
// expect the reserve box disabled, those with Redundancy 1 expect it enabled.
const ConnCase kCases[] = {
    {"NewUnnamedTakesTheStandardLabel", "", -1, {{1019, "0"}, {1020, "2"}}, -1, nullptr, {}, {},
     false, {{2, true}, {kA, true, "A", "", 0, 0, 2}}},
    {"StandardLabelOfItsOwnNumbersAccepted", "", -1, {{1019, "0"}, {1020, "2"}, {1023, "0.2"}},
     -1, nullptr, {}, {}, false, {{2, true, "0.2"}}},
    {"StandardLabelOfOtherNumbersRefused", "", -1, {{1019, "1"}, {1020, "2"}, {1023, "0.2"}},
     -1, nullptr, {}, {"message_illegal_std_opc_connection_name"}, true, {{127 + 2, false}}},
    {"StandardLabelWithATrailingBlankRefused", "", -1,
     {{1019, "0"}, {1020, "3"}, {1023, "0.2 "}}, -1, nullptr, {},
     {"message_illegal_std_opc_connection_name"}, true, {{3, false}}},
    {"LabelWithATrailingLetterIsAName", "", -1, {{1019, "0"}, {1020, "3"}, {1023, "0.2x"}}, -1,
     nullptr, {}, {}, false, {{3, true, "0.2x"}}},
    {"DuplicateNameRefused", "", -1, {{1019, "0"}, {1020, "3"}, {1023, "A"}}, -1, nullptr, {},
     {"message_existing_opc_connection_name"}, true, {{3, false}, {kA, true, "A", "", 0, 0, 2}}},
    {"ReserveNeedsAName", "<Redundancy>1</Redundancy>", -1, {{1019, "0"}, {1020, "3"}}, -1, "P",
     {}, {"message_need_opc_connection_name_reserve"}, true, {{3, false}, {kP, true, "P", "", 1}},
     false, "", true},
    {"ReserveEqualToTheOverwrittenConnectionRefused", "<Redundancy>1</Redundancy>", -1,
     {{1019, "0"}, {1020, "1"}, {1023, "D"}}, -1, "A", {wxID_YES},
     {"question_existing_opc_connection", "message_opc_connection_equal_reserve"}, true,
     {{kA, true, "A", "", 0, 0, 2}}, false, "", true},
    {"MoveAnsweredYesOverwritesAndKeepsTheReserve", "", kA, {{1020, "6"}}, -1, nullptr,
     {wxID_YES}, {"question_existing_opc_connection"}, false,
     {{kA, false}, {kUnnamed, true, "A", "", 0, 0, 2}, {kB, true, "B", "A"}}, false, "B"},
    {"MoveAnsweredNoEndsWithoutChange", "", kA, {{1020, "6"}}, -1, nullptr, {wxID_NO},
     {"question_existing_opc_connection"}, false,
     {{kA, true, "A", "", 0, 0, 2}, {kUnnamed, true}, {kB, true, "B", "A"}}, false, "B"},
    {"MoveAnsweredCancelStaysOpen", "", kA, {{1020, "6"}}, -1, nullptr, {wxID_CANCEL},
     {"question_existing_opc_connection"}, true,
     {{kA, true, "A", "", 0, 0, 2}, {kUnnamed, true}}, false, "B"},
    {"MoveToAFreeNumberDeletesTheOldRecord", "", kA, {{1019, "2"}, {1020, "9"}}, -1, nullptr, {},
     {}, false, {{kA, false}, {2 * 127 + 9, true, "A", "", 0, 0, 2}, {kB, true, "B", "A"}},
     false, "B"},
    {"PrimaryClearedOnEveryOtherDevice", "", -1, {{1019, "0"}, {1020, "3"}, {1023, "Q"}}, 1,
     nullptr, {}, {}, false, {{3, true, "Q", "", 1}, {kP, true, "P", "", 0}}},
    {"RenameKeepsTheReserveLinked", "", kA, {{1023, "A2"}}, -1, nullptr, {}, {}, false,
     {{kA, true, "A2", "", 0, 0, 2}, {kB, true, "B", "A2"}}, false, "B"},
    {"RenameWithRedundancyOffersTheCandidates", "<Redundancy>1</Redundancy>", kA,
     {{1023, "A3"}}, -1, nullptr, {}, {}, false, {{kB, true, "B", "A3"}}, false, "B", true},
    {"EmptyRackAndSlotStoreMinusOne", "", kA, {{1021, ""}, {1022, ""}}, -1, nullptr, {}, {},
     false, {{kA, true, "A", "", 0, -1, -1}}, false, "B"},
    {"RackMinusOneSlotFiveStaysAsLoaded", "", kRs, {}, -1, nullptr, {}, {}, false,
     {{kRs, true, "Rs", "", 0, -1, 5}}},
    {"HiddenOptimisationStoresTheDefaults", "", -1, {{1019, "0"}, {1020, "3"}}, -1, nullptr, {},
     {}, false, {{3, true, "", "", 0, -1, -1, -1, 11}}},
    {"ShownOptimisationStoresItsFields", "<PLCOptimization>1</PLCOptimization>", -1,
     {{1019, "0"}, {1020, "3"}, {1025, "500"}, {1027, "20"}}, -1, nullptr, {}, {}, false,
     {{3, true, "", "", 0, -1, -1, 500, 20}}, true},
    {"NameOf32CharactersRefused", "", -1, {{1019, "0"}, {1020, "3"}, {1023, Name32()}}, -1,
     nullptr, {}, {"~31"}, true, {{3, false}}},
    {"DeviceBeyondTheCountRefusedNamingTheRange", "", -1, {{1019, "4"}, {1020, "3"}}, -1,
     nullptr, {}, {"~3"}, true, {{3, false}}},
    {"EmptyDeviceRefused", "", -1, {{1020, "3"}}, -1, nullptr, {}, {"~3"}, true, {{3, false}}},
    {"PlcNumberAbove126Refused", "", -1, {{1019, "0"}, {1020, "127"}}, -1, nullptr, {},
     {"~126"}, true, {{127, false}}},
    {"TimeBeyond32BitsRefused", "", -1, {{1019, "0"}, {1020, "3"}, {1047, "99999999999"}}, -1,
     nullptr, {}, {"~2147483647"}, true, {{3, false}}},
};

// Joins the window fixture to the table. gtest builds a new fixture object for each row, so no row
// sees the members another row left behind.
class OpcConnDialogTest : public configtest::OpcWindowTest,
                          public ::testing::WithParamInterface<ConnCase> {};

// Filled by the driver while the dialog is up and compared after the modal loop has ended, when
// the controls can no longer be asked.
struct Seen {
  bool optimisation = false;
  wxString reserve;
  bool reserveEnabled = false;
  bool open = false;
};

// The click near the middle does the work: it opens the dialog, the driver runs inside its modal
// loop, and the click returns once the dialog has ended. What was seen, the boxes, the table in
// memory and the saved file are then compared in that order.
TEST_P(OpcConnDialogTest, TableAndFileAfterOk) {
  const ConnCase& c = GetParam();
  StartOpc(c.settings);
  if (c.edit >= 0) {
    ASSERT_TRUE(SelectConn(c.edit));
  }
  Seen seen;
  // Has to exist, with its answers and driver set, before the button is clicked, because the click
  // does not come back until the dialog is over.
  wxtest::ModalScript script;
  script.answers.assign(c.answers.begin(), c.answers.end());
  script.driver = [&](wxDialog& d) {
    // The three readings come before any typing; taken later they could show the effect of the
    // row's own input.
    seen.optimisation = d.FindWindow(wDlgOpcConn::ID_MAX_AGE)->IsShown();
    auto* reserve = wxtest::Find<wxComboBox>(&d, wDlgOpcConn::ID_RESERVE);
    seen.reserve = reserve->GetValue();
    seen.reserveEnabled = reserve->IsEnabled();
    for (const auto& [id, text] : c.fields) wxtest::Find<wxTextCtrl>(&d, id)->SetValue(text);
    if (c.primary >= 0)
      wxtest::Find<wxCheckBox>(&d, wDlgOpcConn::ID_PRIMARY)->SetValue(c.primary != 0);
    if (c.reserve != nullptr) {
      // The second argument makes the search case-sensitive. EXPECT lets the driver carry on after
      // a miss, where an ASSERT would return before OK is clicked and before the EndModal below.
      const int item = reserve->FindString(c.reserve, true);
      EXPECT_NE(item, wxNOT_FOUND);
      reserve->SetSelection(item);
    }
    wxtest::Click(&d, wDlgOpcConn::ID_OK);
    // A refused OK leaves the dialog modal. It is then ended as cancelled, or the loop would go on
    // and the click that opened it would not return.
    seen.open = d.IsModal();
    if (seen.open) d.EndModal(wxID_CANCEL);
  };
  wxtest::Click(Frame(), c.edit >= 0 ? wFrmMain::ID_CONN_EDIT : wFrmMain::ID_CONN_NEW);
  EXPECT_EQ(script.dialogsShown, 1);
  EXPECT_EQ(seen.open, c.open);
  EXPECT_EQ(seen.optimisation, c.optimisation);
  EXPECT_EQ(Text(seen.reserve), c.shownReserve);
  EXPECT_EQ(seen.reserveEnabled, c.reserveEnabled);
  // Fatal on purpose: the loop below indexes the recorded boxes by the expected ones and would run
  // past the end if fewer had come.
  ASSERT_EQ(script.boxes.size(), c.boxes.size());
  for (size_t i = 0; i < c.boxes.size(); ++i) {
    const std::string& b = c.boxes[i];
    // "~" asks for a part of the text: "~126" is met by a message with 126 anywhere in it. Other
    // entries are keys whose whole translated text must match.
    if (b[0] == '~') {
      EXPECT_NE(Text(script.boxes[i].message).find(b.substr(1)), std::string::npos)
          << Text(script.boxes[i].message);
    } else {
      EXPECT_EQ(script.boxes[i].message, Says(b.c_str()));
    }
  }

  // One set of expectations serves both the table in memory and the table read back from the file.
  // An ASSERT in here leaves the lambda and not the test, so the file is still checked after a
  // failure in the table.
  auto check = [&](config::OpcData& opc, const char* where) {
    SCOPED_TRACE(where);
    for (const Rec& r : c.records) {
      SCOPED_TRACE(r.index);
      const config::OpcConnRecord* rec = opc.GetOpcConnAt(r.index);
      ASSERT_NE(rec, nullptr);
      // A record fresh from the dialog is New, one read from the file is Stored. Either counts as
      // in use, which lets the same row hold before and after the save.
      const bool used = rec->New != 0 || rec->Stored != 0;
      EXPECT_EQ(used, r.used);
      if (!r.used) continue;
      EXPECT_EQ(configtest::NameOf(rec), r.name);
      EXPECT_EQ(configtest::PartnerOf(rec), r.partner);
      EXPECT_EQ(rec->Primary, r.primary);
      EXPECT_EQ(rec->RackNr, r.rack);
      EXPECT_EQ(rec->SlotNr, r.slot);
      if (r.age != kSkip) {
        EXPECT_EQ(rec->MaxCacheAge, r.age);
      }
      if (r.gap != kSkip) {
        EXPECT_EQ(rec->MaxReadReqGap, r.gap);
      }
      // A connection without a name is labelled by its numbers: index 6 gives 6 / 127 = 0 and 6 %
      // 127 = 6, so "0.6"; index 132 would give "1.5".
      const std::string label = r.name[0] != '\0'
                                    ? std::string(r.name)
                                    : std::to_string(r.index / 127) + "." +
                                          std::to_string(r.index % 127);
      EXPECT_EQ(opc.GetOpcConnLabel(r.index, false), label);
    }
  };
  // The table is looked at before the save, because saving settles the New and Deleted marks and
  // could hide a wrong state left by the dialog.
  check(Opc(), "table");
  ASSERT_TRUE(Opc().WriteOpcConfigFile());
  auto file = ReadBack();
  check(file->opc, "gantre.xml");
}

// The titles become part of the test names, so they must be unique and hold letters and digits
// without blanks.
INSTANTIATE_TEST_SUITE_P(Cases, OpcConnDialogTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ConnCase>& p) { return std::string(p.param.title); });

// The symbol entries of the library stand-in list a project's programs;
// the choosers fill the project and alias fields and the clear buttons
// empty them.
wxString g_Chosen;
// Takes the place of the file dialog. It hands out whatever g_Chosen holds at the moment of the
// click; an empty g_Chosen answers false, as if nothing had been chosen.
bool ChooseScripted(wxWindow*, const wxString&, const wxString&, wxString* path) {
  *path = g_Chosen;
  return !g_Chosen.empty();
}

class OpcConnProjectTest : public configtest::OpcWindowTest {
 protected:
  // The chooser is static state of the dialog class. Resetting it in the destructor also covers a
  // test that a failed ASSERT ended early.
  ~OpcConnProjectTest() override { wDlgOpcConn::SetPathChooser(nullptr); }
};

// Follows one edit of connection A: the programs of the stored project are listed, the project is
// cleared, another project and an alias file are chosen, and OK has to store the new paths.
TEST_F(OpcConnProjectTest, ProgramsOfTheProjectAndTheChoosers) {
  namespace fs = std::filesystem;
  // Without overwrite_existing the copy would throw if the program folder already held a file of
  // that name.
  fs::copy_file(fs::path(testpaths::kTarlin40SymDir) / ZUV_TARLIN40_FILE, program_ / ZUV_TARLIN40_FILE,
                fs::copy_options::overwrite_existing);
  const fs::path project = root_.path() / "proj.s7p";
  const fs::path other = root_.path() / "other.s7p";
  configtest::WriteFile(project, "P1\nS7-Programm(2)\n");
  configtest::WriteFile(other, "Q1\nQ2\n");
  // The program is written in small letters here while the project lists "S7-Programm(2)"; the
  // selection expected below shows that the case must not matter.
  StartOpc("", "<Device DevNr=\"0\"><PLCs><PLC PLCNr=\"1\" Name=\"A\"><STEP7Project Path=\"" +
                   project.string() + "\" Program=\"s7-programm(2)\"/></PLC></PLCs></Device>");
  wDlgOpcConn::SetPathChooser(&ChooseScripted);
  ASSERT_TRUE(SelectConn(kA));
  std::vector<wxString> listed, afterChoice;
  wxString selected;
  bool clearedDisabled = false, aliasClearEnabled = false;
  wxtest::ModalScript script;
  script.driver = [&](wxDialog& d) {
    auto* programs = wxtest::Find<wxComboBox>(&d, wDlgOpcConn::ID_PROGRAM);
    for (unsigned i = 0; i < programs->GetCount(); ++i) listed.push_back(programs->GetString(i));
    selected = programs->GetStringSelection();
    wxtest::Click(&d, wDlgOpcConn::ID_PROJECT_CLEAR);
    clearedDisabled = !programs->IsEnabled() && !d.FindWindow(wDlgOpcConn::ID_PROJECT_CLEAR)->IsEnabled();
    // Set before the click, since the chooser reads it while the click is handled. The same
    // variable serves the alias file afterwards.
    g_Chosen = config::FromUtf8(other.string());
    wxtest::Click(&d, wDlgOpcConn::ID_PROJECT_SEL);
    for (unsigned i = 0; i < programs->GetCount(); ++i) afterChoice.push_back(programs->GetString(i));
    g_Chosen = "/alias/file.txt";
    wxtest::Click(&d, wDlgOpcConn::ID_ALIAS_SEL);
    aliasClearEnabled = d.FindWindow(wDlgOpcConn::ID_ALIAS_CLEAR)->IsEnabled();
    wxtest::Click(&d, wDlgOpcConn::ID_OK);
  };
  wxtest::Click(Frame(), wFrmMain::ID_CONN_EDIT);
  EXPECT_EQ(listed, (std::vector<wxString>{"P1", "S7-Programm(2)"}));
  EXPECT_EQ(selected, "S7-Programm(2)");
  EXPECT_TRUE(clearedDisabled);
  EXPECT_EQ(afterChoice, (std::vector<wxString>{"Q1", "Q2"}));
  EXPECT_TRUE(aliasClearEnabled);
  const config::OpcConnRecord* r = Opc().GetOpcConnAt(kA);
  EXPECT_EQ(std::string(r->ProjectPath), other.string());
  // The driver never picks a program, so this is the first one of the newly chosen project and no
  // leftover of the old "S7-Programm(2)".
  EXPECT_EQ(std::string(r->ProjectProgram), "Q1");
  EXPECT_EQ(std::string(r->AliasFile), "/alias/file.txt");
  EXPECT_EQ(Rows()[0][5], "/alias/file.txt");
}

// The name, the project and the alias file lost a letter outside the code
// page to "?": each is refused naming its field, and nothing is stored.
TEST_F(OpcConnProjectTest, LettersOutsideTheCodePageAreRefusedNamingTheField) {
  StartOpc("");
  wDlgOpcConn::SetPathChooser(&ChooseScripted);
  // The literal is split before the d because a hex escape takes all the hex digits that follow:
  // "\xB3d" would be read as one escape.
  const wxString foreign = wxString::FromUTF8("/\xC5\x81\xC3\xB3" "d\xC5\xBA");
  // Each row names the control whose label the refusal must quote and the action that brings the
  // foreign letters in. The actions run inside the driver, so they may use the open dialog.
  const struct {
    const char* what;
    int labelId;
    std::function<void(wxDialog&)> act;
  } cases[] = {
      {"name", wDlgOpcConn::ID_NAME_LABEL,
       [&](wxDialog& d) { wxtest::Find<wxTextCtrl>(&d, wDlgOpcConn::ID_NAME)->SetValue(foreign); }},
      {"project", wDlgOpcConn::ID_PROJECT_LABEL,
       [&](wxDialog& d) {
         g_Chosen = foreign + ".s7p";
         wxtest::Click(&d, wDlgOpcConn::ID_PROJECT_SEL);
       }},
      {"alias file", wDlgOpcConn::ID_ALIAS_BOX,
       [&](wxDialog& d) {
         g_Chosen = foreign + "/alias.txt";
         wxtest::Click(&d, wDlgOpcConn::ID_ALIAS_SEL);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    wxString label;
    bool open = false;
    wxtest::ModalScript script;
    script.driver = [&](wxDialog& d) {
      // Copied while the dialog is open; the expected message is put together after it has gone.
      label = config::FieldLabelText(d.FindWindow(c.labelId));
      // A valid device and number leave the foreign letters as the one thing to refuse, which the
      // count of exactly one box relies on.
      wxtest::Find<wxTextCtrl>(&d, wDlgOpcConn::ID_DEV)->SetValue("0");
      wxtest::Find<wxTextCtrl>(&d, wDlgOpcConn::ID_PLC)->SetValue("3");
      c.act(d);
      wxtest::Click(&d, wDlgOpcConn::ID_OK);
      open = d.IsModal();
      if (open) d.EndModal(wxID_CANCEL);
    };
    wxtest::Click(Frame(), wFrmMain::ID_CONN_NEW);
    EXPECT_TRUE(open);
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].message, config::CodePageCharsText(label));
    // Device 0, PLC 3 is index 3. It must be free again after each refusal, as the next row uses
    // the same numbers.
    const config::OpcConnRecord* r = Opc().GetOpcConnAt(3);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->New, 0);
    EXPECT_EQ(r->Stored, 0);
  }
}


// "gantre.xml" written by hand: times and gaps outside their fields' ranges
// and more trace backups than the server keeps. The connection dialog's OK
// untouched keeps the values, the options page shows the backups as the
// store keeps them, and the window closes without a refusal.
class OpcFileValuesTest : public configtest::OpcWindowTest {
 protected:
  // 70 backups, a time of -5, an age of -7 and a gap of -3: the first gets corrected to 50, the
  // other three must come through an untouched OK as they are.
  static constexpr const char* kTooManyBackups =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
      "<Telvar><Trace><TraceFile MaxBackups=\"70\"/></Trace><Devices>"
      "<Device DevNr=\"0\"><PLCs><PLC PLCNr=\"1\" Name=\"A\" TimeSYNC=\"-5\">"
      "<Options MaxCacheAge=\"-7\" MaxReadReqGap=\"-3\"/></PLC></PLCs></Device>"
      "</Devices></Telvar>\n";
};

TEST_F(OpcFileValuesTest, ValuesOfTheFileOutsideTheRangesBlockNoWindow) {
  // The file must be there before Start, which brings up the window that reads it.
  configtest::WriteFile(para_ / config::kOpcConfigFileName, kTooManyBackups);
  // PLCOptimization is on so that the age and gap fields are shown, and their out-of-range values
  // really pass through OK.
  Start("<OpcConfig>1</OpcConfig><DeviceCount>4</DeviceCount><PLCOptimization>1</PLCOptimization>",
        "S7_TCPIP,S7_ZVPRO");
  const std::int32_t index = Opc().OpcConnIndex(0, 1);
  ASSERT_TRUE(SelectConn(index));
  bool open = true;
  wxtest::ModalScript script;
  script.driver = [&](wxDialog& d) {
    wxtest::Click(&d, wDlgOpcConn::ID_OK);
    open = d.IsModal();
    if (open) d.EndModal(wxID_CANCEL);
  };
  wxtest::Click(Frame(), wFrmMain::ID_CONN_EDIT);
  EXPECT_FALSE(open);
  // The streamed part is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(script.boxes.empty()) << Text(script.boxes.front().message);
  const config::OpcConnRecord* r = Opc().GetOpcConnAt(index);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->TimeSYNC, -5);
  EXPECT_EQ(r->MaxCacheAge, -7);
  EXPECT_EQ(r->MaxReadReqGap, -3);

  // The cast gives null if the control of that name is of another class, and the ASSERT below then
  // stops the test before it is used.
  auto* backups = dynamic_cast<wxTextCtrl*>(
      Frame()->FindWindow(wFrmMain::ID_PAGE_OPC_OPTIONS)->FindWindow("m_ebMaxFiles"));
  ASSERT_NE(backups, nullptr);
  EXPECT_EQ(backups->GetValue(), "50");
  ASSERT_TRUE(Frame()->StoreOpcOptions());
  EXPECT_EQ(Opc().GetOpcSettings()->TraceFileMaxBackups, 50u);
  EXPECT_TRUE(script.boxes.empty());
  // A save of another setting writes the corrected number.
  Opc().GetOpcSettings()->HTTPPort = 8081;
  ASSERT_TRUE(Opc().WriteOpcConfigFile());
  EXPECT_NE(configtest::ReadFile(para_ / config::kOpcConfigFileName).find("MaxBackups=\"50\""),
            std::string::npos);
}

// The program's correction of the backups is no change of the user's: the
// store finds nothing changed, Cancel asks no save question and the file
// stays as it was (so the next start finds it as this one did).
TEST_F(OpcFileValuesTest, TheProgramsOwnCorrectionAsksNoSaveQuestion) {
  const std::filesystem::path file = para_ / config::kOpcConfigFileName;
  configtest::WriteFile(file, kTooManyBackups);
  // With AskSaveCancel on, a change would bring up the question at Cancel; that is what gives the
  // empty list of boxes below its meaning.
  Start("<OpcConfig>1</OpcConfig><DeviceCount>4</DeviceCount><AskSaveCancel>1</AskSaveCancel>",
        "S7_TCPIP,S7_ZVPRO");
  // Changes of the devices are written first, so they cannot be what a question at Cancel is
  // about.
  ASSERT_TRUE(app().Devices()->WriteChangedDevices());
  ASSERT_TRUE(Frame()->StoreOpcOptions());
  EXPECT_EQ(Opc().GetOpcSettings()->TraceFileMaxBackups, 50u);
  EXPECT_FALSE(Opc().IsOpcDataChanged());
  wxtest::ModalScript script;
  // An answer kept ready in case the question does come: the test then fails on the recorded box.
  script.answers.push_back(wxID_NO);
  wxtest::Click(Frame(), wFrmMain::ID_CANCEL);
  // wxWidgets deletes a closed top-level window later, from the event loop, so events must run
  // before the frame can be expected gone.
  wxtest::ProcessEvents();
  EXPECT_TRUE(script.boxes.empty()) << Text(script.boxes.front().message);
  EXPECT_EQ(Frame(), nullptr);
  EXPECT_EQ(configtest::ReadFile(file), kTooManyBackups);
}

}  // namespace

int main(int argc, char** argv) {
  return wxtest::RunAllTests(argc, argv, new config::TarlinConfigApp);
}
