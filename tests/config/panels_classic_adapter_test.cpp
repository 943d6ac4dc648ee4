// The classic adapter panels against simulated adapters on loopback
// addresses of their own: the properties button's port, the take-over of
// the adapter's parameters (what it fills and what it leaves), a failed
// read, Cancel and the close box; the remote-maintenance fields with the
// option UseTSInet on and off; and a new user's way from a variant-50
// device to its saved device file.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/rate_codes.h"
#include "config/adapters/wdlg_zv_para.h"
#include "config/frame/choice_lists.h"
#include "config/app/wfrm_main.h"
#include "config/frame/wx_texts.h"
#include "config/panels/wdlg_zv.h"
#include "config/panels/wdlg_zv50.h"
#include "params/adapter_blocks.h"
#include "params/device_file.h"
#include "params/param_store.h"
#include "standins/adapters/classic_adapter_sim.h"
#include "tests/adapterclients/client_test_support.h"
#include "tests/config/classic_panel_kit.h"
#include "tests/config/panel_table_fixture.h"
#include "tests/config/stored_address_texts.h"
#include "tests/properties/simulated_adapters.h"

namespace {

using config::DeviceEntry;
using config::wDlgBase;
using config::wDlgZV;
using config::wDlgZV50;
using config::wDlgZVPara;
using configtest::PanelEdit;
using configtest::PanelRow;
using configtest::PanelTableTest;

using namespace classictest;

constexpr std::uint16_t kClassicPort = 1099;
constexpr std::uint16_t kRemotePort = 8080;
constexpr std::uint8_t kFdlAutoDetect = 0x80;  // the adapter's baud code with automatic detection

// A device with values in every field the take-over must leave alone, in
// the user profile so that an untouched store changes nothing.
void Prepared(DeviceEntry& e, std::int32_t type, const std::string& address) {
  params::DefaultParas_S7_ZV(Block(e, type));
  params::S7_ZV_PARAS& z = Block(e, type);
  std::snprintf(z.Address, sizeof z.Address, "%s", address.c_str());
  z.Flags = 0x50;
  z.PortNr = kRemotePort;
  params::BusHead& b = z.Bus;
  b.UseFlashParas = 0;
  b.SingleMaster = 0;
  b.HSA = 126;
  b.PGAdr = 2;
  b.MPIBaud = 187500;
  b.Profil = 4;
  b.ConnTyp = 1;
  b.lTimeOut = 4711;
  b.BusFlags = kAdvancedPpiBit;
  HandTiming(b);
}

// An adapter of the kind with its own user timing (no standard profile
// has it), 1.5 Mbit/s, station 7 of 20 stations: values the panel's
// highest-address list does not offer.
sim::ClassicSimAdapter SimAdapter(std::int32_t type, std::uint16_t port) {
  sim::ClassicSimAdapter a;
  a.deviceType = type == kZv ? "ZV-MPI ETHERNET" : "ZV50 MPI ETHERNET";
  a.tcpPort = port;
  a.bus.fdlAddress = 7;
  a.bus.hsa = 20;
  a.bus.fdlBaudCode = static_cast<std::uint16_t>(bus::RateToFdlBaudCode(1500000));
  a.bus.tslot = 777;
  a.bus.minTsdr = 22;
  a.bus.maxTsdr = 222;
  a.bus.tqui = 3;
  a.bus.tset = 4;
  a.bus.ttr = 55555;
  a.bus.gapFactor = 6;
  a.bus.retryLimit = 5;
  return a;
}

// Adapters on one loopback address of their own, listening on the ports
// given; null when none could start.
std::unique_ptr<sim::ClassicAdapterSim> StartSims(std::vector<sim::ClassicSimAdapter> adapters) {
  for (int i = 0; i < props_test::kLoopbackAttempts; ++i) {
    auto s = std::make_unique<sim::ClassicAdapterSim>();
    const std::uint32_t ip = props_test::RandomLoopback();
    for (sim::ClassicSimAdapter& a : adapters) {
      a.ipAddress = ip;
      s->AddAdapter(a);
    }
    if (s->Start(false)) return s;
  }
  return nullptr;
}

class ClassicAdapterButtonsTest : public PanelTableTest {
 protected:
  // The client binds no UDP port of this machine: the reads go to the
  // adapters over TCP, and other programs (the wine tests run beside these)
  // may hold the search port.
  ClassicAdapterButtonsTest() { clienttest::SocketSeam::emptyAddressTable = true; }
  ~ClassicAdapterButtonsTest() override { clienttest::SocketSeam::emptyAddressTable = false; }

