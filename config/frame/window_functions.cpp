#include "config/frame/window_functions.h"

#include "config/frame/control_functions.h"
#include "config/frame/wx_texts.h"
#include "config/model/text_parsers.h"

#include <wx/accel.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/gdicmn.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/statbox.h>
#include <wx/settings.h>
#include <wx/stockitem.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <typeinfo>
#include <unordered_map>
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

// The width a report list needs to show all of its columns side by side:
// their widths, its frame and a vertical scroll bar (its rows may come to
// need one later); 0 for a list in another view. Never more than keeps its
// window within the screen's width: a value longer than that (a long path)
// is left to the list's scrolling.
int ListWidthForColumns(wxListCtrl* list) {
  if (!list->InReportView()) return 0;
  int columns = 0;
  for (int c = 0; c < list->GetColumnCount(); ++c) columns += list->GetColumnWidth(c);
  const int frame = list->GetWindowBorderSize().x;
  const int scrollBar = std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list));
  const int need = columns + frame + scrollBar;
  const wxWindow* top = wxGetTopLevelParent(list);
  if (top == nullptr) return need;
  const int around = top->GetSize().x - list->GetSize().x;
  const int room = wxGetClientDisplayRect().width - around;
  return std::min(need, std::max(list->GetSize().x, room));
}

// The widest values of the fields given one (FitFieldToValue), while the
// fields live.
std::unordered_map<const wxWindow*, wxString>& WidestValues() {
  static std::unordered_map<const wxWindow*, wxString> widest;
  return widest;
}

// The width a one-line field needs for the widest value it was given (a
// field holding an address: the widest address), 0 for any other field.
// The frame around a field's text (its border and padding) is the same for
// every one-line field, but GTK gives a field just made a frame without its
// style's padding until it has been drawn once: the widest frame measured
// so far counts, so that a field fitted while new is as wide as it is when
// fitted again later.
int FieldWidth(wxTextCtrl* field) {
  static int widestFrame = 0;
  if (field->IsMultiLine()) return 0;
  widestFrame = std::max(widestFrame, field->GetSizeFromTextSize(0).x);
  const auto& all = WidestValues();
  const auto it = all.find(field);
  wxString widest;
  if (it != all.end())
    widest = it->second;
  else if (std::uint8_t address[4]; !field->IsEmpty() &&
           ParseIpAddress(ToUtf8(field->GetValue()), address))
    widest = kWidestIpAddress;  // an address typed as text: any address fits
  if (widest.empty()) return 0;
  const int text = field->GetTextExtent(widest).x;
  return std::max(widestFrame + text, field->GetSizeFromTextSize(text).x);
}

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
  if (auto* list = dynamic_cast<wxListCtrl*>(w)) return ListWidthForColumns(list);
  if (auto* field = dynamic_cast<wxTextCtrl*>(w)) return FieldWidth(field);
  return 0;
}

// GTK shows a button whose id is a standard one (Cancel, Apply, ...) and
// whose text is that id's usual text with its own stock label, translated
// by the process's locale rather than our catalogue: the text is set again
// without the id, so that the button shows ours. True when it was.
bool ShowOwnText(wxButton* button) {
  const wxWindowID id = button->GetId();
  const wxString label = button->GetLabel();
  if (!wxIsStockID(id) || label.empty()) return false;
  button->SetId(wxID_NONE);
  button->SetLabel(label);
  button->SetId(id);
  return true;
}

