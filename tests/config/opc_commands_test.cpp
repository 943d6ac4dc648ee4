// The main window's OPC connection page in this process under Xvfb: its
// list and columns, delete, the bus scan and the connection test against
// the library stand-in (each stage's failure shown with its caption and the
// stages reached undone in reverse), and the demo client start.
#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "config/dialogs/wdlg_opc_scan.h"
#include "config/frame/choice_lists.h"
#include "config/model/device_table.h"
#include "config/model/format_check.h"
#include "config/app/tarlin_config_app.h"
#include "tests/config/opc_window_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/test_paths.h"


namespace fs = std::filesystem;
using config::wDlgOpcScan;
using config::wFrmMain;
using configtest::NameOf;
using configtest::PartnerOf;

namespace {

// Positions in the connection table, which has 127 places for each device. For device 0 the
// position equals the PLC number; PLC 5 of device 1 is at 127 + 5.
constexpr int kA = 1, kB = 7, kRs = 4, kUnnamed = 6;

class OpcCommandsTest : public configtest::OpcWindowTest {
 protected:
  // Scans the device typed into the scan dialog; the boxes shown.
  std::vector<wxtest::ShownBox> Scan(const wxString& device, std::vector<int> answers = {}) {
    // The script has to exist before the click, because the dialog is modal and the click returns
    // only after it has closed. The driver fills in and confirms the dialog while it is open; the
    // answers are for message boxes.
    wxtest::ModalScript script;
    script.answers.assign(answers.begin(), answers.end());
    script.driver = [&](wxDialog& d) {
      wxtest::Find<wxTextCtrl>(&d, wDlgOpcScan::ID_DEV_NR)->SetValue(device);
      wxtest::Click(&d, wDlgOpcScan::ID_OK);
    };
    wxtest::Click(Frame(), wFrmMain::ID_CONN_FIND);
    // The scan dialog is counted here, whereas message boxes are collected in boxes. A save
    // question answered with Cancel would leave this at 0.
    EXPECT_EQ(script.dialogsShown, 1);
    return script.boxes;
  }

  // For commands that may show message boxes but no dialog of their own; a dialog appearing here
  // is an error.
  std::vector<wxtest::ShownBox> ClickWithBoxes(int id, std::vector<int> answers = {}) {
    wxtest::ModalScript script;
    script.answers.assign(answers.begin(), answers.end());
    wxtest::Click(Frame(), id);
    EXPECT_EQ(script.dialogsShown, 0);
    return script.boxes;
  }

  // The names of the calls, without their arguments.
  std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    // "TRL_DialUp(0, 1, 0)" becomes "TRL_DialUp". An entry without a bracket stays whole, since
    // find then gives npos.
    for (const std::string& c : Calls()) names.push_back(c.substr(0, c.find('(')));
    return names;
  }

  // Expected messages go through the program's own formatter with the current translation, so the
  // tests hold in whichever language was started. The text is kept in a variable because the
  // formatter is given a pointer into it.
  static wxString Formatted(const char* key, const wxString& arg) {
    const std::string text = config::ToUtf8(arg);
    return config::FromUtf8(
        config::FormatTranslated(config::ToUtf8(Says(key)), key, "s", text.c_str()));
  }
};

// Rack 1 and the name "Two" are values a newly found station would not have, so a scan that
// overwrote this connection would be noticed.
const std::string kTwo = "<Device DevNr=\"0\"><PLCs><PLC PLCNr=\"2\" Name=\"Two\" RackNr=\"1\" "
                         "SlotNr=\"2\"/></PLCs></Device>";

