// The panel of a cifX PROFIBUS board (device type 18): board and channel, keep-card box,
// station, network and connection values of the block S7_CIFX_PARAS. The
// main window's panel host creates it.
#pragma once

#include <cstdint>

#include "config/frame/wdlg_base.h"
#include "config/panels/board_panel_parts.h"

namespace config {

class wDlgCifX : public wDlgBase {
 public:
  static constexpr std::int32_t kDeviceType = 18;

  wDlgCifX(wxWindow* parent, wxWindowID id, const wxString& title,
          const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
          long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgCifX() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

 private:
  void OnSize(wxSizeEvent& event);
  void OnConnType(wxCommandEvent& event);
  void OnBusPara(wxCommandEvent& event);
  void OnProfile(wxCommandEvent& event);
  void OnHsa(wxCommandEvent& event);
  void OnFlashParas(wxCommandEvent& event);

  BoardPanelParts m_Parts;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
