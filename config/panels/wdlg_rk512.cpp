#include "config/panels/wdlg_rk512.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/frame/device_table.h"
#include "config/frame/tarlin_config_app.h"
#include "config/frame/window_functions.h"
#include "config/panels/panel_builder.h"
#include "config/panels/panel_values.h"

namespace config {
namespace {

constexpr int kPageId = 1002;
constexpr int kPortId = 1015;
constexpr int kBaudId = 1017;
constexpr int kTimeoutId = 1023;
constexpr int kHighPrioId = 1024;
constexpr int kChecksumId = 1025;
constexpr int kCpuId = 1031;
constexpr int kFlagByteId = 1034;
constexpr int kFlagBitId = 1036;
constexpr int kFlagByteMin = 0, kFlagByteMax = 255;

using K = PanelCtrlKind;
constexpr int kLabelX = 20, kFieldX = 220, kFieldW = 200;
constexpr PanelCtrl kCtrls[] = {
    {kPageId, K::Page, "panel", "rk512", 0, 0, 0, 0},
    {1013, K::Group, "groupBox", "lokaler_anschluss", 8, 4, 480, 70},
    {1014, K::Label, nullptr, "port", kLabelX, 24, 0, 0},
    {kPortId, K::Combo, "m_cbPort", nullptr, kFieldX, 20, kFieldW, 0},
    {1016, K::Label, nullptr, "uebertragungsgeschw", kLabelX, 48, 0, 0},
    {kBaudId, K::Combo, "m_cbBaud", nullptr, kFieldX, 44, kFieldW, 0},
    {1038, K::Group, "groupBox", "stationsbezogen", 8, 78, 480, 46},
    {1022, K::Label, nullptr, "timeout", kLabelX, 98, 0, 0},
    {kTimeoutId, K::Numeric, "m_ebTimeout", nullptr, kFieldX, 94, kFieldW, 0},
    {1021, K::Group, "groupBox", "protokoll", 8, 128, 480, 66},
    {kHighPrioId, K::Check, "m_ckHighPriority", "hohe_prioritaet", kLabelX, 146, 400, 0},
    {kChecksumId, K::Check, "m_ckChecksum", "pruefsumme_verwenden", kLabelX, 168, 400, 0},
    {1029, K::Group, "groupBox", "verbindungsbezogen", 8, 198, 480, 94},
    {1030, K::Label, nullptr, "cpu_nummer", kLabelX, 218, 0, 0},
    {kCpuId, K::Combo, "m_cbCpu", nullptr, kFieldX, 214, kFieldW, 0},
    {1033, K::Label, nullptr, "koppelmerkerbyte", kLabelX, 242, 0, 0},
    {kFlagByteId, K::Spin, nullptr, nullptr, kFieldX, 238, kFieldW, 0},
    {1035, K::Label, nullptr, "koppelmerkerbit", kLabelX, 266, 0, 0},
    {kFlagBitId, K::Combo, "m_cbKMBit", nullptr, kFieldX, 262, kFieldW, 0},
};

RK_PARAS* Block(std::int32_t device) {
  DeviceTable* devices = wxGetApp().Devices();
  DeviceEntry* entry = devices != nullptr ? devices->GetDeviceEntry(device) : nullptr;
  return entry != nullptr ? &entry->block15 : nullptr;
}

template <typename T>
T* Ctrl(wxWindow* root, int id) {
  return root == nullptr ? nullptr : dynamic_cast<T*>(root->FindWindow(id));
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgRK512, wDlgBase)
  EVT_SIZE(wDlgRK512::OnSize)
wxEND_EVENT_TABLE()
// clang-format on

wDlgRK512::wDlgRK512(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style)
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
  FillComPortCombo(Ctrl<wxComboBox>(this, kPortId));
  FillComBaudCombo(Ctrl<wxComboBox>(this, kBaudId));
  FillRk512CpuCombo(Ctrl<wxComboBox>(this, kCpuId));
  FillRk512FlagBitCombo(Ctrl<wxComboBox>(this, kFlagBitId));
  Thaw();
}

wDlgRK512::~wDlgRK512() = default;

bool wDlgRK512::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  RK_PARAS* b = Block(device);
  if (b == nullptr) return false;
  auto* port = Ctrl<wxComboBox>(this, kPortId);
  auto* baud = Ctrl<wxComboBox>(this, kBaudId);
  ClearChoice(port);
  SelectComPort(port, b->PortNr);
  ClearChoice(baud);
  SelectComBaud(baud, b->Baud);
  SetCtrlLong(Ctrl<wxTextCtrl>(this, kTimeoutId), b->lTimeOut);
  SetCheckBox(Ctrl<wxCheckBox>(this, kHighPrioId), b->HighPrio);
  SetCheckBox(Ctrl<wxCheckBox>(this, kChecksumId), b->UseBCC);
  SelectComboNumber(Ctrl<wxComboBox>(this, kCpuId), b->CPUNr);
  m_nKMByteShown = std::clamp(b->KMByte, kFlagByteMin, kFlagByteMax);
  SetSpinValue(Ctrl<wxSpinCtrl>(this, kFlagByteId), m_nKMByteShown, kFlagByteMin, kFlagByteMax);
  SelectComboNumber(Ctrl<wxComboBox>(this, kFlagBitId), b->KMBit);
  return true;
}

bool wDlgRK512::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  RK_PARAS* b = Block(device);
  if (b == nullptr) return false;
  StoreChoice(Ctrl<wxComboBox>(this, kPortId), &GetSelectedComPort, b->PortNr);
  StoreChoice(Ctrl<wxComboBox>(this, kBaudId), &GetSelectedComBaud, b->Baud);
  GetCtrlLong(Ctrl<wxTextCtrl>(this, kTimeoutId), &b->lTimeOut);
  StoreCheck(Ctrl<wxCheckBox>(this, kHighPrioId), b->HighPrio);
  StoreCheck(Ctrl<wxCheckBox>(this, kChecksumId), b->UseBCC);
  StoreChoice(Ctrl<wxComboBox>(this, kCpuId), &GetComboNumber, b->CPUNr);
  std::int32_t flagByte = 0;
  if (GetSpinValue(Ctrl<wxSpinCtrl>(this, kFlagByteId), &flagByte) && flagByte != m_nKMByteShown)
    b->KMByte = flagByte;
  StoreChoice(Ctrl<wxComboBox>(this, kFlagBitId), &GetComboNumber, b->KMBit);
  return true;
}

void wDlgRK512::OnSize(wxSizeEvent& event) {
  SizePanelNotebook(m_Notebook, event.GetSize(), {m_Page});
}

}  // namespace config
