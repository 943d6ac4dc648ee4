#include "config/frame/window_functions.h"

#include <wx/accel.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace config {
namespace {

void Fit(wxWindow* window, bool everyStatic) {
  if (window == nullptr) return;
  window->Freeze();
  for (wxWindow* child : window->GetChildren()) {
    if (auto* text = dynamic_cast<wxStaticText*>(child)) {
      if (everyStatic || !text->HasFlag(wxST_NO_AUTORESIZE)) text->SetInitialSize(wxDefaultSize);
    } else if (auto* check = dynamic_cast<wxCheckBox*>(child)) {
      check->SetInitialSize(wxDefaultSize);
    } else {
      Fit(child, everyStatic);
    }
  }
  window->Thaw();
}

int PageIndex(wxNotebook* notebook, wxWindow* page) {
  for (size_t i = 0; i < notebook->GetPageCount(); ++i)
    if (notebook->GetPage(i) == page) return static_cast<int>(i);
  return wxNOT_FOUND;
}

}  // namespace

void FitLabelsToText(wxWindow* window) { Fit(window, false); }

void FitAllLabelsToText(wxWindow* window) { Fit(window, true); }

double FieldHeightScale(wxWindow* parent, int layoutFieldHeight) {
  auto* probe = new wxTextCtrl(parent, wxID_ANY);
  const int best = probe->GetBestSize().y;
  delete probe;
  return layoutFieldHeight > 0 ? std::max(1.0, static_cast<double>(best) / layoutFieldHeight)
                               : 1.0;
}

bool AddNotebookPageOnce(wxNotebook* notebook, wxWindow* page, const wxString& title) {
  if (notebook == nullptr) return false;
  if (PageIndex(notebook, page) != wxNOT_FOUND) return true;
  // GTK keeps a page hidden that was hidden when it entered the notebook.
  if (page != nullptr) page->Show();
  return notebook->AddPage(page, title, false);
}

bool InsertNotebookPageOnce(wxNotebook* notebook, size_t index, wxWindow* page,
                            const wxString& title) {
  if (notebook == nullptr) return false;
  if (PageIndex(notebook, page) != wxNOT_FOUND) return true;
  if (index > notebook->GetPageCount()) index = notebook->GetPageCount();
  if (page != nullptr) page->Show();
  return notebook->InsertPage(index, page, title, false);
}

bool RemoveNotebookPage(wxNotebook* notebook, wxWindow* page) {
  if (notebook == nullptr) return false;
  const int index = PageIndex(notebook, page);
  if (index == wxNOT_FOUND) return false;
  const bool removed = notebook->RemovePage(static_cast<size_t>(index));
  if (removed) page->Hide();
  return removed;
}

wxNotebook* SelectNotebookPage(wxNotebook* notebook, wxWindow* page) {
  if (notebook == nullptr) return nullptr;
  const int index = PageIndex(notebook, page);
  if (index == wxNOT_FOUND) return nullptr;
  notebook->SetSelection(static_cast<size_t>(index));
  return dynamic_cast<wxNotebook*>(notebook->GetCurrentPage());
}

int GetWindowOffset(wxWindow* a, wxWindow* b, int* dy) {
  const wxPoint pa = a->GetPosition(), pb = b->GetPosition();
  if (dy != nullptr) *dy = pa.y - pb.y;
  return pa.x - pb.x;
}

void MoveWindowBy(wxWindow* window, int dx, int dy) {
  if (window == nullptr) return;
  window->Move(window->GetPosition() + wxPoint(dx, dy));
}

void ResizeWindowBy(wxWindow* window, int dw, int dh) {
  if (window == nullptr) return;
  window->SetSize(window->GetSize() + wxSize(dw, dh));
}

void AddHelpAccelerator(wxDialog* dialog, int commandId, bool hasHelp) {
  if (!hasHelp || dialog == nullptr) return;
  wxAcceleratorEntry entry(wxACCEL_NORMAL, WXK_F1, commandId);
  dialog->SetAcceleratorTable(wxAcceleratorTable(1, &entry));
}

void OnCloseWindow(wxCloseEvent& event) {
  auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
  if (window == nullptr) return;
  // A modal dialog lives on its opener's stack: deleting it here (even
  // deferred) would leave the opener with a dead object.
  if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog != nullptr && dialog->IsModal()) {
    dialog->EndModal(0);
    return;
  }
  window->Destroy();
}

}  // namespace config