TEST_F(OpcCommandsTest, ScanOfStationsTwoAndThreeAddsOnlyTheMissingThree) {
  configtest::WriteFile(scenario_, "lifelist 0 2,3\n");
  StartOpc("", kTwo);
  // Reading the calls also uses them up. What start-up may have called is dropped, so the next
  // reading holds the scan's calls alone.
  Calls();
  EXPECT_TRUE(Scan("0").empty());
  // Opening, dialling and initialising are undone in reverse order around the one query.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "TRL_OpenDevice(0)", "TRL_DialUp(0, 1, 0)", "TRL_InitAdapter(0, 1, 0)",
                         "TRL_GetLifelist(0, 1, 0)", "TRL_ExitAdapter(0, 1, 0)",
                         "TRL_HangUp(0, 1, 0)", "TRL_CloseDevice(0)"}));
  const config::OpcConnRecord* two = Opc().GetOpcConnAt(2);
  EXPECT_EQ(NameOf(two), "Two");
  EXPECT_EQ(two->RackNr, 1);
  // A station that is already configured is left as it was and not marked as new.
  EXPECT_EQ(two->New, 0);
  const config::OpcConnRecord* three = Opc().GetOpcConnAt(3);
  EXPECT_EQ(three->New, 1);
  EXPECT_EQ(NameOf(three), "");
  // -1 stands for a value not set, and the list shows it as an empty rack/slot column. The read
  // gap is different: a new connection starts with 11.
  EXPECT_EQ(three->RackNr, -1);
  EXPECT_EQ(three->SlotNr, -1);
  EXPECT_EQ(three->MaxCacheAge, -1);
  EXPECT_EQ(three->MaxReadReqGap, 11);
  const std::string no = Text(config::YesNoText(false));
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"0", "2", "1/2", "Two", no, ""},
                                                           {"0", "3", "", "", no, ""}}));
  // An empty field scans nothing; a number outside the devices, or
  // letters, scanned nothing without a word: the dialog refuses it naming
  // the devices' numbers and stays open.
  EXPECT_TRUE(Scan("").empty());
  EXPECT_TRUE(Calls().empty());
  // Device numbers start at 0, so the highest one the message has to name is the count minus one.
  const wxString last = wxString::Format("%d", app().Devices()->GetDeviceCount() - 1);
  for (const char* typed : {"4", "-1", "abc"}) {
    SCOPED_TRACE(typed);
    wxtest::ModalScript script;
    bool stayed = false;
    script.driver = [&](wxDialog& d) {
      wxtest::Find<wxTextCtrl>(&d, wDlgOpcScan::ID_DEV_NR)->SetValue(typed);
      wxtest::Click(&d, wDlgOpcScan::ID_OK);
      // Checked between OK and Cancel: a refused number must leave the dialog open. The driver
      // then cancels, because otherwise the modal loop, and with it the click below, would not
      // return.
      stayed = wxtest::StillOpen(d);
      wxtest::Click(&d, wDlgOpcScan::ID_CANCEL);
    };
    wxtest::Click(Frame(), wFrmMain::ID_CONN_FIND);
    EXPECT_TRUE(stayed);
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_NE(script.boxes[0].message.Find(last), wxNOT_FOUND) << script.boxes[0].message;
    // The refusal comes before the library is touched.
    EXPECT_TRUE(Calls().empty());
  }
}

