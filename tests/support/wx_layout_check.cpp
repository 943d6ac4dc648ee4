#include "tests/support/wx_layout_check.h"

#include "tests/support/value_texts.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>

namespace wxtest {
namespace {

// Room a static box's frame needs beside its title, and a list header
// beside its text (the header's padding and the sort arrow's gap).
constexpr int kBoxTitleMargin = 16;
constexpr int kHeaderMargin = 12;

// A check that reads the window back from the screen: until when its
// buttons may still wait for their painting.
struct ScreenRead {
  std::chrono::steady_clock::time_point paintDeadline;
};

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

// Whether the window is on the screen now: shown, and on the selected page
// of every notebook it lies in (GTK keeps the other pages shown).
bool OnScreen(const wxWindow* w) {
  if (!w->IsShownOnScreen()) return false;
  for (const wxWindow* a = w; a != nullptr && !a->IsTopLevel(); a = a->GetParent()) {
    const auto* book = dynamic_cast<const wxBookCtrlBase*>(a->GetParent());
    if (book != nullptr && book->GetCurrentPage() != a) return false;
  }
  return true;
}

// The colour of every pixel of the screen's rectangle when they are all
// alike, -1 when they differ (or the screen could not be read).
long OneColour(const wxRect& r) {
  wxBitmap grab(r.width, r.height);
  {
    wxMemoryDC memory(grab);
    wxScreenDC screen;
    memory.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
  }
  const wxImage shown = grab.ConvertToImage();
  if (!shown.IsOk()) return -1;
  const unsigned char* px = shown.GetData();
  const std::size_t bytes = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) * 3;
  for (std::size_t i = 3; i < bytes; i += 3)
    if (px[i] != px[0] || px[i + 1] != px[1] || px[i + 2] != px[2]) return -1;
  return static_cast<long>(px[0]) << 16 | static_cast<long>(px[1]) << 8 | px[2];
}

// The image a button draws in its present state holds more than one
// visible colour: read back from the button, which under wxMSW hands out
// what its image list holds.
bool ImageOneColour(wxButton* b, long* colour) {
  wxBitmap drawn = b->IsEnabled() ? b->GetBitmapLabel() : b->GetBitmapDisabled();
  if (!drawn.IsOk()) drawn = b->GetBitmapLabel();
  if (!drawn.IsOk()) return false;
  const wxImage image = drawn.ConvertToImage();
  if (!image.IsOk()) return false;
  long first = -1;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) {
      if (image.IsTransparent(x, y)) continue;
      const long c = static_cast<long>(image.GetRed(x, y)) << 16 |
                     static_cast<long>(image.GetGreen(x, y)) << 8 | image.GetBlue(x, y);
      if (first < 0) first = c;
      else if (c != first) return false;
    }
  *colour = first;
  return true;
}

// A button's image as the screen shows it: where the image lies (centred in
// the button) the screen holds more than one colour. A toolkit that fails
// to draw the image leaves one solid square (wxMSW paints it black). A
// window just shown may not be painted yet: the screen is read again while
// the toolkit paints (only its window events run meanwhile), for a bounded
// time shared by the window's buttons (another window lying on several of
// them would otherwise cost that time for each, past the time a dialog is
// given). Only a black square in a button drawn around it counts as undrawn:
// the tests share one display, and a window of another test lying on the
// button shows as some other colour there, often one (a dialog's
// background); a button black all over is not painted yet (a loaded
// machine) or lies under a black window. A black square raises the window
// once, over a window of another test not painted yet.
void CheckImageDrawn(std::vector<std::string>& faults, wxButton* b, const wxBitmap& image,
                     const ScreenRead* screen) {
  constexpr int kPaintWaitMs = 50;
  long colour = -1;
  if (ImageOneColour(b, &colour)) {
    std::ostringstream out;
    out << "image of one colour #" << std::hex << colour << " in the button's state";
    Fault(faults, b, out.str());
    return;
  }
  if (screen == nullptr || !OnScreen(b)) return;
  const wxRect rect = b->GetScreenRect();
  const int iw = std::min(image.GetWidth(), rect.width), ih = std::min(image.GetHeight(), rect.height);
  if (iw <= 0 || ih <= 0) return;
  const wxRect area(rect.x + (rect.width - iw) / 2, rect.y + (rect.height - ih) / 2, iw, ih);
  for (bool raised = false;; raised = true) {
    b->Update();
    colour = OneColour(area);
    // Drawn, or another window's colour: nothing to wait for.
    if (colour != 0) return;
    if (std::chrono::steady_clock::now() >= screen->paintDeadline) break;
    // Another test's window not painted yet (black on a display without a
    // window manager) may lie over the button: the window comes to the top.
    if (!raised) wxGetTopLevelParent(b)->Raise();
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI);
    wxMilliSleep(kPaintWaitMs);
  }
  if (OneColour(rect) >= 0) return;
  std::ostringstream out;
  out << "image not drawn: its " << iw << "x" << ih << " pixels are one colour #" << std::hex
      << colour;
  Fault(faults, b, out.str());
}