  static config::DeviceTable& Devices() { return *app().Devices(); }
  static DeviceEntry& EntryOf(int device) { return *Devices().GetDeviceEntry(device); }
  static wDlgBase* Select(int device) {
    SelectDevice(device);
    return Frame()->ExistingPanelForType(Devices().GetDeviceType(device));
  }

  // Device 1 of the type prepared, shown in its panel.
  static wDlgBase* ShowPrepared(std::int32_t type, const std::string& address,
                                const std::function<void(DeviceEntry&)>& change = {}) {
    Select(2);  // device 1's panel stores what it shows before the block is prepared
    Devices().SetDeviceType(1, type);
    Prepared(EntryOf(1), type, address);
    if (change) change(EntryOf(1));
    return Select(1);
  }

  static void StoreShown(std::int32_t type) { Frame()->StoreDevicePanel(1, type, false); }
  static void ExpectDevice(const DeviceEntry& want, const std::string& what) {
    EXPECT_EQ(std::memcmp(&want, &EntryOf(1), sizeof(DeviceEntry)), 0)
        << what << ": expected -> stored differ at" << Differences(want, EntryOf(1));
  }

  // The properties button pressed; `end` runs inside the parameter dialog.
  struct Press {
    int dialogs = 0;
    std::uint16_t port = 0;
    bool forZv = false, forZv50 = false;
    std::vector<wxtest::ShownBox> boxes;
  };
  static Press PressProperties(wDlgBase* panel, std::int32_t type,
                               const std::function<void(wxDialog&)>& end) {
    Press p;
    wxtest::ModalScript script;
    script.driver = [&](wxDialog& d) {
      auto* dialog = dynamic_cast<wDlgZVPara*>(&d);
      ASSERT_NE(dialog, nullptr);
      p.port = dialog->m_Port;
      p.forZv = dialog->m_bOpenedForZV;
      p.forZv50 = dialog->m_bOpenedForZV50;
      end(d);
    };
    wxtest::Click(panel, kProperties.Of(type));
    p.dialogs = script.dialogsShown;
    p.boxes = script.boxes;
    return p;
  }
};

// The port the properties button reads on: the remote-maintenance port
// when the box is ticked and its text is a port, else 1099.
TEST_F(ClassicAdapterButtonsTest, PropertiesReadOnTheRemoteMaintenancePortWhenTicked) {
  StartFor("<UseTSInet>1</UseTSInet>");
  struct Case {
    bool ticked;
    const char* portText;
    std::uint16_t port;
  };
  const Case cases[] = {
      {true, "8080", kRemotePort},
      {false, "8080", kClassicPort},
      {true, "70000", kClassicPort},  // beyond 65535: not a port, never 4464
      {true, "", kClassicPort},
      {true, "80x", kClassicPort},
  };
  for (std::int32_t type : {kZv, kZv50}) {
    auto sims = StartSims({SimAdapter(type, kClassicPort), SimAdapter(type, kRemotePort)});
    ASSERT_NE(sims, nullptr);
    const std::string address = props_test::DottedText(sims->Adapter(0).ipAddress);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "type " << type << " ticked " << c.ticked << " port \""
                                      << c.portText << "\"");
      wDlgBase* panel = ShowPrepared(type, address);
      ASSERT_NE(panel, nullptr);
      Tick(*panel, kTsInet.Of(type), c.ticked);
      TypeText(*panel, kTsPort.Of(type), c.portText);
      const Press p = PressProperties(panel, type, [](wxDialog& d) { d.EndModal(wxID_CANCEL); });
      EXPECT_EQ(p.dialogs, 1);
      EXPECT_TRUE(p.boxes.empty());
      EXPECT_EQ(p.port, c.port);
      EXPECT_EQ(p.forZv, type == kZv);
      EXPECT_EQ(p.forZv50, type == kZv50);
      // The next device shown stores this one: a port text that is no port
      // would be refused.
      TypeText(*panel, kTsPort.Of(type), "");
    }
  }
}

