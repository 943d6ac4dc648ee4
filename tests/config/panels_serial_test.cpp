// The serial PC adapter and PPI panels, the bus parameter group the bus
// panels share and the extended bus parameter dialog, in the real main
// window under Xvfb: the panel table's rows, the group's transitions, the
// dialog's results and refusals, and the panel host's use of both panels.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/bus_timing.h"
#include "config/frame/choice_lists.h"
#include "config/frame/panel_table.h"
#include "config/frame/wx_texts.h"
#include "config/frame/bus_para_group.h"
#include "config/frame/panel_build.h"
#include "config/frame/wdlg_buspara.h"
#include "config/panels/wdlg_mpi.h"
#include "config/panels/wdlg_ppi.h"
#include "params/board_blocks.h"
#include "params/serial_blocks.h"
#include "tests/config/panel_table_fixture.h"

using config::BusParaGroup;
using config::DeviceEntry;
using config::wDlgBase;
using config::wDlgBuspara;
using config::wDlgMPI;
using config::wDlgPPI;
using configtest::PanelEdit;
using configtest::PanelRow;
using configtest::PanelTableTest;

namespace {

// The dialog's results double as the ids of its two buttons: the tests click kOk and kCancel as
// controls and compare the same constants with what ShowModal returned.
constexpr int kOk = wDlgBuspara::kResultOk;
constexpr int kCancel = wDlgBuspara::kResultCancel;
// Closing the dialog by its close box gives neither button's result but 0, so the two ways of
// giving up can be told apart.
constexpr int kClosed = 0;

// The text counts from 1 while the blocks count ports from 0: PortNr 2 is shown as Port(3),
// "COM3", and PortNr 255 as "COM256".
wxString Port(int number) { return wxString::Format("COM%d", number); }

// ---- the table's rows ----

void MpiDefaults(DeviceEntry& e) { params::DefaultParas_S7_MPI_SER(e.block7); }

// Values none of the lists offer, and fields the panel never touches.
void MpiHandMade(DeviceEntry& e) {
  // Start from the defaults so that fields not set below keep valid contents. The values then miss
  // the lists on purpose: port 300 is past the 256 entries, 4800 and 0 are no serial rates of the
  // panel, HSA 20 lies between 15 and 31, and PG address 25 is above that HSA. SingleMaster is 2,
  // so a panel that writes back a plain 1 without an edit would change the block.
  MpiDefaults(e);
  auto& b = e.block7;
  b.PortNr = 300;
  b.MaxBaud = 4800;
  b.MinBaud = 0;
  b.Bus.SingleMaster = 2;
  b.Bus.HSA = 20;
  b.Bus.PGAdr = 25;
  b.Bus.MPIBaud = 93750;
  b.Bus.Profil = 4;
  b.Bus.ConnTyp = 9;
  b.Bus.lTimeOut = 4711;
  b.Bus.ttr = 1234;
  b.Bus.tslot = 99;
  b.Bus.retries = 3;
  b.Bus.BusFlags = 0x102;
  b.Flags = 0x4000;
}

// Each edit pairs a step on the panel with the change that step has to make in the device entry.
// The second function describes the whole expected effect, so a step that also moves another field
// needs that field named there too. The same list serves the default and the hand-made row, so no
// edit may rely on the value it starts from.
std::vector<PanelEdit> MpiEdits() {
  using T = PanelTableTest;
  return {
      {"port COM3", [](wDlgBase& p) { T::ChooseText(p, wDlgMPI::ID_PORT, Port(3)); },
       [](DeviceEntry& e) { e.block7.PortNr = 2; }},
      {"port COM256", [](wDlgBase& p) { T::ChooseText(p, wDlgMPI::ID_PORT, Port(256)); },
       [](DeviceEntry& e) { e.block7.PortNr = 255; }},
      {"highest serial rate",
       [](wDlgBase& p) { T::ChooseText(p, wDlgMPI::ID_MAX_BAUD, config::ComBaudText(57600)); },
       [](DeviceEntry& e) { e.block7.MaxBaud = 57600; }},
      {"lowest serial rate",
       [](wDlgBase& p) { T::ChooseText(p, wDlgMPI::ID_MIN_BAUD, config::ComBaudText(9600)); },
       [](DeviceEntry& e) { e.block7.MinBaud = 9600; }},
      {"single master clicked",
       [](wDlgBase& p) {
         // The tick is inverted from what the box shows, since the rows start from different
         // values. The hand-made 2 counts as set and must become 0, while a 0 must become 1.
         auto* box = T::Ctrl<wxCheckBox>(p, wDlgMPI::ID_SINGLE_MASTER);
         T::Tick(p, wDlgMPI::ID_SINGLE_MASTER, !box->GetValue());
       },
       [](DeviceEntry& e) { e.block7.Bus.SingleMaster = e.block7.Bus.SingleMaster != 0 ? 0 : 1; }},
      {"PG address", [](wDlgBase& p) { T::SetSpin(p, wDlgMPI::ID_PG_ADR, 5); },
       [](DeviceEntry& e) { e.block7.Bus.PGAdr = 5; }},
      {"time-out", [](wDlgBase& p) { T::TypeText(p, wDlgMPI::ID_TIMEOUT, " 1234 "); },
       [](DeviceEntry& e) { e.block7.Bus.lTimeOut = 1234; }},
      {"bus rate",
       [](wDlgBase& p) { T::ChooseText(p, wDlgMPI::ID_BAUD, config::BusBaudText(1500000)); },
       [](DeviceEntry& e) { e.block7.Bus.MPIBaud = 1500000; }},
      {"highest station address 126",
       [](wDlgBase& p) { T::ChooseText(p, wDlgMPI::ID_HSA, "126"); },
       [](DeviceEntry& e) { e.block7.Bus.HSA = 126; }},
      {"profile universal",
       [](wDlgBase& p) { T::ChooseText(p, wDlgMPI::ID_PROFILE, config::BusProfileText(3)); },
       [](DeviceEntry& e) { e.block7.Bus.Profil = 3; }},
      {"connection type OP",
       [](wDlgBase& p) { T::ChooseText(p, wDlgMPI::ID_CONN, config::ConnTypeText(1)); },
       [](DeviceEntry& e) { e.block7.Bus.ConnTyp = 1; }},
  };
}

void PpiDefaults(DeviceEntry& e) { params::DefaultParas_S7_PPI(e.block12); }

// Port 300, HSA 20 and rate 93750 have no list entry, while PG address 7 fits under the HSA. Flags
// has no edit in PpiEdits, so its 0x55 must come through each of them unchanged.
void PpiHandMade(DeviceEntry& e) {
  PpiDefaults(e);
  auto& b = e.block12;
  b.PortNr = 300;
  b.HSA = 20;
  b.PGAdr = 7;
  b.MPIBaud = 93750;
  b.Flags = 0x55;
  b.lTimeOut = 777;
}

// Works like MpiEdits, but the expected changes go to block12. A panel that wrote to block7 would
// miss them.
std::vector<PanelEdit> PpiEdits() {
  using T = PanelTableTest;
  return {
      {"port COM3", [](wDlgBase& p) { T::ChooseText(p, wDlgPPI::ID_PORT, Port(3)); },
       [](DeviceEntry& e) { e.block12.PortNr = 2; }},
      {"PG address", [](wDlgBase& p) { T::SetSpin(p, wDlgPPI::ID_PG_ADR, 3); },
       [](DeviceEntry& e) { e.block12.PGAdr = 3; }},
      {"time-out", [](wDlgBase& p) { T::TypeText(p, wDlgPPI::ID_TIMEOUT, "20000"); },
       [](DeviceEntry& e) { e.block12.lTimeOut = 20000; }},
      {"rate", [](wDlgBase& p) { T::ChooseText(p, wDlgPPI::ID_BAUD, config::BusBaudText(187500)); },
       [](DeviceEntry& e) { e.block12.MPIBaud = 187500; }},
      {"highest station address 63", [](wDlgBase& p) { T::ChooseText(p, wDlgPPI::ID_HSA, "63"); },
       [](DeviceEntry& e) { e.block12.HSA = 63; }},
  };
}

std::vector<PanelRow> SerialRows() {
  // The order matters: the extra edits below are added by index, 1 for the hand-made MPI row and 3
  // for the hand-made PPI row. A row inserted before them would attach those edits to the wrong
  // device.
  std::vector<PanelRow> rows = {
      {"MPI defaults", wDlgMPI::kDeviceType, &MpiDefaults, {}, MpiEdits()},
      {"MPI hand-made", wDlgMPI::kDeviceType, &MpiHandMade, {}, MpiEdits()},
      {"PPI defaults", wDlgPPI::kDeviceType, &PpiDefaults, {}, PpiEdits()},
      {"PPI hand-made", wDlgPPI::kDeviceType, &PpiHandMade, {}, PpiEdits()},
  };
  // A smaller highest station address brings the PG address down with it.
  rows[1].edits.push_back({"highest station address 15 under PG address 25",
                           [](wDlgBase& p) { PanelTableTest::ChooseText(p, wDlgMPI::ID_HSA, "15"); },
                           [](DeviceEntry& e) {
                             // Two fields change from one choice: the new limit 15 is below the
                             // stored PG address 25, so the address is cut to 15 as well.
                             e.block7.Bus.HSA = 15;
                             e.block7.Bus.PGAdr = 15;
                           }});
  // The counterpart without a cut: PG address 7 already fits into 0 to 15, so the HSA is the one
  // field expected to change.
  rows[3].edits.push_back({"highest station address 15 over PG address 7",
                           [](wDlgBase& p) { PanelTableTest::ChooseText(p, wDlgPPI::ID_HSA, "15"); },
                           [](DeviceEntry& e) { e.block12.HSA = 15; }});
  return rows;
}

TEST_F(PanelTableTest, SerialAdapterAndPpi) {
  StartFor();
  RunRows(SerialRows());
}

// ---- the two panels in the main window ----

class SerialPanelsTest : public PanelTableTest {
 protected:
  // The panel is looked up anew on each call and is null until the main window has made it. Tests
  // that start the window twice must not keep the pointer from the first run.
  static wDlgMPI* Mpi() { return dynamic_cast<wDlgMPI*>(Frame()->ExistingPanelForType(7)); }
  static wDlgPPI* Ppi() { return dynamic_cast<wDlgPPI*>(Frame()->ExistingPanelForType(12)); }
  // Gives null for an unknown id or a control of another class. The callers use the result
  // directly, so a wrong id ends the test run with a crash instead of a failed check.
  static wxComboBox* Combo(wxWindow* p, int id) { return dynamic_cast<wxComboBox*>(p->FindWindow(id)); }

