// The PROFIBUS board panels (Softing, CIF, cifX) in the real main window
// under Xvfb: their rows of the panel table, each type's own panel reused
// for every device of the type, a type change and back, the keep-card box,
// values the lists cannot show, the bus button's start set, and the
// Softing applet's start through a recording starter.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/bus_timing.h"
#include "config/frame/choice_lists.h"
#include "config/frame/wx_texts.h"
#include "config/panels/wdlg_board.h"
#include "config/panels/softing_applet.h"
#include "config/frame/wdlg_buspara.h"
#include "config/panels/wdlg_cif.h"
#include "config/panels/wdlg_cifx.h"
#include "config/panels/wdlg_softing.h"
#include "params/board_blocks.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "platform/spawn.h"
#include "tests/config/panel_table_fixture.h"

namespace {

using config::DeviceEntry;
using config::wDlgBase;
using configtest::PanelEdit;
using configtest::PanelRow;
using configtest::HandTiming;
using configtest::PanelTableTest;
using configtest::ZeroTiming;

// The device type numbers come from the panel classes themselves, so the rows below and the panels
// they exercise cannot drift apart.
constexpr std::int32_t kSofting = config::wDlgSofting::kDeviceType;
constexpr std::int32_t kCif = config::wDlgCif::kDeviceType;
constexpr std::int32_t kCifx = config::wDlgCifX::kDeviceType;

// The common fields of each type's block.
params::BusHead& Bus(DeviceEntry& e, std::int32_t type) {
  // Whatever is neither Softing nor CIF falls through to the cifX block, so callers must pass one
  // of the three constants above.
  return type == kSofting ? e.block5.Bus : type == kCif ? e.block6.Bus : e.block18.Bus;
}
// The board number lies in the block itself, beside the bus head and not inside it, so it needs
// its own accessor with the same fall-through to cifX.
std::int32_t& BoardNr(DeviceEntry& e, std::int32_t type) {
  return type == kSofting ? e.block5.BoardNr : type == kCif ? e.block6.BoardNr : e.block18.BoardNr;
}

// Fills just the block that belongs to the type; the other blocks of the entry, and an entry of a
// further type, are left alone.
void Defaults(DeviceEntry& e, std::int32_t type) {
  if (type == kSofting) params::DefaultParas_S7_SOFTING(e.block5);
  if (type == kCif) params::DefaultParas_S7_CIF(e.block6);
  if (type == kCifx) params::DefaultParas_S7_CIFX(e.block18);
}

// Values none of the lists offer, and fields the panels never touch. The
// keep-card word is 0 so that the bus group can be edited.
void HandMade(DeviceEntry& e, std::int32_t type) {
  // The defaults go in first, so that a field not named below still has a defined value when the
  // stored block is compared.
  Defaults(e, type);
  params::BusHead& b = Bus(e, type);
  // Each number lies past the end of its type's list: Softing offers 0 to 9 and gets 12, CIF 0 to
  // 3 and gets 7, cifX 0 to 15 and gets 20.
  BoardNr(e, type) = type == kSofting ? 12 : type == kCif ? 7 : 20;
  // The channel list has six entries, so 9 has none to match.
  if (type == kCifx) e.block18.ChannelNr = 9;
  // The flag words have no control. A different value per type makes it visible if a store clears
  // them or mixes up the blocks.
  if (type == kSofting) e.block5.Flags = 0x55;
  if (type == kCif) e.block6.Flags = 0x66;
  if (type == kCifx) e.block18.Flags = 0x77;
  b.UseFlashParas = type == kSofting ? 7 : 0;  // Softing: a word no control edits
  b.bCredits = 3;
  b.wMaxPDUSize = 480;
  b.SingleMaster = 2;
  b.HSA = 20;
  b.PGAdr = 25;
  b.MPIBaud = 93750;  // not an MPI rate
  // Profile 0 is MPI, which does not keep a timing of its own. Rows that want another profile
  // overwrite this after the call.
  b.Profil = 0;
  b.ConnTyp = 9;
  b.lTimeOut = 4711;
  // Two bits on purpose: 0x2 goes with the Advanced PPI box, while 0x100 belongs to no control
  // here and has to survive each store.
  b.BusFlags = 0x102;
  HandTiming(b);  // outside the user profile: derived, stored as 0
}

// Pairs each action on the panel with the change it must cause in the stored entry. The second
// function names only the fields that differ, so a side effect on another field shows up as a
// mismatch. The values build on HandMade, which is why the list is used with that row alone.
std::vector<PanelEdit> BoardEdits(std::int32_t type) {
  using T = PanelTableTest;
  // The time-out is typed with a blank on either side to show that they are ignored: " 1234 " must
  // be stored as 1234. The universal profile's edit expects a new Profil and nothing else, so the
  // unlisted rate 93750 must outlive the change of profile.
  std::vector<PanelEdit> edits = {
      {"board 3", [](wDlgBase& p) { T::ChooseText(p, config::kBoardList, "3"); },
       [type](DeviceEntry& e) { BoardNr(e, type) = 3; }},
      {"PG address 5", [](wDlgBase& p) { T::SetSpin(p, config::kBoardPgAdr, 5); },
       [type](DeviceEntry& e) { Bus(e, type).PGAdr = 5; }},
      {"time-out", [](wDlgBase& p) { T::TypeText(p, config::kBoardTimeout, " 1234 "); },
       [type](DeviceEntry& e) { Bus(e, type).lTimeOut = 1234; }},
      {"bus rate 1.5 Mbit/s",
       [](wDlgBase& p) { T::ChooseText(p, config::kBoardBaud, config::BusBaudText(1500000)); },
       [type](DeviceEntry& e) { Bus(e, type).MPIBaud = 1500000; }},
      {"highest station address 126", [](wDlgBase& p) { T::ChooseText(p, config::kBoardHsa, "126"); },
       [type](DeviceEntry& e) { Bus(e, type).HSA = 126; }},
      {"profile universal keeps 93750",
       [](wDlgBase& p) { T::ChooseText(p, config::kBoardProfile, config::BusProfileText(3)); },
       [type](DeviceEntry& e) { Bus(e, type).Profil = 3; }},
      {"profile user stores the held timing",
       [](wDlgBase& p) { T::ChooseText(p, config::kBoardProfile, config::BusProfileText(4)); },
       [type](DeviceEntry& e) {
         // Under the hand-made MPI profile the timing is stored as 0, yet the panel must still
         // hold the loaded numbers. Switching to the user profile, 4, brings them back into the
         // block, so the expectation fills them in again.
         Bus(e, type).Profil = 4;
         HandTiming(Bus(e, type));
       }},
      {"profile PPI, Advanced PPI off",
       [](wDlgBase& p) {
         // The profile is chosen first, because the Advanced PPI box belongs to PPI and is meant
         // to be used once that profile is active.
         T::ChooseText(p, config::kBoardProfile, config::BusProfileText(5));
         T::Tick(p, config::kBoardAdvancedPpi, false);
       },
       [type](DeviceEntry& e) {
         Bus(e, type).Profil = 5;
         // Nobody picks a rate in this edit. Choosing PPI alone has to replace the 93750 of the
         // hand-made block with 19200.
         Bus(e, type).MPIBaud = 19200;
         // Clearing the Advanced PPI bit takes 0x102 to 0x100; the upper bit must not be lost with
         // it.
         Bus(e, type).BusFlags = 0x100;
       }},
      {"connection type OP",
       [](wDlgBase& p) { T::ChooseText(p, config::kBoardConn, config::ConnTypeText(1)); },
       [type](DeviceEntry& e) { Bus(e, type).ConnTyp = 1; }},
  };
  // Only the cifX panel has a channel list, so the edit would find no control on the other two.
  if (type == kCifx)
    edits.push_back({"channel 5", [](wDlgBase& p) { T::ChooseText(p, config::kBoardChannelList, "5"); },
                     [](DeviceEntry& e) { e.block18.ChannelNr = 5; }});
  // Softing has no keep-card box. For the other two the word goes from the hand-made 0 to 1.
  if (type != kSofting)
    edits.push_back({"keep-card box ticked", [](wDlgBase& p) { T::Tick(p, config::kBoardKeepCard, true); },
                     [type](DeviceEntry& e) { Bus(e, type).UseFlashParas = 1; }});
  return edits;
}

// Builds four rows for each type, twelve in all. A row gives a name, the type, the function that
// prepares the entry, the function that turns it into what an untouched panel should store, and
// the edits. An empty second function means that the block must come back exactly as prepared.
std::vector<PanelRow> BoardRows() {
  std::vector<PanelRow> rows;
  for (std::int32_t type : {kSofting, kCif, kCifx}) {
    rows.push_back({type == kSofting ? "Softing defaults" : type == kCif ? "CIF defaults" : "cifX defaults",
                    type, [type](DeviceEntry& e) { Defaults(e, type); }, {}, {}});
    // The one row per type that carries edits. Its profile is MPI, so the expected block has the
    // timing cleared before an edit's own changes are applied.
    rows.push_back({type == kSofting ? "Softing hand-made" : type == kCif ? "CIF hand-made" : "cifX hand-made",
                    type, [type](DeviceEntry& e) { HandMade(e, type); },
                    [type](DeviceEntry& e) { ZeroTiming(Bus(e, type)); }, BoardEdits(type)});
    // The user profile keeps its timing; a profile outside the table, an
    // odd keep-card word and a rate the list lacks stay as they were.
    rows.push_back({type == kSofting ? "Softing user profile" : type == kCif ? "CIF user profile" : "cifX user profile",
                    type,
                    [type](DeviceEntry& e) {
                      HandMade(e, type);
                      // Set after HandMade, which writes profile 0 and would otherwise undo it.
                      // With 4 the hand-made timing is expected back in full.
                      Bus(e, type).Profil = 4;
                    },
                    {}, {}});
    rows.push_back({type == kSofting ? "Softing profile 7" : type == kCif ? "CIF profile 7" : "cifX profile 7",
                    type,
                    [type](DeviceEntry& e) {
                      HandMade(e, type);
                      Bus(e, type).Profil = 7;
                      // Softing already holds an odd word, the 7 from HandMade. The other two get
                      // 5 here, a value that a box with two states cannot express and that must
                      // still not be reduced to 0 or 1.
                      if (type != kSofting) Bus(e, type).UseFlashParas = 5;
                    },
                    [type](DeviceEntry& e) { ZeroTiming(Bus(e, type)); }, {}});
  }
  return rows;
}

TEST_F(PanelTableTest, BoardPanels) {
  // Both list options are switched on, so connection type 3 is on offer. The 9 of the hand-made
  // rows stays outside the list even then.
  StartFor("<UseProjConn>1</UseProjConn><UseRouting>1</UseRouting>");
  RunRows(BoardRows());
}

// Without the project-connections option a stored connection type 3 is not
// offered: shown without a choice and kept.
TEST_F(PanelTableTest, BoardPanelsWithoutListOptions) {
  StartFor();
  std::vector<PanelRow> rows;
  for (std::int32_t type : {kSofting, kCif, kCifx})
    rows.push_back({"connection type 3 unoffered", type,
                    [type](DeviceEntry& e) {
                      HandMade(e, type);
                      // Replaces the 9 from HandMade, so that the row tests a value which is
                      // missing merely because the option is off, not one that is never offered.
                      Bus(e, type).ConnTyp = 3;
                    },
                    [type](DeviceEntry& e) { ZeroTiming(Bus(e, type)); }, {}});
  RunRows(rows);
}

class BoardPanelsTest : public PanelTableTest {
 protected:
  // Gives null when the panel has no control with this id. The shape test relies on that to prove
  // that a control is absent.
  template <typename C>
  static C* Find(wxWindow* panel, int id) {
    return wxtest::Find<C>(panel, id);
  }
};

// Two devices of the same type get different board numbers. The second selection must return the
// same panel object and also reload it: a panel reused without loading would still show 1 where 2
// is expected.
TEST_F(BoardPanelsTest, EachBoardTypeShowsItsPanelReusedForASecondDevice) {
  StartFor();
  const std::int32_t types[] = {kSofting, kCif, kCifx};
  for (std::int32_t type : types) {
    SCOPED_TRACE(type);
    Devices().SetDeviceType(1, type);
    Devices().SetDeviceType(2, type);
    BoardNr(EntryOf(1), type) = 1;
    BoardNr(EntryOf(2), type) = 2;
    wDlgBase* first = Select(1);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsShown());
    EXPECT_EQ(first->GetName(), "panel");
    // The class is checked as well as the pointer, since a panel of the wrong type could also be
    // shown and carry the same control ids.
    const bool right = type == kSofting  ? dynamic_cast<config::wDlgSofting*>(first) != nullptr
                       : type == kCif ? dynamic_cast<config::wDlgCif*>(first) != nullptr
                                      : dynamic_cast<config::wDlgCifX*>(first) != nullptr;
    EXPECT_TRUE(right);
    EXPECT_EQ(Find<wxComboBox>(first, config::kBoardList)->GetValue(), "1");
    wDlgBase* second = Select(2);
    EXPECT_EQ(second, first);
    EXPECT_EQ(Find<wxComboBox>(second, config::kBoardList)->GetValue(), "2");
  }
}