// A stored address reaches the adapter the communication library reaches
// with it, whatever form an older file gave it; the stored text stays as it
// was while the dialog is only closed.
TEST_F(ClassicAdapterButtonsTest, PropertiesReachTheAdapterTheLibraryReaches) {
  StartFor("<UseTSInet>1</UseTSInet>");
  for (std::int32_t type : {kZv, kZv50}) {
    auto sims = StartSims({SimAdapter(type, kClassicPort)});
    ASSERT_NE(sims, nullptr);
    for (const auto& c : configtest::TextsReaching(sims->Adapter(0).ipAddress)) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", " << c.what << ": \"" << c.text << "\"");
      wDlgBase* panel = ShowPrepared(type, c.text);
      ASSERT_NE(panel, nullptr);
      const DeviceEntry before = EntryOf(1);
      const Press p = PressProperties(panel, type, [](wxDialog& d) { d.EndModal(wxID_CANCEL); });
      EXPECT_EQ(p.dialogs, 1);
      EXPECT_TRUE(p.boxes.empty()) << (p.boxes.empty() ? "" : config::ToUtf8(p.boxes[0].message));
      StoreShown(type);
      ExpectDevice(before, "closed");
    }
  }
}

// Take-over fills the address, the station and bus values and the held
// timing, as the adapter reported them, and nothing else; automatic
// detection (variant 50) comes from the baud byte's top bit.
TEST_F(ClassicAdapterButtonsTest, TakeOverFillsWhatTheAdapterReportsAndNothingElse) {
  StartFor("<UseTSInet>1</UseTSInet>");
  struct Case {
    std::int32_t type;
    bool autoDetect;
  };
  for (const Case& c : {Case{kZv, false}, Case{kZv50, false}, Case{kZv50, true}}) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " auto " << c.autoDetect);
    sim::ClassicSimAdapter adapter = SimAdapter(c.type, kClassicPort);
    if (c.autoDetect) adapter.bus.fdlBaudCode |= kFdlAutoDetect;
    auto sims = StartSims({adapter});
    ASSERT_NE(sims, nullptr);
    const std::string address = props_test::DottedText(sims->Adapter(0).ipAddress);
    wDlgBase* panel = ShowPrepared(c.type, address);
    ASSERT_NE(panel, nullptr);
    const DeviceEntry before = EntryOf(1);
    const Press p = PressProperties(panel, c.type, [](wxDialog& d) { wxtest::Click(&d, wDlgZVPara::ID_OK); });
    EXPECT_EQ(p.dialogs, 1);
    // The record's HSA 20 is not in the list: no choice, stored as read.
    EXPECT_EQ(wxtest::Find<wxComboBox>(panel, kHsa.Of(c.type))->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(wxtest::Find<wxSpinCtrl>(panel, kPgAdr.Of(c.type))->GetValue(), 7);
    StoreShown(c.type);
    DeviceEntry expected = before;
    params::S7_ZV_PARAS& z = Block(expected, c.type);
    std::memset(z.Address, 0, sizeof z.Address);
    std::snprintf(z.Address, sizeof z.Address, "%s", address.c_str());
    params::BusHead& b = z.Bus;
    b.PGAdr = 7;
    b.HSA = 20;
    b.MPIBaud = c.autoDetect ? bus::BaudIndexToRate(0x7F) : 1500000;
    b.Profil = 4;  // no standard profile has the adapter's timing
    b.ttr = 55555;
    b.tslot = 777;
    b.tmin = 22;
    b.tmax = 222;
    b.tset = 4;
    b.tquiet = 3;
    b.tgap = 6;
    b.retries = 5;
    if (c.autoDetect) b.BusFlags |= kAutoBit;
    // The address text is compared as a string: what follows its zero is
    // whatever the buffer held.
    EXPECT_STREQ(Block(EntryOf(1), c.type).Address, z.Address);
    std::memcpy(Block(EntryOf(1), c.type).Address, z.Address, sizeof z.Address);
    ExpectDevice(expected, "taken over");
    if (c.type == kZv50) {
      EXPECT_EQ(wxtest::IsEnabled(panel, kHsa.Of(c.type)), !c.autoDetect);
    }
  }
}