// The width a button's text needs, measured on a new button of the same
// text and style: GTK may answer a button whose text just changed with the
// size of its former text until it has laid the window out again.
int FreshTextWidth(wxButton* button) {
  auto* probe = new wxButton(button->GetParent(), wxID_ANY, button->GetLabel(), wxDefaultPosition,
                             wxDefaultSize, button->GetWindowStyleFlag());
  const int width = TextWidth(probe);
  delete probe;
  return width;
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

// A group box holds a control that starts inside it, also one that its
// text has widened beyond the box's right edge: the box grows to it later,
// and that control is none of the box's neighbours in its row.
bool StartsIn(const wxWindow* box, const wxWindow* w) {
  return dynamic_cast<const wxStaticBox*>(box) != nullptr && box->GetRect().Contains(w->GetPosition());
}

// When the control now reaches into the next control of its row, or came
// closer to it than the layout's gap (at most kColumnGap) since it was
// widened from its former right edge, that control and everything right of
// it (its column and the columns beyond) move right by as much.
void MakeRoom(wxWindow* w, int formerRight = INT_MAX) {
  wxWindow* parent = w->GetParent();
  if (parent == nullptr || w->IsTopLevel() || !InLayout(w)) return;
  const wxRect r = w->GetRect();
  int nearest = INT_MAX;
  for (wxWindow* s : Siblings(parent)) {
    const wxRect rs = s->GetRect();
    if (s != w && InLayout(s) && rs.x > r.x && SameRow(r, rs) && !StartsIn(s, w) && !StartsIn(w, s))
      nearest = std::min(nearest, rs.x);
  }
  if (nearest == INT_MAX) return;
  const int right = r.x + r.width;
  formerRight = std::min(formerRight, right);
  const int gap = nearest >= formerRight ? std::min(kColumnGap, nearest - formerRight) : kColumnGap;
  const int shift = right + gap - nearest;
  if (shift <= 0 || (nearest >= right && right == formerRight)) return;
  for (wxWindow* s : Siblings(parent)) {
    const wxRect rs = s->GetRect();
    if (s != w && rs.x >= nearest - kColumnSlack) s->Move(rs.x + shift, rs.y);
  }
}

// A check box or radio button laid out lower than its text (a larger text
// size) is made as tall as the text: the rows then move apart as needed.
void GrowToTextHeight(const std::vector<wxWindow*>& children) {
  for (wxWindow* w : children) {
    if (dynamic_cast<wxCheckBox*>(w) == nullptr && dynamic_cast<wxRadioButton*>(w) == nullptr) continue;
    const wxString text = wxControl::RemoveMnemonics(w->GetLabel());
    if (text.empty()) continue;
    const wxRect r = w->GetRect();
    const int textHeight = w->GetTextExtent(text).y;
    if (textHeight > r.height) w->SetSize(r.x, r.y, r.width, textHeight);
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

// The controls a column keeps at one width: lists and buttons with text.
bool EvenColumn(const wxWindow* w) {
  if (const auto* button = dynamic_cast<const wxButton*>(w)) return !button->GetLabel().empty();
  return dynamic_cast<const wxComboBox*>(w) != nullptr || dynamic_cast<const wxChoice*>(w) != nullptr;
}

// Panels and notebooks hold controls; a control's own inner windows (a
// list's header, a spin field's buttons) are the toolkit's business.
bool IsContainer(wxWindow* w) {
  if (w->GetChildren().empty()) return false;
  return dynamic_cast<wxBookCtrlBase*>(w) != nullptr || dynamic_cast<wxControl*>(w) == nullptr;
}

// Grows the window to the size given in one step (never shrinks it): a
// window that sizes its children on each size event sees the whole of it.
void GrowTo(wxWindow* w, const wxSize& size) {
  const wxRect r = w->GetRect();
  const wxSize grown(std::max(r.width, size.x), std::max(r.height, size.y));
  if (grown != r.GetSize()) w->SetSize(r.x, r.y, grown.x, grown.y);
}

// What a book control adds around its pages (tabs, frame): its size for an
// empty page.
wxSize BookFrame(wxBookCtrlBase* book) { return book->CalcSizeFromPage(wxSize(0, 0)); }

// The room a container's content has: a book's page has the book's page
// area (a page not yet shown still has the toolkit's first small size),
// any other container its client area.
wxSize ContentArea(wxWindow* w) {
  if (auto* book = dynamic_cast<wxBookCtrlBase*>(w->GetParent())) {
    const wxSize frame = BookFrame(book);
    const wxSize size = book->GetSize();
    return wxSize(std::max(0, size.x - frame.x), std::max(0, size.y - frame.y));
  }
  return w->GetClientSize();
}

// A window whose content scrolls needs no room for all of it.
bool Scrolls(wxWindow* w) { return dynamic_cast<wxScrollHelperBase*>(w) != nullptr; }

// What the layout gave a window holding controls, taken when the fitting
// first sees it: the margins it left right of and below the content, and
// the room it gave. A window's need is its content's reach and these
// margins, so that it never depends on the window's present size: that may
// follow its parent's (a page sized to reach its panel's bottom, an inner
// panel following its page) or be one the toolkit has not applied yet or
// has applied only in part (a page it has not placed, a client area it has
// not grown yet). Fitting again then gives the same sizes, at any moment.
// For a top-level window also the client size it was given last.
struct Given {
  wxSize margin;
  wxSize area;
  wxSize client;
};

std::unordered_map<const wxWindow*, Given>& GivenSizes() {
  static std::unordered_map<const wxWindow*, Given> given;
  return given;
}

wxPoint ContentReach(wxWindow* parent);

Given& GivenOf(wxWindow* w) {
  auto& all = GivenSizes();
  if (auto it = all.find(w); it != all.end()) return it->second;
  const wxSize area = w->IsTopLevel() ? w->GetClientSize() : ContentArea(w);
  const wxPoint reach = ContentReach(w);
  const Given given{wxSize(std::max(0, area.x - reach.x), std::max(0, area.y - reach.y)), area,
                    w->IsTopLevel() ? area : wxDefaultSize};
  w->Bind(wxEVT_DESTROY, [w](wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == w) GivenSizes().erase(w);
    event.Skip();
  });
  return all.emplace(w, given).first->second;
}

wxSize Need(wxWindow* w);

// How far right and down a child reaches in its parent. A window holding
// controls reaches as far as it needs for its content (see Given), also
// while hidden: a hidden panel or page takes turns with its siblings. A
// hidden control is out of the layout below (a row a dialog's mode hides,
// perhaps below its shrunk window).
wxPoint Reach(wxWindow* w) {
  const wxRect r = w->GetRect();
  if (IsContainer(w) && !Scrolls(w)) {
    const wxSize need = Need(w);
    return wxPoint(r.x + need.x, r.y + need.y);
  }
  return wxPoint(r.GetRight() + 1, w->IsShown() || IsContainer(w) ? r.GetBottom() + 1 : 0);
}

// The right and bottom edges of a window's children, in its client area.
wxPoint ContentReach(wxWindow* parent) {
  wxPoint reach(0, 0);
  for (wxWindow* child : Siblings(parent)) {
    const wxPoint r = Reach(child);
    reach.x = std::max(reach.x, r.x);
    reach.y = std::max(reach.y, r.y);
  }
  return reach;
}

// The size a window holding controls needs: a book control its largest
// page's need and its tabs and frame (its pages' own sizes are the
// toolkit's to give), any other window its content and the margins the
// layout gave it; a scrolled window is as tall as it is.
wxSize Need(wxWindow* w) {
  if (auto* book = dynamic_cast<wxBookCtrlBase*>(w)) {
    wxSize page(0, 0);
    bool pages = false;
    for (wxWindow* child : Siblings(w)) {
      if (!IsContainer(child)) continue;
      page.IncTo(Need(child));
      pages = true;
    }
    return pages ? book->CalcSizeFromPage(page) : w->GetSize();
  }
  const Given& given = GivenOf(w);
  const wxPoint reach = ContentReach(w);
  const wxSize frame = w->GetSize() - w->GetClientSize();
  return wxSize(reach.x + given.margin.x + frame.x,
                Scrolls(w) ? w->GetSize().y : reach.y + given.margin.y + frame.y);
}

// Rows one below the other: where a shown control reaches into a shown
// control below it (one whose top lies below its middle, so not a
// neighbour of its own row), that lower control's row and everything below
// move down by as much, and the group boxes across the line grow with
// them; a control that starts inside a group box and reaches out of its
// bottom makes the box taller. Hidden controls may lie on others (a row
// shown in place of another); they move with their rows. A layout whose
// rows do not touch stays as it is.
constexpr int kRowGap = 2;
constexpr int kBoxBottomMargin = 6;

bool IsBox(const wxWindow* w) { return dynamic_cast<const wxStaticBox*>(w) != nullptr; }

bool Below(const wxRect& upper, const wxRect& lower) { return lower.y > upper.y + upper.height / 2; }

void KeepRowsApart(const std::vector<wxWindow*>& children) {
  std::vector<wxWindow*> shown;
  for (wxWindow* child : children)
    if (child->IsShown()) shown.push_back(child);
  const std::size_t bound = 4 * shown.size() + 4;
  for (std::size_t round = 0; round < bound; ++round) {
    wxWindow* upper = nullptr;
    wxWindow* lower = nullptr;
    for (wxWindow* a : shown) {
      for (wxWindow* b : shown) {
        if (a == b) continue;
        const wxRect ra = a->GetRect(), rb = b->GetRect();
        if (!ra.Intersects(rb) || !Below(ra, rb) || Frames(a, b) || Frames(b, a)) continue;
        if (lower == nullptr || rb.y < lower->GetRect().y) {
          upper = a;
          lower = b;
        }
      }
    }
    if (lower == nullptr) return;
    const wxRect ru = upper->GetRect(), rl = lower->GetRect();
    if (IsBox(upper) && !IsBox(lower) && rl.y < ru.GetBottom()) {
      GrowTo(upper, wxSize(0, rl.GetBottom() + 1 + kBoxBottomMargin - ru.y));
      continue;
    }
    const int shift = ru.GetBottom() + 1 + kRowGap - rl.y;
    // The lower control's row: its neighbours that reach into it from
    // above, but lie below the upper control's middle, move with it.
    int line = rl.y;
    if (!IsBox(upper)) {
      for (wxWindow* s : shown) {
        const wxRect rs = s->GetRect();
        if (!IsBox(s) && Below(ru, rs) && rs.y < line && rs.GetBottom() >= rl.y) line = rs.y;
      }
      // Its label (the control before it in tab order, on its row) too,
      // also one that starts above the upper control's middle: the field
      // never moves away from the label that names it.
      const auto at = std::find(shown.begin(), shown.end(), lower);
      if (at != shown.begin() && dynamic_cast<wxStaticText*>(*(at - 1)) != nullptr) {
        const wxRect rs = (*(at - 1))->GetRect();
        if (rs.y > ru.y && rs.y < line && rs.GetBottom() >= rl.y) line = rs.y;
      }
    }
    for (wxWindow* s : children) {
      if (s == upper) continue;
      const wxRect rs = s->GetRect();
      if (rs.y >= line)
        s->Move(rs.x, rs.y + shift);
      else if (IsBox(s) && rs.GetBottom() >= line)
        s->SetSize(rs.x, rs.y, rs.width, rs.height + shift);
    }
  }
}

// A titled group box's framed controls start below its title: where the
// uppermost of them (a shown control starting inside the box) lies within
// the title's height and a pixel of the box's top (a larger text size
// makes the title taller, while the rows keep their fixed places), that
// control's row and everything below it move down by as much, and the
// boxes across the line grow with them. Boxes are taken from the top, so
// that a box moved down by one above it is looked at where it lies then.
constexpr int kTitleGap = 1;

void ClearBoxTitles(const std::vector<wxWindow*>& children) {
  std::vector<wxStaticBox*> boxes;
  for (wxWindow* child : children) {
    auto* box = dynamic_cast<wxStaticBox*>(child);
    if (box != nullptr && box->IsShown() && !box->GetLabelText().empty()) boxes.push_back(box);
  }
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](wxStaticBox* a, wxStaticBox* b) { return a->GetPosition().y < b->GetPosition().y; });
  for (wxStaticBox* box : boxes) {
    const wxRect rb = box->GetRect();
    const int clear = rb.y + box->GetTextExtent(box->GetLabelText()).y + kTitleGap;
    int line = INT_MAX;
    for (wxWindow* w : children)
      if (w != box && w->IsShown() && StartsIn(box, w)) line = std::min(line, w->GetPosition().y);
    if (line == INT_MAX || line >= clear) continue;
    const int shift = clear - line;
    for (wxWindow* s : children) {
      const wxRect rs = s->GetRect();
      if (rs.y >= line)
        s->Move(rs.x, rs.y + shift);
      else if (IsBox(s) && rs.GetBottom() >= line)
        s->SetSize(rs.x, rs.y, rs.width, rs.height + shift);
    }
  }
}

