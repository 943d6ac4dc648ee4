// The S7 TCP/IP, TIA and PG/PC access point panels in the real main window
// under Xvfb: the cells their connection lists show for hand-made entries,
// what a store derives for the remote-maintenance bits, editing through
// the real entry dialogs, delete, the untouched round trip, the PG/PC
// panel over access points made by the PG/PC stand-in, and its settings
// tool found by full path and started through a recording starter.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filefn.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config/frame/conn_entry_dialog.h"
#include "config/dialogs/wpage_s7_tcpip.h"
#include "config/model/access_points.h"
#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/frame/wpage_proj_conn.h"
#include "config/frame/wx_texts.h"
#include "config/panels/conn_list.h"
#include "config/panels/program_runner.h"
#include "config/panels/tcpip_settings.h"
#include "config/panels/wdlg_pccp.h"
#include "config/panels/wdlg_s7_tcpip.h"
#include "config/panels/wdlg_s7_tcpip_tia.h"
#include "params/ethernet_blocks.h"
#include "params/plc_connection_blocks.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "standins/pgpc/pgpc.h"
#include "tests/config/narrow_setting.h"
#include "tests/config/panel_table_fixture.h"

namespace {

namespace fs = std::filesystem;
using config::ConnList;
using config::DeviceEntry;
using config::TcpipSettings;
using config::wDlgBase;
using config::wDlgPccp;
using config::wDlgS7Tcpip;
using config::wDlgS7TcpipTIA;
using configtest::PanelEdit;
using configtest::PanelRow;
using configtest::PanelTableTest;

// The device types are taken from the panel classes, so the tests follow whatever number each
// panel answers to.
constexpr std::int32_t kTcpip = wDlgS7Tcpip::kDeviceType;
constexpr std::int32_t kTia = wDlgS7TcpipTIA::kDeviceType;
constexpr std::int32_t kPccp = wDlgPccp::kDeviceType;
// Offered device types as a settings text. A panel under test needs its type in this list, because
// StartWith hands it to every start.
constexpr const char* kTypes = "S7_TCPIP,S7_TCPIP_TIA,S7_PCCP";
// The remote-maintenance bit in an entry's Flags. The panels' box reads it from entry 0, and a
// store derives it for the entries after that.
constexpr std::uint32_t kRm = config::kConnFlagRemoteMaintenance;

// The usual start: S7-200 and remote maintenance are offered, project connections are not. Cell
// and dialog tests rely on it for the CPU family, port and own address, and the round trip relies
// on connection type 3 being unoffered.
constexpr const char* kAllOptions =
    "<UseS7200>1</UseS7200><UseS71200>0</UseS71200><UseS7LOGO>0</UseS7LOGO>"
    "<UseTSInet>1</UseTSInet><UseProjConn>0</UseProjConn><UseRouting>0</UseRouting>";

// Expected family texts come from the program's own function, so the tables hold for whichever
// language the texts are in.
std::string Cpu(std::int32_t code) { return config::CpuFamilyText(code).ToStdString(); }

// Reads a row as text, one string for each column the list has. Columns of width 0 are included,
// so the length of an expected row also checks the number of columns.
std::vector<std::string> RowCells(ConnList& list, long row) {
  std::vector<std::string> cells;
  for (int c = 0; c < list.List()->GetColumnCount(); ++c)
    cells.push_back(list.List()->GetItemText(row, c).ToStdString());
  return cells;
}

// Clears the whole field before copying, so no bytes of a longer earlier text stay behind the new
// one. At most 63 characters are copied, which leaves the last byte zero as terminator. The array
// reference accepts only fields of exactly 64 characters.
void SetAddress(char (&field)[64], const char* text) {
  std::memset(field, 0, sizeof field);
  std::strncpy(field, text, sizeof field - 1);
}

std::uint32_t Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t bytes[4] = {a, b, c, d};
  std::uint32_t v = 0;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

// Resets the blocks of all three panel types, whichever is shown, so that no case inherits what an
// earlier one left in the device entry.
void ClearAll(DeviceEntry& e) {
  params::DefaultParas_S7_TCPIP(e.block1);
  params::DefaultParas_S7_TCPIP_TIA(e.block21);
  params::DefaultParas_S7_PCCP(e.block11);
}

// The selection as the user makes it: the item's state, then the events
// the list sends.
void SelectRow(ConnList& list, long row) {
  config::SelectListRow(list.List(), row);
  // The selection events must have been handled before a test looks at the buttons or clicks one,
  // since the buttons follow them.
  wxtest::ProcessEvents();
}

// Shared ground for the panel tests: starts the program with chosen options, shows device 0 in the
// panel of a type, and remembers the PG/PC objects a test makes so that they can be removed again.
class ConnPanelsTest : public PanelTableTest {
 protected:
  ~ConnPanelsTest() override {
    // Access points go first because they refer to the logical devices deleted after them. The
    // registry store outlasts a single test, so leftovers would turn up in the next test's access
    // point list.
    for (const std::string& name : accessPoints_)
      pgpc::DeleteAccessPoint(name, pgpc::Store::Registry);
    for (const std::string& name : devices_) pgpc::DeleteLogDevice(name, pgpc::Store::Registry);
    config::ResetAccessPointStoreChoice();
    // The recording starter works on a recorder that lives in a test's body, so it must not stay
    // installed after that test.
    config::SetProgramStarter(nullptr);
  }

  // Tests that want access points listed from the first load create them before calling this.
  void StartWith(const std::string& settings = kAllOptions) {
    config::ResetAccessPointStoreChoice();
    Start(settings, kTypes);
  }

  // Device 0 of the type, prepared, shown in its panel.
  template <typename Panel>
  Panel* ShowPanel(std::int32_t type, const std::function<void(DeviceEntry&)>& prepare = {}) {
    // Only the type and the preparation matter here. The two empty parts are the expected changes
    // and the edits, which are used by the table-driven round trip.
    PanelRow row{"",
                 type,
                 [&](DeviceEntry& e) {
                   // Defaults first, then the caller's changes, so a prepare function states only
                   // what differs from a default device.
                   ClearAll(e);
                   if (prepare) prepare(e);
                 },
                 {},
                 {}};
    // A panel of another class gives null here. The check is an EXPECT because an ASSERT cannot
    // return from a function with a result, so callers that use the pointer assert on it
    // themselves.
    auto* panel = dynamic_cast<Panel*>(Show(row));
    EXPECT_NE(panel, nullptr);
    return panel;
  }

