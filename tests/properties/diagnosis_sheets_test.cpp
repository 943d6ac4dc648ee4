// The diagnosis sheets with the real communication DLL beside the
// properties DLL, driven as a user would: Read on "Bus members" at level 1
// and with MLFB, Read on "Bus parameter", each row compared with the
// formatting of a direct SCP_GetInfo of the same device. A soft-PLC device
// (the stand-in PLC on a loopback address of its own) through the USB and
// board sheets, a PRO device through the simulated adapter and its bus; the
// refusals (no station, no communication DLL) and a Read that fails.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "properties/pages/diagnosis_pages.h"
#include "properties/pages/diagnosis_rules.h"
#include "properties/pages/module_state.h"
#include "properties/pages/sheet_builders.h"
#include "properties/records/page_services.h"
#include "properties/resources/resource_ids.h"
#include "props_test_support.h"
#include "sheet_fixture.h"
#include "win_layout_check.h"
#include "simulated_pro_bus.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "standins/engineering/scp_host.h"
#include "standins/pgpc/pgpc.h"
#include "standins/plc/plc_standin.h"
#include "tests/support/plc_on_loopback.h"
#include "tests/support/trace_capture.h"

namespace {

using namespace props_test;

constexpr char kErrorCaption[] = "Error";
constexpr std::uint16_t kIsoPort = 102;
constexpr char kOrderNumber[] = "6ES7 315-2EH14-0AB0";
// The ident text is the order-number field of the list's record: 20 characters.
const std::string kIdent = std::string(kOrderNumber) + " ";

using Rows = std::vector<std::vector<std::string>>;

Rows ListRows(HWND page, int id, int columns) {
  const HWND list = GetDlgItem(page, id);
  Rows rows;
  const int n = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    std::vector<std::string> row;
    for (int c = 0; c < columns; ++c) {
      char text[128] = {};
      LVITEMA item{};
      item.iSubItem = c;
      item.pszText = text;
      item.cchTextMax = sizeof text;
      SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      row.push_back(text);
    }
    rows.push_back(row);
  }
  return rows;
}

Rows MemberRows(const std::vector<std::uint8_t>& block) {
  Rows rows;
  for (const props::MemberRow& r : props::BusMemberRows(block)) rows.push_back({r.address, r.state, r.ident});
  return rows;
}
Rows ParamRows(const std::vector<std::uint8_t>& block) {
  Rows rows;
  for (const props::ParamRow& r : props::BusParamRows(block)) rows.push_back({r.name, r.value});
  return rows;
}

// What the two pages showed after each Read.
struct SheetRows {
  Rows levelOne, withMlfb, params;
  std::vector<int> widths;
  // The layout check of each page after its Read, empty when both passed.
  std::string layout;
};

SheetRows ReadAll(HWND sheet) {
  SheetRows seen;
  HWND page = CurrentPage(sheet);
  const HWND members = GetDlgItem(page, IDC_DIAG_MEMBERS);
  for (int c = 0; c < 3; ++c) {
    seen.widths.push_back(static_cast<int>(SendMessageA(members, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0)));
  }
  Click(page, IDC_DIAG_MEMBERS_READ);
  seen.levelOne = ListRows(page, IDC_DIAG_MEMBERS, 3);
  Click(page, IDC_DIAG_READ_MLFB);
  Click(page, IDC_DIAG_MEMBERS_READ);
  seen.withMlfb = ListRows(page, IDC_DIAG_MEMBERS, 3);
  seen.layout = WinLayoutReport(sheet);
  SelectPage(sheet, 1);
  page = CurrentPage(sheet);
  Click(page, IDC_DIAG_BUSPARAM_READ);
  seen.params = ListRows(page, IDC_DIAG_BUSPARAM_LIST, 2);
  seen.layout += WinLayoutReport(sheet);
  return seen;
}

class DiagnosisSheets : public SettingsSheetTest {
 protected:
  void SetUp() override {
    SettingsSheetTest::SetUp();
    // The communication DLL reads the soft PLC's stations through its own
    // properties DLL, from the XML folder of the prefix: the records go there.
    records::PageServices services = records::GetPageServices();
    services.xmlFolder = props::g_Module.xmlFolder;
    records::SetPageServices(std::move(services));
    // The family's copies side by side, as installed: the communication DLL
    // reads its records through the properties DLL of its own folder.
    ASSERT_TRUE(CopyInto(BinFolder() + "OrvixPlexonX.dll", folder_.Path() + base_ + "X.dll"));
    ASSERT_TRUE(CopyInto(BinFolder() + "OrvixPlexonL4.dll", folder_.Path() + base_ + "L4.dll"));
    ASSERT_EQ(props::CommunicationDllPath(), folder_.Path() + base_ + "L4.dll");
  }
  void TearDown() override {
    scp_.Unload();
    if (sim_ != nullptr) sim_->Stop();
    SettingsSheetTest::TearDown();
  }

