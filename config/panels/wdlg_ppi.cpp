/*
 * Builds one notebook page of serial-port settings and moves its values between the controls and
 * the device's block12. The constructor creates the controls from a table, looks them up by id and
 * fills the choice lists, from which a load selects and a store reads back. Bit rate, highest
 * station address and PG address are left to m_Bus; port and time-out are handled here. Load and
 * store call the base class first and return false when PanelBlock yields no block.
 */
#include "config/panels/wdlg_ppi.h"

#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "config/frame/field_refusal.h"
#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/frame/panel_build.h"

namespace config {
namespace {

using K = PanelCtrlKind;
using namespace panel_layout;


// clang-format off
constexpr PanelCtrl kPage[] = {
    {1144, K::Group, "groupBox", "lokaler_anschluss", kGroupX, 2, kGroupWidth, 41},
    {1145, K::Label, "port", "port", kLabelX, 22, 0, 0},
    {wDlgPPI::ID_PORT, K::Combo, "m_cbPort", nullptr, kFieldX, 17, kComboWidth, 0},
    {1123, K::Group, "groupBox", "stationsbezogen", kGroupX, 46, kGroupWidth, 65},
    {1160, K::Label, "pg_adresse", "pg_adresse", kLabelX, 66, 0, 0},
    {wDlgPPI::ID_PG_ADR, K::Spin, "wxSpinCtrl", nullptr, kFieldX, 60, kSpinWidth, 0},
    {1159, K::Label, "timeout", "timeout", kLabelX, 90, 0, 0},
    {wDlgPPI::ID_TIMEOUT, K::NumericText, "m_ebTimeout", nullptr, kFieldX, 84, kShortWidth, 0},
    {1129, K::Group, "groupBox", "netzbezogen", kGroupX, 113, kGroupWidth, 65},
    {1130, K::Label, "m_stBaud", "uebertragungsgeschwindigkeit", kLabelX, 133, 0, 0},
    {wDlgPPI::ID_BAUD, K::Combo, "m_cbBaud", nullptr, kFieldX, 128, kComboWidth, 0},
    {1131, K::Label, "m_stHSA", "hoechste_teilnehmeradresse", kLabelX, 157, 0, 0},
    {wDlgPPI::ID_HSA, K::Combo, "m_cbHSA", nullptr, kFieldX, 151, kComboWidth, 0},
};
// clang-format on

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgPPI, wDlgBase)
  EVT_SIZE(wDlgPPI::OnSize)
  EVT_COMBOBOX(wDlgPPI::ID_HSA, wDlgPPI::OnHsa)
wxEND_EVENT_TABLE()
// clang-format on

wDlgPPI::wDlgPPI(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                 const wxSize& size, long style)
    : wDlgBase(data, parent, id, title, pos, size, style), m_Bus(kDeviceType, BusBaudList::PpiFixed) {
  PanelBuild build(*this);
  m_Page = build.OwnPage(ID_NOTEBOOK, size, ID_PAGE, "ppi", kPage);
  m_Notebook = build.NotebookCtrl();
  // The PPI block has no connection lists: no project-connection or routing page.
  build.Finish(size, false);

  // The lookups go by id within the page, so they have to follow the build that creates the
  // controls from kPage.
  m_cbPort = FindCtrl<wxComboBox>(m_Page, ID_PORT);
  m_ebTimeout = FindCtrl<wxTextCtrl>(m_Page, ID_TIMEOUT);
  BusGroupCtrls bus;
  bus.baud = FindCtrl<wxComboBox>(m_Page, ID_BAUD);
  bus.hsa = FindCtrl<wxComboBox>(m_Page, ID_HSA);
  bus.pgAdr = FindCtrl<wxSpinCtrl>(m_Page, ID_PG_ADR);
  // m_Bus gets its three controls here; FillLists, LoadStation, StoreStation and OnHsa work on
  // them afterwards.
  m_Bus.Attach(bus);

  // The lists are filled once, at construction, so that LoadDevice has items to select from.
  FillComPortCombo(m_cbPort);
  m_Bus.FillLists();
}

wDlgPPI::~wDlgPPI() = default;

bool wDlgPPI::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  auto* block = PanelBlock<&DeviceEntry::block12>(device);
  if (block == nullptr) return false;
  // The port goes through a pair of functions: one selects the item for a stored number, the other
  // reads the number of the selected item.
  LoadChoice(m_cbPort, m_PortNr, block->PortNr, &SelectComPort, &GetSelectedComPort);
  SetCtrlLong(m_ebTimeout, block->lTimeOut);
  m_Bus.LoadStation(block->HSA, block->PGAdr, block->MPIBaud);
  return true;
}

bool wDlgPPI::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  auto* block = PanelBlock<&DeviceEntry::block12>(device);
  if (block == nullptr) return false;
  const std::int32_t port = ReadChoice(m_cbPort, &GetSelectedComPort);
  // A negative reading means that no port could be taken from the combo; PortNr in the block then
  // keeps its value.
  if (port >= 0) block->PortNr = m_PortNr.Take(port);
  StorePanelNumber(m_ebTimeout, &block->lTimeOut, kNonNegativeInt32Range, NumberReading::Trimmed);
  m_Bus.StoreStation(block->HSA, block->PGAdr, block->MPIBaud);
  return true;
}

// Only the notebook follows the size; its page is sized by the notebook.
void wDlgPPI::OnSize(wxSizeEvent& event) { FitNotebookAndPage(m_Notebook, nullptr, event.GetSize()); }

// The event table belongs to the panel, so the combo's event arrives here and is passed on to the
// group that owns the logic.
void wDlgPPI::OnHsa(wxCommandEvent&) { m_Bus.OnHsa(); }

}  // namespace config
