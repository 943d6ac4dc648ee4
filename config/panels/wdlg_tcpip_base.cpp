/*
 * Passes size, box and connection-type events of both TCP/IP panels to the shared settings or to
 * the derived class's ShowColumns and ArrangePages.
 */
#include "config/panels/wdlg_tcpip_base.h"

namespace config {

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgTcpipBase, wDlgBase)
  EVT_SIZE(wDlgTcpipBase::OnSize)
  EVT_CHECKBOX(TcpipSettings::ID_TS_INET, wDlgTcpipBase::OnRemoteMaintenance)
  EVT_COMBOBOX(TcpipSettings::ID_CONN, wDlgTcpipBase::OnConnType)
wxEND_EVENT_TABLE()
// clang-format on

wDlgTcpipBase::wDlgTcpipBase(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& pos, const wxSize& size, long style)
    : wDlgBase(data, parent, id, title, pos, size, style) {}

wDlgTcpipBase::~wDlgTcpipBase() = default;

void wDlgTcpipBase::ApplyRemoteMaintenance(bool on) {
  // The columns follow the state that the settings return, which can be false even when on is
  // true.
  ShowColumns(m_Settings.EnableRemoteMaintenance(on));
}

void wDlgTcpipBase::OnSize(wxSizeEvent& event) { m_Settings.Fit(event.GetSize()); }

void wDlgTcpipBase::OnRemoteMaintenance(wxCommandEvent&) {
  bool on = false;
  // When the box yields no state, the columns stay as they are.
  if (m_Settings.ReadBox(&on)) ApplyRemoteMaintenance(on);
}

void wDlgTcpipBase::OnConnType(wxCommandEvent&) { ArrangePages(); }

}  // namespace config
