#include "config/frame/window_functions.h"

#include <wx/accel.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <climits>
#include <vector>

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

// The gap left between a control and the next one of its row that had to
// move, how far left of that one a control may start and still belong to
// its column, and the room a group box title needs beside its text.
constexpr int kColumnGap = 6;
constexpr int kColumnSlack = 2;
constexpr int kBoxTitleMargin = 16;

// The width the control's text needs, 0 for a control without text.
int TextWidth(wxWindow* w) {
  if (auto* button = dynamic_cast<wxButton*>(w)) {
    if (button->GetLabel().empty()) return 0;
    // The text and the button's own padding, without the toolkit's
    // minimum button width.
    const long style = button->GetWindowStyleFlag();
    button->SetWindowStyleFlag(style | wxBU_EXACTFIT);
    button->InvalidateBestSize();
    const int width = button->GetBestSize().x;
    button->SetWindowStyleFlag(style);
    button->InvalidateBestSize();
    return width;
  }
  if (auto* text = dynamic_cast<wxStaticText*>(w)) {
    if (text->GetLabel().empty() ||
        text->HasFlag(wxST_ELLIPSIZE_END | wxST_ELLIPSIZE_MIDDLE | wxST_ELLIPSIZE_START))
      return 0;
    return text->GetBestSize().x;
  }
  if (dynamic_cast<wxCheckBox*>(w) != nullptr || dynamic_cast<wxRadioButton*>(w) != nullptr)
    return w->GetLabel().empty() ? 0 : w->GetBestSize().x;
  if (auto* box = dynamic_cast<wxStaticBox*>(w))
    return box->GetLabel().empty() ? 0 : box->GetTextExtent(box->GetLabelText()).x + kBoxTitleMargin;
  // A list's best width holds its longest entry beside the drop-down button.
  if (auto* combo = dynamic_cast<wxComboBox*>(w)) return combo->GetCount() > 0 ? combo->GetBestSize().x : 0;
  if (auto* choice = dynamic_cast<wxChoice*>(w)) return choice->GetCount() > 0 ? choice->GetBestSize().x : 0;
  return 0;
}

std::vector<wxWindow*> Siblings(wxWindow* parent) {
  std::vector<wxWindow*> children;
  for (wxWindow* child : parent->GetChildren())
    if (!child->IsTopLevel()) children.push_back(child);
  return children;
}

bool SameRow(const wxRect& a, const wxRect& b) {
  return a.y < b.y + b.height && b.y < a.y + a.height;
}

int RightmostChild(wxWindow* parent) {
  int right = 0;
  for (wxWindow* child : Siblings(parent)) right = std::max(right, child->GetRect().GetRight() + 1);
  return right;
}

// Widens the control to the width given (never narrows it).
void WidenTo(wxWindow* w, int width) {
  const wxRect r = w->GetRect();
  if (width > r.width) w->SetSize(r.x, r.y, width, r.height);
}

// A hidden control is out of the layout: a row a dialog's mode hides keeps
// its place under the rows that moved up into it, and must neither push nor
// cut them. It still moves with its column. A hidden panel or page takes
// turns with its siblings and counts.
bool InLayout(wxWindow* w) {
  return w->IsShown() || dynamic_cast<wxControl*>(w) == nullptr ||
         dynamic_cast<wxBookCtrlBase*>(w) != nullptr;
}

bool Frames(const wxWindow* box, const wxWindow* w) {
  return dynamic_cast<const wxStaticBox*>(box) != nullptr && box->GetRect().Contains(w->GetRect());
}

// When the control now reaches into the next control of its row, that
// control and everything right of it (its column and the columns beyond)
// move right by as much.
void MakeRoom(wxWindow* w) {
  wxWindow* parent = w->GetParent();
  if (parent == nullptr || w->IsTopLevel() || !InLayout(w)) return;
  const wxRect r = w->GetRect();
  int nearest = INT_MAX;
  for (wxWindow* s : Siblings(parent)) {
    const wxRect rs = s->GetRect();
    if (s != w && InLayout(s) && rs.x > r.x && SameRow(r, rs) && !Frames(s, w) && !Frames(w, s))
      nearest = std::min(nearest, rs.x);
  }
  if (nearest == INT_MAX) return;
  const int shift = r.x + r.width + kColumnGap - nearest;
  if (shift <= 0 || nearest >= r.x + r.width) return;
  for (wxWindow* s : Siblings(parent)) {
    const wxRect rs = s->GetRect();
    if (s != w && rs.x >= nearest - kColumnSlack) s->Move(rs.x + shift, rs.y);
  }
}