void FitChildren(wxWindow* parent);

// A child window holding controls: its own controls first, then it grows
// to what it needs (see Need); the size it needs.
wxSize FitContainer(wxWindow* w) {
  if (dynamic_cast<wxBookCtrlBase*>(w) == nullptr) {
    GivenOf(w);
    FitChildren(w);
  } else {
    for (wxWindow* child : Siblings(w))
      if (IsContainer(child)) FitContainer(child);
  }
  const wxSize need = Need(w);
  GrowTo(w, need);
  return need;
}

void FitChildren(wxWindow* parent) {
  const std::vector<wxWindow*> children = Siblings(parent);
  // Which controls each group box frames, and the margin it leaves right
  // of them, before anything moves.
  struct Frame {
    wxStaticBox* box;
    std::vector<wxWindow*> inside;
    int margin;
    int depth;
  };
  std::vector<Frame> frames;
  for (wxWindow* child : children) {
    auto* box = dynamic_cast<wxStaticBox*>(child);
    if (box == nullptr) continue;
    Frame f{box, {}, 0, 0};
    const wxRect rb = box->GetRect();
    // The margin is the layout's, right of what lies within the box's
    // width (the column gap when nothing does); a control whose text has
    // already widened it beyond the box is inside too. Only the width
    // counts: a list that a larger text size made taller than its row
    // reaches out of the box's bottom but still stands in the box's
    // column, and measured from the label left of it the margin took in
    // the list's whole width, which the box then grew by.
    int right = -1;
    for (wxWindow* other : children) {
      const wxRect ro = other->GetRect();
      if (other == box || !StartsIn(box, other)) continue;
      f.inside.push_back(other);
      if (ro.GetRight() <= rb.GetRight()) right = std::max(right, ro.GetRight() + 1);
    }
    f.margin = right < 0 ? kColumnGap : std::max(0, rb.GetRight() + 1 - right);
    frames.push_back(std::move(f));
  }
  // How deeply each box lies in others, and where each control lay, before
  // anything moves.
  for (Frame& f : frames)
    for (const Frame& other : frames)
      if (other.box != f.box && other.box->GetRect().Contains(f.box->GetRect())) ++f.depth;
  std::unordered_map<const wxWindow*, wxRect> laid;
  for (wxWindow* child : children) laid.emplace(child, child->GetRect());
  GrowToTextHeight(children);
  KeepRowPitch(children);
  // The windows inside first: what they grew by moves their neighbours.
  for (wxWindow* child : children)
    if (IsContainer(child)) FitContainer(child);
  // A page's rows are kept apart before the columns are fitted, so that
  // only the controls of one row count as its neighbours.
  if (!Scrolls(parent) && dynamic_cast<wxBookCtrlBase*>(parent) == nullptr) {
    ClearBoxTitles(children);
    KeepRowsApart(children);
  }
  // Left to right, so that a column moves before the columns right of it
  // are looked at.
  std::vector<wxWindow*> byX = children;
  std::stable_sort(byX.begin(), byX.end(), [](wxWindow* a, wxWindow* b) {
    return a->GetPosition().x < b->GetPosition().x;
  });
  for (wxWindow* child : byX) {
    const int formerRight = child->GetRect().GetRight() + 1;
    auto* button = dynamic_cast<wxButton*>(child);
    if (button != nullptr && ShowOwnText(button))
      WidenTo(child, FreshTextWidth(button));
    else if (!IsContainer(child))
      WidenTo(child, TextWidth(child));
    MakeRoom(child, formerRight);
    // The lists and buttons of its column (laid out at its place and
    // width, one below the other) stay as wide as it.
    if (!EvenColumn(child)) continue;
    for (wxWindow* mate : children) {
      if (mate == child || !InLayout(mate) || typeid(*mate) != typeid(*child) ||
          laid[mate].x != laid[child].x || laid[mate].width != laid[child].width ||
          mate->GetPosition().x != child->GetPosition().x)
        continue;
      const int mateRight = mate->GetRect().GetRight() + 1;
      WidenTo(mate, child->GetSize().x);
      MakeRoom(mate, mateRight);
    }
  }
  // Inner boxes first (the most deeply nested first): a box framing
  // another grows with what that one grew by. Boxes one below the other
  // that the layout gave one left and right edge keep them alike.
  std::stable_sort(frames.begin(), frames.end(),
                   [](const Frame& a, const Frame& b) { return a.depth > b.depth; });
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    int right = 0;
    for (wxWindow* w : f.inside) right = std::max(right, w->GetRect().GetRight() + 1);
    // The box grows; what lies right of it in its rows (not only in its
    // content's) moves with it.
    const int boxRight = f.box->GetRect().GetRight() + 1;
    if (!f.inside.empty()) WidenTo(f.box, right + f.margin - f.box->GetPosition().x);
    MakeRoom(f.box, boxRight);
    if (i + 1 < frames.size() && frames[i + 1].depth == f.depth) continue;
    // The last box of its depth: the stacked boxes of that depth even out.
    for (const Frame& a : frames) {
      if (a.depth != f.depth) continue;
      for (const Frame& b : frames) {
        const wxRect la = laid[a.box], lb = laid[b.box];
        if (b.depth != f.depth || la.x != lb.x || la.width != lb.width ||
            a.box->GetPosition().x != b.box->GetPosition().x)
          continue;
        const int formerRight = a.box->GetRect().GetRight() + 1;
        WidenTo(a.box, b.box->GetSize().x);
        MakeRoom(a.box, formerRight);
      }
    }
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

void FitColumnsToTexts(wxListCtrl* list) {
  if (list == nullptr || !list->InReportView()) return;
  const int rows = list->GetItemCount();
  for (int c = 0; c < list->GetColumnCount(); ++c) {
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(c, item);
    const int width = list->GetColumnWidth(c);
    // A cell has the header's padding too.
    int need = ColumnWidthForTitle(list, item.GetText(), width);
    for (int r = 0; r < rows; ++r) need = ColumnWidthForTitle(list, list->GetItemText(r, c), need);
    if (need != width) list->SetColumnWidth(c, need);
  }
  // The list grows to hold its columns, and its window with it, once the
  // window has been fitted (before, its fitting does so).
  wxWindow* top = wxGetTopLevelParent(list);
  if (top != nullptr && ListWidthForColumns(list) > list->GetSize().x &&
      FittedClientSize(top) != wxDefaultSize)
    FitWindowToTexts(top);
}

void FitAllLabelsToText(wxWindow* window) { Fit(window, true); }

namespace {

// A window not fitted yet gives the field its room when it is; one fitted
// already is fitted again when the field needs more room than it has.
void FitTopForField(wxTextCtrl* field) {
  wxWindow* top = wxGetTopLevelParent(field);
  if (top != nullptr && FieldWidth(field) > field->GetSize().x && FittedClientSize(top) != wxDefaultSize)
    FitWindowToTexts(top);
}

}  // namespace

void FitFieldToValue(wxTextCtrl* field, const wxString& widest) {
  if (field == nullptr || field->IsMultiLine()) return;
  auto& all = WidestValues();
  const auto [it, added] = all.emplace(field, widest);
  if (!added && it->second == widest) {
    if (FieldWidth(field) <= field->GetSize().x) return;
  } else {
    it->second = widest;
    if (added)
      field->Bind(wxEVT_DESTROY, [field](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == field) WidestValues().erase(field);
        event.Skip();
      });
  }
  FitTopForField(field);
}

