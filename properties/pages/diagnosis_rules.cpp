/*
 * Turns the raw diagnosis block and the result codes into the texts that the pages list. The row
 * builders check the block's size once at their start, and their reads at fixed offsets rely on
 * that check. Labels, units and messages come from the resource library, and FormatText puts
 * values into them by plain text replacement. No state is kept between calls.
 */
#include "properties/pages/diagnosis_rules.h"

#include <cstdio>
#include <cstring>

#include "base/byte_order.h"
#include "base/rate_codes.h"
#include "properties/records/page_services.h"

namespace props {

namespace {

constexpr std::uint32_t kTextPassive = 403;
constexpr std::uint32_t kTextActiveReady = 404;
constexpr std::uint32_t kTextActive = 405;
constexpr std::uint32_t kTextOwnStation = 407;
constexpr std::uint32_t kTextOwnAddress = 410;
constexpr std::uint32_t kTextRate = 411;
constexpr std::uint32_t kTextHighestAddress = 412;
constexpr std::uint32_t kTextMinTsdr = 413;
constexpr std::uint32_t kTextMaxTsdr = 414;
constexpr std::uint32_t kTextTset = 415;
constexpr std::uint32_t kTextTqui = 416;
constexpr std::uint32_t kTextTslot = 417;
constexpr std::uint32_t kTextGapFactor = 418;
constexpr std::uint32_t kTextRetryLimit = 419;
constexpr std::uint32_t kTextTtr = 420;
constexpr std::uint32_t kTextBps = 421;
constexpr std::uint32_t kTextBitTimes = 422;
constexpr char kUnknownRate[] = "???";

constexpr std::uint32_t kTextUnknownError = 500;
constexpr std::int32_t kFirstKnownError = 0x301;
constexpr std::int32_t kLastKnownError = 0x340;
constexpr std::int32_t kErrorTextBase = 0x300;

std::string Decimal(long long value) { return std::to_string(value); }

std::string WithUnit(long long value, std::uint32_t unitText) {
  return Decimal(value) + " " + records::LoadResString(unitText);
}

// The cast shows a negative code as its 32-bit pattern, so -1 becomes FFFFFFFF. That is at most
// eight digits, which fit the buffer with their terminator.
std::string Hex(std::int32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(code));
  return text;
}

// The offset is not checked here; the caller must have checked the block's size.
std::uint16_t U16(std::span<const std::uint8_t> block, std::size_t offset) {
  return bytes::LoadLE16(block.data() + offset);
}

// An empty text tells BusMemberRows to leave the station out. State 0x10 and unknown values end
// there, so the three state texts themselves must not be empty.
std::string StateText(std::uint8_t state) {
  switch (state) {
    case kStationPassive:
      return records::LoadResString(kTextPassive);
    case kStationActiveReady:
      return records::LoadResString(kTextActiveReady);
    case kStationActive:
      return records::LoadResString(kTextActive);
    default:
      return std::string();
  }
}

}  // namespace