  // An access point of the PG/PC interface whose logical device speaks l4.
  void AccessPoint(const std::string& name, const std::string& device, const std::string& l4) {
    pgpc::LogDevice d;
    d.name = device;
    d.type = 8;
    d.l4Protocol = l4;
    std::string error;
    // The device must exist before the access point that names it. An ASSERT leaves only this
    // helper, not the calling test. Each name is noted after its creation succeeded, so the
    // destructor deletes just what was made.
    ASSERT_TRUE(pgpc::CreateLogDevice(d, pgpc::Store::Registry, &error)) << error;
    devices_.push_back(device);
    ASSERT_TRUE(pgpc::CreateAccessPoint({name, device, "L2"}, pgpc::Store::Registry, &error))
        << error;
    accessPoints_.push_back(name);
  }

  std::vector<std::string> accessPoints_;
  std::vector<std::string> devices_;
};

// ---- cells ----

struct CellCase {
  const char* what;
  int row;
  std::function<void(DeviceEntry&, int row)> fill;
  std::vector<std::string> cells;
};

void ExpectCells(ConnList& list, const CellCase& c) {
  EXPECT_EQ(RowCells(list, c.row), c.cells) << c.what;
  // The item data carries the entry's index, which has to agree with the row shown.
  EXPECT_EQ(list.List()->GetItemData(c.row), static_cast<wxUIntPtr>(c.row)) << c.what;
}

// Each case shows the device afresh. The table fixes when a cell stays blank: an entry equal to
// its defaults shows nothing at all, not even its number, while a changed entry shows its number
// even if that is 0.
TEST_F(ConnPanelsTest, TcpipCellsForHandMadeEntries) {
  StartWith();
  // Number and address make an entry count as used. The cases below add one more property each, so
  // a differing cell points to that property.
  auto used = [](params::S7TcpipConnEntry& e) {
    e.wPlcNr = 3;
    SetAddress(e.Address, "10.0.0.1");
  };
  auto conn = [](DeviceEntry& d, int r) -> params::S7TcpipConnEntry& { return d.block1.Conn[r]; };
  // The family text expected for entries whose bIs200 is left at its default.
  const std::string s300 = Cpu(0);
  const CellCase cases[] = {
      {"defaults", 4, [](DeviceEntry&, int) {}, {"", "", "", "", "", "", ""}},
      {"rack and slot 0",
       4,
       [&](DeviceEntry& d, int r) { used(conn(d, r)); },
       {"3", "10.0.0.1", "", "", s300, "", ""}},
      {"rack 0 slot 2",
       4,
       [&](DeviceEntry& d, int r) {
         used(conn(d, r));
         // Rack and slot are blank only when both are 0. With slot 2 the rack appears as "0"
         // beside it, and the next case shows the same for rack 1 and slot 0.
         conn(d, r).bRemSlotNr = 2;
       },
       {"3", "10.0.0.1", "0", "2", s300, "", ""}},
      {"rack 1 slot 0",
       4,
       [&](DeviceEntry& d, int r) {
         used(conn(d, r));
         conn(d, r).bRemRackNr = 1;
       },
       {"3", "10.0.0.1", "1", "0", s300, "", ""}},
      {"port 0, own all ones",
       4,
       [&](DeviceEntry& d, int r) {
         used(conn(d, r));
         conn(d, r).PortNr = 0;
         // All ones counts as no own address, and port 0 as no port to show, so both cells stay
         // blank.
         conn(d, r).OwnAddress = 0xFFFFFFFFu;
       },
       {"3", "10.0.0.1", "", "", s300, "", ""}},
      {"port 4000, own address",
       4,
       [&](DeviceEntry& d, int r) {
         used(conn(d, r));
         conn(d, r).PortNr = 4000;
         conn(d, r).OwnAddress = Ip(192, 168, 1, 9);
       },
       {"3", "10.0.0.1", "", "", s300, "4000", "192.168.1.9"}},
      {"unknown CPU family",
       4,
       [&](DeviceEntry& d, int r) {
         used(conn(d, r));
         // A code outside the known families leaves the family cell blank instead of showing a
         // number.
         conn(d, r).bIs200 = 99;
       },
       {"3", "10.0.0.1", "", "", "", "", ""}},
      {"entry 0 with its own time-out and no address",
       0,
       [&](DeviceEntry& d, int r) { conn(d, r).lTimeOut = 5000; },
       {"0", "", "", "", s300, "", ""}},
  };
  for (const CellCase& c : cases) {
    // The row is passed to fill as well, so the case changes the same entry that is compared
    // afterwards.
    auto* panel = ShowPanel<wDlgS7Tcpip>(kTcpip, [&](DeviceEntry& d) { c.fill(d, c.row); });
    ASSERT_NE(panel, nullptr);
    // All 16 entries have a row, used or not, which is why a row number can serve as entry index.
    ASSERT_EQ(panel->Conns().List()->GetItemCount(), 16);
    ExpectCells(panel->Conns(), c);
  }
}

// The same blank rules for the lists with other columns: TIA has a class but no rack and slot, and
// the ISO list of PG/PC ends after the slot.
TEST_F(ConnPanelsTest, TiaAndPgPcCellsForHandMadeEntries) {
  StartWith();
  auto tia = [](DeviceEntry& d, int r) -> params::S7TcpipTiaConnEntry& {
    return d.block21.Conn[r];
  };
  const CellCase tiaCases[] = {
      {"class 40, else defaults", 2, [](DeviceEntry&, int) {}, {"", "", "", "", ""}},
      {"class 5",
       2,
       [&](DeviceEntry& d, int r) {
         // Class 5 has no text, so its cell is blank like that of the default class. The row still
         // shows its number and address.
         tia(d, r).bPLCClassEx = 5;
         tia(d, r).wPlcNr = 8;
         SetAddress(tia(d, r).Address, "10.1.1.1");
       },
       {"8", "10.1.1.1", "", "", ""}},
      {"class 0, port 9000, own 0",
       2,
       [&](DeviceEntry& d, int r) {
         // Class 0 does have a text. Changing class and port is enough for the entry to count as
         // used, so its untouched number appears as "0".
         tia(d, r).bPLCClassEx = 0;
         tia(d, r).PortNr = 9000;
       },
       {"0", "", Cpu(0), "9000", ""}},
  };
  for (const CellCase& c : tiaCases) {
    auto* panel = ShowPanel<wDlgS7TcpipTIA>(kTia, [&](DeviceEntry& d) { c.fill(d, c.row); });
    ASSERT_NE(panel, nullptr);
    ExpectCells(panel->Conns(), c);
  }
  // The PG/PC panel holds two lists, so a case also says which of them it looks at.
  struct PccpCase {
    CellCase cell;
    bool iso;
  };
  const PccpCase pccpCases[] = {
      {{"unused", 1, [](DeviceEntry&, int) {}, {"", "", "", "", ""}}, false},
      {{"rack and slot 0",
        1,
        [](DeviceEntry& d, int r) {
          d.block11.PlcTCPIP[r].wPlcNr = 4;
          SetAddress(d.block11.PlcTCPIP[r].Address, "192.168.0.4");
        },
        {"4", "192.168.0.4", "", "", Cpu(0)}},
       false},
      {{"ISO rack 0 slot 2",
        3,
        [](DeviceEntry& d, int r) {
          d.block11.PlcISO[r].wPlcNr = 2;
          // Slot 2 makes the rack visible as "0", as in the TCP/IP list. The four expected cells
          // show that this list has no family column.
          d.block11.PlcISO[r].bRemSlotNr = 2;
          SetAddress(d.block11.PlcISO[r].Address, "08-00-06-01-02-03");
        },
        {"2", "08-00-06-01-02-03", "0", "2"}},
       true},
  };
  for (const PccpCase& c : pccpCases) {
    auto* panel = ShowPanel<wDlgPccp>(kPccp, [&](DeviceEntry& d) { c.cell.fill(d, c.cell.row); });
    ASSERT_NE(panel, nullptr);
    ExpectCells(c.iso ? panel->IsoConns() : panel->TcpipConns(), c.cell);
  }
}

// ---- selection, buttons, columns ----

TEST_F(ConnPanelsTest, FillKeepsTheSelectedRowAndButtonsFollowTheSelection) {
  StartWith();
  auto* panel = ShowPanel<wDlgS7Tcpip>(kTcpip);
  ASSERT_NE(panel, nullptr);
  ConnList& list = panel->Conns();
  // A value no row can have, so a lookup that finds nothing is not mistaken for row 0.
  std::int32_t row = -1;
  // No row selected before: the first one.
  ASSERT_TRUE(config::GetSelectedListRow(list.List(), &row));
  EXPECT_EQ(row, 0);
  EXPECT_TRUE(list.EditButton()->IsEnabled());
  SelectRow(list, 7);
  // Loading the device again refills the list. Row 7 has to stay selected, otherwise the user
  // would lose the place after each refresh.
  Reload(kTcpip);
  ASSERT_TRUE(config::GetSelectedListRow(list.List(), &row));
  EXPECT_EQ(row, 7);
  // State 0 under the selected mask takes the selection away and leaves the item's other states
  // alone.
  list.List()->SetItemState(7, 0, wxLIST_STATE_SELECTED);
  wxtest::ProcessEvents();
  EXPECT_FALSE(list.EditButton()->IsEnabled());
  EXPECT_FALSE(list.DeleteButton()->IsEnabled());
  // Aligning concerns the columns and needs no selected row, unlike edit and delete.
  EXPECT_TRUE(list.AlignButton()->IsEnabled());
  // Without a selection edit and delete touch nothing.
  const DeviceEntry before = Entry();
  // Called directly because the disabled buttons would not pass a click on. The whole device entry
  // is compared afterwards, not just one row.
  list.Delete();
  list.Edit();
  EXPECT_EQ(std::memcmp(&before, &Entry(), sizeof before), 0);
}

// Which optional columns show, stay hidden when aligned, and may be dragged.
TEST_F(ConnPanelsTest, OptionalColumnsFollowOptionsAndTheBox) {
  // The first case ticks the box while the option is off: the option wins and the columns stay
  // hidden. The second offers only the LOGO family, which is enough for the CPU column.
  struct Case {
    const char* settings;
    bool box;
    bool cpu;
    bool port;
  } cases[] = {
      {"<UseS7200>0</UseS7200><UseS71200>0</UseS71200><UseS7LOGO>0</UseS7LOGO><UseTSInet>0</"
       "UseTSInet>",
       true, false, false},
      {"<UseS7200>0</UseS7200><UseS71200>0</UseS71200><UseS7LOGO>1</UseS7LOGO><UseTSInet>1</"
       "UseTSInet>",
       true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    StartWith(c.settings);
    auto* panel = ShowPanel<wDlgS7Tcpip>(kTcpip, [&](DeviceEntry& d) {
      // Entry 0's bit is what the panel shows as its box, so setting it here is the same as
      // loading a device with the box ticked.
      if (c.box) d.block1.Conn[0].Flags |= kRm;
    });
    ASSERT_NE(panel, nullptr);
    ConnList& list = panel->Conns();
    auto* box = PanelTableTest::Ctrl<wxCheckBox>(*panel, TcpipSettings::ID_TS_INET);
    // The box can be used only where remote maintenance is offered. In both cases that coincides
    // with the port column showing.
    EXPECT_EQ(box->IsEnabled(), c.port);
    // Aligning sets column widths, so it comes before the checks: a hidden column must still have
    // width 0 afterwards.
    list.Align();
    const struct {
      int column;
      bool shown;
    } columns[] = {{1, true},
                   {wDlgS7Tcpip::COL_CPU_FAMILY, c.cpu},
                   {wDlgS7Tcpip::COL_PORT, c.port},
                   {wDlgS7Tcpip::COL_LOCAL_IP, c.port}};
    for (const auto& col : columns) {
      EXPECT_EQ(list.List()->GetColumnWidth(col.column) > 0, col.shown) << col.column;
      // Sends the event a user's drag of the column border would cause. For a hidden column the
      // panel has to veto it, or the user could pull the column open.
      wxListEvent drag(wxEVT_LIST_COL_BEGIN_DRAG, TcpipSettings::ID_LIST);
      drag.SetEventObject(list.List());
      drag.m_col = col.column;
      list.List()->GetEventHandler()->ProcessEvent(drag);
      EXPECT_EQ(drag.IsAllowed(), col.shown) << col.column;
    }
    if (c.port) {
      // A visible column keeps the user's width; hidden and shown again it
      // gets its default width.
      list.List()->SetColumnWidth(wDlgS7Tcpip::COL_PORT, 77);
      // The box is already ticked, so ticking it again must not treat the column as newly shown
      // and reset its width.
      PanelTableTest::Tick(*panel, TcpipSettings::ID_TS_INET, true);
      EXPECT_EQ(list.List()->GetColumnWidth(wDlgS7Tcpip::COL_PORT), 77);
      PanelTableTest::Tick(*panel, TcpipSettings::ID_TS_INET, false);
      EXPECT_EQ(list.List()->GetColumnWidth(wDlgS7Tcpip::COL_PORT), 0);
      PanelTableTest::Tick(*panel, TcpipSettings::ID_TS_INET, true);
      EXPECT_EQ(list.List()->GetColumnWidth(wDlgS7Tcpip::COL_PORT), 40);
      EXPECT_EQ(list.List()->GetColumnWidth(wDlgS7Tcpip::COL_LOCAL_IP), 100);
    }
    // The next round starts the program again.
    Frame()->Destroy();
    // Destroy may only schedule the frame's deletion. The events are run so that it can happen
    // before the program's parts are released and the next round starts.
    wxtest::ProcessEvents();
    app().ReleaseAll();
  }
}

// ---- what a store derives ----

struct DeriveCase {
  bool startBit;
  int tick;  // -1: untouched
  bool bit0;
  bool others;
};

// Checks the derived bits for the TCP/IP and TIA panels with one routine, since both follow the
// same rule over different blocks.
class DerivationsTest : public ConnPanelsTest {
 public:
  // The option has to be set by StartWith beforehand; tsInet only names it in the failure text.
  void Run(std::int32_t type, bool tsInet, const std::vector<DeriveCase>& cases) {
    // Returns a reference into the block of the type, so the same accessor serves for preparing an
    // entry and for reading the stored result.
    auto flags = [type](DeviceEntry& d, int r) -> std::uint32_t& {
      return type == kTcpip ? d.block1.Conn[r].Flags : d.block21.Conn[r].Flags;
    };
    auto port = [type](DeviceEntry& d, int r) -> std::uint16_t& {
      return type == kTcpip ? d.block1.Conn[r].PortNr : d.block21.Conn[r].PortNr;
    };
    for (const DeriveCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "type " << type << " UseTSInet " << tsInet << " bit "
                                      << c.startBit << " tick " << c.tick);
      wDlgBase* panel = nullptr;
      if (type == kTcpip)
        panel = ShowPanel<wDlgS7Tcpip>(type, [&](DeviceEntry& d) { Prepare(d, c, flags, port); });
      else
        panel =
            ShowPanel<wDlgS7TcpipTIA>(type, [&](DeviceEntry& d) { Prepare(d, c, flags, port); });
      ASSERT_NE(panel, nullptr);
      if (c.tick >= 0) PanelTableTest::Tick(*panel, TcpipSettings::ID_TS_INET, c.tick != 0);
      // The derivation happens here. Take bit on and box cleared: entry 0 loses the bit, entries
      // 2, 3 and 15 end without it, and entry 3 is left with 0x40.
      Store(type);
      EXPECT_EQ((flags(Entry(), 0) & kRm) != 0, c.bit0);
      // Entry 1 starts with the bit, but its port 102 rules it out, whatever the box says.
      EXPECT_EQ(flags(Entry(), 1) & kRm, 0u);
      EXPECT_EQ((flags(Entry(), 2) & kRm) != 0, c.others);
      EXPECT_EQ((flags(Entry(), 3) & kRm) != 0, c.others);
      EXPECT_EQ((flags(Entry(), 15) & kRm) != 0, c.others);
      // The other bits of the entries stay.
      EXPECT_EQ(flags(Entry(), 3) & ~kRm, 0x40u);
    }
  }

 private:
  // Entry 1 has port 102 (never the bit), entries 2, 3 and 15 other ports.
  template <typename F, typename P>
  static void Prepare(DeviceEntry& d, const DeriveCase& c, F& flags, P& port) {
    if (c.startBit) flags(d, 0) |= kRm;
    flags(d, 1) |= kRm;
    port(d, 2) = 4000;
    // Port 0 counts as other than 102, so this entry takes the bit from the box too. It starts
    // with the bit set and an unrelated one, to show that clearing removes only the first.
    port(d, 3) = 0;
    flags(d, 3) |= kRm | 0x40u;
    port(d, 15) = 5000;
  }
};

// With the option on, the box decides for all entries whose port is not 102, whether the user
// touched it or it was merely loaded.
TEST_F(DerivationsTest, RemoteMaintenanceBitsWithUseTSInet) {
  StartWith();
  const std::vector<DeriveCase> cases = {{false, 1, true, true},
                                         {true, -1, true, true},
                                         {true, 0, false, false},
                                         {false, -1, false, false}};
  Run(kTcpip, true, cases);
  Run(kTia, true, cases);
}

// With the option off, entry 0 keeps what was loaded and the other checked entries lose the bit.
// No case ticks the box, because it is disabled then.
TEST_F(DerivationsTest, RemoteMaintenanceBitsWithoutUseTSInetKeepEntry0) {
  StartWith("<UseTSInet>0</UseTSInet>");
  const std::vector<DeriveCase> cases = {{true, -1, true, false}, {false, -1, false, false}};
  Run(kTcpip, false, cases);
  Run(kTia, false, cases);
}

// ---- edit and delete through the real dialogs ----

struct ListCase {
  const char* what;
  std::int32_t type;
  std::function<ConnList&(wDlgBase&)> list;
  std::function<void*(DeviceEntry&, int row)> entry;
  std::size_t size;
  const char* address;
  std::function<void(void* entry)> defaults;
};

// Four lists in three panels. The two PG/PC lists share one entry type but lie in separate arrays
// and take different address forms. A panel of the wrong class makes the reference cast throw.
std::vector<ListCase> ListCases() {
  return {
      {"S7 TCP/IP", kTcpip,
       [](wDlgBase& p) -> ConnList& { return dynamic_cast<wDlgS7Tcpip&>(p).Conns(); },
       [](DeviceEntry& d, int r) -> void* { return &d.block1.Conn[r]; },
       sizeof(params::S7TcpipConnEntry), "10.1.2.3",
       [](void* e) { params::ConnDefaults_S7_TCPIP(*static_cast<params::S7TcpipConnEntry*>(e)); }},
      {"TIA", kTia,
       [](wDlgBase& p) -> ConnList& { return dynamic_cast<wDlgS7TcpipTIA&>(p).Conns(); },
       [](DeviceEntry& d, int r) -> void* { return &d.block21.Conn[r]; },
       sizeof(params::S7TcpipTiaConnEntry), "10.1.2.3",
       [](void* e) {
         params::ConnDefaults_S7_TCPIP_TIA(*static_cast<params::S7TcpipTiaConnEntry*>(e));
       }},
      {"PG/PC TCP/IP", kPccp,
       [](wDlgBase& p) -> ConnList& { return dynamic_cast<wDlgPccp&>(p).TcpipConns(); },
       [](DeviceEntry& d, int r) -> void* { return &d.block11.PlcTCPIP[r]; },
       sizeof(params::PccpPlcEntry), "10.1.2.3",
       [](void* e) { params::Paras_ClearConnEntry(*static_cast<params::PccpPlcEntry*>(e)); }},
      {"PG/PC ISO", kPccp,
       [](wDlgBase& p) -> ConnList& { return dynamic_cast<wDlgPccp&>(p).IsoConns(); },
       [](DeviceEntry& d, int r) -> void* { return &d.block11.PlcISO[r]; },
       sizeof(params::PccpPlcEntry), "08-00-06-01-02-03",
       [](void* e) { params::Paras_ClearConnEntry(*static_cast<params::PccpPlcEntry*>(e)); }},
  };
}

// Takes a copy, so the state before an action can be compared after the entry itself has changed.
std::vector<unsigned char> Bytes(const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  return {b, b + n};
}

// Runs each list through each way of opening and leaving the dialog. Only OK may change the entry.
TEST_F(ConnPanelsTest, EditThroughTheEntryDialogs) {
  StartWith();
  constexpr int kRow = 2;
  struct Ending {
    const char* how;
    bool activate;
    std::function<void(wxDialog&)> end;
    bool changed;
  } endings[] = {
      {"OK", false, [](wxDialog& d) { wxtest::Click(&d, config::kEntryResultOk); }, true},
      {"activate, OK", true, [](wxDialog& d) { wxtest::Click(&d, config::kEntryResultOk); }, true},
      {"Cancel", false, [](wxDialog& d) { wxtest::Click(&d, config::kEntryResultCancel); }, false},
      {"close box", false, [](wxDialog& d) { d.Close(); }, false},
  };
  for (const ListCase& c : ListCases()) {
    for (const Ending& e : endings) {
      SCOPED_TRACE(std::string(c.what) + ", " + e.how);
      wDlgBase* panel = Show({"", c.type, &ClearAll, {}, {}});
      ASSERT_NE(panel, nullptr);
      ConnList& list = c.list(*panel);
      SelectRow(list, kRow);
      const auto before = Bytes(c.entry(Entry(), kRow), c.size);
      // The script must exist before the click, because the click returns only after the modal
      // dialog has closed. The driver then acts inside the open dialog.
      wxtest::ModalScript script;
      script.driver = [&](wxDialog& d) {
        // Typed for every ending, so Cancel and the close box have real input to throw away.
        dynamic_cast<wxTextCtrl*>(d.FindWindow(config::wPageS7Tcpip::ID_AGNR))->SetValue("12");
        dynamic_cast<wxTextCtrl*>(d.FindWindow(config::wPageS7Tcpip::ID_IP))->SetValue(c.address);
        e.end(d);
      };
      if (e.activate) {
        // Activation is what a double click or the Enter key causes. The event carries the row
        // itself, besides the selection made above.
        wxListEvent event(wxEVT_LIST_ITEM_ACTIVATED, list.List()->GetId());
        event.SetEventObject(list.List());
        event.m_itemIndex = kRow;
        list.List()->GetEventHandler()->ProcessEvent(event);
      } else {
        wxtest::Click(panel, list.EditButton()->GetId());
      }
      // Exactly one dialog, which also proves that the driver ran.
      EXPECT_EQ(script.dialogsShown, 1);
      const std::vector<std::string> cells = RowCells(list, kRow);
      if (e.changed) {
        EXPECT_NE(Bytes(c.entry(Entry(), kRow), c.size), before);
        EXPECT_EQ(cells[0], "12");
        EXPECT_EQ(cells[1], c.address);
      } else {
        EXPECT_EQ(Bytes(c.entry(Entry(), kRow), c.size), before);
        // The row started from the defaults, so after a cancelled edit its number must still be
        // blank.
        EXPECT_EQ(cells[0], "");
      }
    }
  }
}

// The dialog offers port and own address only under remote maintenance,
// the CPU family only with the S7-200 family offered.
TEST_F(ConnPanelsTest, EntryDialogRowsFollowTheOptionsAndTheBox) {
  StartWith();
  using W = config::wPageS7Tcpip;
  struct Case {
    std::int32_t type;
    bool box;
    bool port;
    bool family;
  } cases[] = {{kTcpip, true, true, true},
               {kTcpip, false, false, true},
               {kTia, true, true, true},
               {kTia, false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " box " << c.box);
    wDlgBase* panel = Show({"",
                            c.type,
                            [&](DeviceEntry& d) {
                              ClearAll(d);
                              // Both blocks get the bit, so one preparation serves either type.
                              // Only the block of the panel shown has an effect.
                              if (c.box) d.block1.Conn[0].Flags |= kRm;
                              if (c.box) d.block21.Conn[0].Flags |= kRm;
                            },
                            {},
                            {}});
    ASSERT_NE(panel, nullptr);
    // Start from the opposite of what is expected, so the checks fail if the driver never runs.
    bool port = !c.port, family = !c.family;
    wxtest::ModalScript script;
    script.driver = [&](wxDialog& d) {
      port = d.FindWindow(W::ID_PORT)->IsShown();
      family = d.FindWindow(W::ID_TYP)->IsShown();
      wxtest::Click(&d, config::kEntryResultCancel);
    };
    // No row is selected by hand: the list preselects one on loading, and the dialog opens for
    // that.
    wxtest::Click(panel, TcpipSettings::ID_EDIT);
    EXPECT_EQ(script.dialogsShown, 1);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(family, c.family);
  }
}

TEST_F(ConnPanelsTest, DeleteGivesTheTypesDefaultEntry) {
  StartWith();
  constexpr int kRow = 5;
  for (const ListCase& c : ListCases()) {
    SCOPED_TRACE(c.what);
    wDlgBase* panel = Show({"",
                            c.type,
                            [&](DeviceEntry& d) {
                              ClearAll(d);
                              // Fills the whole entry, padding included, so that whatever delete
                              // fails to reset stands out in the byte comparison.
                              std::memset(c.entry(d, kRow), 0x31, c.size);
                            },
                            {},
                            {}});
    ASSERT_NE(panel, nullptr);
    ConnList& list = c.list(*panel);
    ASSERT_FALSE(RowCells(list, kRow)[0].empty());
    SelectRow(list, kRow);
    // Has no driver, since delete must act at once. The script only records message boxes, and
    // none may appear.
    wxtest::ModalScript script;
    wxtest::Click(panel, list.DeleteButton()->GetId());
    EXPECT_TRUE(script.boxes.empty()) << "no question";
    // Starts from 0x55, not 0x31, so a byte the defaults leave unwritten cannot match the old
    // content by accident.
    std::vector<unsigned char> want(c.size, 0x55);
    c.defaults(want.data());
    EXPECT_EQ(Bytes(c.entry(Entry(), kRow), c.size), want);
    EXPECT_EQ(RowCells(list, kRow)[0], "");
    std::int32_t row = -1;
    EXPECT_TRUE(config::GetSelectedListRow(list.List(), &row));
    // The emptied row stays in the list and stays selected, so the delete button remains usable.
    EXPECT_EQ(row, kRow);
    EXPECT_TRUE(list.DeleteButton()->IsEnabled());
  }
}

// ---- the untouched round trip ----

std::vector<PanelRow> TcpipRows() {
  return {
      {"S7 TCP/IP defaults",
       kTcpip,
       [](DeviceEntry& e) { params::DefaultParas_S7_TCPIP(e.block1); },
       {},
       {{"time-out",
         [](wDlgBase& p) { PanelTableTest::TypeText(p, TcpipSettings::ID_TIMEOUT, "7000"); },
         [](DeviceEntry& e) { e.block1.Conn[0].lTimeOut = 7000; }},
        {"connection type OP",
         [](wDlgBase& p) { PanelTableTest::ChooseIndex(p, TcpipSettings::ID_CONN, 1); },
         [](DeviceEntry& e) { e.block1.Conn[0].bConnType = 1; }},
        {"remote maintenance on",
         [](wDlgBase& p) { PanelTableTest::Tick(p, TcpipSettings::ID_TS_INET, true); },
         [](DeviceEntry& e) { e.block1.Conn[0].Flags |= kRm; }}}},
      {"S7 TCP/IP derived bits and an unoffered connection type",
       kTcpip,
       [](DeviceEntry& e) {
         params::DefaultParas_S7_TCPIP(e.block1);
         // 0x100 is not the remote-maintenance bit, so it has to come through the store unchanged.
         e.block1.Conn[0].Flags = kRm | 0x100u;
         e.block1.Conn[0].bConnType = 3;  // project connections are not offered
         e.block1.Conn[2].Flags = kRm;    // port 102: no bit
         e.block1.Conn[4].PortNr = 4000;  // the bit follows the box
       },
       [](DeviceEntry& e) {
         // Entry 0 has the bit, so the box is on. Entry 2 still loses its bit because of port 102,
         // and entry 4 gains it through port 4000.
         e.block1.Conn[2].Flags = 0;
         e.block1.Conn[4].Flags |= kRm;
       },
       {{"connection type PG",
         [](wDlgBase& p) { PanelTableTest::ChooseIndex(p, TcpipSettings::ID_CONN, 0); },
         [](DeviceEntry& e) { e.block1.Conn[0].bConnType = 0; }}}},
      {"TIA with an unknown connection type",
       kTia,
       [](DeviceEntry& e) {
         params::DefaultParas_S7_TCPIP_TIA(e.block21);
         // A type the choice list does not know must be kept until the user picks another.
         e.block21.Conn[0].bConnTypeEx = 9;
       },
       {},
       {{"connection type 3",
         [](wDlgBase& p) { PanelTableTest::ChooseIndex(p, TcpipSettings::ID_CONN, 3); },
         [](DeviceEntry& e) { e.block21.Conn[0].bConnTypeEx = 3; }}}},
      {"PG/PC with an access point nobody lists and type 3 unoffered",
       kPccp,
       [](DeviceEntry& e) {
         params::DefaultParas_S7_PCCP(e.block11);
         // No access point of this name is created, so the panel has to carry the stored name
         // through by itself.
         SetAddress(e.block11.ConnName, "ZTCopied");
         e.block11.bConnType = 3;
       },
       {},
       {{"time-out", [](wDlgBase& p) { PanelTableTest::TypeText(p, wDlgPccp::ID_TIMEOUT, "9"); },
         [](DeviceEntry& e) { e.block11.lTimeOut = 9; }}}},
  };
}

TEST_F(ConnPanelsTest, UntouchedRoundTrip) {
  StartWith();
  RunRows(TcpipRows());
}

// ---- the PG/PC panel over the interface's access points ----

wxNotebook* NotebookOf(wDlgBase& panel) {
  return PanelTableTest::Ctrl<wxNotebook>(panel, wDlgPccp::ID_NOTEBOOK);
}

// The page after the first depends on two choices together: the protocol of the access point's
// device and the connection type. One access point per protocol covers the combinations.
TEST_F(ConnPanelsTest, PgPcAccessPointsChooseThePages) {
  AccessPoint("ZTTcp", "ZT TCP dev", "TCPIP");
  AccessPoint("ZTIso", "ZT ISO dev", "ISO");
  AccessPoint("ZTMpi", "ZT MPI dev", "S7");
  // Project connections must be offered here, otherwise type 3 could not be chosen below.
  StartWith("<UseProjConn>1</UseProjConn>");
  auto* panel =
      ShowPanel<wDlgPccp>(kPccp, [](DeviceEntry& d) { SetAddress(d.block11.ConnName, "zttcp"); });
  ASSERT_NE(panel, nullptr);
  auto* combo = PanelTableTest::Ctrl<wxComboBox>(*panel, wDlgPccp::ID_ACCESS_POINT);
  for (const char* text : {"ZTTcp => ZT TCP dev", "ZTIso => ZT ISO dev", "ZTMpi => ZT MPI dev"})
    EXPECT_NE(combo->FindString(text, true), wxNOT_FOUND) << text;
  // The name is found whatever its case.
  EXPECT_EQ(combo->GetStringSelection(), "ZTTcp => ZT TCP dev");
  // Viewing it does not change the name's case.
  Store(kPccp);
  // The list matched "ZTTcp", yet the stored name keeps its lower case. Only a choice by the user
  // replaces it.
  EXPECT_STREQ(Entry().block11.ConnName, "zttcp");
  // A null page means that the notebook shows only its first page.
  struct Case {
    const char* accessPoint;
    int connType;
    wxWindow* page;
  } cases[] = {
      {"ZTTcp => ZT TCP dev", 0, panel->TcpipPage()},
      {"ZTIso => ZT ISO dev", 1, panel->IsoPage()},
      {"ZTMpi => ZT MPI dev", 0, nullptr},
      {"ZTTcp => ZT TCP dev", 3, panel->ProjConnPage()},
      {"ZTIso => ZT ISO dev", 3, panel->ProjConnPage()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.accessPoint << " type " << c.connType);
    PanelTableTest::ChooseText(*panel, wDlgPccp::ID_ACCESS_POINT, c.accessPoint);
    // Both choices are made anew in each round, so a case does not depend on what the one before
    // it left.
    PanelTableTest::ChooseText(*panel, wDlgPccp::ID_CONN, config::ConnTypeText(c.connType));
    wxNotebook* book = NotebookOf(*panel);
    // With the S7 protocol and type 0 there is no connection page; every other combination here
    // gives exactly one.
    ASSERT_EQ(book->GetPageCount(), c.page != nullptr ? 2u : 1u);
    if (c.page == nullptr) continue;
    EXPECT_EQ(book->GetPage(1), c.page);
    if (c.page == panel->ProjConnPage()) {
      // Project connections use the same page for both protocols, so its mode flags tell them
      // apart. The rfind at position 0 tests whether the text begins with the access point's name.
      EXPECT_EQ(panel->ProjConnPage()->m_bPccpTcpipMode,
                std::string(c.accessPoint).rfind("ZTTcp", 0) == 0);
      EXPECT_EQ(panel->ProjConnPage()->m_bPccpIsoMode,
                std::string(c.accessPoint).rfind("ZTIso", 0) == 0);
    } else {
      EXPECT_EQ(book->GetPageText(1), config::Tr("verbindungen"));
    }
  }
  Store(kPccp);
  // The last case chose ZTIso with type 3, and the name is stored alone, without the " => " part
  // of the choice text.
  EXPECT_STREQ(Entry().block11.ConnName, "ZTIso");
  EXPECT_EQ(Entry().block11.bConnType, 3);

  // A name the interface does not list is shown as itself and kept; its
  // pages are those of the default access point, which is missing here.
  ShowPanel<wDlgPccp>(kPccp, [](DeviceEntry& d) { SetAddress(d.block11.ConnName, "ZTGone"); });
  EXPECT_EQ(combo->GetStringSelection(), "ZTGone");
  EXPECT_EQ(NotebookOf(*panel)->GetPageCount(), 1u);
  Store(kPccp);
  EXPECT_STREQ(Entry().block11.ConnName, "ZTGone");
  // The next device's load shows no trace of it.
  ShowPanel<wDlgPccp>(kPccp, [](DeviceEntry& d) { SetAddress(d.block11.ConnName, "ZTMpi"); });
  // The unlisted name was added to the choices for that one device only. The panel and its combo
  // box are the same objects for every device, so it has to be removed again.
  EXPECT_EQ(combo->FindString("ZTGone", true), wxNOT_FOUND);
  EXPECT_EQ(combo->GetStringSelection(), "ZTMpi => ZT MPI dev");
}

// Registry names come in the ANSI code page: shown as their characters,
// stored back as their bytes.
TEST_F(ConnPanelsTest, PgPcAccessPointNamesInTheCodePageShowAndStoreAsThemselves) {
  // Has to be in force before the first name is made and until the last check, since it decides
  // how the bytes of a name turn into characters.
  configtest::NarrowAsWindows1252 narrow;
  // A hex escape takes in every hex digit that follows it. That works here because the next
  // character is none; a letter from a to f would need a split literal.
  AccessPoint("ZTM\xFCnchen", "ZT M\xFC dev", "TCPIP");
  AccessPoint("ZTK\xF6ln", "ZT K\xF6 dev", "ISO");
  StartWith("<UseProjConn>1</UseProjConn>");
  auto* panel =
      ShowPanel<wDlgPccp>(kPccp, [](DeviceEntry& d) { SetAddress(d.block11.ConnName, "ZTK\xF6ln"); });
  ASSERT_NE(panel, nullptr);
  auto* combo = PanelTableTest::Ctrl<wxComboBox>(*panel, wDlgPccp::ID_ACCESS_POINT);
  // The same names as Unicode: byte FC in the code page is C3 BC in UTF-8, both for the letter ü.
  const wxString munich = wxString::FromUTF8("ZTM\xC3\xBCnchen => ZT M\xC3\xBC dev");
  const wxString cologne = wxString::FromUTF8("ZTK\xC3\xB6ln => ZT K\xC3\xB6 dev");
  EXPECT_NE(combo->FindString(munich, true), wxNOT_FOUND);
  EXPECT_EQ(combo->GetStringSelection(), cologne);
  PanelTableTest::ChooseText(*panel, wDlgPccp::ID_ACCESS_POINT, munich);
  PanelTableTest::ChooseText(*panel, wDlgPccp::ID_CONN, config::ConnTypeText(0));
  ASSERT_EQ(NotebookOf(*panel)->GetPageCount(), 2u);
  EXPECT_EQ(NotebookOf(*panel)->GetPage(1), panel->TcpipPage());
  Store(kPccp);
  // The choice was made by its characters, but the block gets the single byte FC back, not the two
  // bytes of UTF-8.
  EXPECT_STREQ(Entry().block11.ConnName, "ZTM\xFCnchen");
  // A stored name the interface does not list shows as itself too.
  ShowPanel<wDlgPccp>(kPccp, [](DeviceEntry& d) { SetAddress(d.block11.ConnName, "ZT\xC4lter"); });
  EXPECT_EQ(combo->GetStringSelection(), wxString::FromUTF8("ZT\xC3\x84lter"));
  Store(kPccp);
  EXPECT_STREQ(Entry().block11.ConnName, "ZT\xC4lter");
}

// With nothing to choose from, the box is disabled, but it still shows the stored name, and a
// store must not empty it.
TEST_F(ConnPanelsTest, PgPcWithoutAccessPointsKeepsTheName) {
  StartWith();
  auto* panel =
      ShowPanel<wDlgPccp>(kPccp, [](DeviceEntry& d) { SetAddress(d.block11.ConnName, "ZTAny"); });
  ASSERT_NE(panel, nullptr);
  auto* combo = PanelTableTest::Ctrl<wxComboBox>(*panel, wDlgPccp::ID_ACCESS_POINT);
  EXPECT_EQ(combo->GetStringSelection(), "ZTAny");
  EXPECT_FALSE(combo->IsEnabled());
  Store(kPccp);
  EXPECT_STREQ(Entry().block11.ConnName, "ZTAny");
}

// ---- the settings tool ----

struct ToolRun {
  int calls = 0;
  std::string program;
  bool highPriority = false;
  bool wait = false;
  bool paintsWhileRunning = false;
  std::function<void()> during;
};
// The starter is a plain function and captures nothing, so it reaches the test's recorder through
// this pointer. It must be set before anything is started.
ToolRun* g_Run = nullptr;

// Plays a complete run of the tool within the call: it reports the start, lets the caller do its
// waiting work, runs during, and returns true as for a program that started. Nothing is really
// launched.
bool RecordingStarter(const std::string& program, const std::vector<std::string>&,
                      const platform::StartOptions& options) {
  ++g_Run->calls;
  g_Run->program = program;
  g_Run->highPriority = options.highPriority;
  g_Run->wait = options.wait;
  if (options.started) options.started();
  // The program's windows are painted while it waits.
  g_Run->paintsWhileRunning = static_cast<bool>(options.whileWaiting);
  if (options.whileWaiting) options.whileWaiting();
  if (g_Run->during) g_Run->during();
  return true;
}

// Creates the missing folders first, as opening a file does not. The stream is a temporary, so the
// file is written and closed by the end of the statement.
void MakeFile(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "tool";
}

TEST_F(ConnPanelsTest, SettingsToolRunsByFullPathAndTheAccessPointsAreReread) {
  AccessPoint("ZTTcp", "ZT TCP dev", "TCPIP");
  StartWith();
  ToolRun run;
  g_Run = &run;
  config::SetProgramStarter(&RecordingStarter);
  auto* panel =
      ShowPanel<wDlgPccp>(kPccp, [](DeviceEntry& d) { SetAddress(d.block11.ConnName, "ZTTcp"); });
  ASSERT_NE(panel, nullptr);

  // Not found anywhere: nothing starts.
  wxtest::ModalScript script;
  wxtest::Click(panel, wDlgPccp::ID_PGPC);
  EXPECT_EQ(run.calls, 0);

  // The path the panel is expected to find by itself, built from the same folder lookup and file
  // name as the program uses.
  const fs::path tool = fs::path(platform::GetKnownFolder(platform::KnownFolder::SystemFolder)) /
                        wDlgPccp::kSettingsTool;
  MakeFile(tool);
  // The tool adds an access point while it runs.
  run.during = [&] { AccessPoint("ZTNew", "ZT new dev", "ISO"); };
  wxtest::Click(panel, wDlgPccp::ID_PGPC);
  // The recorder is a local, so the pointer is dropped once the last start is done.
  g_Run = nullptr;
  EXPECT_EQ(run.calls, 1);
  EXPECT_EQ(fs::path(run.program), tool);
  EXPECT_TRUE(run.highPriority);
  EXPECT_TRUE(run.wait);
  EXPECT_TRUE(run.paintsWhileRunning);
  // The main window must not be left minimised once the tool is finished.
  EXPECT_FALSE(Frame()->IsIconized());
  EXPECT_TRUE(script.boxes.empty());
  auto* combo = PanelTableTest::Ctrl<wxComboBox>(*panel, wDlgPccp::ID_ACCESS_POINT);
  EXPECT_NE(combo->FindString("ZTNew => ZT new dev", true), wxNOT_FOUND);
  // Reading the list again must not cost the user the selection, nor the connection page that
  // belongs to it.
  EXPECT_EQ(combo->GetStringSelection(), "ZTTcp => ZT TCP dev");
  EXPECT_EQ(NotebookOf(*panel)->GetPage(1), panel->TcpipPage());
}

TEST(ToolProgram, FoundInTheSystemFolderOrAbsoluteSearchPathFoldersOnly) {
  // The process id keeps test programs running side by side out of each other's folders. Leftovers
  // under the same id are removed before use.
  const fs::path base =
      fs::temp_directory_path() / ("conn39-tool-" + std::to_string(platform::ProcessId()));
  fs::remove_all(base);
  const std::string file = "s7epatsx.exe";
  const fs::path sys = base / "sys", path1 = base / "p1", path2 = base / "p2", work = base / "work";
  // At first only p2 and work hold the tool. The system folder and p1 exist but are empty, so the
  // search has to pass over them.
  MakeFile(path2 / file);
  MakeFile(work / file);
  fs::create_directories(sys);
  fs::create_directories(path1);
  const fs::path cwd = fs::current_path();
  // Makes work the current folder, so "." and an empty entry would both lead to the tool there if
  // the search accepted them.
  fs::current_path(work);
  // The system's separator of path lists, as the program takes it (a
  // Windows folder holds a colon itself).
  const char sep = static_cast<char>(wxString(wxPATH_SEP)[0]);
  // system and path are the two places searched, and an empty want means that nothing may be
  // found.
  struct Case {
    const char* what;
    std::string system;
    std::string path;
    fs::path want;
  } cases[] = {
      {"search path, first folder that holds it", sys.string(),
       path1.string() + sep + path2.string(), path2 / file},
      {"quoted folder", sys.string(), "\"" + path2.string() + "\"", path2 / file},
      {"relative and empty folders are skipped",
       sys.string(),
       std::string(".") + sep + sep + "work",
       {}},
      {"nowhere", "", "", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fs::path(config::FindToolProgram(file, c.system, c.path, sep)), c.want) << c.what;
  // Only now does the system folder get the tool, because the cases above need it empty. p2 still
  // holds one, so the order of the search decides.
  MakeFile(sys / file);
  EXPECT_EQ(fs::path(config::FindToolProgram(file, sys.string(), path2.string(), sep)), sys / file)
      << "the system folder first";
  // Go back before deleting: the current folder belongs to the whole process, and Windows does not
  // remove a folder that is in use as one.
  fs::current_path(cwd);
  fs::remove_all(base);
}

}  // namespace
