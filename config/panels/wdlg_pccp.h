// The panel of a device that reaches its PLCs through an access point of
// the PG/PC interface (device type 11): the access point, time-out and
// connection type, the PLC list of the access point's protocol (TCP/IP or
// ISO) or the project-connections or routing page, and the button that
// starts the interface's settings tool. The main window's panel host
// creates it.
#pragma once

#include <cstdint>
#include <string>

#include "config/frame/wdlg_base.h"
#include "config/panels/conn_list.h"
#include "config/frame/kept_value.h"
#include "params/para_types.h"

class wxButton;
class wxComboBox;
class wxNotebook;
class wxPanel;
class wxTextCtrl;

namespace config {

class wDlgPccp : public wDlgBase {
 public:
  enum {
    ID_NOTEBOOK = 1001,
    ID_PAGE = 1002,
    ID_TCPIP_PAGE = 1003,
    ID_ISO_PAGE = 1004,
    ID_ACCESS_POINT = 1007,
    ID_TIMEOUT = 1013,
    ID_CONN = 1016,
    ID_PGPC = 1017,
    ID_TCPIP_LIST = 1036,
    ID_TCPIP_EDIT = 1037,
    ID_TCPIP_DELETE = 1038,
    ID_TCPIP_ALIGN = 1039,
    ID_ISO_LIST = 1046,
    ID_ISO_EDIT = 1047,
    ID_ISO_DELETE = 1048,
    ID_ISO_ALIGN = 1049,
  };
  enum { COL_CPU_FAMILY = 4 };
  static constexpr std::int32_t kDeviceType = params::kS7Pccp;
  // The PG/PC interface's settings tool.
  static constexpr const char* kSettingsTool = "s7epatsx.exe";

  wDlgPccp(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
           long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgPccp() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

  ConnList& TcpipConns() { return m_Tcpip; }
  ConnList& IsoConns() { return m_Iso; }
  wxPanel* TcpipPage() const { return m_TcpipPage; }
  wxPanel* IsoPage() const { return m_IsoPage; }

 private:
  // The access point combo: the interface's access points, and a stored
  // name the interface does not list shown as itself after them.
  void FillAccessPoints();
  void SelectStoredAccessPoint(const std::string& name);
  // The name the combo shows: an access point's, the stored one, or empty.
  std::string ShownAccessPoint() const;
  // What a store writes: the stored name as it was (also its case) while
  // the combo shows what the load selected, else the name shown.
  std::string AccessPointToStore() const;
  void ArrangePages();

  void OnSize(wxSizeEvent& event);
  void OnArrange(wxCommandEvent& event);
  void OnPgPcSettings(wxCommandEvent& event);

  wxNotebook* m_Notebook = nullptr;
  wxPanel* m_Page = nullptr;
  wxPanel* m_TcpipPage = nullptr;
  wxPanel* m_IsoPage = nullptr;
  wxComboBox* m_cbAccessPoint = nullptr;
  wxTextCtrl* m_ebTimeout = nullptr;
  wxComboBox* m_cbConn = nullptr;
  ConnList m_Tcpip;
  ConnList m_Iso;
  KeptValue m_ConnType;
  // The name the load found; shown as an extra item when not listed.
  std::string m_StoredName;
  int m_StoredItem = -1;
  int m_LoadedSelection = -1;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
