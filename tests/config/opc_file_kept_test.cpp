// What an OK writes into "gantre.xml", the OPC server's file the program
// edits: the OK of each window that stores into its data (the connection
// dialog, the web server, tunnel and extended options dialogs, the main
// window's own pages) followed by the main window's save. Nothing changed,
// nothing is written; a change writes that key only.
#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/textctrl.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "config/dialogs/wdlg_opc_base.h"
#include "config/dialogs/wdlg_opc_conn.h"
#include "config/model/opc_data.h"
#include "platform/narrow_text.h"
#include "tests/config/opc_window_fixture.h"

namespace {

namespace fs = std::filesystem;
using config::wDlgOpcConn;
using config::wFrmMain;

// "gantre.xml" as another program or a hand wrote it, on one line: every
// number in a form its reading does not keep as written (a word, a number
// beyond its field, a sign on an unsigned field, octal, blanks around it),
// and a tunnel user name longer than the field's typing limit.
const std::string kOddNumbers =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
    "<Telvar><Trace><TraceFile MaxSize=\"-1\" MaxBackups=\" 3 \"/></Trace>"
    "<Settings NamespaceDelimiter=\"  |\"><Identity HTTPPort=\"abc\" TunnelIPPort=\"99999999999\" "
    "TunnelUserName=\"" + std::string(255, 'u') + "\"/>"
    "<Item ID=\"MB0\"/></Settings><Devices><Device DevNr=\"0\" MonReconnectTimeout=\"abc\">"
    "<PLCs><PLC PLCNr=\"1\" Name=\"A\" RackNr=\"0\" SlotNr=\"x\" TimeSYNC=\"99999999999\">"
    "<Options MaxCacheAge=\"abc\" MaxReadReqGap=\"010\"/></PLC></PLCs></Device></Devices>"
    "</Telvar>\n";

// A window of the program that stores into the OPC data: the main window's
// button that opens it (0: none, the main window's own pages only) and its
// OK button.
struct OpcWindow {
  const char* name;
  int button;
  int ok;
};

void PrintTo(const OpcWindow& w, std::ostream* os) { *os << w.name; }

const OpcWindow kOpcWindows[] = {
    {"MainWindowPages", 0, 0},
    {"ConnectionDialog", wFrmMain::ID_CONN_EDIT, wDlgOpcConn::ID_OK},
    {"WebServerDialog", wFrmMain::ID_WEB_SERVER, config::kOpcOkId},
    {"TunnelDialog", wFrmMain::ID_OPC_TUNNEL, config::kOpcOkId},
    {"ExtendedOptionsDialog", wFrmMain::ID_ENHANCED, config::kOpcOkId},
};

// The main window started on that file, with the connection dialog's
// optimisation fields shown.
class OpcOddFileTest : public configtest::OpcWindowTest {
 protected:
  fs::path File() const { return para_ / config::kOpcConfigFileName; }
  void StartOdd() {
    configtest::WriteFile(File(), kOddNumbers);
    Start("<OpcConfig>1</OpcConfig><DeviceCount>4</DeviceCount><PLCOptimization>1</PLCOptimization>",
          "S7_TCPIP,S7_ZVPRO");
  }
};

class OpcUntouchedOkTest : public OpcOddFileTest, public ::testing::WithParamInterface<OpcWindow> {
 protected:
  // Opens the window, lets drive act on it, and takes its OK; true when it
  // closed.
  bool OkWindow(const std::function<void(wxDialog&)>& drive) {
    const OpcWindow& w = GetParam();
    if (w.button == 0) return true;
    if (w.button == wFrmMain::ID_CONN_EDIT && !SelectConn(Opc().OpcConnIndex(0, 1))) return false;
    bool open = true;
    wxtest::ModalScript script;
    script.driver = [&](wxDialog& d) {
      drive(d);
      wxtest::Click(&d, w.ok);
      open = wxtest::StillOpen(d);
      if (open) d.EndModal(wxID_CANCEL);
    };
    wxtest::Click(Frame(), w.button);
    EXPECT_TRUE(script.boxes.empty()) << Text(script.boxes.front().message);
    return script.dialogsShown == 1 && !open;
  }
};

// OK in the window and then in the main window with nothing changed writes
// nothing: the file stays byte for byte, as the device files do.
TEST_P(OpcUntouchedOkTest, KeepsTheFileByteForByte) {
  StartOdd();
  ASSERT_TRUE(OkWindow([](wxDialog&) {}));
  wxtest::Click(Frame(), wFrmMain::ID_APPLY);
  EXPECT_EQ(configtest::ReadFile(File()), kOddNumbers);
  wxtest::ModalScript script;
  wxtest::Click(Frame(), wFrmMain::ID_OK);
  wxtest::ProcessEvents();
  EXPECT_TRUE(script.boxes.empty()) << Text(script.boxes.front().message);
  EXPECT_EQ(Frame(), nullptr);
  EXPECT_EQ(configtest::ReadFile(File()), kOddNumbers);
}

INSTANTIATE_TEST_SUITE_P(Windows, OpcUntouchedOkTest, ::testing::ValuesIn(kOpcWindows),
                         [](const ::testing::TestParamInfo<OpcWindow>& p) { return std::string(p.param.name); });

// A change is written, and only the change: the other numbers keep the
// text the file gave them (it still reads as the program holds it).
TEST_F(OpcOddFileTest, AChangeIsWrittenAndTheOtherNumbersKeepTheirText) {
  StartOdd();
  const fs::path file = File();
  ASSERT_TRUE(SelectConn(Opc().OpcConnIndex(0, 1)));
  wxtest::ModalScript script;
  script.driver = [&](wxDialog& d) {
    auto* name = wxtest::Find<wxTextCtrl>(&d, wDlgOpcConn::ID_NAME);
    name->ChangeValue("Press");
    name->MarkDirty();
    wxtest::Click(&d, wDlgOpcConn::ID_OK);
  };
  wxtest::Click(Frame(), wFrmMain::ID_CONN_EDIT);
  ASSERT_EQ(script.dialogsShown, 1);
  wxtest::Click(Frame(), wFrmMain::ID_APPLY);
  EXPECT_TRUE(script.boxes.empty()) << Text(script.boxes.front().message);

  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(platform::NarrowPath(file).c_str()));
  TiXmlHandle telvar = TiXmlHandle(&doc).FirstChild("Telvar");
  const TiXmlElement* plc =
      telvar.FirstChild("Devices").FirstChild("Device").FirstChild("PLCs").FirstChild("PLC").ToElement();
  ASSERT_NE(plc, nullptr);
  EXPECT_STREQ(plc->Attribute("Name"), "Press");
  EXPECT_STREQ(plc->Attribute("TimeSYNC"), "99999999999");
  EXPECT_STREQ(plc->Attribute("SlotNr"), "x");
  EXPECT_STREQ(plc->FirstChildElement("Options")->Attribute("MaxCacheAge"), "abc");
  EXPECT_STREQ(plc->FirstChildElement("Options")->Attribute("MaxReadReqGap"), "010");
  EXPECT_STREQ(telvar.FirstChild("Devices").FirstChild("Device").ToElement()->Attribute(
                   "MonReconnectTimeout"),
               "abc");
  EXPECT_STREQ(telvar.FirstChild("Settings").FirstChild("Identity").ToElement()->Attribute("HTTPPort"),
               "abc");
  EXPECT_STREQ(telvar.FirstChild("Trace").FirstChild("TraceFile").ToElement()->Attribute("MaxSize"),
               "-1");
  // Read again, the file gives what the program held.
  auto view = ReadBack();
  const config::OpcConnRecord* r = view->opc.GetOpcConn(0, 1);
  EXPECT_EQ(configtest::NameOf(r), "Press");
  EXPECT_EQ(r->TimeSYNC, INT32_MAX);
  EXPECT_EQ(r->MaxCacheAge, -1);
  EXPECT_EQ(r->MaxReadReqGap, 8);
  EXPECT_EQ(std::memcmp(r, Opc().GetOpcConn(0, 1), sizeof *r), 0);
}

}  // namespace
