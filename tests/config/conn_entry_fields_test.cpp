// The routing address and subnet texts of the routing entry dialog and the
// field checks every entry dialog runs before it stores anything.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/model/field_checks.h"
#include "config/model/route_address.h"

namespace {

using config::FieldStatus;

// One text and what parsing it must leave behind. For a refused text the row states length 0 and
// no bytes, because the parser is expected to clear its outputs on failure and not to leave them
// as they were.
struct ParseCase {
  const char* text;
  bool ok;
  std::int32_t length;
  std::vector<std::uint8_t> bytes;
};

// The number of parts decides the kind of address: none, one station number, four parts of an IPv4
// address, or six of a MAC address. A station and the IPv4 parts are read as decimal, while the
// parts of a MAC address are hexadecimal, so "1A" becomes 0x1A.
TEST(RouteAddressTest, ParseTable) {
  const ParseCase cases[] = {
      {"", true, 0, {}},
      {"   ", true, 0, {}},
      {"2", true, 1, {2}},
      {" 126 ", true, 1, {126}},
      {"0", true, 1, {0}},
      // Above 126 is no station, and no IPv4 or MAC address either.
      {"127", false, 0, {}},
      {"10.1.2.3", true, 4, {10, 1, 2, 3}},
      {" 10 . 1 .2. 3  ", true, 4, {10, 1, 2, 3}},
      {"10.1.2.256", false, 0, {}},
      {"10.1.2", false, 0, {}},
      {"10.1.2.3x", false, 0, {}},
      // Six parts with dots: a MAC address.
      {"1.2.3.4.5.6", true, 6, {1, 2, 3, 4, 5, 6}},
      {"08:00:06:1A:2B:3C", true, 6, {0x08, 0x00, 0x06, 0x1A, 0x2B, 0x3C}},
      {"08-00-06-1a-2b-3c", true, 6, {0x08, 0x00, 0x06, 0x1A, 0x2B, 0x3C}},
      {" 08 - 00 -06-1A-2B-3C ", true, 6, {0x08, 0x00, 0x06, 0x1A, 0x2B, 0x3C}},
      // Mixed separators do not parse.
      {"08-00:06-1A-2B-3C", false, 0, {}},
      {"08:00:06:1A:2B", false, 0, {}},
      {"08:00:06:1A:2B:3C:4D", false, 0, {}},
      {"108:00:06:1A:2B:3C", false, 0, {}},
      {"08 00 06 1A 2B 3C", false, 0, {}},
      {"abc", false, 0, {}},
      {"-1", false, 0, {}},
  };
  // Return value, length and the complete buffer are compared for accepted and refused texts
  // alike.
  for (const auto& c : cases) {
    std::uint8_t bytes[config::kRouteAddressBytes];
    // The filler shows whether the parser writes the whole buffer. After "2" byte 0 must be 2 and
    // the bytes behind it 0; an 0xEE left there would fail the row.
    std::memset(bytes, 0xEE, sizeof bytes);
    // No row expects -1, so a parser that returns without setting the length is noticed.
    std::int32_t length = -1;
    EXPECT_EQ(config::ParseRouteAddress(c.text, &length, bytes), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(length, c.length) << c.text;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
      // Bytes behind the address must be zero, and for a refused text that means the whole buffer.
      const std::uint8_t want = i < c.bytes.size() ? c.bytes[i] : 0;
      EXPECT_EQ(bytes[i], want) << c.text << " byte " << i;
    }
  }
}

// Formatting accepts the lengths 0, 1, 4 and 6. Other lengths, and a station above 126, give an
// empty text. Texts that are not empty are parsed again and must return the same length and bytes.
TEST(RouteAddressTest, FormatTableAndRoundTrip) {
  const std::uint8_t station[16] = {2};
  const std::uint8_t high[16] = {127};
  const std::uint8_t ip[16] = {10, 1, 2, 3};
  const std::uint8_t mac[16] = {0x08, 0x00, 0x06, 0x1A, 0x2B, 0x3C};
  struct Case {
    std::int32_t length;
    const std::uint8_t* bytes;
    const char* text;
  } cases[] = {
      {0, ip, ""},
      {1, station, "2"},
      {1, high, ""},
      {4, ip, "10.1.2.3"},
      {6, mac, "08-00-06-1A-2B-3C"},
      {2, ip, ""},
      {16, ip, ""},
      {-1, ip, ""},
  };
  // The rows run through both directions, first bytes to text, then text back to bytes.
  for (const auto& c : cases) {
    // The old content must be replaced even where the result is empty; a formatter that returned
    // early on a bad length would leave "old" here.
    std::string text = "old";
    config::FormatRouteAddress(text, c.length, c.bytes);
    EXPECT_EQ(text, c.text) << c.length;
    // An empty text parses successfully as length 0, so it cannot give back a refused length such
    // as 16 or -1.
    if (text.empty()) continue;
    std::uint8_t back[config::kRouteAddressBytes];
    std::int32_t length = 0;
    // The assertion stops the test before an unusable length could reach memcmp below.
    ASSERT_TRUE(config::ParseRouteAddress(text, &length, back));
    EXPECT_EQ(length, c.length);
    // The comparison covers the address itself, for a MAC address 6 bytes; the zero filling is
    // checked by ParseTable.
    EXPECT_EQ(std::memcmp(back, c.bytes, static_cast<std::size_t>(length)), 0);
  }
  std::string text = "old";
  // The length 4 is valid here, so the missing bytes alone must lead to the empty text.
  config::FormatRouteAddress(text, 4, nullptr);
  EXPECT_EQ(text, "");
}

// Both halves are hexadecimal and are written with four digits and capital letters. Reading is
// more lenient: fewer digits, small letters and blanks around the text are accepted.
TEST(RouteAddressTest, SubnetText) {
  EXPECT_EQ(config::FormatSubnetText(0x12, 3), "0012-0003");
  EXPECT_EQ(config::FormatSubnetText(0xABCD, 0xFFFF), "ABCD-FFFF");
  // Refused rows expect 7 in both halves, the value the loop puts there before the call. In
  // "12-zz" the first half is readable, yet project must stay 7: nothing may be written before the
  // whole text has passed.
  struct Case {
    const char* text;
    config::SubnetText result;
    std::uint16_t project, subnet;
  } cases[] = {
      {"0012-0003", config::SubnetText::Ok, 0x12, 3},
      {"  12-3", config::SubnetText::Ok, 0x12, 3},
      {"ffff-FFFF", config::SubnetText::Ok, 0xFFFF, 0xFFFF},
      // Without "-" only the project part.
      {"0012", config::SubnetText::Ok, 0x12, 0},
      {"", config::SubnetText::Ok, 0, 0},
      {" 0012-0003 ", config::SubnetText::Ok, 0x12, 3},
      // A text that is no subnet ID was stored as 0000-0000 or as its
      // project half alone: refused, outputs unchanged.
      {"zz-12", config::SubnetText::Invalid, 7, 7},
      {"12-zz", config::SubnetText::Invalid, 7, 7},
      {"xyz", config::SubnetText::Invalid, 7, 7},
      {"12-", config::SubnetText::Invalid, 7, 7},
      {"0012-0003-4", config::SubnetText::Invalid, 7, 7},
      {"-3", config::SubnetText::Invalid, 7, 7},
      // Five digits would lose the top one: refused.
      {"12345-0001", config::SubnetText::TooLong, 7, 7},
      {"0001-00001", config::SubnetText::TooLong, 7, 7},
  };
  for (const auto& c : cases) {
    // 7 differs from the accepted results in the table, so it shows whether the outputs were
    // written. "0012" must turn subnet from 7 into 0, not leave it alone.
    std::uint16_t project = 7, subnet = 7;
    EXPECT_EQ(config::ParseSubnetText(c.text, &project, &subnet), c.result) << c.text;
    EXPECT_EQ(project, c.project) << c.text;
    EXPECT_EQ(subnet, c.subnet) << c.text;
  }
}

// Each reading refuses what it would turn into another value than the one
// typed: letters, a number beyond the field, a negative time-out; the
// whole reading an empty text unless the field takes it as 0.
TEST(FieldChecksTest, EachReadingRefusesWhatItCannotHold) {
  // Both ends belong to the range. The rows below accept 50 and refuse 999.
  constexpr config::NumberRange kBackups{0, 50};
  using config::NumberReading;
  // Whole takes blanks in front, so " -5" gives -5, but refuses a text of blanks alone. Trimmed
  // also takes blanks behind the number, and reads an empty or blank text as 0 even though its
  // rows pass emptyFits as false.
  constexpr NumberReading W = NumberReading::Whole, L = NumberReading::Trimmed;
  const struct {
    // A std::string, so that a row can build its text, such as the 300 nines that no integer type
    // could hold.
    std::string text;
    config::NumberRange range;
    NumberReading reading;
    // Concerns the text without any character: with true, "" is read as 0 while " " is still
    // refused.
    bool emptyFits;
    FieldStatus want;
    // 64 bits wide because the unsigned range reaches 4294967295, which a 32-bit signed value
    // cannot hold.
    std::int64_t value;  // when Ok
  } cases[] = {
      {"255", config::kByteRange, W, false, FieldStatus::Ok, 255},
      {"300", config::kByteRange, W, false, FieldStatus::OutOfRange, 0},
      {"-1", config::kByteRange, W, false, FieldStatus::OutOfRange, 0},
      {"65535", config::kWordRange, W, false, FieldStatus::Ok, 65535},
      {"70000", config::kWordRange, W, false, FieldStatus::OutOfRange, 0},
      {"10.1.1.1", config::kWordRange, W, true, FieldStatus::OutOfRange, 0},
      {"5000", config::kInt32Range, W, true, FieldStatus::Ok, 5000},
      {" -5", config::kInt32Range, W, true, FieldStatus::Ok, -5},
      {"-2147483648", config::kInt32Range, W, false, FieldStatus::Ok, -2147483648LL},
      {"2147483647", config::kInt32Range, W, true, FieldStatus::Ok, 2147483647},
      {"", config::kInt32Range, W, true, FieldStatus::Ok, 0},
      {"", config::kUInt32Range, W, false, FieldStatus::OutOfRange, 0},
      {" ", config::kInt32Range, W, true, FieldStatus::OutOfRange, 0},
      {"4294967296", config::kInt32Range, W, true, FieldStatus::OutOfRange, 0},
      {"2147483648", config::kInt32Range, W, true, FieldStatus::OutOfRange, 0},
      {std::string(300, '9'), config::kInt32Range, W, true, FieldStatus::OutOfRange, 0},
      // No number, or more than one: refused, not read as 0, 12 or 1.
      {"abc", config::kInt32Range, W, true, FieldStatus::OutOfRange, 0},
      {"12abc", config::kInt32Range, W, true, FieldStatus::OutOfRange, 0},
      {"1.5", config::kInt32Range, W, true, FieldStatus::OutOfRange, 0},
      {"1e5", config::kNonNegativeInt32Range, W, false, FieldStatus::OutOfRange, 0},
      {"-5", config::kNonNegativeInt32Range, W, false, FieldStatus::OutOfRange, 0},
      {"4294967295", config::kUInt32Range, W, false, FieldStatus::Ok, 4294967295LL},
      {"4294967296", config::kUInt32Range, W, false, FieldStatus::OutOfRange, 0},
      {"-5", config::kUInt32Range, W, false, FieldStatus::OutOfRange, 0},
      {"50", kBackups, W, false, FieldStatus::Ok, 50},
      {"999", kBackups, W, false, FieldStatus::OutOfRange, 0},
      // The trimmed reading: a whole number with blanks around it, empty
      // (or blanks only) 0; a text that only starts with a number is
      // refused.
      {"", config::kNonNegativeInt32Range, L, false, FieldStatus::Ok, 0},
      {"   ", config::kNonNegativeInt32Range, L, false, FieldStatus::Ok, 0},
      {" 42 ", config::kNonNegativeInt32Range, L, false, FieldStatus::Ok, 42},
      {"+42\t", config::kNonNegativeInt32Range, L, false, FieldStatus::Ok, 42},
      {"-2147483648", config::kInt32Range, L, false, FieldStatus::Ok, -2147483648LL},
      {"1234x", config::kNonNegativeInt32Range, L, false, FieldStatus::OutOfRange, 0},
      {"192.168.001.010", config::kInt32Range, L, false, FieldStatus::OutOfRange, 0},
      {" 10.0.0.1", config::kInt32Range, L, false, FieldStatus::OutOfRange, 0},
      {"1234-ABCD", config::kInt32Range, L, false, FieldStatus::OutOfRange, 0},
      {"12.5", config::kInt32Range, L, false, FieldStatus::OutOfRange, 0},
      {"1e5", config::kNonNegativeInt32Range, L, false, FieldStatus::OutOfRange, 0},
      {"0A1", config::kInt32Range, L, false, FieldStatus::OutOfRange, 0},
      {"5000ms", config::kNonNegativeInt32Range, L, false, FieldStatus::OutOfRange, 0},
      {"4 2", config::kInt32Range, L, false, FieldStatus::OutOfRange, 0},
      {" -5", config::kInt32Range, L, false, FieldStatus::Ok, -5},
      {" -5", config::kNonNegativeInt32Range, L, false, FieldStatus::OutOfRange, 0},
      {"2147483647", config::kNonNegativeInt32Range, L, false, FieldStatus::Ok, 2147483647},
      {"4294967296", config::kInt32Range, L, false, FieldStatus::OutOfRange, 0},
      {"2147483648abc", config::kInt32Range, L, false, FieldStatus::OutOfRange, 0},
      {std::string(300, '9'), config::kInt32Range, L, false, FieldStatus::OutOfRange, 0},
      {"abc", config::kInt32Range, L, false, FieldStatus::OutOfRange, 0},
      {"-", config::kInt32Range, L, false, FieldStatus::OutOfRange, 0},
  };
  for (const auto& c : cases) {
    // The cut keeps the trace of the 300-digit rows readable.
    SCOPED_TRACE(c.text.substr(0, 20));
    // No row expects -77, so finding it afterwards proves that a refusal wrote nothing, not even a
    // 0.
    std::int64_t value = -77;
    EXPECT_EQ(config::CheckNumberText(c.text, c.range, c.reading, c.emptyFits, &value), c.want);
    // An accepted text delivers its number; a refused one leaves the caller's variable alone.
    EXPECT_EQ(value, c.want == FieldStatus::Ok ? c.value : -77);
  }
  // The range applies to the hexadecimal value: "FF" is 255 and fits a byte, "100" is 256 and does
  // not.
  EXPECT_EQ(config::CheckHexText("FF", config::kByteRange), FieldStatus::Ok);
  EXPECT_EQ(config::CheckHexText(" a", config::kByteRange), FieldStatus::Ok);
  EXPECT_EQ(config::CheckHexText("100", config::kByteRange), FieldStatus::OutOfRange);
  EXPECT_EQ(config::CheckHexText("1G", config::kByteRange), FieldStatus::OutOfRange);
  EXPECT_EQ(config::CheckHexText("", config::kByteRange), FieldStatus::OutOfRange);
  // The third argument lets an empty text pass; without it the line above expects a refusal.
  EXPECT_EQ(config::CheckHexText("", config::kByteRange, true), FieldStatus::Ok);
}

// Text length is limited in characters, while a TSAP is limited in the bytes its digits make.
TEST(FieldChecksTest, TextsAndTsapsFitTheirFields) {
  // The limit itself still fits: 63 characters pass, 64 are too long.
  EXPECT_EQ(config::CheckTextLength(std::string(63, 'a'), 63), FieldStatus::Ok);
  EXPECT_EQ(config::CheckTextLength(std::string(64, 'a'), 63), FieldStatus::TooLong);
  // A TSAP that is too long and one with an unreadable character are told apart by their status.
  struct Case {
    const char* text;
    FieldStatus want;
  } cases[] = {
      {"", FieldStatus::Ok},
      {"54 43 50 2D 31", FieldStatus::Ok},
      {"00112233445566778899AABBCCDDEEFF", FieldStatus::Ok},
      {"00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF", FieldStatus::Ok},
      // An odd last digit is a byte of its own: 17 bytes.
      {"00112233445566778899AABBCCDDEEFF1", FieldStatus::TooLong},
      {"00112233445566778899AABBCCDDEEFF11", FieldStatus::TooLong},
      // A character that is no hex digit was read as the digit 0.
      {"zz", FieldStatus::OutOfRange},
      {"54 4G", FieldStatus::OutOfRange},
      {"-1", FieldStatus::OutOfRange},
  };
  // With 16 bytes allowed, 32 digits fit, and the blanks in the spaced form do not count although
  // that text has 47 characters.
  for (const auto& c : cases) EXPECT_EQ(config::CheckHexBytes(c.text, 16), c.want) << c.text;
}

}  // namespace
