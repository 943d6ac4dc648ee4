// The adapter dialogs' decisions without windows: list rows from hostile
// records, which records open, the result texts, the address, port and
// own-address tests and the lite adapter's parameter changes.
#include "properties/pages/adapter_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adapterclients/classic_adapter_client.h"
#include "base/address_rule.h"
#include "base/bus_timing.h"
#include "base/rate_codes.h"
#include "res_texts.inc"

namespace {

namespace ac = adapterclients;
using props::FieldText;

// Also handed to the rules as their text lookup, so expected and actual words come from the same
// table. An id the table lacks gives "Error: " and its number instead of an empty text.
std::string LibText(std::uint32_t id) {
  for (const auto& t : kResTexts) {
    if (t.id == id) return t.text;
  }
  return "Error: " + std::to_string(id);
}

std::uint32_t Addr(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t bytes[4] = {a, b, c, d};
  std::uint32_t v;
  std::memcpy(&v, bytes, 4);
  return v;
}

TEST(AdapterRules, ProRowsOfHostileRecordsStayWithinTheirFields) {
  ac::pro::ProAdapterRecord r{};
  std::memset(&r, 'A', sizeof r);  // nothing terminated
  // Everything with a checked value is set after the fill, which would overwrite it. Type 1 also
  // matters for the password check below: its text "Zuvalon USB" has no capital P, while "Zuvalon
  // PRO" would trip it.
  r.deviceType = 1;
  r.ipAddress = Addr(192, 168, 1, 20);
  const std::uint8_t mac[6] = {0x00, 0x0E, 0x8C, 0xAB, 0x01, 0xFF};
  std::memcpy(r.mac, mac, 6);
  // A letter of its own, so that a P in any column shows that reading ran into the password.
  std::memset(r.password, 'P', sizeof r.password);
  const props::ProListRow row = props::ProSearchRow(r, LibText);
  EXPECT_EQ(row.columns[0], "00-0E-8C-AB-01-FF");
  // With no terminator to stop at, this column ends after 19 characters and the next after 10, so
  // the length alone bounds the reading.
  EXPECT_EQ(row.columns[1], std::string(19, 'A'));
  EXPECT_EQ(row.columns[2], std::string(10, 'A'));
  EXPECT_EQ(row.columns[3], "192.168.1.20");
  EXPECT_EQ(row.columns[4], "Zuvalon USB");
  for (const std::string& c : row.columns) EXPECT_EQ(c.find('P'), std::string::npos) << "password shown: " << c;

  struct Case {
    std::uint8_t type;
    const char* text;
    bool opens, configurable;
  };
  // Opening and configuring are separate answers: type 1 opens without being configurable and type
  // 7 does neither. The types without a text (10, 12, 255) still open but are not configurable.
  for (const Case& c : {Case{0, "Zuvalon PRO", true, true}, Case{1, "Zuvalon USB", true, false},
                        Case{2, "Zuvalon WLAN", true, true}, Case{3, "Zuvalon PRO2", true, true},
                        Case{6, "Zuvalon Switch", true, true}, Case{7, "Zuvalon Router", false, false},
                        Case{9, "Zuvalon PRO compact", true, true}, Case{10, "", true, false},
                        Case{12, "", true, false}, Case{255, "", true, false}}) {
    r.deviceType = c.type;
    // The cast prints the type as a number; a std::uint8_t would be streamed as a character.
    EXPECT_EQ(props::ProSearchRow(r, LibText).columns[4], c.text) << int(c.type);
    EXPECT_EQ(props::ProPropertiesEnabled(c.type), c.opens) << int(c.type);
    EXPECT_EQ(props::ProTypeConfigurable(c.type), c.configurable) << int(c.type);
  }
}

TEST(AdapterRules, LiteRowsReadTheSerialBigEndianAndTheTypeWithinTheRecord) {
  ac::classic::ClassicAdapterRecord r{};
  std::memset(&r, 'T', sizeof r);  // type text unterminated up to the record's end
  r.ipAddress = Addr(10, 0, 0, 7);
  // 0x0001E240 is 65536 + 226 * 256 + 64 = 123456. Read in the opposite byte order it would show
  // 1088553216.
  const std::uint8_t serial[4] = {0x00, 0x01, 0xE2, 0x40};  // 123456
  std::memcpy(r.serialNumber, serial, 4);
  const props::LiteListRow row = props::LiteSearchRow(r);
  EXPECT_EQ(row.columns[1], std::string(sizeof r.deviceType, 'T'));
  EXPECT_EQ(row.columns[2], "123456");
  EXPECT_EQ(row.columns[3], "10.0.0.7");
  // Only the text and its zero are written; the T's behind them stay and must not appear in the
  // column.
  std::strcpy(r.deviceType, "ZV-MPI ETHERNET");
  EXPECT_EQ(props::LiteSearchRow(r).columns[1], "ZV-MPI ETHERNET");
}

TEST(AdapterRules, ColumnWidths) {
  // The five widths are 20, 30, 15, 20 and 15 percent and add up to the full 400.
  const auto w = props::ProColumnWidths(400);
  EXPECT_EQ(w[0], 80);
  EXPECT_EQ(w[1], 120);
  EXPECT_EQ(w[2], 60);
  EXPECT_EQ(w[3], 80);
  EXPECT_EQ(w[4], 60);
  // A quarter of the width, with the remainder dropped: 401 / 4 gives 100.
  EXPECT_EQ(props::LiteColumnWidth(401), 100);
}

TEST(AdapterRules, EveryResultCodeHasItsText) {
  struct Case {
    int code;
    std::string text;
  };
  // 241 and 246 are gaps within 240 to 250 and fall through to the hexadecimal text, as does 0.
  // Negative codes without a text appear as 32-bit two's complement, so -4 reads FFFFFFFC.
  const Case cases[] = {
      {240, LibText(384)}, {242, LibText(383)}, {243, LibText(382)}, {244, "Wrong password!"},
      {245, LibText(380)}, {247, LibText(379)}, {248, LibText(378)}, {249, LibText(377)},
      {250, LibText(376)}, {-1, "Unknown error!"}, {-2, LibText(374)}, {-3, LibText(375)},
      {241, "Error 0x000000F1"}, {246, "Error 0x000000F6"}, {0, "Error 0x00000000"}, {-4, "Error 0xFFFFFFFC"},
      {0x12345678, "Error 0x12345678"},
  };
  for (const Case& c : cases) {
    char text[512];
    props::ProAdapterErrorText(c.code, text, sizeof text, LibText);
    EXPECT_EQ(text, c.text) << c.code;
  }
  // The table above compares library texts only with themselves; this line pins the actual words
  // of one.
  EXPECT_EQ(LibText(376), "Wrong password!\nFrom firmware V1.40 a blank password is not allowed.");
  char small[8];
  props::ProAdapterErrorText(244, small, sizeof small, LibText);
  EXPECT_STREQ(small, "Wrong p");  // cut and terminated
}

// The PRO dialog's static address by the adapter rule.
bool HostPartAcceptable(std::uint32_t address, std::uint32_t mask) {
  // Any fault counts as a refusal, so a false result does not tell which rule refused the address.
  return base::CheckAdapterIpSettings({address, mask, 0}).fault == base::AddressFault::kNone;
}

TEST(AdapterRules, HostPartOfTheStaticAddress) {
  const std::uint32_t mask24 = Addr(255, 255, 255, 0);
  EXPECT_FALSE(HostPartAcceptable(Addr(192, 168, 1, 0), mask24));
  EXPECT_FALSE(HostPartAcceptable(Addr(192, 168, 1, 255), mask24));
  EXPECT_TRUE(HostPartAcceptable(Addr(192, 168, 1, 1), mask24));
  EXPECT_TRUE(HostPartAcceptable(Addr(192, 168, 1, 254), mask24));
  const std::uint32_t mask16 = Addr(255, 255, 0, 0);
  // Under a 16-bit mask the host part is 0.255, neither all zeros nor all ones. A test of the last
  // byte alone would wrongly refuse it.
  EXPECT_TRUE(HostPartAcceptable(Addr(10, 1, 0, 255), mask16));
  EXPECT_FALSE(HostPartAcceptable(Addr(10, 1, 0, 0), mask16));
  EXPECT_FALSE(HostPartAcceptable(Addr(10, 1, 255, 255), mask16));
  EXPECT_FALSE(HostPartAcceptable(Addr(10, 1, 0, 0), Addr(255, 255, 255, 255)));
}

TEST(AdapterRules, PortText) {
  struct Case {
    const char* text;
    std::uint16_t port;
  };
  // Whatever is not wholly a decimal number from 0 to 65535 gives the default 7777, including a
  // missing text, a leading blank and trailing letters. Zero is a valid entry and does not mean
  // the default, and leading zeros do not change the value.
  for (const Case& c : {Case{nullptr, 7777}, Case{"", 7777}, Case{"8000", 8000}, Case{"0", 0}, Case{"65535", 65535},
                        Case{"65536", 7777}, Case{"99999999999", 7777}, Case{"-1", 7777}, Case{" 80", 7777},
                        Case{"80x", 7777}, Case{"0080", 80}}) {
    EXPECT_EQ(props::ProPortFromText(c.text), c.port) << (c.text ? c.text : "(none)");
  }
}

// The PRO dialog saves the time-out its edit shows or refuses it: an empty
// edit is no time-out (it kept the last one typed, down to its first digit).
TEST(AdapterRules, DhcpTimeoutOfTheEditOrItsRange) {
  for (const char* text : {"", "12a", "65536", "-1"}) {
    // Starts at a value none of the texts could produce, which shows that a refusal leaves the
    // caller's variable untouched.
    std::uint16_t seconds = 7;
    EXPECT_FALSE(props::DhcpTimeoutFromText(text, seconds)) << text;
    EXPECT_EQ(seconds, 7) << text;
  }
  std::uint16_t seconds = 0;
  EXPECT_TRUE(props::DhcpTimeoutFromText("120", seconds));
  EXPECT_EQ(seconds, 120);
  EXPECT_EQ(props::DhcpTimeoutRangeText(LibText(395)),
            "The value is out of range.\nPlease enter a value from 0 to 65535.");
}

TEST(AdapterRules, LiteBaudCodes) {
  struct Case {
    std::uint32_t code;
    std::int32_t index;
  };
  // Codes 0 to 4 are their own index, 5 and 6 have none, and 7 to 10 lie one above theirs. From 11
  // on there is no index again.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 4}, Case{5, -1}, Case{6, -1},
                        Case{7, 6}, Case{8, 7}, Case{9, 8}, Case{10, 9}, Case{11, -1}, Case{0xFFFF, -1}}) {
    EXPECT_EQ(props::ClassicAdapterBaudCodeToIndex(c.code), c.index) << c.code;
  }
  // An unknown code reads as index 255, whose low seven bits show 187500.
  for (std::uint32_t code : {5u, 6u}) {
    // Narrowing -1 to a byte gives 255, and masking that with 0x7F leaves 127, for which the rate
    // lookup answers 187500.
    const auto byte = static_cast<std::uint8_t>(props::ClassicAdapterBaudCodeToIndex(code));
    EXPECT_EQ(byte, props::kUnknownBaudIndex);
    EXPECT_EQ(bus::BaudIndexToRate(byte & 0x7F), 187500);
  }
}

