// Layer parameter records of the board and serial-adapter blocks
// (S7_SOFTING, S7_CIF, S7_CIFX, S7_MPI_SER), checked against byte images
// written out from the block layouts and the layers' entry layouts. Their
// rows and defaults: para_types_test.
#include "params/board_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "golden_bytes.h"

namespace {

using namespace params;
using golden::Bytes;

// Reads four bytes as a little-endian word, so the result does not depend on the host. Each byte
// promotes to int before its shift; the top one is cast to unsigned first, because 0x80 or more
// shifted by 24 would run into the sign bit. at() throws past the end, so a list that comes out
// too short fails the test instead of reading foreign memory.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

// The list that the send of S7_CIF hands down (584 bytes): 0x20004 at 0,
// 0x30006 at 28, 0x40002 at 96, 0x50001 at 180.
TEST(BoardBlocks, CifListCarriesBoardBusTimingAndConnectionRecords) {
  S7_CIF_PARAS b;
  DefaultParas_S7_CIF(b);
  // Turned off so that the values below are sent; with the default of 1 HSA, PGAdr, the bit rate
  // and the timing go out as zero.
  b.Bus.UseFlashParas = 0;
  b.BoardNr = 2;
  b.Flags = 0x8011;
  b.Bus.HSA = 31;
  b.Bus.PGAdr = 2;
  b.Bus.MPIBaud = 187500;
  b.Bus.Profil = 0;
  b.Bus.BusFlags = 3;
  b.Bus.lTimeOut = 10000;
  b.Bus.bCredits = 4;
  b.Bus.wMaxPDUSize = 240;
  b.Bus.ConnTyp = 3;

  LayerParaList list;
  BuildLayerParas_S7_CIF(b, list);

  Bytes want;
  want.Header(0x20004, 8, 1).U32(2).U32(0x8011);
  want.Header(0x30006, 48, 1).U32(0).U32(31).U32(2).U32(0).U32(0).U32(187500).U32(0);
  // In profile 0 TTR follows from HSA: (31 + 8) * 256 = 9984. The other seven values are that
  // profile's 187500 row, and the trailing 3 is BusFlags.
  want.Timing(9984, 415, 20, 60, 12, 0, 5, 2).U32(3);
  want.ConnRecords(3, 10000, 4, 240);
  ASSERT_EQ(want.b.size(), 584u);
  ASSERT_EQ(list.length(), 584);
  EXPECT_EQ(list.bytes(), want.b);
  const std::vector<std::uint8_t> bytes = list.bytes();
  // A record's first word is its whole length with the 20 header bytes: 20 + 48 = 68 here, and 28
  // + 68 = 96 is where the next record starts.
  EXPECT_EQ(Le32(bytes, 28), 68u);
  EXPECT_EQ(Le32(bytes, 96), 84u);
  EXPECT_EQ(Le32(bytes, 180), 404u);
}

TEST(BoardBlocks, CifWithTheBoardsOwnBusValuesSendsOnlyChoiceProfileAndFlags) {
  S7_CIF_PARAS b;
  DefaultParas_S7_CIF(b);  // UseFlashParas 1
  b.Bus.HSA = 40;
  b.Bus.PGAdr = 50;
  b.Bus.Profil = 4;
  // Profile 4 otherwise sends the block's own timing, so 1234 would show up in the record if
  // UseFlashParas did not take precedence.
  b.Bus.ttr = 1234;
  b.Bus.MPIBaud = 500000;
  b.Bus.BusFlags = 0x8003;

  LayerParaList list;
  BuildLayerParas_S7_CIF(b, list);

  Bytes want;
  want.Header(0x30006, 48, 1).U32(1).U32(0).U32(0).U32(0).U32(0).U32(0).U32(4).Zeros(16).U32(0x8003);
  const std::vector<std::uint8_t> bytes = list.bytes();
  // Bytes 28 to 95 are the 0x30006 record, since the 0x20004 record before it takes 20 + 8 bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 28, bytes.begin() + 96), want.b);
  EXPECT_EQ(b.Bus.HSA, 40) << "HSA stays unnormalised in the block";
  EXPECT_EQ(b.Bus.PGAdr, 50);
}

TEST(BoardBlocks, CifxRecords) {
  S7_CIFX_PARAS b;
  DefaultParas_S7_CIFX(b);
  b.BoardNr = 1;
  b.ChannelNr = 3;
  b.Flags = 0x40;
  b.Bus.UseFlashParas = 0;
  b.Bus.HSA = 100;
  b.Bus.PGAdr = 0;
  b.Bus.MPIBaud = 45450;
  b.Bus.Profil = 1;

  LayerParaList list;
  BuildLayerParas_S7_CIFX(b, list);

  Bytes want;
  want.Header(0x20007, 12, 1).U32(1).U32(3).U32(0x40);
  // HSA 100 goes out as 126, the next step up. The 0x20007 record has one word more than its CIF
  // counterpart and this one a word less, so the total stays at 584.
  want.Header(0x30008, 44, 1).U32(0).U32(126).U32(0).U32(0).U32(45450).U32(1);
  want.Timing(65535, 640, 12, 400, 95, 0, 10, 1).U32(3);
  want.ConnRecords(1, 30000, 0, 0);
  ASSERT_EQ(list.length(), 584);
  EXPECT_EQ(list.bytes(), want.b);

  // With the board's own values: only UseFlashParas, Profil and the flags.
  S7_CIFX_PARAS flash;
  DefaultParas_S7_CIFX(flash);
  flash.Bus.Profil = 77;  // not normalised either
  LayerParaList flashList;
  BuildLayerParas_S7_CIFX(flash, flashList);
  Bytes wantFlash;
  wantFlash.Header(0x30008, 44, 1).U32(1).U32(0).U32(0).U32(0).U32(0).U32(77).Zeros(16).U32(3);
  const std::vector<std::uint8_t> bytes = flashList.bytes();
  // The bus record starts at 32 here, behind 20 + 12 bytes, and ends at 32 + 20 + 44 = 96.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 32, bytes.begin() + 96), wantFlash.b);
}

TEST(BoardBlocks, SoftingRecords) {
  S7_SOFTING_PARAS b;
  DefaultParas_S7_SOFTING(b);
  b.BoardNr = 7;
  b.Flags = 0xFFFFFFFF;
  b.Bus.HSA = 126;
  b.Bus.PGAdr = 127;  // clamped to HSA
  b.Bus.MPIBaud = 1500000;
  b.Bus.Profil = 1;
  b.Bus.BusFlags = 1;

  LayerParaList list;
  BuildLayerParas_S7_SOFTING(b, list);

  Bytes want;
  want.Header(0x20005, 8, 1).U32(7).U32(0xFFFFFFFF);
  want.Header(0x30007, 36, 1).U32(126).U32(126).U32(1500000).U32(1);
  want.Timing(27955, 300, 12, 150, 1, 0, 10, 1).U32(1);
  want.ConnRecords(1, 30000, 0, 0);
  ASSERT_EQ(list.length(), 572);
  EXPECT_EQ(list.bytes(), want.b);
  // Building the list writes the normalised values back into the caller's block, unlike the
  // UseFlashParas case of the CIF board, where HSA and PGAdr stay as entered.
  EXPECT_EQ(b.Bus.PGAdr, 126);
}

TEST(BoardBlocks, MpiSerRecords) {
  S7_MPI_SER_PARAS b;
  DefaultParas_S7_MPI_SER(b);
  b.PortNr = 2;
  b.Bus.HSA = 31;
  b.Bus.PGAdr = 0;
  b.Bus.SingleMaster = 1;
  b.Bus.MPIBaud = 19200;
  b.Bus.Profil = 5;

  LayerParaList list;
  BuildLayerParas_S7_MPI_SER(b, list);

  Bytes want;
  want.Header(0x10001, 28, 1).U32(2).U32(115200).U32(1).U32(8).U32(0).U32(4).U32(0);
  want.Header(0x20003, 700, 1)
      .U32(0).U32(115200).U32(19200).U32(1).U32(0).U32(115200).U32(0).U32(0)
      .Zeros(668);
  want.Header(0x30004, 148, 1).U32(0).U32(0).U32(0).U32(31).U32(0).U32(1).U32(19200).U32(5);
  // Profile 5 takes its TTR of 25600 from the table; the HSA formula of profile 0 would give 9984
  // for HSA 31.
  want.Timing(25600, 100, 22, 60, 2, 0, 10, 1).Zeros(100);
  want.ConnRecords(1, 30000, 0, 0);
  // The three adapter records take 48 + 720 + 168 bytes, the timeout and connection records
  // another 84 + 404.
  ASSERT_EQ(want.b.size(), 1424u);
  ASSERT_EQ(list.length(), 1424);
  EXPECT_EQ(list.bytes(), want.b);
}

// Rate search (0x20003 offset 12), priority (0x20003 offset 16) and no
// adapter commands (0x30004 offset 8) from the serial flags and rates.
TEST(BoardBlocks, MpiSerSerialFlagFields) {
  struct Case {
    std::int32_t maxBaud, minBaud;
    std::uint32_t flags;
    std::uint32_t rateSearch, priority, noCommands;
  };
  // Bit 0x8000 turns the rate search off and sets no commands; either 0x8000 or 0x4000 sets
  // priority. The search also needs two different rates, so 38400 for both gives 0 even without
  // flags. 0xFFFF3FFF sets every bit except these two and must leave all three fields at 0.
  const Case cases[] = {
      {115200, 19200, 0, 1, 0, 0},      {115200, 19200, 0x8000, 0, 1, 1},
      {115200, 19200, 0x4000, 1, 1, 0}, {115200, 19200, 0xC000, 0, 1, 1},
      {38400, 38400, 0, 0, 0, 0},       {38400, 38400, 0xFFFF3FFF, 0, 0, 0},
  };
  // The 0x10001 record takes 48 bytes and each header 20, so field offsets count from 68 here and
  // from 788 for 0x30004.
  constexpr std::size_t kSeriell = 48 + 20;  // entry of 0x20003
  constexpr std::size_t kPca = 48 + 720 + 20;  // entry of 0x30004
  for (const Case& c : cases) {
    S7_MPI_SER_PARAS b;
    DefaultParas_S7_MPI_SER(b);
    b.MaxBaud = c.maxBaud;
    b.MinBaud = c.minBaud;
    b.Flags = c.flags;
    LayerParaList list;
    BuildLayerParas_S7_MPI_SER(b, list);
    const std::vector<std::uint8_t> bytes = list.bytes();
    EXPECT_EQ(Le32(bytes, kSeriell + 12), c.rateSearch) << std::hex << c.flags;
    EXPECT_EQ(Le32(bytes, kSeriell + 16), c.priority) << std::hex << c.flags;
    EXPECT_EQ(Le32(bytes, kSeriell + 24), c.flags);
    EXPECT_EQ(Le32(bytes, kPca + 8), c.noCommands) << std::hex << c.flags;
    EXPECT_EQ(Le32(bytes, 20 + 24), c.flags) << "the whole word goes to V24";
  }
}

}  // namespace