TEST_F(OpcCommandsTest, ChangedDevicesAreSavedFirstAndADeletedConnectionIsRecreated) {
  configtest::WriteFile(scenario_, "lifelist 0 2\n");
  StartOpc("", kTwo);
  ASSERT_TRUE(SelectConn(2));
  EXPECT_EQ(ClickWithBoxes(wFrmMain::ID_CONN_DELETE, {wxID_OK}).size(), 1u);
  // Deleting only marks the record; it keeps its place in the table while its row leaves the list.
  EXPECT_EQ(Opc().GetOpcConnAt(2)->Deleted, 1);
  EXPECT_TRUE(Rows().empty());
  // Leaves an unsaved change in the device table, which is what makes the scan command ask its
  // question.
  ChangeDevice();
  // Cancel to the save question scans nothing.
  auto boxes = [&] {
    // The script lives only inside this lambda and is gone before Scan sets up one of its own.
    wxtest::ModalScript script;
    script.answers = {wxID_CANCEL};
    wxtest::Click(Frame(), wFrmMain::ID_CONN_FIND);
    // Cancel ends the command before the scan dialog opens, and the device change stays unsaved.
    EXPECT_EQ(script.dialogsShown, 0);
    return script.boxes;
  }();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].message, Says("question_save_devparas"));
  EXPECT_TRUE(app().Devices()->IsDevicesChanged());
  Calls();
  // OK answers the save question; only then does the scan dialog come up.
  boxes = Scan("0", {wxID_OK});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(app().Devices()->IsDevicesChanged());
  const config::OpcConnRecord* two = Opc().GetOpcConnAt(2);
  // The deleted record is taken into use again as a new connection. Its old name "Two" and rack 1
  // do not return; it starts out like any station found for the first time.
  EXPECT_EQ(two->New, 1);
  EXPECT_EQ(two->Deleted, 0);
  EXPECT_EQ(NameOf(two), "");
  EXPECT_EQ(two->RackNr, -1);
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(OpcCommandsTest, RackMinusOneSlotFiveIsTestedAtZeroZeroAndTheOrderNumberShown) {
  // Stations 4 and 1 both report an order number, one of a CPU and one of a communication
  // processor, to reach both message texts.
  configtest::WriteFile(scenario_, "lifelist 0 1,4\nhasfunc 0 4 1\ncpumlfb 0 4 6ES7 315-2AG10\n"
                                   "hasfunc 0 1 1\ncpumlfb 0 1 6GK7 343-1EX30\n");
  StartOpc("");
  ASSERT_TRUE(SelectConn(kRs));
  // Drops the calls made so far, so that the search below sees only this test's.
  Calls();
  auto boxes = ClickWithBoxes(wFrmMain::ID_CONN_TEST);
  const auto calls = Calls();
  // The record's rack and slot are not both usable, so the connection is made at rack 0, slot 0.
  // The two zeros after the station number 4 show it.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "TRL_PLCConnectEx(0, 4, 0, 0, 1, 0)"),
            calls.end());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, Says("opc_test_msg_caption"));
  EXPECT_EQ(boxes[0].message, Formatted("opc_test_message_cpu", "6ES7 315-2AG10"));
  EXPECT_NE(boxes[0].style & wxICON_INFORMATION, 0);

  // A communication processor's order number, at the record's own rack and slot.
  ASSERT_TRUE(SelectConn(kA));
  boxes = ClickWithBoxes(wFrmMain::ID_CONN_TEST);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].message, Formatted("opc_test_message_cp", "6GK7 343-1EX30"));
  // Index 3 because opening, dialling and initialising come first. The earlier reading emptied the
  // list, so the count starts at this click. Here the record's rack 0 and slot 2 are passed on
  // unchanged.
  EXPECT_EQ(Calls()[3], "TRL_PLCConnectEx(0, 1, 0, 2, 1, 0)");

  // Without the order number: the flag byte MB0 with the device's type.
  ASSERT_TRUE(SelectConn(127 + 5));
  // The new scenario has no "hasfunc" line, so the order number is not asked for and the value 7
  // of MB0 is read instead. Station 5 of device 1 is the connection selected above.
  configtest::WriteFile(scenario_, "lifelist 1 5\nmb0 1 5 7\n");
  boxes = ClickWithBoxes(wFrmMain::ID_CONN_TEST);
  ASSERT_EQ(boxes.size(), 1u);
  const wxString type = config::DeviceTypeText(app().Devices()->GetDeviceType(1));
  EXPECT_EQ(boxes[0].message, Formatted("opc_test_message_cpu", type + " (MB0=7)"));
}

// One failing stage of the scan or of the connection test. The expected calls include the failing
// one; withText says whether the library has an error text for the code.
struct StageCase {
  const char* title;
  bool scan;
  const char* failing;
  const char* caption;
  std::vector<std::string> calls;
  bool withText = true;
};