TEST(AdapterRules, TwoHalvesAreReadWithinThemselves) {
  std::uint8_t block[32];
  std::memset(block, 'x', sizeof block);
  EXPECT_EQ(props::TwoHalvesText(block), std::string(32, 'x'));
  // Four characters, a zero and eleven more fill the half exactly. What follows the zero must be
  // skipped, yet the second half must still be read.
  std::memcpy(block, "V1.2\0junkjunkjun", 16);
  std::memcpy(block + 16, "Build 7\0\0\0\0\0\0\0\0", 16);
  EXPECT_EQ(props::TwoHalvesText(block), "V1.2Build 7");
}

TEST(AdapterRules, OwnAddressOutsideTheRangeKeepsTheOldOne) {
  struct Case {
    const char* text;
    std::uint8_t old, highest, result;
    bool putBack;
  };
  // An address above the highest or a malformed text brings the old one back and sets putBack; an
  // empty text keeps it without setting the flag. An old address that is itself too high gives 0,
  // as 40 does against 31. 258 and 4294967298 would both wrap to 2 if narrowed; for 258 only
  // putBack reveals that, since the old address is 2 as well.
  for (const Case& c : {Case{"5", 2, 31, 5, false}, Case{"31", 2, 31, 31, false}, Case{"32", 2, 31, 2, true},
                        Case{"-1", 2, 31, 2, true}, Case{"258", 2, 126, 2, true}, Case{"12a", 7, 126, 7, true},
                        Case{"99", 40, 31, 0, true}, Case{"", 9, 31, 9, false}, Case{"0", 9, 31, 0, false},
                        Case{"4294967298", 3, 126, 3, true}}) {
    bool putBack = false;
    EXPECT_EQ(props::LiteOwnAddress(c.text, c.old, c.highest, putBack), c.result) << c.text;
    EXPECT_EQ(putBack, c.putBack) << c.text;
  }
}

