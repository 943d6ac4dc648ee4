/*
 * Shows one line of text and leaves loading and storing to wDlgBase.
 */
#include "config/panels/wdlg_empty.h"

#include <wx/stattext.h>

#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"

namespace config {

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgEmpty, wDlgBase)
wxEND_EVENT_TABLE()
// clang-format on

wDlgEmpty::wDlgEmpty(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style)
    : wDlgBase(data, parent, id, title, pos, size, style) {
  // The text is a child of this window, so wxWidgets deletes it together with the panel; the
  // member does not own it.
  m_stNone = new wxStaticText(this, wxID_ANY, Tr("keine einstellungen moeglich."), wxDefaultPosition,
                              wxDefaultSize, 0, "m_stNone");
  FitLabelsToText(this);
}

wDlgEmpty::~wDlgEmpty() = default;

}  // namespace config
