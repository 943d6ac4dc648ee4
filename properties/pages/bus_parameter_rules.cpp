/*
 * Reads, checks and stores the eight timing fields of a bus record as an array of 64-bit values.
 * Text goes through ParseBusFieldText, then JudgeBusFields tests each value against its field's
 * range and the set against the plausibility limits. Only values that passed may go to
 * StoreBusFields, which narrows them to the record's types. The field index ties the array, kSpecs
 * and the dialog's edits together, so their order must agree.
 */
#include "properties/pages/bus_parameter_rules.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace props {

namespace {

// Five characters hold the largest 16-bit value, 65535.
constexpr int kShortEditLimit = 5;
// Eight characters hold the largest plausible rotation time, 0xFFFF00 or 16776960.
constexpr int kTtrEditLimit = 8;
constexpr std::int64_t kMax8 = std::numeric_limits<std::uint8_t>::max();
constexpr std::int64_t kMax16 = std::numeric_limits<std::uint16_t>::max();
constexpr std::int64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// One row per field index. The minimum of 0 is what refuses negative input, which the parser
// itself accepts.
constexpr BusFieldSpec kSpecs[kBusFieldCount] = {
    {kShortEditLimit, 0, kMax16},  // Tslot
    {kShortEditLimit, 0, kMax16},  // MaxTsdr
    {kShortEditLimit, 0, kMax16},  // MinTsdr
    {kShortEditLimit, 0, kMax8},   // Tset
    {kShortEditLimit, 0, kMax8},   // Tqui
    {kShortEditLimit, 0, kMax8},   // gap factor
    {kShortEditLimit, 0, kMax8},   // retry limit
    {kTtrEditLimit, 0, kMax32},    // TTR
};

// Limits of the plausibility checks, in bit times.
constexpr std::int64_t kSlotMargin = 15;
constexpr std::int64_t kMaxTslot = 16383;
constexpr std::int64_t kMaxTsdrBase = 35;
constexpr std::int64_t kMaxMaxTsdr = 1023;
constexpr std::int64_t kMinMinTsdr = 11;
constexpr std::int64_t kMaxMinTsdr = 255;
constexpr std::int64_t kMinTsdrBase = 34;
constexpr std::int64_t kMinTset = 1;
constexpr std::int64_t kMaxTqui = 31;
constexpr std::int64_t kMinGapFactor = 1;
constexpr std::int64_t kMaxGapFactor = 100;
constexpr std::int64_t kMinRetryLimit = 1;
constexpr std::int64_t kMaxRetryLimit = 15;
constexpr std::int64_t kMinTtr = 256;
constexpr std::int64_t kMaxTtr = 0xFFFF00;

}  // namespace

// An index outside the table is moved to its nearest end: -1 gives the row of Tslot, 99 that of
// TTR.
const BusFieldSpec& BusFieldSpecOf(int field) {
  return kSpecs[std::clamp(field, 0, static_cast<int>(kBusFieldCount) - 1)];
}

BusFieldValues ReadBusFields(const wire::SetInitData& record) {
  const wire::BusLayout& b = record.bus;
  // Filled by position, so this order must follow the kField indices that StoreBusFields uses by
  // name.
  return {b.Tslot, b.MaxTsdr, b.MinTsdr, b.Tset, b.Tqui, b.tgap, b.Retries, b.TTR};
}

// The casts cut off high bits without notice: 256 for Tset would be stored as 0. Values typed by
// the user must have passed JudgeBusFields first.
void StoreBusFields(wire::SetInitData& record, const BusFieldValues& values) {
  wire::BusLayout& b = record.bus;
  b.Tslot = static_cast<std::uint16_t>(values[kFieldTslot]);
  b.MaxTsdr = static_cast<std::uint16_t>(values[kFieldMaxTsdr]);
  b.MinTsdr = static_cast<std::uint16_t>(values[kFieldMinTsdr]);
  b.Tset = static_cast<std::uint8_t>(values[kFieldTset]);
  b.Tqui = static_cast<std::uint8_t>(values[kFieldTqui]);
  b.tgap = static_cast<std::uint8_t>(values[kFieldGapFactor]);
  b.Retries = static_cast<std::uint8_t>(values[kFieldRetryLimit]);
  b.TTR = static_cast<std::uint32_t>(values[kFieldTtr]);
}

void CopyBusFields(wire::SetInitData& to, const wire::SetInitData& from) {
  // Going through the array limits the change to the timing fields; the rest of the target record
  // stays as it was.
  StoreBusFields(to, ReadBusFields(from));
}

// The whole text must be one number with optional sign and surrounding blanks: " 12 " gives 12 and
// "-5" gives -5, while "12a" and an empty text fail. On failure `value` is left unchanged.
bool ParseBusFieldText(const std::string& text, std::int64_t& value) {
  // More digits than this cannot be a value of any field; they are refused
  // before they could overflow.
  constexpr int kMaxDigits = 18;
  std::size_t i = 0;
  // The character functions are undefined for negative values, so a signed char has to be
  // converted first.
  const auto blank = [&](std::size_t at) { return std::isspace(static_cast<unsigned char>(text[at])) != 0; };
  while (i < text.size() && blank(i)) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t v = 0;
  int digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
    // Leading zeros count as digits too. Eighteen digits stay below the 64-bit limit of about 9.2
    // * 10^18.
    if (++digits > kMaxDigits) return false;
    v = v * 10 + (text[i++] - '0');
  }
  while (i < text.size() && blank(i)) ++i;
  if (digits == 0 || i != text.size()) return false;
  value = negative ? -v : v;
  return true;
}

// The limits depend on the other fields. With Tset 1 and Tqui 0 the setup sum is 2, so MaxTsdr
// must be at least 37; with MaxTsdr 60, Tslot must be at least 75 and MinTsdr must lie between 11
// and 36, the smallest of 59, 255 and 36.
bool BusCheckHolds(int field, const BusFieldValues& v) {
  const std::int64_t maxTsdr = v[kFieldMaxTsdr], minTsdr = v[kFieldMinTsdr];
  const std::int64_t setup = 2 * v[kFieldTset] + v[kFieldTqui];
  const auto within = [](std::int64_t value, std::int64_t low, std::int64_t high) {
    return value >= low && value <= high;
  };
  switch (field) {
    case kFieldTslot:
      return within(v[kFieldTslot], maxTsdr + kSlotMargin, kMaxTslot);
    case kFieldMaxTsdr:
      return within(maxTsdr, setup + kMaxTsdrBase, kMaxMaxTsdr);
    case kFieldMinTsdr:
      return within(minTsdr, kMinMinTsdr, std::min({maxTsdr - 1, kMaxMinTsdr, setup + kMinTsdrBase}));
    case kFieldTset:
      // Only one side is tested here and for Tqui; the other side is covered by the range test
      // that JudgeBusFields makes first.
      return v[kFieldTset] >= kMinTset;
    case kFieldTqui:
      return v[kFieldTqui] <= std::min(minTsdr - 1, kMaxTqui);
    case kFieldGapFactor:
      return within(v[kFieldGapFactor], kMinGapFactor, kMaxGapFactor);
    case kFieldRetryLimit:
      return within(v[kFieldRetryLimit], kMinRetryLimit, kMaxRetryLimit);
    case kFieldTtr:
      return within(v[kFieldTtr], kMinTtr, kMaxTtr);
    default:
      return false;
  }
}

// The lowest index wins, even if another field caused the conflict: Tslot 300 with MaxTsdr 1000
// reports Tslot, which would need 1015.
int FirstFailingCheck(const BusFieldValues& values) {
  for (int f = 0; f < kBusFieldCount; ++f) {
    if (!BusCheckHolds(f, values)) return f;
  }
  return -1;
}

BusFieldVerdict JudgeBusFields(const std::array<bool, kBusFieldCount>& parsed, const BusFieldValues& values,
                               bool noCheck) {
  for (int f = 0; f < kBusFieldCount; ++f) {
    if (!parsed[f] || values[f] < kSpecs[f].min || values[f] > kSpecs[f].max) return {f, true};
  }
  // Switches off the plausibility checks alone. The ranges above still apply, because storing
  // narrows the values.
  if (noCheck) return {};
  // If no check fails, the field is -1, which OnOk takes as acceptance.
  return {FirstFailingCheck(values), false};
}

// Replaces the placeholders by search instead of printf formatting, so the loaded text cannot ask
// for arguments that are not there. For Tset, "%u to %u" becomes "0 to 255"; a text with fewer
// placeholders simply drops the remaining bounds.
std::string RangeMessage(const std::string& text, int field) {
  const BusFieldSpec& spec = BusFieldSpecOf(field);
  const std::string bounds[] = {std::to_string(spec.min), std::to_string(spec.max)};
  constexpr char kPlaceholder[] = "%u";
  std::string out;
  std::size_t from = 0;
  for (const std::string& bound : bounds) {
    const std::size_t at = text.find(kPlaceholder, from);
    if (at == std::string::npos) break;
    out += text.substr(from, at - from) + bound;
    // The size includes the terminating zero, so one is taken off to step over the two characters
    // of the placeholder.
    from = at + sizeof kPlaceholder - 1;
  }
  return out + text.substr(from);
}

}  // namespace props
