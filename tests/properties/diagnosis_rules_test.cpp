// What the diagnosis pages make of SCP_GetInfo's block: the bus members'
// rows (state filter, the own station, ident texts cut at 31 characters),
// the bus parameters' rows and the error texts of the codes, with the
// English library's texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "properties/pages/diagnosis_rules.h"
#include "page_texts.h"

namespace {

using props::MemberRow;
using props::ParamRow;

class DiagnosisRules : public ::testing::Test {
 protected:
  void SetUp() override {
    page_texts::UseEnglishTexts();
    block_.assign(props::kDiagBlockSize, 0);
    std::memset(block_.data(), props::kStationNotPresent, 128);
  }
  void Ident(std::size_t address, const std::string& text) {
    std::memcpy(&block_[props::kDiagTexts + props::kDiagTextSize * address], text.data(), text.size());
  }
  void Put16(std::size_t offset, std::uint16_t v) {
    block_[offset] = static_cast<std::uint8_t>(v);
    block_[offset + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  std::vector<std::uint8_t> block_;
};

TEST_F(DiagnosisRules, OnlyPassiveReadyAndActiveStationsAreListedInAddressOrder) {
  struct Case {
    std::uint8_t state;
    const char* text;  // null: not listed
  };
  const Case cases[] = {
      {0x00, "Station passive"}, {0x20, "Station active ready"}, {0x30, "Station active"}, {0x10, nullptr},
      {0x01, nullptr},           {0x40, nullptr},                {0xFF, nullptr},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) block_[10 + i] = cases[i].state;
  block_[126] = 0x30;
  block_[127] = 0x30;  // beyond the listed addresses
  block_[props::kDiagOwnAddress] = 0;
  block_[0] = 0x10;  // the own address need not be listed
  std::vector<MemberRow> expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].text != nullptr) expected.push_back({std::to_string(10 + i), cases[i].text, ""});
  }
  expected.push_back({"126", "Station active", ""});
  EXPECT_EQ(props::BusMemberRows(block_), expected);
}

// Level 1 leaves the texts empty, level 2 fills them; the own station shows
// text 407 either way, whatever its field holds.
TEST_F(DiagnosisRules, OwnStationShowsItsTextAtLevelsOneAndTwo) {
  block_[props::kDiagOwnAddress] = 0;
  block_[0] = 0x30;
  block_[2] = 0x30;
  const std::vector<MemberRow> levelOne = {{"0", "Station active", "Station address"}, {"2", "Station active", ""}};
  EXPECT_EQ(props::BusMemberRows(block_), levelOne);

  Ident(0, "ZuvSheet caption");
  Ident(2, "6ES7 315-2EH14-0AB0");
  const std::vector<MemberRow> levelTwo = {{"0", "Station active", "Station address"},
                                           {"2", "Station active", "6ES7 315-2EH14-0AB0"}};
  EXPECT_EQ(props::BusMemberRows(block_), levelTwo);
}

TEST_F(DiagnosisRules, IdentTextsAreCutAtThirtyOneCharactersAndShortBlocksGiveNoRows) {
  block_[props::kDiagOwnAddress] = 1;
  block_[5] = 0x00;
  block_[6] = 0x20;
  Ident(5, std::string(32, 'A'));    // no terminator in its field
  Ident(6, std::string(32, 'B'));    // runs into the next field
  Ident(7, std::string(32, 'C'));
  const std::vector<MemberRow> rows = props::BusMemberRows(block_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].ident, std::string(31, 'A'));
  EXPECT_EQ(rows[1].ident, std::string(31, 'B'));

  // The last field ends the block: its 31 characters are read, no more.
  block_[126] = 0x00;
  std::memset(&block_[props::kDiagTexts + props::kDiagTextSize * 126], 'Z', props::kDiagBlockSize -
                                                                                 (props::kDiagTexts + props::kDiagTextSize * 126));
  EXPECT_EQ(props::BusMemberRows(block_).back().ident, std::string(31, 'Z'));

  const std::vector<std::uint8_t> shortBlock(block_.begin(), block_.end() - 1);
  EXPECT_TRUE(props::BusMemberRows(shortBlock).empty());
  EXPECT_TRUE(props::BusParamRows(shortBlock).empty());
}