TEST_F(BoardPanelsTest, ListsAndControlsOfEachShape) {
  StartFor();
  // Holds what differs between the three panels; what they share is checked from one common list
  // further down.
  struct Shape {
    std::int32_t type;
    unsigned boards;
    bool channel;
    bool keepCard;
    const char* page;
  };
  const Shape shapes[] = {{kSofting, 10, false, false, "softing"},
                          {kCif, 4, false, true, "cif"},
                          {kCifx, 16, true, true, "cifx"}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.type);
    Devices().SetDeviceType(1, s.type);
    wDlgBase* panel = Select(1);
    ASSERT_NE(panel, nullptr);
    auto* notebook = Find<wxNotebook>(panel, config::kBoardNotebook);
    ASSERT_NE(notebook, nullptr);
    EXPECT_EQ(notebook->GetName(), "notebook");
    EXPECT_EQ(notebook->GetPageText(0), config::Tr(s.page));
    EXPECT_EQ(notebook->GetPage(0)->GetName(), "panel");
    auto* board = Find<wxComboBox>(panel, config::kBoardList);
    // An assertion that stops the test, because the next line reads the last entry by index. Board
    // numbers start at 0, so the sixteen entries of cifX end with "15".
    ASSERT_EQ(board->GetCount(), s.boards);
    EXPECT_EQ(board->GetString(s.boards - 1), std::to_string(s.boards - 1));
    auto* channel = Find<wxComboBox>(panel, config::kBoardChannelList);
    EXPECT_EQ(channel != nullptr, s.channel);
    // Softing and CIF have no channel list, and the line before has already checked that its
    // absence is right.
    if (channel != nullptr) {
      EXPECT_EQ(channel->GetCount(), 6u);
    }
    EXPECT_EQ(Find<wxCheckBox>(panel, config::kBoardKeepCard) != nullptr, s.keepCard);
    EXPECT_EQ(Find<wxButton>(panel, config::kBoardAppletButton) != nullptr, s.type == kSofting);
    // Every control in tab order with its id, window name and label key.
    struct Named {
      // A null key marks a control without a fixed label, such as a list or an entry field, whose
      // text is then not compared.
      int id;
      const char* name;
      const char* key;
    };
    // The order of this list is part of the test, since it is compared with the page's children
    // one by one. The channel pair comes directly after the board list, then the keep-card box,
    // then the common controls, and the Softing button last. That makes 21 controls for Softing,
    // 21 for CIF and 23 for cifX.
    std::vector<Named> named = {
        {config::kBoardLocalGroup, "groupBox", "lokaler_anschluss"},
        {config::kBoardLabel, "board_nummer", "board_nummer"},
        {config::kBoardList, "m_cbBoard", nullptr}};
    if (s.channel) {
      named.push_back({config::kBoardChannelLabel, "channel_nummer", "channel_nummer"});
      named.push_back({config::kBoardChannelList, "m_cbChannel", nullptr});
    }
    if (s.keepCard)
      named.push_back({config::kBoardKeepCard, "m_ckFlashParas", "in_karte_gespeicherte_parameter_beibehalten"});
    const Named common[] = {
        {config::kBoardStationGroup, "groupBox", "stationsbezogen"},
        {config::kBoardPgLabel, "pg_adresse", "pg_adresse"},
        {config::kBoardPgAdr, "wxSpinCtrl", nullptr},
        {config::kBoardTimeoutLabel, "timeout", "timeout"},
        {config::kBoardTimeout, "m_ebTimeout", nullptr},
        {config::kBoardNetGroup, "groupBox", "netzbezogen"},
        {config::kBoardBaudLabel, "m_stBaud", "uebertragungsgeschwindigkeit"},
        {config::kBoardBaud, "m_cbBaud", nullptr},
        {config::kBoardHsaLabel, "m_stHSA", "hoechste_teilnehmeradresse"},
        {config::kBoardHsa, "m_cbHSA", nullptr},
        {config::kBoardProfileLabel, "m_stProfil", "profil"},
        {config::kBoardProfile, "m_cbProfil", nullptr},
        {config::kBoardAdvancedPpi, "m_ckAdvancedPPI", "advanced_ppi"},
        {config::kBoardBusPara, "m_btBuspara", "busparameter"},
        {config::kBoardConnGroup, "groupBox", "verbindungsbezogen"},
        {config::kBoardConnLabel, "verbindungsart", "verbindungsart"},
        {config::kBoardConn, "m_cbConn", nullptr}};
    named.insert(named.end(), std::begin(common), std::end(common));
    if (s.type == kSofting)
      named.push_back({config::kBoardAppletButton, "m_btSoftingDevice", "softing_geraete_einstellungen"});
    wxWindow* page = notebook->GetPage(0);
    const wxWindowList& children = page->GetChildren();
    // Equal lengths have to be certain before the loop, which advances the child iterator once per
    // expected control and does not check for the end.
    ASSERT_EQ(children.size(), named.size());
    auto child = children.begin();
    for (const Named& n : named) {
      SCOPED_TRACE(n.id);
      EXPECT_EQ((*child)->GetId(), n.id);
      EXPECT_EQ((*child)->GetName(), n.name);
      if (n.key != nullptr) {
        EXPECT_EQ((*child)->GetLabel(), config::Tr(n.key));
        EXPECT_NE((*child)->GetLabel(), n.key);  // the catalogue has a text of its own
      }
      ++child;
    }
  }
}