// The widest of a report list's values in the column, as the list shows them.
int WidestValue(wxListCtrl* list, int column) {
  // Bounded: the lists of the program hold a few hundred rows at most.
  constexpr int kMaxRows = 2000;
  int widest = 0;
  const int rows = std::min(list->GetItemCount(), kMaxRows);
  for (int r = 0; r < rows; ++r) {
    const wxString text = list->GetItemText(r, column);
    if (!text.empty()) widest = std::max(widest, list->GetTextExtent(text).x);
  }
  return widest;
}

// The shown columns of a report list together fit within the list's
// client width: a column beyond its right edge is cut (GTK) or needs the
// horizontal scroll bar (Windows), its title and values half hidden.
void CheckColumnsWithin(std::vector<std::string>& faults, wxListCtrl* list) {
  int total = 0;
  for (int c = 0; c < list->GetColumnCount(); ++c) total += list->GetColumnWidth(c);
  const int width = list->GetClientSize().x;
  if (total <= width) return;
  std::ostringstream out;
  out << "columns need " << total << " together, the list shows " << width;
  Fault(faults, list, out.str());
}

// A one-line field that holds an address or a number shows the whole of it:
// an address field the widest address there is (a user types one), a
// number field the value it holds. Other texts (names, paths) may scroll.
void CheckValueShown(std::vector<std::string>& faults, wxTextCtrl* field) {
  if (field->IsMultiLine()) return;
  const wxString value = field->GetValue();
  wxString widest;
  if (testkit::IsDottedAddress(Utf8(value))) widest = "255.255.255.255";
  else if (testkit::IsNumber(Utf8(value))) widest = value;
  else return;
  const int need = field->GetSizeFromTextSize(field->GetTextExtent(widest).x).x;
  if (need <= field->GetSize().x) return;
  std::ostringstream out;
  out << "value \"" << Utf8(value) << "\" (widest \"" << Utf8(widest) << "\") needs " << need << ", has "
      << field->GetSize().x;
  Fault(faults, field, out.str());
}

