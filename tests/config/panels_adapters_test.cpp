// The PRO and USB adapter panels in the real main window under Xvfb: their
// rows of the panel table with the remote-maintenance option on and off,
// the enable rules on the real controls, the bus button's start sets, the
// USB panel's fixed name and buttons, and the PRO panel's adapter buttons.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/bus_timing.h"
#include "config/frame/choice_lists.h"
#include "config/frame/field_refusal.h"
#include "config/frame/wx_texts.h"
#include "config/panels/ts_inet_group.h"
#include "config/panels/wdlg_adapter_panel.h"
#include "config/frame/wdlg_buspara.h"
#include "config/panels/wdlg_zv_pro.h"
#include "config/panels/wdlg_zv_usb.h"
#include "params/adapter_blocks.h"
#include "platform/shell_open.h"
#include "tests/config/panel_table_fixture.h"
#include "tests/config/stored_address_texts.h"

namespace {

using config::DeviceEntry;
using config::wDlgBase;
using configtest::PanelEdit;
using configtest::PanelRow;
using configtest::HandTiming;
using configtest::PanelTableTest;
using configtest::ZeroTiming;
using T = PanelTableTest;

constexpr std::int32_t kPro = config::wDlgZVPro::kDeviceType;
constexpr std::int32_t kUsb = config::wDlgZVUsb::kDeviceType;
constexpr char kTsInetOn[] = "<UseTSInet>1</UseTSInet>";
constexpr char kListsOn[] = "<UseProjConn>1</UseProjConn><UseRouting>1</UseRouting>";

// 192.168.0.9, first octet lowest.
constexpr std::uint32_t kLocal = 0x0900A8C0u;
constexpr std::uint32_t kOtherFlags = 0x10;

params::BusHead& Bus(DeviceEntry& e, std::int32_t type) {
  return type == kPro ? e.block3.Bus : e.block4.Bus;
}

void Defaults(DeviceEntry& e, std::int32_t type) {
  if (type == kPro) params::DefaultParas_S7_ZVPRO(e.block3);
  if (type == kUsb) params::DefaultParas_S7_ZVUSB(e.block4);
}

void SetText(char (&field)[params::kAdapterTextSize], const char* text) {
  std::memcpy(field, text, std::strlen(text) + 1);
}

// Values none of the lists offer (HSA 20, 93750 bit/s in MPI, connection
// type 9), a PG address above the HSA, remote maintenance with a port and a
// local address, and fields the panels never touch.
void HandMade(DeviceEntry& e, std::int32_t type) {
  Defaults(e, type);
  params::BusHead& b = Bus(e, type);
  b.AutoDetect = 0;
  b.bCredits = 3;
  b.wMaxPDUSize = 480;
  b.SingleMaster = 2;
  b.HSA = 20;
  b.PGAdr = 25;
  b.MPIBaud = 93750;
  b.Profil = 0;
  b.ConnTyp = 9;
  b.lTimeOut = 4711;
  b.BusFlags = 0x102;
  HandTiming(b);  // outside the user profile: derived, stored as 0
  if (type == kPro) {
    SetText(e.block3.Address, "192.168.1.20");
    e.block3.Flags = kOtherFlags | config::kTsInetFlag | config::kOwnAddressFlag;
    e.block3.PortNr = 8080;
    e.block3.OwnPortNr = 777;
    e.block3.OwnAddress = kLocal;
  } else {
    SetText(e.block4.USBName, "ZV-USB 7");
    e.block4.Flags = 0x55;
  }
}

// What a user does to the bus and connection values, the same in both
// panels; the PPI profile only where the program offers it.
std::vector<PanelEdit> BusEdits(std::int32_t type, bool ppi = true) {
  std::vector<PanelEdit> edits = {
      {"automatic detection ticked", [](wDlgBase& p) { T::Tick(p, config::kAdapterAutoDetect, true); },
       [type](DeviceEntry& e) { Bus(e, type).AutoDetect = 1; }},
      {"PG address 5", [](wDlgBase& p) { T::SetSpin(p, config::kAdapterPgAdr, 5); },
       [type](DeviceEntry& e) { Bus(e, type).PGAdr = 5; }},
      // The stored 25 shows as the HSA 20; choosing 20 on purpose stores it.
      {"PG address 20 as shown", [](wDlgBase& p) { T::SetSpin(p, config::kAdapterPgAdr, 20); },
       [type](DeviceEntry& e) { Bus(e, type).PGAdr = 20; }},
      {"time-out", [](wDlgBase& p) { T::TypeText(p, config::kAdapterTimeout, " 1234 "); },
       [type](DeviceEntry& e) { Bus(e, type).lTimeOut = 1234; }},
      {"bus rate 1.5 Mbit/s",
       [](wDlgBase& p) { T::ChooseText(p, config::kAdapterBaud, config::BusBaudText(1500000)); },
       [type](DeviceEntry& e) { Bus(e, type).MPIBaud = 1500000; }},
      {"highest station address 126",
       [](wDlgBase& p) { T::ChooseText(p, config::kAdapterHsa, "126"); },
       [type](DeviceEntry& e) { Bus(e, type).HSA = 126; }},
      {"connection type OP",
       [](wDlgBase& p) { T::ChooseText(p, config::kAdapterConn, config::ConnTypeText(1)); },
       [type](DeviceEntry& e) { Bus(e, type).ConnTyp = 1; }},
      {"profile universal",
       [](wDlgBase& p) { T::ChooseText(p, config::kAdapterProfile, config::BusProfileText(3)); },
       [type](DeviceEntry& e) { Bus(e, type).Profil = 3; }},
      {"profile user stores the held timing",
       [](wDlgBase& p) { T::ChooseText(p, config::kAdapterProfile, config::BusProfileText(4)); },
       [type](DeviceEntry& e) {
         Bus(e, type).Profil = 4;
         HandTiming(Bus(e, type));
       }},
  };
  if (!ppi) return edits;
  edits.push_back(
      {"profile PPI, Advanced PPI off",
       [](wDlgBase& p) {
         T::ChooseText(p, config::kAdapterProfile, config::BusProfileText(5));
         T::Tick(p, config::kAdapterAdvancedPpi, false);
       },
       [type](DeviceEntry& e) {
         Bus(e, type).Profil = 5;
         Bus(e, type).MPIBaud = 19200;
         Bus(e, type).BusFlags = 0x100;
       }});
  return edits;
}

PanelEdit Port(const char* text, std::uint16_t stored) {
  return {text, [text](wDlgBase& p) { T::TypeText(p, config::kAdapterTsInetPort, text); },
          [stored](DeviceEntry& e) { e.block3.PortNr = stored; }};
}

PanelEdit Local(const char* text, std::uint32_t stored, bool flag) {
  return {text, [text](wDlgBase& p) { T::TypeText(p, config::kAdapterLocalAddress, text); },
          [stored, flag](DeviceEntry& e) {
            e.block3.OwnAddress = stored;
            e.block3.Flags = flag ? e.block3.Flags | config::kOwnAddressFlag
                                  : e.block3.Flags & ~config::kOwnAddressFlag;
          }};
}

// The PRO panel's own edits with UseTSInet on.
std::vector<PanelEdit> ProEdits() {
  std::vector<PanelEdit> edits = BusEdits(kPro);
  const std::vector<PanelEdit> own = {
      {"address typed", [](wDlgBase& p) { T::TypeText(p, config::kAdapterText, "10.1.2.3"); },
       [](DeviceEntry& e) { SetText(e.block3.Address, "10.1.2.3"); }},
      {"remote maintenance off", [](wDlgBase& p) { T::Tick(p, config::kAdapterTsInet, false); },
       [](DeviceEntry& e) { e.block3.Flags &= ~config::kTsInetFlag; }},
      Port("0", 0),
      Port("", 0),
      Port("8081", 8081),
      Port("65535", 65535),
      // A text that is no port is refused (see the refusal test below).
      Local("10.0.0.1", 0x0100000Au, true),
      Local(" 10 . 0 . 0 . 1 ", 0x0100000Au, true),
      Local("255.255.255.255", config::kAllOnesAddress, false),
      Local("0.0.0.0", 0, false),
      Local("", 0, false),
      // Stored as the four bytes shown: leading zeros are decimal here.
      Local("010.000.000.001", 0x0100000Au, true),
      // A text that is no address is refused (see the refusal test below).
  };
  edits.insert(edits.end(), own.begin(), own.end());
  return edits;
}

// With UseTSInet off the remote-maintenance fields keep their values,
// whatever the disabled texts hold.
std::vector<PanelEdit> ProEditsWithoutTsInet() {
  std::vector<PanelEdit> edits = BusEdits(kPro, false);
  const auto unchanged = [](DeviceEntry&) {};
  edits.push_back({"port 70000 typed into the disabled text",
                   [](wDlgBase& p) { T::TypeText(p, config::kAdapterTsInetPort, "70000"); }, unchanged});
  edits.push_back({"local address typed into the disabled text",
                   [](wDlgBase& p) { T::TypeText(p, config::kAdapterLocalAddress, "1.2.3.4"); },
                   unchanged});
  return edits;
}

PanelRow Row(const char* name, std::int32_t type, std::function<void(DeviceEntry&)> prepare,
             bool timingDerived, std::vector<PanelEdit> edits = {}) {
  std::function<void(DeviceEntry&)> derived;
  if (timingDerived) derived = [type](DeviceEntry& e) { ZeroTiming(Bus(e, type)); };
  return {name, type, std::move(prepare), derived, std::move(edits)};
}

// Rows both option settings share: defaults, the user profile's timing,
// and stored values the lists lack (profile 7, rate and HSA).
std::vector<PanelRow> CommonRows() {
  std::vector<PanelRow> rows;
  for (std::int32_t type : {kPro, kUsb}) {
    rows.push_back(Row(type == kPro ? "PRO defaults" : "USB defaults", type,
                       [type](DeviceEntry& e) { Defaults(e, type); }, false));
    rows.push_back(Row(type == kPro ? "PRO user profile" : "USB user profile", type,
                       [type](DeviceEntry& e) {
                         HandMade(e, type);
                         Bus(e, type).Profil = 4;
                       },
                       false));
    rows.push_back(Row(type == kPro ? "PRO profile 7" : "USB profile 7", type,
                       [type](DeviceEntry& e) {
                         HandMade(e, type);
                         Bus(e, type).Profil = 7;
                         Bus(e, type).AutoDetect = 5;
                       },
                       true));
  }
  return rows;
}

TEST_F(PanelTableTest, AdapterPanelsWithRemoteMaintenance) {
  StartFor(std::string(kTsInetOn) + kListsOn);
  std::vector<PanelRow> rows = CommonRows();
  rows.push_back(Row("PRO hand-made", kPro, [](DeviceEntry& e) { HandMade(e, kPro); }, true, ProEdits()));
  rows.push_back(Row("USB hand-made", kUsb, [](DeviceEntry& e) { HandMade(e, kUsb); }, true, BusEdits(kUsb)));
  // A local address the field cannot show (all ones, one without its flag
  // bit, the bit with no address) shows empty and stays as stored until the
  // user edits the field.
  const struct {
    const char* name;
    std::uint32_t address;
    bool flag;
  } hidden[] = {{"PRO local address all ones", config::kAllOnesAddress, true},
                {"PRO local address without its bit", kLocal, false},
                {"PRO local address bit with address 0", 0, true}};
  for (const auto& h : hidden)
    rows.push_back(Row(h.name, kPro,
                       [h](DeviceEntry& e) {
                         HandMade(e, kPro);
                         e.block3.OwnAddress = h.address;
                         if (!h.flag) e.block3.Flags &= ~config::kOwnAddressFlag;
                       },
                       true, {Local("10.0.0.1", 0x0100000Au, true), Local("", 0, false)}));
  RunRows(rows);
}

TEST_F(PanelTableTest, AdapterPanelsWithoutRemoteMaintenance) {
  StartFor("<UseS7200>0</UseS7200>");
  std::vector<PanelRow> rows = CommonRows();
  rows.push_back(Row("PRO hand-made", kPro, [](DeviceEntry& e) { HandMade(e, kPro); }, true,
                     ProEditsWithoutTsInet()));
  // Port and local address that the option-on store would change stay.
  rows.push_back(Row("PRO odd remote-maintenance fields", kPro,
                     [](DeviceEntry& e) {
                       HandMade(e, kPro);
                       e.block3.Flags = kOtherFlags | config::kOwnAddressFlag;
                       e.block3.OwnAddress = config::kAllOnesAddress;
                       e.block3.PortNr = 0;
                     },
                     true));
  // Profile PPI without its option, connection type 3 without its option.
  for (std::int32_t type : {kPro, kUsb})
    rows.push_back(Row("unoffered PPI and project connections", type,
                       [type](DeviceEntry& e) {
                         HandMade(e, type);
                         Bus(e, type).Profil = 5;
                         Bus(e, type).MPIBaud = 19200;
                         Bus(e, type).ConnTyp = 3;
                       },
                       true));
  RunRows(rows);
}

class AdapterPanelsTest : public PanelTableTest {
 public:
  // Device 1 of the type, hand-made, shown.
  static wDlgBase* ShowHandMade(std::int32_t type) {
    Devices().SetDeviceType(1, type);
    HandMade(EntryOf(1), type);
    return Select(1);
  }

