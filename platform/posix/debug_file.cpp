#include "platform/debug_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "platform/known_folders.h"

namespace platform {

namespace {

// Keeps the size check and the write of one record together for the threads
// of this process, so that they cannot jointly pass the cap.
std::mutex g_appendMutex;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool Append(const std::string& fileName, std::string_view record) {
  if (!IsPlainFileName(fileName) || record.size() > kDebugFileCap) return false;
  const std::string folder = GetKnownFolder(KnownFolder::DebugLog);
  if (folder.empty()) return false;

  // Opening the folder first makes sure it exists and is a directory; the
  // file is then created inside it, and the folder itself never is.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return false;

  std::lock_guard<std::mutex> lock(g_appendMutex);
  // O_NONBLOCK keeps a FIFO planted under the file's name from blocking the
  // open; it has no effect on regular files.
  Fd file(::openat(dir.get(), fileName.c_str(),
                   O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
  if (file.get() < 0) return false;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
  if (static_cast<std::uint64_t>(st.st_size) > kDebugFileCap - record.size()) return false;
  return WriteAll(file.get(), record);
}

}  // namespace

bool AppendDebugFile(const std::string& fileName, std::string_view record) {
  try {
    return Append(fileName, record);
  } catch (...) {
    return false;
  }
}

LocalTime NowLocal() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  if (::localtime_r(&ts.tv_sec, &tm) == nullptr) return LocalTime{};
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                   tm.tm_min,         tm.tm_sec,     static_cast<int>(ts.tv_nsec / 1000000)};
}

}  // namespace platform
