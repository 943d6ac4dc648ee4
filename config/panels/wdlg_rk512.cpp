/*
 * Moves the settings of a serial RK512 link between one page of controls and the device's block15.
 * The constructor builds the controls from a table and fills the four combos; load and store then
 * look each control up by id and use no stored control pointers. Most fields have a kept value
 * beside them, which a load prepares and the following store consults; the time-out is read and
 * checked directly. Without a device entry, load and store return false after the base class has
 * run.
 */
#include "config/panels/wdlg_rk512.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "config/frame/field_refusal.h"
#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/frame/panel_build.h"
#include "config/model/line_panel_rules.h"

namespace config {
namespace {

using K = PanelCtrlKind;
using R = wDlgRK512;
using namespace panel_layout;
// The ids tie the table to the code below: load and store find the controls by them, and the flag
// byte's spin control has no window name at all.
constexpr PanelCtrl kCtrls[] = {
    {1013, K::Group, "groupBox", "lokaler_anschluss", kGroupX, 4, kGroupWidth, 70},
    {1014, K::Label, nullptr, "port", kLabelX, 24, 0, 0},
    {R::ID_PORT, K::Combo, "m_cbPort", nullptr, kFieldX, 20, kComboWidth, 0},
    {1016, K::Label, nullptr, "uebertragungsgeschw", kLabelX, 48, 0, 0},
    {R::ID_BAUD, K::Combo, "m_cbBaud", nullptr, kFieldX, 44, kComboWidth, 0},
    {1038, K::Group, "groupBox", "stationsbezogen", kGroupX, 78, kGroupWidth, 46},
    {1022, K::Label, nullptr, "timeout", kLabelX, 98, 0, 0},
    {R::ID_TIMEOUT, K::NumericText, "m_ebTimeout", nullptr, kFieldX, 94, kComboWidth, 0},
    {1021, K::Group, "groupBox", "protokoll", kGroupX, 128, kGroupWidth, 66},
    {R::ID_HIGH_PRIO, K::Check, "m_ckHighPriority", "hohe_prioritaet", kLabelX, 146, 400, 0},
    {R::ID_CHECKSUM, K::Check, "m_ckChecksum", "pruefsumme_verwenden", kLabelX, 168, 400, 0},
    {1029, K::Group, "groupBox", "verbindungsbezogen", kGroupX, 198, kGroupWidth, 94},
    {1030, K::Label, nullptr, "cpu_nummer", kLabelX, 218, 0, 0},
    {R::ID_CPU, K::Combo, "m_cbCpu", nullptr, kFieldX, 214, kComboWidth, 0},
    {1033, K::Label, nullptr, "koppelmerkerbyte", kLabelX, 242, 0, 0},
    {R::ID_FLAG_BYTE, K::Spin, nullptr, nullptr, kFieldX, 238, kComboWidth, 0},
    {1035, K::Label, nullptr, "koppelmerkerbit", kLabelX, 266, 0, 0},
    {R::ID_FLAG_BIT, K::Combo, "m_cbKMBit", nullptr, kFieldX, 262, kComboWidth, 0},
};

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgRK512, wDlgBase)
  EVT_SIZE(wDlgRK512::OnSize)
wxEND_EVENT_TABLE()
// clang-format on

wDlgRK512::wDlgRK512(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style)
    : wDlgBase(data, parent, id, title, pos, size, style) {
  PanelBuild build(*this);
  m_Notebook = build.Notebook(ID_NOTEBOOK, size);
  m_Page = build.Page(ID_PAGE, "rk512");
  build.Controls(m_Page, kCtrls);
  build.Finish(size, false);
  // All four lists must be filled before the first load, which selects among their items.
  FillComPortCombo(FindCtrl<wxComboBox>(m_Page, ID_PORT));
  FillComBaudCombo(FindCtrl<wxComboBox>(m_Page, ID_BAUD));
  FillRk512CpuCombo(FindCtrl<wxComboBox>(m_Page, ID_CPU));
  FillRk512FlagBitCombo(FindCtrl<wxComboBox>(m_Page, ID_FLAG_BIT));
}

wDlgRK512::~wDlgRK512() = default;

bool wDlgRK512::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  DeviceEntry* entry = PanelDeviceEntry(device);
  if (entry == nullptr) return false;
  // A reference into the device entry, so assignments in StoreDevice change the block at once.
  RK_PARAS& b = entry->block15;
  // Port and bit rate have their own pair of functions for selecting and reading back, while CPU
  // number and flag bit share the pair that treats an item as a plain number.
  LoadChoice(FindCtrl<wxComboBox>(m_Page, ID_PORT), m_PortNr, b.PortNr, &SelectComPort,
             &GetSelectedComPort);
  LoadChoice(FindCtrl<wxComboBox>(m_Page, ID_BAUD), m_Baud, b.Baud, &SelectComBaud,
             &GetSelectedComBaud);
  SetCtrlLong(FindCtrl<wxTextCtrl>(m_Page, ID_TIMEOUT), b.lTimeOut);
  LoadCheck(FindCtrl<wxCheckBox>(m_Page, ID_HIGH_PRIO), m_HighPrio, b.HighPrio);
  LoadCheck(FindCtrl<wxCheckBox>(m_Page, ID_CHECKSUM), m_UseBcc, b.UseBCC);
  LoadChoice(FindCtrl<wxComboBox>(m_Page, ID_CPU), m_CpuNr, b.CPUNr, &SelectComboNumber,
             &GetComboNumber);
  // The spin control shows a number derived from the stored byte, within the limits of
  // kRk512FlagByte, so the shown and the stored value can differ.
  const std::int32_t shown = Rk512FlagByteShown(b.KMByte);
  WatchChanges(FindCtrl<wxSpinCtrl>(m_Page, ID_FLAG_BYTE), m_KMByte);
  SetSpinValue(FindCtrl<wxSpinCtrl>(m_Page, ID_FLAG_BYTE), shown, kRk512FlagByte.first,
               kRk512FlagByte.last);
  // Both numbers are handed over, the stored byte and the one shown for it. StoreDevice later
  // passes the number it reads to Take on the same object, so each load has to renew the pair.
  m_KMByte.Loaded(b.KMByte, shown);
  LoadChoice(FindCtrl<wxComboBox>(m_Page, ID_FLAG_BIT), m_KMBit, b.KMBit, &SelectComboNumber,
             &GetComboNumber);
  return true;
}

