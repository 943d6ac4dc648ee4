#include "platform/write_problem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

// What a probe writes: a device file or a settings file is smaller.
constexpr std::size_t kProbeBytes = 64 * 1024;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ErrorText(int error) { return std::strerror(error); }

// A file made new beside the target and written, then removed; the error
// that stopped it, 0 when none did.
int ProbeFolder(const std::string& folder) {
  const std::string probe = folder + "/.zuv-write-probe-" + std::to_string(::getpid());
  const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? 0 : errno;
  const std::vector<char> bytes(kProbeBytes, '\0');
  int error = 0;
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::fsync(fd) != 0)
    error = errno != 0 ? errno : ENOSPC;
  ::close(fd);
  ::unlink(probe.c_str());
  return error;
}

}  // namespace

std::string WriteProblem(const std::string& path) {
  const std::string folder = FolderOf(path);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return ErrorText(errno);
  if (!S_ISDIR(st.st_mode)) return ErrorText(ENOTDIR);
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ErrorText(EISDIR);
    // Opened for writing without truncating: the file stays as it is.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return ErrorText(errno);
    ::close(fd);
  }
  if (const int error = ProbeFolder(folder); error != 0) return ErrorText(error);
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) == 0 &&
      static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < kProbeBytes)
    return ErrorText(ENOSPC);
  return std::string();
}

}  // namespace platform