// Goes from Softing to CIF and back with one unsaved edit, to show that a type change stores the
// old panel, leaves the other types' blocks alone and finds the first panel again.
TEST_F(BoardPanelsTest, TypeChangedAndBackKeepsEachBlock) {
  StartFor();
  Devices().SetDeviceType(1, kSofting);
  // The type was set directly in the device list, so the frame's rows are brought up to date
  // before the type is chosen through them.
  Frame()->RefreshDeviceRows();
  wDlgBase* softing = Select(1);
  ASSERT_NE(softing, nullptr);
  // A copy, not a reference: the later comparisons need the blocks as they were before any panel
  // stored into the entry.
  const config::DeviceEntry before = EntryOf(1);
  // This selects by index. The list starts at 0, so index 7 is also board 7.
  wxtest::Choose(Find<wxComboBox>(softing, config::kBoardList), 7);

  // The Softing block is stored before the type changes; the CIF block is
  // shown as it was and, untouched, stays as it was.
  ChooseType(1, kCif);
  EXPECT_EQ(Devices().GetDeviceType(1), kCif);
  // No store was asked for here, so the 7 can only have reached the block through the type change
  // itself.
  EXPECT_EQ(EntryOf(1).block5.BoardNr, 7);
  wDlgBase* cif = Frame()->ExistingPanelForType(kCif);
  ASSERT_NE(cif, nullptr);
  EXPECT_TRUE(cif->IsShown());
  EXPECT_FALSE(softing->IsShown());
  EXPECT_EQ(Find<wxComboBox>(cif, config::kBoardList)->GetValue(),
            std::to_string(before.block6.BoardNr));

  ChooseType(1, kSofting);
  // The hidden Softing panel must have been kept, not built anew, while CIF was on show.
  EXPECT_EQ(Frame()->ExistingPanelForType(kSofting), softing);
  EXPECT_TRUE(softing->IsShown());
  EXPECT_EQ(Find<wxComboBox>(softing, config::kBoardList)->GetValue(), "7");
  // Stores once more so that the comparisons below also cover what the Softing panel writes. Block
  // 5 is left out of them because its board number was changed on purpose.
  ASSERT_TRUE(softing->StoreDevice(1));
  EXPECT_EQ(std::memcmp(&EntryOf(1).block6, &before.block6, sizeof before.block6), 0);
  EXPECT_EQ(std::memcmp(&EntryOf(1).block18, &before.block18, sizeof before.block18), 0);
}