  static std::vector<wxString> Items(wxComboBox* combo) {
    std::vector<wxString> items;
    for (unsigned i = 0; i < combo->GetCount(); ++i) items.push_back(combo->GetString(i));
    return items;
  }
};

TEST_F(SerialPanelsTest, EachTypeShowsItsPanelAndASecondDeviceReusesIt) {
  StartFor();
  auto& devices = *app().Devices();
  // Devices 0 and 1 are serial adapters, 2 and 3 are PPI. Each gets both blocks filled with ports
  // of their own, so a panel reading the wrong device or the wrong block shows a wrong port:
  // device 2 has 2 in block7 and 12 in block12, and its PPI panel must show COM13.
  for (int d = 0; d < 4; ++d) {
    devices.SetDeviceType(d, d < 2 ? 7 : 12);
    DeviceEntry& e = *devices.GetDeviceEntry(d);
    MpiDefaults(e);
    PpiDefaults(e);
    e.block7.PortNr = d;
    e.block12.PortNr = 10 + d;
  }
  Frame()->RefreshDeviceRows();
  Frame()->ShowDevicePanel(0, 7, true);
  wDlgMPI* mpi = Mpi();
  ASSERT_NE(mpi, nullptr);
  EXPECT_TRUE(mpi->IsShown());
  EXPECT_EQ(mpi->GetName(), "panel");
  EXPECT_EQ(Combo(mpi, wDlgMPI::ID_PORT)->GetStringSelection(), Port(1));
  // One panel serves all devices of its type, so the shown device is stored before the next one is
  // loaded into the same controls.
  Frame()->StoreDevicePanel(0, 7, true);
  Frame()->ShowDevicePanel(1, 7, true);
  // The same pointer proves that the second device reused the panel instead of getting a new one.
  EXPECT_EQ(Mpi(), mpi);
  EXPECT_EQ(Combo(mpi, wDlgMPI::ID_PORT)->GetStringSelection(), Port(2));
  Frame()->StoreDevicePanel(1, 7, true);
  Frame()->ShowDevicePanel(2, 12, true);
  wDlgPPI* ppi = Ppi();
  ASSERT_NE(ppi, nullptr);
  EXPECT_TRUE(ppi->IsShown());
  EXPECT_FALSE(mpi->IsShown());
  EXPECT_EQ(Combo(ppi, wDlgPPI::ID_PORT)->GetStringSelection(), Port(13));
  Frame()->StoreDevicePanel(2, 12, true);
  Frame()->ShowDevicePanel(3, 12, true);
  EXPECT_EQ(Ppi(), ppi);
  EXPECT_EQ(Combo(ppi, wDlgPPI::ID_PORT)->GetStringSelection(), Port(14));
  // A bad index: false, and neither the controls nor the table change.
  EXPECT_FALSE(ppi->LoadDevice(-1));
  // The device count is the first index past the end, which together with -1 checks both edges of
  // the valid range.
  EXPECT_FALSE(ppi->LoadDevice(devices.GetDeviceCount()));
  EXPECT_EQ(Combo(ppi, wDlgPPI::ID_PORT)->GetStringSelection(), Port(14));
  EXPECT_FALSE(ppi->StoreDevice(-1));
  EXPECT_FALSE(mpi->LoadDevice(devices.GetDeviceCount()));
  EXPECT_FALSE(mpi->StoreDevice(devices.GetDeviceCount()));
  EXPECT_EQ(Combo(mpi, wDlgMPI::ID_PORT)->GetStringSelection(), Port(2));
  // A value the list lacks shows no selection, not the previous device's.
  Frame()->StoreDevicePanel(3, 12, true);
  // The port list ends at index 255. The combo box still shows COM14 from device 3 at this point,
  // so a load that merely skipped the unknown value would leave that text standing.
  devices.GetDeviceEntry(2)->block12.PortNr = 300;
  Frame()->ShowDevicePanel(2, 12, true);
  EXPECT_EQ(Combo(ppi, wDlgPPI::ID_PORT)->GetSelection(), wxNOT_FOUND);
}

TEST_F(SerialPanelsTest, ControlsCarryTheirNamesAndTranslatedLabels) {
  // The two options give the serial adapter panel its extra list pages, which are checked at the
  // end. They must be set before the panels are built.
  StartFor("<UseProjConn>1</UseProjConn><UseRouting>1</UseRouting>");
  Entry().type = 7;
  MpiDefaults(Entry());
  Frame()->ShowDevicePanel(0, 7, true);
  Frame()->ShowDevicePanel(0, 12, true);
  // One expected control. A null name or key means that this property is not checked for the
  // control, not that it has to be empty.
  struct Named {
    wxWindow* panel;
    int id;
    const char* name;
    const char* key;
  };
  const Named named[] = {
      {Mpi(), wDlgMPI::ID_NOTEBOOK, "notebook", nullptr},
      {Mpi(), wDlgMPI::ID_PAGE, "panel", nullptr},
      {Mpi(), 1144, "groupBox", "lokaler_anschluss"},
      {Mpi(), 1145, nullptr, "port"},
      {Mpi(), wDlgMPI::ID_PORT, "m_cbPort", nullptr},
      {Mpi(), 1147, nullptr, "max_uebertragungsgeschw"},
      {Mpi(), wDlgMPI::ID_MAX_BAUD, "m_cbMaxBaud", nullptr},
      {Mpi(), 1148, nullptr, "min_uebertragungsgeschw"},
      {Mpi(), wDlgMPI::ID_MIN_BAUD, "m_cbMinBaud", nullptr},
      {Mpi(), 1123, "groupBox", "stationsbezogen"},
      {Mpi(), wDlgMPI::ID_SINGLE_MASTER, "m_ckSingleMaster", "pg_pc_ist_einziger_master_am_bus"},
      {Mpi(), 1160, nullptr, "pg_adresse"},
      {Mpi(), wDlgMPI::ID_PG_ADR, "wxSpinCtrl", nullptr},
      {Mpi(), 1159, nullptr, "timeout"},
      {Mpi(), wDlgMPI::ID_TIMEOUT, "m_ebTimeout", nullptr},
      {Mpi(), 1129, "groupBox", "netzbezogen"},
      {Mpi(), 1130, "m_stBaud", "uebertragungsgeschwindigkeit"},
      {Mpi(), wDlgMPI::ID_BAUD, "m_cbBaud", nullptr},
      {Mpi(), 1131, "m_stHSA", "hoechste_teilnehmeradresse"},
      {Mpi(), wDlgMPI::ID_HSA, "m_cbHSA", nullptr},
      {Mpi(), 1132, "m_stProfil", "profil"},
      {Mpi(), wDlgMPI::ID_PROFILE, "m_cbProfil", nullptr},
      {Mpi(), 1136, "groupBox", "verbindungsbezogen"},
      {Mpi(), 1137, nullptr, "verbindungsart"},
      {Mpi(), wDlgMPI::ID_CONN, "m_cbConn", nullptr},
      {Ppi(), wDlgPPI::ID_NOTEBOOK, "notebook", nullptr},
      {Ppi(), wDlgPPI::ID_PAGE, "panel", nullptr},
      {Ppi(), 1144, "groupBox", "lokaler_anschluss"},
      {Ppi(), 1145, "port", "port"},
      {Ppi(), wDlgPPI::ID_PORT, "m_cbPort", nullptr},
      {Ppi(), 1123, "groupBox", "stationsbezogen"},
      {Ppi(), 1160, "pg_adresse", "pg_adresse"},
      {Ppi(), wDlgPPI::ID_PG_ADR, "wxSpinCtrl", nullptr},
      {Ppi(), 1159, "timeout", "timeout"},
      {Ppi(), wDlgPPI::ID_TIMEOUT, "m_ebTimeout", nullptr},
      {Ppi(), 1129, "groupBox", "netzbezogen"},
      {Ppi(), 1130, "m_stBaud", "uebertragungsgeschwindigkeit"},
      {Ppi(), wDlgPPI::ID_BAUD, "m_cbBaud", nullptr},
      {Ppi(), 1131, "m_stHSA", "hoechste_teilnehmeradresse"},
      {Ppi(), wDlgPPI::ID_HSA, "m_cbHSA", nullptr},
  };
  // The search starts at the panel and not at the main window, because both panels use ids such as
  // 1144 and 1145 and a search from the frame could find the other panel's control. The trace
  // prints the id, as the checks themselves would not tell which row failed.
  for (const Named& n : named) {
    SCOPED_TRACE(n.id);
    ASSERT_NE(n.panel, nullptr);
    wxWindow* w = n.panel->FindWindow(n.id);
    ASSERT_NE(w, nullptr);
    if (n.name != nullptr) {
      EXPECT_EQ(w->GetName(), n.name);
    }
    if (n.key != nullptr) {
      EXPECT_EQ(w->GetLabel(), config::Tr(n.key));
      // The German catalogue holds a text of its own for the key.
      EXPECT_NE(w->GetLabel(), n.key);
    }
  }
  auto* notebook = dynamic_cast<wxNotebook*>(Mpi()->FindWindow(wDlgMPI::ID_NOTEBOOK));
  ASSERT_NE(notebook, nullptr);
  EXPECT_EQ(notebook->GetPageText(0), config::Tr("mpi"));
  // Both list pages exist with their options; the PPI panel has none.
  EXPECT_NE(Mpi()->ProjConnPage(), nullptr);
  EXPECT_NE(Mpi()->RoutingPage(), nullptr);
  EXPECT_EQ(Ppi()->ProjConnPage(), nullptr);
  EXPECT_EQ(Ppi()->RoutingPage(), nullptr);
  auto* ppiBook = dynamic_cast<wxNotebook*>(Ppi()->FindWindow(wDlgPPI::ID_NOTEBOOK));
  EXPECT_EQ(ppiBook->GetPageText(0), config::Tr("ppi"));
}

TEST_F(SerialPanelsTest, ListsOfferTheirFixedEntries) {
  StartFor();  // UseS7200 is on by default
  // Both panels are filled from device 0, whose entry holds a block for each type, so both blocks
  // need their defaults before the panels are shown.
  Entry().type = 7;
  MpiDefaults(Entry());
  PpiDefaults(Entry());
  Frame()->ShowDevicePanel(0, 7, true);
  Frame()->ShowDevicePanel(0, 12, true);
  const std::vector<wxString> serial = {config::ComBaudText(9600), config::ComBaudText(19200),
                                        config::ComBaudText(38400), config::ComBaudText(57600),
                                        config::ComBaudText(115200)};
  EXPECT_EQ(Items(Combo(Mpi(), wDlgMPI::ID_MAX_BAUD)), serial);
  EXPECT_EQ(Items(Combo(Mpi(), wDlgMPI::ID_MIN_BAUD)), serial);
  // The defaults show 115200 and 19200.
  EXPECT_EQ(Combo(Mpi(), wDlgMPI::ID_MAX_BAUD)->GetStringSelection(), config::ComBaudText(115200));
  EXPECT_EQ(Combo(Mpi(), wDlgMPI::ID_MIN_BAUD)->GetStringSelection(), config::ComBaudText(19200));
  const std::vector<wxString> mpiRates = {config::BusBaudText(19200), config::BusBaudText(187500),
                                          config::BusBaudText(1500000)};
  EXPECT_EQ(Items(Combo(Mpi(), wDlgMPI::ID_BAUD)), mpiRates);
  const std::vector<wxString> profiles = {config::BusProfileText(0), config::BusProfileText(1),
                                          config::BusProfileText(2), config::BusProfileText(3)};
  EXPECT_EQ(Items(Combo(Mpi(), wDlgMPI::ID_PROFILE)), profiles);
  const std::vector<wxString> hsa = {"15", "31", "63", "126"};
  EXPECT_EQ(Items(Combo(Mpi(), wDlgMPI::ID_HSA)), hsa);
  EXPECT_EQ(Items(Combo(Ppi(), wDlgPPI::ID_HSA)), hsa);
  // One entry for each port from COM1 to COM256, which matches PortNr values 0 to 255.
  EXPECT_EQ(Combo(Mpi(), wDlgMPI::ID_PORT)->GetCount(), 256u);
  EXPECT_EQ(Combo(Ppi(), wDlgPPI::ID_PORT)->GetCount(), 256u);
  const std::vector<wxString> ppiRates = {config::BusBaudText(9600), config::BusBaudText(19200),
                                          config::BusBaudText(187500)};
  EXPECT_EQ(Items(Combo(Ppi(), wDlgPPI::ID_BAUD)), ppiRates);
  // PPI defaults: 19200, HSA 15, PG address 0 of 0 to 15, port 1.
  EXPECT_EQ(Combo(Ppi(), wDlgPPI::ID_BAUD)->GetStringSelection(), config::BusBaudText(19200));
  EXPECT_EQ(Combo(Ppi(), wDlgPPI::ID_HSA)->GetStringSelection(), "15");
  EXPECT_EQ(Combo(Ppi(), wDlgPPI::ID_PORT)->GetStringSelection(), Port(1));
  // The upper end of the spin control is not fixed but comes from the loaded HSA, here 15. The
  // serial adapter check further down moves it to 31 in the same way.
  auto* spin = dynamic_cast<wxSpinCtrl*>(Ppi()->FindWindow(wDlgPPI::ID_PG_ADR));
  EXPECT_EQ(spin->GetValue(), 0);
  EXPECT_EQ(spin->GetMax(), 15);

  // Choosing a new profile leaves the MPI panel's rate as it was.
  Frame()->ShowDevicePanel(0, 7, true);
  PanelTableTest::ChooseText(*Mpi(), wDlgMPI::ID_BAUD, config::BusBaudText(1500000));
  PanelTableTest::ChooseText(*Mpi(), wDlgMPI::ID_PROFILE, config::BusProfileText(1));
  EXPECT_EQ(Combo(Mpi(), wDlgMPI::ID_BAUD)->GetStringSelection(), config::BusBaudText(1500000));
  // The highest station address bounds the PG address.
  PanelTableTest::ChooseText(*Mpi(), wDlgMPI::ID_HSA, "31");
  EXPECT_EQ(dynamic_cast<wxSpinCtrl*>(Mpi()->FindWindow(wDlgMPI::ID_PG_ADR))->GetMax(), 31);
  // Every control stays enabled.
  for (wxWindow* w : Mpi()->FindWindow(wDlgMPI::ID_PAGE)->GetChildren()) EXPECT_TRUE(w->IsEnabled());
}

TEST_F(SerialPanelsTest, SizeRuleOfTheNotebookAndItsPage) {
  StartFor();
  Frame()->ShowDevicePanel(0, 7, true);
  Frame()->ShowDevicePanel(0, 12, true);
  const wxSize size(420, 380);
  // The serial adapter's id constants are used for both panels, so the loop relies on the PPI
  // panel giving its notebook and page the same ids.
  for (wDlgBase* panel : {static_cast<wDlgBase*>(Mpi()), static_cast<wDlgBase*>(Ppi())}) {
    ASSERT_NE(panel, nullptr);
    wxWindow* page = panel->FindWindow(wDlgMPI::ID_PAGE);
    // Taken before the event, because the expected size is worked out from the page's old width
    // and position.
    const wxRect before = page->GetRect();
    // The event is handed to the panel directly, so its size handler runs at once with a known
    // size and the result does not depend on the window manager.
    wxSizeEvent event(size, panel->GetId());
    event.SetEventObject(panel);
    panel->GetEventHandler()->ProcessEvent(event);
    EXPECT_EQ(panel->FindWindow(wDlgMPI::ID_NOTEBOOK)->GetSize(), size);
    // The serial adapter's page keeps its width and fills the height; the
    // PPI panel leaves its page to the notebook.
    if (panel == Mpi()) {
      // The height runs from the page's top to 2 pixels above the panel's bottom. With a height of
      // 380, a page that starts at y = 24 would become 354 high.
      EXPECT_EQ(page->GetSize(), wxSize(before.width, size.y - before.y - 2));
    }
  }
}

TEST_F(SerialPanelsTest, TypeChangedAndBackKeepsEachBlock) {
  StartFor();
  MpiDefaults(Entry());
  PpiDefaults(Entry());
  app().Devices()->SetDeviceType(0, 7);
  Frame()->RefreshDeviceRows();
  Frame()->ShowDevicePanel(0, 7, true);
  PanelTableTest::ChooseText(*Mpi(), wDlgMPI::ID_PORT, Port(5));
  // Changes the type the way a user does, through the combo box in the device row. The entry is
  // found by its text, case-sensitive, because the position in the list need not equal the type
  // number.
  auto choose = [](int type) {
    wxComboBox* combo = Frame()->DeviceCombo(0);
    wxtest::Choose(combo, combo->FindString(config::DeviceTypeText(type), true));
  };
  choose(12);
  ASSERT_NE(Ppi(), nullptr);
  EXPECT_TRUE(Ppi()->IsShown());
  // No store is called here: changing the type must itself save the panel being left. COM5 was
  // chosen there, so the block holds 4.
  EXPECT_EQ(Entry().block7.PortNr, 4);
  PanelTableTest::ChooseText(*Ppi(), wDlgPPI::ID_PORT, Port(9));
  choose(7);
  EXPECT_TRUE(Mpi()->IsShown());
  EXPECT_EQ(Entry().block12.PortNr, 8);
  EXPECT_EQ(Combo(Mpi(), wDlgMPI::ID_PORT)->GetStringSelection(), Port(5));
  choose(12);
  EXPECT_EQ(Combo(Ppi(), wDlgPPI::ID_PORT)->GetStringSelection(), Port(9));
}

TEST_F(SerialPanelsTest, CreateAllPagesOffAndOn) {
  StartFor();
  // Without the option a panel is made when its type is first shown, so asking for PPI must not
  // bring the MPI panel along.
  EXPECT_EQ(Mpi(), nullptr);
  EXPECT_EQ(Ppi(), nullptr);
  Frame()->ShowDevicePanel(0, 12, true);
  EXPECT_EQ(Mpi(), nullptr);
  EXPECT_NE(Ppi(), nullptr);
  // A top-level window is deleted by wxWidgets later, from the event loop. The pending events are
  // therefore processed before the application data is released and a second window is started.
  Frame()->Destroy();
  wxtest::ProcessEvents();
  app().ReleaseAll();

  StartFor("<CreateAllPages>1</CreateAllPages>");
  // Here the panels exist although ShowDevicePanel was never called, and they have to stay hidden
  // until it is.
  ASSERT_NE(Mpi(), nullptr);
  ASSERT_NE(Ppi(), nullptr);
  EXPECT_FALSE(Mpi()->IsShown());
  EXPECT_FALSE(Ppi()->IsShown());
  EXPECT_EQ(Mpi()->GetPosition(), wxPoint(0, 0));
}

// ---- the bus parameter group ----

// A bus panel of the test's own over the group, for type 3's block: the
// controls of the adapter panels' group with their ids.
class BusPanel : public wDlgBase {
 public:
  enum { ID_AUTO = 1009, ID_BAUD = 1018, ID_HSA = 1019, ID_PROFILE = 1020, ID_BUTTON = 1021,
         ID_PG = 1022, ID_ADV = 1029, ID_BOX = 1040 };

