// The base of the panels whose first notebook page holds a bus parameter
// group and a connection-type list: the board panels, the PRO and USB
// adapter panels, the classic adapter panels and the serial PC adapter. It owns the page, the group
// and the connection type kept as stored, and the handlers their event
// tables share (size, connection type, bus button, profile, highest address).
#pragma once

#include <cstdint>

#include "config/frame/wdlg_base.h"
#include "config/frame/bus_para_group.h"
#include "config/frame/kept_value.h"

class wxComboBox;
class wxCommandEvent;
class wxNotebook;
class wxPanel;
class wxSizeEvent;

namespace config {

class wDlgBusPanel : public wDlgBase {
 protected:
  wDlgBusPanel(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
               const wxSize& size, long style, std::int32_t deviceType,
               BusBaudList rates = BusBaudList::PerProfile);

  // The project-connections and routing pages for a connection-type code.
  void ShowListPages(std::int32_t connType);

  // Handlers, entered in each derived class's event table under its ids.
  void OnSize(wxSizeEvent& event);
  void OnConnType(wxCommandEvent& event);
  void OnBusPara(wxCommandEvent& event);
  void OnProfile(wxCommandEvent& event);
  void OnHsa(wxCommandEvent& event);

  wxNotebook* m_Notebook = nullptr;
  wxPanel* m_Page = nullptr;
  wxComboBox* m_cbConn = nullptr;
  BusParaGroup m_Bus;
  KeptValue m_ConnTyp;
};

}  // namespace config
