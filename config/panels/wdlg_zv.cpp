/*
 * Supplies the ids, texts and event table with which wDlgZVClassic builds and runs the panel for
 * device type 2. The base class does the loading, storing and handling of events.
 */
#include "config/panels/wdlg_zv.h"

namespace config {
namespace {

// The ids are taken by position, as PageTable reads ids[role], so their order must be that of
// ZvRole; a swapped pair would give two controls each other's id and events. The false selects
// block2 and makes the second check box the single-master box.
constexpr ZvPanelShape kShape = {
    wDlgZV::kDeviceType, false, "zuvalon", wDlgZV::ID_NOTEBOOK, wDlgZV::ID_PAGE,
    {wDlgZV::ID_LOCAL_GROUP, wDlgZV::ID_IP_LABEL, wDlgZV::ID_IP_ADDRESS, wDlgZV::ID_FLASH_PARAS,
     wDlgZV::ID_TS_INET, wDlgZV::ID_TS_INET_PORT_LABEL, wDlgZV::ID_TS_INET_PORT,
     wDlgZV::ID_STATION_GROUP, wDlgZV::ID_SINGLE_MASTER, wDlgZV::ID_PG_LABEL, wDlgZV::ID_PG_ADR,
     wDlgZV::ID_TIMEOUT_LABEL, wDlgZV::ID_TIMEOUT, wDlgZV::ID_NET_GROUP, wDlgZV::ID_BAUD_LABEL,
     wDlgZV::ID_BAUD, wDlgZV::ID_HSA_LABEL, wDlgZV::ID_HSA, wDlgZV::ID_PROFILE_LABEL,
     wDlgZV::ID_PROFILE, wDlgZV::ID_ADVANCED_PPI, wDlgZV::ID_BUS_PARA, wDlgZV::ID_CONN_GROUP,
     wDlgZV::ID_CONN_LABEL, wDlgZV::ID_CONN, wDlgZV::ID_PROPERTIES, wDlgZV::ID_SEARCH}};

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgZV, wDlgZVClassic)
  EVT_SIZE(wDlgZV::OnSize)
  EVT_BUTTON(wDlgZV::ID_SEARCH, wDlgZV::OnSearch)
  EVT_BUTTON(wDlgZV::ID_PROPERTIES, wDlgZV::OnProperties)
  EVT_COMBOBOX(wDlgZV::ID_CONN, wDlgZV::OnConnType)
  EVT_BUTTON(wDlgZV::ID_BUS_PARA, wDlgZV::OnBusPara)
  EVT_COMBOBOX(wDlgZV::ID_PROFILE, wDlgZV::OnProfile)
  EVT_COMBOBOX(wDlgZV::ID_HSA, wDlgZV::OnHsa)
  EVT_CHECKBOX(wDlgZV::ID_TS_INET, wDlgZV::OnTsInet)
  EVT_CHECKBOX(wDlgZV::ID_FLASH_PARAS, wDlgZV::OnFlashParas)
wxEND_EVENT_TABLE()
// clang-format on

wDlgZV::wDlgZV(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
               const wxSize& size, long style)
    : wDlgZVClassic(data, parent, id, title, pos, size, style, kShape) {}

wDlgZV::~wDlgZV() = default;

}  // namespace config