  // Builds the page first, then hands the finished controls to the group and binds the events
  // last. The group is made for the list mode in which the offered rates depend on the profile,
  // which the rate tests need.
  explicit BusPanel(wxWindow* parent)
      : wDlgBase(wxGetApp(), parent, wxID_ANY, "", wxPoint(0, 0), wxSize(500, 400), wxTAB_TRAVERSAL),
        group(3, config::BusBaudList::PerProfile) {
    using K = config::PanelCtrlKind;
    static constexpr config::PanelCtrl kCtrls[] = {
        {ID_AUTO, K::Check, "m_ckAutodetect", "automatische_erkennung_der_netzbezogenen_parameter", 8, 8, 0, 0},
        {ID_PG, K::Spin, nullptr, nullptr, 200, 30, 80, 0},
        {ID_BOX, K::Group, "groupBox", "netzbezogen", 4, 60, 480, 150},
        {ID_BAUD, K::Combo, "m_cbBaud", nullptr, 200, 80, 160, 0},
        {ID_HSA, K::Combo, "m_cbHSA", nullptr, 200, 106, 160, 0},
        {ID_PROFILE, K::Combo, "m_cbProfil", nullptr, 200, 132, 160, 0},
        {ID_ADV, K::Check, "m_ckAdvancedPPI", "advanced_ppi", 8, 158, 0, 0},
        {ID_BUTTON, K::Button, "m_btBuspara", "busparameter", 200, 158, 0, 0},
    };
    {
      // The builder lives in this inner block and is gone before the controls are looked up. The
      // page pointer outlives it, because the window belongs to its wxWidgets parent.
      config::PanelBuild build(*this);
      wxNotebook* nb = build.Notebook(1002, GetSize());
      page = build.Page(1003, "mpi");
      build.Controls(page, kCtrls);
      build.Finish(GetSize(), false);
      (void)nb;
    }
    config::BusGroupCtrls c;
    c.baud = Combo(ID_BAUD);
    c.hsa = Combo(ID_HSA);
    c.profile = Combo(ID_PROFILE);
    c.pgAdr = dynamic_cast<wxSpinCtrl*>(page->FindWindow(ID_PG));
    c.advancedPpi = dynamic_cast<wxCheckBox*>(page->FindWindow(ID_ADV));
    c.busPara = dynamic_cast<wxButton*>(page->FindWindow(ID_BUTTON));
    c.groupOff = dynamic_cast<wxCheckBox*>(page->FindWindow(ID_AUTO));
    // The windows that are switched off and on as one. The advanced PPI box is passed separately
    // because it also depends on the profile, and the automatic detection box is left out because
    // it has to stay usable to switch the group on again.
    c.together = {page->FindWindow(ID_BOX), c.baud, c.hsa, c.profile, c.busPara};
    // Attach has to come before FillLists and before any event, since the group works on the
    // controls it is given here.
    group.Attach(c);
    group.FillLists();
    // The handlers sit on the panel, not on the controls: command events travel up from the page.
    // Each one passes the event on to the group, so the tests exercise the group's own reactions.
    Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { group.OnProfile(); }, ID_PROFILE);
    Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { group.OnHsa(); }, ID_HSA);
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { group.OnGroupOff(); }, ID_AUTO);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { group.OnBusPara(Data(), this); }, ID_BUTTON);
  }

  wxComboBox* Combo(int id) const { return dynamic_cast<wxComboBox*>(page->FindWindow(id)); }
  wxString Selected(int id) const { return Combo(id)->GetStringSelection(); }
  int Spin() const { return dynamic_cast<wxSpinCtrl*>(page->FindWindow(ID_PG))->GetValue(); }
  // A window also counts as disabled when one of its parents is, so this tells whether the user
  // could use the control.
  bool Enabled(int id) const { return page->FindWindow(id)->IsEnabled(); }

  wxPanel* page = nullptr;
  config::BusParaGroup group;
};

