// The panel of S7 connections over Industrial Ethernet given by their local
// and remote resources (device type 0): the station time-out and the list
// of the 16 connections of S7CONN_IE_PARAS with their entry dialog. The
// main window's panel host creates it.
#pragma once

#include <cstdint>

#include "config/frame/wdlg_base.h"
#include "config/panels/conn_list.h"
#include "params/para_types.h"

class wxNotebook;
class wxPanel;
class wxTextCtrl;

namespace config {

class wDlgS7ConnIe : public wDlgBase {
 public:
  enum {
    ID_NOTEBOOK = 1027,
    ID_PAGE = 1004,
    ID_LIST_PAGE = 1003,
    ID_TIMEOUT = 1016,
    ID_LIST = 1023,
    ID_EDIT = 1024,
    ID_DELETE = 1025,
    ID_ALIGN_COLUMNS = 1026,
  };
  static constexpr std::int32_t kDeviceType = params::kS7ConnIe;

  wDlgS7ConnIe(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgS7ConnIe() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

 private:
  void OnSize(wxSizeEvent& event);

  wxNotebook* m_Notebook = nullptr;
  wxPanel* m_Page = nullptr;
  wxPanel* m_ListPage = nullptr;
  wxTextCtrl* m_ebTimeout = nullptr;
  ConnList m_List;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
