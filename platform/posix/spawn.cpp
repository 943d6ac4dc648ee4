#include "platform/spawn.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace platform {
namespace {

// Reaps the child; with a hook, polls once per tick and runs the hook in
// between so that the caller's windows keep painting.
void WaitForChild(pid_t pid, const std::function<void()>& whileWaiting) {
  int status = 0;
  if (!whileWaiting) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return;
  }
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    whileWaiting();
    std::this_thread::sleep_for(kWaitTick);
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
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    return false;
  if (options.started) options.started();
  if (options.wait) {
    WaitForChild(pid, options.whileWaiting);
    return true;
  }
  // Nobody waits for the program; this reaps it when it ends.
  std::thread([pid] { WaitForChild(pid, {}); }).detach();
  return true;
}

}  // namespace platform
