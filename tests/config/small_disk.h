// A small file system that the test fills up: a tmpfs mounted in a mount
// namespace of a child process of its own, so that nothing outside the
// child sees it and nothing is left mounted when the child ends. The file
// tests of the configuration program run their save on it.
#pragma once

#if !defined(_WIN32)

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace configtest {

struct SmallDiskRun {
  bool ran = false;     // false: no namespace or tmpfs could be had (why says so)
  std::string why;      // the reason it did not run, or the child's failure text
};

namespace detail {

inline bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// A mount namespace of the child's own: directly as root, else inside a
// user namespace of its own.
inline bool OwnMountNamespace() {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  WriteProcFile("/proc/self/setgroups", "deny");
  return WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

}  // namespace detail

// Fills the file system holding folder until no byte more fits.
inline void FillDisk(const std::filesystem::path& folder) {
  std::FILE* f = std::fopen((folder / "filler").string().c_str(), "wb");
  if (f == nullptr) return;
  std::setvbuf(f, nullptr, _IONBF, 0);
  static const char block[512] = {};
  while (std::fwrite(block, 1, sizeof block, f) == sizeof block) {
  }
  while (std::fwrite(block, 1, 1, f) == 1) {
  }
  std::fclose(f);
}

// Runs body in a child process with a tmpfs of kib KiB mounted at folder
// (created when missing); body returns an empty text when all went as the
// test expects, else what went wrong. The child is waited for at most
// limit.
inline SmallDiskRun OnSmallDisk(const std::filesystem::path& folder, int kib,
                                const std::function<std::string()>& body,
                                std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  SmallDiskRun run;
  std::filesystem::create_directories(folder);
  int out[2];
  if (::pipe(out) != 0) {
    run.why = "no pipe";
    return run;
  }
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(out[0]);
    ::close(out[1]);
    run.why = "no child process";
    return run;
  }
  if (child == 0) {
    ::close(out[0]);
    std::string report;
    char status = 'F';
    if (!detail::OwnMountNamespace() ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0,
                ("size=" + std::to_string(kib) + "k").c_str()) != 0) {
      status = 'S';
      report = "no mount namespace with a tmpfs could be made here";
    } else {
      report = body();
    }
    const std::string message = std::string(1, status) + report;
    (void)!::write(out[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string message;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      message = "Fthe child did not end in time";
      ::kill(child, SIGKILL);
      break;
    }
    char buffer[512];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    message.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  if (message.empty()) {
    run.why = "the child ended without a word";
    run.ran = true;
    return run;
  }
  run.ran = message[0] != 'S';
  run.why = message.substr(1);
  return run;
}

}  // namespace configtest

#endif
