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
#include "config/frame/wx_texts.h"
#include "config/panels/ts_inet_group.h"
#include "config/panels/wdlg_adapter_panel.h"
#include "config/panels/wdlg_buspara.h"
#include "config/panels/wdlg_zv_pro.h"
#include "config/panels/wdlg_zv_usb.h"
#include "params/adapter_blocks.h"
#include "platform/shell_open.h"
#include "tests/config/panel_table_fixture.h"

namespace {

using config::DeviceEntry;
using config::wDlgBase;
using configtest::PanelEdit;
using configtest::PanelRow;
using configtest::PanelTableTest;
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

void HandTiming(params::BusHead& b) {
  b.ttr = 1234;
  b.tslot = 99;
  b.tmin = 11;
  b.tmax = 60;
  b.tset = 1;
  b.tquiet = 2;
  b.tgap = 10;
  b.retries = 3;
}

void ZeroTiming(params::BusHead& b) {
  b.ttr = 0;
  b.tslot = b.tmin = b.tmax = 0;
  b.tset = b.tquiet = b.tgap = b.retries = 0;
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
      {"time-out", [](wDlgBase& p) { T::TypeText(p, config::kAdapterTimeout, "1234x"); },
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
      Port("70000", 0),  // not cut to 4464
      Port("-1", 0),
      Port("80x", 0),
      Local("10.0.0.1", 0x0100000Au, true),
      Local(" 10 . 0 . 0 . 1 ", 0x0100000Au, true),
      Local("255.255.255.255", config::kAllOnesAddress, false),
      Local("0.0.0.0", 0, false),
      Local("", 0, false),
      Local("10.0.0.256", 0, false),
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
  // All ones is no local address: shown empty, so stored as none.
  rows.push_back({"PRO local address all ones", kPro,
                  [](DeviceEntry& e) {
                    HandMade(e, kPro);
                    e.block3.OwnAddress = config::kAllOnesAddress;
                  },
                  [](DeviceEntry& e) {
                    ZeroTiming(e.block3.Bus);
                    e.block3.OwnAddress = 0;
                    e.block3.Flags &= ~config::kOwnAddressFlag;
                  },
                  {}});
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

}  // namespace
