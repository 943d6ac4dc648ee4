// What the PROFIBUS board panels (cifX, CIF, Softing) share: one page with
// the board (and cifX channel) list, the station, network and connection
// groups, the keep-card box or the applet button, built from one table, and
// the load and store of their blocks' common fields. Each panel class owns
// one and forwards its events to it.
#pragma once

#include <wx/gdicmn.h>

#include <cstdint>

#include "config/panels/bus_para_group.h"
#include "config/panels/kept_value.h"
#include "params/bus_head.h"

class wxComboBox;
class wxNotebook;
class wxPanel;
class wxTextCtrl;

namespace config {

class wDlgBase;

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

struct BoardPanelShape {
  std::int32_t deviceType;
  const char* pageKey;
  int boardCount;     // the board list offers 0 to boardCount - 1
  bool channel;       // cifX: the channel list, 0 to 5
  bool keepCard;      // CIF and cifX: the keep-card box
  bool appletButton;  // Softing: the applet button below the connection group
};

class BoardPanelParts {
 public:
  explicit BoardPanelParts(const BoardPanelShape& shape);

  // Construction steps 2 to 8 on the panel.
  void Build(wDlgBase& panel, const wxSize& size);

  // The block's fields into the controls and back; channel is null for a
  // block without one.
  void Load(wDlgBase& panel, const params::BusHead& bus, std::int32_t boardNr,
            const std::int32_t* channelNr);
  void Store(params::BusHead& bus, std::int32_t& boardNr, std::int32_t* channelNr) const;

  void OnSize(const wxSize& size);
  void OnConnType(wDlgBase& panel);
  BusParaGroup& Bus() { return m_Bus; }

 private:
  void ShowListPages(wDlgBase& panel, std::int32_t connType);

  BoardPanelShape m_Shape;
  wxNotebook* m_Notebook = nullptr;
  wxPanel* m_Page = nullptr;
  wxComboBox* m_cbBoard = nullptr;
  wxComboBox* m_cbChannel = nullptr;
  wxTextCtrl* m_ebTimeout = nullptr;
  wxComboBox* m_cbConn = nullptr;
  BusParaGroup m_Bus;
  KeptValue m_BoardNr, m_ChannelNr, m_ConnTyp;
};

}  // namespace config
