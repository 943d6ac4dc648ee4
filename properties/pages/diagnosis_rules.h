// What the diagnosis pages show of the block that the communication DLL's
// SCP_GetInfo fills: the bus members' rows, the bus parameters' rows and the
// error text of a code. Portable, over the page services' texts, so that it
// is tested natively; the diagnosis page procedures call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace props {

// The block as it crosses the DLL boundary (integers little-endian).
inline constexpr std::size_t kDiagBlockSize = 4255;
inline constexpr std::size_t kDiagStations = 127;  // addresses 0-126 are listed
inline constexpr std::size_t kDiagHighestAddress = 128;
inline constexpr std::size_t kDiagOwnAddress = 129;
inline constexpr std::size_t kDiagRateIndex = 132;
inline constexpr std::size_t kDiagRetryLimit = 136;
inline constexpr std::size_t kDiagTslot = 140;
inline constexpr std::size_t kDiagTqui = 142;
inline constexpr std::size_t kDiagTset = 144;
inline constexpr std::size_t kDiagMinTsdr = 146;
inline constexpr std::size_t kDiagMaxTsdr = 148;
inline constexpr std::size_t kDiagTtr = 150;
inline constexpr std::size_t kDiagGapFactor = 154;
inline constexpr std::size_t kDiagTexts = 159;
inline constexpr std::size_t kDiagTextSize = 32;
// An ident text comes from the station: at most this many characters count.
inline constexpr std::size_t kDiagTextChars = kDiagTextSize - 1;

// Station states in bytes 0-126.
inline constexpr std::uint8_t kStationPassive = 0x00;
inline constexpr std::uint8_t kStationNotPresent = 0x10;
inline constexpr std::uint8_t kStationActiveReady = 0x20;
inline constexpr std::uint8_t kStationActive = 0x30;

// The rate index that the block gives for an unknown rate.
inline constexpr std::uint16_t kUnknownRateIndex = 0xFFFF;

// SCP_GetInfo's levels as the pages ask for them.
inline constexpr std::int32_t kLevelBusParams = 0;
inline constexpr std::int32_t kLevelLifeList = 1;
inline constexpr std::int32_t kLevelIdents = 2;

// Texts of the pages.
inline constexpr std::uint32_t kTextCaptionError = 370;
inline constexpr std::uint32_t kTextProMembersError = 387;
inline constexpr std::uint32_t kTextUsbMembersError = 388;
inline constexpr std::uint32_t kTextProParamsError = 389;
inline constexpr std::uint32_t kTextUsbParamsError = 390;
inline constexpr std::uint32_t kTextReadRecordError = 391;
inline constexpr std::uint32_t kTextNoStation = 392;
inline constexpr std::uint32_t kTextNoDiagnosis = 393;
inline constexpr std::uint32_t kTextColumnAddress = 400;
inline constexpr std::uint32_t kTextColumnType = 401;
inline constexpr std::uint32_t kTextColumnIdent = 402;

struct MemberRow {
  std::string address;
  std::string state;
  std::string ident;
  bool operator==(const MemberRow&) const = default;
};

struct ParamRow {
  std::string name;
  std::string value;
  bool operator==(const ParamRow&) const = default;
};

// One row for every address 0-126 in state 0x00, 0x20 or 0x30, in address
// order; the own station (byte 129) shows text 407, any other its ident text
// (at most 31 characters, whatever the block holds). A block shorter than
// kDiagBlockSize gives no rows.
std::vector<MemberRow> BusMemberRows(std::span<const std::uint8_t> block);

// The eleven rows of the bus parameters; none for a short block.
std::vector<ParamRow> BusParamRows(std::span<const std::uint8_t> block);

// The error text of an SCP_GetInfo result: texts 501-564 for 0x301-0x340,
// else text 500 with the code in hexadecimal.
std::string ScpErrorText(std::int32_t code);

// The message of a failed Read: the type's text with the error text in it.
// usb: the USB adapter's texts (388, 390); members: the bus members' page.
std::string ReadErrorMessage(bool usb, bool members, std::int32_t code);

// A resource text with its one conversion (%s, %d, %X, ...) replaced by
// `argument` and "%%" by "%": the texts come from a resource library, so
// they are never used as a format string.
std::string FormatText(const std::string& text, const std::string& argument);
// The same for a text of several conversions, each replaced by the next
// argument in turn; a conversion beyond the arguments is left out.
std::string FormatText(const std::string& text, std::initializer_list<std::string> arguments);

}  // namespace props
