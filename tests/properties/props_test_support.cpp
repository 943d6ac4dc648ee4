/*
 * Gives the property tests their Windows groundwork: scratch folders, patched resource files,
 * registry values, and helper threads that answer modal windows. A message box or property sheet
 * blocks the thread that opens it, so MessageBoxWatcher and SheetDriver each start a thread that
 * polls for a window by its caption and acts on it. Their results are to be read after Stop or
 * Join, which wait for that thread to end. When the awaited window does not come in time, both
 * close the dialogs that are open instead, so that the blocked test can go on.
 */
#include "props_test_support.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace props_test {

// The result keeps its trailing separator, so callers append a file name directly. If the path
// held no separator, npos + 1 wraps to 0 and the folder is empty.
std::string BinFolder() {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// Mapping the file as data runs none of its start-up code and loads none of its imports; it serves
// for reading resources. A failed load leaves the handle null, which the destructor checks.
DataFile::DataFile(const std::string& path)
    : module_(LoadLibraryExA(path.c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}

DataFile::~DataFile() {
  if (module_ != nullptr) {
    FreeLibrary(module_);
  }
}

ScratchFolder::ScratchFolder() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  // Shared by all instances, so two folders alive in one process get different names; the process
  // id keeps parallel test programs apart.
  static std::atomic<unsigned> counter{0};
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    std::string candidate = std::string(temp) + "zuvprops_" + std::to_string(GetCurrentProcessId()) +
                            "_" + std::to_string(counter++);
    // Creating the folder is itself the test for a free name: it fails on one left behind by an
    // earlier process with the same id, and the next number is tried. After 1000 failures path_
    // stays empty.
    if (CreateDirectoryA(candidate.c_str(), nullptr)) {
      path_ = candidate + "\\";
      return;
    }
  }
}

namespace {

// The folder must end in a backslash, as the pattern and the entry names are appended directly.
// Contents go first, because RemoveDirectoryA removes only an empty folder.
void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((folder + "*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::string name = entry.cFileName;
      // Following ".." would climb out of the folder and delete its parent's contents.
      if (name == "." || name == "..") {
        continue;
      }
      std::string full = folder + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(full + "\\");
      } else {
        DeleteFileA(full.c_str());
      }
    } while (FindNextFileA(find, &entry));
    // The search has to be closed before the folder is removed, since an open search handle holds
    // on to the folder.
    FindClose(find);
  }
  RemoveDirectoryA(folder.c_str());
}

}  // namespace

ScratchFolder::~ScratchFolder() {
  // With an empty path the pattern would be a bare "*", and RemoveTree would empty the current
  // directory.
  if (!path_.empty()) {
    RemoveTree(path_);
  }
}

bool CopyInto(const std::string& source, const std::string& destination) {
  // FALSE lets the copy replace a file already at the destination.
  return CopyFileA(source.c_str(), destination.c_str(), FALSE) != 0;
}

bool CopyWithOtherRelease(const std::string& source, const std::string& destination,
                          const char* release) {
  std::ifstream in(source, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // String tables hold UTF-16 without terminator.
  auto wide = [](const char* text) {
    std::vector<char> out;
    for (const char* p = text; *p != '\0'; ++p) {
      out.push_back(*p);
      out.push_back('\0');
    }
    return out;
  };
  std::vector<char> from = wide("V3.5.0.0");
  std::vector<char> to = wide(release);
  if (from.size() != to.size()) {
    return false;
  }
  bool replaced = false;
  // Adding on the left avoids an unsigned underflow when the file is shorter than the text; an
  // empty or unreadable source just skips the loop.
  for (std::size_t i = 0; i + from.size() <= bytes.size(); ++i) {
    if (std::memcmp(&bytes[i], from.data(), from.size()) == 0) {
      std::memcpy(&bytes[i], to.data(), to.size());
      replaced = true;
    }
  }
  // The copy is written even when nothing was replaced; only the result tells the caller that the
  // text was not found.
  std::ofstream out(destination, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return replaced && out.good();
}

bool SetDword(HKEY root, const std::string& path, const char* name, DWORD value) {
  HKEY key = nullptr;
  // Creating also opens a key that already exists, so the value is set in either case.
  if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  LONG rc = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                           sizeof value);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

bool SetString(HKEY root, const std::string& path, const char* name, const std::string& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  LONG rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

void DeleteValue(HKEY root, const std::string& path, const char* name) {
  HKEY key = nullptr;
  // Opens instead of creating, so that deleting a value from an absent key does not leave an empty
  // key behind.
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, name);
    RegCloseKey(key);
  }
}

void DeleteKeyTree(HKEY root, const std::string& path) {
  RegDeleteTreeA(root, path.c_str());
  // Removes the key itself if the call before has left it; if it is already gone, this fails
  // without effect.
  RegDeleteKeyA(root, path.c_str());
}

// Converts by way of UTF-16, and each conversion runs twice: once for the size, once to fill the
// buffer. Under code page 1252 the byte 0xFC becomes U+00FC and then the two bytes C3 BC. Empty
// text returns early because the API treats a length of 0 as an error.
std::string AnsiToUtf8(const std::string& text) {
  if (text.empty()) {
    return text;
  }
  int count = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), count);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, out.data(), bytes, nullptr, nullptr);
  return out;
}

