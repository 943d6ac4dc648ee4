#include "win_layout_check.h"

#include <commctrl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>

#include "props_test_support.h"
#include "tests/support/eventually.h"
#include "tests/support/value_texts.h"

namespace props_test {
namespace {

// Room a group box's frame needs beside its title, a list header or cell
// beside its text, a push button inside its edges, a list box or combo box
// beside its entry; the gap of a check box's text after its box.
constexpr int kBoxTitleMargin = 16;
constexpr int kCellMargin = 12;
constexpr int kButtonMargin = 8;
constexpr int kEntryMargin = 6;
constexpr int kCheckGap = 4;
// Two buttons of one row closer than this read as one.
constexpr int kButtonGap = 3;
// A label's field lies beside it on its row or right below it, no farther
// than this from the label's rectangle.
constexpr int kLabelReach = 12;
// Bounds of the walk: a list's rows read, the wait for a window's answer.
constexpr int kMaxRows = 2000;
constexpr UINT kAnswerMs = 5000;
// How long a dialog's focus may take to settle, and the poll of that wait.
constexpr std::chrono::seconds kFocusWait{5};
constexpr std::chrono::milliseconds kFocusPoll{20};
constexpr int kTextChars = 1024;

std::string ClassOf(HWND w) {
  char name[64] = {};
  GetClassNameA(w, name, sizeof name);
  std::string text = name;
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return text;
}

DWORD StyleOf(HWND w) { return static_cast<DWORD>(GetWindowLongPtrA(w, GWL_STYLE)); }

// A message to the window, answered by its own thread (bounded).
LRESULT Ask(HWND w, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  DWORD_PTR answer = 0;
  if (SendMessageTimeoutA(w, message, wParam, lParam, SMTO_ABORTIFHUNG, kAnswerMs, &answer) == 0) return 0;
  return static_cast<LRESULT>(answer);
}

std::string TextOf(HWND w) {
  char text[kTextChars] = {};
  Ask(w, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

// The control's rectangle in its parent's client area.
RECT RectOf(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  // A top-level window's place is on the screen.
  if ((StyleOf(w) & WS_CHILD) != 0) MapWindowPoints(HWND_DESKTOP, GetParent(w), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

std::string Describe(HWND w) {
  std::ostringstream out;
  out << ClassOf(w) << " id " << GetDlgCtrlID(w);
  const std::string text = TextOf(w);
  if (!text.empty()) out << " \"" << AnsiToUtf8(text) << "\"";
  const RECT r = RectOf(w);
  out << " at " << r.left << "," << r.top << " " << Width(r) << "x" << Height(r);
  return out.str();
}

void Fault(std::vector<std::string>& faults, HWND w, const std::string& what) {
  const HWND parent = GetParent(w);
  faults.push_back(Describe(w) + (parent != nullptr ? " in " + Describe(parent) : std::string()) + ": " + what);
}

bool Shown(HWND w) { return (StyleOf(w) & WS_VISIBLE) != 0; }

DWORD ButtonKind(HWND w) { return StyleOf(w) & BS_TYPEMASK; }
bool IsGroupBox(HWND w) { return ClassOf(w) == "button" && ButtonKind(w) == BS_GROUPBOX; }
bool IsPushButton(HWND w) {
  const DWORD kind = ButtonKind(w);
  return ClassOf(w) == "button" && (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON);
}
bool IsCheckOrRadio(HWND w) {
  const DWORD kind = ButtonKind(w);
  return ClassOf(w) == "button" && (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE ||
                                    kind == BS_AUTO3STATE || kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON);
}
// A static control that shows a text (not an image, frame or rectangle).
bool IsTextStatic(HWND w) {
  if (ClassOf(w) != "static") return false;
  const DWORD kind = StyleOf(w) & SS_TYPEMASK;
  return kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT || kind == SS_SIMPLE || kind == SS_LEFTNOWORDWRAP;
}
// The controls a label names: the ones that take a value.
bool IsField(HWND w) {
  const std::string c = ClassOf(w);
  return c == "edit" || c == "combobox" || c == "listbox" || c == "syslistview32" || c == "sysipaddress32";
}

// The size the text needs in the control's font, with the DrawText format
// given; a wrapping format wraps at `wrapWidth`.
SIZE TextNeed(HWND w, const std::string& text, UINT format, int wrapWidth = 0) {
  SIZE need{0, 0};
  const HDC dc = GetDC(w);
  if (dc == nullptr) return need;
  const auto font = reinterpret_cast<HFONT>(Ask(w, WM_GETFONT));
  const HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  RECT r{0, 0, wrapWidth, 0};
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
  need.cx = Width(r);
  need.cy = Height(r);
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(w, dc);
  return need;
}

void TooNarrow(std::vector<std::string>& faults, HWND w, const char* what, SIZE need) {
  RECT client{};
  GetClientRect(w, &client);
  if (need.cx > Width(client) || need.cy > Height(client)) {
    std::ostringstream out;
    out << what << " needs " << need.cx << "x" << need.cy << ", has " << Width(client) << "x" << Height(client);
    Fault(faults, w, out.str());
  }
}

void CheckListView(std::vector<std::string>& faults, HWND list) {
  if ((StyleOf(list) & LVS_TYPEMASK) != LVS_REPORT) return;
  const auto header = reinterpret_cast<HWND>(Ask(list, LVM_GETHEADER));
  const int columns = header != nullptr ? static_cast<int>(Ask(header, HDM_GETITEMCOUNT)) : 0;
  const int rows = std::min(static_cast<int>(Ask(list, LVM_GETITEMCOUNT)), kMaxRows);
  for (int c = 0; c < columns; ++c) {
    const int width = static_cast<int>(Ask(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c)));
    // A column of width 0 is hidden on purpose.
    if (width == 0) continue;
    char title[kTextChars] = {};
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT;
    column.pszText = title;
    column.cchTextMax = sizeof title;
    Ask(list, LVM_GETCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    // Without a header the title is not shown.
    int widest = (StyleOf(list) & LVS_NOCOLUMNHEADER) != 0 || title[0] == '\0'
                     ? 0
                     : static_cast<int>(Ask(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(title)));
    for (int r = 0; r < rows; ++r) {
      char value[kTextChars] = {};
      LVITEMA item{};
      item.iSubItem = c;
      item.pszText = value;
      item.cchTextMax = sizeof value;
      Ask(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
      if (value[0] != '\0')
        widest = std::max(widest, static_cast<int>(Ask(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(value))));
    }
    if (widest == 0) continue;
    if (widest + kCellMargin > width) {
      std::ostringstream out;
      out << "column " << c << " \"" << AnsiToUtf8(title) << "\" needs " << widest + kCellMargin
          << " for its title and widest value, has " << width;
      Fault(faults, list, out.str());
    }
  }
}

// The widest entry of a combo box or list box, in its font.
int WidestEntry(HWND w, UINT count, UINT textLength, UINT text) {
  const int entries = std::min(static_cast<int>(Ask(w, count)), kMaxRows);
  int widest = 0;
  for (int i = 0; i < entries; ++i) {
    const auto length = static_cast<int>(Ask(w, textLength, static_cast<WPARAM>(i)));
    if (length <= 0 || length >= kTextChars) continue;
    char entry[kTextChars] = {};
    Ask(w, text, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry));
    widest = std::max(widest, static_cast<int>(TextNeed(w, entry, DT_SINGLELINE | DT_NOPREFIX).cx));
  }
  return widest;
}

// A one-line edit field that holds an address or a number shows the whole
// of it within its margins: an address field the widest address there is
// (a user types one), a number field the value it holds. Other texts
// (names, paths) may scroll.
void CheckValueShown(std::vector<std::string>& faults, HWND edit) {
  if ((StyleOf(edit) & ES_MULTILINE) != 0) return;
  const std::string value = TextOf(edit);
  std::string widest;
  if (testkit::IsDottedAddress(value)) widest = "255.255.255.255";
  else if (testkit::IsNumber(value)) widest = value;
  else return;
  const auto margins = static_cast<DWORD>(Ask(edit, EM_GETMARGINS));
  SIZE need = TextNeed(edit, widest, DT_SINGLELINE | DT_NOPREFIX);
  // The margins and the caret's pixel after the text.
  need.cx += LOWORD(margins) + HIWORD(margins) + 1;
  need.cy = 0;
  RECT client{};
  GetClientRect(edit, &client);
  if (need.cx <= Width(client)) return;
  std::ostringstream out;
  out << "value \"" << value << "\" (widest \"" << widest << "\") needs " << need.cx << ", has " << Width(client);
  Fault(faults, edit, out.str());
}

void CheckText(std::vector<std::string>& faults, HWND w) {
  const std::string c = ClassOf(w);
  if (IsTextStatic(w)) {
    const DWORD style = StyleOf(w);
    const std::string text = TextOf(w);
    if (text.empty() || (style & SS_ELLIPSISMASK) != 0) return;
    const UINT prefix = (style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0;
    const DWORD kind = style & SS_TYPEMASK;
    RECT client{};
    GetClientRect(w, &client);
    const bool wraps = kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT;
    const SIZE need = wraps ? TextNeed(w, text, DT_WORDBREAK | DT_EXPANDTABS | prefix, Width(client))
                            : TextNeed(w, text, DT_EXPANDTABS | prefix);
    TooNarrow(faults, w, "label text", need);
  } else if (IsGroupBox(w)) {
    const std::string title = TextOf(w);
    if (title.empty()) return;
    SIZE need = TextNeed(w, title, DT_SINGLELINE);
    need.cx += kBoxTitleMargin;
    need.cy = 0;
    TooNarrow(faults, w, "group title", need);
  } else if (IsPushButton(w)) {
    const std::string text = TextOf(w);
    if (text.empty()) return;
    SIZE need = TextNeed(w, text, DT_SINGLELINE);
    need.cx += kButtonMargin;
    TooNarrow(faults, w, "button text", need);
  } else if (IsCheckOrRadio(w)) {
    const std::string text = TextOf(w);
    if (text.empty()) return;
    SIZE need = TextNeed(w, text, DT_SINGLELINE);
    need.cx += GetSystemMetrics(SM_CXMENUCHECK) + kCheckGap;
    TooNarrow(faults, w, "text", need);
  } else if (c == "combobox") {
    const int widest = WidestEntry(w, CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT);
    if (widest > 0)
      TooNarrow(faults, w, "longest entry", SIZE{widest + GetSystemMetrics(SM_CXVSCROLL) + kEntryMargin, 0});
  } else if (c == "listbox") {
    const int widest = WidestEntry(w, LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
    if (widest > 0) TooNarrow(faults, w, "longest entry", SIZE{widest + kEntryMargin, 0});
  } else if (c == "syslistview32") {
    CheckListView(faults, w);
  } else if (c == "edit") {
    CheckValueShown(faults, w);
  }
}

bool Contains(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// What may lie on another by design: a group box frames the controls inside
// it, an up-down control sits on its field, a property sheet's page lies
// on its tab control.
bool MayLieOn(HWND a, HWND b) {
  if (IsGroupBox(a) && Contains(RectOf(a), RectOf(b))) return true;
  if (ClassOf(a) == "msctls_updown32" && reinterpret_cast<HWND>(Ask(a, UDM_GETBUDDY)) == b) return true;
  return ClassOf(a) == "systabcontrol32" && ClassOf(b) == "#32770";
}

bool SameRow(const RECT& a, const RECT& b) { return a.top < b.bottom && b.top < a.bottom; }

// A group box's title stands above the controls the box frames, at least
// this far from the first of them.
constexpr int kTitleGap = 1;

// The controls a titled group box frames (its siblings starting inside its
// rectangle) start below its title: the uppermost must not touch or cross
// the title's line.
void CheckTitleClear(std::vector<std::string>& faults, HWND box, const std::vector<HWND>& siblings) {
  const std::string title = TextOf(box);
  if (title.empty()) return;
  const RECT framing = RectOf(box);
  const LONG titleBottom = framing.top + TextNeed(box, title, DT_SINGLELINE).cy;
  HWND first = nullptr;
  LONG firstTop = 0;
  for (const HWND s : siblings) {
    const RECT r = RectOf(s);
    if (s == box || r.left < framing.left || r.left >= framing.right || r.top < framing.top ||
        r.top >= framing.bottom)
      continue;
    if (first == nullptr || r.top < firstTop) {
      first = s;
      firstTop = r.top;
    }
  }
  if (first == nullptr || firstTop >= titleBottom + kTitleGap) return;
  std::ostringstream out;
  out << "group title \"" << AnsiToUtf8(title) << "\" ends " << titleBottom - framing.top
      << " below the box's top, " << Describe(first) << " starts " << firstTop - framing.top << " below it";
  Fault(faults, box, out.str());
}

void CheckOverlaps(std::vector<std::string>& faults, const std::vector<HWND>& siblings) {
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    for (std::size_t j = i + 1; j < siblings.size(); ++j) {
      const HWND a = siblings[i], b = siblings[j];
      const RECT ra = RectOf(a), rb = RectOf(b);
      if (IsPushButton(a) && IsPushButton(b) && SameRow(ra, rb)) {
        const int gap = std::max(rb.left - ra.right, ra.left - rb.right);
        if (gap >= 0 && gap < kButtonGap) Fault(faults, a, "touches " + Describe(b));
      }
      RECT common{};
      if (IntersectRect(&common, &ra, &rb) == FALSE) continue;
      if (MayLieOn(a, b) || MayLieOn(b, a)) continue;
      Fault(faults, a, "lies on " + Describe(b));
    }
  }
}

void CheckInside(std::vector<std::string>& faults, HWND parent, HWND child) {
  RECT area{};
  GetClientRect(parent, &area);
  if (!Contains(area, RectOf(child))) {
    std::ostringstream out;
    out << "outside its parent's client area " << Width(area) << "x" << Height(area);
    Fault(faults, child, out.str());
  }
}

// A label and the field it names (the next shown control in tab order,
// which its mnemonic reaches): the field lies beside the label on its row,
// or right below it, within a small distance of the label's rectangle.
// A label followed by anything else (a note, a heading, a column title) is
// not checked.
void CheckLabelNearField(std::vector<std::string>& faults, HWND label, HWND field) {
  const RECT l = RectOf(label), f = RectOf(field);
  const bool beside = SameRow(l, f) && f.left >= l.left && f.left - l.right <= kLabelReach;
  const bool below = f.top >= l.top && f.top - l.bottom <= kLabelReach && f.left < l.right + kLabelReach &&
                     l.left < f.right;
  if (!beside && !below) Fault(faults, label, "stands apart from its field " + Describe(field));
}

std::vector<HWND> ShownChildren(HWND parent) {
  std::vector<HWND> shown;
  for (HWND w = GetWindow(parent, GW_CHILD); w != nullptr; w = GetWindow(w, GW_HWNDNEXT))
    if (Shown(w)) shown.push_back(w);
  return shown;
}

void Walk(std::vector<std::string>& faults, HWND window) {
  const std::vector<HWND> shown = ShownChildren(window);
  CheckOverlaps(faults, shown);
  for (const HWND child : shown)
    if (IsGroupBox(child)) CheckTitleClear(faults, child, shown);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const HWND child = shown[i];
    CheckText(faults, child);
    CheckInside(faults, window, child);
    if (IsTextStatic(child) && !TextOf(child).empty() && i + 1 < shown.size() && IsField(shown[i + 1]))
      CheckLabelNearField(faults, child, shown[i + 1]);
    // Pages and other windows holding controls; a control's own parts (a
    // list's header, an address field's parts) are its business.
    if (ClassOf(child) == "#32770") Walk(faults, child);
  }
}

// The focus the window's thread gives belongs to a field the user can
// change, never to one that only shows a value. A dialog's thread sets its
// focus as it takes the activation, which may come after the dialog shows:
// for a window of its own (no page inside another) run by another thread,
// it is waited for (bounded).
void CheckFocus(std::vector<std::string>& faults, HWND window) {
  HWND focus = FocusIn(window);
  const bool ownWindow = (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) == 0;
  if (focus == nullptr && ownWindow && GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId())
    testkit::Eventually([&] { return (focus = FocusIn(window)) != nullptr; }, kFocusWait, kFocusPoll);
  if (focus == nullptr) return;
  if (ClassOf(focus) == "edit" && (StyleOf(focus) & ES_READONLY) != 0)
    Fault(faults, focus, "read-only field has the focus");
}

}  // namespace

HWND FocusIn(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) == FALSE) return nullptr;
  const HWND focus = info.hwndFocus;
  return focus != nullptr && (focus == window || IsChild(window, focus) != FALSE) ? focus : nullptr;
}

std::vector<std::string> CheckWinLayout(HWND window, bool focus) {
  std::vector<std::string> faults;
  if (window == nullptr || IsWindow(window) == FALSE) return faults;
  Walk(faults, window);
  if (focus) CheckFocus(faults, window);
  return faults;
}

std::string WinLayoutReport(HWND window, bool focus) {
  const std::vector<std::string> faults = CheckWinLayout(window, focus);
  if (faults.empty()) return std::string();
  std::ostringstream out;
  out << faults.size() << " layout fault(s) in " << Describe(window) << ":";
  for (const std::string& f : faults) out << "\n  " << f;
  return out.str();
}

}  // namespace props_test
