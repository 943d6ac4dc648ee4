// The panel of redundant S7 connections (device type 19): the list of the 16
// pairs of a primary and a secondary path of S7_RED_CONN_PARAS, each
// naming a device and a PLC, edited in their entry dialog. The main
// window's panel host creates it.
#pragma once

#include <cstdint>

#include "config/frame/wdlg_base.h"
#include "config/panels/conn_list.h"
#include "params/para_types.h"

class wxNotebook;
class wxPanel;

namespace config {

class wDlgRedConn : public wDlgBase {
 public:
  enum {
    ID_NOTEBOOK = 1001,
    ID_PAGE = 1002,
    ID_LIST = 1019,
    ID_EDIT = 1020,
    ID_DELETE = 1021,
    ID_ALIGN_COLUMNS = 1022,
  };
  static constexpr std::int32_t kDeviceType = params::kS7RedConn;

  wDlgRedConn(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgRedConn() override;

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