// The case by its title in the test listing.
void PrintTo(const StageCase& c, std::ostream* os) { *os << c.title; }

// A stage that fails is not undone itself, only those before it. When dialling fails, the device
// is closed but nothing is hung up; when the order number cannot be read, the PLC is disconnected
// first, then adapter, line and device follow.
const StageCase kStages[] = {
    {"ScanOpen", true, "TRL_OpenDevice", "opc_scan_error_caption_open_device",
     {"TRL_OpenDevice"}},
    {"ScanDialUp", true, "TRL_DialUp", "opc_scan_error_caption_dialup",
     {"TRL_OpenDevice", "TRL_DialUp", "TRL_CloseDevice"}},
    {"ScanInit", true, "TRL_InitAdapter", "opc_scan_error_caption_init_adapter",
     {"TRL_OpenDevice", "TRL_DialUp", "TRL_InitAdapter", "TRL_HangUp", "TRL_CloseDevice"}},
    {"ScanLifelist", true, "TRL_GetLifelist", "opc_scan_error_caption_lifelist",
     {"TRL_OpenDevice", "TRL_DialUp", "TRL_InitAdapter", "TRL_GetLifelist", "TRL_ExitAdapter",
      "TRL_HangUp", "TRL_CloseDevice"}},
    {"ScanLifelistWithoutText", true, "TRL_GetLifelist", "opc_scan_error_caption_lifelist",
     {"TRL_OpenDevice", "TRL_DialUp", "TRL_InitAdapter", "TRL_GetLifelist", "TRL_ExitAdapter",
      "TRL_HangUp", "TRL_CloseDevice"},
     false},
    {"TestInit", false, "TRL_InitAdapter", "opc_scan_error_caption_init_adapter",
     {"TRL_OpenDevice", "TRL_DialUp", "TRL_InitAdapter", "TRL_HangUp", "TRL_CloseDevice"}},
    {"TestConnect", false, "TRL_PLCConnectEx", "opc_test_error_caption_connect",
     {"TRL_OpenDevice", "TRL_DialUp", "TRL_InitAdapter", "TRL_PLCConnectEx", "TRL_ExitAdapter",
      "TRL_HangUp", "TRL_CloseDevice"}},
    {"TestMlfb", false, "TRL_ReadMLFBNr", "opc_test_error_caption_mlfb",
     {"TRL_OpenDevice", "TRL_DialUp", "TRL_InitAdapter", "TRL_PLCConnectEx", "TRL_HasFunc",
      "TRL_ReadMLFBNr", "TRL_PLCDisconnect", "TRL_ExitAdapter", "TRL_HangUp",
      "TRL_CloseDevice"}},
    {"TestMb0", false, "TRL_ReadFlagBytes", "opc_test_error_caption_mb0",
     {"TRL_OpenDevice", "TRL_DialUp", "TRL_InitAdapter", "TRL_PLCConnectEx", "TRL_HasFunc",
      "TRL_ReadFlagBytes", "TRL_PLCDisconnect", "TRL_ExitAdapter", "TRL_HangUp",
      "TRL_CloseDevice"}},
};

class OpcStageTest : public OpcCommandsTest, public ::testing::WithParamInterface<StageCase> {};