// A check box, radio button, label or button made as tall as the toolkit wants
// must not reach into the row below: it keeps the row's pitch.
void KeepRowPitch(const std::vector<wxWindow*>& children) {
  for (wxWindow* w : children) {
    if (dynamic_cast<wxCheckBox*>(w) == nullptr && dynamic_cast<wxRadioButton*>(w) == nullptr &&
        dynamic_cast<wxStaticText*>(w) == nullptr && dynamic_cast<wxButton*>(w) == nullptr)
      continue;
    const wxRect r = w->GetRect();
    int bottom = r.y + r.height;
    for (wxWindow* s : children) {
      const wxRect rs = s->GetRect();
      if (s == w || !InLayout(s) || Frames(s, w) || rs.y <= r.y || rs.y >= bottom) continue;
      if (rs.x < r.x + r.width && r.x < rs.x + rs.width) bottom = rs.y;
    }
    // Never lower than its text.
    const int textHeight = w->GetTextExtent(wxControl::RemoveMnemonics(w->GetLabel())).y;
    bottom = std::max(bottom, r.y + textHeight);
    if (bottom < r.y + r.height) w->SetSize(r.x, r.y, r.width, bottom - r.y);
  }
}

// Panels and notebooks hold controls; a control's own inner windows (a
// list's header, a spin field's buttons) are the toolkit's business.
bool IsContainer(wxWindow* w) {
  if (w->GetChildren().empty()) return false;
  return dynamic_cast<wxBookCtrlBase*>(w) != nullptr || dynamic_cast<wxControl*>(w) == nullptr;
}

void FitChildren(wxWindow* parent);

// A child window holding controls: its own controls first, then it grows
// by what its content grew, keeping the margin it had on the right.
void FitContainer(wxWindow* w) {
  const int slack = std::max(0, w->GetClientSize().x - RightmostChild(w));
  FitChildren(w);
  const int need = RightmostChild(w) + slack + (w->GetSize().x - w->GetClientSize().x);
  WidenTo(w, need);
  MakeRoom(w);
}

void FitChildren(wxWindow* parent) {
  const std::vector<wxWindow*> children = Siblings(parent);
  // Which controls each group box frames, and the margin it leaves right
  // of them, before anything moves.
  struct Frame {
    wxStaticBox* box;
    std::vector<wxWindow*> inside;
    int margin;
  };
  std::vector<Frame> frames;
  for (wxWindow* child : children) {
    auto* box = dynamic_cast<wxStaticBox*>(child);
    if (box == nullptr) continue;
    Frame f{box, {}, 0};
    const wxRect rb = box->GetRect();
    int right = rb.x;
    for (wxWindow* other : children) {
      const wxRect ro = other->GetRect();
      if (other != box && rb.Contains(ro)) {
        f.inside.push_back(other);
        right = std::max(right, ro.GetRight() + 1);
      }
    }
    f.margin = std::max(0, rb.GetRight() + 1 - right);
    frames.push_back(std::move(f));
  }
  KeepRowPitch(children);
  // Left to right, so that a column moves before the columns right of it
  // are looked at.
  std::vector<wxWindow*> byX = children;
  std::stable_sort(byX.begin(), byX.end(), [](wxWindow* a, wxWindow* b) {
    return a->GetPosition().x < b->GetPosition().x;
  });
  for (wxWindow* child : byX) {
    if (IsContainer(child)) {
      FitContainer(child);
    } else {
      WidenTo(child, TextWidth(child));
      MakeRoom(child);
    }
  }
  for (const Frame& f : frames) {
    int right = 0;
    for (wxWindow* w : f.inside) right = std::max(right, w->GetRect().GetRight() + 1);
    if (f.inside.empty()) continue;
    // Only the box grows: what lies right of it moved with its content.
    WidenTo(f.box, right + f.margin - f.box->GetPosition().x);
  }
}

int PageIndex(wxNotebook* notebook, wxWindow* page) {
  for (size_t i = 0; i < notebook->GetPageCount(); ++i)
    if (notebook->GetPage(i) == page) return static_cast<int>(i);
  return wxNOT_FOUND;
}

}  // namespace

void FitLabelsToText(wxWindow* window) { Fit(window, false); }

int ColumnWidthForTitle(wxListCtrl* list, const wxString& title, int width) {
  // The header's padding and the gap of its sort arrow beside the text.
  constexpr int kHeaderMargin = 12;
  if (list == nullptr || width <= 0 || title.empty()) return width;
  return std::max(width, list->GetTextExtent(title).x + kHeaderMargin);
}

void FitColumnTitles(wxListCtrl* list) {
  if (list == nullptr || !list->InReportView()) return;
  for (int c = 0; c < list->GetColumnCount(); ++c) {
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(c, item);
    const int width = list->GetColumnWidth(c);
    const int need = ColumnWidthForTitle(list, item.GetText(), width);
    if (need != width) list->SetColumnWidth(c, need);
  }
}

void FitAllLabelsToText(wxWindow* window) { Fit(window, true); }

void FitWindowToTexts(wxWindow* window) {
  if (window == nullptr) return;
  window->Freeze();
  if (window->IsTopLevel()) {
    const int slack = std::max(0, window->GetClientSize().x - RightmostChild(window));
    FitChildren(window);
    const wxSize client = window->GetClientSize();
    const int need = RightmostChild(window) + slack;
    if (need > client.x) window->SetClientSize(need, client.y);
  } else {
    FitContainer(window);
  }
  window->Thaw();
}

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
