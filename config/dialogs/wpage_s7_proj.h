// The projected connection dialog: edits one project connection of a
// device block (PLC number, or an IP or MAC target handed in and out by the
// project-connection page) or one S7 connection over industrial Ethernet of
// the type-0 panel. Opened through the entry openers.
#pragma once

#include <wx/string.h>

#include <cstdint>

#include "config/frame/conn_entry_dialog.h"
#include "params/conn_entries.h"
#include "params/ethernet_blocks.h"

namespace config {

class wPageS7Proj : public wConnEntryDialog {
 public:
  enum {
    ID_PANEL = 1001,
    ID_ST_ADDRESS = 1182,
    ID_ADDRESS = 1183,
    ID_ST_PORT = 1188,
    ID_PORT = 1189,
    ID_ST_TYP = 1147,
    ID_TYP = 1148,
    ID_LOCAL_IP = 1192,
    ID_ST_LOCAL_IP = 1191,
    ID_GROUP_LOCAL = 1152,
    ID_ST_LRES = 1018,
    ID_LRES = 1021,
    ID_ST_LRACK = 1141,
    ID_LRACK = 1142,
    ID_ST_LSLOT = 1143,
    ID_LSLOT = 1144,
    ID_GROUP_REMOTE = 1174,
    ID_ST_RRES = 1175,
    ID_RRES = 1178,
    ID_ST_RRACK = 1176,
    ID_RRACK = 1179,
    ID_ST_RSLOT = 1177,
    ID_RSLOT = 1180,
  };

  wPageS7Proj(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxDEFAULT_DIALOG_STYLE);
  ~wPageS7Proj() override;

  params::ProjectedConnEntry* m_pProjected = nullptr;
  params::S7ConnIeEntry* m_pConnIe = nullptr;
  wxString m_strAddress;
  std::uint16_t m_nPortNr = 102;
  wxString m_strLocalIP;
  bool m_bShowType = true;
  bool m_bShowPort = false;
  bool m_bIpMode = false;
  bool m_bMacMode = false;

 protected:
  bool LoadEntry() override;
  void ApplyModes() override;
  bool CheckEntry() override;
  bool StoreEntry() override;

 private:
  void LoadBytes(std::uint8_t locRes, std::uint8_t locRack, std::uint8_t locSlot,
                 std::uint8_t remRes, std::uint8_t remRack, std::uint8_t remSlot);
  void StoreBytes(std::uint8_t& locRes, std::uint8_t& locRack, std::uint8_t& locSlot,
                  std::uint8_t& remRes, std::uint8_t& remRack, std::uint8_t& remSlot);

  wxStaticText* m_stAddress = nullptr;
  wxTextCtrl* m_ebAddress = nullptr;
  wxTextCtrl* m_ebPortNr = nullptr;
  wxComboBox* m_cbTyp = nullptr;
  wxTextCtrl* m_ebIPAddressLocal = nullptr;
  wxTextCtrl* m_ebLocRes = nullptr;
  wxTextCtrl* m_ebLocRack = nullptr;
  wxTextCtrl* m_ebLocSlot = nullptr;
  wxTextCtrl* m_ebRemRes = nullptr;
  wxTextCtrl* m_ebRemRack = nullptr;
  wxTextCtrl* m_ebRemSlot = nullptr;

  wxDECLARE_CLASS(wPageS7Proj);
};

}  // namespace config
