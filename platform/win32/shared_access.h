// The access list of the folders and files shared by every user of the
// machine (platform/shared_files.h), as security attributes for creating
// them. Used by shared_files.cpp and new_file.cpp.
#pragma once

#include <windows.h>
#include <sddl.h>

namespace platform::detail {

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

}  // namespace platform::detail
