// What the two teleservice panels (AT modem and TAPI line) share: the
// notebook with their three own pages and the target page, the station and
// connection settings, ring count, redial settings and own location, the
// connection-type switch of the list pages and the size rule of the pages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/frame/wdlg_base.h"
#include "config/frame/kept_value.h"
#include "config/frame/panel_build.h"
#include "config/model/line_panel_rules.h"
#include "params/teleservice_blocks.h"

class wxComboBox;
class wxNotebook;
class wxPanel;
class wxTextCtrl;

namespace config {

class wPageTS4;

// The modem settings' lists select one-byte codes.
template <bool (*Select)(wxComboBox*, std::int8_t)>
bool SelectByteCode(wxComboBox* combo, std::int32_t code) {
  return Select(combo, ModemByteCode(code));
}

class wDlgTeleservice : public wDlgBase {
 public:
  enum {
    ID_NOTEBOOK = 1001,
    ID_INTERFACE_PAGE = 1002,
    ID_MODEM_PAGE = 1178,
    ID_LOCATION_PAGE = 1216,
    ID_TARGET_PAGE = 1,
    ID_TIMEOUT = 1163,
    ID_CONN = 1268,
    ID_RING = 1205,
    ID_RETRIES = 1212,
    ID_RETRY_DELAY = 1215,
    ID_MIN_TIMEOUT = 1271,
    ID_OWN_COUNTRY = 1222,
    ID_OWN_CITY = 1225,
    ID_OWN_LOCAL = 1228,
    ID_LINE_INTERNATIONAL = 1254,
    ID_LINE_NATIONAL = 1255,
    ID_LINE_LOCAL = 1256,
  };

  ~wDlgTeleservice() override;

  wxNotebook* Notebook() const { return m_Notebook; }
  wPageTS4* TargetPage() const { return m_pTargetPage; }

 protected:
  // The fields that both blocks hold under the same names.
  struct SharedFields {
    params::TeleserviceHead& head;
    std::uint8_t& autoAnswer;
    params::TeleserviceDialing& dialing;
    params::TeleserviceNumbers& numbers;
  };

  wDlgTeleservice(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                  const wxSize& size, long style);

  // Construction steps 3 to 6 and the shared lists of step 7: the panel's
  // first two pages from its tables, the location page, the target page,
  // the base's pages, the label fitting and the size.
  template <std::size_t N1, std::size_t N2>
  void CreatePages(PanelBuild& build, const wxSize& size, const PanelCtrl (&interfacePage)[N1],
                   const PanelCtrl (&modemPage)[N2]) {
    CreatePages(build, size, interfacePage, N1, modemPage, N2);
  }
  void CreatePages(PanelBuild& build, const wxSize& size, const PanelCtrl* interfacePage,
                   std::size_t interfaceCount, const PanelCtrl* modemPage, std::size_t modemCount);
  void AddTargetPage();

  void LoadShared(const SharedFields& fields);
  void StoreShared(const SharedFields& fields);

  wxComboBox* Combo(int id) const;
  wxTextCtrl* Text(int id) const;

 private:
  void OnSize(wxSizeEvent& event);
  void OnConnType(wxCommandEvent& event);
  void ShowConnPages(std::int32_t connType);

  wxNotebook* m_Notebook = nullptr;
  wxPanel* m_Pages[3] = {};
  wPageTS4* m_pTargetPage = nullptr;
  KeptValue m_ConnTyp;
  KeptValue m_AutoAnswer;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