 protected:
  template <typename C>
  static C* Find(wxWindow* panel, int id) {
    return wxtest::Find<C>(panel, id);
  }
  static wxString Value(wxWindow* panel, int id) {
    auto* field = Find<wxTextCtrl>(panel, id);
    return field != nullptr ? field->GetValue() : wxString("<none>");
  }
  // The group box without id in front of a control.
  static wxWindow* GroupOf(wxWindow* panel, int firstId) {
    wxWindow* first = panel->FindWindow(firstId);
    return first != nullptr ? first->GetPrevSibling() : nullptr;
  }
};

TEST_F(AdapterPanelsTest, ControlsCarryTheirIdsNamesAndTranslatedLabels) {
  StartFor(kTsInetOn);
  struct Named {
    int id;  // kNoId: the toolkit's own
    const char* name;
    const char* key;
  };
  constexpr int kNoId = wxID_ANY;
  for (std::int32_t type : {kPro, kUsb}) {
    SCOPED_TRACE(type);
    Devices().SetDeviceType(1, type);
    wDlgBase* panel = Select(1);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetName(), "panel");
    auto* notebook = Find<wxNotebook>(panel, config::kAdapterNotebook);
    ASSERT_NE(notebook, nullptr);
    EXPECT_EQ(notebook->GetName(), "notebook");
    EXPECT_EQ(notebook->GetPage(0)->GetId(), config::kAdapterPage);
    EXPECT_EQ(notebook->GetPage(0)->GetName(), "panel");
    EXPECT_EQ(notebook->GetPageText(0), config::Tr(type == kPro ? "zuvalon_pro" : "zuvalon_usb"));
    std::vector<Named> named = {{kNoId, "groupBox", "lokaler_anschluss"}};
    if (type == kPro) {
      const Named local[] = {
          {kNoId, "zuvalon_ip_adresse", "zuvalon_ip_adresse"},
          {config::kAdapterText, "m_ebIPAddress", nullptr},
          {config::kAdapterTsInet, "m_ckTsInet", "internet_fernwartung"},
          {config::kAdapterTsInetPortLabel, "m_stTsInetPort", "portnummer"},
          {config::kAdapterTsInetPort, "m_ebTsInetPort", nullptr},
          {config::kAdapterLocalAddressLabel, "m_stIPAddressLocal", "ip_adresse_lokal"},
          {config::kAdapterLocalAddress, "m_ebIPAddressLocal", nullptr}};
      named.insert(named.end(), std::begin(local), std::end(local));
    } else {
      named.push_back({kNoId, "zuvalon_ip_adresse", "zuvalon_usb_name"});
      named.push_back({config::kAdapterText, "m_ebZVName", nullptr});
    }
    const Named common[] = {
        {kNoId, "groupBox", "stationsbezogen"},
        {config::kAdapterAutoDetect, "m_ckAutodetect", "automatische_erkennung_der_netzbezogenen_parameter"},
        {kNoId, "pg_adresse", "pg_adresse"},
        {config::kAdapterPgAdr, "wxSpinCtrl", nullptr},
        {config::kAdapterTimeoutLabel, "timeout", "timeout"},
        {config::kAdapterTimeout, "m_ebTimeout", nullptr},
        {kNoId, "groupBox", "netzbezogen"},
        {config::kAdapterBaudLabel, "m_stBaud", "uebertragungsgeschwindigkeit"},
        {config::kAdapterBaud, "m_cbBaud", nullptr},
        {config::kAdapterHsaLabel, "m_stHSA", "hoechste_teilnehmeradresse"},
        {config::kAdapterHsa, "m_cbHSA", nullptr},
        {config::kAdapterProfileLabel, "m_stProfil", "profil"},
        {config::kAdapterProfile, "m_cbProfil", nullptr},
        {config::kAdapterAdvancedPpi, "m_ckAdvancedPPI", "advanced_ppi"},
        {config::kAdapterBusPara, "m_btBuspara", "busparameter"},
        {config::kAdapterConnGroup, "groupBox", "verbindungsbezogen"},
        {config::kAdapterConnLabel, "verbindungsart", "verbindungsart"},
        {config::kAdapterConn, "m_cbConn", nullptr},
        {config::kAdapterProperties, "m_btZuvalonPara", "zuvalon_parametrieren"}};
    named.insert(named.end(), std::begin(common), std::end(common));
    if (type == kPro) named.push_back({config::kAdapterWeb, "m_btZuvalonWeb", "web"});
    named.push_back({config::kAdapterSearch, "m_btZuvalonSearch", "zuvalons_suchen"});

    const wxWindowList& children = notebook->GetPage(0)->GetChildren();
    ASSERT_EQ(children.size(), named.size());
    auto child = children.begin();
    for (const Named& n : named) {
      SCOPED_TRACE(n.name);
      if (n.id == kNoId)
        EXPECT_LT((*child)->GetId(), 0);
      else
        EXPECT_EQ((*child)->GetId(), n.id);
      EXPECT_EQ((*child)->GetName(), n.name);
      if (n.key != nullptr) {
        EXPECT_EQ((*child)->GetLabel(), config::Tr(n.key));
        EXPECT_NE((*child)->GetLabel(), n.key);  // the catalogue has a text of its own
      }
      ++child;
    }
    // The fixed lists: HSA, and the profiles of the type (PPI with UseS7200).
    auto* hsa = Find<wxComboBox>(panel, config::kAdapterHsa);
    ASSERT_EQ(hsa->GetCount(), 4u);
    EXPECT_EQ(hsa->GetString(3), "126");
    EXPECT_EQ(Find<wxComboBox>(panel, config::kAdapterProfile)->GetCount(), 6u);
  }
}