class BusGroupTest : public PanelTableTest {
 protected:
  // Call it after StartFor, as the panel needs the main window as parent, and once per test, as
  // the destructor destroys just the last panel made.
  BusPanel* MakePanel() {
    panel_ = new BusPanel(Frame());
    return panel_;
  }
  // Runs before the base fixture is destroyed. The pointer stays null in a test that made no
  // panel.
  ~BusGroupTest() override {
    if (panel_ != nullptr) panel_->Destroy();
  }

  static params::BusHead Head(std::int32_t profile, std::int32_t baud, std::int32_t hsa = 31,
                              std::int32_t pg = 0) {
    // Everything not passed in starts at 0. That includes ttr, so a head made here holds no timing
    // set of its own until a test fills one in.
    params::BusHead h{};
    h.Profil = profile;
    h.MPIBaud = baud;
    h.HSA = hsa;
    h.PGAdr = pg;
    return h;
  }

  // Runs the bus button; the dialog's profile and set as handed over, then
  // the steps inside it.
  struct Seen {
    // No test uses -99 as a profile, so this value in the result shows that the dialog never
    // opened.
    std::int32_t profile = -99;
    bus::BusParamSet set{};
  };
  // The click does not return until the modal dialog has ended, so the driver has filled the
  // result by then. It reads the profile and the set before the steps run, because those may
  // change them. The assertion sits in the driver, as it can be used only where nothing is
  // returned, and it leaves the driver alone, not the test.
  Seen Press(BusPanel& p, const std::function<void(wDlgBuspara&)>& steps) {
    Seen seen;
    wxtest::ModalScript script;
    script.driver = [&](wxDialog& d) {
      auto* dialog = dynamic_cast<wDlgBuspara*>(&d);
      ASSERT_NE(dialog, nullptr);
      seen.profile = dialog->m_profile;
      seen.set = dialog->m_busPara;
      steps(*dialog);
    };
    wxtest::Click(p.page, BusPanel::ID_BUTTON);
    return seen;
  }

