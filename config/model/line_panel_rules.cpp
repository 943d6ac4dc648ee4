#include "config/model/line_panel_rules.h"

#include <algorithm>
#include <cstring>

namespace config {

std::int32_t Rk512FlagByteShown(std::int32_t stored) {
  return std::clamp(stored, kRk512FlagByte.first, kRk512FlagByte.last);
}

std::int8_t ModemByteCode(std::int32_t storedByte) {
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(storedByte));
}

std::uint8_t ModemByteOfCode(std::int32_t code) { return static_cast<std::uint8_t>(code); }

std::string TapiModemName(const char (&field)[params::kTsModemNameSize]) {
  return std::string(field, strnlen(field, sizeof field));
}

}  // namespace config
