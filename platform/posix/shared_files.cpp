#include "platform/shared_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace platform {
namespace {
// Everyone may read and write, as the Windows access list allows every
// authenticated user.
constexpr mode_t kSharedFolderMode = 0777;
}  // namespace

bool CreateSharedFolder(const std::string& path) {
  // The known folders below a test's root may not exist yet.
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (::mkdir(path.c_str(), kSharedFolderMode) == 0) return true;
  struct stat st {};
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
