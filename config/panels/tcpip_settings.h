// The first page of the two S7 TCP/IP panels and the parts they share: the
// station-related time-out, the connection type and the internet
// remote-maintenance switch, all kept in connection entry 0, and the
// second page with the connection list. wDlgS7Tcpip and wDlgS7TcpipTIA use it.
#pragma once

#include <cstdint>

#include "config/panels/conn_list.h"
#include "config/frame/kept_value.h"

class wxCheckBox;
class wxComboBox;
class wxNotebook;
class wxPanel;
class wxSize;
class wxStaticBox;
class wxTextCtrl;

namespace config {

class PanelBuild;

class TcpipSettings {
 public:
  enum {
    ID_NOTEBOOK = 1002,
    ID_PAGE = 1004,
    ID_LIST_PAGE = 1003,
    ID_STATION_GROUP = 1013,
    ID_TIMEOUT_LABEL = 1015,
    ID_TIMEOUT = 1016,
    ID_CONN_GROUP = 1011,
    ID_CONN_LABEL = 1010,
    ID_CONN = 1012,
    ID_TS_INET_GROUP = 1017,
    ID_TS_INET = 1018,
    ID_LIST = 1025,
    ID_EDIT = 1026,
    ID_DELETE = 1027,
    ID_ALIGN = 1028,
  };

  // Notebook, the settings page under its title, the "verbindungen" page
  // with the list's controls.
  void Build(PanelBuild& build, const wxSize& size, const char* titleKey, ConnList& list);

  // Time-out, connection type (a code the list lacks stays unselected and is
  // stored back unchanged) and the remote-maintenance box of entry 0.
  template <typename Entry>
  void Load(const Entry& entry0, std::uint8_t connType, ChoiceSelect select, ChoiceRead read);
  // Time-out and the connection type into entry 0; the type's code is returned.
  std::int32_t StoreTimeoutAndType(std::int32_t& timeout, std::uint8_t& connType, ChoiceRead read);
  // UseTSInet on and the box ticked.
  bool RemoteMaintenance() const;
  // Without UseTSInet the box and its group are disabled and `on` is false.
  bool EnableRemoteMaintenance(bool on);
  // The box's value, when it can be read.
  bool ReadBox(bool* on) const;
  // The size rule: the notebook takes the panel's size, the settings page
  // the size less its position less a small gap.
  void Fit(const wxSize& size);

  wxNotebook* Notebook() const { return m_Notebook; }
  wxPanel* Page() const { return m_Page; }
  wxPanel* ListPage() const { return m_ListPage; }
  wxComboBox* ConnCombo() const { return m_cbConn; }

 private:
  const ProgramOptions* Options() const;

  ProgramData* m_Data = nullptr;
  void LoadCommon(std::int32_t timeout, std::uint32_t flags, std::uint8_t connType,
                  ChoiceSelect select, ChoiceRead read);

  wxNotebook* m_Notebook = nullptr;
  wxPanel* m_Page = nullptr;
  wxPanel* m_ListPage = nullptr;
  wxTextCtrl* m_ebTimeout = nullptr;
  wxComboBox* m_cbConn = nullptr;
  wxStaticBox* m_TsGroup = nullptr;
  wxCheckBox* m_ckTsInet = nullptr;
  KeptValue m_ConnType;
};

template <typename Entry>
void TcpipSettings::Load(const Entry& entry0, std::uint8_t connType, ChoiceSelect select,
                         ChoiceRead read) {
  LoadCommon(entry0.lTimeOut, entry0.Flags, connType, select, read);
}

}  // namespace config
