#include "config/model/bus_panel_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/bus_timing.h"
#include "params/bus_head.h"

namespace {

using namespace config;

bus::BusParamSet Timing(std::uint32_t rate, std::uint32_t ttr) {
  return {rate, ttr, 0x1234, 0x0101, 0x0202, 0x33, 0x44, 0x55, 0x66};
}

// The table's row of the profile with exactly that rate, found by rate.
bus::BusParamSet RowOf(std::uint32_t profile, std::uint32_t rate) {
  for (const bus::BusParamSet& row : bus::BusTimingTable[profile])
    if (row.baudRate == rate) return row;
  ADD_FAILURE() << "no row " << profile << "/" << rate;
  return {};
}

void ExpectSameSet(const bus::BusParamSet& got, const bus::BusParamSet& want) {
  EXPECT_EQ(got.baudRate, want.baudRate);
  EXPECT_EQ(got.ttr, want.ttr);
  EXPECT_EQ(got.tslot, want.tslot);
  EXPECT_EQ(got.minTsdr, want.minTsdr);
  EXPECT_EQ(got.maxTsdr, want.maxTsdr);
  EXPECT_EQ(got.tset, want.tset);
  EXPECT_EQ(got.tqui, want.tqui);
  EXPECT_EQ(got.gapFactor, want.gapFactor);
  EXPECT_EQ(got.retryLimit, want.retryLimit);
}

// A load takes the block's eight timing values and keeps the held rate; a
// store writes them back for the user profile only, zeroes them for every
// other profile and for none, and touches nothing else of the head.
TEST(BusPanelRulesTest, HeldSetLoadedAndStoredForTheUserProfileOnly) {
  params::BusHead head{};
  head.ttr = 70000;
  head.tslot = 415;
  head.tmin = 60;
  head.tmax = 400;
  head.tset = 1;
  head.tquiet = 2;
  head.tgap = 10;
  head.retries = 3;
  const bus::BusParamSet held = HeldSetFromBlock(head, Timing(45450, 9));
  ExpectSameSet(held, {45450, 70000, 415, 60, 400, 1, 2, 10, 3});

  for (std::int32_t profile : {-1, 0, 1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(profile);
    params::BusHead stored;
    std::memset(&stored, 0xA5, sizeof stored);
    params::BusHead before = stored;
    StoreHeldTiming(stored, profile, Timing(12000000, 0x01020304));
    const bool user = profile == 4;
    EXPECT_EQ(stored.ttr, user ? 0x01020304 : 0);
    EXPECT_EQ(stored.tslot, user ? 0x1234 : 0);
    EXPECT_EQ(stored.tmin, user ? 0x0101 : 0);
    EXPECT_EQ(stored.tmax, user ? 0x0202 : 0);
    EXPECT_EQ(stored.tset, user ? 0x33 : 0);
    EXPECT_EQ(stored.tquiet, user ? 0x44 : 0);
    EXPECT_EQ(stored.tgap, user ? 0x55 : 0);
    EXPECT_EQ(stored.retries, user ? 0x66 : 0);
    // Everything else as it was: the rate never reaches the block.
    before.ttr = stored.ttr;
    before.tslot = stored.tslot;
    before.tmin = stored.tmin;
    before.tmax = stored.tmax;
    before.tset = stored.tset;
    before.tquiet = stored.tquiet;
    before.tgap = stored.tgap;
    before.retries = stored.retries;
    EXPECT_EQ(std::memcmp(&stored, &before, sizeof stored), 0);
  }
}

// The bus parameter dialog's start: the MPI row with the ttr of the highest
// address, (HSA + 8) x 256; the user profile's held set unless its ttr is 0,
// then the user profile's row; the 187500 row for a rate the profile lacks;
// the held set without a profile of the table.
TEST(BusPanelRulesTest, BusParameterDialogStartSet) {
  const bus::BusParamSet held = Timing(93750, 5000);
  const bus::BusParamSet heldNoTtr = Timing(93750, 0);
  auto withTtr = [](bus::BusParamSet set, std::uint32_t ttr) {
    set.ttr = ttr;
    return set;
  };
  struct Case {
    const char* what;
    std::int32_t profile, rate, hsa;
    const bus::BusParamSet& held;
    bus::BusParamSet want;
  };
  const Case cases[] = {
      {"MPI, HSA 31", 0, 187500, 31, held, withTtr(RowOf(0, 187500), 9984)},
      {"MPI, HSA 126", 0, 1500000, 126, held, withTtr(RowOf(0, 1500000), 134 * 256)},
      {"MPI, HSA beyond 126", 0, 1500000, 200, held, withTtr(RowOf(0, 1500000), 134 * 256)},
      {"MPI, no HSA", 0, 19200, -1, held, withTtr(RowOf(0, 19200), 8 * 256)},
      {"DP", 1, 500000, 31, held, RowOf(1, 500000)},
      {"DP, rate without row", 1, 4800, 31, held, RowOf(1, 187500)},
      {"PPI, rate it lacks", 5, 1500000, 31, held, RowOf(5, 187500)},
      {"user with ttr", 4, 500000, 31, held, held},
      {"user with ttr 0", 4, 500000, 31, heldNoTtr, RowOf(4, 500000)},
      {"no profile", -1, 187500, 31, heldNoTtr, heldNoTtr},
      {"profile beyond the table", 6, 187500, 31, held, held},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameSet(BusDialogStartSet(c.profile, c.rate, c.hsa, c.held), c.want);
  }
}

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
