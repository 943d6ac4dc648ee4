// Starting another program by its full path, with the arguments passed as
// they are (no shell, no search path), either left to run on its own or
// waited for, optionally with variables of its own and a time limit. Used by
// the configuration program (the OPC demo client, the board driver's
// control-panel applet) and by tests.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// How a waited-for program ended.
struct ProgramEnd {
  // Its exit code; POSIX: 128 plus the signal's number for a program a
  // signal ended. -1 while not known.
  int exitCode = -1;
  // Still running when the time limit passed: it was ended then.
  bool timedOut = false;
};

struct StartOptions {
  // Windows: the high priority class; POSIX keeps the caller's priority
  // (raising it needs a privilege).
  bool highPriority = false;
  // Return only when the program has ended.
  bool wait = false;
  // Called once when the program has started, before any wait (the caller
  // minimises its window there, for example). Not called when the start fails.
  std::function<void()> started;
  // While waiting: called whenever window messages arrive for the calling
  // thread and at least every kWaitTick, so that the caller can keep its
  // windows painted. Empty: the thread simply blocks.
  std::function<void()> whileWaiting;
  // Variables set for the program on top of the caller's environment (a
  // name the caller has gets the value given, on Windows whatever its
  // case); names and values in the platform's narrow encoding. Empty: the
  // caller's environment as it is.
  std::vector<std::pair<std::string, std::string>> environment;
  // With `wait`: the longest wait. A program still running then is ended (it
  // is the caller's own child) and the start counts as done, with
  // `timedOut` in `end`. Zero: no limit.
  std::chrono::milliseconds timeLimit{0};
  // With `wait`: where the program's end is reported; may be null.
  ProgramEnd* end = nullptr;
};

inline constexpr std::chrono::milliseconds kWaitTick{50};

// True when the program started (and, with `wait`, has ended or was ended
// at the time limit). A relative path is refused. The program inherits no
// handles and gets the caller's environment (with the options' variables)
// and current folder.
bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                  const StartOptions& options);

// The first `folder/file` along a search path (folders split by `separator`,
// quotes around a folder taken off) for which `usable` answers true. Empty
// and relative folders are skipped, so that the working folder is never
// searched. Empty when no folder gives one.
std::string FindOnSearchPath(const std::string& file, const std::string& searchPath,
                             char separator,
                             const std::function<bool(const std::string& path)>& usable);

// StartProgram without waiting, at normal priority.
bool StartDetached(const std::string& program, const std::vector<std::string>& args);

// The command line Windows hands the program: the program and each argument
// in quotes when it holds a blank, a quote or a backslash or is empty (the C
// runtime reads it back unchanged), separated by one blank.
std::string WindowsCommandLine(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform
