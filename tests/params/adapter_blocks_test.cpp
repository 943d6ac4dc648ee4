// Layer parameter records of the adapter blocks (S7_ZV, S7_ZV50, S7_ZVPRO,
// S7_ZVUSB), checked against byte images written out from the block layouts
// and the layers' entry layouts. Their rows and defaults: para_types_test.
#include "params/adapter_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "golden_bytes.h"

namespace {

using namespace params;
using golden::Bytes;

// The block's raw bytes, the form in which a type row's buildRecords takes it. The memcpy needs a
// trivially copyable Block.
template <typename Block>
std::vector<std::uint8_t> ImageOf(const Block& block) {
  // Parentheses give a vector of sizeof block bytes; braces would give a single element holding
  // that number.
  std::vector<std::uint8_t> v(sizeof block);
  std::memcpy(v.data(), &block, sizeof block);
  return v;
}

// A list built by the type's row from a block image, as the send does.
template <typename Block>
std::vector<std::uint8_t> SendThroughRow(const ParaType& row, Block& block) {
  std::vector<std::uint8_t> bytes = ImageOf(block);
  LayerParaList list;
  row.buildRecords(row, bytes.data(), list);
  // buildRecords may normalise the image in place, so it is copied back for the caller to see the
  // block as the send leaves it.
  std::memcpy(&block, bytes.data(), sizeof block);
  return list.bytes();
}

// Distinct values in the block show up as a swapped or shifted field when the whole list is
// compared. Fields not set here keep what DefaultParas_S7_ZV gave them.
TEST(AdapterBlocks, ZvRecordsFromTheBlock) {
  S7_ZV_PARAS b;
  DefaultParas_S7_ZV(b);
  b.Bus.lTimeOut = 5000;
  b.Bus.bCredits = 8;
  b.Bus.wMaxPDUSize = 480;
  b.Bus.ConnTyp = 2;
  b.Bus.UseFlashParas = 0;
  b.Bus.HSA = 126;
  b.Bus.PGAdr = 3;
  b.Bus.SingleMaster = 1;
  b.Bus.MPIBaud = 187500;
  b.Bus.Profil = 0;
  b.Bus.BusFlags = 0x8103;
  std::strcpy(b.Address, "plc-gateway.example");
  b.Flags = 0x18;
  b.PortNr = 2000;  // not used: Flags has no port bit
  b.OwnPortNr = 4001;
  b.OwnAddress = 0x0A00A8C0;  // 192.168.0.10

  LayerParaList list;
  BuildLayerParas_S7_ZV(b, list);

  Bytes want;
  // Flags 0x18 has bits 3 and 4 but not bit 2 (value 4), so the port is 1099 and not the block's
  // 2000.
  want.Header(0x20001, 80, 1).Text("plc-gateway.example", 64).U32(1099).U32(0x18).U32(0x0A00A8C0).U32(4001);
  want.Header(0x30001, 44, 1).U32(0).U32(126).U32(3).U32(1).U32(187500).U32(0);
  // The first timing value follows the HSA: (126 + 8) * 256 = 34304.
  want.Timing(34304, 415, 20, 60, 12, 0, 5, 2).U32(0x8103);
  want.ConnRecords(2, 5000, 8, 480);
  // 652 is 100 bytes of adapter record (20 header, 80 data), 64 of bus record (20 + 44) and 488 of
  // connection records.
  ASSERT_EQ(list.length(), 652);
  EXPECT_EQ(list.bytes(), want.b);
}

TEST(AdapterBlocks, ZvWithTheAdaptersOwnBusValuesSendsOnlyChoiceProfileAndFlags) {
  S7_ZV_PARAS b;
  DefaultParas_S7_ZV(b);
  b.Bus.UseFlashParas = 1;
  b.Bus.HSA = 40;  // stays: the block is not normalised
  b.Bus.PGAdr = 50;
  b.Bus.Profil = 1;
  b.Bus.MPIBaud = 1500000;
  b.Bus.BusFlags = 0x103;

  LayerParaList list;
  BuildLayerParas_S7_ZV(b, list);

  Bytes want;
  // The first 16 zero bytes stand where HSA, PGAdr, single master and baud rate would be, the
  // second 16 where the eight 16-bit timing values would be.
  want.Header(0x30001, 44, 1).U32(1).Zeros(16).U32(1).Zeros(16).U32(0x103);
  const std::vector<std::uint8_t> bytes = list.bytes();
  ASSERT_EQ(bytes.size(), 652u);
  // The bus record starts after the 100 bytes of the adapter record and is 20 + 44 = 64 bytes
  // long.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 100, bytes.begin() + 164), want.b);
  EXPECT_EQ(b.Bus.HSA, 40);
  EXPECT_EQ(b.Bus.PGAdr, 50);
}

// The port the TCPIP record gets: the block's only with Flags bit 2 and a
// non-zero PortNr, else the adapter's default port.
TEST(AdapterBlocks, TcpPortOfTheAdapterRecord) {
  struct Case {
    const ParaType* row;
    std::uint32_t flags;
    std::uint16_t port;
    std::uint32_t want;
  };
  // 0xFFFFFFFB sets all bits except bit 2, so no other flag may let the block's port through. The
  // default is 1099 for the ZV row and 7777 for the PRO row.
  const Case cases[] = {
      {&kS7ZvType, 4, 0, 1099},       {&kS7ZvType, 0, 2000, 1099},    {&kS7ZvType, 4, 2000, 2000},
      {&kS7Zv50Type, 4, 2001, 2001},  {&kS7ZvProType, 4, 2000, 2000}, {&kS7ZvProType, 0, 2000, 7777},
      {&kS7ZvProType, 4, 0, 7777},    {&kS7ZvProType, 0xFFFFFFFB, 9, 7777},
  };
  for (const Case& c : cases) {
    S7_ZV_PARAS b;
    DefaultParas_S7_ZV(b);
    b.Flags = c.flags;
    b.PortNr = c.port;
    const std::vector<std::uint8_t> bytes = SendThroughRow(*c.row, b);
    ASSERT_EQ(bytes.size(), 652u);
    // The port is little-endian at offset 84: 20 bytes of header and 64 of host text come before
    // it.
    const std::uint32_t port = bytes[84] | bytes[85] << 8 | bytes[86] << 16 | bytes[87] << 24;
    EXPECT_EQ(port, c.want) << c.row->section << " Flags " << c.flags << " PortNr " << c.port;
  }
}

TEST(AdapterBlocks, HostTextIsCutTo63CharactersAndTerminated) {
  S7_ZV_PARAS b;
  DefaultParas_S7_ZV(b);
  std::memset(b.Address, 'a', sizeof b.Address);  // no terminator in the block
  b.Flags = 0x12345678;
  LayerParaList list;
  BuildLayerParas_S7_ZV(b, list);
  const std::vector<std::uint8_t> bytes = list.bytes();
  for (int i = 0; i < 63; ++i) ASSERT_EQ(bytes[20 + i], 'a') << i;
  EXPECT_EQ(bytes[20 + 63], 0);
  // Offset 88 holds the lowest byte of the little-endian 0x12345678. An overlong host must not run
  // into the port or the flags.
  EXPECT_EQ(bytes[88], 0x78) << "the flags after the host are the block's";
}

// With Profil 4 the block's own timing values go into the bus record unchanged, where the other
// profiles tested here get computed ones.
TEST(AdapterBlocks, ZvProRecordsWithUserDefinedTiming) {
  S7_ZVPRO_PARAS b;
  DefaultParas_S7_ZVPRO(b);
  b.Bus.Profil = 4;
  b.Bus.HSA = 20;    // normalised to 31
  // Above the HSA of 20 as set, yet kept, because the limit is the normalised 31.
  b.Bus.PGAdr = 30;
  b.Bus.MPIBaud = 500000;
  b.Bus.ttr = 60000;
  b.Bus.tslot = 1000;
  b.Bus.tmin = 11;
  b.Bus.tmax = 800;
  b.Bus.tset = 16;
  b.Bus.tquiet = 9;
  b.Bus.tgap = 10;
  b.Bus.retries = 4;
  b.Flags = 4;
  b.PortNr = 7778;

  LayerParaList list;
  BuildLayerParas_S7_ZVPRO(b, list);

  Bytes want;
  want.Header(0x20001, 80, 1).Text("127.0.0.1", 64).U32(7778).U32(4).U32(0).U32(0);
  // AutoDetect 1 and SingleMaster 0: the single-master field is 0.
  want.Header(0x30002, 44, 1).U32(0).U32(31).U32(30).U32(0).U32(500000).U32(4);
  want.Timing(60000, 1000, 11, 800, 16, 9, 10, 4).U32(3);
  want.ConnRecords(1, 30000, 0, 0);
  EXPECT_EQ(list.bytes(), want.b);
  EXPECT_EQ(b.Bus.HSA, 31) << "the normalised HSA stays in the block";
}

TEST(AdapterBlocks, SingleMasterFieldOfTheProAndUsbBusRecord) {
  struct Case {
    std::int32_t singleMaster, autoDetect;
    std::uint8_t want;
  };
  // The field is 1 when SingleMaster is non-zero or AutoDetect is zero. Negative values and 7
  // check that any non-zero value counts as set.
  const Case cases[] = {{0, 0, 1}, {0, 1, 0}, {1, 1, 1}, {1, 0, 1}, {-1, 7, 1}, {0, -1, 0}};
  for (const Case& c : cases) {
    S7_ZVUSB_PARAS usb;
    DefaultParas_S7_ZVUSB(usb);
    usb.Bus.SingleMaster = c.singleMaster;
    usb.Bus.AutoDetect = c.autoDetect;
    LayerParaList usbList;
    BuildLayerParas_S7_ZVUSB(usb, usbList);
    // The USB adapter record takes 92 bytes (20 + 72). Then come the bus record's 20-byte header
    // and three 32-bit fields, 12 bytes, before the single-master field.
    EXPECT_EQ(usbList.bytes().at(92 + 20 + 12), c.want)
        << "USB SingleMaster " << c.singleMaster << " AutoDetect " << c.autoDetect;

    S7_ZVPRO_PARAS pro;
    DefaultParas_S7_ZVPRO(pro);
    pro.Bus.SingleMaster = c.singleMaster;
    pro.Bus.AutoDetect = c.autoDetect;
    LayerParaList proList;
    BuildLayerParas_S7_ZVPRO(pro, proList);
    // Same field as for USB, but the PRO adapter record before it is 100 bytes long.
    EXPECT_EQ(proList.bytes().at(100 + 20 + 12), c.want)
        << "PRO SingleMaster " << c.singleMaster << " AutoDetect " << c.autoDetect;
  }
}

TEST(AdapterBlocks, ZvUsbRecords) {
  S7_ZVUSB_PARAS b;
  DefaultParas_S7_ZVUSB(b);
  std::strcpy(b.USBName, "ZV-USB 0815");
  b.Flags = 0x80000001;
  b.Bus.Profil = 9;  // outside 0..5: becomes MPI
  b.Bus.HSA = 63;
  b.Bus.PGAdr = 0;
  b.Bus.MPIBaud = 1500000;
  b.Bus.lTimeOut = 1;
  b.Bus.bCredits = 255;
  b.Bus.wMaxPDUSize = 0xFFFF;

  LayerParaList list;
  BuildLayerParas_S7_ZVUSB(b, list);

  Bytes want;
  want.Header(0x20002, 72, 1).Text("ZV-USB 0815", 64).U32(0).U32(0x80000001);
  want.Header(0x30002, 44, 1).U32(0).U32(63).U32(0).U32(0).U32(1500000).U32(0);
  // (63 + 8) * 256 = 18176, the same rule as for the ZV block, with HSA 63.
  want.Timing((63 + 8) * 256, 420, 20, 60, 12, 0, 5, 2).U32(3);
  want.ConnRecords(1, 1, 255, 0xFFFF);
  ASSERT_EQ(list.length(), 644);
  EXPECT_EQ(list.bytes(), want.b);
  EXPECT_EQ(b.Bus.Profil, 0);
}

// The HSA goes up to the next step, 10 to 15, and then PGAdr 20 is cut to that HSA. A negative
// Profil becomes 0, like one above 5.
TEST(AdapterBlocks, SendNormalisesTheStoredBlockThroughTheRow) {
  S7_ZVUSB_PARAS b;
  DefaultParas_S7_ZVUSB(b);
  b.Bus.HSA = 10;
  b.Bus.PGAdr = 20;
  b.Bus.Profil = -3;
  std::vector<std::uint8_t> bytes = ImageOf(b);
  LayerParaList list;
  kS7ZvUsbType.buildRecords(kS7ZvUsbType, bytes.data(), list);
  S7_ZVUSB_PARAS after;
  // The builder worked on the image, not on b, so the result has to be read back from bytes.
  std::memcpy(&after, bytes.data(), sizeof after);
  EXPECT_EQ(after.Bus.HSA, 15);
  EXPECT_EQ(after.Bus.PGAdr, 15);
  EXPECT_EQ(after.Bus.Profil, 0);
  EXPECT_EQ(list.length(), 644);
}

}  // namespace