ac::classic::ZVAdapterParas Paras(std::uint32_t profile, std::uint32_t rate, std::uint8_t hsa, std::uint8_t own) {
  ac::classic::ZVAdapterParas p{};
  p.busProfile = static_cast<std::uint8_t>(profile);
  p.bitRate = rate;
  props::SetLiteOwnAddress(p, own);
  p.hsa = hsa;
  p.busBlock.hsa = hsa;
  // The unknown index makes a record that may not be saved until a rate is chosen, even though
  // bitRate is already set.
  p.busBlock.baudIndex = props::kUnknownBaudIndex;
  return p;
}

TEST(AdapterRules, LiteRateAndProfileTakeTheDefaultsAndTheMpiTokenTimeFollowsTheHighestAddress) {
  ac::classic::ZVAdapterParas p = Paras(bus::kProfileMpi, 187500, 63, 3);
  EXPECT_FALSE(props::LiteSaveAllowed(p));
  props::LiteChooseRate(p, 187500);
  EXPECT_TRUE(props::LiteSaveAllowed(p));
  EXPECT_EQ(p.bitRate, 187500u);
  EXPECT_EQ(p.busBlock.baudIndex, bus::RateToBaudIndex(187500, bus::kProfileMpi));
  // The highest address plus 8, times 256: 71 * 256 = 18176.
  EXPECT_EQ(p.busBlock.ttr, (63u + 8) << 8);
  EXPECT_NE(p.busBlock.tslot, 0);

  // DP falls back to 1.5 Mbit/s only when it lacks the rate.
  EXPECT_EQ(props::LiteChooseProfile(p, bus::kProfileDp), 187500u);
  EXPECT_EQ(p.busProfile, bus::kProfileDp);
  p.bitRate = 19200;
  // The fallback is checked only if the DP table really lacks 19200, so the test holds with either
  // table.
  if (bus::IsRateInProfile(bus::kProfileDp, 19200) == 0) {
    EXPECT_EQ(props::LiteChooseProfile(p, bus::kProfileDp), 1500000u);
  }
  // Back to MPI: the token time follows the adapter's highest address.
  props::LiteChooseProfile(p, bus::kProfileMpi);
  EXPECT_EQ(p.busBlock.ttr, (63u + 8) << 8);

  // Highest address: MPI moves the TTR, an own address above it becomes 0.
  p = Paras(bus::kProfileMpi, 187500, 126, 100);
  // Entry 0 stands for highest address 15. The own address 100 no longer fits, so it becomes 0 in
  // both places and the call returns true.
  EXPECT_TRUE(props::LiteChooseHighest(p, 0));
  EXPECT_EQ(p.hsa, 15);
  EXPECT_EQ(p.busBlock.hsa, 15);
  EXPECT_EQ(p.fdlAddress, 0);
  EXPECT_EQ(p.busBlock.ownAddress, 0);
  EXPECT_EQ(p.busBlock.ttr, (15u + 8) << 8);
  // A marker the formula cannot give: for 31 it would be 39 * 256 = 9984. With no entry selected
  // (-1) the highest address becomes 31 but the token time stays.
  p.busBlock.ttr = 1234;
  EXPECT_FALSE(props::LiteChooseHighest(p, -1));
  EXPECT_EQ(p.hsa, 31);
  EXPECT_EQ(p.busBlock.ttr, 1234u);
  p = Paras(bus::kProfileDp, 1500000, 126, 5);
  // Another marker: outside MPI, choosing a highest address must leave the token time alone.
  p.busBlock.ttr = 777;
  props::LiteChooseHighest(p, 3);
  EXPECT_EQ(p.busBlock.ttr, 777u);
}

