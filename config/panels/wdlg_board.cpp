/*
 * Builds the single page that the board panels share from a table computed for the given shape,
 * and moves the common values between its controls and a device's block. The constructor creates
 * the controls, looks them up by id, hands the bus controls to m_Bus and fills the lists.
 * LoadDevice and StoreDevice then work only through the pointers that the derived class returns
 * from Fields. The lists have to be filled before a load, since loading selects among their
 * entries.
 */
#include "config/panels/wdlg_board.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <initializer_list>
#include <vector>

#include "config/frame/field_refusal.h"
#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/frame/panel_build.h"
#include "config/frame/panel_grid.h"

namespace config {
namespace {

using K = PanelCtrlKind;

using panel_layout::kGroupX;
using panel_layout::kLabelX;
using panel_layout::kShortWidth;
constexpr int kNearFieldX = PanelGrid::kNearFieldX;
// Only a shape with a channel uses these two offsets, which put the channel label and list into
// the row of the board list.
constexpr int kChannelLabelX = 250;
constexpr int kChannelFieldX = 370;

// The page's table for the shape, top to bottom in tab order.
std::vector<PanelCtrl> PageTable(const BoardPanelShape& shape) {
  PanelGrid g;

  // The row count equals the g.Row calls made before g.End: two with keepCard (board row and box),
  // otherwise one. The channel does not change it, as its controls join the board row.
  g.Group(kBoardLocalGroup, "lokaler_anschluss", shape.keepCard ? 2 : 1);
  if (shape.channel)
    g.Row({{kBoardLabel, K::Label, "board_nummer", "board_nummer", kLabelX, 0, 0, 0},
           {kBoardList, K::Combo, "m_cbBoard", nullptr, kNearFieldX, 0, kShortWidth, 0},
           {kBoardChannelLabel, K::Label, "channel_nummer", "channel_nummer", kChannelLabelX, 0, 0, 0},
           {kBoardChannelList, K::Combo, "m_cbChannel", nullptr, kChannelFieldX, 0, kShortWidth, 0}});
  else
    g.Row({{kBoardLabel, K::Label, "board_nummer", "board_nummer", kLabelX, 0, 0, 0},
           {kBoardList, K::Combo, "m_cbBoard", nullptr, kNearFieldX, 0, kShortWidth, 0}});
  if (shape.keepCard)
    g.Row({{kBoardKeepCard, K::Check, "m_ckFlashParas", "in_karte_gespeicherte_parameter_beibehalten",
            kLabelX, 0, 0, 0}});
  g.End();

  g.Group(kBoardStationGroup, "stationsbezogen", 1);
  g.StationRow({kBoardPgLabel, kBoardPgAdr, kBoardTimeoutLabel, kBoardTimeout});
  g.End();

  g.BusGroup({kBoardNetGroup, kBoardBaudLabel, kBoardBaud, kBoardHsaLabel, kBoardHsa, kBoardProfileLabel,
              kBoardProfile, kBoardAdvancedPpi, kBoardBusPara});
  g.ConnGroup({kBoardConnGroup, kBoardConnLabel, kBoardConn});

  // kBoardAppletButton and kBoardKeepCard are both 1076, so a shape must not ask for both: a
  // lookup by that id would find only one of them. The button goes below the last group, at the
  // height g.Y() gives after the calls above.
  if (shape.appletButton)
    g.Add({kBoardAppletButton, K::Button, "m_btSoftingDevice", "softing_geraete_einstellungen",
           kGroupX, g.Y(), 0, 0});
  return g.Table();
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgBoard, wDlgBusPanel)
  EVT_SIZE(wDlgBoard::OnSize)
  EVT_COMBOBOX(kBoardConn, wDlgBoard::OnConnType)
  EVT_BUTTON(kBoardBusPara, wDlgBoard::OnBusPara)
  EVT_COMBOBOX(kBoardProfile, wDlgBoard::OnProfile)
  EVT_COMBOBOX(kBoardHsa, wDlgBoard::OnHsa)
  EVT_CHECKBOX(kBoardKeepCard, wDlgBoard::OnFlashParas)
wxEND_EVENT_TABLE()
// clang-format on

wDlgBoard::wDlgBoard(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style, const BoardPanelShape& shape)
    : wDlgBusPanel(data, parent, id, title, pos, size, style, shape.deviceType), m_Shape(shape) {
  PanelBuild build(*this);
  m_Notebook = build.Notebook(kBoardNotebook, size);
  m_Page = build.Page(kBoardPage, m_Shape.pageKey);
  const std::vector<PanelCtrl> table = PageTable(m_Shape);
  build.Controls(m_Page, table.data(), table.size());
  build.Finish(size);

  m_cbBoard = FindCtrl<wxComboBox>(m_Page, kBoardList);
  // Without a channel the member stays null, and that null makes the filling below, LoadDevice and
  // StoreDevice pass over the channel.
  if (m_Shape.channel) m_cbChannel = FindCtrl<wxComboBox>(m_Page, kBoardChannelList);
  m_ebTimeout = FindCtrl<wxTextCtrl>(m_Page, kBoardTimeout);
  m_cbConn = FindCtrl<wxComboBox>(m_Page, kBoardConn);

  BusGroupCtrls bus;
  bus.baud = FindCtrl<wxComboBox>(m_Page, kBoardBaud);
  bus.hsa = FindCtrl<wxComboBox>(m_Page, kBoardHsa);
  bus.pgAdr = FindCtrl<wxSpinCtrl>(m_Page, kBoardPgAdr);
  bus.profile = FindCtrl<wxComboBox>(m_Page, kBoardProfile);
  bus.advancedPpi = FindCtrl<wxCheckBox>(m_Page, kBoardAdvancedPpi);
  bus.busPara = FindCtrl<wxButton>(m_Page, kBoardBusPara);
  if (m_Shape.keepCard) {
    bus.groupOff = FindCtrl<wxCheckBox>(m_Page, kBoardKeepCard);
    const BoardKeepCardLocks locks = BoardKeepCardLocksOf(m_Shape);
    // Adds the listed controls only if their lock is set. Going by id lets labels and group boxes
    // take part, although no member points to them.
    auto lock = [&](bool locked, std::initializer_list<int> ctrls) {
      if (!locked) return;
      for (int ctrl : ctrls) bus.together.push_back(m_Page->FindWindow(ctrl));
    };
    lock(locks.boardLists, {kBoardLabel, kBoardList, kBoardChannelLabel, kBoardChannelList});
    lock(locks.pgAddress, {kBoardPgLabel, kBoardPgAdr});
    lock(locks.timeout, {kBoardTimeoutLabel, kBoardTimeout});
    lock(locks.networkGroup, {kBoardNetGroup, kBoardBaudLabel, kBoardBaud, kBoardHsaLabel,
                              kBoardHsa, kBoardProfileLabel, kBoardProfile, kBoardBusPara});
    lock(locks.connType, {kBoardConnGroup, kBoardConnLabel, kBoardConn});
  }
  // Has to come before FillLists and any Load, as m_Bus reaches its controls through the pointers
  // handed over here.
  m_Bus.Attach(bus);

  FillNumberCombo(m_cbBoard, m_Shape.boardCount);
  if (m_cbChannel != nullptr) FillNumberCombo(m_cbChannel, kBoardChannelCount);
  m_Bus.FillLists();
  FillPanelConnTypeCombo(m_Data, m_cbConn);
}

wDlgBoard::~wDlgBoard() = default;

// The base's load runs before the block is checked, so a false result means that the base has been
// called but this page still shows its former values.
bool wDlgBoard::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  const BoardFields f = Fields(device);
  if (f.bus == nullptr || f.boardNr == nullptr) return false;
  LoadChoice(m_cbBoard, m_BoardNr, *f.boardNr, &SelectComboNumber, &GetComboNumber);
  // Two independent conditions: the control depends on the shape, the pointer on the derived
  // class's Fields. The channel is loaded only if both exist.
  if (m_cbChannel != nullptr && f.channelNr != nullptr)
    LoadChoice(m_cbChannel, m_ChannelNr, *f.channelNr, &SelectComboNumber, &GetComboNumber);
  SetCtrlLong(m_ebTimeout, f.bus->lTimeOut);
  m_Bus.Load(*f.bus);
  LoadChoice(m_cbConn, m_ConnTyp, f.bus->ConnTyp, &SelectConnType, &GetSelectedConnType);
  // Reads the list just set by LoadChoice instead of the block's field, so the pages match what
  // the user sees; it cannot move above that call.
  ShowListPages(ReadChoice(m_cbConn, &GetSelectedConnType));
  return true;
}

// Writes straight into the block through the pointers from Fields. When there is no block, the
// base's store has run but none of the fields below is touched.
bool wDlgBoard::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  const BoardFields f = Fields(device);
  if (f.bus == nullptr || f.boardNr == nullptr) return false;
  StoreChosenNumber(ReadChoice(m_cbBoard, &GetComboNumber), *f.boardNr);
  if (m_cbChannel != nullptr && f.channelNr != nullptr)
    StoreChosenNumber(ReadChoice(m_cbChannel, &GetComboNumber), *f.channelNr);
  StorePanelNumber(m_ebTimeout, &f.bus->lTimeOut, kNonNegativeInt32Range, NumberReading::Trimmed);
  m_Bus.Store(*f.bus, true);
  f.bus->ConnTyp = StoreChoice(m_cbConn, m_ConnTyp, &GetSelectedConnType);
  return true;
}

// m_Bus does the work because it was given the box as groupOff and the locked windows in together.
void wDlgBoard::OnFlashParas(wxCommandEvent&) { m_Bus.OnGroupOff(); }

}  // namespace config
