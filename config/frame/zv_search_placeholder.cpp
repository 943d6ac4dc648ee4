/*
 * Gives two dialog classes their wx class information and constructors that add no controls, only
 * the shared close handler.
 */
#include "config/frame/zv_search_placeholder.h"

#include "config/frame/window_functions.h"

namespace config {

// Provides run-time type checks such as wxDynamicCast, but no creation by class name.
wxIMPLEMENT_CLASS(wDlgZVSearch, wxDialog);

wxIMPLEMENT_CLASS(wDlgZVProSearch, wxDialog);

wDlgZVSearch::wDlgZVSearch(wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog") {
  Bind(wxEVT_CLOSE_WINDOW, &config::OnCloseWindow);
}

wDlgZVProSearch::wDlgZVProSearch(wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog") {
  Bind(wxEVT_CLOSE_WINDOW, &config::OnCloseWindow);
}

}  // namespace config