// One row of the enable rules: the option, the block's automatic detection,
// profile and remote-maintenance bit, and what must be enabled.
struct EnableRow {
  const char* what;
  bool useTsInet;
  std::int32_t type;
  bool autoDetect;
  std::int32_t profile;
  bool tsInet;
  bool busGroup;     // group box, labels, three lists, bus button
  bool advancedPpi;
  bool tsInetBox;    // the remote-maintenance box
  bool tsInetFields; // port and local address labels and texts
};

const EnableRow kEnableRows[] = {
    {"PRO manual MPI, remote maintenance on", true, kPro, false, 0, true, true, false, true, true},
    {"PRO manual PPI, remote maintenance off", true, kPro, false, 5, false, true, true, true, false},
    {"PRO automatic PPI", true, kPro, true, 5, true, false, false, true, true},
    {"PRO automatic user", true, kPro, true, 4, false, false, false, true, false},
    {"PRO without the option, bit set", false, kPro, false, 5, true, true, true, false, false},
    {"PRO without the option, automatic", false, kPro, true, 1, false, false, false, false, false},
    {"USB manual PPI", true, kUsb, false, 5, false, true, true, false, false},
    {"USB manual DP", false, kUsb, false, 1, false, true, false, false, false},
    {"USB automatic PPI", false, kUsb, true, 5, false, false, false, false, false},
};