// The search starts with construction, so the watcher must exist before the call that shows the
// box.
MessageBoxWatcher::MessageBoxWatcher(std::string caption, std::chrono::milliseconds timeout)
    : caption_(std::move(caption)), timeout_(timeout), thread_([this] { Run(); }) {
  // A thread starts by taking the loader lock (thread attach of every DLL):
  // it has to be past that before the caller loads a DLL whose start-up
  // waits for this thread.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!running_ && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
}

// Destroying a std::thread that is still joinable ends the program, so the destructor stops it as
// well.
MessageBoxWatcher::~MessageBoxWatcher() { Stop(); }

// May be called repeatedly: after the first join the thread is no longer joinable and only the
// result is returned. The join also makes seen_ and the text final before the caller reads them.
bool MessageBoxWatcher::Stop() {
  stop_ = true;
  if (thread_.joinable()) {
    thread_.join();
  }
  return seen_;
}

namespace {

// Carries the wanted caption in and the window out through the single LPARAM of the enumeration.
// The caption is borrowed and must outlive the call.
struct Search {
  const std::string* caption;
  HWND found;
};

BOOL CALLBACK FindBox(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char className[64] = {};
  char title[256] = {};
  // "#32770" is the window class of Windows dialogs, message boxes included. The process check
  // keeps equally titled boxes of other programs out, and the title must match exactly.
  if (process == GetCurrentProcessId() && GetClassNameA(window, className, sizeof className) > 0 &&
      std::strcmp(className, "#32770") == 0 && GetWindowTextA(window, title, sizeof title) >= 0 &&
      *search->caption == title) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// Joins the texts of all static children without a separator; returning TRUE carries on to the
// next child.
BOOL CALLBACK CollectStatic(HWND child, LPARAM param) {
  char className[64] = {};
  GetClassNameA(child, className, sizeof className);
  if (_stricmp(className, "Static") == 0) {
    char text[1024] = {};
    GetWindowTextA(child, text, sizeof text);
    *reinterpret_cast<std::string*>(param) += text;
  }
  return TRUE;
}

}  // namespace

namespace {

constexpr int kMessageBoxTextId = 0xFFFF;  // the static that holds a message box's text
constexpr auto kClosePollInterval = std::chrono::milliseconds(20);
// Dialogs are looked for every 20 ms but asked again only after 500 ms, which gives a busy owner
// time to react.
constexpr auto kCloseRepeat = std::chrono::milliseconds(500);
constexpr auto kCloseBound = std::chrono::seconds(10);

BOOL CALLBACK CollectDialogs(HWND window, LPARAM param) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char className[64] = {};
  // Hidden dialogs do not count, so closing is complete once nothing is shown any more.
  if (process == GetCurrentProcessId() && IsWindowVisible(window) &&
      GetClassNameA(window, className, sizeof className) > 0 && std::strcmp(className, "#32770") == 0)
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

std::vector<HWND> OwnDialogs(bool messageBoxesOnly) {
  std::vector<HWND> all;
  EnumWindows(CollectDialogs, reinterpret_cast<LPARAM>(&all));
  std::vector<HWND> chosen;
  for (HWND w : all)
    if (!messageBoxesOnly || GetDlgItem(w, kMessageBoxTextId) != nullptr) chosen.push_back(w);
  return chosen;
}

// Posted only: the thread that owns the dialogs may be busy, and a sent
// message would wait for it without bound.
void AskToClose(HWND dialog) {
  // The text control tells the two kinds apart: a message box takes the id of a button as a
  // command, while any other dialog is treated as a property sheet and has its Cancel pressed.
  if (GetDlgItem(dialog, kMessageBoxTextId) != nullptr) {
    // A message box ends on Cancel, on No when it has no Cancel, or on OK.
    for (WPARAM answer : {IDCANCEL, IDNO, IDOK}) PostMessageA(dialog, WM_COMMAND, answer, 0);
  } else {
    PostMessageA(dialog, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  }
  PostMessageA(dialog, WM_NULL, 0, 0);  // wakes wine's modal loop
}

bool CloseDialogs(bool messageBoxesOnly, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  auto nextAsk = std::chrono::steady_clock::now();
  for (;;) {
    // The list is collected anew on each pass, so a dialog that appears after another has closed
    // is asked too. Emptiness is tested before the time limit: with nothing open the result is
    // true even for a bound of 0.
    const std::vector<HWND> open = OwnDialogs(messageBoxesOnly);
    if (open.empty()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    if (now >= nextAsk) {
      for (HWND w : open) AskToClose(w);
      nextAsk = now + kCloseRepeat;
    }
    std::this_thread::sleep_for(kClosePollInterval);
  }
}

// The text is in milliseconds; the 10 seconds of kCloseBound print as "10000 ms".
std::string Seconds(std::chrono::milliseconds d) { return std::to_string(d.count()) + " ms"; }

}  // namespace

// Passing false takes in property sheets as well as message boxes.
bool CloseOwnDialogs(std::chrono::milliseconds bound) { return CloseDialogs(false, bound); }

void MessageBoxWatcher::Run() {
  // The first window call sets this thread up in user32.
  EnumWindows([](HWND, LPARAM) -> BOOL { return FALSE; }, 0);
  // Set only after the window call above, because the constructor holds its caller back until this
  // flag shows that the thread is fully started.
  running_ = true;
  auto deadline = std::chrono::steady_clock::now() + timeout_;
  while (!stop_ && std::chrono::steady_clock::now() < deadline) {
    Search search{&caption_, nullptr};
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) {
      std::string text;
      EnumChildWindows(search.found, CollectStatic, reinterpret_cast<LPARAM>(&text));
      // The text is stored before the box is answered, since the answer releases the blocked test.
      // Posting instead of sending keeps this thread from waiting for the box's owner.
      text_ = text;
      seen_ = true;
      PostMessageA(search.found, WM_COMMAND, IDOK, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A stop request means that the caller is past its box, so only a time-out goes on to close
  // others.
  if (stop_) return;
  // Given up: a box of another caption would hold the main thread.
  CloseDialogs(true, kCloseBound);
}

// The steps run on the driver's thread while the test is blocked in the sheet; whatever they
// capture must stay alive until Join.
SheetDriver::SheetDriver(std::string caption, std::function<void(HWND sheet)> steps,
                         std::chrono::milliseconds timeout)
    : caption_(std::move(caption)), steps_(std::move(steps)), timeout_(timeout), thread_([this] { Run(); }) {}

SheetDriver::~SheetDriver() { Join(); }

bool SheetDriver::Join() {
  if (thread_.joinable()) thread_.join();
  // Run only notes its failure as text; it is reported here, on the caller's thread. Clearing it
  // keeps the destructor's second Join from reporting it again.
  if (!failure_.empty()) {
    ADD_FAILURE() << failure_;
    failure_.clear();
  }
  return found_ && failure_.empty();
}

void SheetDriver::Run() {
  constexpr auto kPollInterval = std::chrono::milliseconds(20);
  const auto end = std::chrono::steady_clock::now() + timeout_;
  while (std::chrono::steady_clock::now() < end) {
    const HWND sheet = FindWindowA(nullptr, caption_.c_str());
    // A sheet's window exists before it is shown, so the steps wait until it is visible.
    if (sheet != nullptr && IsWindowVisible(sheet)) {
      found_ = true;
      steps_(sheet);
      // The steps end the sheet; one still shown holds the main thread.
      const auto shownUntil = std::chrono::steady_clock::now() + kCloseBound;
      while (IsWindow(sheet) && IsWindowVisible(sheet) && std::chrono::steady_clock::now() < shownUntil)
        std::this_thread::sleep_for(kPollInterval);
      if (IsWindow(sheet) && IsWindowVisible(sheet)) {
        failure_ = "the sheet \"" + caption_ + "\" is still shown " + Seconds(kCloseBound) +
                   " after its steps; closed by Cancel";
        CloseOwnDialogs(kCloseBound);
      }
      return;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  // The message is noted before the dialogs are closed; closing them frees the blocked test, which
  // then reports it through Join.
  failure_ = "no visible sheet \"" + caption_ + "\" within " + Seconds(timeout_) +
             "; the dialogs shown instead were closed";
  CloseOwnDialogs(kCloseBound);
}

namespace {
// Presses the button and wakes the sheet's modal loop (wine's notices the
// end only when a message arrives); pressed again while the sheet stays
// shown, for a press that came before the sheet was ready for it.
void Press(HWND sheet, int button) {
  // Ten presses of up to 500 ms each bound the whole wait to about 5 seconds; the inner loop ends
  // it early once the sheet is gone.
  constexpr int kPresses = 10;
  constexpr auto kWaitPerPress = std::chrono::milliseconds(500);
  constexpr auto kPollInterval = std::chrono::milliseconds(10);
  for (int i = 0; i < kPresses && IsWindow(sheet) && IsWindowVisible(sheet); ++i) {
    SendMessageA(sheet, PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0);
    PostMessageA(sheet, WM_NULL, 0, 0);
    const auto end = std::chrono::steady_clock::now() + kWaitPerPress;
    while (std::chrono::steady_clock::now() < end && IsWindow(sheet) && IsWindowVisible(sheet))
      std::this_thread::sleep_for(kPollInterval);
  }
}
}  // namespace

// Call this from a thread other than the sheet's own, as a SheetDriver's steps do: the waiting
// sleeps and would stall the sheet's message loop.
void PressOk(HWND sheet) { Press(sheet, PSBTN_OK); }
void PressCancel(HWND sheet) { Press(sheet, PSBTN_CANCEL); }

}  // namespace props_test
