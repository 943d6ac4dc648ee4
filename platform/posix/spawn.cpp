#include "platform/spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {
namespace {

// How often a wait without the caller's hook looks whether a program with
// a time limit has ended.
constexpr std::chrono::milliseconds kLimitPoll{10};

// The caller's environment with the variables given set: "name=value"
// strings, a name given replacing the caller's entry of that name.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    const std::size_t nameLength = eq != nullptr ? static_cast<std::size_t>(eq - *e) : std::strlen(*e);
    const bool replaced = std::any_of(set.begin(), set.end(), [&](const auto& v) {
      return v.first.size() == nameLength && std::strncmp(v.first.c_str(), *e, nameLength) == 0;
    });
    if (!replaced) entries.emplace_back(*e);
  }
  for (const auto& [name, value] : set) entries.push_back(name + "=" + value);
  return entries;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void Reap(pid_t pid, int& status) {
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Reaps the child. With a hook, polls once per tick and runs the hook in
// between so that the caller's windows keep painting; with a time limit,
// polls until it passes and then ends the child.
ProgramEnd WaitForChild(pid_t pid, const std::function<void()>& whileWaiting,
                        std::chrono::milliseconds limit) {
  ProgramEnd end;
  int status = 0;
  if (!whileWaiting && limit.count() <= 0) {
    Reap(pid, status);
    end.exitCode = ExitCodeOf(status);
    return end;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::chrono::milliseconds tick = whileWaiting ? kWaitTick : kLimitPoll;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      end.exitCode = ExitCodeOf(status);
      return end;
    }
    if (r < 0 && errno != EINTR) return end;
    if (limit.count() > 0 && std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      Reap(pid, status);
      end.timedOut = true;
      return end;
    }
    if (whileWaiting) whileWaiting();
    std::this_thread::sleep_for(tick);
  }
}

}  // namespace

bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                  const StartOptions& options) {
  if (program.empty() || program.front() != '/') return false;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> entries;
  std::vector<char*> envp;
  char** env = environ;
  if (!options.environment.empty()) {
    entries = Environment(options.environment);
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    env = envp.data();
  }
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), env) != 0) return false;
  if (options.started) options.started();
  if (options.wait) {
    const ProgramEnd end = WaitForChild(pid, options.whileWaiting, options.timeLimit);
    if (options.end != nullptr) *options.end = end;
    return true;
  }
  // Nobody waits for the program; this reaps it when it ends.
  std::thread([pid] { WaitForChild(pid, {}, std::chrono::milliseconds(0)); }).detach();
  return true;
}

}  // namespace platform