void CheckEnabled(wxWindow* panel, const EnableRow& r, const char* how) {
  SCOPED_TRACE(how);
  const int bus[] = {config::kAdapterBaudLabel, config::kAdapterHsaLabel, config::kAdapterProfileLabel,
                     config::kAdapterBaud, config::kAdapterHsa, config::kAdapterProfile,
                     config::kAdapterBusPara};
  for (int id : bus) EXPECT_EQ(wxtest::IsEnabled(panel, id), r.busGroup) << id;
  wxWindow* netGroup = panel->FindWindow(config::kAdapterBaudLabel)->GetPrevSibling();
  EXPECT_EQ(netGroup->GetLabel(), config::Tr("netzbezogen"));
  EXPECT_EQ(netGroup->IsEnabled(), r.busGroup);
  EXPECT_EQ(wxtest::IsEnabled(panel, config::kAdapterAdvancedPpi), r.advancedPpi);
  for (int id : {config::kAdapterAutoDetect, config::kAdapterPgAdr, config::kAdapterTimeout,
                 config::kAdapterConn})
    EXPECT_TRUE(wxtest::IsEnabled(panel, id)) << id;
  if (r.type != kPro) return;
  EXPECT_EQ(wxtest::IsEnabled(panel, config::kAdapterTsInet), r.tsInetBox);
  for (int id : {config::kAdapterTsInetPortLabel, config::kAdapterTsInetPort,
                 config::kAdapterLocalAddressLabel, config::kAdapterLocalAddress})
    EXPECT_EQ(wxtest::IsEnabled(panel, id), r.tsInetFields) << id;
  for (int id : {config::kAdapterText, config::kAdapterProperties, config::kAdapterWeb,
                 config::kAdapterSearch})
    EXPECT_TRUE(wxtest::IsEnabled(panel, id)) << id;
}

// Each row reached twice: loaded from the block, and clicked to from a
// device with the opposite boxes and another profile.
void CheckEnableRules(bool useTsInet) {
  for (const EnableRow& r : kEnableRows) {
    if (r.useTsInet != useTsInet) continue;
    SCOPED_TRACE(r.what);
    AdapterPanelsTest::Devices().SetDeviceType(1, r.type);
    AdapterPanelsTest::Devices().SetDeviceType(2, r.type);
    for (int device : {1, 2}) {
      DeviceEntry& e = AdapterPanelsTest::EntryOf(device);
      HandMade(e, r.type);
      const bool same = device == 1;
      params::BusHead& b = Bus(e, r.type);
      b.AutoDetect = same == r.autoDetect ? 1 : 0;
      b.Profil = same ? r.profile : (r.profile == 5 ? 1 : 5);
      b.MPIBaud = 19200;
      if (r.type == kPro)
        e.block3.Flags = same == r.tsInet ? config::kTsInetFlag : 0;
    }
    wDlgBase* panel = AdapterPanelsTest::Select(1);
    CheckEnabled(panel, r, "loaded");
    AdapterPanelsTest::Select(2);
    T::Tick(*panel, config::kAdapterAutoDetect, false);
    T::ChooseText(*panel, config::kAdapterProfile, config::BusProfileText(r.profile));
    T::Tick(*panel, config::kAdapterAutoDetect, r.autoDetect);
    if (r.type == kPro && r.tsInetBox) T::Tick(*panel, config::kAdapterTsInet, r.tsInet);
    CheckEnabled(panel, r, "clicked");
  }
}

TEST_F(AdapterPanelsTest, EnableRulesWithRemoteMaintenance) {
  StartFor(kTsInetOn);
  CheckEnableRules(true);
}

TEST_F(AdapterPanelsTest, EnableRulesWithoutRemoteMaintenance) {
  StartFor();
  CheckEnableRules(false);
}