TEST_F(BoardPanelsTest, PanelsAreCreatedWhenFirstShownOrAllAtStart) {
  StartFor();
  // None of the three panels may exist after the start, as no device of these types has been shown
  // yet.
  for (std::int32_t t : {kSofting, kCif, kCifx}) EXPECT_EQ(Frame()->ExistingPanelForType(t), nullptr);
  Devices().SetDeviceType(3, kCifx);
  Select(3);
  EXPECT_NE(dynamic_cast<config::wDlgCifX*>(Frame()->ExistingPanelForType(kCifx)), nullptr);
  // Showing a cifX device builds that one panel and must not bring the CIF panel along.
  EXPECT_EQ(Frame()->ExistingPanelForType(kCif), nullptr);
}

// The counterpart of creation on demand: with the option set, all three panels exist before any
// such device is selected, but none of them is visible.
TEST_F(BoardPanelsTest, CreateAllPagesBuildsTheBoardPanelsHidden) {
  StartFor("<CreateAllPages>1</CreateAllPages>");
  EXPECT_NE(dynamic_cast<config::wDlgSofting*>(Frame()->ExistingPanelForType(kSofting)), nullptr);
  EXPECT_NE(dynamic_cast<config::wDlgCif*>(Frame()->ExistingPanelForType(kCif)), nullptr);
  EXPECT_NE(dynamic_cast<config::wDlgCifX*>(Frame()->ExistingPanelForType(kCifx)), nullptr);
  for (std::int32_t t : {kSofting, kCif, kCifx}) EXPECT_FALSE(Frame()->ExistingPanelForType(t)->IsShown());
}