// wDlgZV enables Advanced PPI after a take-over of a PPI adapter even while
// keep-stored locks the group; wDlgZV50 applies the full lock.
TEST_F(ClassicAdapterButtonsTest, TakeOverOfAPpiAdapterUnderKeepStored) {
  StartFor("<UseS7200>1</UseS7200>");
  for (std::int32_t type : {kZv, kZv50}) {
    SCOPED_TRACE(type);
    sim::ClassicSimAdapter adapter = SimAdapter(type, kClassicPort);
    adapter.bus.fdlBaudCode = static_cast<std::uint16_t>(bus::RateToFdlBaudCode(187500));
    // The PPI row of 187500 bit/s, as the adapter would report it.
    bus::AdapterBusBlock ppi{};
    ASSERT_TRUE(bus::FillAdapterBusBlock(ppi, bus::RateBaudIndex(187500), 7, 20, bus::kProfilePpi));
    adapter.bus.tslot = bytes::LoadLE16(reinterpret_cast<const std::uint8_t*>(&ppi) +
                                        offsetof(bus::AdapterBusBlock, tslot));
    adapter.bus.minTsdr = bytes::LoadLE16(reinterpret_cast<const std::uint8_t*>(&ppi) +
                                          offsetof(bus::AdapterBusBlock, minTsdr));
    adapter.bus.maxTsdr = bytes::LoadLE16(reinterpret_cast<const std::uint8_t*>(&ppi) +
                                          offsetof(bus::AdapterBusBlock, maxTsdr));
    adapter.bus.ttr = bytes::LoadLE32(reinterpret_cast<const std::uint8_t*>(&ppi) +
                                      offsetof(bus::AdapterBusBlock, ttr));
    adapter.bus.tqui = ppi.tqui;
    adapter.bus.tset = ppi.tset;
    adapter.bus.gapFactor = ppi.gapFactor;
    adapter.bus.retryLimit = ppi.retryLimit;
    auto sims = StartSims({adapter});
    ASSERT_NE(sims, nullptr);
    wDlgBase* panel = ShowPrepared(type, props_test::DottedText(sims->Adapter(0).ipAddress),
                                   [type](DeviceEntry& e) { Bus(e, type).UseFlashParas = 1; });
    EXPECT_FALSE(wxtest::IsEnabled(panel, kAdvancedPpi.Of(type)));
    const Press p = PressProperties(panel, type, [](wxDialog& d) { wxtest::Click(&d, wDlgZVPara::ID_OK); });
    EXPECT_EQ(p.dialogs, 1);
    EXPECT_EQ(wxtest::Find<wxComboBox>(panel, kProfile.Of(type))->GetValue(), config::BusProfileText(5));
    EXPECT_EQ(wxtest::IsEnabled(panel, kAdvancedPpi.Of(type)), type == kZv);
    EXPECT_FALSE(wxtest::IsEnabled(panel, kHsa.Of(type)));
  }
}

// Cancel, the close box, an unreachable adapter and an adapter of the other
// kind change nothing; a failed read shows the error and no dialog.
TEST_F(ClassicAdapterButtonsTest, CancelCloseBoxAndFailedReadsChangeNothing) {
  StartFor("<UseTSInet>1</UseTSInet>");
  for (std::int32_t type : {kZv, kZv50}) {
    auto own = StartSims({SimAdapter(type, kClassicPort)});
    auto other = StartSims({SimAdapter(type == kZv ? kZv50 : kZv, kClassicPort)});
    ASSERT_NE(own, nullptr);
    ASSERT_NE(other, nullptr);
    const std::string ownAddress = props_test::DottedText(own->Adapter(0).ipAddress);
    struct Case {
      const char* what;
      std::string address;
      std::function<void(wxDialog&)> end;
      int dialogs;
    };
    const Case cases[] = {
        {"cancel", ownAddress, [](wxDialog& d) { wxtest::Click(&d, wDlgZVPara::ID_CLOSE); }, 1},
        {"close box", ownAddress, [](wxDialog& d) { d.Close(); }, 1},
        {"nobody there", props_test::DottedText(props_test::RandomLoopback()), {}, 0},
        {"other kind", props_test::DottedText(other->Adapter(0).ipAddress), {}, 0},
        {"not an address", "adapter.example", {}, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "type " << type << ": " << c.what);
      wDlgBase* panel = ShowPrepared(type, c.address);
      ASSERT_NE(panel, nullptr);
      const DeviceEntry before = EntryOf(1);
      const Press p = PressProperties(panel, type, [&c](wxDialog& d) {
        if (c.end) c.end(d);
      });
      EXPECT_EQ(p.dialogs, c.dialogs);
      if (c.dialogs == 0) {
        ASSERT_EQ(p.boxes.size(), 1u);
        EXPECT_EQ(p.boxes[0].message, config::Tr("zv_err_read_paras"));
      } else {
        EXPECT_TRUE(p.boxes.empty());
      }
      EXPECT_EQ(wxtest::Find<wxTextCtrl>(panel, kAddress.Of(type))->GetValue(), c.address);
      StoreShown(type);
      ExpectDevice(before, c.what);
    }
  }
}

