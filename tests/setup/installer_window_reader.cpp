// Reads and drives the installer's windows for the installer tests (runs in
// the installer's wine prefix, beside the installer): prints what a message
// box says, a wizard button's state and the component tree's items, and
// presses buttons. One line per finding on standard output, UTF-8. Steps,
// run in order, each waiting at most kStepBound for its window (what a step
// prints of a window is read once it reads the same twice in a row):
//   next-until-box   presses the wizard's Next whenever it is enabled, until
//                    a message box shows
//   box ID           prints "box: CAPTION | TEXT" of the message box shown
//                    and presses its button ID (1 OK, 6 Yes, 7 No; 0 none:
//                    the box stays)
//   next             presses the wizard's Next once it is enabled
//   button ID        prints "button ID: shown|hidden, enabled|disabled, TEXT"
//                    of the wizard's button once a page shows it (or at the
//                    end of the wait)
//   click ID         presses the wizard's button ID
//   tree             prints "tree: fits|cut" and "item: TEXT" per item of the
//                    component tree ("cut": an item's text ends beyond the
//                    tree's visible width, or the tree scrolls sideways)
//   texts            prints "text: TEXT" for each visible label and button of
//                    the page shown, then "at: TOP BOTTOM" (its place on the
//                    page), and after each label "height: N of M": the
//                    height its text needs at its width in its font, and its
//                    own height (pixels)
// Ends with 0 when every step was done, 1 when one timed out.
#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/eventually.h"

