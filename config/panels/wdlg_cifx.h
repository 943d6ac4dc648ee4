// The panel of a cifX PROFIBUS board (device type 18): board and channel,
// keep-card box, station, network and connection values of the block
// S7_CIFX_PARAS. The main window's panel host creates it.
#pragma once

#include "config/panels/wdlg_board.h"
#include "params/para_types.h"

namespace config {

class wDlgCifX : public wDlgBoard {
 public:
  static constexpr std::int32_t kDeviceType = params::kS7Cifx;

  wDlgCifX(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
           long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgCifX() override;

 private:
  BoardFields Fields(std::int32_t device) override;
};

}  // namespace config
