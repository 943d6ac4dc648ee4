#include "platform/shared_files.h"

#include <windows.h>
#include <sddl.h>

namespace platform {
namespace {

// Authenticated users: read, write, execute; built-in administrators: all;
// both inherited by objects and containers below.
constexpr const char* kSharedAccess = "D:(A;OICI;GRGWGX;;;AU)(A;OICI;GA;;;BA)";

class SharedDescriptor {
 public:
  SharedDescriptor() {
    m_Attributes.nLength = sizeof(m_Attributes);
    m_Attributes.bInheritHandle = FALSE;
    m_Attributes.lpSecurityDescriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA(kSharedAccess, SDDL_REVISION_1,
                                                             &m_Descriptor, nullptr))
      m_Attributes.lpSecurityDescriptor = m_Descriptor;
  }
  ~SharedDescriptor() {
    if (m_Descriptor != nullptr) LocalFree(m_Descriptor);
  }
  SharedDescriptor(const SharedDescriptor&) = delete;
  SharedDescriptor& operator=(const SharedDescriptor&) = delete;
  bool Valid() const { return m_Descriptor != nullptr; }
  SECURITY_ATTRIBUTES* Attributes() { return &m_Attributes; }

 private:
  PSECURITY_DESCRIPTOR m_Descriptor = nullptr;
  SECURITY_ATTRIBUTES m_Attributes{};
};

bool IsFolder(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

bool CreateSharedFolder(const std::string& path) {
  if (IsFolder(path)) return true;
  SharedDescriptor sd;
  if (!sd.Valid()) return false;
  return CreateDirectoryA(path.c_str(), sd.Attributes()) != 0 || IsFolder(path);
}

bool CreateSharedFile(const std::string& path) {
  if (IsFile(path)) return true;
  SharedDescriptor sd;
  if (!sd.Valid()) return false;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                         sd.Attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return IsFile(path);
  CloseHandle(h);
  return true;
}

}  // namespace platform
