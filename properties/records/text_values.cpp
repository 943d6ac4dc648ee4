/*
 * Converts between the values held in records and the forms the stores keep: decimal text, CP type
 * names, time-outs in 55 ms units and TTR in units of 256 bit times. The functions keep no state
 * and can be called in any order. Out-of-range input either yields a fixed default or is reported
 * as false, depending on the function.
 */
#include "properties/records/text_values.h"

#include <cstdio>
#include <cstring>

#include "properties/records/set_init_data.h"

namespace records {

namespace {

// Changes only A to Z, so the result does not depend on the locale.
constexpr char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string FormatDecimal(std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return text;
}

bool EqualIgnoringAsciiCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (Lower(*a) != Lower(*b)) return false;
  }
  // The loop stops at the end of the shorter text. For "ab" and "abc" this compares the terminator
  // with 'c' and gives false; only texts of equal length end together.
  return *a == *b;
}

bool StartsWith(const char* text, const char* prefix) {
  // Only text may be null; prefix has to be a valid string.
  return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

std::uint32_t CpTypeFromText(const char* text) {
  if (text == nullptr) return wire::kCpNone;
  if (std::strcmp(text, "PPI") == 0) return wire::kCpPPI;
  if (std::strcmp(text, "MPI") == 0) return wire::kCpMPI;
  if (StartsWith(text, "L2")) return wire::kCpL2;
  if (StartsWith(text, "H1")) return wire::kCpH1;
  return wire::kCpNone;
}

const char* CpTypeText(std::uint32_t cpType) {
  switch (cpType) {
    case wire::kCpPPI: return "PPI";
    case wire::kCpMPI: return "MPI";
    case wire::kCpL2: return "L2";
    case wire::kCpH1: return "H1";
    default: return nullptr;
  }
}

bool DeviceNumberFromText(const char* text, std::uint8_t& number) {
  if (!base::HasLeadingDecimal(text)) return false;
  const std::int32_t value = LeadingDecimal(text);
  // Checked before the cast, which would turn 256 into device 0. On false the caller's number
  // stays as it was.
  if (value < 0 || value > 0xFF) return false;
  number = static_cast<std::uint8_t>(value);
  return true;
}

}  // namespace records

namespace records {

namespace {

constexpr std::uint32_t kRegistryDefaultTimeoutMs = 10000;
constexpr std::int32_t kRegistryLastUnits = 1999;
constexpr std::int32_t kRegistryLastMs = 100000;
constexpr std::uint32_t kTtrUnit = 256;
constexpr std::int32_t kTtrLastUnits = 65535;
constexpr std::uint32_t kTtrOutOfRange = 65536;

}  // namespace

std::uint32_t RegistryL4TimeoutToMs(std::int32_t value) {
  // The two ranges meet at a jump: 1999 is taken as units and gives 109945 ms, while 2000 is taken
  // as milliseconds and stays 2000.
  if (value >= 1 && value <= kRegistryLastUnits) return static_cast<std::uint32_t>(value) * kL4TimeoutUnitMs;
  if (value > kRegistryLastUnits && value <= kRegistryLastMs) return static_cast<std::uint32_t>(value);
  return kRegistryDefaultTimeoutMs;
}

// Rounds down, so a time need not survive a round trip: 10000 ms become 181 units, which read back
// as 9955 ms.
std::uint32_t L4TimeoutToUnits(std::uint32_t milliseconds) { return milliseconds / kL4TimeoutUnitMs; }

std::uint32_t TtrUnitsToBitTimes(std::int32_t units) {
  // The largest count, 65535 units, gives 16776960 bit times, so the product fits 32 bits.
  if (units >= 1 && units <= kTtrLastUnits) return static_cast<std::uint32_t>(units) * kTtrUnit;
  return kTtrOutOfRange;
}

// Unsigned arithmetic: a TTR within 255 of 2^32 wraps to a small count, as
// the 32-bit stores have always done.
std::uint32_t TtrToUnits(std::uint32_t bitTimes) { return (bitTimes + (kTtrUnit - 1)) / kTtrUnit; }

}  // namespace records
