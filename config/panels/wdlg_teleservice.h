// What the two teleservice panels (AT modem and TAPI line) share: the
// notebook with their three own pages and the target page, the station and
// connection settings, ring count, redial settings and own location, the
// connection-type switch of the list pages and the size rule of the pages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/frame/wdlg_base.h"
#include "config/panels/panel_builder.h"
#include "params/teleservice_blocks.h"

class wxComboBox;
class wxNotebook;
class wxTextCtrl;

namespace config {

class wPageTS4;

class wDlgTeleservice : public wDlgBase {
 public:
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

  wDlgTeleservice(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                  const wxSize& size, long style);

  // Construction steps 3 to 6: the panel's first two pages from its tables,
  // the shared location page, the target page, the base's pages, the
  // label fitting and the size; then the shared combos are filled.
  void CreatePages(const PanelCtrl* interfacePage, std::size_t interfaceCount,
                   const PanelCtrl* modemPage, std::size_t modemCount);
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
  wPageTS4* m_pTargetPage = nullptr;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
