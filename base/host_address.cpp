#include "base/host_address.h"

#include <cstdlib>
#include <mutex>

#include "base/network_lock.h"
#include "platform/socket.h"

namespace base {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

bool ReadDottedAddress(const char* text, std::uint32_t* networkOrder) {
  if (text == nullptr || networkOrder == nullptr) return false;
  std::uint32_t parts[4] = {};
  int n = 0;
  const char* p = text;
  for (;;) {
    if (!IsDigit(*p)) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(p, &end, 0);
    if (end == p || v > 0xFFFFFFFFull) return false;
    parts[n++] = static_cast<std::uint32_t>(v);
    p = end;
    if (*p == '.' && n < 4) {
      ++p;
      continue;
    }
    break;
  }
  while (IsBlank(*p)) ++p;
  if (*p != '\0') return false;
  std::uint32_t host = 0;  // a.b.c.d as one number, a in the high byte
  switch (n) {
    case 1:
      host = parts[0];
      break;
    case 2:
      if (parts[0] > 0xFF || parts[1] > 0xFFFFFF) return false;
      host = parts[0] << 24 | parts[1];
      break;
    case 3:
      if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFFFF) return false;
      host = parts[0] << 24 | parts[1] << 16 | parts[2];
      break;
    default:
      for (const std::uint32_t part : parts)
        if (part > 0xFF) return false;
      host = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
      break;
  }
  // Network byte order: the first part in the first byte in memory.
  *networkOrder =
      (host >> 24) | ((host >> 8) & 0xFF00u) | ((host << 8) & 0xFF0000u) | (host << 24);
  return true;
}

bool LookUpHostAddress(const char* text, std::uint32_t* networkOrder) {
  if (text == nullptr || networkOrder == nullptr) return false;
  if (ReadDottedAddress(text, networkOrder)) return true;
  std::lock_guard<std::mutex> lock(NetworkLock());
  return platform::sock::ResolveIPv4(text, networkOrder);
}

}  // namespace base
