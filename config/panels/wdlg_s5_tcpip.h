// The panel of S5 communication over TCP/IP (device type 13): the list of
// the first 8 connections of S5_TCPIP_PARAS, each with its address,
// selectors or ports and time-out, edited in their entry dialog. The main
// window's panel host creates it.
#pragma once

#include <cstdint>

#include "config/frame/wdlg_base.h"
#include "config/panels/conn_list.h"
#include "params/para_types.h"

class wxNotebook;
class wxPanel;

namespace config {

class wDlgS5Tcpip : public wDlgBase {
 public:
  enum {
    ID_NOTEBOOK = 1004,
    ID_PAGE = 1002,
    ID_LIST = 1003,
    ID_EDIT = 1008,
    ID_DELETE = 1009,
    ID_ALIGN_COLUMNS = 1010,
  };
  static constexpr std::int32_t kDeviceType = params::kS5Tcpip;

  wDlgS5Tcpip(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgS5Tcpip() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

 private:
  void OnSize(wxSizeEvent& event);

  wxNotebook* m_Notebook = nullptr;
  wxPanel* m_Page = nullptr;
  ConnList m_List;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
