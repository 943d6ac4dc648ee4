// Stored host texts in the forms the communication library reads as a
// loopback address (as inet_addr reads them) where four decimal numbers
// would read another address or none: an older program's leading zeros
// (octal), what follows a blank, the two-part form and a hexadecimal
// number. The adapter buttons must reach the adapter the library reaches.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace configtest {

struct StoredAddressText {
  const char* what;
  std::string text;
};

// The texts that reach `address` (network byte order, 127.a.b.c), each
// another address or none when read as four decimal numbers. The first
// part stays "127", so that a wrong reading stays on loopback too.
inline std::vector<StoredAddressText> TextsReaching(std::uint32_t address) {
  std::uint8_t o[4];
  std::memcpy(o, &address, sizeof o);
  char octal[32], blank[32], twoParts[32], hex[32];
  std::snprintf(octal, sizeof octal, "127.0%03o.0%03o.0%03o", o[1], o[2], o[3]);
  std::snprintf(blank, sizeof blank, "127.%u.%u.%u x", o[1], o[2], o[3]);
  std::snprintf(twoParts, sizeof twoParts, "127.%u", (o[1] << 16) | (o[2] << 8) | o[3]);
  std::snprintf(hex, sizeof hex, "0x7F%02X%02X%02X", o[1], o[2], o[3]);
  return {{"leading zeros, octal", octal},
          {"what follows a blank", blank},
          {"two parts", twoParts},
          {"hexadecimal", hex}};
}

}  // namespace configtest
