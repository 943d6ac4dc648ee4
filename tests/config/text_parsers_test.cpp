/*
 * Pins down how the configuration program's text parsers treat accepted, refused and borderline
 * input. Most tests walk a table of cases and preload the outputs with a marker (9, 7, 1234, 99,
 * 0xEE or 'x'), so that a written output can be told from one left alone. That difference matters
 * because the parsers do not agree on it: a refused address is zeroed, while a refused number or
 * port keeps the caller's value. The tests share no state and may run in any order.
 */
#include "config/model/text_parsers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/host_address.h"

namespace {

using config::kTsapMaxBytes;

// The bytes are compared for refused texts too, where all four must be zero.
struct IpCase {
  const char* text;
  bool ok;
  std::uint8_t bytes[4];
};

TEST(ParseIpAddressTest, AcceptsDottedDigitsOnly) {
  const IpCase cases[] = {
      {" 192.168.0.10 ", true, {192, 168, 0, 10}},
      {"10 . 0 . 0 . 1", true, {10, 0, 0, 1}},
      {"", true, {0, 0, 0, 0}},
      {"   ", true, {0, 0, 0, 0}},
      {"255.255.255.255", true, {255, 255, 255, 255}},
      {"192.168.0", false, {0, 0, 0, 0}},
      {"192.168.0.256", false, {0, 0, 0, 0}},
      {"-1.0.0.0", false, {0, 0, 0, 0}},
      {"+1.0.0.0", false, {0, 0, 0, 0}},
      {"1.2.3.4.5", false, {0, 0, 0, 0}},
      {"1..3.4", false, {0, 0, 0, 0}},
      {"1.2.3.4x", false, {0, 0, 0, 0}},
      {"99999999999999999999.1.1.1", false, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(config::ParseIpAddress(c.text, out), c.ok);
    EXPECT_EQ(0, std::memcmp(out, c.bytes, 4));
  }
}

TEST(ParseIpAddressTest, FormatReadsTheLowestByteFirst) {
  std::uint8_t out[4];
  ASSERT_TRUE(config::ParseIpAddress("192.168.0.10", out));
  std::uint32_t value = 0;
  for (int k = 3; k >= 0; --k) value = (value << 8) | out[k];
  EXPECT_EQ(base::DottedAddressText(value), "192.168.0.10");
}

TEST(ParseIpAndPortTest, PortRulesAndUntouchedOutputs) {
  struct Case {
    const char* text;
    bool ok;
    std::uint16_t port;
    bool addressChanged;
  } cases[] = {
      {"10.0.0.1:7777", true, 7777, true},
      {"10.0.0.1", true, 0, true},
      {"10.0.0.1:70000", false, 1234, false},
      {"10.0.0.1:-1", false, 1234, false},
      {"10.0.0.1:", false, 1234, false},
      {"10.0.0.1:12a", false, 1234, false},
      {"10.0.0:80", false, 80, true},  // the port is set though the address fails
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint8_t address[4] = {7, 7, 7, 7};
    std::uint16_t port = 1234;
    EXPECT_EQ(config::ParseIpAndPort(c.text, address, port), c.ok);
    EXPECT_EQ(port, c.port);
    // A changed address starts with 10 when it was read and with 0 when it was refused, so
    // comparing with 7 covers both.
    EXPECT_EQ(address[0] != 7, c.addressChanged);
  }
}

TEST(ParseNumberTest, DecimalWholeTextAndHex) {
  // One past either 32-bit limit must refuse instead of wrapping. The lowest value is written as a
  // difference because 2147483648 does not fit an int literal.
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;  // 99 when kept
  } cases[] = {
      {" 42", true, 42},  {"-7", true, -7}, {"+5", true, 5},
      {"12x", false, 99}, {"", false, 99},  {"x", false, 99},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 99},
      {"-99999999999", false, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::int32_t value = 99;
    EXPECT_EQ(config::ParseWholeDecimal(c.text, value), c.ok);
    EXPECT_EQ(value, c.value);
  }
  // The three refused texts follow a good one, so the final check shows that none of them touched
  // the 0xFF. Nine hex digits would need more than 32 bits.
  std::uint32_t hex = 5;
  EXPECT_TRUE(config::ParseHexNumber(" fF", hex));
  EXPECT_EQ(hex, 0xFFu);
  EXPECT_FALSE(config::ParseHexNumber("1G", hex));
  EXPECT_FALSE(config::ParseHexNumber("", hex));
  EXPECT_FALSE(config::ParseHexNumber("123456789", hex));
  EXPECT_EQ(hex, 0xFFu);
}

TEST(TsapTextTest, HexAndAsciiForms) {
  // The result tells whether the bytes are printable, not whether the conversion worked: 0x10
  // makes it false, yet both texts are complete, with '#' standing in for that byte.
  const std::uint8_t mixed[] = {0x4D, 0x10};
  std::string text;
  EXPECT_FALSE(config::TsapToHexText(text, mixed, 2));
  EXPECT_EQ(text, "4D 10");
  EXPECT_FALSE(config::TsapToAsciiText(text, mixed, 2));
  EXPECT_EQ(text, "M#");

  // Four bytes more than the limit of 16: the text ends at 'P', and the hex form has 16 * 3 - 1 =
  // 47 characters, as no blank follows the last pair.
  std::uint8_t twenty[20];
  for (int i = 0; i < 20; ++i) twenty[i] = static_cast<std::uint8_t>('A' + i);
  EXPECT_TRUE(config::TsapToAsciiText(text, twenty, 20));
  EXPECT_EQ(text, "ABCDEFGHIJKLMNOP");
  EXPECT_TRUE(config::TsapToHexText(text, twenty, 20));
  EXPECT_EQ(text.size(), kTsapMaxBytes * 3 - 1);

  // A length of -1 means up to the first zero, so 'C' is not read.
  const std::uint8_t zeroEnded[] = {'A', 'B', 0, 'C'};
  EXPECT_TRUE(config::TsapToAsciiText(text, zeroEnded, -1));
  EXPECT_EQ(text, "AB");
  std::uint8_t noZero[kTsapMaxBytes];
  std::memset(noZero, 'x', sizeof noZero);
  EXPECT_TRUE(config::TsapToAsciiText(text, noZero, -1));  // stops at 16 without a zero
  EXPECT_EQ(text.size(), kTsapMaxBytes);
}

TEST(ParseHexBytesTest, DigitsBlanksOddDigitAndLimit) {
  // Digits pair up across blanks, and a last digit without a partner becomes a byte of its own:
  // "4d 5 " gives 0x4D and 0x05. An empty text writes nothing and counts as printable.
  struct Case {
    const char* text;
    std::int32_t count;
    std::uint8_t first, second;
    bool printable;
  } cases[] = {
      {"4d 5 ", 2, 0x4D, 0x05, false},
      {"41 42", 2, 'A', 'B', true},
      {"4 1 4 2", 2, 'A', 'B', true},
      {"", 0, 0xEE, 0xEE, true},
      {"zz41", 2, 0x00, 0x41, false},  // other characters are digits worth 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint8_t bytes[kTsapMaxBytes];
    std::memset(bytes, 0xEE, sizeof bytes);
    std::int32_t count = -1;
    EXPECT_EQ(config::ParseHexBytes(c.text, bytes, &count), c.printable);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(bytes[0], c.first);
    EXPECT_EQ(bytes[1], c.second);
  }
  // 24 bytes of text (the field allows 47 characters) fill 16 and stop.
  std::string many;
  for (int i = 0; i < 24; ++i) many += "41 ";
  // The guard lies directly behind the 16 bytes, so a write past the limit would change its 0xEE.
  struct {
    std::uint8_t bytes[kTsapMaxBytes];
    std::uint8_t guard[8];
  } out;
  std::memset(&out, 0xEE, sizeof out);
  std::int32_t count = 0;
  EXPECT_TRUE(config::ParseHexBytes(many, out.bytes, &count));
  EXPECT_EQ(count, static_cast<std::int32_t>(kTsapMaxBytes));
  for (auto g : out.guard) EXPECT_EQ(g, 0xEE);
}

TEST(CheckBusBaudTest, KeepsOfferedRatesElseProfileDefault) {
  // A rate the profile does not offer becomes that profile's default: 45450 turns into 187500 in
  // profile 0 but stays in profile 1. For profiles 6 and -1 the rate comes back unchanged.
  struct Case {
    std::int32_t rate, profile, expected;
  } cases[] = {
      {45450, 0, 187500}, {45450, 1, 45450}, {31250, 5, 19200}, {19200, 5, 19200},
      {12345, 2, 1500000}, {12345, 6, 12345}, {12345, -1, 12345}, {1500000, 0, 1500000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(config::CheckBusBaud(c.rate, c.profile), c.expected)
        << c.rate << " in profile " << c.profile;
  }
}

TEST(CopyStringTest, StaysWithinTheDestination) {
  char buffer[6];
  std::memset(buffer, 'x', sizeof buffer);
  // The size includes the ending zero: 6 leaves room for five characters. A size of 0 must write
  // nothing, not even the zero.
  config::CopyString(buffer, "abcdefgh", sizeof buffer);
  EXPECT_STREQ(buffer, "abcde");
  std::memset(buffer, 'x', sizeof buffer);
  config::CopyString(buffer, "abc", 0);
  EXPECT_EQ(buffer[0], 'x');

  // CopyStringChars adds no ending zero; the fourth 'x' survives, and the reported length is the
  // only end the caller gets.
  char chars[4];
  std::memset(chars, 'x', sizeof chars);
  std::int32_t length = -1;
  config::CopyStringChars("abcdefgh", chars, 3, &length);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::string(chars, 4), "abcx");
  config::CopyStringChars("ab", chars, 3, &length);
  EXPECT_EQ(length, 2);
}

}  // namespace
