#include "config/panels/wdlg_s5_as511.h"

#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include "config/frame/control_functions.h"
#include "config/frame/device_table.h"
#include "config/frame/tarlin_config_app.h"
#include "config/frame/window_functions.h"
#include "config/panels/panel_builder.h"
#include "config/panels/panel_values.h"

namespace config {
namespace {

constexpr int kPageId = 1002;
constexpr int kPortId = 1146;
constexpr int kTimeoutId = 1163;

using K = PanelCtrlKind;
constexpr PanelCtrl kCtrls[] = {
    {kPageId, K::Page, "panel", "s5-as511", 0, 0, 0, 0},
    {1144, K::Group, "groupBox", "lokaler_anschluss", 8, 4, 480, 46},
    {1145, K::Label, nullptr, "port", 20, 24, 0, 0},
    {kPortId, K::Combo, "m_cbPort", nullptr, 220, 20, 200, 0},
    {1123, K::Group, "groupBox", "stationsbezogen", 8, 54, 480, 46},
    {1159, K::Label, nullptr, "timeout", 20, 74, 0, 0},
    {kTimeoutId, K::Numeric, "m_ebTimeout", nullptr, 220, 70, 200, 0},
};

S5_AS511_PARAS* Block(std::int32_t device) {
  DeviceTable* devices = wxGetApp().Devices();
  DeviceEntry* entry = devices != nullptr ? devices->GetDeviceEntry(device) : nullptr;
  return entry != nullptr ? &entry->block14 : nullptr;
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgS5As511, wDlgBase)
  EVT_SIZE(wDlgS5As511::OnSize)
wxEND_EVENT_TABLE()
// clang-format on

wDlgS5As511::wDlgS5As511(wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style)
    : wDlgBase(parent, id, title, pos, size, style) {
  Freeze();
  PanelBuilder builder(this);
  m_Notebook = builder.Notebook();
  builder.Add(kCtrls);
  m_Page = m_Notebook->FindWindow(kPageId);
  AddOpcServerPage(m_Notebook);
  FitLabelsToText(this);
  SetSize(size);
  SendSizeEvent();
  FillComPortCombo(wxDynamicCast(FindWindow(kPortId), wxComboBox));
  Thaw();
}

wDlgS5As511::~wDlgS5As511() = default;

bool wDlgS5As511::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  S5_AS511_PARAS* b = Block(device);
  if (b == nullptr) return false;
  auto* port = wxDynamicCast(FindWindow(kPortId), wxComboBox);
  // A port number outside the list shows no port and stays.
  ClearChoice(port);
  SelectComPort(port, b->PortNr);
  SetCtrlLong(wxDynamicCast(FindWindow(kTimeoutId), wxTextCtrl), b->lTimeOut);
  return true;
}

bool wDlgS5As511::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  S5_AS511_PARAS* b = Block(device);
  if (b == nullptr) return false;
  StoreChoice(wxDynamicCast(FindWindow(kPortId), wxComboBox), &GetSelectedComPort, b->PortNr);
  GetCtrlLong(wxDynamicCast(FindWindow(kTimeoutId), wxTextCtrl), &b->lTimeOut);
  return true;
}

void wDlgS5As511::OnSize(wxSizeEvent& event) {
  SizePanelNotebook(m_Notebook, event.GetSize(), {m_Page});
}

}  // namespace config
