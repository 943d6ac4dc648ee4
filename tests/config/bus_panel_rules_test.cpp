#include "config/model/bus_panel_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/bus_timing.h"

namespace {

using namespace config;

// The board lists and controls of each board panel; other types have none.
TEST(BusPanelRulesTest, BoardPanelShapes) {
  struct Case {
    std::int32_t type;
    const char* pageKey;
    int boards;
    bool channel, keepCard, applet;
  };
  const Case cases[] = {
      {18, "cifx", 16, true, true, false},   // cifX: boards "0" to "15", channels
      {6, "cif", 4, false, true, false},     // CIF: boards "0" to "3"
      {5, "softing", 10, false, false, true},  // Softing: "0" to "9", the applet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const BoardPanelShape* shape = BoardPanelShapeOf(c.type);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->deviceType, c.type);
    EXPECT_EQ(std::string(shape->pageKey), c.pageKey);
    EXPECT_EQ(shape->boardCount, c.boards);
    EXPECT_EQ(shape->channel, c.channel);
    EXPECT_EQ(shape->keepCard, c.keepCard);
    EXPECT_EQ(shape->appletButton, c.applet);
  }
  EXPECT_EQ(kBoardChannelCount, 6);  // "0" to "5"
  for (std::int32_t type : {-2, -1, 0, 2, 3, 4, 7, 8, 16, 17, 19, 22})
    EXPECT_EQ(BoardPanelShapeOf(type), nullptr) << type;
}

// A list without a chosen number leaves its field, also a field that holds
// a number the list lacks; a chosen 0 is a number like any other.
TEST(BusPanelRulesTest, ChosenNumberOrTheFieldAsItWas) {
  struct Case {
    std::int32_t chosen, field, want;
  };
  const Case cases[] = {{-1, 7, 7}, {-1, 99, 99}, {0, 7, 0}, {15, 3, 15}};
  for (const Case& c : cases) {
    std::int32_t field = c.field;
    StoreChosenNumber(c.chosen, field);
    EXPECT_EQ(field, c.want) << c.chosen;
  }
}

// Keep-stored locks the PG address, the detection box and the network
// group; automatic detection locks the network group only, and only on
// the variant-50 panel.
TEST(BusPanelRulesTest, WhatKeepStoredAndDetectionLock) {
  struct Case {
    bool variant50, keep, autoDetect;
    bool pgAddress, autoDetectBox, locked;
  };
  const Case cases[] = {
      {false, false, false, true, false, false},
      {false, true, false, false, false, true},
      {false, false, true, true, false, false},  // the first generation has no detection
      {true, false, false, true, true, false},
      {true, true, false, false, false, true},
      {true, false, true, true, true, true},
      {true, true, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.variant50 << c.keep << c.autoDetect);
    const ClassicEnabling e = ClassicFlashParasEnabling(c.variant50, c.keep, c.autoDetect);
    EXPECT_EQ(e.pgAddress, c.pgAddress);
    EXPECT_EQ(e.autoDetectBox, c.autoDetectBox);
    EXPECT_EQ(e.busGroupLocked, c.locked);
  }
}

// Bit value 256 of the option word, the others kept (advanced PPI 2, the
// read-from-file bit 1, the FDL option 0x8000); bit 7 of the adapter's baud
// byte, whatever its rate index below it.
TEST(BusPanelRulesTest, AutomaticDetectionBits) {
  EXPECT_FALSE(BlockAutoDetect(0x80FF));
  EXPECT_TRUE(BlockAutoDetect(0x0100));
  EXPECT_EQ(WithBlockAutoDetect(0x8003, true), 0x8103u);
  EXPECT_EQ(WithBlockAutoDetect(0x8103, false), 0x8003u);
  EXPECT_EQ(WithBlockAutoDetect(0x0100, true), 0x0100u);
  EXPECT_EQ(WithBlockAutoDetect(0xFFFFFFFFu, false), 0xFFFFFEFFu);

  struct Case {
    std::uint8_t baudByte;
    bool on;
  };
  const Case cases[] = {{0x00, false}, {0x0F, false}, {0x7F, false}, {0x80, true}, {0x86, true},
                        {0xFF, true}};
  for (const Case& c : cases) {
    bus::AdapterBusBlock block{};
    block.baudIndex = c.baudByte;
    EXPECT_EQ(AdapterAutoDetect(block), c.on) << int(c.baudByte);
  }
}

// The timing read from the adapter's bytes: each word little-endian at its
// place (Tqui before Tset in the block), the held bit rate kept.
TEST(BusPanelRulesTest, HeldSetTakesTheAdapterTiming) {
  const std::uint8_t wire[32] = {
      0x20, 0x00,              // length
      0x02, 0x86,              // own address, baud byte
      0x12, 0x34,              // tslot 0x3412
      0x56, 0x01,              // min TSDR 0x0156
      0x78, 0x02,              // max TSDR 0x0278
      0x2A,                    // tquiet
      0x2B,                    // tset
      0x01, 0x02, 0x03, 0x04,  // ttr 0x04030201
      0x0A, 0x7E, 0x05,        // gap factor, HSA, retry limit
  };
  bus::AdapterBusBlock block;
  std::memcpy(&block, wire, sizeof block);
  bus::BusParamSet held{};
  held.baudRate = 187500;
  held.ttr = 99;
  const bus::BusParamSet set = HeldSetFromAdapter(block, held);
  EXPECT_EQ(set.baudRate, 187500u);
  EXPECT_EQ(set.ttr, 0x04030201u);
  EXPECT_EQ(set.tslot, 0x3412);
  EXPECT_EQ(set.minTsdr, 0x0156);
  EXPECT_EQ(set.maxTsdr, 0x0278);
  EXPECT_EQ(set.tqui, 0x2A);
  EXPECT_EQ(set.tset, 0x2B);
  EXPECT_EQ(set.gapFactor, 0x0A);
  EXPECT_EQ(set.retryLimit, 0x05);
}

// A block the adapter was sent from the timing table reads back as that
// row, for every profile and rate the table has (MPI with the token
// rotation time of the highest address, (31 + 8) x 256).
TEST(BusPanelRulesTest, HeldSetReadsBackEveryTableRow) {
  for (std::uint32_t profile = 0; profile < bus::kBusProfileCount; ++profile) {
    if (profile == bus::kProfileUserDefined) continue;  // keeps the user's values
    for (std::size_t index = 0; index < bus::BusTimingTable[profile].size(); ++index) {
      const bus::BusParamSet& row = bus::BusTimingTable[profile][index];
      if (row.baudRate == 0) continue;
      SCOPED_TRACE(testing::Message() << profile << "/" << index);
      bus::AdapterBusBlock block{};
      const auto baudIndex = static_cast<std::int32_t>(index);
      ASSERT_TRUE(bus::FillAdapterBusBlock(block, baudIndex, 2, 31, profile));
      bus::BusParamSet held{};
      held.baudRate = 1;
      const bus::BusParamSet set = HeldSetFromAdapter(block, held);
      EXPECT_EQ(set.baudRate, 1u);
      EXPECT_EQ(set.ttr, profile == bus::kProfileMpi ? 9984u : row.ttr);
      EXPECT_EQ(set.tslot, row.tslot);
      EXPECT_EQ(set.minTsdr, row.minTsdr);
      EXPECT_EQ(set.maxTsdr, row.maxTsdr);
      EXPECT_EQ(set.tset, row.tset);
      EXPECT_EQ(set.tqui, row.tqui);
      EXPECT_EQ(set.gapFactor, row.gapFactor);
      EXPECT_EQ(set.retryLimit, row.retryLimit);
    }
  }
}

}  // namespace
