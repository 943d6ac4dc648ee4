#include "properties/records/text_values.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "properties/records/set_init_data.h"

namespace records {

namespace {

constexpr bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::int32_t ParseDecimal(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  constexpr std::int64_t kCap = static_cast<std::int64_t>(INT32_MAX) + 1;
  std::int64_t magnitude = 0;
  for (; IsDigit(*p); ++p) {
    if (magnitude < kCap) magnitude = magnitude * 10 + (*p - '0');
  }
  if (negative) return magnitude >= kCap ? INT32_MIN : static_cast<std::int32_t>(-magnitude);
  return magnitude > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(magnitude);
}

std::string FormatDecimal(std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return text;
}

bool EqualsNoCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (Lower(*a) != Lower(*b)) return false;
  }
  return *a == *b;
}

bool StartsWith(const char* text, const char* prefix) {
  return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

std::uint32_t CpTypeFromText(const char* text) {
  if (text == nullptr) return kCpNone;
  if (std::strcmp(text, "PPI") == 0) return kCpPPI;
  if (std::strcmp(text, "MPI") == 0) return kCpMPI;
  if (StartsWith(text, "L2")) return kCpL2;
  if (StartsWith(text, "H1")) return kCpH1;
  return kCpNone;
}

const char* CpTypeText(std::uint32_t cpType) {
  switch (cpType) {
    case kCpPPI: return "PPI";
    case kCpMPI: return "MPI";
    case kCpL2: return "L2";
    case kCpH1: return "H1";
    default: return nullptr;
  }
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
  if (value >= 1 && value <= kRegistryLastUnits) return static_cast<std::uint32_t>(value) * kL4TimeoutUnitMs;
  if (value > kRegistryLastUnits && value <= kRegistryLastMs) return static_cast<std::uint32_t>(value);
  return kRegistryDefaultTimeoutMs;
}

std::uint32_t L4TimeoutToUnits(std::uint32_t milliseconds) { return milliseconds / kL4TimeoutUnitMs; }

std::uint32_t TtrUnitsToBitTimes(std::int32_t units) {
  if (units >= 1 && units <= kTtrLastUnits) return static_cast<std::uint32_t>(units) * kTtrUnit;
  return kTtrOutOfRange;
}

// Unsigned arithmetic: a TTR within 255 of 2^32 wraps to a small count, as
// the 32-bit stores have always done.
std::uint32_t TtrToUnits(std::uint32_t bitTimes) { return (bitTimes + (kTtrUnit - 1)) / kTtrUnit; }

}  // namespace records
