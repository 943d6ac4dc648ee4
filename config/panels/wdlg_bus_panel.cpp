/*
 * Holds the handlers that panels with a bus group share: they resize the page, show the pages
 * belonging to a connection type and pass bus events on to m_Bus. The derived constructor sets
 * m_Notebook, m_Page and m_cbConn, which start as null.
 */
#include "config/panels/wdlg_bus_panel.h"

#include <wx/combobox.h>
#include <wx/event.h>

#include "config/frame/choice_lists.h"
#include "config/frame/panel_build.h"

namespace config {

wDlgBusPanel::wDlgBusPanel(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos, const wxSize& size, long style,
                           std::int32_t deviceType, BusBaudList rates)
    : wDlgBase(data, parent, id, title, pos, size, style), m_Bus(deviceType, rates) {}

void wDlgBusPanel::ShowListPages(std::int32_t connType) {
  ShowProjConnPage(m_Notebook, connType, -1);
  ShowRoutingPage(m_Notebook, connType, -1);
}

void wDlgBusPanel::OnSize(wxSizeEvent& event) {
  FitNotebookAndPage(m_Notebook, m_Page, event.GetSize());
}
// Takes the type from the list, so the pages follow a choice before it is stored.
void wDlgBusPanel::OnConnType(wxCommandEvent&) {
  ShowListPages(ReadChoice(m_cbConn, &GetSelectedConnType));
}
void wDlgBusPanel::OnBusPara(wxCommandEvent&) { m_Bus.OnBusPara(m_Data, this); }
void wDlgBusPanel::OnProfile(wxCommandEvent&) { m_Bus.OnProfile(); }
void wDlgBusPanel::OnHsa(wxCommandEvent&) { m_Bus.OnHsa(); }

}  // namespace config
