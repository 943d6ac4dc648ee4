/*
 * Adapts the shared search dialog to the classic adapters. The constructor sets title, columns and
 * window once the base part exists, and the event table routes the buttons and row activation to
 * short handlers that call the base class's classic operations. The base class learns the
 * permitted kinds and the start mode through two overridden virtual methods.
 */
#include "config/adapters/wdlg_zv_search.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/listctrl.h>

#include "config/model/program_options.h"
#include "config/frame/program_data.h"
#include "config/frame/wx_texts.h"

namespace config {

wxIMPLEMENT_CLASS(wDlgZVSearch, wDlgZVProSearch);

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgZVSearch, wDlgZVProSearch)
  EVT_BUTTON(wDlgZVProSearch::ID_CLOSE, wDlgZVSearch::OnClassicClose)
  EVT_INIT_DIALOG(wDlgZVSearch::OnInitClassicSearch)
  EVT_LIST_ITEM_ACTIVATED(wDlgZVProSearch::ID_LIST, wDlgZVSearch::OnClassicRowActivated)
  EVT_BUTTON(wDlgZVProSearch::ID_SET, wDlgZVSearch::OnClassicSet)
  EVT_BUTTON(wDlgZVProSearch::ID_SEARCH, wDlgZVSearch::OnClassicSearch)
wxEND_EVENT_TABLE()
// clang-format on

wDlgZVSearch::wDlgZVSearch(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos, const wxSize& size, long style)
    : wDlgZVProSearch(data, parent, id, title, pos, size, style) {
  // These steps belong in this constructor: while the base constructor runs, virtual calls do not
  // yet reach this class's overrides.
  SetTitle(Tr("angeschlossene_zuvalons"));
  SetupClassicColumns();
  const ProgramOptions* options = Options();
  SetUpWindow(options != nullptr && options->IsZVConfig());
}

wDlgZVSearch::~wDlgZVSearch() = default;

bool wDlgZVSearch::IsOwnStartMode() const {
  const ProgramOptions* options = Options();
  return options != nullptr && options->IsZVConfig();
}

// Reads the two public flags at each call, so an opener can change them after construction.
std::pair<bool, bool> wDlgZVSearch::AllowedKinds() const { return {m_AllowZV, m_AllowZV50}; }

void wDlgZVSearch::OnInitClassicSearch(wxInitDialogEvent& event) { OnInitSearch(event); }

void wDlgZVSearch::OnClassicClose(wxCommandEvent&) { CloseOrEnd(); }

void wDlgZVSearch::OnClassicRowActivated(wxListEvent&) {
  // Activating a row does nothing while a typed address is in use.
  if (!UsesTypedAddress()) OpenClassicProperties();
}

void wDlgZVSearch::OnClassicSet(wxCommandEvent&) { OpenClassicProperties(); }

void wDlgZVSearch::OnClassicSearch(wxCommandEvent&) { SearchClassicAdapters(); }

}  // namespace config
