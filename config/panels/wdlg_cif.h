// The panel of a CIF PROFIBUS board (device type 6): board, keep-card box,
// station, network and connection values of the block S7_CIF_PARAS. The
// main window's panel host creates it.
#pragma once

#include <cstdint>

#include "config/frame/wdlg_base.h"
#include "config/panels/board_panel_parts.h"

namespace config {

class wDlgCif : public wDlgBase {
 public:
  static constexpr std::int32_t kDeviceType = 6;

  wDlgCif(wxWindow* parent, wxWindowID id, const wxString& title,
          const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
          long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgCif() override;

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