bool wDlgRK512::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  DeviceEntry* entry = PanelDeviceEntry(device);
  if (entry == nullptr) return false;
  RK_PARAS& b = entry->block15;
  // Unlike the flag byte, the choices and check boxes are assigned without a test: the helper gets
  // the kept value and decides what is written.
  b.PortNr = StoreChoice(FindCtrl<wxComboBox>(m_Page, ID_PORT), m_PortNr, &GetSelectedComPort);
  b.Baud = StoreChoice(FindCtrl<wxComboBox>(m_Page, ID_BAUD), m_Baud, &GetSelectedComBaud);
  // The time-out is read with surrounding blanks trimmed and must lie in the range of non-negative
  // 32-bit integers. The helper gets the field's address and writes it itself.
  StorePanelNumber(FindCtrl<wxTextCtrl>(m_Page, ID_TIMEOUT), &b.lTimeOut, kNonNegativeInt32Range,
                   NumberReading::Trimmed);
  b.HighPrio = StoreCheck(FindCtrl<wxCheckBox>(m_Page, ID_HIGH_PRIO), m_HighPrio);
  b.UseBCC = StoreCheck(FindCtrl<wxCheckBox>(m_Page, ID_CHECKSUM), m_UseBcc);
  b.CPUNr = StoreChoice(FindCtrl<wxComboBox>(m_Page, ID_CPU), m_CpuNr, &GetComboNumber);
  std::int32_t flagByte = 0;
  // If the spin control cannot be read, KMByte stays as it is; the initial 0 of flagByte is never
  // stored in that case.
  if (GetSpinValue(FindCtrl<wxSpinCtrl>(m_Page, ID_FLAG_BYTE), &flagByte))
    b.KMByte = m_KMByte.Take(flagByte);
  b.KMBit = StoreChoice(FindCtrl<wxComboBox>(m_Page, ID_FLAG_BIT), m_KMBit, &GetComboNumber);
  return true;
}

// Here the page is passed along with the notebook, so both are fitted to the new size.
void wDlgRK512::OnSize(wxSizeEvent& event) {
  FitNotebookAndPage(m_Notebook, m_Page, event.GetSize());
}

}  // namespace config
