// The panel of direct ISO-on-TCP connections from the PC (device type 20):
// a settings page whose time-out, set-up, management, behaviour and remote
// maintenance apply to all 16 connections of RFC_1006_PARAS, and the list
// of the connections with their entry dialog. The main window's panel host
// creates it.
#pragma once

#include <cstdint>

#include "config/frame/wdlg_base.h"
#include "config/panels/conn_list.h"
#include "params/para_types.h"

class wxCheckBox;
class wxComboBox;
class wxNotebook;
class wxPanel;
class wxTextCtrl;

namespace config {

class wDlgRfc1006 : public wDlgBase {
 public:
  // Ids repeat between the pages (the notebook and its first page, a label
  // and a button): the panel finds its controls by window name.
  enum {
    ID_NOTEBOOK = 1004,
    ID_PAGE = 1004,
    ID_LIST_PAGE = 1002,
    ID_TIMEOUT = 1016,
    ID_CONN = 1012,
    ID_TS_INET_GROUP = 1017,
    ID_TS_INET = 1018,
    ID_MGMT = 1020,
    ID_REJECT = 1023,
    ID_LIST = 1003,
    ID_EDIT = 1008,
    ID_DELETE = 1009,
    ID_ALIGN_COLUMNS = 1010,
  };
  static constexpr std::int32_t kDeviceType = params::kRfc1006;

  wDlgRfc1006(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgRfc1006() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

 private:
  void FillList(std::int32_t device, bool passive);
  void UpdateColumns(bool remote, bool passive);
  void UpdateModeControls(int setup, int management);
  void UpdateRemoteMaintenance(bool on);
  bool RemoteCondition() const;
  bool Passive() const;

  void OnSize(wxSizeEvent& event);
  void OnSetup(wxCommandEvent& event);
  void OnManagement(wxCommandEvent& event);
  void OnRemoteMaintenance(wxCommandEvent& event);

  wxNotebook* m_Notebook = nullptr;
  wxPanel* m_Page = nullptr;
  wxPanel* m_ListPage = nullptr;
  wxTextCtrl* m_ebTimeout = nullptr;
  wxComboBox* m_cbConn = nullptr;
  wxCheckBox* m_ckTsInet = nullptr;
  wxWindow* m_gbTsInet = nullptr;
  wxComboBox* m_cbMgmt = nullptr;
  wxComboBox* m_cbReject = nullptr;
  ConnList m_List;
  // The set-up the rows show: the port column holds the own port when passive.
  bool m_bPassive = false;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
