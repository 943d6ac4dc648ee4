// The panel of the PROFIBUS boards (cifX, CIF, Softing), which the three
// board panel classes share: one page with the board (and cifX channel)
// list, the station, network and connection groups and the keep-card box or
// the applet button, built from one table; the load and store of their
// blocks' common fields and the handlers of the bus group. Each board panel
// class gives its device type's shape (model/bus_panel_rules) and the
// fields of its block.
#pragma once

#include <cstdint>

#include "config/frame/kept_value.h"
#include "config/model/bus_panel_rules.h"
#include "config/panels/wdlg_bus_panel.h"
#include "params/bus_head.h"

class wxComboBox;
class wxNotebook;
class wxPanel;
class wxTextCtrl;

namespace config {

// Ids of the board panels' controls (the same in all three).
enum BoardPanelId {
  kBoardNotebook = 1003,
  kBoardPage = 1004,
  kBoardLocalGroup = 1008,
  kBoardLabel = 1009,
  kBoardList = 1075,
  kBoardChannelLabel = 1079,
  kBoardChannelList = 1080,
  kBoardKeepCard = 1076,       // CIF and cifX: the keep-card box
  kBoardAppletButton = 1076,   // Softing: the applet button
  kBoardStationGroup = 1027,
  kBoardPgLabel = 1028,
  kBoardPgAdr = 1030,
  kBoardTimeoutLabel = 1029,
  kBoardTimeout = 1031,
  kBoardNetGroup = 1061,
  kBoardBaudLabel = 1062,
  kBoardBaud = 1065,
  kBoardHsaLabel = 1063,
  kBoardHsa = 1066,
  kBoardProfileLabel = 1064,
  kBoardProfile = 1067,
  kBoardAdvancedPpi = 1077,
  kBoardBusPara = 1068,
  kBoardConnGroup = 1072,
  kBoardConnLabel = 1073,
  kBoardConn = 1074,
};

// The fields of a device's block that the board panels edit.
struct BoardFields {
  params::BusHead* bus = nullptr;
  std::int32_t* boardNr = nullptr;
  std::int32_t* channelNr = nullptr;  // cifX only
};

class wDlgBoard : public wDlgBusPanel {
 public:
  ~wDlgBoard() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

 protected:
  wDlgBoard(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
            const wxSize& size, long style, const BoardPanelShape& shape);

  // The block of the device; all null for a bad index.
  virtual BoardFields Fields(std::int32_t device) = 0;

 private:
  void OnFlashParas(wxCommandEvent& event);

  BoardPanelShape m_Shape;
  wxComboBox* m_cbBoard = nullptr;
  wxComboBox* m_cbChannel = nullptr;
  wxTextCtrl* m_ebTimeout = nullptr;
  KeptValue m_BoardNr, m_ChannelNr;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