// What the store wrote is what the next load shows: all ones and 0 are no
// local address, 0 no port.
TEST_F(AdapterPanelsTest, StoredRemoteMaintenanceShowsAtTheNextLoad) {
  StartFor(kTsInetOn);
  wDlgBase* panel = ShowHandMade(kPro);
  EXPECT_TRUE(Find<wxCheckBox>(panel, config::kAdapterTsInet)->GetValue());
  EXPECT_EQ(Value(panel, config::kAdapterTsInetPort), "8080");
  EXPECT_EQ(Value(panel, config::kAdapterLocalAddress), "192.168.0.9");
  const struct {
    const char* port;
    const char* local;
    const char* portShown;
    const char* localShown;
  } cases[] = {
      {"0", "255.255.255.255", "", ""},
      {"65535", "0.0.0.0", "65535", ""},
      {"102", "10.0.0.1", "102", "10.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    TypeText(*panel, config::kAdapterTsInetPort, c.port);
    TypeText(*panel, config::kAdapterLocalAddress, c.local);
    Select(2);
    TypeText(*panel, config::kAdapterTsInetPort, "1");  // another device's texts in between
    TypeText(*panel, config::kAdapterLocalAddress, "1.1.1.1");
    Select(1);
    EXPECT_EQ(Value(panel, config::kAdapterTsInetPort), c.portShown);
    EXPECT_EQ(Value(panel, config::kAdapterLocalAddress), c.localShown);
  }
  EXPECT_EQ(EntryOf(1).block3.OwnAddress, 0x0100000Au);
}

// Typed values that the block cannot hold are refused with a message naming
// the field: the device keeps its value and stays selected with the text as
// typed; once mended, the value is stored and the next device shown.
TEST_F(AdapterPanelsTest, ValuesTheBlockCannotHoldAreRefusedNamingTheField) {
  StartFor(kTsInetOn);
  wDlgBase* panel = ShowHandMade(kPro);
  auto label = [&](const char* name) {
    return config::FieldLabelText(wxWindow::FindWindowByName(name, panel));
  };
  auto range = [&](const char* name) {
    return config::OutOfRangeText(label(name), "0", "2147483647");
  };
  auto address = [&](const char* name) { return config::TrFormat("ip_adresse_ungueltig", label(name)); };
  const wxString port = config::OutOfRangeText(label("m_stTsInetPort"), "0", "65535");
  auto hostAddress = [&](const char* name) {
    return config::TrFormat("ip_adresse_oder_name_ungueltig", label(name));
  };
  const struct {
    int field;
    std::string text;
    wxString message;
    std::string mended;
  } cases[] = {
      // Stored as 2147483647 before.
      {config::kAdapterTimeout, "4294967296", range("timeout"), "5000"},
      {config::kAdapterTimeout, std::string(300, '9'), range("timeout"), "5000"},
      // Stored as 0 before.
      {config::kAdapterTimeout, "abc", range("timeout"), "5000"},
      // Stored in the device file as typed before: neither an address nor a
      // host name.
      {config::kAdapterText, "999.1.1.1", hostAddress("zuvalon_ip_adresse"), "10.0.0.7"},
      {config::kAdapterText, "192.168.1", hostAddress("zuvalon_ip_adresse"), "10.0.0.7"},
      {config::kAdapterText, "adapter 1", hostAddress("zuvalon_ip_adresse"), "10.0.0.7"},
      // Stored as 0.0.0.0 before.
      {config::kAdapterLocalAddress, "10.0.0.300", address("m_stIPAddressLocal"), "10.0.0.8"},
      // Forms the communication library reads as another address than four
      // decimal numbers show: refused, as the address rule refuses them.
      {config::kAdapterLocalAddress, "10.1", address("m_stIPAddressLocal"), "10.0.0.8"},
      {config::kAdapterLocalAddress, "0x0A000001", address("m_stIPAddressLocal"), "10.0.0.8"},
      {config::kAdapterLocalAddress, "10.0.0.1 x", address("m_stIPAddressLocal"), "10.0.0.8"},
      {config::kAdapterLocalAddress, "localhost", address("m_stIPAddressLocal"), "10.0.0.8"},
      // Stored as 0, the default port, before.
      {config::kAdapterTsInetPort, "70000", port, "8080"},
      {config::kAdapterTsInetPort, "-1", port, "8080"},
      {config::kAdapterTsInetPort, "abc", port, "8080"},
      {config::kAdapterTsInetPort, "4294967296", port, "8080"},
      {config::kAdapterTsInetPort, "10.1.1.1", port, "8080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    HandMade(EntryOf(1), kPro);
    Select(2);
    Select(1);
    const params::S7_ZVPRO_PARAS before = EntryOf(1).block3;
    TypeText(*panel, c.field, c.text);
    wxtest::ModalScript boxes;
    Select(2);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].message, c.message);
    EXPECT_EQ(std::memcmp(&EntryOf(1).block3, &before, sizeof before), 0) << "nothing stored";
    EXPECT_EQ(app().GetSelectedDevice(), 1);
    EXPECT_TRUE(Radio(1)->GetValue());
    EXPECT_TRUE(panel->IsShown());
    EXPECT_EQ(Value(panel, c.field), config::FromUtf8(c.text)) << "the text stays as typed";
    // OK keeps the window and saves nothing.
    EXPECT_FALSE(Frame()->ApplyAll());
    EXPECT_EQ(boxes.boxes.size(), 2u);
    TypeText(*panel, c.field, c.mended);
    Select(2);
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(app().GetSelectedDevice(), 2);
    Select(1);
    EXPECT_EQ(Value(panel, c.field), config::FromUtf8(c.mended));
  }
  EXPECT_EQ(EntryOf(1).block3.Bus.lTimeOut, 5000);
  EXPECT_STREQ(EntryOf(1).block3.Address, "10.0.0.7");
}