void FitWindowToTexts(wxWindow* window) {
  if (window == nullptr) return;
  window->Freeze();
  if (window->IsTopLevel()) {
    Given& given = GivenOf(window);
    FitChildren(window);
    const wxPoint reach = ContentReach(window);
    wxSize need(reach.x + given.margin.x, reach.y + given.margin.y);
    // Never smaller than the layout made it.
    need.IncTo(given.area);
    // Asked for once: what the toolkit has applied so far does not count.
    if (need != given.client) {
      given.client = need;
      window->SetClientSize(need);
    }
  } else {
    FitContainer(window);
    MakeRoom(window);
  }
  window->Thaw();
}

void KeepOnDisplay(wxWindow* window) {
  if (window == nullptr || !window->IsTopLevel()) return;
  const int index = wxDisplay::GetFromWindow(window);
  const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
  if (area.IsEmpty()) return;
  const wxRect now = window->GetRect();
  wxRect r = now;
  r.width = std::min(r.width, area.width);
  r.height = std::min(r.height, area.height);
  r.x = std::clamp(r.x, area.x, area.x + area.width - r.width);
  r.y = std::clamp(r.y, area.y, area.y + area.height - r.height);
  if (r != now) window->SetSize(r);
}

wxSize FittedClientSize(const wxWindow* window) {
  const auto& all = GivenSizes();
  const auto it = all.find(window);
  return it != all.end() ? it->second.client : wxDefaultSize;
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
