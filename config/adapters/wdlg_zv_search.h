// The search dialog of the classic adapters, over the PRO search dialog's
// window and operations: lists only the permitted adapter kinds. The two
// classic adapter panels open it modally with their kind; the classic
// adapter start mode opens it as the program's only window.
#pragma once

#include "config/adapters/wdlg_zv_pro_search.h"

namespace config {

class wDlgZVSearch : public wDlgZVProSearch {
 public:
  wDlgZVSearch(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = wxDEFAULT_DIALOG_STYLE);
  ~wDlgZVSearch() override;

  // The adapter kinds listed and parametrised: "ZV-" and "ZV5" type texts.
  bool m_AllowZV = true;
  bool m_AllowZV50 = true;

 protected:
  bool IsOwnStartMode() const override;
  std::pair<bool, bool> AllowedKinds() const override;

  void OnInitClassicSearch(wxInitDialogEvent& event);
  void OnClassicClose(wxCommandEvent& event);
  void OnClassicRowActivated(wxListEvent& event);
  void OnClassicSet(wxCommandEvent& event);
  void OnClassicSearch(wxCommandEvent& event);

 private:
  wxDECLARE_EVENT_TABLE();
  wxDECLARE_CLASS(wDlgZVSearch);
};

}  // namespace config