void CheckText(std::vector<std::string>& faults, wxWindow* w, const ScreenRead* screen) {
  if (auto* b = dynamic_cast<wxButton*>(w)) {
    const wxBitmap image = b->GetBitmap();
    const bool hasImage = image.IsOk();
    if (hasImage) CheckImageDrawn(faults, b, image, screen);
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
  } else if (auto* field = dynamic_cast<wxTextCtrl*>(w)) {
    CheckValueShown(faults, field);
  } else if (auto* list = dynamic_cast<wxListCtrl*>(w)) {
    if (!list->InReportView()) return;
    for (int c = 0; c < list->GetColumnCount(); ++c) {
      wxListItem item;
      item.SetMask(wxLIST_MASK_TEXT);
      list->GetColumn(c, item);
      const int width = list->GetColumnWidth(c);
      // A column of width 0 is hidden on purpose.
      if (width == 0) continue;
      // A value's cell has the header's padding too.
      const int title = item.GetText().empty() ? 0 : list->GetTextExtent(item.GetText()).x;
      const int widest = std::max(title, WidestValue(list, c));
      if (widest == 0) continue;
      const int need = widest + kHeaderMargin;
      if (need > width) {
        std::ostringstream out;
        out << "column " << c << " \"" << Utf8(item.GetText()) << "\" needs " << need
            << " for its title and widest value, has " << width;
        Fault(faults, w, out.str());
      }
    }
    CheckColumnsWithin(faults, list);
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

// Two buttons of one row closer than this read as one.
constexpr int kButtonGap = 3;

bool Touch(const wxWindow* a, const wxWindow* b) {
  if (dynamic_cast<const wxButton*>(a) == nullptr || dynamic_cast<const wxButton*>(b) == nullptr)
    return false;
  const wxRect ra = a->GetRect(), rb = b->GetRect();
  if (ra.y > rb.GetBottom() || rb.y > ra.GetBottom()) return false;
  const int gap = std::max(rb.x - ra.GetRight() - 1, ra.x - rb.GetRight() - 1);
  return gap >= 0 && gap < kButtonGap;
}

// Group boxes one right below the other from one left edge end at one
// right edge, or at clearly different ones (a column beside the shorter).
constexpr int kStackGap = 12;
constexpr int kStackSlack = 40;

bool Uneven(const wxWindow* a, const wxWindow* b) {
  if (dynamic_cast<const wxStaticBox*>(a) == nullptr || dynamic_cast<const wxStaticBox*>(b) == nullptr)
    return false;
  const wxRect ra = a->GetRect(), rb = b->GetRect();
  const int gap = std::max(rb.y - ra.GetBottom() - 1, ra.y - rb.GetBottom() - 1);
  const int ends = std::abs(ra.GetRight() - rb.GetRight());
  return ra.x == rb.x && gap >= 0 && gap < kStackGap && ends > 0 && ends < kStackSlack;
}

// A group box's title stands above the controls the box frames, at least
// this far from the first of them.
constexpr int kTitleGap = 1;

// The controls a titled group box frames start below its title: the
// uppermost of them must not touch or cross the title's line (a larger text
// size makes the title taller, while fixed positions keep the rows where
// they were). Its framed controls are its siblings inside its rectangle or
// its own children.
void CheckTitleClear(std::vector<std::string>& faults, wxStaticBox* box, const std::vector<wxWindow*>& siblings) {
  const wxString title = box->GetLabelText();
  if (title.empty()) return;
  const wxRect framing = box->GetScreenRect();
  const int titleBottom = framing.y + box->GetTextExtent(title).y;
  wxWindow* first = nullptr;
  int firstTop = 0;
  auto consider = [&](wxWindow* w) {
    if (w == box || !w->IsShown() || w->IsTopLevel()) return;
    const wxRect r = w->GetScreenRect();
    if (!framing.Contains(r.GetTopLeft())) return;
    if (first == nullptr || r.y < firstTop) {
      first = w;
      firstTop = r.y;
    }
  };
  for (wxWindow* s : siblings) consider(s);
  for (wxWindow* child : box->GetChildren()) consider(child);
  if (first == nullptr || firstTop >= titleBottom + kTitleGap) return;
  std::ostringstream out;
  out << "group title \"" << Utf8(title) << "\" ends " << titleBottom - framing.y << " below the box's top, "
      << Describe(first) << " starts " << firstTop - framing.y << " below it";
  Fault(faults, box, out.str());
}

void CheckOverlaps(std::vector<std::string>& faults, const std::vector<wxWindow*>& siblings) {
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    for (std::size_t j = i + 1; j < siblings.size(); ++j) {
      wxWindow* a = siblings[i];
      wxWindow* b = siblings[j];
      if (Touch(a, b)) faults.push_back(Where(a) + ": touches " + Describe(b));
      if (Uneven(a, b)) faults.push_back(Where(a) + ": ends at another right edge than " + Describe(b));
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

// The controls a label names: the ones that take a value.
bool IsField(const wxWindow* w) {
  return dynamic_cast<const wxTextCtrl*>(w) != nullptr || dynamic_cast<const wxComboBox*>(w) != nullptr ||
         dynamic_cast<const wxChoice*>(w) != nullptr || dynamic_cast<const wxSpinCtrl*>(w) != nullptr ||
         dynamic_cast<const wxListBox*>(w) != nullptr || dynamic_cast<const wxListCtrl*>(w) != nullptr;
}

bool SameRow(const wxRect& a, const wxRect& b) { return a.y <= b.GetBottom() && b.y <= a.GetBottom(); }

// A label's field lies right below it no farther than this.
constexpr int kLabelReach = 12;

// A label and the field it names (the next shown control in tab order):
// the field lies beside the label on its row with no other control between
// them, or right below it. A label followed by anything else (a note, a
// heading, a column title) is not checked. Fitting that moves a field to
// another row or column and leaves its label behind shows here.
void CheckLabelNearField(std::vector<std::string>& faults, const std::vector<wxWindow*>& siblings,
                         wxWindow* label, wxWindow* field) {
  const wxRect l = label->GetRect(), f = field->GetRect();
  bool beside = SameRow(l, f) && f.x >= l.x;
  for (wxWindow* s : siblings) {
    if (!beside) break;
    const wxRect r = s->GetRect();
    if (s != label && s != field && !Frames(s, label) && SameRow(l, r) && SameRow(f, r) && r.x > l.x && r.x < f.x)
      beside = false;
  }
  const bool below = f.y >= l.y && f.y - l.GetBottom() - 1 <= kLabelReach && f.x <= l.GetRight() + kLabelReach &&
                     l.x <= f.GetRight();
  if (!beside && !below) Fault(faults, label, "stands apart from its field " + Describe(field));
}

void Walk(std::vector<std::string>& faults, wxWindow* window, const ScreenRead* screen) {
  std::vector<wxWindow*> shown;
  for (wxWindow* child : window->GetChildren())
    if (child->IsShown() && !child->IsTopLevel()) shown.push_back(child);
  // A notebook's pages share one place; each is walked on its own.
  const bool book = dynamic_cast<wxBookCtrlBase*>(window) != nullptr;
  if (!book) CheckOverlaps(faults, shown);
  for (wxWindow* child : shown)
    if (auto* box = dynamic_cast<wxStaticBox*>(child)) CheckTitleClear(faults, box, shown);
  for (std::size_t i = 0; !book && i + 1 < shown.size(); ++i) {
    auto* label = dynamic_cast<wxStaticText*>(shown[i]);
    if (label != nullptr && !label->GetLabelText().empty() && IsField(shown[i + 1]))
      CheckLabelNearField(faults, shown, label, shown[i + 1]);
  }
  for (wxWindow* child : shown) {
    CheckText(faults, child, screen);
    // The notebook places its pages itself.
    if (!book) CheckInside(faults, window, child);
    // A list's header and rows are windows the toolkit places itself when the
    // list has been sized, which under GTK can come after the picture.
    if (dynamic_cast<wxListCtrl*>(child) == nullptr) Walk(faults, child, screen);
  }
}

// The focus a window gives belongs to a field the user can change, never to
// one that only shows a value.
void CheckFocus(std::vector<std::string>& faults, wxWindow* window) {
  auto* text = dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
  if (text == nullptr || text->IsEditable() || wxGetTopLevelParent(text) != window) return;
  Fault(faults, text, "read-only field has the focus");
}

}  // namespace

std::vector<std::string> CheckLayout(wxWindow* window, bool readScreen) {
  std::vector<std::string> faults;
  if (window == nullptr) return faults;
  // How long the window's buttons may wait, together, for their painting
  // (only a black square waits: a loaded machine paints late).
  constexpr auto kPaintTime = std::chrono::seconds(10);
  const ScreenRead screen{std::chrono::steady_clock::now() + kPaintTime};
  Walk(faults, window, readScreen ? &screen : nullptr);
  if (window->IsTopLevel()) CheckFocus(faults, window);
  return faults;
}

std::string LayoutReport(wxWindow* window, bool readScreen) {
  const std::vector<std::string> faults = CheckLayout(window, readScreen);
  if (faults.empty()) return std::string();
  std::ostringstream out;
  out << faults.size() << " layout fault(s) in " << Describe(window) << ":";
  for (const std::string& f : faults) out << "\n  " << f;
  return out.str();
}

}  // namespace wxtest