// ---- remote maintenance with the option on and off ----

std::vector<PanelEdit> RemoteEdits(std::int32_t type) {
  using T = PanelTableTest;
  return {
      {"box ticked", [type](wDlgBase& p) { T::Tick(p, kTsInet.Of(type), true); },
       [type](DeviceEntry& e) { Block(e, type).Flags |= kTsInetBit; }},
      {"port 8080", [type](wDlgBase& p) { T::TypeText(p, kTsPort.Of(type), "8080"); },
       [type](DeviceEntry& e) { Block(e, type).PortNr = kRemotePort; }},
      // A text that is no port is refused (the field table).
      {"port 0", [type](wDlgBase& p) { T::TypeText(p, kTsPort.Of(type), "0"); },
       [type](DeviceEntry& e) { Block(e, type).PortNr = 0; }},
      {"port emptied", [type](wDlgBase& p) { T::TypeText(p, kTsPort.Of(type), ""); },
       [type](DeviceEntry& e) { Block(e, type).PortNr = 0; }},
  };
}

std::vector<PanelRow> RemoteRows(bool edits) {
  std::vector<PanelRow> rows;
  for (std::int32_t type : {kZv, kZv50}) {
    for (std::uint16_t port : {std::uint16_t{0}, kRemotePort}) {
      rows.push_back({type == kZv ? "ZV remote maintenance" : "ZV50 remote maintenance", type,
                      [type, port](DeviceEntry& e) {
                        Prepared(e, type, "10.1.1.1");
                        Block(e, type).Flags = 0x51;  // other bits stay
                        Block(e, type).PortNr = port;
                      },
                      {}, edits ? RemoteEdits(type) : std::vector<PanelEdit>{}});
    }
  }
  return rows;
}

TEST_F(PanelTableTest, ClassicAdapterRemoteMaintenanceOn) {
  StartFor("<UseTSInet>1</UseTSInet>");
  RunRows(RemoteRows(true));
}

// Without the option the fields keep their values and the controls stay
// disabled.
TEST_F(PanelTableTest, ClassicAdapterRemoteMaintenanceOff) {
  StartFor("<UseTSInet>0</UseTSInet>");
  RunRows(RemoteRows(false));
}

// The remote-maintenance enabling over the option, the stored bit and the
// user's clicks, with the shown port text.
struct RemoteCase {
  bool stored;
  std::uint16_t port;
  bool box, fields;
  const char* text;
};

void CheckRemoteEnabling(const RemoteCase& c, std::int32_t type, wDlgBase* panel) {
  EXPECT_EQ(wxtest::IsEnabled(panel, kTsInet.Of(type)), c.box);
  EXPECT_TRUE(wxtest::Find<wxWindow>(panel, kTsInet.Of(type))->IsShown());
  EXPECT_EQ(wxtest::IsEnabled(panel, kTsPortLabel.Of(type)), c.fields);
  EXPECT_EQ(wxtest::IsEnabled(panel, kTsPort.Of(type)), c.fields);
  EXPECT_EQ(wxtest::Find<wxTextCtrl>(panel, kTsPort.Of(type))->GetValue(), c.text);
  if (c.box) {
    PanelTableTest::Tick(*panel, kTsInet.Of(type), !c.stored);
    EXPECT_EQ(wxtest::IsEnabled(panel, kTsPort.Of(type)), !c.stored);
    PanelTableTest::Tick(*panel, kTsInet.Of(type), c.stored);
    EXPECT_EQ(wxtest::IsEnabled(panel, kTsPort.Of(type)), c.fields);
  }
  // Keep-stored never touches the remote maintenance.
  PanelTableTest::Tick(*panel, kFlash.Of(type), true);
  EXPECT_EQ(wxtest::IsEnabled(panel, kTsPort.Of(type)), c.fields);
}

class ClassicRemoteEnablingTest : public ClassicAdapterButtonsTest {
 protected:
  void Run(const std::vector<RemoteCase>& cases) {
    for (const RemoteCase& c : cases) {
      for (std::int32_t type : {kZv, kZv50}) {
        SCOPED_TRACE(testing::Message() << "type " << type << " stored " << c.stored << " port "
                                        << c.port);
        wDlgBase* panel = ShowPrepared(type, "10.1.1.1", [&c, type](DeviceEntry& e) {
          Block(e, type).Flags = c.stored ? kTsInetBit : 0;
          Block(e, type).PortNr = c.port;
        });
        ASSERT_NE(panel, nullptr);
        CheckRemoteEnabling(c, type, panel);
      }
    }
  }
};

