// The PRO adapter parameter dialog: shows and edits the network settings of
// one PRO family adapter's parameter record, reads the record from the
// adapter, writes it back with the adapter's password and changes that
// password, all through the PRO adapter client. The PRO adapter search
// dialog and the PRO adapter panel open it.
#pragma once

#include <wx/dialog.h>

#include <cstddef>
#include <cstdint>

#include "adapterclients/pro_adapter_protocol.h"

class wxButton;
class wxCheckBox;
class wxStaticText;
class wxTextCtrl;

namespace config {

class ProgramData;

class wDlgZVProPara : public wxDialog {
 public:
  enum {
    ID_PANEL = 1001,
    ID_GROUP_IP = 1002,
    ID_GROUP_PRO = 1003,
    ID_DHCP = 1004,
    ID_TIMEOUT_LABEL = 1005,
    ID_TIMEOUT = 1006,
    ID_STATIC_HEADING = 1007,
    ID_CURRENT_HEADING = 1008,
    ID_IP_LABEL = 1009,
    ID_SUBNET_LABEL = 1010,
    ID_GATEWAY_LABEL = 1011,
    ID_STAT_IP = 1012,
    ID_CURR_IP = 1013,
    ID_STAT_SUBNET = 1014,
    ID_CURR_SUBNET = 1015,
    ID_STAT_GATEWAY = 1016,
    ID_CURR_GATEWAY = 1017,
    ID_NAME_LABEL = 1018,
    ID_NAME = 1019,
    ID_WEB = 1020,
    ID_PASSWORD = 1021,
    ID_SAVE = 1023,
    ID_LOAD = 1029,
    ID_TAKE = 1031,
    ID_CLOSE = 5101,
    ID_HELP = 5009,
  };
  // What the openers pass, and the results of a run (any other result: the
  // window's close box).
  static constexpr wxWindowID kOpenerId = 1;
  static constexpr const char* kOpenerTitle = "zuvalon_pro_eigenschaften";
  static constexpr int kResultTake = 5100;
  static constexpr int kResultClose = 5101;
  // The record's name field: 19 characters and a NUL.
  static constexpr std::size_t kNameChars = sizeof(adapterclients::pro::ProAdapterRecord::deviceName) - 1;

  // The title is always the dialog's own, whatever the opener passes.
  wDlgZVProPara(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxDEFAULT_DIALOG_STYLE);
  ~wDlgZVProPara() override;

  // Reads the record of the adapter at m_IpAddress, m_TcpPort into
  // m_Record: 0, or a result code for ZVProErrorText (-1 when the client
  // cannot be opened). A failed read leaves m_Record as it was.
  int ReadAdapter();

  // The record into the controls.
  void RecordToControls();
  // The controls into the record; false, with the record untouched, after
  // refusing a time-out or name that does not fit its field.
  bool ControlsToRecord();
  // True when m_Record holds an adapter's report (an opener's copy or a
  // read): only such a record is written back or taken over.
  bool HasRecord() const;

  // Set by the opener before the dialog is shown.
  adapterclients::pro::ProAdapterRecord m_Record{};
  std::uint32_t m_IpAddress = 0;  // network order
  std::uint16_t m_TcpPort = adapterclients::pro::kDefaultTcpPort;

 private:
  ProgramData& m_Data;

  void Build();
  void OnInit(wxInitDialogEvent& event);
  void OnHelp(wxCommandEvent& event);
  void OnLoad(wxCommandEvent& event);
  void OnSave(wxCommandEvent& event);
  void OnTake(wxCommandEvent& event);
  void OnPassword(wxCommandEvent& event);
  void OnDhcpClicked(wxCommandEvent& event);
  void LoadFromAdapter();
  void SaveToAdapter();
  void ChangePassword();
  void OnDhcp();
  void EnableRecordButtons();
  // The record with the password written to the adapter: over TCP, once
  // more by broadcast when TCP got no answer. The result of the last write.
  int WriteRecord();

  wxCheckBox* m_ckDhcp = nullptr;
  wxStaticText* m_stTimeout = nullptr;
  wxTextCtrl* m_ebTimeout = nullptr;
  wxTextCtrl* m_ebStatIpAddress = nullptr;
  wxTextCtrl* m_ebCurrIpAddress = nullptr;
  wxTextCtrl* m_ebStatSubnet = nullptr;
  wxTextCtrl* m_ebCurrSubnet = nullptr;
  wxTextCtrl* m_ebStatGateway = nullptr;
  wxTextCtrl* m_ebCurrGateway = nullptr;
  wxStaticText* m_stName = nullptr;
  wxTextCtrl* m_ebZuvalonName = nullptr;
  wxCheckBox* m_ckWebIntf = nullptr;
  wxButton* m_btSave = nullptr;
  wxButton* m_btOK = nullptr;
  wxButton* m_btHelp = nullptr;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