// The keep-card box disables the station address and the network group
// (Advanced PPI even in PPI); unticked in PPI, Advanced PPI comes back.
TEST_F(BoardPanelsTest, KeepCardBoxLocksTheBusGroup) {
  StartFor();
  // Softing is left out because its panel has no keep-card box.
  for (std::int32_t type : {kCif, kCifx}) {
    SCOPED_TRACE(type);
    Devices().SetDeviceType(1, type);
    config::DeviceEntry& e = EntryOf(1);
    params::BusHead& bus = type == kCif ? e.block6.Bus : e.block18.Bus;
    bus.UseFlashParas = 0;
    // PPI is set before the panel loads the entry. Under another profile Advanced PPI would not be
    // available, and it could not stand in the list of controls that the box locks and releases.
    bus.Profil = 5;
    bus.MPIBaud = 19200;
    wDlgBase* panel = Select(1);
    const int locked[] = {config::kBoardPgLabel, config::kBoardPgAdr, config::kBoardNetGroup,
                          config::kBoardBaud, config::kBoardHsa, config::kBoardProfile,
                          config::kBoardBusPara, config::kBoardAdvancedPpi};
    // The keep-card box must itself stay usable, or the lock could not be undone. The other three
    // lie outside the station address and the network group.
    const int free[] = {config::kBoardList, config::kBoardKeepCard, config::kBoardTimeout,
                        config::kBoardConn};
    // Checking the starting state matters: a control that was disabled all along would pass the
    // locked check without the box having done anything.
    for (int id : locked) EXPECT_TRUE(wxtest::IsEnabled(panel, id)) << id;
    Tick(*panel, config::kBoardKeepCard, true);
    for (int id : locked) EXPECT_FALSE(wxtest::IsEnabled(panel, id)) << id;
    for (int id : free) EXPECT_TRUE(wxtest::IsEnabled(panel, id)) << id;
    Tick(*panel, config::kBoardKeepCard, false);
    for (int id : locked) EXPECT_TRUE(wxtest::IsEnabled(panel, id)) << id;
  }
}

