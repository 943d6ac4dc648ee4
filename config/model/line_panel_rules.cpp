/*
 * Converts between stored line settings and the rows, codes and names shown for them, in small
 * functions without shared state.
 */
#include "config/model/line_panel_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace config {

std::string ComPortRowText(int row) {
  char text[16];
  std::snprintf(text, sizeof text, "COM%d", row + 1);
  return text;
}

// Compares whole texts, so "com1" and "COM01" both give -1.
int ComPortRowOfText(const std::string& text) {
  for (int row = 0; row < kComPortRows; ++row)
    if (text == ComPortRowText(row)) return row;
  return -1;
}

std::int32_t Rk512FlagByteShown(std::int32_t stored) {
  return std::clamp(stored, kRk512FlagByte.first, kRk512FlagByte.last);
}

// Keeps the low byte and reads it as signed: 255 gives -1, 200 gives -56.
std::int8_t ModemByteCode(std::int32_t storedByte) {
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(storedByte));
}

std::uint8_t ModemByteOfCode(std::int32_t code) { return static_cast<std::uint8_t>(code); }

std::string TapiModemName(const char (&field)[params::kTsModemNameSize]) {
  return std::string(field, strnlen(field, sizeof field));
}

}  // namespace config
