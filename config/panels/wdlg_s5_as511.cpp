/*
 * Builds the one settings page from a constant control table and moves the port number and the
 * time-out between its controls and block14 of the device entry. Both controls are looked up by id
 * on load and on store, so the ids in the table and in the header's enum have to agree. The port
 * also passes through m_PortNr, which a load sets and the next store reads, so a device has to be
 * loaded before it is stored.
 */
#include "config/panels/wdlg_s5_as511.h"

#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include "config/frame/field_refusal.h"
#include "config/frame/control_functions.h"
#include "config/frame/panel_build.h"

namespace config {
namespace {

using K = PanelCtrlKind;
using namespace panel_layout;
using S = wDlgS5As511;
constexpr PanelCtrl kCtrls[] = {
    {1144, K::Group, "groupBox", "lokaler_anschluss", kGroupX, 4, kGroupWidth, 46},
    {1145, K::Label, nullptr, "port", kLabelX, 24, 0, 0},
    {S::ID_PORT, K::Combo, "m_cbPort", nullptr, kFieldX, 20, kComboWidth, 0},
    {1123, K::Group, "groupBox", "stationsbezogen", kGroupX, 54, kGroupWidth, 46},
    {1159, K::Label, nullptr, "timeout", kLabelX, 74, 0, 0},
    {S::ID_TIMEOUT, K::NumericText, "m_ebTimeout", nullptr, kFieldX, 70, kComboWidth, 0},
};

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgS5As511, wDlgBase)
  EVT_SIZE(wDlgS5As511::OnSize)
wxEND_EVENT_TABLE()
// clang-format on

wDlgS5As511::wDlgS5As511(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style)
    : wDlgBase(data, parent, id, title, pos, size, style) {
  PanelBuild build(*this);
  m_Notebook = build.Notebook(ID_NOTEBOOK, size);
  m_Page = build.Page(ID_PAGE, "s5-as511");
  build.Controls(m_Page, kCtrls);
  build.Finish(size, false);
  // The combo exists only after build.Controls, and its entries have to be there before a load
  // selects one of them.
  FillComPortCombo(wxDynamicCast(m_Page->FindWindow(ID_PORT), wxComboBox));
}

wDlgS5As511::~wDlgS5As511() = default;

bool wDlgS5As511::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  DeviceEntry* entry = PanelDeviceEntry(device);
  // With no entry the two controls keep what they showed before, though the base class has already
  // run its part of the load.
  if (entry == nullptr) return false;
  // A port number outside the list shows no port and stays.
  LoadChoice(wxDynamicCast(m_Page->FindWindow(ID_PORT), wxComboBox), m_PortNr,
             entry->block14.PortNr, &SelectComPort, &GetSelectedComPort);
  SetCtrlLong(wxDynamicCast(m_Page->FindWindow(ID_TIMEOUT), wxTextCtrl), entry->block14.lTimeOut);
  return true;
}

bool wDlgS5As511::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  DeviceEntry* entry = PanelDeviceEntry(device);
  if (entry == nullptr) return false;
  // The number kept at load comes back here when the list could not show it; without m_PortNr a
  // store with no port selected would lose it.
  entry->block14.PortNr = StoreChoice(wxDynamicCast(m_Page->FindWindow(ID_PORT), wxComboBox),
                                      m_PortNr, &GetSelectedComPort);
  // The accepted range is 0 to 2147483647, so a negative time-out is not taken.
  StorePanelNumber(wxDynamicCast(m_Page->FindWindow(ID_TIMEOUT), wxTextCtrl),
                   &entry->block14.lTimeOut,
                   kNonNegativeInt32Range, NumberReading::Trimmed);
  return true;
}

void wDlgS5As511::OnSize(wxSizeEvent& event) {
  FitNotebookAndPage(m_Notebook, m_Page, event.GetSize());
}

}  // namespace config