namespace {

constexpr std::chrono::seconds kStepBound{90};
constexpr std::chrono::milliseconds kPoll{50};
// The installer's frame holds its pages where this placeholder is.
constexpr int kPageArea = 1018;
constexpr int kNextButton = 1;
// A message box's text.
constexpr int kBoxText = 0xFFFF;

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring Text(HWND window) {
  wchar_t buffer[4096] = {};
  GetWindowTextW(window, buffer, static_cast<int>(std::size(buffer)));
  return buffer;
}

// Line breaks of a text shown as "\n", so that one finding stays one line.
std::string OneLine(const std::wstring& w) {
  std::string out;
  for (char c : Utf8(w)) {
    if (c == '\r') continue;
    if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

bool IsDialog(HWND window) {
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, static_cast<int>(std::size(cls)));
  return std::wstring(cls) == L"#32770" && IsWindowVisible(window);
}

// The visible top-level dialogs: the installer's frame (it has the page
// area) or message boxes (all others).
std::vector<HWND> Dialogs(bool frame) {
  struct Found {
    bool frame;
    std::vector<HWND> windows;
  } found{frame, {}};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* f = reinterpret_cast<Found*>(param);
        if (IsDialog(window) && (GetDlgItem(window, kPageArea) != nullptr) == f->frame) f->windows.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.windows;
}

HWND Frame() {
  const auto frames = Dialogs(true);
  return frames.empty() ? nullptr : frames.front();
}

// A message box has a text and at least one of the message box buttons; the
// installer's own "verifying installer: N%" window, which a busy machine
// shows while the installer checks itself, has a text and no button.
HWND Box() {
  constexpr int kBoxButtons[] = {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO};
  for (HWND box : Dialogs(false)) {
    if (GetDlgItem(box, kBoxText) == nullptr) continue;
    for (int id : kBoxButtons)
      if (GetDlgItem(box, id) != nullptr) return box;
  }
  return nullptr;
}


template <class Done>
bool WaitFor(Done done) {
  return testkit::Eventually(done, kStepBound, kPoll);
}

// A read of a window once it has settled: the same twice in a row, a poll
// apart (a page may still place or fill its controls as it shows); the
// last read when it does not settle within the bound.
template <class Read>
std::string Settled(Read read) {
  std::string last = read(), now;
  WaitFor([&] {
    std::this_thread::sleep_for(kPoll);
    now = read();
    if (now == last) return true;
    last = now;
    return false;
  });
  return now;
}

// Presses a button the way a click does: its window's command.
void Press(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// The page the frame shows (the page's dialog is its child).
HWND Page(HWND frame) {
  HWND page = nullptr;
  while (frame != nullptr && (page = FindWindowExW(frame, page, L"#32770", nullptr)) != nullptr)
    if (IsWindowVisible(page)) return page;
  return nullptr;
}

HWND FrameWithPage() {
  HWND frame = Frame();
  return Page(frame) != nullptr ? frame : nullptr;
}

// Presses Next and waits until the next page replaced this one.
bool PressNext(HWND frame) {
  HWND page = Page(frame);
  Press(frame, kNextButton);
  return WaitFor([&] { return Box() != nullptr || Page(Frame()) != page; });
}

// The height a label's text needs at the given width, broken into lines as
// a static control breaks them, in the label's font: read from the font the
// label has (its handle belongs to the installer's process; where this
// process cannot read it, the dialog font the installer's pages use, "MS
// Shell Dlg" at 8 points).
int TextHeight(HWND label, int width) {
  HDC dc = GetDC(label);
  LOGFONTW face{};
  const auto own = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
  if (own == nullptr || GetObjectW(own, sizeof(face), &face) != sizeof(face)) {
    face = LOGFONTW{};
    face.lfHeight = -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72);
    face.lfWeight = FW_NORMAL;
    face.lfCharSet = DEFAULT_CHARSET;
    wcscpy(face.lfFaceName, L"MS Shell Dlg");
  }
  HFONT font = CreateFontIndirectW(&face);
  HGDIOBJ old = SelectObject(dc, font);
  const std::wstring text = Text(label);
  RECT r{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(label, dc);
  return r.bottom;
}

HWND FindTree(HWND frame) {
  HWND tree = nullptr;
  EnumChildWindows(
      frame,
      [](HWND child, LPARAM param) -> BOOL {
        wchar_t cls[64] = {};
        GetClassNameW(child, cls, static_cast<int>(std::size(cls)));
        if (std::wstring(cls) == WC_TREEVIEWW && IsWindowVisible(child)) {
          *reinterpret_cast<HWND*>(param) = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&tree));
  return tree;
}

// The tree belongs to the installer's process: its items are read through
// memory of that process.
bool ReadTree(HWND tree) {
  DWORD pid = 0;
  GetWindowThreadProcessId(tree, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (process == nullptr) return false;
  struct Remote {
    TVITEMW item;
    RECT rect;
    wchar_t text[256];
  };
  auto* remote = static_cast<Remote*>(VirtualAllocEx(process, nullptr, sizeof(Remote), MEM_COMMIT, PAGE_READWRITE));
  if (remote == nullptr) {
    CloseHandle(process);
    return false;
  }
  RECT client{};
  GetClientRect(tree, &client);
  bool fits = (GetWindowLongW(tree, GWL_STYLE) & WS_HSCROLL) == 0;
  std::vector<std::string> items;
  // Every item, those of collapsed branches included (these have no place
  // on the screen and are not measured).
  std::vector<HTREEITEM> all;
  const auto next = [&](HTREEITEM from, WPARAM how) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
  };
  std::vector<HTREEITEM> open{next(nullptr, TVGN_ROOT)};
  while (!open.empty()) {
    HTREEITEM at = open.back();
    open.pop_back();
    if (at == nullptr) continue;
    all.push_back(at);
    open.push_back(next(at, TVGN_NEXT));
    open.push_back(next(at, TVGN_CHILD));
  }
  for (HTREEITEM item : all) {
    Remote local{};
    local.item.mask = TVIF_TEXT;
    local.item.hItem = item;
    local.item.pszText = remote->text;
    local.item.cchTextMax = static_cast<int>(std::size(local.text));
    *reinterpret_cast<HTREEITEM*>(&local.rect) = item;
    WriteProcessMemory(process, remote, &local, sizeof(local), nullptr);
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&remote->item));
    const bool shown = SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&remote->rect)) != 0;
    ReadProcessMemory(process, remote, &local, sizeof(local), nullptr);
    local.text[std::size(local.text) - 1] = 0;
    if (shown && local.rect.right > client.right) fits = false;
    items.push_back(Utf8(local.text));
  }
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  std::printf("tree: %s\n", fits ? "fits" : "cut");
  for (const std::string& text : items) std::printf("item: %s\n", text.c_str());
  return !items.empty();
}

