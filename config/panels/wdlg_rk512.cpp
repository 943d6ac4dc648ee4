#include "config/panels/wdlg_rk512.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/panels/panel_build.h"

namespace config {
namespace {

constexpr int kFlagByteMin = 0, kFlagByteMax = 255;

using K = PanelCtrlKind;
using R = wDlgRK512;
constexpr int kLabelX = 20, kFieldX = 290, kFieldW = 170;
constexpr PanelCtrl kCtrls[] = {
    {1013, K::Group, "groupBox", "lokaler_anschluss", 6, 4, 472, 70},
    {1014, K::Label, nullptr, "port", kLabelX, 24, 0, 0},
    {R::ID_PORT, K::Combo, "m_cbPort", nullptr, kFieldX, 20, kFieldW, 0},
    {1016, K::Label, nullptr, "uebertragungsgeschw", kLabelX, 48, 0, 0},
    {R::ID_BAUD, K::Combo, "m_cbBaud", nullptr, kFieldX, 44, kFieldW, 0},
    {1038, K::Group, "groupBox", "stationsbezogen", 6, 78, 472, 46},
    {1022, K::Label, nullptr, "timeout", kLabelX, 98, 0, 0},
    {R::ID_TIMEOUT, K::NumericText, "m_ebTimeout", nullptr, kFieldX, 94, kFieldW, 0},
    {1021, K::Group, "groupBox", "protokoll", 6, 128, 472, 66},
    {R::ID_HIGH_PRIO, K::Check, "m_ckHighPriority", "hohe_prioritaet", kLabelX, 146, 400, 0},
    {R::ID_CHECKSUM, K::Check, "m_ckChecksum", "pruefsumme_verwenden", kLabelX, 168, 400, 0},
    {1029, K::Group, "groupBox", "verbindungsbezogen", 6, 198, 472, 94},
    {1030, K::Label, nullptr, "cpu_nummer", kLabelX, 218, 0, 0},
    {R::ID_CPU, K::Combo, "m_cbCpu", nullptr, kFieldX, 214, kFieldW, 0},
    {1033, K::Label, nullptr, "koppelmerkerbyte", kLabelX, 242, 0, 0},
    {R::ID_FLAG_BYTE, K::Spin, nullptr, nullptr, kFieldX, 238, kFieldW, 0},
    {1035, K::Label, nullptr, "koppelmerkerbit", kLabelX, 266, 0, 0},
    {R::ID_FLAG_BIT, K::Combo, "m_cbKMBit", nullptr, kFieldX, 262, kFieldW, 0},
};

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
  PanelBuild build(*this);
  m_Notebook = build.Notebook(ID_NOTEBOOK, size);
  m_Page = build.Page(ID_PAGE, "rk512");
  build.Controls(m_Page, kCtrls);
  build.Finish(size, false);
  FillComPortCombo(Ctrl<wxComboBox>(m_Page, ID_PORT));
  FillComBaudCombo(Ctrl<wxComboBox>(m_Page, ID_BAUD));
  FillRk512CpuCombo(Ctrl<wxComboBox>(m_Page, ID_CPU));
  FillRk512FlagBitCombo(Ctrl<wxComboBox>(m_Page, ID_FLAG_BIT));
}

wDlgRK512::~wDlgRK512() = default;

bool wDlgRK512::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  DeviceEntry* entry = PanelDeviceEntry(device);
  if (entry == nullptr) return false;
  RK_PARAS& b = entry->block15;
  LoadChoice(Ctrl<wxComboBox>(m_Page, ID_PORT), m_PortNr, b.PortNr, &SelectComPort,
             &GetSelectedComPort);
  LoadChoice(Ctrl<wxComboBox>(m_Page, ID_BAUD), m_Baud, b.Baud, &SelectComBaud,
             &GetSelectedComBaud);
  SetCtrlLong(Ctrl<wxTextCtrl>(m_Page, ID_TIMEOUT), b.lTimeOut);
  LoadCheck(Ctrl<wxCheckBox>(m_Page, ID_HIGH_PRIO), m_HighPrio, b.HighPrio);
  LoadCheck(Ctrl<wxCheckBox>(m_Page, ID_CHECKSUM), m_UseBcc, b.UseBCC);
  LoadChoice(Ctrl<wxComboBox>(m_Page, ID_CPU), m_CpuNr, b.CPUNr, &SelectComboNumber,
             &GetComboNumber);
  const std::int32_t shown = std::clamp(b.KMByte, kFlagByteMin, kFlagByteMax);
  SetSpinValue(Ctrl<wxSpinCtrl>(m_Page, ID_FLAG_BYTE), shown, kFlagByteMin, kFlagByteMax);
  m_KMByte.Loaded(b.KMByte, shown);
  LoadChoice(Ctrl<wxComboBox>(m_Page, ID_FLAG_BIT), m_KMBit, b.KMBit, &SelectComboNumber,
             &GetComboNumber);
  return true;
}

bool wDlgRK512::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  DeviceEntry* entry = PanelDeviceEntry(device);
  if (entry == nullptr) return false;
  RK_PARAS& b = entry->block15;
  b.PortNr = StoreChoice(Ctrl<wxComboBox>(m_Page, ID_PORT), m_PortNr, &GetSelectedComPort);
  b.Baud = StoreChoice(Ctrl<wxComboBox>(m_Page, ID_BAUD), m_Baud, &GetSelectedComBaud);
  GetCtrlLong(Ctrl<wxTextCtrl>(m_Page, ID_TIMEOUT), &b.lTimeOut);
  b.HighPrio = StoreCheck(Ctrl<wxCheckBox>(m_Page, ID_HIGH_PRIO), m_HighPrio);
  b.UseBCC = StoreCheck(Ctrl<wxCheckBox>(m_Page, ID_CHECKSUM), m_UseBcc);
  b.CPUNr = StoreChoice(Ctrl<wxComboBox>(m_Page, ID_CPU), m_CpuNr, &GetComboNumber);
  std::int32_t flagByte = 0;
  if (GetSpinValue(Ctrl<wxSpinCtrl>(m_Page, ID_FLAG_BYTE), &flagByte))
    b.KMByte = m_KMByte.Take(flagByte);
  b.KMBit = StoreChoice(Ctrl<wxComboBox>(m_Page, ID_FLAG_BIT), m_KMBit, &GetComboNumber);
  return true;
}

void wDlgRK512::OnSize(wxSizeEvent& event) {
  FitNotebookAndPage(m_Notebook, m_Page, event.GetSize());
}

}  // namespace config