// Values the lists do not offer are shown without a choice and written back
// as they were; a second device never receives the first one's choice.
TEST_F(BoardPanelsTest, UnofferedBoardAndConnectionTypeAreKept) {
  StartFor();
  Devices().SetDeviceType(1, kCif);
  Devices().SetDeviceType(2, kCif);
  // The first device has an offered board and the second has not. If the selection were left
  // standing on the switch, storing device 2 would put 2 in place of its 12.
  EntryOf(1).block6.BoardNr = 2;
  EntryOf(2).block6.BoardNr = 12;
  EntryOf(2).block6.Bus.ConnTyp = 3;  // project connections without their option
  wDlgBase* panel = Select(1);
  EXPECT_EQ(Find<wxComboBox>(panel, config::kBoardList)->GetValue(), "2");
  // Taken after the odd values are set and before the panel loads them, so it is the reference for
  // a store without any edit.
  const config::DeviceEntry before = EntryOf(2);
  Select(2);
  EXPECT_EQ(Find<wxComboBox>(panel, config::kBoardList)->GetSelection(), wxNOT_FOUND);
  EXPECT_EQ(Find<wxComboBox>(panel, config::kBoardConn)->GetSelection(), wxNOT_FOUND);
  ASSERT_TRUE(panel->StoreDevice(2));
  EXPECT_EQ(EntryOf(2).block6.BoardNr, 12);
  EXPECT_EQ(EntryOf(2).block6.Bus.ConnTyp, 3);
  EXPECT_EQ(std::memcmp(&EntryOf(2).block6, &before.block6, sizeof before.block6), 0);
  // A choice of the user's is stored.
  wxtest::Choose(Find<wxComboBox>(panel, config::kBoardConn), 1);
  // Index 3 is the last of the four CIF boards. Once the user has picked an entry, it replaces the
  // kept 12.
  wxtest::Choose(Find<wxComboBox>(panel, config::kBoardList), 3);
  ASSERT_TRUE(panel->StoreDevice(2));
  EXPECT_EQ(EntryOf(2).block6.BoardNr, 3);
  EXPECT_EQ(EntryOf(2).block6.Bus.ConnTyp, 1);
  // An index of -1 names no device; both calls must refuse it and report false.
  EXPECT_FALSE(panel->StoreDevice(-1));
  EXPECT_FALSE(panel->LoadDevice(-1));
}

TEST_F(BoardPanelsTest, SizeRuleOfTheNotebookAndItsPage) {
  StartFor();
  const wxSize size(420, 380);
  for (std::int32_t type : {kSofting, kCif, kCifx}) {
    SCOPED_TRACE(type);
    Devices().SetDeviceType(1, type);
    wDlgBase* panel = Select(1);
    ASSERT_NE(panel, nullptr);
    wxWindow* page = panel->FindWindow(config::kBoardPage);
    // Read before the event, because the expected height depends on the page's top edge and the
    // expected width is the old one.
    const wxRect before = page->GetRect();
    // The event goes straight to the panel's handler, so its size rule runs with exactly these
    // numbers, whatever the layout of the real window would give.
    wxSizeEvent event(size, panel->GetId());
    event.SetEventObject(panel);
    panel->GetEventHandler()->ProcessEvent(event);
    EXPECT_EQ(panel->FindWindow(config::kBoardNotebook)->GetSize(), size);
    // The page keeps its width and ends 2 pixels above the lower edge. With its top at 30, for
    // instance, a height of 380 gives 380 - 30 - 2 = 348.
    EXPECT_EQ(page->GetSize(), wxSize(before.width, size.y - before.y - 2));
  }
}