TEST(AdapterRules, LiteListsNeverOfferTheSlowRateAndListPpiFirst) {
  for (std::uint32_t profile = 0; profile <= bus::kProfilePpi; ++profile) {
    props::LiteRate rates[16];
    const std::size_t n = props::LiteRates(profile, rates, 16);
    // Without this an empty list would pass the loop below unchecked.
    EXPECT_GT(n, 0u);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NE(rates[i].rate, 45450u);
  }
  EXPECT_EQ(props::LiteProfileOfEntry(0), bus::kProfilePpi);
  EXPECT_EQ(props::LiteProfileTextId(0), 318u);
  EXPECT_EQ(LibText(props::LiteProfileTextId(0)), "PPI");
  EXPECT_EQ(props::LiteProfileOfEntry(1), bus::kProfileMpi);
  EXPECT_EQ(props::LiteProfileOfEntry(5), bus::kProfileUserDefined);
  // The reverse of LiteProfileOfEntry; a profile not in the list gives -1.
  EXPECT_EQ(props::LiteProfileEntry(bus::kProfilePpi), 0);
  EXPECT_EQ(props::LiteProfileEntry(99), -1);
  EXPECT_EQ(props::LiteCpType(bus::kProfileMpi), 2u);
  EXPECT_EQ(props::LiteCpType(bus::kProfilePpi), 1u);
  EXPECT_EQ(props::LiteCpType(bus::kProfileDp), 3u);
}

}  // namespace