TEST_P(OpcStageTest, FailingStageShowsItsCaptionAndUndoesTheStagesBefore) {
  const StageCase& c = GetParam();
  // Reading the order number needs the "hasfunc" line. The MB0 case leaves it out, so that the
  // test goes on to the flag bytes after TRL_HasFunc.
  const bool mlfb = std::string(c.failing) != "TRL_ReadFlagBytes";
  // Station 2 is in the list but not yet configured. A scan that carried on after its failure
  // would create it, which the last check of this test rules out.
  configtest::WriteFile(scenario_, std::string("lifelist 0 1,2\nresult ") + c.failing +
                                       " 0xFFF20002\n" +
                                       (c.withText ? "error 0xFFF20002 kaputt\\n\n" : "") +
                                       (mlfb ? "hasfunc 0 1 1\n" : ""));
  StartOpc("");
  Calls();
  std::vector<wxtest::ShownBox> boxes;
  if (c.scan) {
    boxes = Scan("0");
  } else {
    ASSERT_TRUE(SelectConn(kA));
    boxes = ClickWithBoxes(wFrmMain::ID_CONN_TEST);
  }
  // Names are enough here, as the order of the stages is the point; the arguments are checked in
  // the scan and connection tests above.
  EXPECT_EQ(CallNames(), c.calls);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, Says(c.caption));
  EXPECT_NE(boxes[0].style & wxICON_ERROR, 0);
  // The scenario's error text ends in a line end that the box must not show. Without a text the
  // message falls back to the code in lower-case hexadecimal.
  EXPECT_EQ(boxes[0].message,
            c.withText ? wxString("kaputt") : Says("opc_scan_error_code") + " 0xfff20002");
  // A failed scan creates nothing.
  EXPECT_EQ(Opc().GetOpcConnAt(2)->New, 0);
}

// The titles become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Stages, OpcStageTest, ::testing::ValuesIn(kStages),
                         [](const ::testing::TestParamInfo<StageCase>& p) { return std::string(p.param.title); });

TEST_F(OpcCommandsTest, DeletingANamedConnectionClearsThePrimaryPlcNamingIt) {
  StartOpc("");
  ASSERT_TRUE(SelectConn(kA));
  // Cancel in the question deletes nothing.
  auto boxes = ClickWithBoxes(wFrmMain::ID_CONN_DELETE, {wxID_CANCEL});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].message, Says("question_delete_opc_connection"));
  EXPECT_EQ(boxes[0].caption, Says("msg_caption_delete"));
  // Cancel must leave the table without any change to save.
  EXPECT_FALSE(Opc().IsOpcConnsChanged());

  ClickWithBoxes(wFrmMain::ID_CONN_DELETE, {wxID_OK});
  EXPECT_EQ(Opc().GetOpcConnAt(kA)->Deleted, 1);
  // B had A as its primary PLC by name. With A deleted that name would point nowhere, so it is
  // cleared along with the deletion.
  EXPECT_EQ(PartnerOf(Opc().GetOpcConnAt(kB)), "");
  EXPECT_EQ(Rows().size(), 4u);

  // An unnamed connection is nobody's partner: nothing else changes.
  std::vector<config::OpcConnRecord> before;
  // Copies the whole table, 4 devices with 127 places each, because the pointers refer to live
  // records that the next deletion may change.
  for (int i = 0; i < 4 * 127; ++i) before.push_back(*Opc().GetOpcConnAt(i));
  ASSERT_TRUE(SelectConn(kUnnamed));
  ClickWithBoxes(wFrmMain::ID_CONN_DELETE, {wxID_OK});
  for (int i = 0; i < 4 * 127; ++i) {
    if (i == kUnnamed) continue;
    // Comparing whole records catches a change in any field, including those this test does not
    // name.
    EXPECT_EQ(std::memcmp(&before[static_cast<size_t>(i)], Opc().GetOpcConnAt(i),
                          sizeof(config::OpcConnRecord)),
              0)
        << i;
  }

  // Written and read back: deleted connections are gone from the file, while B is still there and
  // has lost its partner for good.
  ASSERT_TRUE(Opc().WriteOpcConfigFile());
  auto file = ReadBack();
  EXPECT_EQ(file->opc.GetOpcConnLabel(kA, false), "");
  EXPECT_EQ(file->opc.GetOpcConnLabel(kUnnamed, false), "");
  EXPECT_EQ(file->opc.GetOpcConnLabel(kB, false), "B");
  EXPECT_EQ(PartnerOf(file->opc.GetOpcConnAt(kB)), "");
}