std::vector<MemberRow> BusMemberRows(std::span<const std::uint8_t> block) {
  std::vector<MemberRow> rows;
  if (block.size() < kDiagBlockSize) return rows;
  const std::uint8_t own = block[kDiagOwnAddress];
  for (std::size_t a = 0; a < kDiagStations; ++a) {
    const std::string state = StateText(block[a]);
    if (state.empty()) continue;
    MemberRow row;
    row.address = Decimal(static_cast<long long>(a));
    row.state = state;
    // An own address above 126 matches no station, and then each row shows its ident text.
    if (a == own) {
      row.ident = records::LoadResString(kTextOwnStation);
    } else {
      // Station 3 has its text at 159 + 32 * 3 = 255, and the last one, 126, at 4191, which still
      // ends inside the block. The bounded length keeps a text without terminator from running
      // into the next station's.
      const char* text = reinterpret_cast<const char*>(block.data() + kDiagTexts + kDiagTextSize * a);
      row.ident.assign(text, strnlen(text, kDiagTextChars));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ParamRow> BusParamRows(std::span<const std::uint8_t> block) {
  std::vector<ParamRow> rows;
  if (block.size() < kDiagBlockSize) return rows;
  const auto name = [](std::uint32_t id) { return records::LoadResString(id); };
  const std::uint16_t rateIndex = U16(block, kDiagRateIndex);
  // The marker is compared before the conversion because it is no index into the rates.
  const std::string rate = rateIndex == kUnknownRateIndex ? std::string(kUnknownRate)
                                                          : WithUnit(bus::BaudIndexToRate(rateIndex), kTextBps);
  // The block's 32-bit TTR is shown as the signed number it is formatted as.
  const auto ttr = static_cast<std::int32_t>(bytes::LoadLE32(block.data() + kDiagTtr));
  // The order here is the order on the page. Widths differ: the two addresses and the gap factor
  // are single bytes, while the retry limit is read as 16 bits like the times.
  rows = {
      {name(kTextOwnAddress), Decimal(block[kDiagOwnAddress])},
      {name(kTextRate), rate},
      {name(kTextHighestAddress), Decimal(block[kDiagHighestAddress])},
      {name(kTextMinTsdr), WithUnit(U16(block, kDiagMinTsdr), kTextBitTimes)},
      {name(kTextMaxTsdr), WithUnit(U16(block, kDiagMaxTsdr), kTextBitTimes)},
      {name(kTextTset), WithUnit(U16(block, kDiagTset), kTextBitTimes)},
      {name(kTextTqui), WithUnit(U16(block, kDiagTqui), kTextBitTimes)},
      {name(kTextTslot), WithUnit(U16(block, kDiagTslot), kTextBitTimes)},
      {name(kTextGapFactor), Decimal(block[kDiagGapFactor])},
      {name(kTextRetryLimit), Decimal(U16(block, kDiagRetryLimit))},
      {name(kTextTtr), WithUnit(ttr, kTextBitTimes)},
  };
  return rows;
}

std::string ScpErrorText(std::int32_t code) {
  if (code >= kFirstKnownError && code <= kLastKnownError) {
    // The code's distance from 0x300 is added to the text number: 0x30A gives 500 + 10 = 510.
    return records::LoadResString(kTextUnknownError + static_cast<std::uint32_t>(code - kErrorTextBase));
  }
  return FormatText(records::LoadResString(kTextUnknownError), Hex(code));
}

std::string ReadErrorMessage(bool usb, bool members, std::int32_t code) {
  std::uint32_t id;
  if (members) {
    id = usb ? kTextUsbMembersError : kTextProMembersError;
  } else {
    id = usb ? kTextUsbParamsError : kTextProParamsError;
  }
  // The error text goes in as an argument and is not scanned again, so a '%' in it stays as it is.
  return FormatText(records::LoadResString(id), ScpErrorText(code));
}

std::string FormatText(const std::string& text, const std::string& argument) {
  // The braces select the list overload; without them this function would call itself without end.
  return FormatText(text, {argument});
}

std::string FormatText(const std::string& text, std::initializer_list<std::string> arguments) {
  std::string out;
  auto next = arguments.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' as the very last character has nothing after it to convert and is copied.
    if (text[i] != '%' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    if (text[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Flags, width and precision, then the conversion letter.
    std::size_t j = i + 1;
    while (j < text.size() && std::strchr("-+ #0123456789.l", text[j]) != nullptr) ++j;
    // The text ended before a conversion letter came, so the rest is copied as it stands.
    if (j >= text.size()) {
      out.append(text, i, std::string::npos);
      break;
    }
    // The letter and width are not applied, since the arguments are finished texts: "%08X" with
    // "2F" gives "2F". "%d of %s" with the single argument "5" gives "5 of ".
    if (next != arguments.end()) out += *next++;
    i = j;
  }
  return out;
}

}  // namespace props