  void LoadScp() {
    std::string error;
    ASSERT_TRUE(scp_.Load(props::CommunicationDllPath(), &error)) << error;
  }
  std::vector<std::uint8_t> Direct(const std::string& device, const std::string& caption, std::int32_t level,
                                   std::int32_t expected = 0) {
    std::vector<std::uint8_t> info;
    EXPECT_EQ(scp_.GetInfo(device, caption, level, info), expected);
    return info;
  }

  // A soft-PLC device whose first member is the stand-in PLC.
  std::string MakeSoftPlc(const std::string& address) {
    return MakeDevice(wire::kTypeTvx, 0, [&](wire::SetInitData& r) {
      wire::BusMemberEntry& m = r.softPlc.members[0];
      m.mpiAddress = records::kDefaultMemberMpiAddress;
      records::CopyText(m.ipAddress, wire::kTextChars, address.c_str());
      m.rack = 0;
      m.slot = 0;
    });
  }

  // A PRO device of one station, selected, at this address and port.
  std::string MakePro(const std::string& name, std::uint16_t port) {
    pgpc::LogDevice d;
    d.name = name + "_" + std::to_string(GetCurrentProcessId());
    d.type = wire::kTypeZVPro;
    d.stations = {pgpc::Station{kSimAdapterSerial, "127.0.0.1", port, true}};
    return MakeDevice(d);
  }

  // Runs a diagnosis builder whose refusal shows before any sheet; the
  // message's text, empty when none showed.
  static std::string Refusal(props::SheetBuilder builder, const std::string& device, int& result) {
    MessageBoxWatcher box(kErrorCaption);
    result = builder(nullptr, device.c_str(), "ZuvDiag refused");
    box.Stop();
    return AnsiToUtf8(box.Text());
  }

  eng::ScpLibrary scp_;
  std::unique_ptr<sim::ProAdapterSim> sim_;
};

TEST_F(DiagnosisSheets, UsbAndBoardSheetsShowTheRowsOfSCPGetInfoOfASoftPlc) {
  plc::PlcConfig config;
  // SCP_GetInfo's connect names no rack and slot: the PLC identifies itself
  // to a connection for rack 0, slot 0 only.
  config.rack = 0;
  config.slot = 0;
  config.orderNumber = kOrderNumber;
  const testkit::LoopbackPlc plc = testkit::StartPlcOnRandomLoopback(config, kIsoPort);
  ASSERT_NE(plc.plc, nullptr) << "port 102 on a loopback address (needs root)";
  const std::string device = MakeSoftPlc(plc.address);
  LoadScp();

  struct Sheet {
    const char* what;
    props::SheetBuilder builder;
    const char* helpMasks;  // the board's pages trace as the PRO family's
  };
  for (const Sheet& s : {Sheet{"Usb", props::ShowZVUsbDiagSheet, "dev=00000008 mod=00000002 lvl=00000001"},
                         Sheet{"Board", props::ShowPrBDiagSheet, "dev=00000004 mod=00000002 lvl=00000001"}}) {
    SCOPED_TRACE(s.what);
    const std::string caption = Caption(s.what);
    SheetRows seen;
    int index = -1;
    HWND page = nullptr;
    testkit::TraceCapture trace;
    {
      SheetDriver driver(caption, [&](HWND sheet) {
        index = CurrentIndex(sheet);
        seen = ReadAll(sheet);
        page = CurrentPage(sheet);
        SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(IDHELP, BN_CLICKED), 0);
        PressCancel(sheet);
      });
      EXPECT_EQ(s.builder(nullptr, device.c_str(), caption.c_str()), 0);
      ASSERT_TRUE(driver.Join());
    }
    // The help trace of a diagnosis page ends with a line feed of its own.
    char help[96];
    std::snprintf(help, sizeof help, "%s | OnClickHelp: hDlg=%08X, dwData=%08X", s.helpMasks,
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(page)), 0x10000u + IDD_DIAG_BUSPARAM);
    const std::vector<std::string> raw = trace.RawLines();
    std::size_t at = raw.size();
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i].find(help) != std::string::npos) at = i;
    }
    ASSERT_LT(at, raw.size()) << help;
    EXPECT_EQ(raw[at].substr(raw[at].find(help)), help);
    ASSERT_LT(at + 1, raw.size());
    EXPECT_EQ(raw[at + 1], "");
    EXPECT_EQ(index, 0);
    EXPECT_EQ(seen.layout, "");
    ASSERT_EQ(seen.widths.size(), 3u);
    EXPECT_LT(seen.widths[0], seen.widths[1]);
    EXPECT_LT(seen.widths[1], seen.widths[2]);

    EXPECT_EQ(seen.levelOne, MemberRows(Direct(device, caption, props::kLevelLifeList)));
    EXPECT_EQ(seen.withMlfb, MemberRows(Direct(device, caption, props::kLevelIdents)));
    EXPECT_EQ(seen.params, ParamRows(Direct(device, caption, props::kLevelBusParams)));
    // The own station joins the list where the texts are read.
    EXPECT_EQ(seen.withMlfb, (Rows{{"0", "Station active", "Station address"}, {"2", "Station active", kIdent}}));
    EXPECT_EQ(seen.levelOne, (Rows{{"2", "Station active", ""}}));
    EXPECT_EQ(seen.params.size(), 11u);
  }
}