TEST_F(ClassicRemoteEnablingTest, OptionOn) {
  StartFor("<UseTSInet>1</UseTSInet>");
  Run({// stored port  box   fields text
       {true, 8080, true, true, "8080"},
       {false, 8080, true, false, "8080"},
       {true, 0, true, true, ""}});
}

// Without the option the box is disabled and the texts are never loaded.
TEST_F(ClassicRemoteEnablingTest, OptionOff) {
  StartFor("<UseTSInet>0</UseTSInet>");
  Run({{true, 8080, false, false, ""}, {false, 0, false, false, ""}});
}

// ---- as a new user would ----

// A variant-50 device is chosen, the adapter (automatic detection on) read
// through the properties button and taken over, the table saved with the
// main window's Apply button; the device file, read back through the
// parameter store, holds what the adapter reported.
TEST_F(ClassicAdapterButtonsTest, NewUserTakesOverAVariant50AdapterAndSaves) {
  StartFor();
  sim::ClassicSimAdapter adapter = SimAdapter(kZv50, kClassicPort);
  adapter.bus.fdlBaudCode |= kFdlAutoDetect;
  auto sims = StartSims({adapter});
  ASSERT_NE(sims, nullptr);
  const std::string address = props_test::DottedText(sims->Adapter(0).ipAddress);

  SelectDevice(1);
  ChooseType(1, kZv50);
  wDlgBase* panel = Frame()->ExistingPanelForType(kZv50);
  ASSERT_NE(dynamic_cast<wDlgZV50*>(panel), nullptr);
  ASSERT_TRUE(panel->IsShown());
  TypeText(*panel, wDlgZV50::ID_IP_ADDRESS, address);
  Tick(*panel, wDlgZV50::ID_FLASH_PARAS, false);
  const Press p = PressProperties(panel, kZv50, [](wxDialog& d) { wxtest::Click(&d, wDlgZVPara::ID_OK); });
  ASSERT_EQ(p.dialogs, 1);
  EXPECT_TRUE(wxtest::Find<wxCheckBox>(panel, wDlgZV50::ID_AUTODETECT)->GetValue());
  EXPECT_FALSE(wxtest::IsEnabled(panel, wDlgZV50::ID_HSA));

  // The Apply button by its name: the panel has a control of the same id.
  wxtest::ModalScript script;  // answers whatever the save may ask
  auto* apply = dynamic_cast<wxButton*>(Frame()->FindWindow("m_btApply"));
  ASSERT_NE(apply, nullptr);
  ASSERT_TRUE(apply->IsEnabled());
  wxCommandEvent click(wxEVT_BUTTON, config::wFrmMain::ID_APPLY);
  click.SetEventObject(apply);
  apply->GetEventHandler()->ProcessEvent(click);
  EXPECT_TRUE(script.boxes.empty());
  EXPECT_FALSE(Devices().IsDevicesChanged());
  const std::filesystem::path file = para_ / "Tarlin40CfgDev0001.xml";
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_NE(configtest::ReadFile(file).find("S7_ZV50"), std::string::npos);

  // A fresh read of the file through the store.
  ASSERT_TRUE(Tarlin_Xml_SetFileMode(1, true));
  EXPECT_EQ(TRL_GetDevType(1), kZv50);
  params::S7_ZV_PARAS read{};
  ASSERT_EQ(TRL_GetParas(1, kZv50, &read, sizeof read), trl::TRL40_SUCCESS);
  Tarlin_Xml_SetFileMode(1, false);
  EXPECT_STREQ(read.Address, address.c_str());
  EXPECT_EQ(read.Bus.UseFlashParas, 0);
  EXPECT_NE(read.Bus.BusFlags & kAutoBit, 0u);
  EXPECT_EQ(read.Bus.PGAdr, 7);
  EXPECT_EQ(read.Bus.HSA, 20);
  EXPECT_EQ(read.Bus.Profil, 4);
  EXPECT_EQ(read.Bus.ttr, 55555);
  EXPECT_EQ(read.Bus.tslot, 777);
  EXPECT_EQ(read.Bus.retries, 5);
}

}  // namespace
