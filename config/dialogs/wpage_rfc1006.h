// The RFC 1006 connection dialog: edits one RFC 1006 connection (partner
// address and port, own address, local and remote TSAP as ASCII and hex
// kept in step); in passive mode only the own address (read-only) and the
// local port. Opened by the RFC 1006 panel through the entry openers.
#pragma once

#include "config/frame/conn_entry_dialog.h"
#include "params/ethernet_blocks.h"

namespace config {

class wPageRfc1006 : public wConnEntryDialog {
 public:
  enum {
    ID_GROUP_CONN = 1017,
    ID_ST_REMOTE_IP = 1018,
    ID_REMOTE_IP = 1021,
    ID_ST_PORT = 1124,
    ID_PORT = 1126,
    ID_ST_LOCAL_IP = 1136,
    ID_LOCAL_IP = 1137,
    ID_GROUP_TSAP = 1059,
    ID_ST_ASC = 1060,
    ID_ST_HEX = 1061,
    ID_ST_LOC = 1062,
    ID_LOC_ASC = 1063,
    ID_LOC_HEX = 1064,
    ID_ST_REM = 1065,
    ID_REM_ASC = 1066,
    ID_REM_HEX = 1067,
  };

  wPageRfc1006(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  ~wPageRfc1006() override;

  params::Rfc1006ConnEntry* m_pRfc1006 = nullptr;
  bool m_bShowPort = false;
  bool m_bPassive = false;
  bool m_bLoaded = false;

 protected:
  bool LoadEntry() override;
  void ApplyModes() override;
  bool CheckEntry() override;
  bool StoreEntry() override;

 private:
  void OnAsciiChanged(wxCommandEvent& event);
  void OnHexChanged(wxCommandEvent& event);

  wxTextCtrl* m_ebIPAddressRemote = nullptr;
  wxStaticText* m_stPort = nullptr;
  wxTextCtrl* m_ebPort = nullptr;
  wxTextCtrl* m_ebIPAddressLocal = nullptr;
  wxTextCtrl* m_ebLocSendAsc = nullptr;
  wxTextCtrl* m_ebLocSendHex = nullptr;
  wxTextCtrl* m_ebRemSendAsc = nullptr;
  wxTextCtrl* m_ebRemSendHex = nullptr;

  wxDECLARE_CLASS(wPageRfc1006);
};

}  // namespace config
