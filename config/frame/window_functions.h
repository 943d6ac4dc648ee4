// Small window functions that the main window, the panels and every dialog
// of the configuration program share: fitting labels to their translated
// texts, notebook pages added once, relative geometry, F1 for help, and the
// shared close handler.
#pragma once

#include <wx/button.h>
#include <wx/event.h>

class wxListCtrl;
class wxTextCtrl;
class wxWindow;
class wxNotebook;
class wxDialog;
class wxString;

namespace config {

// The style of the small "..." chooser buttons: without the toolkit's
// padding, which leaves no room for the text in their 25 pixels.
inline constexpr long kChooserStyle = wxBU_EXACTFIT;

void FitLabelsToText(wxWindow* window);
void FitAllLabelsToText(wxWindow* window);
// Lets a window laid out at fixed positions fit its texts in any font, as
// dialog units would: every control whose text (label, button text, group
// title, longest list entry) needs more width than it has is widened; the
// controls right of it move as a column where its row would overlap; where
// a control is taller than its row's pitch allows (the toolkit's combo
// boxes and spin fields), the rows below it move down; group boxes,
// panels, notebooks and the window itself grow to hold what moved. A
// layout that fits its font stays as it is. Buttons show our texts, also
// those with a standard id. Call it once the window's controls carry their
// translated texts. It computes from the layout's positions and the
// texts' measures, never from sizes the toolkit has yet to apply, so that
// fitting again at any later moment changes nothing.
void FitWindowToTexts(wxWindow* window);
// The client size FitWindowToTexts gave a top-level window, wxDefaultSize
// before it has fitted it. The toolkit may apply it some time later.
wxSize FittedClientSize(const wxWindow* window);
// Keeps a top-level window within the work area of the display it is on:
// no wider or taller than that area, and moved back where it reaches past
// an edge (centred while wider than the screen, it lay partly left of it).
// A window manager would do so; without one nothing else does.
void KeepOnDisplay(wxWindow* window);
// The width to give a report list's column: the layout's width, or more
// where the column's title needs it in this font and language. A width of
// 0 (a hidden column) stays 0.
int ColumnWidthForTitle(wxListCtrl* list, const wxString& title, int width);
// Every shown column of a report list at least as wide as its title and its
// widest value (never narrower than it is); call it after the columns are
// set and whenever rows were filled.
void FitColumnsToTexts(wxListCtrl* list);
// The widest value a one-line field is given (an address field: the widest
// address there is): the fitting leaves the field room for it in its font.
// A window fitted already is fitted again when the field needs more room.
void FitFieldToValue(wxTextCtrl* field, const wxString& widest);
bool AddNotebookPageOnce(wxNotebook* notebook, wxWindow* page, const wxString& title);
bool InsertNotebookPageOnce(wxNotebook* notebook, size_t index, wxWindow* page,
                            const wxString& title);
bool RemoveNotebookPage(wxNotebook* notebook, wxWindow* page);
wxNotebook* SelectNotebookPage(wxNotebook* notebook, wxWindow* page);
int GetWindowOffset(wxWindow* a, wxWindow* b, int* dy = nullptr);
void MoveWindowBy(wxWindow* window, int dx, int dy);
void ResizeWindowBy(wxWindow* window, int dw, int dh);
// The factor by which the toolkit's text fields are taller than a layout's
// field height (at least 1): the windows laid out at fixed positions
// stretch every vertical position by it.
double FieldHeightScale(wxWindow* parent, int layoutFieldHeight);
// F1 sends the command id, when help exists (hasHelp) and a dialog is given.
void AddHelpAccelerator(wxDialog* dialog, int commandId, bool hasHelp);

// The close handler of the panels, pages and dialogs: a modal dialog's run
// ends (result 0, nothing stored) and its opener deletes it; any other
// window destroys itself.
void OnCloseWindow(wxCloseEvent& event);

}  // namespace config
