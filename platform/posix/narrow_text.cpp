/*
 * Converts text between UTF-8 and the narrow encoding, which is either UTF-8 itself or
 * Windows-1252. Both directions consult one shared atomic mode, settled at first use from the
 * environment unless the setter has stored it before. In Windows-1252 mode each character passes
 * through its code point; in UTF-8 mode the text is copied, and only the direction to narrow
 * checks it. File paths bypass the mode.
 */
#include "platform/narrow_text.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// 0: not yet decided, 1: UTF-8, 2: Windows-1252.
std::atomic<int> g_Mode{0};

// Only the value "1" of the variable selects Windows-1252; unset or anything else means UTF-8.
// Later changes to the environment have no effect.
bool Windows1252() {
  int mode = g_Mode.load();
  if (mode == 0) {
    const char* env = std::getenv("ZUV_NARROW_CP1252");
    mode = env != nullptr && std::strcmp(env, "1") == 0 ? 2 : 1;
    int expected = 0;
    // A failed exchange leaves the mode stored meanwhile by another thread in expected; taking it
    // over keeps all callers in agreement.
    if (!g_Mode.compare_exchange_strong(expected, mode)) mode = expected;
  }
  return mode == 2;
}

// Windows-1252 at 0x80..0x9F; 0 where the code page defines no character
// (Windows maps those bytes to the control character of the same value).
constexpr std::uint16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::uint32_t CodeOfByte(unsigned char b) {
  if (b < 0x80 || b > 0x9F) return b;
  return kHigh[b - 0x80] != 0 ? kHigh[b - 0x80] : b;
}

// The inverse of CodeOfByte. U+20AC is found at index 0 and gives 0x80; U+0081 matches the
// undefined slot 1 and gives 0x81; U+0080 is refused, since byte 0x80 already stands for U+20AC.
bool ByteOfCode(std::uint32_t code, char& out) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
    out = static_cast<char>(code);
    return true;
  }
  for (unsigned i = 0; i < 32; ++i) {
    if ((kHigh[i] != 0 && kHigh[i] == code) || (kHigh[i] == 0 && code == 0x80 + i)) {
      out = static_cast<char>(0x80 + i);
      return true;
    }
  }
  return false;
}

// Writes three bytes at most, so code must be below 0x10000; CodeOfByte yields no more than
// 0x2122. U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The next code point of UTF-8 text; false for a malformed sequence.
bool NextCode(std::string_view text, std::size_t& i, std::uint32_t& code) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t extra = 0;
  std::uint32_t min = 0;
  if (b < 0x80) {
    code = b;
  } else if ((b & 0xE0) == 0xC0) {
    code = b & 0x1F, extra = 1, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    code = b & 0x0F, extra = 2, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    code = b & 0x07, extra = 3, min = 0x10000;
  } else {
    return false;
  }
  if (text.size() - i - 1 < extra) return false;
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return false;
    code = (code << 6) | (c & 0x3F);
  }
  // Refuses overlong forms (C0 80 decodes to 0, below its minimum 0x80), surrogates and values
  // past the end of Unicode. i has not moved yet in that case.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  i += extra + 1;
  return true;
}

bool ValidUtf8(std::string_view text) {
  std::uint32_t code = 0;
  for (std::size_t i = 0; i < text.size();)
    if (!NextCode(text, i, code)) return false;
  return true;
}

}  // namespace

std::string NarrowToUtf8(std::string_view narrow) {
  if (!Windows1252()) return std::string(narrow);
  std::string out;
  out.reserve(narrow.size());
  for (char c : narrow) AppendUtf8(out, CodeOfByte(static_cast<unsigned char>(c)));
  return out;
}

bool Utf8ToNarrow(std::string_view utf8, std::string& narrow) {
  if (!Windows1252()) {
    if (!ValidUtf8(utf8)) return false;
    narrow.assign(utf8);
    return true;
  }
  // Built apart, so that narrow keeps its old content when a later character has no byte.
  std::string out;
  out.reserve(utf8.size());
  std::uint32_t code = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    char byte = 0;
    if (!NextCode(utf8, i, code) || !ByteOfCode(code, byte)) return false;
    out += byte;
  }
  narrow = std::move(out);
  return true;
}

void SetNarrowWindows1252(bool on) { g_Mode.store(on ? 2 : 1); }

// The system names files by bytes: a narrow path is those bytes, whatever
// the narrow encoding.
std::string NarrowPath(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path PathFromNarrow(std::string_view narrow) { return std::filesystem::path(narrow); }

}  // namespace platform
