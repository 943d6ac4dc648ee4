#include "tests/support/wx_layout_check.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <sstream>

namespace wxtest {
namespace {

// Room a static box's frame needs beside its title, and a list header
// beside its text (the header's padding and the sort arrow's gap).
constexpr int kBoxTitleMargin = 16;
constexpr int kHeaderMargin = 12;

std::string Utf8(const wxString& s) { return std::string(s.utf8_str().data()); }

std::string Describe(const wxWindow* w) {
  std::ostringstream out;
  out << Utf8(w->GetClassInfo()->GetClassName()) << " \"" << Utf8(w->GetName()) << "\" id "
      << w->GetId();
  const wxString label = w->GetLabel();
  if (!label.empty()) out << " \"" << Utf8(label) << "\"";
  const wxRect r = w->GetRect();
  out << " at " << r.x << "," << r.y << " " << r.width << "x" << r.height;
  return out.str();
}

std::string Where(const wxWindow* w) {
  const wxWindow* parent = w->GetParent();
  return Describe(w) + (parent != nullptr ? " in " + Describe(parent) : std::string());
}

void Fault(std::vector<std::string>& faults, const wxWindow* w, const std::string& what) {
  faults.push_back(Where(w) + ": " + what);
}

void TooNarrow(std::vector<std::string>& faults, const wxWindow* w, const char* what, wxSize need) {
  const wxSize have = w->GetSize();
  if (need.x > have.x || need.y > have.y) {
    std::ostringstream out;
    out << what << " needs " << need.x << "x" << need.y << ", has " << have.x << "x" << have.y;
    Fault(faults, w, out.str());
  }
}

// The button's width for its text alone: its best size as an exact-fit
// button (without the toolkit's minimum button width).
wxSize ExactButtonSize(wxButton* b) {
  const long style = b->GetWindowStyleFlag();
  b->SetWindowStyleFlag(style | wxBU_EXACTFIT);
  b->InvalidateBestSize();
  const wxSize best = b->GetBestSize();
  b->SetWindowStyleFlag(style);
  b->InvalidateBestSize();
  return best;
}

void CheckText(std::vector<std::string>& faults, wxWindow* w) {
  if (auto* b = dynamic_cast<wxButton*>(w)) {
    const bool hasImage = b->GetBitmap().IsOk();
    const wxString text = b->GetLabelText();
    if (text.empty()) {
      if (!hasImage) Fault(faults, w, "button with neither text nor image");
      return;
    }
    const wxSize exact = ExactButtonSize(b);
    const int textHeight = b->GetTextExtent(text).y;
    TooNarrow(faults, w, "button text", wxSize(exact.x, textHeight));
  } else if (auto* t = dynamic_cast<wxStaticText*>(w)) {
    if (t->GetLabelText().empty() || t->HasFlag(wxST_ELLIPSIZE_END | wxST_ELLIPSIZE_MIDDLE |
                                                wxST_ELLIPSIZE_START))
      return;
    TooNarrow(faults, w, "label text", t->GetBestSize());
  } else if (dynamic_cast<wxCheckBox*>(w) != nullptr || dynamic_cast<wxRadioButton*>(w) != nullptr) {
    if (w->GetLabel().empty()) return;
    const wxSize best = w->GetBestSize();
    const wxString text = wxControl::RemoveMnemonics(w->GetLabel());
    TooNarrow(faults, w, "text", wxSize(best.x, w->GetTextExtent(text).y));
  } else if (auto* box = dynamic_cast<wxStaticBox*>(w)) {
    const wxString title = box->GetLabelText();
    if (title.empty()) return;
    TooNarrow(faults, w, "group title", wxSize(box->GetTextExtent(title).x + kBoxTitleMargin, 0));
  } else if (auto* combo = dynamic_cast<wxComboBox*>(w)) {
    // A combo's best width holds its longest entry beside the drop-down button.
    if (combo->GetCount() > 0) TooNarrow(faults, w, "longest entry", wxSize(combo->GetBestSize().x, 0));
    else if (!combo->GetValue().empty())
      TooNarrow(faults, w, "text",
                wxSize(combo->GetSizeFromTextSize(combo->GetTextExtent(combo->GetValue()).x).x, 0));
  } else if (auto* choice = dynamic_cast<wxChoice*>(w)) {
    if (choice->GetCount() > 0) TooNarrow(faults, w, "longest entry", wxSize(choice->GetBestSize().x, 0));
  } else if (auto* list = dynamic_cast<wxListCtrl*>(w)) {
    if (!list->InReportView()) return;
    for (int c = 0; c < list->GetColumnCount(); ++c) {
      wxListItem item;
      item.SetMask(wxLIST_MASK_TEXT);
      list->GetColumn(c, item);
      const int width = list->GetColumnWidth(c);
      // A column of width 0 is hidden on purpose.
      if (width == 0 || item.GetText().empty()) continue;
      const int need = list->GetTextExtent(item.GetText()).x + kHeaderMargin;
      if (need > width) {
        std::ostringstream out;
        out << "column " << c << " \"" << Utf8(item.GetText()) << "\" needs " << need << ", has "
            << width;
        Fault(faults, w, out.str());
      }
    }
  }
}

bool Contains(const wxRect& outer, const wxRect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.GetRight() <= outer.GetRight() &&
         inner.GetBottom() <= outer.GetBottom();
}

// A group box frames the controls inside it: that is no overlap.
bool Frames(const wxWindow* a, const wxWindow* b) {
  return dynamic_cast<const wxStaticBox*>(a) != nullptr && Contains(a->GetRect(), b->GetRect());
}

void CheckOverlaps(std::vector<std::string>& faults, const std::vector<wxWindow*>& siblings) {
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    for (std::size_t j = i + 1; j < siblings.size(); ++j) {
      wxWindow* a = siblings[i];
      wxWindow* b = siblings[j];
      const wxRect common = a->GetRect().Intersect(b->GetRect());
      if (common.width <= 0 || common.height <= 0) continue;
      if (Frames(a, b) || Frames(b, a)) continue;
      faults.push_back(Where(a) + ": lies on " + Describe(b));
    }
  }
}

void CheckInside(std::vector<std::string>& faults, wxWindow* parent, wxWindow* child) {
  wxSize area = parent->GetClientSize();
  // A scrolled window's children lie in its whole scroll area.
  if (dynamic_cast<wxScrollHelperBase*>(parent) != nullptr) {
    const wxSize virt = parent->GetVirtualSize();
    area.x = std::max(area.x, virt.x);
    area.y = std::max(area.y, virt.y);
  }
  if (!Contains(wxRect(wxPoint(0, 0), area), child->GetRect())) {
    std::ostringstream out;
    out << "outside its parent's client area " << area.x << "x" << area.y;
    Fault(faults, child, out.str());
  }
}

void Walk(std::vector<std::string>& faults, wxWindow* window) {
  std::vector<wxWindow*> shown;
  for (wxWindow* child : window->GetChildren())
    if (child->IsShown() && !child->IsTopLevel()) shown.push_back(child);
  // A notebook's pages share one place; each is walked on its own.
  const bool book = dynamic_cast<wxBookCtrlBase*>(window) != nullptr;
  if (!book) CheckOverlaps(faults, shown);
  for (wxWindow* child : shown) {
    CheckText(faults, child);
    // The notebook places its pages itself.
    if (!book) CheckInside(faults, window, child);
    // A list's header and rows are windows the toolkit places itself when the
    // list has been sized, which under GTK can come after the picture.
    if (dynamic_cast<wxListCtrl*>(child) == nullptr) Walk(faults, child);
  }
}

}  // namespace

std::vector<std::string> CheckLayout(wxWindow* window) {
  std::vector<std::string> faults;
  if (window != nullptr) Walk(faults, window);
  return faults;
}

std::string LayoutReport(wxWindow* window) {
  const std::vector<std::string> faults = CheckLayout(window);
  if (faults.empty()) return std::string();
  std::ostringstream out;
  out << faults.size() << " layout fault(s) in " << Describe(window) << ":";
  for (const std::string& f : faults) out << "\n  " << f;
  return out.str();
}

}  // namespace wxtest
