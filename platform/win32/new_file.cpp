#include "platform/new_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include "shared_access.h"

namespace platform {

std::FILE* CreateNewFile(const std::string& path, NewFileAccess access, NewFileMode mode) {
  detail::SharedDescriptor shared;
  SECURITY_ATTRIBUTES* attributes = nullptr;
  if (access == NewFileAccess::Shared) {
    if (!shared.Valid()) return nullptr;
    attributes = shared.Attributes();
  }
  // CREATE_NEW fails for any existing name; a reparse point under the name
  // counts as existing and is not followed.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, attributes, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  const bool text = mode == NewFileMode::Text;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), (text ? _O_TEXT : _O_BINARY) | _O_WRONLY);
  if (fd < 0) {
    CloseHandle(h);
    DeleteFileA(path.c_str());
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, text ? "w" : "wb");
  if (f == nullptr) {
    _close(fd);
    DeleteFileA(path.c_str());
  }
  return f;
}

}  // namespace platform
