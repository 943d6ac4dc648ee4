/*
 * Supplies the ids, texts and event table with which wDlgZVClassic builds and runs the panel for
 * device type 17. Unlike the type 2 panel it also routes the second check box, here the automatic
 * detection, to a handler.
 */
#include "config/panels/wdlg_zv50.h"

namespace config {
namespace {

// The order must be that of ZvRole. The three groups and two labels given as wxID_ANY cannot be
// found by id; the base class reaches them through the windows it keeps by role. The true selects
// block17 and the automatic-detection box.
constexpr ZvPanelShape kShape = {
    wDlgZV50::kDeviceType, true, "zuvalon_50", wDlgZV50::ID_NOTEBOOK, wDlgZV50::ID_PAGE,
    {wxID_ANY, wxID_ANY, wDlgZV50::ID_IP_ADDRESS, wDlgZV50::ID_FLASH_PARAS, wDlgZV50::ID_TS_INET,
     wDlgZV50::ID_TS_INET_PORT_LABEL, wDlgZV50::ID_TS_INET_PORT, wxID_ANY, wDlgZV50::ID_AUTODETECT,
     wxID_ANY, wDlgZV50::ID_PG_ADR, wDlgZV50::ID_TIMEOUT_LABEL, wDlgZV50::ID_TIMEOUT, wxID_ANY,
     wDlgZV50::ID_BAUD_LABEL, wDlgZV50::ID_BAUD, wDlgZV50::ID_HSA_LABEL, wDlgZV50::ID_HSA,
     wDlgZV50::ID_PROFILE_LABEL, wDlgZV50::ID_PROFILE, wDlgZV50::ID_ADVANCED_PPI,
     wDlgZV50::ID_BUS_PARA, wDlgZV50::ID_CONN_GROUP, wDlgZV50::ID_CONN_LABEL, wDlgZV50::ID_CONN,
     wDlgZV50::ID_PROPERTIES, wDlgZV50::ID_SEARCH}};

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgZV50, wDlgZVClassic)
  EVT_SIZE(wDlgZV50::OnSize)
  EVT_BUTTON(wDlgZV50::ID_SEARCH, wDlgZV50::OnSearch)
  EVT_BUTTON(wDlgZV50::ID_PROPERTIES, wDlgZV50::OnProperties)
  EVT_COMBOBOX(wDlgZV50::ID_CONN, wDlgZV50::OnConnType)
  EVT_BUTTON(wDlgZV50::ID_BUS_PARA, wDlgZV50::OnBusPara)
  EVT_COMBOBOX(wDlgZV50::ID_PROFILE, wDlgZV50::OnProfile)
  EVT_COMBOBOX(wDlgZV50::ID_HSA, wDlgZV50::OnHsa)
  EVT_CHECKBOX(wDlgZV50::ID_AUTODETECT, wDlgZV50::OnAutodetect)
  EVT_CHECKBOX(wDlgZV50::ID_TS_INET, wDlgZV50::OnTsInet)
  EVT_CHECKBOX(wDlgZV50::ID_FLASH_PARAS, wDlgZV50::OnFlashParas)
wxEND_EVENT_TABLE()
// clang-format on

wDlgZV50::wDlgZV50(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style)
    : wDlgZVClassic(data, parent, id, title, pos, size, style, kShape) {}

wDlgZV50::~wDlgZV50() = default;

}  // namespace config
