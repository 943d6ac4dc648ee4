// The redundant connection dialog: edits one redundant connection (its two
// flag groups and the device, PLC, rack, slot and times of both paths).
// Opened by the redundant-connection panel through the entry openers.
#pragma once

#include "config/frame/conn_entry_dialog.h"
#include "params/plc_connection_blocks.h"

namespace config {

class wPageRedConn : public wConnEntryDialog {
 public:
  enum {
    ID_PANEL = 1007,
    ID_HCPU = 1111,
    ID_BOTH = 1112,
    ID_ON_DEMAND = 1113,
    ID_NORMAL = 1119,
    ID_ONLY_PRIMARY = 1120,
    ID_ONLY_SECONDARY = 1121,
    ID_DEV1 = 1099,
    ID_PLC1 = 1100,
    ID_RACK1 = 1101,
    ID_SLOT1 = 1125,
    ID_KEEP1 = 1128,
    ID_RETRY1 = 1131,
    ID_DEV2 = 1217,
    ID_PLC2 = 1218,
    ID_RACK2 = 1219,
    ID_SLOT2 = 1220,
    ID_KEEP2 = 1221,
    ID_RETRY2 = 1222,
  };

  wPageRedConn(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = wxDEFAULT_DIALOG_STYLE);
  ~wPageRedConn() override;

  params::RedConnEntry* m_pRedConn = nullptr;

 protected:
  void OnRadio(wxCommandEvent& event);
  // A group whose stored bits no button offers (12, 3) keeps them until
  // the user picks a button of that group.
  bool m_bModeKept = false;
  bool m_bTestKept = false;

  bool LoadEntry() override;
  bool CheckEntry() override;
  bool StoreEntry() override;

  wxDECLARE_CLASS(wPageRedConn);
};

}  // namespace config
