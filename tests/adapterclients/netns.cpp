/*
 * Builds two network namespaces and the link between them by running "ip" commands, then starts
 * one worker thread in each. A worker enters its namespace before it takes any job, and the
 * constructor waits to learn whether that worked. One mutex and one condition variable serve the
 * start-up, the job queue and the shutdown. If a step fails, NetnsPair keeps the message and stops
 * there without workers, so error() must be empty before work is handed to either side.
 */
#include "netns.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include "tests/support/eventually.h"

namespace clienttest {

namespace {

// Runs "ip" with these arguments; its output is captured in `out`.
bool Ip(const std::vector<std::string>& args, std::string* out = nullptr) {
  // The pointers refer to the strings in args, and the array must end with a null pointer for the
  // spawn call.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("ip"));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipeFds[2];
  // Close-on-exec drops both pipe ends in the child. The copies made as descriptors 1 and 2 do not
  // inherit the flag, so output and error text both reach the pipe.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "ip", &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  // Reads to the end before waiting for the child, which could otherwise block on a full pipe
  // while the parent waits for it. The end is seen only because the parent has closed its own
  // write end.
  while (rc == 0 && (n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  if (rc != 0) {
    if (out != nullptr) *out = "cannot start ip";
    return false;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (out != nullptr) *out = text;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string s = "ip";
  for (const auto& a : args) s += " " + a;
  return s;
}

}  // namespace

NetnsThread::NetnsThread(const std::string& netns) {
  thread_ = std::thread([this, netns] { Loop(netns); });
  std::unique_lock<std::mutex> lock(lock_);
  // After this wait ok_ no longer changes, so ok() can read it without the lock.
  wake_.wait(lock, [this] { return ready_; });
}

NetnsThread::~NetnsThread() {
  {
    // Set under the lock, so the worker cannot miss the wake-up between testing the condition and
    // going to sleep.
    std::lock_guard<std::mutex> lock(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void NetnsThread::Loop(const std::string& netns) {
  const std::string path = "/var/run/netns/" + netns;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // setns moves just the calling thread, which is why it runs here and not in the constructor. The
  // thread stays in the namespace after the descriptor is closed.
  const bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
  if (fd >= 0) ::close(fd);
  std::unique_lock<std::mutex> lock(lock_);
  ok_ = entered;
  ready_ = true;
  wake_.notify_all();
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !work_.empty(); });
    // Woken with an empty queue means stop_ is set. Jobs still queued at that time are run first.
    if (work_.empty()) return;
    auto job = std::move(work_.front());
    work_.pop_front();
    // The job runs without the lock, so other threads can queue work meanwhile.
    lock.unlock();
    job();
    lock.lock();
    ++done_;
    wake_.notify_all();
  }
}

void NetnsThread::Run(const std::function<void()>& work) {
  std::unique_lock<std::mutex> lock(lock_);
  // Without the namespace the work is skipped silently, so that it never runs in the wrong
  // network. A job must not call Run on its own worker, as it would wait for a count that this
  // same thread has to raise.
  if (!ok_) return;
  const int target = done_ + static_cast<int>(work_.size()) + 1;
  work_.push_back(work);
  wake_.notify_all();
  wake_.wait(lock, [this, target] { return done_ >= target; });
}

NetnsPair::NetnsPair(const std::vector<std::string>& clientAddresses,
                     const std::vector<std::string>& adapterAddresses) {
  // Tells apart several pairs within one process; the process id tells apart the processes.
  static std::atomic<int> counter{0};
  const std::string id = std::to_string(::getpid()) + "x" + std::to_string(counter++);
  clientNs_ = "zvtest-" + id + "-client";
  adapterNs_ = "zvtest-" + id + "-adapters";
  const std::string clientIf = "zc" + id;  // at most 15 characters
  const std::string adapterIf = "za" + id;

  // The order matters: the link needs both namespaces, and the addresses added below need the
  // link.
  std::vector<std::vector<std::string>> steps = {
      {"netns", "add", clientNs_},
      {"netns", "add", adapterNs_},
      // Made inside the namespaces: the pair never shows in this machine's own.
      {"link", "add", clientIf, "netns", clientNs_, "type", "veth", "peer", "name", adapterIf,
       "netns", adapterNs_},
      {"-n", clientNs_, "link", "set", "lo", "up"},
      {"-n", adapterNs_, "link", "set", "lo", "up"},
  };
  for (const auto& a : clientAddresses) steps.push_back({"-n", clientNs_, "addr", "add", a, "dev", clientIf});
  for (const auto& a : adapterAddresses)
    steps.push_back({"-n", adapterNs_, "addr", "add", a, "dev", adapterIf});
  steps.push_back({"-n", clientNs_, "link", "set", clientIf, "up"});
  steps.push_back({"-n", adapterNs_, "link", "set", adapterIf, "up"});
  for (const auto& step : steps) {
    std::string out;
    if (!Ip(step, &out)) {
      error_ = Joined(step) + ": " + out;
      return;
    }
  }
  // Both ends carry traffic once the link is up on each (bounded wait).
  const bool up = testkit::Eventually(
      [&] {
        std::string a, b;
        Ip({"-n", clientNs_, "-o", "link", "show", clientIf}, &a);
        Ip({"-n", adapterNs_, "-o", "link", "show", adapterIf}, &b);
        // LOWER_UP shows that the link has a carrier, which can come later than the command that
        // sets it up.
        return a.find("LOWER_UP") != std::string::npos && b.find("LOWER_UP") != std::string::npos;
      },
      std::chrono::seconds(5), std::chrono::milliseconds(10));
  if (!up) {
    error_ = "the veth pair did not come up";
    return;
  }
  client_ = std::make_unique<NetnsThread>(clientNs_);
  adapters_ = std::make_unique<NetnsThread>(adapterNs_);
  if (!client_->ok() || !adapters_->ok()) error_ = "cannot enter the namespaces";
}

NetnsPair::~NetnsPair() {
  // The workers are joined first, because a thread still inside would keep its namespace alive
  // after its name is deleted. Deleting the namespaces also removes the veth pair.
  client_.reset();
  adapters_.reset();
  Ip({"netns", "del", clientNs_});
  Ip({"netns", "del", adapterNs_});
}

}  // namespace clienttest