  BusPanel* panel_ = nullptr;
};

// Compares the raw bytes, any padding included. Both sides should therefore come from a copy or
// from a zeroed set, not from a set filled field by field on the stack.
bool SameSet(const bus::BusParamSet& a, const bus::BusParamSet& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(BusGroupTest, ProfileChangeKeepsOrReplacesTheRate) {
  StartFor();
  BusPanel& p = *MakePanel();
  // The rate stays when the new profile offers it, otherwise the new profile's own fallback is
  // taken: 187500 for 0, 1500000 for 3 and 19200 for 5. So 1500000 survives the change from 0 to
  // 1, but 45450 going from 1 to 0 becomes 187500.
  struct Case {
    std::int32_t fromProfile, fromRate, toProfile, expectRate;
  } cases[] = {
      {1, 45450, 0, 187500},   {0, 1500000, 1, 1500000}, {0, 1500000, 5, 19200},
      {1, 500000, 0, 187500},  {0, 187500, 1, 187500},   {1, 1500000, 5, 19200},
      {5, 9600, 3, 9600},      {3, 9600, 0, 187500},     {1, 12000000, 3, 1500000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fromProfile << "@" << c.fromRate << " -> " << c.toProfile);
    p.group.Load(Head(c.fromProfile, c.fromRate));
    // The starting rate must really be on offer in the first profile. If it were not, the change
    // below would start from an empty selection and prove nothing about keeping a rate.
    ASSERT_EQ(p.Selected(BusPanel::ID_BAUD), config::BusBaudText(c.fromRate));
    ChooseText(*p.page, BusPanel::ID_PROFILE, config::BusProfileText(c.toProfile));
    EXPECT_EQ(p.Selected(BusPanel::ID_BAUD), config::BusBaudText(c.expectRate));
    EXPECT_EQ(p.Enabled(BusPanel::ID_ADV), c.toProfile == 5);
    // Filled with -7, which is no profile or rate, so the values read afterwards must have been
    // written by Store.
    params::BusHead out = Head(-7, -7);
    p.group.Store(out, true);
    EXPECT_EQ(out.Profil, c.toProfile);
    EXPECT_EQ(out.MPIBaud, c.expectRate);
  }
  // The rate list follows the profile.
  p.group.Load(Head(5, 9600));
  EXPECT_EQ(p.Combo(BusPanel::ID_BAUD)->GetCount(), 3u);
  ChooseText(*p.page, BusPanel::ID_PROFILE, config::BusProfileText(0));
  EXPECT_EQ(p.Combo(BusPanel::ID_BAUD)->GetCount(), 6u);
}

TEST_F(BusGroupTest, HighestStationAddressClampsThePgAddress) {
  StartFor();
  BusPanel& p = *MakePanel();
  // PG address 20 fits under 31. Choosing 15 cuts it to 15, and going up to 63 afterwards widens
  // the range but does not bring the 20 back.
  p.group.Load(Head(1, 187500, 31, 20));
  EXPECT_EQ(p.Spin(), 20);
  ChooseText(*p.page, BusPanel::ID_HSA, "15");
  EXPECT_EQ(p.Spin(), 15);
  ChooseText(*p.page, BusPanel::ID_HSA, "63");
  EXPECT_EQ(p.Spin(), 15);
  params::BusHead out = Head(1, 187500, 31, 20);
  p.group.Store(out, true);
  EXPECT_EQ(out.HSA, 63);
  EXPECT_EQ(out.PGAdr, 15);
  // A stored HSA the list lacks bounds the spin range and is kept.
  p.group.Load(Head(1, 187500, 20, 25));
  EXPECT_EQ(p.Combo(BusPanel::ID_HSA)->GetSelection(), wxNOT_FOUND);
  EXPECT_EQ(dynamic_cast<wxSpinCtrl*>(p.page->FindWindow(BusPanel::ID_PG))->GetMax(), 20);
  // The spin control ends at 20 and cannot show 25. As nobody edited it, Store must keep the 25
  // and not write the limited value that is on display.
  out = Head(1, 187500, 20, 25);
  p.group.Store(out, true);
  EXPECT_EQ(out.HSA, 20);
  EXPECT_EQ(out.PGAdr, 25);
}

TEST_F(BusGroupTest, MpiStartsFromTheTokenRotationTimeOfTheHighestAddress) {
  StartFor();
  BusPanel& p = *MakePanel();
  // The expected times grow with the address as 256 * (HSA + 8): 15 gives 256 * 23 = 5888, and 126
  // gives 256 * 134 = 34304.
  const struct {
    const char* hsa;
    std::uint32_t ttr;
  } cases[] = {{"15", 5888}, {"31", 9984}, {"63", 18176}, {"126", 34304}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hsa);
    p.group.Load(Head(0, 187500));
    ChooseText(*p.page, BusPanel::ID_HSA, c.hsa);
    const Seen seen = Press(p, [](wDlgBuspara& d) {
      // Read-only outside the user profile; OK reads "close" and cancels.
      EXPECT_FALSE(dynamic_cast<wxTextCtrl*>(d.FindWindow(1375))->IsEditable());
      EXPECT_FALSE(d.FindWindow(kCancel)->IsShown());
      EXPECT_EQ(d.FindWindow(kOk)->GetLabel(), config::Tr("schliessen"));
      wxtest::Click(&d, kOk);
    });
    EXPECT_EQ(seen.profile, 0);
    EXPECT_EQ(seen.set.ttr, c.ttr);
    // The handed-over set is the table row for the profile and rate with one field replaced, the
    // token rotation time. Comparing the whole set shows that the other values were not adjusted.
    bus::BusParamSet row = bus::BusTimingTable[0][bus::RateToBaudIndex(187500, 0)];
    row.ttr = c.ttr;
    EXPECT_TRUE(SameSet(seen.set, row));
  }
}