// The bus button of a board panel: MPI hands the token rotation time of the
// chosen highest station address; the user profile without a held set hands
// the table row; OK's set is stored in the user profile, Cancel changes
// nothing.
TEST_F(BoardPanelsTest, BusButtonStartsFromTheProfileAndTakesOkOnly) {
  StartFor();
  Devices().SetDeviceType(1, kCif);
  DeviceEntry& e = EntryOf(1);
  // HandMade selects MPI, the profile that the first two presses need. Its address 20 is in no
  // list, so an offered one replaces it.
  HandMade(e, kCif);
  e.block6.Bus.HSA = 31;
  wDlgBase* panel = Select(1);
  bus::BusParamSet seen{};
  // Each press overwrites the set the dialog was opened with. The result says how the dialog is
  // closed, and the change, if there is one, edits the set as a user would.
  auto press = [&](int result, const std::function<void(bus::BusParamSet&)>& change) {
    seen = PressBusPara(*panel, config::kBoardBusPara, result, change);
  };
  press(config::wDlgBuspara::kResultCancel, {});
  EXPECT_EQ(seen.ttr, 9984u);
  // The new address is not stored before the next press. The jump from 9984 to 34304 thus shows
  // that the button reads the control and not the block.
  ChooseText(*panel, config::kBoardHsa, "126");
  press(config::wDlgBuspara::kResultCancel, {});
  EXPECT_EQ(seen.ttr, 34304u);

  // The user profile with a held ttr of 0: the table's row of the rate
  // (the block is changed while another device is shown).
  Select(2);
  // The reference points at the entry itself, so these writes are what the panel loads when device
  // 1 is selected again.
  e.block6.Bus.Profil = 4;
  e.block6.Bus.MPIBaud = 1500000;
  ZeroTiming(e.block6.Bus);
  Select(1);
  press(config::wDlgBuspara::kResultCancel, {});
  const bus::BusParamSet& row =
      bus::BusTimingTable[bus::kProfileUserDefined][static_cast<std::size_t>(
          bus::RateToBaudIndex(1500000, 4))];
  // The whole set is compared, not just its rotation time, so each field must come from the table
  // row.
  EXPECT_EQ(std::memcmp(&seen, &row, sizeof row), 0);
  ASSERT_TRUE(panel->StoreDevice(1));
  EXPECT_EQ(e.block6.Bus.ttr, 0);  // Cancel took nothing over

  // The user changes a single field here. The checks below expect ttr to be 4000 and the others to
  // match the table row, because OK takes over the complete set and not just the edited value.
  press(config::wDlgBuspara::kResultOk, [](bus::BusParamSet& set) { set.ttr = 4000; });
  ASSERT_TRUE(panel->StoreDevice(1));
  EXPECT_EQ(e.block6.Bus.ttr, 4000);
  EXPECT_EQ(e.block6.Bus.tslot, row.tslot);
  EXPECT_EQ(e.block6.Bus.retries, row.retryLimit);
  EXPECT_EQ(e.block6.Bus.MPIBaud, 1500000);
}

// ---- the Softing applet ----

TEST(SoftingApplet, CommandWithAndWithoutTrailingBackslash) {
  // The applet's path is quoted although it holds no blank, while the shell32.dll argument stays
  // bare. The comparison is exact, so any change to the quoting shows here.
  const std::string expected =
      R"("C:\Windows\system32\rundll32.exe" shell32.dll,Control_RunDLL "C:\Windows\system32\PBcpl.cpl")";
  for (const char* folder : {R"(C:\Windows\system32)", R"(C:\Windows\system32\)"}) {
    SCOPED_TRACE(folder);
    // The separator is passed in, which lets Windows paths be tested on any platform. Both
    // spellings of the folder must end in a single backslash before the file name.
    const config::AppletCommand c = config::SoftingAppletCommand(folder, '\\');
    EXPECT_EQ(c.program, R"(C:\Windows\system32\rundll32.exe)");
    ASSERT_EQ(c.args.size(), 2u);
    EXPECT_EQ(c.args[0], "shell32.dll,Control_RunDLL");
    EXPECT_EQ(c.args[1], R"(C:\Windows\system32\PBcpl.cpl)");
    EXPECT_EQ(platform::WindowsCommandLine(c.program, c.args), expected);
  }
  // A folder with a blank keeps the applet's path one argument.
  EXPECT_EQ(platform::WindowsCommandLine(
                config::SoftingAppletCommand(R"(D:\Win Dir\sys)", '\\').program,
                config::SoftingAppletCommand(R"(D:\Win Dir\sys)", '\\').args),
            R"("D:\Win Dir\sys\rundll32.exe" shell32.dll,Control_RunDLL "D:\Win Dir\sys\PBcpl.cpl")");
}