// "text:", "at:" and "height:" lines of the page's visible labels and
// buttons (see "texts" above).
std::string PageTexts(HWND page) {
  std::vector<HWND> children;
  EnumChildWindows(
      page,
      [](HWND child, LPARAM param) -> BOOL {
        wchar_t cls[64] = {};
        GetClassNameW(child, cls, static_cast<int>(std::size(cls)));
        const std::wstring name = cls;
        if ((name == L"Static" || name == L"Button") && IsWindowVisible(child))
          reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  std::string out;
  for (HWND child : children) {
    if (Text(child).empty()) continue;
    out += "text: " + OneLine(Text(child)) + "\n";
    RECT at{};
    GetWindowRect(child, &at);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&at), 2);
    out += "at: " + std::to_string(at.top) + " " + std::to_string(at.bottom) + "\n";
    wchar_t cls[64] = {};
    GetClassNameW(child, cls, static_cast<int>(std::size(cls)));
    if (std::wstring(cls) == L"Static") {
      RECT label{};
      GetClientRect(child, &label);
      out += "height: " + std::to_string(TextHeight(child, label.right)) + " of " + std::to_string(label.bottom) + "\n";
    }
  }
  return out;
}

bool Step(const std::string& step, int id) {
  if (step == "next-until-box") {
    return WaitFor([] {
      if (Box() != nullptr) return true;
      HWND frame = Frame();
      HWND next = frame != nullptr ? GetDlgItem(frame, kNextButton) : nullptr;
      if (next != nullptr && IsWindowEnabled(next) && IsWindowVisible(next)) PressNext(frame);
      return false;
    });
  }
  if (step == "box") {
    HWND box = nullptr;
    if (!WaitFor([&] { return (box = Box()) != nullptr; })) return false;
    std::printf("box: %s | %s\n", OneLine(Text(box)).c_str(), OneLine(Text(GetDlgItem(box, kBoxText))).c_str());
    std::fflush(stdout);
    if (id == 0) return true;
    Press(box, id);
    // Gone before the next step looks for windows.
    return WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); });
  }
  if (step == "next") {
    HWND frame = nullptr;
    if (!WaitFor([&] {
          frame = FrameWithPage();
          HWND next = frame != nullptr ? GetDlgItem(frame, kNextButton) : nullptr;
          return next != nullptr && IsWindowEnabled(next) && IsWindowVisible(next);
        }))
      return false;
    return PressNext(frame);
  }
  if (step == "button") {
    // Shown once its page is (a hidden one is told after the wait).
    HWND frame = nullptr, button = nullptr;
    WaitFor([&] {
      frame = FrameWithPage();
      button = frame != nullptr ? GetDlgItem(frame, id) : nullptr;
      return button != nullptr && IsWindowVisible(button);
    });
    if (button == nullptr) return false;
    const std::string state = Settled([&] {
      return std::string(IsWindowVisible(button) ? "shown" : "hidden") + ", " +
             (IsWindowEnabled(button) ? "enabled" : "disabled") + ", " + OneLine(Text(button));
    });
    std::printf("button %d: %s\n", id, state.c_str());
    return true;
  }
  if (step == "click") {
    HWND frame = nullptr;
    if (!WaitFor([&] { return (frame = FrameWithPage()) != nullptr; })) return false;
    Press(frame, id);
    return true;
  }
  if (step == "tree") {
    HWND tree = nullptr;
    if (!WaitFor([&] {
          HWND frame = FrameWithPage();
          return frame != nullptr && (tree = FindTree(frame)) != nullptr;
        }))
      return false;
    return ReadTree(tree);
  }
  if (step == "texts") {
    // The page shown, read afresh each time: the wizard puts its next page
    // in place of the last, and a page may show before its labels do.
    const auto shown = [] {
      const HWND page = Page(FrameWithPage());
      return page != nullptr ? PageTexts(page) : std::string();
    };
    if (!WaitFor([&] { return !shown().empty(); })) return false;
    const std::string texts = Settled(shown);
    std::fputs(texts.c_str(), stdout);
    return !texts.empty();
  }
  std::fprintf(stderr, "unknown step %s\n", step.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string step = argv[i];
    int id = 0;
    if ((step == "box" || step == "button" || step == "click") && i + 1 < argc) id = std::atoi(argv[++i]);
    if (!Step(step, id)) {
      std::printf("timed out: %s %d\n", step.c_str(), id);
      return 1;
    }
    std::fflush(stdout);
  }
  return 0;
}