TEST_F(BusGroupTest, UserProfileStartsFromTheHeldSetOnlyWithATokenRotationTime) {
  StartFor();
  BusPanel& p = *MakePanel();
  // Profile user with ttr 0: the table row of the rate; OK takes it over.
  p.group.Load(Head(4, 500000));
  const bus::BusParamSet row = bus::BusTimingTable[4][bus::RateToBaudIndex(500000, 4)];
  Seen seen = Press(p, [](wDlgBuspara& d) { wxtest::Click(&d, kOk); });
  EXPECT_EQ(seen.profile, 4);
  EXPECT_TRUE(SameSet(seen.set, row));
  // A fresh head with zero timing values, so the values checked next can come only from the set
  // that OK left in the group.
  params::BusHead out = Head(4, 500000);
  p.group.Store(out, true);
  // The block keeps ttr as a signed number and the parameter set as an unsigned one, hence the
  // cast for the comparison.
  EXPECT_EQ(static_cast<std::uint32_t>(out.ttr), row.ttr);
  EXPECT_EQ(out.tslot, row.tslot);
  EXPECT_EQ(out.retries, row.retryLimit);

  // A held set with a ttr: shown and edited; Cancel keeps it.
  params::BusHead held = Head(4, 500000);
  // The non-zero ttr is what makes the group offer this set instead of the table row used in the
  // first part.
  held.ttr = 7000;
  held.tslot = 400;
  held.tmin = 11;
  held.tmax = 60;
  held.tset = 1;
  held.tquiet = 0;
  held.tgap = 10;
  held.retries = 2;
  p.group.Load(held);
  seen = Press(p, [](wDlgBuspara& d) {
    dynamic_cast<wxTextCtrl*>(d.FindWindow(1355))->SetValue("500");
    wxtest::Click(&d, kCancel);
  });
  EXPECT_EQ(seen.set.ttr, 7000u);
  EXPECT_EQ(seen.set.tslot, 400);
  out = Head(4, 500000);
  p.group.Store(out, true);
  // Compares 16 bytes starting at ttr, so it relies on the timing fields lying next to each other
  // from there on. A field moved elsewhere in BusHead would escape this check.
  EXPECT_EQ(std::memcmp(&out.ttr, &held.ttr, 16), 0);
  // OK takes the typed slot time.
  Press(p, [](wDlgBuspara& d) {
    dynamic_cast<wxTextCtrl*>(d.FindWindow(1355))->SetValue("500");
    wxtest::Click(&d, kOk);
  });
  EXPECT_EQ(p.group.UserBusPara().tslot, 500);
  // Any other profile stores the eight timing values as 0.
  ChooseText(*p.page, BusPanel::ID_PROFILE, config::BusProfileText(1));
  // Starts from the filled head, so zeros afterwards mean that Store cleared the values and did
  // not merely leave them out.
  out = held;
  p.group.Store(out, true);
  EXPECT_EQ(out.ttr, 0);
  EXPECT_EQ(out.tslot, 0);
  EXPECT_EQ(out.tmin, 0);
  EXPECT_EQ(out.tmax, 0);
  EXPECT_EQ(out.tset + out.tquiet + out.tgap + out.retries, 0);
  // Back to user without the dialog: the held set is written.
  ChooseText(*p.page, BusPanel::ID_PROFILE, config::BusProfileText(4));
  p.group.Store(out, true);
  // Storing under profile 1 cleared the block but not the group's own copy: the 7000 from Load and
  // the 500 from the last OK are both still there.
  EXPECT_EQ(out.ttr, 7000);
  EXPECT_EQ(out.tslot, 500);
}

