// The panel of a CIF PROFIBUS board (device type 6): board, keep-card box,
// station, network and connection values of the block S7_CIF_PARAS. The
// main window's panel host creates it.
#pragma once

#include "config/panels/wdlg_board.h"
#include "params/para_types.h"

namespace config {

class wDlgCif : public wDlgBoard {
 public:
  static constexpr std::int32_t kDeviceType = params::kS7Cif;

  wDlgCif(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
          const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
          long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgCif() override;

 private:
  BoardFields Fields(std::int32_t device) override;
};

}  // namespace config