// The first PLC's alias path is a single blank, which counts as none, so its project is shown. The
// second has both an alias file and a project, and there the alias file wins.
const std::string kSymbols =
    "<Device DevNr=\"0\"><PLCs>"
    "<PLC PLCNr=\"1\" Name=\"A\" RackNr=\"0\" SlotNr=\"2\"><AliasFile Path=\" \"/>"
    "<STEP7Project Path=\"C:\\proj\" Program=\"S7-Programm(1)\"/></PLC>"
    "<PLC PLCNr=\"3\"><AliasFile Path=\"C:\\alias.txt\"/>"
    "<STEP7Project Path=\"C:\\proj\" Program=\"P\"/><Options MaxCacheAge=\"500\"/></PLC>"
    "</PLCs></Device>";

TEST_F(OpcCommandsTest, SixColumnsWithoutOptimisationAndButtonsByState) {
  StartOpc("", kSymbols);
  ASSERT_EQ(List()->GetColumnCount(), 6);
  const char* headers[] = {"opc_listhdr_device", "opc_listhdr_agnr",    "opc_listhdr_r_s",
                           "opc_listhdr_name",   "opc_listhdr_primaer", "opc_listhdr_symbole"};
  for (int c = 0; c < 6; ++c) {
    wxListItem item;
    // wxListCtrl fills in only the fields the mask asks for; without it the header text would stay
    // empty.
    item.SetMask(wxLIST_MASK_TEXT);
    ASSERT_TRUE(List()->GetColumn(c, item));
    EXPECT_EQ(item.GetText(), Says(headers[c]));
  }
  const std::string no = Text(config::YesNoText(false));
  // A project appears as path, backslash and program in one column; an alias file appears as its
  // path alone. The second PLC gives no rack or slot, so that column is empty.
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{
                        {"0", "1", "0/2", "A", no, "C:\\proj\\S7-Programm(1)"},
                        {"0", "3", "", "", no, "C:\\alias.txt"}}));
  // The first row is selected; without the demo client its button is off.
  EXPECT_EQ(List()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 0);
  for (int id : {wFrmMain::ID_CONN_NEW, wFrmMain::ID_CONN_EDIT, wFrmMain::ID_CONN_DELETE,
                 wFrmMain::ID_CONN_FIND, wFrmMain::ID_CONN_TEST})
    EXPECT_TRUE(wxtest::IsEnabled(Frame(), id)) << id;
  EXPECT_FALSE(wxtest::IsEnabled(Frame(), wFrmMain::ID_OPC_CLIENT));
  // A zero state under the selection mask deselects the row. The events have to run before the
  // buttons are looked at.
  List()->SetItemState(0, 0, wxLIST_STATE_SELECTED);
  wxtest::ProcessEvents();
  EXPECT_FALSE(wxtest::IsEnabled(Frame(), wFrmMain::ID_CONN_EDIT));
  EXPECT_FALSE(wxtest::IsEnabled(Frame(), wFrmMain::ID_CONN_TEST));
  // New needs no selected connection, unlike Edit and Test.
  EXPECT_TRUE(wxtest::IsEnabled(Frame(), wFrmMain::ID_CONN_NEW));
}

TEST_F(OpcCommandsTest, SevenColumnsWithOptimisation) {
  StartOpc("<PLCOptimization>1</PLCOptimization>", kSymbols);
  ASSERT_EQ(List()->GetColumnCount(), 7);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  // The extra column joins cache age and read gap. The first PLC sets neither and shows -1 and the
  // default 11; the second sets only its age, 500.
  EXPECT_EQ(rows[0][6], "-1,11");
  EXPECT_EQ(rows[1][6], "500,11");
}

