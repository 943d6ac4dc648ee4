#include "config/model/line_panel_rules.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace config;

std::vector<std::string> Rows(const char* const* first, const char* const* last) {
  return std::vector<std::string>(first, last);
}

// Row n is port n + 1, COM1 to COM256; only a row's exact text names it.
TEST(LinePanelRulesTest, ComPortRows) {
  EXPECT_EQ(ComPortRowText(0), "COM1");
  EXPECT_EQ(ComPortRowText(kComPortRows - 1), "COM256");  // PortNr 255
  for (int row = 0; row < kComPortRows; ++row)
    EXPECT_EQ(ComPortRowOfText(ComPortRowText(row)), row) << row;
  for (const char* text : {"COM0", "COM257", "com1", "COM01", " COM1", "COM1 ", "COM+1", "1", ""})
    EXPECT_EQ(ComPortRowOfText(text), -1) << text;
}

// The fixed rows of the serial and modem panels' lists and the target
// page's limits, as the panels offer them.
TEST(LinePanelRulesTest, FixedRowsAndLimits) {
  EXPECT_EQ(Rows(std::begin(kRk512CpuRows), std::end(kRk512CpuRows)),
            (std::vector<std::string>{"1", "2", "3", "4", "15"}));
  EXPECT_EQ(Rows(std::begin(kRk512FlagBitRows), std::end(kRk512FlagBitRows)),
            (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "15"}));
  EXPECT_EQ(std::vector<std::int32_t>(std::begin(kMpiFixedRates), std::end(kMpiFixedRates)),
            (std::vector<std::int32_t>{19200, 187500, 1500000}));
  EXPECT_EQ(kTsDataBitsRows.first, 7);
  EXPECT_EQ(kTsDataBitsRows.last, 8);
  EXPECT_EQ(kTsStopBitsRows.first, 1);
  EXPECT_EQ(kTsStopBitsRows.last, 2);
  EXPECT_EQ(kTsAccessTypingLimit, 8u);
  EXPECT_EQ(kTsCallBackTypingLimit, 31u);
  EXPECT_TRUE(kTsUseCallBackAtStart);
}

// The spin control takes 0 to 255 from the first load: 255 shows as 255
// (although the control was built with 0 to 100); a byte beyond the range
// shows its nearest end.
TEST(LinePanelRulesTest, CouplingFlagByteShown) {
  struct Case {
    std::int32_t stored, shown;
  };
  const Case cases[] = {{0, 0},     {100, 100}, {101, 101}, {255, 255},
                        {256, 255}, {-1, 0},    {INT_MIN, 0}, {INT_MAX, 255}};
  for (const Case& c : cases) EXPECT_EQ(Rk512FlagByteShown(c.stored), c.shown) << c.stored;
}

// Every code of the dial type, ring count and dial-tone lists is stored as
// one byte that selects the same code again; no selection (-1) stores 0xFF,
// and 0xFF, like every byte from 0x80, selects no code of the lists.
TEST(LinePanelRulesTest, ModemCodesRoundTripThroughTheirByte) {
  std::vector<std::int32_t> codes = {0, 'T', 'P', '3', '4'};
  for (char digit = '0'; digit <= '9'; ++digit) codes.push_back(digit);
  for (std::int32_t code : codes) {
    const std::uint8_t byte = ModemByteOfCode(code);
    EXPECT_EQ(byte, static_cast<std::uint8_t>(code));
    EXPECT_EQ(ModemByteCode(byte), code) << code;
  }
  EXPECT_EQ(ModemByteOfCode(-1), 0xFF);
  EXPECT_EQ(ModemByteCode(0xFF), -1);
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::int32_t code = ModemByteCode(byte);
    EXPECT_LT(code, 0) << byte;
    EXPECT_EQ(ModemByteOfCode(code), byte);  // stored back as it was
  }
}

// The name up to its NUL; a field filled to its end without one is read
// whole and never past it.
TEST(LinePanelRulesTest, TapiModemNameOfTheField) {
  char field[params::kTsModemNameSize];
  std::memset(field, 0, sizeof field);
  EXPECT_EQ(TapiModemName(field), "");
  std::memcpy(field, "Modem \xC4\0rest", 13);
  EXPECT_EQ(TapiModemName(field), "Modem \xC4");
  std::memset(field, 'M', sizeof field);
  EXPECT_EQ(TapiModemName(field), std::string(params::kTsModemNameSize, 'M'));
}

}  // namespace
