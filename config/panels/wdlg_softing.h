// The panel of a Softing PROFIBUS board (device type 5): board, station,
// network and connection values of the block S7_SOFTING_PARAS, and the
// button that starts the board driver's control-panel applet. The main
// window's panel host creates it.
#pragma once

#include "config/panels/wdlg_board.h"
#include "params/para_types.h"

namespace config {

class wDlgSofting : public wDlgBoard {
 public:
  static constexpr std::int32_t kDeviceType = params::kS7Softing;

  wDlgSofting(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgSofting() override;

 private:
  BoardFields Fields(std::int32_t device) override;
  void OnSoftingDevice(wxCommandEvent& event);

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