TEST_F(DiagnosisSheets, ProSheetShowsTheBusOfTheSimulatedAdapter) {
  sim_ = StartSimulatedProBus();
  ASSERT_NE(sim_, nullptr);
  const std::string device = MakePro("ZuvDiagPro", sim_->TcpPort(0));
  LoadScp();

  const std::string caption = Caption("Pro");
  SheetRows seen;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      seen = ReadAll(sheet);
      PressCancel(sheet);
    });
    EXPECT_EQ(props::ShowZVProDiagSheet(nullptr, device.c_str(), caption.c_str()), 0);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(seen.layout, "");
  EXPECT_EQ(seen.levelOne, MemberRows(Direct(device, caption, props::kLevelLifeList)));
  EXPECT_EQ(seen.withMlfb, MemberRows(Direct(device, caption, props::kLevelIdents)));
  EXPECT_EQ(seen.params, ParamRows(Direct(device, caption, props::kLevelBusParams)));
  ASSERT_GE(seen.withMlfb.size(), 3u);
  EXPECT_EQ(seen.withMlfb[0], (std::vector<std::string>{"0", "Station active", "Station address"}));
  EXPECT_EQ(seen.withMlfb[1], (std::vector<std::string>{"2", "Station active", kIdent}));
  EXPECT_EQ(seen.withMlfb[2], (std::vector<std::string>{"3", "Station passive", kIdent}));
  EXPECT_EQ(seen.levelOne[0], (std::vector<std::string>{"0", "Station active", "Station address"}));
}

TEST_F(DiagnosisSheets, ReadThatTheDllCannotOpenShowsTheTextOfItsCode) {
  // The USB sheet reads no record: a logical device that does not exist
  // reaches SCP_open, which refuses it.
  const std::string device = "ZuvDiagNoDevice_" + std::to_string(GetCurrentProcessId());
  LoadScp();
  std::vector<std::uint8_t> info;
  const std::int32_t code = scp_.GetInfo(device, "x", props::kLevelLifeList, info);
  ASSERT_NE(code, 0);
  const std::string caption = Caption("Dead");
  std::string text;
  Rows after;
  bool usable = false;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      const HWND page = CurrentPage(sheet);
      {
        // The Read returns once its message box is answered.
        MessageBoxWatcher box(kErrorCaption);
        Click(page, IDC_DIAG_MEMBERS_READ);
        box.Stop();
        text = box.Text();
      }
      after = ListRows(page, IDC_DIAG_MEMBERS, 3);
      usable = IsWindowEnabled(GetDlgItem(page, IDC_DIAG_MEMBERS_READ)) != FALSE;
      PressCancel(sheet);
    });
    EXPECT_EQ(props::ShowZVUsbDiagSheet(nullptr, device.c_str(), caption.c_str()), 0);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(AnsiToUtf8(text), props::ReadErrorMessage(true, true, code));
  EXPECT_NE(text.find("An error occured while reading the bus members from the Zuvalon USB.\n"), std::string::npos);
  EXPECT_TRUE(after.empty());
  EXPECT_TRUE(usable);
}

TEST_F(DiagnosisSheets, RefusalsBeforeTheSheet) {
  // A PRO device without a selected station: text 392, no bus access.
  pgpc::LogDevice d;
  d.name = "ZuvDiagNoStation_" + std::to_string(GetCurrentProcessId());
  d.type = wire::kTypeZVPro;
  const std::string noStation = MakeDevice(d);
  int result = -1;
  EXPECT_EQ(Refusal(props::ShowZVProDiagSheet, noStation, result), "Diagnosis not possible!\nNo station selected!");
  EXPECT_EQ(result, 0);

  // A device the data layer cannot read: text 391 with its code.
  const std::string missing = "ZuvDiagMissing_" + std::to_string(GetCurrentProcessId());
  wire::SetInitData& r = Record();
  std::memset(&r, 0, wire::kBusSize);
  r.head.size = wire::kBusSize;
  const std::int32_t e = OrvixPlexonReadData(missing.c_str(), &r);
  ASSERT_NE(e, 0);
  const std::string expected = "Diagnosis not possible!\nError " + std::to_string(e) + " while reading the station data!";
  EXPECT_EQ(Refusal(props::ShowPrBDiagSheet, missing, result), expected);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Refusal(props::ShowZVProDiagSheet, missing, result), expected);

  // Without its communication DLL beside it: text 393, for every type.
  ASSERT_TRUE(DeleteFileA(props::CommunicationDllPath().c_str()));
  for (props::SheetBuilder builder : {props::ShowZVUsbDiagSheet, props::ShowPrBDiagSheet, props::ShowZVProDiagSheet}) {
    EXPECT_EQ(Refusal(builder, noStation, result),
              "Diagnosis not possible!\nError while loading the diagnostic functions.");
    EXPECT_EQ(result, 0);
  }
}

}  // namespace