TEST_F(DiagnosisRules, BusParameterRowsInTheirOrderWithUnits) {
  block_[props::kDiagHighestAddress] = 126;
  block_[props::kDiagOwnAddress] = 0;
  Put16(props::kDiagRateIndex, 6);
  Put16(props::kDiagRetryLimit, 1);
  Put16(props::kDiagTslot, 300);
  Put16(props::kDiagTqui, 0);
  Put16(props::kDiagTset, 1);
  Put16(props::kDiagMinTsdr, 11);
  Put16(props::kDiagMaxTsdr, 150);
  const std::uint32_t ttr = 70000;
  std::memcpy(&block_[props::kDiagTtr], &ttr, 4);
  block_[props::kDiagGapFactor] = 10;
  const std::vector<ParamRow> expected = {
      {"Own address", "0"},
      {"Transmission rate", "1500000 bps"},
      {"Highest Station Address", "126"},
      {"Min Tsdr", "11 tBit"},
      {"Max Tsdr", "150 tBit"},
      {"Tset", "1 tBit"},
      {"Tqui", "0 tBit"},
      {"Tslot", "300 tBit"},
      {"Gap factor", "10"},
      {"Retry Limit", "1"},
      {"Ttr", "70000 tBit"},
  };
  EXPECT_EQ(props::BusParamRows(block_), expected);

  Put16(props::kDiagRateIndex, 0xFFFF);
  EXPECT_EQ(props::BusParamRows(block_)[1].value, "???");
  // Any other index outside the table is the default rate, as everywhere.
  Put16(props::kDiagRateIndex, 13);
  EXPECT_EQ(props::BusParamRows(block_)[1].value, "187500 bps");
}

TEST_F(DiagnosisRules, ErrorTextsOfTheCodes) {
  struct Case {
    std::int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {0x301, "Cannot initialize internal interface of Zuvalon PRO Family/USB!\nE=301"},
      {0x316, "The interface is in use!\nE=316"},
      {0x340, "System error!\nE=340"},
      {0x300, "Unknown error E=300"},
      {0x341, "Unknown error E=341"},
      {0x400, "Unknown error E=400"},
      {786, "Wrong configuration of the driver!\nE=312"},  // SCP error numbers are decimal
      {-1, "Unknown error E=FFFFFFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(props::ScpErrorText(c.code), c.text);
  }
  EXPECT_EQ(props::ReadErrorMessage(false, true, 0x316),
            "An error occured while reading the bus members from the Zuvalon PRO Family.\n"
            "The interface is in use!\nE=316");
  EXPECT_EQ(props::ReadErrorMessage(true, true, 0x400),
            "An error occured while reading the bus members from the Zuvalon USB.\nUnknown error E=400");
  EXPECT_EQ(props::ReadErrorMessage(false, false, 0x316),
            "An error occured while reading the bus parameters from the Zuvalon PRO Family.\n"
            "The interface is in use!\nE=316");
  EXPECT_EQ(props::ReadErrorMessage(true, false, 0x301),
            "An error occured while reading the bus parameters from the Zuvalon USB.\n"
            "Cannot initialize internal interface of Zuvalon PRO Family/USB!\nE=301");
}

// Resource texts are never a format: one conversion takes the argument,
// further ones and an argument's own conversions stay text.
TEST(DiagnosisFormat, OneConversionTakesTheArgument) {
  struct Case {
    const char* text;
    const char* argument;
    const char* out;
  };
  const Case cases[] = {
      {"Error %d while reading", "12", "Error 12 while reading"},
      {"E=%X", "316", "E=316"},
      {"a %s b %s c %n", "x", "a x b  c "},
      {"100%% %s", "%s%n", "100% %s%n"},
      {"no conversion", "x", "no conversion"},
      {"ends in %", "x", "ends in %"},
      {"width %08lX", "1F", "width 1F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(props::FormatText(c.text, c.argument), c.out);
  }
}

}  // namespace