// A system folder ending in a double-byte character whose trail byte is
// 0x5C still gets its separator.
TEST(SoftingApplet, FolderEndingInTrailByteGetsItsSeparator) {
  if (platform::PathSeparator() != '\\') GTEST_SKIP() << "POSIX paths are bytes";
  platform::SetPathCodePage(932);  // "\x95\x5C" is one character, its trail byte 0x5C
  // The last byte equals a backslash but is the second half of a character. A test of that byte
  // alone would take it for a separator and glue the file name straight onto the folder.
  const std::string folder = "C:\\\x95\x5C";
  EXPECT_EQ(config::SoftingAppletCommand(folder, '\\').program, folder + "\\rundll32.exe");
  // With a real backslash after the character no second one may be added, so both calls give the
  // same path.
  EXPECT_EQ(config::SoftingAppletCommand(folder + "\\", '\\').program, folder + "\\rundll32.exe");
  // The code page outlives this test, so it is set back before others work with paths.
  platform::SetPathCodePage(0);
}

// What the recording starter saw and how it answers.
struct StarterRecord {
  // The fields down to hookRan are filled by the starter; succeed goes the other way and is set by
  // a test before the click.
  std::string program;
  std::vector<std::string> args;
  bool highPriority = false;
  bool wait = false;
  bool hookRan = false;
  bool succeed = true;
};
// The starter is a plain function without an object of its own, so it reaches its record through
// this pointer. It is set only while a SoftingAppletTest exists.
StarterRecord* g_Record = nullptr;

// Stands in for the real start: it launches nothing, notes what it was given and then runs the
// callbacks in the order of a successful start.
bool RecordingStarter(const std::string& program, const std::vector<std::string>& args,
                      const platform::StartOptions& options) {
  g_Record->program = program;
  g_Record->args = args;
  g_Record->highPriority = options.highPriority;
  g_Record->wait = options.wait;
  // A failed start returns before either callback, so the caller sees neither a started program
  // nor a wait.
  if (!g_Record->succeed) return false;
  if (options.started) options.started();
  // Both callbacks are optional. The flag is raised after the call, so it proves that the hook was
  // supplied and also returned.
  if (options.whileWaiting) {
    options.whileWaiting();
    g_Record->hookRan = true;
  }
  return true;
}

class SoftingAppletTest : public BoardPanelsTest {
 protected:
  SoftingAppletTest() {
    // The record is in place before the starter is installed, since the starter writes through the
    // pointer unchecked.
    g_Record = &record_;
    config::SetAppletStarter(&RecordingStarter);
  }
  ~SoftingAppletTest() override {
    // Taken down in the reverse order: the starter goes first, so that it cannot be called once
    // the pointer is null.
    config::SetAppletStarter(nullptr);
    g_Record = nullptr;
  }
  StarterRecord record_;
};

TEST_F(SoftingAppletTest, ButtonStartsTheAppletFromTheSystemFolderAndWaits) {
  StartFor();
  Devices().SetDeviceType(1, kSofting);
  wDlgBase* panel = Select(1);
  const config::DeviceEntry before = EntryOf(1);
  // Set up before the click so that it catches any message box the button raises; a good start
  // must raise none.
  wxtest::ModalScript script;
  wxtest::Click(panel, config::kBoardAppletButton);
  EXPECT_TRUE(script.boxes.empty());
  const std::string system = platform::GetKnownFolder(platform::KnownFolder::SystemFolder);
  EXPECT_EQ(record_.program, platform::JoinPath(system, "rundll32.exe"));
  ASSERT_EQ(record_.args.size(), 2u);
  EXPECT_EQ(record_.args[0], "shell32.dll,Control_RunDLL");
  EXPECT_EQ(record_.args[1], platform::JoinPath(system, "PBcpl.cpl"));
  // Priority and waiting are options of the start and do not appear in the command line, so they
  // are checked separately.
  EXPECT_TRUE(record_.highPriority);
  EXPECT_TRUE(record_.wait);
  EXPECT_TRUE(record_.hookRan);
  // Restored afterwards; the device is not touched.
  EXPECT_FALSE(Frame()->IsIconized());
  EXPECT_EQ(std::memcmp(&EntryOf(1), &before, sizeof before), 0);
}

TEST_F(SoftingAppletTest, FailedStartShowsTheErrorAndLeavesTheWindow) {
  StartFor();
  Devices().SetDeviceType(1, kSofting);
  wDlgBase* panel = Select(1);
  // Must be set before the click, because the starter reads it during the call.
  record_.succeed = false;
  wxtest::ModalScript script;
  wxtest::Click(panel, config::kBoardAppletButton);
  // Stops the test unless exactly one box came up, since the lines below read the first entry.
  ASSERT_EQ(script.boxes.size(), 1u);
  EXPECT_EQ(script.boxes[0].message, config::Tr("err_executing_softing_cpl_applet"));
  EXPECT_EQ(script.boxes[0].caption, config::Tr("msg_caption_error"));
  EXPECT_FALSE(Frame()->IsIconized());
}

}  // namespace
