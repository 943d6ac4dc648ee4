#include "base/host_address.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/network_lock.h"
#include "base/text_chars.h"
#include "platform/socket.h"

namespace base {
namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// One part at p: decimal, octal after a leading 0, hexadecimal after "0x"
// (at least one digit after it). False when p holds no part or the part
// goes beyond 32 bits; *end points behind the part's digits.
bool ReadPart(const char* p, std::uint32_t* value, const char** end) {
  if (*p < '0' || *p > '9') return false;
  unsigned base = 10;
  if (*p == '0') {
    base = 8;
    if (p[1] == 'x' || p[1] == 'X') {
      base = 16;
      p += 2;
      if (DigitValue(*p) >= 16) return false;
    }
  }
  std::uint64_t v = 0;
  for (int digit = DigitValue(*p); digit < static_cast<int>(base); digit = DigitValue(*++p)) {
    v = v * base + static_cast<unsigned>(digit);
    if (v > 0xFFFFFFFFull) return false;
  }
  *value = static_cast<std::uint32_t>(v);
  *end = p;
  return true;
}

}  // namespace

std::string DottedAddressText(std::uint32_t networkOrder) {
  unsigned char b[4];
  std::memcpy(b, &networkOrder, sizeof b);
  char text[sizeof "255.255.255.255"];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

bool ReadDottedAddress(const char* text, std::uint32_t* networkOrder) {
  if (text == nullptr || networkOrder == nullptr) return false;
  // Winsock's reading of a lone blank: the any-address.
  if (text[0] == ' ' && text[1] == '\0') {
    *networkOrder = 0;
    return true;
  }
  std::uint32_t parts[4] = {};
  int n = 0;
  const char* p = text;
  for (;;) {
    if (!ReadPart(p, &parts[n], &p)) return false;
    ++n;
    if (*p == '.' && n < 4) {
      ++p;
      continue;
    }
    break;
  }
  // The address ends at its end or at a blank; what follows a blank is not
  // read.
  if (*p != '\0' && !IsBlank(*p)) return false;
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
