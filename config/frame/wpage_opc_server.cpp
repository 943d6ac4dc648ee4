/*
 * Shows and edits one device's OPC connection monitor, a switch and a time-out. The constructor
 * builds the controls once; LoadDevice then fills them from the device's monitor record and
 * StoreDevice writes them back. Both look the record up afresh through ProgramData, and the page
 * does not remember which device it shows, so the caller must pass the loaded device's number when
 * storing.
 */
#include "config/frame/wpage_opc_server.h"

#include <wx/checkbox.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>
#include <string>

#include "config/frame/control_functions.h"
#include "config/frame/field_refusal.h"
#include "config/model/device_table.h"
#include "config/model/opc_data.h"
#include "config/frame/program_data.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

constexpr unsigned long kTimeoutMaxChars = 6;

// Null both without OPC data and without a record for the device, so callers need a single check.
OpcDeviceMonitor* Monitor(ProgramData& data, std::int32_t device) {
  OpcData* opc = data.Opc();
  return opc != nullptr ? opc->GetOpcDeviceMonitor(device) : nullptr;
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wPageOpcServer, wxPanel)
wxEND_EVENT_TABLE()
// clang-format on

wPageOpcServer::wPageOpcServer(ProgramData& data, wxWindow* parent, wxWindowID id,
                               const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style, "panel"), m_Data(data) {
  Bind(wxEVT_CLOSE_WINDOW, &OnCloseWindow);
  CreateControls();
}

wPageOpcServer::~wPageOpcServer() = default;

// The boxes are created before the controls they surround, as their siblings. wx deletes them all
// with the parent window, so the member pointers are not owning.
void wPageOpcServer::CreateControls() {
  m_pPanel = new wxPanel(this, ID_PANEL, wxPoint(0, 0), wxSize(362, 352),
                         wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  m_pSettingsBox = new wxStaticBox(m_pPanel, ID_SETTINGS_BOX, Tr("opc_server_einstellungen"),
                                   wxPoint(5, 5), wxSize(340, 115), 0, "groupBox");
  m_ckNodelist = new wxCheckBox(m_pPanel, ID_NODELIST,
                                Tr("erreichbare_teilnehmer_bei_serverstart_ermitteln"),
                                wxPoint(15, 30), wxSize(322, 17), 0, wxDefaultValidator,
                                Tr("m_ckNodelist"));
  // It lies inside the area of the monitor box created next, so it stays hidden; its state is
  // neither loaded nor stored here.
  m_ckNodelist->Hide();
  m_pMonitorBox = new wxStaticBox(m_pPanel, ID_MONITOR_BOX, Tr("verbindungsmonitor"),
                                  wxPoint(15, 27), wxSize(315, 80), 0, "groupBox");
  m_ckMonitor = new wxCheckBox(m_pPanel, ID_MONITOR, Tr("verbindungsmonitor_aktivieren"),
                               wxPoint(25, 52), wxSize(182, 17), 0, wxDefaultValidator,
                               Tr("m_ckMonitor"));
  m_stTimeout = new wxStaticText(m_pPanel, ID_TIMEOUT_LABEL, Tr("monitor_timeout_s"),
                                 wxPoint(25, 77), wxSize(89, 17), 0, Tr("monitor_timeout_s"));
  m_ebTimeout = new wxTextCtrl(m_pPanel, ID_TIMEOUT, wxEmptyString, wxPoint(145, 74),
                               wxSize(81, 21), 0, wxTextValidator(wxFILTER_NUMERIC),
                               Tr("m_ebTimeout"));
  m_ebTimeout->SetMaxLength(kTimeoutMaxChars);
  SetSize(8, 8, 370, 376);
  Centre(wxBOTH);
}

// Both checks come before the first control changes: on false the page still shows its earlier
// values.
bool wPageOpcServer::LoadDevice(std::int32_t device) {
  DeviceTable* devices = m_Data.Devices();
  if (devices == nullptr || devices->GetDeviceEntry(device) == nullptr) return false;
  const OpcDeviceMonitor* monitor = Monitor(m_Data, device);
  if (monitor == nullptr) return false;
  SetCheckBox(m_ckMonitor, monitor->MonOn);
  // The limit is set before the text: a longer stored value would be cut.
  const unsigned long digits =
      static_cast<unsigned long>(std::to_string(monitor->MonReconnectTimeout).size());
  // 500 leaves the limit at 6, 1234567 raises it to 7. Each load computes it anew, so one device's
  // long value does not widen the limit for the next.
  m_ebTimeout->SetMaxLength(std::max(kTimeoutMaxChars, digits));
  SetCtrlInt(m_ebTimeout, monitor->MonReconnectTimeout);
  m_ckNodelist->Hide();
  return true;
}

// True tells only that the record exists. The switch is stored before the time-out is read, so a
// refused text does not hold back the new MonOn.
bool wPageOpcServer::StoreDevice(std::int32_t device) {
  OpcDeviceMonitor* monitor = Monitor(m_Data, device);
  if (monitor == nullptr) return false;
  bool on = false;
  GetCtrlCheck(m_ckMonitor, &on);
  monitor->MonOn = on ? 1 : 0;
  // A text that is no time-out (letters, empty, negative, too large) is
  // refused over the panel, naming the range; the record keeps its value.
  StorePanelNumber(m_ebTimeout, &monitor->MonReconnectTimeout, kNonNegativeInt32Range,
                   NumberReading::Whole);
  return true;
}

}  // namespace config