// The adapter's address may be a host name, typed or as an older file holds
// it.
TEST_F(AdapterPanelsTest, AHostNameIsTakenAsTheAdaptersAddress) {
  StartFor(kTsInetOn);
  wDlgBase* panel = ShowHandMade(kPro);
  HandMade(EntryOf(1), kPro);
  Select(2);
  Select(1);
  TypeText(*panel, config::kAdapterText, "zuvalon-pro.local");
  wxtest::ModalScript boxes;
  Select(2);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_STREQ(EntryOf(1).block3.Address, "zuvalon-pro.local");
  EXPECT_EQ(app().GetSelectedDevice(), 2);
}

// An address that an older file holds as a name is kept while untouched.
TEST_F(AdapterPanelsTest, AnUntouchedStoredAddressIsKeptAsItIs) {
  StartFor(kTsInetOn);
  Devices().SetDeviceType(1, kPro);
  HandMade(EntryOf(1), kPro);
  SetText(EntryOf(1).block3.Address, "adapter.local");
  Select(1);
  wxtest::ModalScript boxes;
  Select(2);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_STREQ(EntryOf(1).block3.Address, "adapter.local");
  EXPECT_EQ(app().GetSelectedDevice(), 2);
}

// Without the option the remote-maintenance controls keep what they showed
// at the previous load of the panel and stay disabled.
TEST_F(AdapterPanelsTest, WithoutTheOptionTheRemoteMaintenanceControlsAreNotLoaded) {
  StartFor();
  wDlgBase* panel = ShowHandMade(kPro);
  EXPECT_FALSE(Find<wxCheckBox>(panel, config::kAdapterTsInet)->GetValue());
  EXPECT_EQ(Value(panel, config::kAdapterTsInetPort), "");
  EXPECT_EQ(Value(panel, config::kAdapterLocalAddress), "");
}

// The bus button: MPI hands the token rotation time of the chosen highest
// station address; the user profile without a held set hands the table
// row, with one the held values; Cancel keeps them, OK's set is stored in
// the user profile only.
TEST_F(AdapterPanelsTest, BusButtonStartsFromTheProfileAndTakesOkOnly) {
  StartFor();
  for (std::int32_t type : {kPro, kUsb}) {
    SCOPED_TRACE(type);
    Devices().SetDeviceType(1, type);
    Devices().SetDeviceType(2, type);
    DeviceEntry& e = EntryOf(1);
    HandMade(e, type);
    params::BusHead& b = Bus(e, type);
    b.HSA = 31;
    b.MPIBaud = 187500;
    wDlgBase* panel = Select(1);
    bus::BusParamSet seen{};
    auto press = [&](int result, const std::function<void(bus::BusParamSet&)>& change) {
      seen = PressBusPara(*panel, config::kAdapterBusPara, result, change);
    };
    press(config::wDlgBuspara::kResultCancel, {});
    EXPECT_EQ(seen.ttr, 9984u);

    // An OK outside the user profile is held but not stored.
    press(config::wDlgBuspara::kResultOk, [](bus::BusParamSet& set) { set.ttr = 7000; });
    ASSERT_TRUE(panel->StoreDevice(1));
    EXPECT_EQ(b.ttr, 0);
    EXPECT_EQ(b.tslot, 0);

    // The user profile with a held ttr of 0: the table's row of the rate.
    Select(2);
    b.Profil = 4;
    b.MPIBaud = 1500000;
    ZeroTiming(b);
    Select(1);
    press(config::wDlgBuspara::kResultCancel, {});
    const bus::BusParamSet& row =
        bus::BusTimingTable[bus::kProfileUserDefined]
                           [static_cast<std::size_t>(bus::RateToBaudIndex(1500000, 4))];
    EXPECT_EQ(std::memcmp(&seen, &row, sizeof row), 0);
    ASSERT_TRUE(panel->StoreDevice(1));
    EXPECT_EQ(b.ttr, 0);  // Cancel took nothing over

    // The user profile with a held set: the block's values; Cancel keeps them.
    Select(2);
    HandTiming(b);
    Select(1);
    press(config::wDlgBuspara::kResultCancel, [](bus::BusParamSet& set) { set.ttr = 1; });
    EXPECT_EQ(seen.ttr, 1234u);
    EXPECT_EQ(seen.tslot, 99u);
    EXPECT_EQ(seen.retryLimit, 3u);
    ASSERT_TRUE(panel->StoreDevice(1));
    EXPECT_EQ(b.ttr, 1234);

    press(config::wDlgBuspara::kResultOk, [](bus::BusParamSet& set) {
      set.ttr = 4000;
      set.tslot = 500;
    });
    ASSERT_TRUE(panel->StoreDevice(1));
    EXPECT_EQ(b.ttr, 4000);
    EXPECT_EQ(b.tslot, 500);
    EXPECT_EQ(b.tmin, 11);
    EXPECT_EQ(b.MPIBaud, 1500000);
  }
}