TEST_F(BusGroupTest, UnofferedValuesAreShownWithoutChoiceAndKept) {
  StartFor("<UseS7200>0</UseS7200>");
  BusPanel& p = *MakePanel();
  // Profile 5 without the S7-200 option, and a profile outside the table.
  for (std::int32_t profile : {5, 9, -1}) {
    SCOPED_TRACE(profile);
    params::BusHead in = Head(profile, 93750, 31, 3);
    in.ttr = 1000;
    in.tslot = 77;
    p.group.Load(in);
    EXPECT_EQ(p.Combo(BusPanel::ID_PROFILE)->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(p.Combo(BusPanel::ID_BAUD)->GetSelection(), wxNOT_FOUND);
    // A copy of the loaded head. Profile and rate must survive although their boxes show no
    // selection, while ttr 1000 and tslot 77 must be overwritten with 0.
    params::BusHead out = in;
    p.group.Store(out, true);
    EXPECT_EQ(out.Profil, profile);
    EXPECT_EQ(out.MPIBaud, 93750);
    // Timing values follow the profile: 0 outside the user profile.
    EXPECT_EQ(out.ttr, 0);
    EXPECT_EQ(out.tslot, 0);
    // Without a profile of the table the button starts from the held set.
    const Seen seen = Press(p, [](wDlgBuspara& d) { wxtest::Click(&d, kOk); });
    EXPECT_EQ(seen.profile, profile);
    // Profile 5 still has rows in the timing table although the list does not offer it, so its set
    // comes from there. 9 and -1 have no row, and the 1000 loaded above is handed over.
    EXPECT_EQ(seen.set.ttr, profile == 5 ? bus::BusTimingTable[5][3].ttr : 1000u);
  }
  EXPECT_EQ(p.Combo(BusPanel::ID_PROFILE)->GetCount(), 5u);
  // A previous device's choice is never shown for the next one.
  p.group.Load(Head(1, 187500));
  EXPECT_EQ(p.Selected(BusPanel::ID_PROFILE), config::BusProfileText(1));
  // Profile 1 is selected at this point, so the load has to clear the selection actively when it
  // finds no entry for 5.
  p.group.Load(Head(5, 187500));
  EXPECT_EQ(p.Combo(BusPanel::ID_PROFILE)->GetSelection(), wxNOT_FOUND);
}

TEST_F(BusGroupTest, GroupOffDisablesTheGroupAndAdvancedPpiFollowsTheProfile) {
  StartFor();
  BusPanel& p = *MakePanel();
  params::BusHead in = Head(5, 19200);
  // The loaded 1 ticks the automatic detection box, and that box being ticked is what switches the
  // group off. Clearing it below must store 0.
  in.AutoDetect = 1;
  in.BusFlags = params::kBusFlagAdvancedPPI | params::kBusFlagFromFile;
  p.group.Load(in);
  // The advanced PPI box is off here although profile 5 would allow it. It needs both conditions:
  // the group switched on and profile 5 selected.
  for (int id : {BusPanel::ID_BAUD, BusPanel::ID_HSA, BusPanel::ID_PROFILE, BusPanel::ID_BUTTON,
                 BusPanel::ID_ADV, BusPanel::ID_BOX})
    EXPECT_FALSE(p.Enabled(id)) << id;
  EXPECT_TRUE(p.Enabled(BusPanel::ID_AUTO));
  EXPECT_TRUE(p.Enabled(BusPanel::ID_PG));
  Tick(*p.page, BusPanel::ID_AUTO, false);
  for (int id : {BusPanel::ID_BAUD, BusPanel::ID_HSA, BusPanel::ID_PROFILE, BusPanel::ID_BUTTON,
                 BusPanel::ID_ADV})
    EXPECT_TRUE(p.Enabled(id)) << id;
  ChooseText(*p.page, BusPanel::ID_PROFILE, config::BusProfileText(1));
  EXPECT_FALSE(p.Enabled(BusPanel::ID_ADV));
  // Its state is stored whatever the profile; other option bits stay.
  params::BusHead out = in;
  p.group.Store(out, true);
  EXPECT_EQ(out.AutoDetect, 0);
  // The advanced PPI box was disabled by the change to profile 1 but stayed ticked, so its bit is
  // still set. The other bit has no control and must pass through.
  EXPECT_EQ(out.BusFlags, in.BusFlags);
}

// ---- the extended bus parameter dialog ----

class BusParaDialogTest : public PanelTableTest {
 protected:
  static bus::BusParamSet Sample() {
    bus::BusParamSet s{};
    s.baudRate = 45450;
    // 196608 does not fit into 16 bits, so a dialog that cut the value on the way in or out would
    // be noticed.
    s.ttr = 65536 * 3;
    s.tslot = 400;
    s.minTsdr = 11;
    s.maxTsdr = 60;
    s.tset = 1;
    s.tqui = 2;
    s.gapFactor = 10;
    s.retryLimit = 3;
    return s;
  }
  static void Type(wxDialog& d, int id, const char* text) {
    dynamic_cast<wxTextCtrl*>(d.FindWindow(id))->SetValue(text);
  }

  // Runs the dialog with the steps; the boxes shown are kept.
  int Run(std::int32_t profile, bus::BusParamSet& set,
          const std::function<void(wxDialog&)>& steps) {
    wxtest::ModalScript script;
    script.driver = steps;
    // The title passed in is a dummy: the check below expects the dialog to set its own.
    wDlgBuspara dialog(wxGetApp(), Frame(), wDlgBuspara::kOpenerId, "whatever");
    EXPECT_EQ(dialog.GetTitle(), config::Tr("erweiterte_busparameter_einstellung"));
    EXPECT_EQ(dialog.GetName(), "dialog");
    // The profile and the set are handed over through members, so they have to be in place before
    // ShowModal.
    dialog.m_profile = profile;
    dialog.m_busPara = set;
    const int result = dialog.ShowModal();
    // The caller's set is replaced after OK alone. After any other ending it keeps its old
    // contents, whatever was typed.
    if (result == kOk) set = dialog.m_busPara;
    // Copied out because the script with its list ends with this function, while the tests look at
    // the boxes afterwards.
    boxes_ = script.boxes;
    return result;
  }

  std::vector<wxtest::ShownBox> boxes_;
};

TEST_F(BusParaDialogTest, OkCancelAndTheCloseBox) {
  StartFor();
  const bus::BusParamSet sample = Sample();
  bus::BusParamSet set = sample;
  EXPECT_EQ(Run(4, set,
                [](wxDialog& d) {
                  EXPECT_EQ(dynamic_cast<wxTextCtrl*>(d.FindWindow(1375))->GetValue(), "196608");
                  EXPECT_TRUE(d.FindWindow(kCancel)->IsShown());
                  EXPECT_EQ(d.FindWindow(kOk)->GetLabel(), config::Tr("ok"));
                  Type(d, 1355, "500");
                  Type(d, 1372, " 7");
                  Type(d, 1375, "4294967295");
                  wxtest::Click(&d, kOk);
                }),
            kOk);
  // The expectation is built from the sample and the three typed fields, so the comparison also
  // covers the fields that were left alone. The blank before the 7 must not disturb the reading,
  // and 4294967295 is the highest value 32 bits can hold.
  bus::BusParamSet want = sample;
  want.tslot = 500;
  want.retryLimit = 7;
  want.ttr = 4294967295u;
  EXPECT_TRUE(SameSet(set, want));  // the bit rate travels unchanged
  EXPECT_TRUE(boxes_.empty());

  // Both ways out discard a typed 999. They differ in the result alone: the button gives kCancel,
  // the close box 0.
  for (const auto& end : std::vector<std::pair<int, std::function<void(wxDialog&)>>>{
           {kCancel, [](wxDialog& d) { wxtest::Click(&d, kCancel); }},
           {kClosed, [](wxDialog& d) { d.Close(); }}}) {
    set = sample;
    EXPECT_EQ(Run(4, set,
                  [&](wxDialog& d) {
                    Type(d, 1355, "999");
                    end.second(d);
                  }),
              end.first);
    EXPECT_TRUE(SameSet(set, sample));
  }
  // Outside the user profile OK ends as Cancel and nothing is read.
  set = sample;
  EXPECT_EQ(Run(0, set, [](wxDialog& d) { wxtest::Click(&d, kOk); }), kCancel);
  EXPECT_TRUE(SameSet(set, sample));
}

TEST_F(BusParaDialogTest, ValuesBeyondTheirFieldAreRefusedWithTheRange) {
  StartFor();
  // Each row holds a field, a text it must refuse, and the two things the message has to name: the
  // field's label and its upper limit. 4294967296 is one above the highest 32-bit value, so a
  // conversion that wraps around would take it as 0.
  const struct {
    int field;
    const char* text;
    const char* labelKey;
    const char* high;
  } cases[] = {
      {1355, "70000", "dp_tslot", "65535"},        {1372, "300", "dp_retry_limit", "255"},
      {1358, "-1", "dp_max_tsdr", "65535"},        {1370, "256", "dp_gap_faktor", "255"},
      {1375, "4294967296", "dp_ttr", "4294967295"},
      // Kept silently before: no whole number.
      {1370, "", "dp_gap_faktor", "255"},          {1364, "1.5", "dp_tset", "255"},
      {1355, "abc", "dp_tslot", "65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bus::BusParamSet set = Sample();
    bool stayedOpen = false;
    const int result = Run(4, set, [&](wxDialog& d) {
      Type(d, c.field, c.text);
      wxtest::Click(&d, kOk);
      // Asked between the two clicks, since the second OK ends the dialog. The 5 typed next is
      // valid in each of the fields used here, and without a valid value the dialog would stay
      // open and the run would not finish.
      stayedOpen = wxtest::StillOpen(d);
      Type(d, c.field, "5");
      wxtest::Click(&d, kOk);
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(result, kOk);
    // Exactly one box: the first OK must complain and the second, with the valid 5, must not.
    ASSERT_EQ(boxes_.size(), 1u);
    wxString label = config::Tr(c.labelKey);
    // The catalogue text may end in a colon because it stands before an edit box. The message
    // names the field without it, so the colon is removed before the search.
    if (label.EndsWith(":")) label.RemoveLast();
    EXPECT_NE(boxes_[0].message.Find(label), wxNOT_FOUND) << boxes_[0].message;
    EXPECT_NE(boxes_[0].message.Find(c.high), wxNOT_FOUND) << boxes_[0].message;
    EXPECT_TRUE(boxes_[0].style & wxICON_ERROR);
  }
}

}  // namespace