TEST_F(OpcCommandsTest, DemoClientGetsOneArgumentAndItsImportFileHoldsTheItems) {
  // The blank in the folder name is deliberate: a command line put together without quoting would
  // split the path into two arguments.
  const fs::path tmp = root_.path() / "tmp dir";
  fs::create_directories(tmp);
  const fs::path record = root_.path() / "record.txt";
  // The client must be in the program folder before the start, since the button is enabled only
  // when it is found there.
  fs::copy_file(testpaths::kSoClient, program_ / config::kDemoClientProgram);
  platform::SetEnv("TMPDIR", tmp.string());
  platform::SetEnv("SOCLIENT_RECORD", record.string());
  StartOpc("");
  ASSERT_TRUE(wxtest::IsEnabled(Frame(), wFrmMain::ID_OPC_CLIENT));
  // Changed OPC data are saved first, after the question.
  ASSERT_TRUE(Opc().SetOpcConnPrimaryPlc(kB, ""));
  // The change to B's primary PLC makes the OPC data unsaved; OK saves them before the client is
  // started.
  auto boxes = ClickWithBoxes(wFrmMain::ID_OPC_CLIENT, {wxID_OK});
  platform::SetEnv("TMPDIR", std::nullopt);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].message, Says("question_save_opcparas"));
  EXPECT_FALSE(Opc().IsOpcDataChanged());
  const fs::path import = Frame()->DemoClientImportFile();
  ASSERT_FALSE(import.empty());
  EXPECT_EQ(import.parent_path(), tmp);
  // rfind with position 0 tests for a prefix, as the rest of the file name varies.
  EXPECT_EQ(import.filename().string().rfind("democlient", 0), 0u);
  EXPECT_EQ(import.extension(), ".xml");
  // The client runs as a process of its own, so its record may come late. "--end--" is its last
  // line, and waiting for it avoids reading a half-written record.
  ASSERT_TRUE(testkit::Eventually(
      [&] { return configtest::ReadFile(record).find("--end--") != std::string::npos; }));
  platform::SetEnv("SOCLIENT_RECORD", std::nullopt);
  // Exactly one line before the end mark means one argument, in spite of the blank in the path.
  EXPECT_EQ(configtest::ReadFile(record), "-Import:" + import.string() + "\n--end--\n");
  const std::string items = configtest::ReadFile(import);
  // A connection without a name goes by device and PLC number, here "0.6".
  for (const char* id : {"A/MB0", "A/DB1.DBW2", "B/MB0", "Rs/MB0", "0.6/DB1.DBW2", "P/MB0"})
    EXPECT_NE(items.find(std::string("ID=\"") + id + "\""), std::string::npos) << id;
  EXPECT_NE(items.find("URL=\"opcda://localhost/Telvar.Gantre.DA.1\""), std::string::npos);
  // Each start makes a file of its own.
  ClickWithBoxes(wFrmMain::ID_OPC_CLIENT);
  EXPECT_NE(Frame()->DemoClientImportFile(), import.string());
}

// A demo client that does not start (here a file that is no program) is
// told with its path.
TEST_F(OpcCommandsTest, DemoClientThatCannotStartIsTold) {
  const fs::path tmp = root_.path() / "tmp dir";
  fs::create_directories(tmp);
  // The file exists, so the button is enabled, but the system cannot run its contents.
  configtest::WriteFile(program_ / config::kDemoClientProgram, "no program");
  platform::SetEnv("TMPDIR", tmp.string());
  StartOpc("");
  ASSERT_TRUE(wxtest::IsEnabled(Frame(), wFrmMain::ID_OPC_CLIENT));
  auto boxes = ClickWithBoxes(wFrmMain::ID_OPC_CLIENT);
  platform::SetEnv("TMPDIR", std::nullopt);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].message.StartsWith(Says("opc_client_not_started"))) << boxes[0].message;
  // The path follows the translated text, so the user sees which file failed to start.
  EXPECT_NE(boxes[0].message.Find(config::FromNarrow(Opc().DemoClientPath())), wxNOT_FOUND)
      << boxes[0].message;
  EXPECT_TRUE(boxes[0].style & wxICON_ERROR);
}

}  // namespace
