// The adapter search dialogs that the adapter configuration modes open as
// their first window. They hold no controls yet; closing one ends the
// program.
#pragma once

#include <wx/dialog.h>

namespace config {

class wDlgZVSearch : public wxDialog {
 public:
  wDlgZVSearch(wxWindow* parent, wxWindowID id, const wxString& title,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = wxDEFAULT_DIALOG_STYLE);

  wxDECLARE_CLASS(wDlgZVSearch);
};

class wDlgZVProSearch : public wxDialog {
 public:
  wDlgZVProSearch(wxWindow* parent, wxWindowID id, const wxString& title,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                  long style = wxDEFAULT_DIALOG_STYLE);

  wxDECLARE_CLASS(wDlgZVProSearch);
};

}  // namespace config
