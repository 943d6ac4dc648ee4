// Helpers of the properties DLL's tests under wine: the built libraries
// beside the test program, scratch folders, registry values and a watcher
// that answers the message boxes the DLL shows.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace props_test {

// Folder of the test program, ending in a backslash; the libraries of the
// build (QZPlexonB.dll, OrvixPlexonX.dll) lie there.
std::string BinFolder();

// A library of the build mapped as a data file, released at the end.
class DataFile {
 public:
  explicit DataFile(const std::string& path);
  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_ = nullptr;
};

// A new, empty folder below the temporary folder, removed with its files at
// the end. Path() ends in a backslash.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

bool CopyInto(const std::string& source, const std::string& destination);
// Copies a resource library and replaces its release text by another of the
// same length, as a library of another release would carry it.
bool CopyWithOtherRelease(const std::string& source, const std::string& destination,
                          const char* release);

// Registry values; paths below the root. Missing keys are created.
bool SetDword(HKEY root, const std::string& path, const char* name, DWORD value);
bool SetString(HKEY root, const std::string& path, const char* name, const std::string& value);
void DeleteValue(HKEY root, const std::string& path, const char* name);
void DeleteKeyTree(HKEY root, const std::string& path);

// Text of an ANSI string as UTF-8, so that tests compare with the texts as
// written in the sources whatever the code page.
std::string AnsiToUtf8(const std::string& text);

// Closes every dialog this process still shows (message boxes first, then
// sheets, by their Cancel), so that a main thread waiting in their modal
// loop returns. For a driver that gave up. Bounded: true when none is left.
bool CloseOwnDialogs(std::chrono::milliseconds bound);

// Watches this process for a top-level dialog with the caption, reads its
// static texts and presses OK. Bounded: gives up after the time-out, and
// then closes the message boxes still shown (one of another caption would
// hold the test's main thread for ever).
class MessageBoxWatcher {
 public:
  explicit MessageBoxWatcher(std::string caption,
                             std::chrono::milliseconds timeout = std::chrono::seconds(30));
  ~MessageBoxWatcher();
  MessageBoxWatcher(const MessageBoxWatcher&) = delete;
  MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;

  // Stops watching; true when a box was seen and answered. Text() is valid
  // after Stop().
  bool Stop();
  const std::string& Text() const { return text_; }

 private:
  void Run();

  std::string caption_;
  std::chrono::milliseconds timeout_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> seen_{false};
  std::atomic<bool> running_{false};
  std::string text_;
  std::thread thread_;
};

// Finds a property sheet of this process by caption from a second thread
// and runs the steps on it (they switch pages, work controls by id and end
// with PressOk or PressCancel). Bounded: gives up after the time-out, and
// then, as when the sheet is still shown after the steps, closes the
// dialogs this process shows so that the modal call returns; Join() reports
// such a failure by name.
class SheetDriver {
 public:
  SheetDriver(std::string caption, std::function<void(HWND sheet)> steps,
              std::chrono::milliseconds timeout = std::chrono::seconds(30));
  ~SheetDriver();
  SheetDriver(const SheetDriver&) = delete;
  SheetDriver& operator=(const SheetDriver&) = delete;
  // Waits for the steps; true when the sheet was found and they ran.
  bool Join();

 private:
  void Run();

  std::string caption_;
  std::function<void(HWND)> steps_;
  std::chrono::milliseconds timeout_;
  std::atomic<bool> found_{false};
  std::string failure_;  // written by the thread, read after joining it
  std::thread thread_;
};

// Presses a button of the sheet. A sent message does not wake the sheet's
// modal loop, which waits for a posted one before it looks whether the
// sheet has ended: one follows.
void PressOk(HWND sheet);
void PressCancel(HWND sheet);

}  // namespace props_test
