// The panel of a Softing PROFIBUS board (device type 5): board, station,
// network and connection values of the block S7_SOFTING_PARAS, and the
// button that starts the board driver's control-panel applet. The main
// window's panel host creates it.
#pragma once

#include <cstdint>

#include "config/frame/wdlg_base.h"
#include "config/panels/board_panel_parts.h"

namespace config {

class wDlgSofting : public wDlgBase {
 public:
  static constexpr std::int32_t kDeviceType = 5;

  wDlgSofting(wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgSofting() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

 private:
  void OnSize(wxSizeEvent& event);
  void OnSoftingDevice(wxCommandEvent& event);
  void OnConnType(wxCommandEvent& event);
  void OnBusPara(wxCommandEvent& event);
  void OnProfile(wxCommandEvent& event);
  void OnHsa(wxCommandEvent& event);

  BoardPanelParts m_Parts;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
