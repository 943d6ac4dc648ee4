// The classic Ethernet adapter panels (types 2 and 17) in the real main
// window under Xvfb: their rows of the panel table, the controls with ids,
// names and labels, the enable rules over keep-stored, automatic detection
// and profile, and the bus button's start sets.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/bus_timing.h"
#include "config/frame/choice_lists.h"
#include "config/frame/wx_texts.h"
#include "config/frame/wdlg_buspara.h"
#include "config/panels/wdlg_zv.h"
#include "config/panels/wdlg_zv50.h"
#include "params/adapter_blocks.h"
#include "tests/config/classic_panel_kit.h"
#include "tests/config/panel_table_fixture.h"

namespace {

using config::DeviceEntry;
using config::wDlgBase;
using config::wDlgZV;
using config::wDlgZV50;
using configtest::PanelEdit;
using configtest::PanelRow;
using configtest::PanelTableTest;

using namespace classictest;

// Values the lists do not offer (HSA 20, 93750 bit/s in MPI, connection type
// 9) and fields the panels never touch (SingleMaster 0 in type 2, the
// automatic-detection bit in type 2, the own port and address). Keep-stored
// and automatic detection are off so that the bus group can be edited.
void HandMade(DeviceEntry& e, std::int32_t type) {
  params::DefaultParas_S7_ZV(Block(e, type));
  params::S7_ZV_PARAS& z = Block(e, type);
  params::BusHead& b = z.Bus;
  std::snprintf(z.Address, sizeof z.Address, "%s", "192.168.7.20");
  z.Flags = 0x51;
  z.PortNr = 8080;
  z.OwnPortNr = 4321;
  z.OwnAddress = 0x0A0B0C0D;
  b.UseFlashParas = 0;
  b.bCredits = 3;
  b.wMaxPDUSize = 480;
  b.SingleMaster = 0;
  b.HSA = 20;
  b.PGAdr = 15;
  b.MPIBaud = 93750;
  b.Profil = 0;
  b.ConnTyp = 9;
  b.lTimeOut = 4711;
  b.BusFlags = type == kZv ? 0x102 : kAdvancedPpiBit;
  HandTiming(b);  // outside the user profile: stored as 0
}

std::vector<PanelEdit> ClassicEdits(std::int32_t type) {
  using T = PanelTableTest;
  std::vector<PanelEdit> edits = {
      {"address", [type](wDlgBase& p) { T::TypeText(p, kAddress.Of(type), "10.0.0.9"); },
       [type](DeviceEntry& e) { std::strcpy(Block(e, type).Address, "10.0.0.9"); }},
      // The field's typing limit: all the block holds.
      {"address of 63 characters",
       [type](wDlgBase& p) { T::TypeText(p, kAddress.Of(type), std::string(63, 'a')); },
       [type](DeviceEntry& e) {
         std::memset(Block(e, type).Address, 'a', sizeof Block(e, type).Address - 1);
         Block(e, type).Address[sizeof Block(e, type).Address - 1] = 0;
       }},
      {"keep-stored box ticked", [type](wDlgBase& p) { T::Tick(p, kFlash.Of(type), true); },
       [type](DeviceEntry& e) { Bus(e, type).UseFlashParas = 1; }},
      {"PG address 5", [type](wDlgBase& p) { T::SetSpin(p, kPgAdr.Of(type), 5); },
       [type](DeviceEntry& e) { Bus(e, type).PGAdr = 5; }},
      {"time-out", [type](wDlgBase& p) { T::TypeText(p, kTimeout.Of(type), " 1234 "); },
       [type](DeviceEntry& e) { Bus(e, type).lTimeOut = 1234; }},
      {"bus rate 1.5 Mbit/s",
       [type](wDlgBase& p) { T::ChooseText(p, kBaud.Of(type), config::BusBaudText(1500000)); },
       [type](DeviceEntry& e) { Bus(e, type).MPIBaud = 1500000; }},
      {"highest station address 126", [type](wDlgBase& p) { T::ChooseText(p, kHsa.Of(type), "126"); },
       [type](DeviceEntry& e) { Bus(e, type).HSA = 126; }},
      {"profile universal keeps 93750",
       [type](wDlgBase& p) { T::ChooseText(p, kProfile.Of(type), config::BusProfileText(3)); },
       [type](DeviceEntry& e) { Bus(e, type).Profil = 3; }},
      {"profile user stores the held timing",
       [type](wDlgBase& p) { T::ChooseText(p, kProfile.Of(type), config::BusProfileText(4)); },
       [type](DeviceEntry& e) {
         Bus(e, type).Profil = 4;
         HandTiming(Bus(e, type));
       }},
      {"profile PPI, Advanced PPI off",
       [type](wDlgBase& p) {
         T::ChooseText(p, kProfile.Of(type), config::BusProfileText(5));
         T::Tick(p, kAdvancedPpi.Of(type), false);
       },
       [type](DeviceEntry& e) {
         Bus(e, type).Profil = 5;
         Bus(e, type).MPIBaud = 19200;
         Bus(e, type).BusFlags &= ~kAdvancedPpiBit;
       }},
      {"connection type OP",
       [type](wDlgBase& p) { T::ChooseText(p, kConn.Of(type), config::ConnTypeText(1)); },
       [type](DeviceEntry& e) { Bus(e, type).ConnTyp = 1; }},
  };
  if (type == kZv50)
    edits.push_back({"automatic detection ticked",
                     [](wDlgBase& p) { T::Tick(p, wDlgZV50::ID_AUTODETECT, true); },
                     [](DeviceEntry& e) { e.block17.Bus.BusFlags |= kAutoBit; }});
  return edits;
}

std::vector<PanelRow> ClassicRows() {
  std::vector<PanelRow> rows;
  for (std::int32_t type : {kZv, kZv50}) {
    const bool zv = type == kZv;
    rows.push_back({zv ? "ZV defaults" : "ZV50 defaults", type,
                    [type](DeviceEntry& e) { params::DefaultParas_S7_ZV(Block(e, type)); }, {}, {}});
    rows.push_back({zv ? "ZV hand-made" : "ZV50 hand-made", type,
                    [type](DeviceEntry& e) { HandMade(e, type); },
                    [type](DeviceEntry& e) { ZeroTiming(Bus(e, type)); }, ClassicEdits(type)});
    // The user profile keeps its timing.
    rows.push_back({zv ? "ZV user profile" : "ZV50 user profile", type,
                    [type](DeviceEntry& e) {
                      HandMade(e, type);
                      Bus(e, type).Profil = 4;
                    },
                    {}, {}});
    // A profile outside the table, an odd keep-stored word, a rate no
    // profile has, automatic detection on: written back as they were.
    rows.push_back({zv ? "ZV odd values" : "ZV50 odd values", type,
                    [type](DeviceEntry& e) {
                      HandMade(e, type);
                      Bus(e, type).Profil = 7;
                      Bus(e, type).UseFlashParas = 5;
                      Bus(e, type).MPIBaud = 1234;
                      Bus(e, type).HSA = -3;
                      Bus(e, type).BusFlags |= kAutoBit;
                    },
                    [type](DeviceEntry& e) { ZeroTiming(Bus(e, type)); }, {}});
    // PPI while the option UseS7200 is off: the profile list lacks it.
    rows.push_back({zv ? "ZV PPI unoffered" : "ZV50 PPI unoffered", type,
                    [type](DeviceEntry& e) {
                      HandMade(e, type);
                      Bus(e, type).Profil = 5;
                      Bus(e, type).MPIBaud = 187500;
                    },
                    [type](DeviceEntry& e) { ZeroTiming(Bus(e, type)); }, {}});
  }
  return rows;
}

TEST_F(PanelTableTest, ClassicAdapterPanels) {
  StartFor("<UseProjConn>1</UseProjConn><UseRouting>1</UseRouting>");
  RunRows(ClassicRows());
}

class ClassicPanelsTest : public PanelTableTest {
 protected:
  static config::DeviceTable& Devices() { return *app().Devices(); }
  static DeviceEntry& EntryOf(int device) { return *Devices().GetDeviceEntry(device); }
  static wDlgBase* Select(int device) {
    SelectDevice(device);
    return Frame()->ExistingPanelForType(Devices().GetDeviceType(device));
  }
  template <typename C>
  static C* Find(wxWindow* panel, int id) {
    return wxtest::Find<C>(panel, id);
  }
};

TEST_F(ClassicPanelsTest, ControlsCarryTheirIdsNamesAndLabels) {
  StartFor("<UseS7200>0</UseS7200>");
  struct Named {
    int id;
    const char* name;
    const char* key;
  };
  const std::vector<Named> zv = {
      {1008, "groupBox", "lokaler_anschluss"},
      {1009, nullptr, "zuvalon_ip_adresse"},
      {1010, "m_ebIPAddress", nullptr},
      {1011, "m_ckFlashParas", "im_zuvalon_gespeicherte_parameter_beibehalten"},
      {1079, "m_ckTsInet", "internet_fernwartung"},
      {1081, "m_stTsInetPort", "portnummer"},
      {1082, "m_ebTsInetPort", nullptr},
      {1027, "groupBox", "stationsbezogen"},
      {1032, "m_ckSingleMaster", "pg_pc_ist_einziger_master_am_bus"},
      {1028, nullptr, "pg_adresse"},
      {1030, nullptr, nullptr},
      {1029, nullptr, "timeout"},
      {1031, "m_ebTimeout", nullptr},
      {1061, "groupBox", "netzbezogen"},
      {1062, "m_stBaud", "uebertragungsgeschwindigkeit"},
      {1065, "m_cbBaud", nullptr},
      {1063, "m_stHSA", "hoechste_teilnehmeradresse"},
      {1066, "m_cbHSA", nullptr},
      {1064, "m_stProfil", "profil"},
      {1067, "m_cbProfil", nullptr},
      {1078, "m_ckAdvancedPPI", "advanced_ppi"},
      {1068, "m_btBuspara", "busparameter"},
      {1072, "groupBox", "verbindungsbezogen"},
      {1073, nullptr, "verbindungsart"},
      {1074, "m_cbConn", nullptr},
      {1076, "m_btZuvalonPara", "zuvalon_parametrieren"},
      {1077, "m_btZuvalonSearch", "zuvalons_suchen"}};
  std::vector<Named> zv50 = zv;
  const int ids50[] = {-1,   -1,   1005, 1030, 1034, 1035, 1036, -1,   1009, -1,   1022, 1011, 1014, -1,
                       1015, 1018, 1016, 1019, 1017, 1020, 1029, 1021, 1023, 1024, 1026, 1028, 1027};
  ASSERT_EQ(std::size(ids50), zv50.size());
  for (std::size_t i = 0; i < zv50.size(); ++i) zv50[i].id = ids50[i];
  zv50[8] = {1009, "m_ckAutodetect", "automatische_erkennung_der_netzbezogenen_parameter"};

  for (std::int32_t type : {kZv, kZv50}) {
    SCOPED_TRACE(type);
    Devices().SetDeviceType(1, type);
    wDlgBase* panel = Select(1);
    ASSERT_NE(panel, nullptr);
    const bool isZv = type == kZv;
    EXPECT_EQ(isZv, dynamic_cast<wDlgZV*>(panel) != nullptr);
    EXPECT_EQ(!isZv, dynamic_cast<wDlgZV50*>(panel) != nullptr);
    auto* notebook = Find<wxNotebook>(panel, kNotebook.Of(type));
    ASSERT_NE(notebook, nullptr);
    EXPECT_EQ(notebook->GetName(), "notebook");
    EXPECT_EQ(notebook->GetPage(0)->GetId(), kPage.Of(type));
    EXPECT_EQ(notebook->GetPageText(0), config::Tr(isZv ? "zuvalon" : "zuvalon_50"));
    EXPECT_NE(notebook->GetPageText(0), isZv ? "zuvalon" : "zuvalon_50");
    const wxWindowList& children = notebook->GetPage(0)->GetChildren();
    const std::vector<Named>& named = isZv ? zv : zv50;
    ASSERT_EQ(children.size(), named.size());
    auto child = children.begin();
    for (const Named& n : named) {
      SCOPED_TRACE(n.key != nullptr ? n.key : n.name != nullptr ? n.name : "spin");
      if (n.id >= 0) {
        EXPECT_EQ((*child)->GetId(), n.id);
      } else {
        EXPECT_LT((*child)->GetId(), 0);  // the toolkit's own id
      }
      if (n.name != nullptr) {
        EXPECT_EQ((*child)->GetName(), n.name);
      }
      if (n.key != nullptr) {
        EXPECT_EQ((*child)->GetLabel(), config::Tr(n.key));
        EXPECT_NE((*child)->GetLabel(), n.key);  // the catalogue has a text of its own
      }
      ++child;
    }
    // The lists: four station addresses, the five profiles without PPI
    // (UseS7200 off), the rates of the stored profile (MPI).
    EXPECT_EQ(Find<wxComboBox>(panel, kHsa.Of(type))->GetCount(), 4u);
    EXPECT_EQ(Find<wxComboBox>(panel, kProfile.Of(type))->GetCount(), 5u);
    EXPECT_EQ(Find<wxComboBox>(panel, kBaud.Of(type))->GetCount(), 6u);
  }
}

// The enable rules, one row per state, read off the real controls after a
// load and after the user's clicks.
TEST_F(ClassicPanelsTest, EnableRulesOverKeepStoredAutoDetectAndProfile) {
  StartFor("<UseS7200>1</UseS7200>");
  struct Case {
    std::int32_t type;
    bool keep, autoDetect;
    std::int32_t profile;
    bool pg, autoBox, net, advancedPpi;
  };
  const Case cases[] = {
      // type  keep   auto   prof  pg     autoBox net    advPPI
      {kZv, false, false, 0, true, false, true, false},
      {kZv, false, false, 5, true, false, true, true},
      {kZv, true, false, 5, false, false, false, false},
      {kZv, true, false, 1, false, false, false, false},
      {kZv, false, true, 5, true, false, true, true},  // type 2 has no automatic detection
      {kZv50, false, false, 0, true, true, true, false},
      {kZv50, false, false, 5, true, true, true, true},
      {kZv50, false, true, 5, true, true, false, false},
      {kZv50, false, true, 1, true, true, false, false},
      {kZv50, true, false, 5, false, false, false, false},
      {kZv50, true, true, 5, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " keep " << c.keep << " auto "
                                    << c.autoDetect << " profile " << c.profile);
    Select(2);  // device 1's panel stores what it shows before the block is prepared
    Devices().SetDeviceType(1, c.type);
    HandMade(EntryOf(1), c.type);
    params::BusHead& b = Bus(EntryOf(1), c.type);
    b.UseFlashParas = c.keep ? 1 : 0;
    b.BusFlags = c.autoDetect ? kAutoBit : 0;
    b.Profil = c.profile;
    b.MPIBaud = 187500;
    wDlgBase* panel = Select(1);
    ASSERT_NE(panel, nullptr);
    auto check = [&](const char* when) {
      SCOPED_TRACE(when);
      EXPECT_EQ(wxtest::IsEnabled(panel, kPgAdr.Of(c.type)), c.pg);
      if (c.type == kZv50) {
        EXPECT_EQ(wxtest::IsEnabled(panel, wDlgZV50::ID_AUTODETECT), c.autoBox);
      } else {
        EXPECT_FALSE(wxtest::IsEnabled(panel, wDlgZV::ID_SINGLE_MASTER));
        EXPECT_TRUE(Find<wxCheckBox>(panel, wDlgZV::ID_SINGLE_MASTER)->GetValue());
        EXPECT_EQ(wxtest::IsEnabled(panel, wDlgZV::ID_PG_LABEL), c.pg);
        EXPECT_EQ(wxtest::IsEnabled(panel, wDlgZV::ID_NET_GROUP), c.net);
      }
      for (const Ids* ids : {&kBaudLabel, &kBaud, &kHsa, &kProfile, &kBusPara})
        EXPECT_EQ(wxtest::IsEnabled(panel, ids->Of(c.type)), c.net) << ids->Of(c.type);
      EXPECT_EQ(wxtest::IsEnabled(panel, kAdvancedPpi.Of(c.type)), c.advancedPpi);
      // Never locked.
      for (const Ids* ids : {&kAddress, &kFlash, &kTimeout, &kConn})
        EXPECT_TRUE(wxtest::IsEnabled(panel, ids->Of(c.type))) << ids->Of(c.type);
    };
    check("loaded");
    // The user unlocks step by step: the rules hold after each click.
    if (c.keep) {
      Tick(*panel, kFlash.Of(c.type), false);
      EXPECT_TRUE(wxtest::IsEnabled(panel, kPgAdr.Of(c.type)));
      const bool locked = c.type == kZv50 && c.autoDetect;
      EXPECT_EQ(wxtest::IsEnabled(panel, kHsa.Of(c.type)), !locked);
      EXPECT_EQ(wxtest::IsEnabled(panel, kAdvancedPpi.Of(c.type)), !locked && c.profile == 5);
      Tick(*panel, kFlash.Of(c.type), true);
      check("keep-stored clicked off and on");
    } else if (c.type == kZv50) {
      Tick(*panel, wDlgZV50::ID_AUTODETECT, !c.autoDetect);
      EXPECT_EQ(wxtest::IsEnabled(panel, kHsa.Of(c.type)), c.autoDetect);
      Tick(*panel, wDlgZV50::ID_AUTODETECT, c.autoDetect);
      check("automatic detection clicked twice");
    }
  }
}

// Profile changes: the rate list follows the profile, keeping the rate it
// offers and falling back to the profile's default; the highest station
// address limits the PG address.
TEST_F(ClassicPanelsTest, ProfileAndHighestAddressChangeTheirDependants) {
  StartFor("<UseS7200>1</UseS7200>");
  for (std::int32_t type : {kZv, kZv50}) {
    SCOPED_TRACE(type);
    Select(2);
    Devices().SetDeviceType(1, type);
    HandMade(EntryOf(1), type);
    Bus(EntryOf(1), type).Profil = 1;
    Bus(EntryOf(1), type).MPIBaud = 500000;
    wDlgBase* panel = Select(1);
    auto* baud = Find<wxComboBox>(panel, kBaud.Of(type));
    EXPECT_EQ(baud->GetCount(), 10u);
    EXPECT_EQ(baud->GetValue(), config::BusBaudText(500000));
    ChooseText(*panel, kProfile.Of(type), config::BusProfileText(0));
    EXPECT_EQ(baud->GetCount(), 6u);
    EXPECT_EQ(baud->GetValue(), config::BusBaudText(187500));
    EXPECT_FALSE(wxtest::IsEnabled(panel, kAdvancedPpi.Of(type)));
    ChooseText(*panel, kProfile.Of(type), config::BusProfileText(5));
    EXPECT_EQ(baud->GetCount(), 3u);
    EXPECT_EQ(baud->GetValue(), config::BusBaudText(187500));
    EXPECT_TRUE(wxtest::IsEnabled(panel, kAdvancedPpi.Of(type)));
    ChooseText(*panel, kHsa.Of(type), "31");
    auto* spin = Find<wxSpinCtrl>(panel, kPgAdr.Of(type));
    EXPECT_EQ(spin->GetMax(), 31);
    EXPECT_EQ(spin->GetValue(), 15);
  }
}

// A rate the stored profile lacks is kept by both panels, also by the
// variant-50 panel whose load runs the profile's rate rule.
TEST_F(ClassicPanelsTest, UnofferedRateIsShownWithoutChoiceAndKept) {
  StartFor();
  for (std::int32_t type : {kZv, kZv50}) {
    SCOPED_TRACE(type);
    Select(3);
    Devices().SetDeviceType(1, type);
    Devices().SetDeviceType(2, type);
    HandMade(EntryOf(1), type);
    Bus(EntryOf(1), type).MPIBaud = 1500000;
    HandMade(EntryOf(2), type);  // MPI at 93750: not an MPI rate
    wDlgBase* panel = Select(1);
    EXPECT_EQ(Find<wxComboBox>(panel, kBaud.Of(type))->GetValue(), config::BusBaudText(1500000));
    Select(2);
    EXPECT_EQ(Find<wxComboBox>(panel, kBaud.Of(type))->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(Find<wxComboBox>(panel, kHsa.Of(type))->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(Find<wxComboBox>(panel, kConn.Of(type))->GetSelection(), wxNOT_FOUND);
    ASSERT_TRUE(panel->StoreDevice(2));
    EXPECT_EQ(Bus(EntryOf(2), type).MPIBaud, 93750);
    EXPECT_EQ(Bus(EntryOf(2), type).HSA, 20);
    EXPECT_EQ(Bus(EntryOf(2), type).ConnTyp, 9);
    EXPECT_FALSE(panel->StoreDevice(-1));
    EXPECT_FALSE(panel->LoadDevice(-1));
  }
}

TEST_F(ClassicPanelsTest, SizeRuleOfTheNotebookAndItsPage) {
  StartFor();
  const wxSize size(420, 380);
  for (std::int32_t type : {kZv, kZv50}) {
    SCOPED_TRACE(type);
    Devices().SetDeviceType(1, type);
    wDlgBase* panel = Select(1);
    ASSERT_NE(panel, nullptr);
    wxWindow* page = panel->FindWindow(kPage.Of(type));
    wxWindow* notebook = panel->FindWindow(kNotebook.Of(type));
    const wxRect before = page->GetRect();
    // The page's width is the notebook's business: what the notebook alone
    // makes of it at the new size (Windows' notebook fits its pages at
    // once, GTK's when it lays them out later), found and then undone.
    const wxSize notebookBefore = notebook->GetSize();
    notebook->SetSize(size);
    const int notebookWidth = page->GetSize().x;
    notebook->SetSize(notebookBefore);
    page->SetSize(before);
    ASSERT_EQ(page->GetRect(), before);
    wxSizeEvent event(size, panel->GetId());
    event.SetEventObject(panel);
    panel->GetEventHandler()->ProcessEvent(event);
    EXPECT_EQ(notebook->GetSize(), size);
    EXPECT_EQ(page->GetPosition(), before.GetPosition());
    EXPECT_EQ(page->GetSize(), wxSize(notebookWidth, size.y - before.y - 2));
  }
}

// The bus button: MPI with HSA 31 starts from ttr 9984; the user profile
// with ttr 0 from the table's row; with a held ttr from the held set, which
// Cancel keeps; OK's set is stored in the user profile only.
TEST_F(ClassicPanelsTest, BusButtonStartSetsStoredForTheUserProfileOnly) {
  StartFor();
  for (std::int32_t type : {kZv, kZv50}) {
    SCOPED_TRACE(type);
    Select(2);
    Devices().SetDeviceType(1, type);
    DeviceEntry& e = EntryOf(1);
    HandMade(e, type);
    Bus(e, type).HSA = 31;
    Bus(e, type).MPIBaud = 187500;
    wDlgBase* panel = Select(1);
    bus::BusParamSet seen{};
    auto press = [&](int result, const std::function<void(bus::BusParamSet&)>& change) {
      wxtest::ModalScript script;
      script.driver = [&](wxDialog& d) {
        auto* dialog = dynamic_cast<config::wDlgBuspara*>(&d);
        ASSERT_NE(dialog, nullptr);
        seen = dialog->m_busPara;
        if (change) change(dialog->m_busPara);
        d.EndModal(result);
      };
      wxtest::Click(panel, kBusPara.Of(type));
      EXPECT_EQ(script.dialogsShown, 1);
    };
    press(config::wDlgBuspara::kResultCancel, {});
    EXPECT_EQ(seen.ttr, 9984u);
    // OK in MPI: held, but not stored outside the user profile.
    press(config::wDlgBuspara::kResultOk, [](bus::BusParamSet& set) { set.ttr = 5000; });
    ASSERT_TRUE(panel->StoreDevice(1));
    EXPECT_EQ(Bus(e, type).ttr, 0);
    EXPECT_EQ(Bus(e, type).tslot, 0);

    // The user profile with a stored ttr of 0: the row of the rate.
    Select(2);
    Bus(e, type).Profil = 4;
    Bus(e, type).MPIBaud = 1500000;
    ZeroTiming(Bus(e, type));
    Select(1);
    press(config::wDlgBuspara::kResultCancel, {});
    const bus::BusParamSet& row =
        bus::BusTimingTable[bus::kProfileUserDefined][static_cast<std::size_t>(
            bus::RateToBaudIndex(1500000, 4))];
    EXPECT_EQ(std::memcmp(&seen, &row, sizeof row), 0);
    ASSERT_TRUE(panel->StoreDevice(1));
    EXPECT_EQ(Bus(e, type).ttr, 0);

    // A held set: the dialog starts from it, Cancel keeps it.
    Select(2);
    HandTiming(Bus(e, type));
    Select(1);
    press(config::wDlgBuspara::kResultCancel, [](bus::BusParamSet& set) { set.ttr = 1; });
    EXPECT_EQ(seen.ttr, 1234u);
    EXPECT_EQ(seen.tslot, 99);
    ASSERT_TRUE(panel->StoreDevice(1));
    EXPECT_EQ(Bus(e, type).ttr, 1234);
    press(config::wDlgBuspara::kResultOk, [](bus::BusParamSet& set) { set.ttr = 4000; });
    ASSERT_TRUE(panel->StoreDevice(1));
    EXPECT_EQ(Bus(e, type).ttr, 4000);
    EXPECT_EQ(Bus(e, type).tslot, 99);
    EXPECT_EQ(Bus(e, type).MPIBaud, 1500000);
  }
}

}  // namespace
