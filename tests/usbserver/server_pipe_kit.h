// What the USB server's tests share: pipe messages and status answers as
// bytes, and (Windows) the guarded pipe's access list as a client reads it
// back, with the checks every server's pipe must pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "platform/message_pipe.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: the security headers build on it.
#include <aclapi.h>
#include <sddl.h>
#endif

namespace usbsvrtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Message(std::uint32_t command, const Bytes& payload = {}) {
  Bytes m(8);
  bytes::StoreLE32(m.data(), command);
  bytes::StoreLE32(m.data() + 4, static_cast<std::uint32_t>(payload.size()));
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}

// An answer with an i32 status and what follows it.
inline Bytes Status(std::uint32_t command, std::int32_t status, const Bytes& more = {}) {
  Bytes s(4);
  bytes::StoreLE32(s.data(), static_cast<std::uint32_t>(status));
  s.insert(s.end(), more.begin(), more.end());
  return Message(command, s);
}

#ifdef _WIN32
// The access list of the pipe as a client's handle reads it back, as SDDL;
// empty when it cannot be read.
inline std::string PipeDacl(const std::string& pipeName) {
  HANDLE h = ::CreateFileA(platform::PipePath(pipeName).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::string dacl;
  if (::GetSecurityInfo(h, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                        nullptr, &sd) == ERROR_SUCCESS) {
    char* text = nullptr;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1,
                                                               DACL_SECURITY_INFORMATION, &text,
                                                               nullptr)) {
      dacl = text;
      ::LocalFree(text);
    }
    ::LocalFree(sd);
  }
  ::CloseHandle(h);
  return dacl;
}

// Protected; full access for the system, the administrators and the
// server's user; read and write without making instances (FILE_APPEND_DATA's
// bit) for other authenticated users; nothing for everyone.
inline void ExpectGuardedDacl(const std::string& dacl) {
  EXPECT_NE(dacl.find("D:P"), std::string::npos) << dacl;
  EXPECT_NE(dacl.find("(A;;0x12019b;;;AU)"), std::string::npos) << dacl;
  EXPECT_NE(dacl.find("(A;;GA;;;SY)"), std::string::npos) << dacl;
  EXPECT_NE(dacl.find("(A;;GA;;;BA)"), std::string::npos) << dacl;
  EXPECT_EQ(dacl.find(";;;WD)"), std::string::npos) << dacl;
}
#endif

}  // namespace usbsvrtest
