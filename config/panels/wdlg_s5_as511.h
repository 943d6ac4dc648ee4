// The panel of an S5 PLC reached over its programming port with AS511
// (device type 14): COM port and time-out. The main window's panel host
// creates it.
#pragma once

#include <cstdint>

#include "config/frame/wdlg_base.h"
#include "config/frame/kept_value.h"
#include "params/para_types.h"

class wxNotebook;
class wxPanel;

namespace config {

class wDlgS5As511 : public wDlgBase {
 public:
  enum { ID_NOTEBOOK = 1001, ID_PAGE = 1002, ID_PORT = 1146, ID_TIMEOUT = 1163 };
  static constexpr std::int32_t kDeviceType = params::kS5As511;

  wDlgS5As511(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgS5As511() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

 private:
  void OnSize(wxSizeEvent& event);

  wxNotebook* m_Notebook = nullptr;
  wxPanel* m_Page = nullptr;
  KeptValue m_PortNr;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
