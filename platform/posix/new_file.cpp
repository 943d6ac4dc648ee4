#include "platform/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {
constexpr mode_t kOwnerOnly = 0600;
// Plain and shared files alike: less the umask, as for any file the process
// creates.
constexpr mode_t kPlain = 0666;
}  // namespace

std::FILE* CreateNewFile(const std::string& path, NewFileAccess access, NewFileMode) {
  // O_EXCL with O_CREAT refuses any existing name, a link included, and
  // never follows it.
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                        access == NewFileAccess::Owner ? kOwnerOnly : kPlain);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    ::close(fd);
    ::unlink(path.c_str());
  }
  return f;
}

}  // namespace platform