// The USB adapter's name cannot be edited and is written back as loaded;
// its adapter buttons stay disabled after every load and do nothing.
TEST_F(AdapterPanelsTest, UsbNameAndButtonsAreFixed) {
  StartFor(kTsInetOn);
  Devices().SetDeviceType(1, kUsb);
  Devices().SetDeviceType(2, kUsb);
  HandMade(EntryOf(1), kUsb);
  HandMade(EntryOf(2), kUsb);
  SetText(EntryOf(2).block4.USBName, "Second adapter");
  for (int device : {1, 2, 1}) {
    SCOPED_TRACE(device);
    wDlgBase* panel = Select(device);
    EXPECT_EQ(Value(panel, config::kAdapterText), EntryOf(device).block4.USBName);
    for (int id : {config::kAdapterText, config::kAdapterProperties, config::kAdapterSearch})
      EXPECT_FALSE(wxtest::IsEnabled(panel, id)) << id;
    EXPECT_FALSE(GroupOf(panel, config::kAdapterText)->GetPrevSibling()->IsEnabled());
    EXPECT_FALSE(GroupOf(panel, config::kAdapterText)->IsEnabled());  // the name's label
    // A click that reached them anyway opens nothing and changes nothing.
    ASSERT_TRUE(panel->StoreDevice(device));
    const DeviceEntry before = EntryOf(device);
    wxtest::ModalScript script;
    for (int id : {config::kAdapterProperties, config::kAdapterSearch}) {
      wxCommandEvent click(wxEVT_BUTTON, id);
      click.SetEventObject(panel->FindWindow(id));
      panel->FindWindow(id)->GetEventHandler()->ProcessEvent(click);
    }
    EXPECT_EQ(script.dialogsShown, 0);
    EXPECT_TRUE(script.boxes.empty());
    ASSERT_TRUE(panel->StoreDevice(device));
    EXPECT_EQ(std::memcmp(&EntryOf(device), &before, sizeof before), 0);
  }
  EXPECT_STREQ(EntryOf(2).block4.USBName, "Second adapter");
}

// The web button hands "http://" and the address text to the system's
// opener, whatever the text holds; the device does not change.
TEST_F(AdapterPanelsTest, WebButtonOpensTheAddressInTheBrowser) {
  StartFor();
  std::vector<std::string> opened;
  platform::SetShellOpenHandler([&](const std::string& target) {
    opened.push_back(target);
    return true;
  });
  wDlgBase* panel = ShowHandMade(kPro);
  ASSERT_TRUE(panel->StoreDevice(1));
  const DeviceEntry before = EntryOf(1);
  wxtest::Click(panel, config::kAdapterWeb);
  TypeText(*panel, config::kAdapterText, "zv-hall3");
  wxtest::Click(panel, config::kAdapterWeb);
  platform::SetShellOpenHandler({});
  EXPECT_EQ(opened, (std::vector<std::string>{"http://192.168.1.20", "http://zv-hall3"}));
  TypeText(*panel, config::kAdapterText, "192.168.1.20");
  ASSERT_TRUE(panel->StoreDevice(1));
  EXPECT_EQ(std::memcmp(&EntryOf(1), &before, sizeof before), 0);
}

// A stored address the communication library reads as a dotted address
// goes to the browser as the address the library reaches, whatever form an
// older file gave it; a typed one as the store writes it.
TEST_F(AdapterPanelsTest, WebButtonOpensTheAddressTheLibraryReaches) {
  StartFor();
  std::vector<std::string> opened;
  platform::SetShellOpenHandler([&](const std::string& target) {
    opened.push_back(target);
    return true;
  });
  const std::uint8_t octets[4] = {127, 1, 8, 10};
  std::uint32_t address = 0;
  std::memcpy(&address, octets, sizeof address);
  wDlgBase* panel = ShowHandMade(kPro);
  for (const auto& c : configtest::TextsReaching(address)) {
    SCOPED_TRACE(testing::Message() << c.what << ": \"" << c.text << "\"");
    Select(2);  // stores device 1 as shown before its block changes
    SetText(EntryOf(1).block3.Address, c.text.c_str());
    Select(1);
    opened.clear();
    wxtest::Click(panel, config::kAdapterWeb);
    EXPECT_EQ(opened, std::vector<std::string>{"http://127.1.8.10"});
  }
  TypeText(*panel, config::kAdapterText, "127.001.008.010");
  opened.clear();
  wxtest::Click(panel, config::kAdapterWeb);
  EXPECT_EQ(opened, std::vector<std::string>{"http://127.1.8.10"});
  platform::SetShellOpenHandler({});
}

TEST(PortText, WholeNumbersUpTo65535Only) {
  const struct {
    const char* text;
    bool ok;
    std::uint16_t port;
  } cases[] = {
      {"0", true, 0},        {"8080", true, 8080}, {"65535", true, 65535}, {" 102", true, 102},
      {"65536", false, 0},   {"70000", false, 0},  {"-1", false, 0},       {"80x", false, 0},
      {"", false, 0},        {"4294967296", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint16_t port = 0;
    EXPECT_EQ(config::ParsePortNumber(c.text, &port), c.ok);
    EXPECT_EQ(port, c.port);
  }
}

}  // namespace
