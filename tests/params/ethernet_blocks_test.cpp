// The Ethernet connection blocks (S7_TCPIP, and in the configuration
// program's build S7_TCPIP_TIA, RFC_1006 and S7CONN_IE): their entries'
// defaults, S7CONN_IE's set by count, their device-file sections, the
// records S7_TCPIP hands to a type-33 stack, and the stations of its
// entries. Rows, block defaults and length rules: para_types_test.
#include "params/ethernet_blocks.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/device_table.h"
#include "params/device_file.h"
#include "params/param_store.h"
#include "params/store_build.h"
#include "params/store_startup.h"
#include "tests/params/golden_bytes.h"
#include "tests/params/section_text.h"
#include "tests/support/store_fixture.h"

using namespace params;
using golden::Bytes;

namespace {

constexpr trl::Result kOk = trl::TRL40_SUCCESS;
constexpr trl::Result kBad = trl::TRL_ERR_BAD_PARAM;

using storetest::ImageOf;

// Consecutive bytes step by 7 modulo 256, so a value returns only after 256 bytes and a block
// shifted by a few bytes does not match. Two patterns of different seeds differ at each offset:
// with 11 and 77 the distance is always 66, so one stray byte copied from the wrong image shows.
[[maybe_unused]] std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> b(size);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

// A started store with the real rows of these types in place of the
// fixture's stand-ins.
class EthernetBlocks : public storetest::StoreTest {
 protected:
  // The base SetUp runs first because the type row can only be replaced in a store that exists.
  // This is no template, so the branch that if constexpr discards is still checked by the
  // compiler: kS7TcpipTiaType must be declared in both builds.
  void SetUp() override {
    StoreTest::SetUp();
    if constexpr (!kCommBuild) ReplaceParaTypeForTest(kS7TcpipTia, &kS7TcpipTiaType);
    UseCfgDir();
  }
  // The stacks that tests register are locals of the test body and are gone by now, so the
  // pointers are cleared before the base class takes the store down. Only devices 0 to 7 are
  // covered; a test that registers a stack for a higher number must widen the loop.
  void TearDown() override {
    for (std::uint32_t dev = 0; dev < 8; ++dev) base::SetDeviceStack(dev, nullptr);
    StoreTest::TearDown();
  }
  // The 0xCC fill makes bytes that the get leaves unwritten show up in the comparison. A failed
  // get is reported but does not stop the test, since gtest's ASSERT macros need a void function;
  // the caller then sees the fill bytes.
  static std::vector<std::uint8_t> GetBlock(int devNr, int type, std::size_t len) {
    std::vector<std::uint8_t> b(len, 0xCC);
    EXPECT_EQ(TRL_GetParas(devNr, type, b.data(), static_cast<std::int32_t>(len)), kOk) << type;
    return b;
  }
};

// ---------------------------------------------------------------- defaults

// The defaults of an entry count as unused, the entry the device file
// leaves out.
TEST(EthernetEntries, DefaultEntriesCountAsUnused) {
  S7_TCPIP_PARAS tcpip;
  // The fill makes a field that DefaultParas_S7_TCPIP forgets to set stand out; on zeroed memory
  // it could pass for a default of 0.
  std::memset(&tcpip, 0xEE, sizeof tcpip);
  DefaultParas_S7_TCPIP(tcpip);
  for (const S7TcpipConnEntry& c : tcpip.Conn) EXPECT_TRUE(ConnIsUnused_S7_TCPIP(c));

#if !ZUV_PARAS_COMM_BUILD
  // An RFC_1006 entry is empty only in the slot whose index it carries.
  Rfc1006ConnEntry e;
  // The second argument is the slot, and it becomes the entry's default lPlcNr. The same bytes are
  // therefore unused in slot 3 but a real entry in slot 4.
  ConnDefaults_RFC_1006(e, 3);
  EXPECT_TRUE(ConnIsUnused_RFC_1006(e, 3));
  EXPECT_FALSE(ConnIsUnused_RFC_1006(e, 4));
  S7ConnIeEntry ieEntry;
  ConnDefaults_S7CONN_IE(ieEntry);
  EXPECT_TRUE(ConnIsUnused_S7CONN_IE(ieEntry));
  ieEntry.Address[0] = '\0';
  EXPECT_FALSE(ConnIsUnused_S7CONN_IE(ieEntry)) << "an empty address is not the default";
#endif
}

#if !ZUV_PARAS_COMM_BUILD
// S7CONN_IE stores the count and the first count entries; the rest of the
// block keeps what it held.
TEST_F(EthernetBlocks, ConnIeSetByTheCountInTheImage) {
  struct Case {
    std::int32_t count;
    std::int32_t length;  // also the image's own length
    trl::Result result;
  };
  // An image needs 4 + 128 x count bytes: 260 for two entries, 2052 for sixteen. One byte less is
  // refused, more is accepted, even beyond the block's 2564. Counts outside 0 to 16 fail although
  // the length would do, and below 4 bytes there is no room for the count itself.
  const Case cases[] = {
      {2, 260, kOk},    {2, 259, kBad}, {2, 2564, kOk},   {0, 4, kOk},    {16, 2052, kOk},
      {16, 2051, kBad}, {16, 5000, kOk}, {17, 2564, kBad}, {-1, 2564, kBad}, {0, 3, kBad},
      {0, 1, kBad},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> old = Pattern(2564, 11);
    std::vector<std::uint8_t> oldCounted = old;
    // With a count of 16 the set fills all entries, so each case starts from known bytes in the
    // same device and nothing of the previous case's entries remains.
    golden::Put32(oldCounted, 0, 16);
    ASSERT_EQ(TRL_SetParas(3, kS7ConnIe, oldCounted.data(), 2564), kOk);
    // The starting state is read back instead of taken from oldCounted, because the set stores
    // only the first 2052 bytes. The last 512 keep whatever the block held, which this test does
    // not prescribe.
    const std::vector<std::uint8_t> before = GetBlock(3, kS7ConnIe, 2564);
    ASSERT_TRUE(std::equal(oldCounted.begin(), oldCounted.begin() + 2052, before.begin()));

    std::vector<std::uint8_t> image = Pattern(static_cast<std::size_t>(c.length), 77);
    // Put32 writes through at(), which throws on an image shorter than 4 bytes. Those cases keep
    // the plain pattern; their count field is only a label in the message.
    if (c.length >= 4) golden::Put32(image, 0, static_cast<std::uint32_t>(c.count));
    EXPECT_EQ(TRL_SetParas(3, kS7ConnIe, image.data(), c.length), c.result)
        << "count " << c.count << " length " << c.length;

    std::vector<std::uint8_t> want = before;
    if (c.result == kOk) {
      // Computed only for accepted cases, as a count of -1 would turn into a huge size here. For
      // count 2 and length 2564 it gives 260, so the other 2304 bytes of the image must not appear
      // in the block.
      const std::size_t used = 4 + 128 * static_cast<std::size_t>(c.count);
      std::copy(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(used), want.begin());
    }
    EXPECT_EQ(GetBlock(3, kS7ConnIe, 2564), want) << "count " << c.count << " length " << c.length;
  }
  // S7CONN_IE refuses the in-memory bit in its type code, whereas S7_TCPIP takes it, as the
  // station test at the end relies on.
  EXPECT_EQ(TRL_SetParas(3, kS7ConnIe | kInMemoryBit, Pattern(2564, 0).data(), 2564),
            trl::TRL_ERR_BAD_PARATYPE);

  // Get: the length asked for, at most the block.
  for (std::int32_t len : {1, 4, 2564}) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(len));
    EXPECT_EQ(TRL_GetParas(3, kS7ConnIe, out.data(), len), kOk) << len;
  }
  // 5128 is twice the block, so a whole multiple of its size is refused as well.
  for (std::int32_t len : {2565, 5128, -4}) {
    // The negative length still gets a buffer of one byte, so the call receives a valid pointer
    // and the refusal can only come from the length.
    std::vector<std::uint8_t> out(len > 0 ? static_cast<std::size_t>(len) : 1);
    EXPECT_EQ(TRL_GetParas(3, kS7ConnIe, out.data(), len), kBad) << len;
  }
}

// ------------------------------------------------------------- device file

using storetest::SectionText;

using FileCase = storetest::SectionCase;

// Each case holds the type code, the section name, the block to store, the block expected after a
// reload and the exact section text. Only entries that differ from their defaults appear in the
// text, but those are written with all their fields, so a changed default also changes these
// strings.
std::vector<FileCase> FileCases() {
  std::vector<FileCase> cases;

  S7_TCPIP_PARAS t;
  DefaultParas_S7_TCPIP(t);
  S7TcpipConnEntry& c0 = t.Conn[0];
  c0.lTimeOut = 5000;
  c0.wPlcNr = 2;
  c0.bCredits = 3;
  c0.wMaxPDUSize = 480;
  c0.bConnType = 1;
  c0.bRemSlotNr = 2;
  std::strcpy(c0.Address, "192.168.0.10");
  // 0x0C sets bits 2 and 3. Bit 3 goes with OwnAddress: the element is written for this entry but
  // left out for entry 5, whose Flags are 0.
  c0.Flags = 0x0C;
  c0.OwnAddress = 0x0F01A8C0;  // 192.168.1.15
  c0.OwnPortNr = 4000;
  std::strcpy(t.Conn[5].Address, "plc5");
  t.Conn[5].bIs200 = 2;
  // The largest 16-bit value must come out as 65535; a signed conversion would write -1.
  t.Conn[5].wPlcNr = 65535;
  t.Projected[2].lPlcNr = 5;
  t.Projected[2].bLocSlotNr = 3;
  t.Routing[7].nAddressLen = 1;
  t.Routing[7].abAddress[0] = 9;
  cases.push_back(
      {kS7Tcpip, "S7_TCPIP", ImageOf(t), ImageOf(t),
       "<S7_TCPIP>"
       "<Conn><Index>0</Index><lTimeOut>5000</lTimeOut><wPlcNr>2</wPlcNr><bCredits>3</bCredits>"
       "<wMaxPDUSize>480</wMaxPDUSize><bConnType>1</bConnType><bRemRackNr>0</bRemRackNr>"
       "<bRemSlotNr>2</bRemSlotNr><bIs200>0</bIs200><Address>192.168.0.10</Address>"
       "<Flags>12</Flags><PortNr>102</PortNr><OwnAddress>192.168.1.15</OwnAddress>"
       "<OwnPortNr>4000</OwnPortNr></Conn>"
       "<Conn><Index>5</Index><lTimeOut>30000</lTimeOut><wPlcNr>65535</wPlcNr><bCredits>0</bCredits>"
       "<wMaxPDUSize>0</wMaxPDUSize><bConnType>0</bConnType><bRemRackNr>0</bRemRackNr>"
       "<bRemSlotNr>0</bRemSlotNr><bIs200>2</bIs200><Address>plc5</Address><Flags>0</Flags>"
       "<PortNr>102</PortNr><OwnPortNr>0</OwnPortNr></Conn>"
       "<Projected><Conn><Index>2</Index><lPlcNr>5</lPlcNr><bRemResource>0</bRemResource>"
       "<bRemRackNr>0</bRemRackNr><bRemSlotNr>0</bRemSlotNr><bLocResource>0</bLocResource>"
       "<bLocRackNr>0</bLocRackNr><bLocSlotNr>3</bLocSlotNr><bIs200>0</bIs200></Conn></Projected>"
       "<Routing><Route><Index>7</Index><lPlcNr>0</lPlcNr><dwProjectID>0</dwProjectID>"
       "<dwSubnetID>0</dwSubnetID><nAddressLen>1</nAddressLen><abAddress>9</abAddress>"
       "<bConnType>1</bConnType><bRackNr>0</bRackNr><bSlotNr>0</bSlotNr></Route></Routing>"
       "</S7_TCPIP>"});

  S7_TCPIP_TIA_PARAS tia;
  DefaultParas_S7_TCPIP_TIA(tia);
  tia.Conn[1].lTimeOut = 1000;
  tia.Conn[1].wPlcNr = 4;
  tia.Conn[1].bConnTypeEx = 1;
  tia.Conn[1].bPLCClassEx = 30;
  std::strcpy(tia.Conn[1].Address, "tia.plant");
  tia.Conn[1].Flags = 0x08;
  tia.Conn[1].PortNr = 1102;
  tia.Conn[1].OwnAddress = 0x0100007F;
  cases.push_back(
      {kS7TcpipTia, "S7_TCPIP_TIA", ImageOf(tia), ImageOf(tia),
       "<S7_TCPIP_TIA><Conn><Index>1</Index><lTimeOut>1000</lTimeOut><wPlcNr>4</wPlcNr>"
       "<bConnTypeEx>1</bConnTypeEx><bPLCClassEx>30</bPLCClassEx><Address>tia.plant</Address>"
       "<Flags>8</Flags><PortNr>1102</PortNr><OwnAddress>127.0.0.1</OwnAddress>"
       "<OwnPortNr>0</OwnPortNr></Conn></S7_TCPIP_TIA>"});

  RFC_1006_PARAS rfc;
  DefaultParas_RFC_1006(rfc);
  rfc.Conn[0].LenLoc = 2;
  std::memcpy(rfc.Conn[0].Local, "AB", 2);
  rfc.Conn[0].LenRem = 16;
  std::memcpy(rfc.Conn[0].Rem, "0123456789ABCDEF", 16);  // all 16 bytes, no terminator
  std::strcpy(rfc.Conn[0].Address, "peer");
  rfc.Conn[3].lPlcNr = 7;  // not its index: written although all else is default
  cases.push_back(
      {kRfc1006, "RFC_1006", ImageOf(rfc), ImageOf(rfc),
       "<RFC_1006><Conn><Index>0</Index><lTimeOut>30000</lTimeOut><lPlcNr>0</lPlcNr>"
       "<LenLoc>2</LenLoc><LenRem>16</LenRem><Local>AB</Local><Rem>0123456789ABCDEF</Rem>"
       "<Address>peer</Address><Flags>0</Flags><PortNr>102</PortNr><OwnPortNr>0</OwnPortNr></Conn>"
       "<Conn><Index>3</Index><lTimeOut>30000</lTimeOut><lPlcNr>7</lPlcNr><LenLoc>0</LenLoc>"
       "<LenRem>0</LenRem><Local /><Rem /><Address /><Flags>0</Flags>"
       "<PortNr>102</PortNr><OwnPortNr>0</OwnPortNr></Conn></RFC_1006>"});

  // Stored with a count of 2; read back every entry counts.
  S7CONN_IE_PARAS ie;
  DefaultParas_S7CONN_IE(ie);
  // The set stores only counted entries, so 2 is the smallest count that carries Conn[1]. Conn[0]
  // is stored too but is all default, and the section leaves it out.
  ie.Count = 2;
  ie.Conn[1].bRemSlotNr = 2;
  ie.Conn[1].bLocResource = 1;
  ie.Conn[1].wPlcNr = 9;
  // The top bit shows that Flags are written as a signed number, -2147483648, and that reading
  // this text restores the same 32 bits.
  ie.Conn[1].Flags = 0x80000000u;
  S7CONN_IE_PARAS ieBack = ie;
  ieBack.Count = 16;
  cases.push_back(
      {kS7ConnIe, "S7CONN_IE", ImageOf(ie), ImageOf(ieBack),
       "<S7CONN_IE><Conn><Index>1</Index><lTimeOut>30000</lTimeOut><wPlcNr>9</wPlcNr>"
       "<bCredits>0</bCredits><wMaxPDUSize>0</wMaxPDUSize><bRemResource>0</bRemResource>"
       "<bRemRackNr>0</bRemRackNr><bRemSlotNr>2</bRemSlotNr><bLocResource>1</bLocResource>"
       "<bLocRackNr>0</bLocRackNr><bLocSlotNr>0</bLocSlotNr><Address>127.0.0.1</Address>"
       "<Flags>-2147483648</Flags><PortNr>102</PortNr></Conn></S7CONN_IE>"});
  return cases;
}

TEST_F(EthernetBlocks, DeviceFileRoundTripWithTheSectionsKeys) {
  const std::vector<FileCase> cases = FileCases();
  ASSERT_EQ(TRL_SetDevType(1, kS7Tcpip), kOk);
  // The blocks exist (at their defaults) before the sets, as on a device the
  // configuration program loaded: S7CONN_IE stores only its counted entries.
  for (const FileCase& c : cases) GetBlock(1, c.code, c.block.size());
  for (const FileCase& c : cases)
    ASSERT_EQ(TRL_SetParas(1, c.code, c.block.data(), static_cast<std::int32_t>(c.block.size())), kOk)
        << c.section;
  ASSERT_EQ(WriteDevice(1), kOk);
  for (const FileCase& c : cases) EXPECT_EQ(SectionText(DeviceFile(1), c.section), c.xml);

  // The store is restarted between writing and reading so that the blocks compared below come from
  // the device file and not from memory. The configuration directory is set again for the new
  // store.
  Paras_Cleanup();
  StartStore();
  UseCfgDir();
  ASSERT_EQ(ReadDevice(1), kOk);
  EXPECT_EQ(TRL_GetDevType(1), kS7Tcpip);
  for (const FileCase& c : cases) EXPECT_EQ(GetBlock(1, c.code, c.readBack.size()), c.readBack) << c.section;
}

// Each case gets a device of its own, so no block carries over from one to the next. The checks
// address raw offsets: entries are 128 bytes from offset 0 in S7_TCPIP, 176 bytes in RFC_1006, and
// 128 bytes after the 4-byte count in S7CONN_IE.
TEST_F(EthernetBlocks, ReadingAnEntry) {
  struct Case {
    const char* what;
    std::int32_t code;
    const char* section;  // inner XML of the section
    std::function<void(const std::vector<std::uint8_t>&)> check;
  };
  // Reads any 32-bit field as unsigned; despite its name it also serves for OwnAddress.
  auto flagsAt = [](const std::vector<std::uint8_t>& b, std::size_t off) {
    return static_cast<std::uint32_t>(storetest::I32(b, off));
  };
  // In the first case Flags 13 is 8 + 4 + 1, so losing bit 3 leaves 5. In the second OwnAddress
  // stands before Flags in the file, which checks that bit 3 is cleared after Flags are read,
  // whatever the order of the elements.
  const Case cases[] = {
      {"OwnAddress that is no address clears bit 3 of Flags", kS7Tcpip,
       "<Conn><Index>2</Index><Flags>13</Flags><OwnAddress>plc.local</OwnAddress></Conn>",
       [&](const auto& b) { EXPECT_EQ(flagsAt(b, 128 * 2 + 96), 5u); }},
      {"missing OwnAddress clears bit 3 too, read after Flags", kS7TcpipTia,
       "<Conn><OwnAddress></OwnAddress><Flags>8</Flags></Conn>",
       [&](const auto& b) { EXPECT_EQ(flagsAt(b, 96), 0u); }},
      {"a valid OwnAddress keeps bit 3", kRfc1006,
       "<Conn><Index>1</Index><Flags>8</Flags><OwnAddress> 10.1.2.3 </OwnAddress></Conn>",
       [&](const auto& b) {
         EXPECT_EQ(flagsAt(b, 176 + 136), 8u);
         EXPECT_EQ(flagsAt(b, 176 + 144), 0x0302010Au);
       }},
      {"an OwnAddress reads as inet_addr reads it: what follows a blank is not read", kS7Tcpip,
       "<Conn><Index>3</Index><Flags>8</Flags><OwnAddress>10.1.2.3 (plc)</OwnAddress></Conn>",
       [&](const auto& b) {
         EXPECT_EQ(flagsAt(b, 128 * 3 + 96), 8u);
         EXPECT_EQ(flagsAt(b, 128 * 3 + 104), 0x0302010Au);
       }},
      {"a TSAP text keeps its first 16 of at most 31 characters", kRfc1006,
       "<Conn><Local>  0123456789abcdefXYZ </Local><Rem>x</Rem></Conn>",
       [&](const auto& b) {
         // The blanks around the text are not counted, and of the remaining 19 characters XYZ is
         // dropped. Sixteen characters fill the field with no terminator, so the string is built
         // with an explicit length.
         EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[20]), 16), "0123456789abcdef");
         EXPECT_EQ(b[36], 0) << "LenRem is not taken from the text";
         EXPECT_EQ(b[40], 'x');
         EXPECT_EQ(b[41], 0);
       }},
      {"a missing Address reads empty, not as its default", kS7ConnIe,
       "<Conn><Index>4</Index><PortNr>103</PortNr></Conn>",
       [&](const auto& b) {
         // The entry in the file and an untouched one must differ here: the first byte of entry
         // 4's address is the terminator, while entry 5 still starts with the 1 of 127.0.0.1.
         EXPECT_EQ(b[4 + 128 * 4 + 32], 0);
         EXPECT_EQ(b[4 + 128 * 5 + 32], '1') << "an entry not in the file keeps its default";
         EXPECT_EQ(storetest::I32(b, 0), 16);
       }},
      {"a later entry of the same Index overwrites the fields it has", kS7Tcpip,
       "<Conn><Index>3</Index><wPlcNr>7</wPlcNr><bCredits>2</bCredits></Conn>"
       "<Conn><Index>3</Index><wPlcNr>8</wPlcNr></Conn><Conn><Index>17</Index><bIs200>1</bIs200></Conn>",
       [&](const auto& b) {
         // Only the fields present in the second element change: wPlcNr goes from 7 to 8, while
         // bCredits keeps the 2 from the first.
         EXPECT_EQ(b[128 * 3 + 6], 8);
         EXPECT_EQ(b[128 * 3 + 8], 2);
         // Valid indexes end at 15. The element with 17 is the third Conn of the section, position
         // 2 counted from 0, so its bIs200 lands in entry 2.
         EXPECT_EQ(b[128 * 2 + 19], 1) << "Index 17 goes to its position in the walk";
       }},
  };
  int dev = 0;
  for (const Case& c : cases) {
    ++dev;
    const std::string xml = std::string("<Tarlin><Device><DevType>S7_TCPIP</DevType><") +
                            FindParaType(c.code)->section + ">" + c.section + "</" +
                            FindParaType(c.code)->section + "></Device></Tarlin>";
    storetest::WriteFile(DeviceFile(dev), xml);
    ASSERT_EQ(ReadDevice(dev), kOk) << c.what;
    SCOPED_TRACE(c.what);
    c.check(GetBlock(dev, c.code, static_cast<std::size_t>(FindParaType(c.code)->blockSize)));
  }
}

TEST_F(EthernetBlocks, TheWriterOmitsEmptyEntriesAndDropsUnknownElements) {
  storetest::WriteFile(DeviceFile(2),
                       "<Tarlin><Device><DevType>RFC_1006</DevType><RFC_1006><Unknown>x</Unknown>"
                       "<Conn><Index>3</Index><lPlcNr>3</lPlcNr></Conn></RFC_1006>"
                       "</Device></Tarlin>");
  // The entry equals the defaults of slot 3: its lPlcNr is the slot number, and a missing Address
  // reads empty, which is also the RFC_1006 default. That is why the rewritten section has no
  // Conn.
  ASSERT_EQ(ReadDevice(2), kOk);
  ASSERT_EQ(TRL_WriteParas(2, kRfc1006), kOk);
  ASSERT_EQ(WriteDevice(2), kOk);
  EXPECT_EQ(SectionText(DeviceFile(2), "RFC_1006"), "<RFC_1006 />");
  // The file that was read had no S7_TCPIP section; the writer adds one, empty, for a block with
  // nothing but defaults.
  EXPECT_EQ(SectionText(DeviceFile(2), "S7_TCPIP"), "<S7_TCPIP />");
}

// Rewriting a connection-list section replaces its children only: the
// attributes that another tool put on the section element stay.
TEST_F(EthernetBlocks, RewrittenSectionsKeepTheirAttributes) {
  const char* const sections[] = {"S7CONN_IE", "S7_TCPIP", "RFC_1006", "S7_TCPIP_TIA"};
  std::string xml = "<Tarlin><Device><DevType>S7_TCPIP</DevType>";
  for (const char* section : sections) {
    xml += std::string("<") + section + " Version=\"2\" Owner=\"other tool\"><Unknown>x</Unknown></" +
           section + ">";
  }
  xml += "</Device></Tarlin>";
  storetest::WriteFile(DeviceFile(2), xml);
  ASSERT_EQ(ReadDevice(2), kOk);
  ASSERT_EQ(WriteDevice(2), kOk);

  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(DeviceFile(2).string().c_str()));
  const TiXmlElement* device = doc.FirstChildElement("Tarlin")->FirstChildElement("Device");
  for (const char* section : sections) {
    SCOPED_TRACE(section);
    const TiXmlElement* e = device->FirstChildElement(section);
    // This has to be an ASSERT, since the lines below dereference the element.
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->Attribute("Version"), "2");
    EXPECT_STREQ(e->Attribute("Owner"), "other tool");
    EXPECT_EQ(e->FirstChildElement("Unknown"), nullptr) << "unknown children are still dropped";
  }
}
#endif  // !ZUV_PARAS_COMM_BUILD

// ---------------------------------------------------- records of the stack

struct Expect {
  // The fields up to ownPort belong to record 0x20001, the TSAP bytes and rfcFlags to 0x40001, and
  // the last three to 0x50001. The members are filled by position in the tables below, so their
  // order must not change.
  const char* host;
  std::uint32_t port, flags, ownAddress, ownPort;
  std::uint8_t local0, local1, remote0, remote1;
  std::uint32_t rfcFlags;
  std::uint32_t timeOut, credits, pduSize;
};

// Three records follow one another without gaps: 20 + 16 x 80 = 1300 bytes, 20 + 16 x 44 = 724 and
// 20 + 16 x 24 = 404, together 2428. In the second, each TSAP is a length of 2 and a 16-byte field
// of which two bytes are used.
std::vector<std::uint8_t> GoldenList(const Expect (&e)[16]) {
  Bytes b;
  b.Header(0x20001, 80, 16);
  for (const Expect& x : e) b.Text(x.host, 64).U32(x.port).U32(x.flags).U32(x.ownAddress).U32(x.ownPort);
  b.Header(0x40001, 44, 16);
  for (const Expect& x : e)
    b.U32(2).U8(x.local0).U8(x.local1).Zeros(14).U32(2).U8(x.remote0).U8(x.remote1).Zeros(14).U32(x.rfcFlags);
  b.Header(0x50001, 24, 16);
  for (const Expect& x : e) b.U32(0).U32(0).U32(x.timeOut).U32(x.credits).U32(x.pduSize).U32(0);
  return b.b;
}

TEST(EthernetRecords, DirectModeListWithItsTsapPortAndTimeOutRules) {
  S7_TCPIP_PARAS p;
  DefaultParas_S7_TCPIP(p);
  // The second remote TSAP byte is rack x 32 + slot: entry 2 gives 1 x 32 + 3 = 35 and entry 5
  // gives 7 x 32 + 31 = 255.
  p.Conn[0].bConnType = 1;  // OP: the type byte of every direct entry is 2
  p.Conn[0].lTimeOut = 5000;
  p.Conn[0].bRemSlotNr = 2;
  p.Conn[0].bCredits = 3;
  p.Conn[0].wMaxPDUSize = 480;
  std::strcpy(p.Conn[0].Address, "10.0.0.1");
  p.Conn[2].lTimeOut = 0;
  std::strcpy(p.Conn[2].Address, "plc2");
  p.Conn[2].bRemRackNr = 1;
  p.Conn[2].bRemSlotNr = 3;
  // In S7-200 entries the entry's own bConnType does count: type 2 in entry 3 gives 3 as first
  // byte on both sides, and the default type 0 in entry 4 gives the fixed pair 4D 57.
  p.Conn[3].bIs200 = kCpuS7_200;
  p.Conn[3].bConnType = 2;
  p.Conn[4].bIs200 = kCpuS7_200;
  p.Conn[5].bConnType = 2;  // its own type does not count in the direct mode
  p.Conn[5].bRemRackNr = 7;
  p.Conn[5].bRemSlotNr = 31;
  // Rack 3 and slot 4 both become 0 here. In entry 7 slot 1 is kept and only the rack is dropped,
  // so its TSAP byte is 1 and not 2 x 32 + 1 = 65.
  p.Conn[6].bIs200 = kCpuS7_1200;
  p.Conn[6].bRemRackNr = 3;
  p.Conn[6].bRemSlotNr = 4;
  p.Conn[7].bIs200 = kCpuS7_1200;
  p.Conn[7].bRemRackNr = 2;
  p.Conn[7].bRemSlotNr = 1;
  // Flag 0x04 makes PortNr count. Entry 8 sends 2000, entry 9 has the flag but port 0 and falls
  // back to 102, and entry 10 sets a port without the flag and also gets 102.
  p.Conn[8].Flags = 0x04;
  p.Conn[8].PortNr = 2000;
  p.Conn[9].Flags = 0x04;
  p.Conn[9].PortNr = 0;
  p.Conn[10].PortNr = 2000;
  p.Conn[10].lTimeOut = 7000;
  // The connection record takes the flags whole, the TSAP record only bit 0x100 of them.
  p.Conn[11].Flags = 0x118;
  p.Conn[11].OwnAddress = 0x0100007F;
  p.Conn[11].OwnPortNr = 5000;
  p.Conn[12].bRemRackNr = 8;  // 8 x 32 wraps to 0 in the TSAP byte
  p.Conn[12].bRemSlotNr = 1;
  std::memset(p.Conn[13].Address, 'h', sizeof p.Conn[13].Address);  // no terminator

  // The host field has 64 bytes, so an unterminated address is cut to 63 characters and a zero.
  // The expected entry keeps a pointer into this string, which must therefore outlive the table.
  const std::string h63(63, 'h');
  // The expected record of an untouched entry. Its time-out is 5000 although the entry holds
  // 30000, because entry 0's time-out replaces the default.
  const Expect d = {"", 102, 0, 0, 0, 2, 0, 2, 0, 0, 5000, 0, 0};
  auto with = [&](Expect e, auto f) {
    f(e);
    return e;
  };
  const Expect want[16] = {
      {"10.0.0.1", 102, 0, 0, 0, 2, 0, 2, 2, 0, 5000, 3, 480},
      d,
      with(d, [](Expect& e) { e.host = "plc2"; e.remote1 = 35; }),
      with(d, [](Expect& e) { e.local0 = e.remote0 = 3; }),
      with(d, [](Expect& e) { e.local0 = e.remote0 = 0x4D; e.local1 = e.remote1 = 0x57; }),
      with(d, [](Expect& e) { e.remote1 = 255; }),
      d,
      with(d, [](Expect& e) { e.remote1 = 1; }),
      with(d, [](Expect& e) { e.port = 2000; e.flags = 4; }),
      with(d, [](Expect& e) { e.flags = 4; }),
      with(d, [](Expect& e) { e.timeOut = 7000; }),
      with(d, [](Expect& e) { e.flags = 0x118; e.ownAddress = 0x0100007F; e.ownPort = 5000; e.rfcFlags = 0x100; }),
      with(d, [](Expect& e) { e.remote1 = 1; }),
      with(d, [&](Expect& e) { e.host = h63.c_str(); }),
      d,
      d,
  };
  LayerParaList list;
  BuildLayerParas_S7_TCPIP(p, list);
  ASSERT_EQ(list.length(), 2428);
  EXPECT_EQ(list.bytes(), GoldenList(want));
  // The S7-1200 rule changes the stored entries themselves.
  EXPECT_EQ(p.Conn[6].bRemRackNr, 0);
  EXPECT_EQ(p.Conn[6].bRemSlotNr, 0);
  EXPECT_EQ(p.Conn[7].bRemSlotNr, 1);
  EXPECT_EQ(p.Conn[12].bRemRackNr, 8) << "only the S7-1200 entries change";
}

// The projected and routing modes take host and TSAPs per index from their
// tables; the port and flags stay those of the index's own entry.
TEST(EthernetRecords, ProjectedAndRoutingModes) {
  S7_TCPIP_PARAS base;
  DefaultParas_S7_TCPIP(base);
  std::strcpy(base.Conn[0].Address, "a");
  // Entries 4 and 9 share PLC number 7; the search takes the first match, so host b is expected
  // and never c.
  base.Conn[4].wPlcNr = 7;
  std::strcpy(base.Conn[4].Address, "b");
  base.Conn[9].wPlcNr = 7;
  std::strcpy(base.Conn[9].Address, "c");
  base.Conn[1].Flags = 0x04;
  base.Conn[1].PortNr = 3000;
  // PLC 7 with remote resource 3, rack 1, slot 4 and local resource 1, rack 0, slot 2. This gives
  // the remote TSAP 3, 1 x 32 + 4 = 36 and the local TSAP 1, 2.
  base.Projected[1] = {7, 3, 1, 4, 0, 1, 0, 2, 0, 0, {}};
  base.Projected[2].lPlcNr = 99;
  base.Routing[1].lPlcNr = 7;
  // In routing mode the first TSAP byte is the route's type plus one: 3 for type 2 here, 2 for a
  // reset route. The remote byte is 1 x 32 + 2 = 34, and the local one stays 0.
  base.Routing[1].bConnType = 2;
  base.Routing[1].bRackNr = 1;
  base.Routing[1].bSlotNr = 2;

  struct Case {
    std::uint8_t mode;
    std::uint32_t index;
    const char* host;
    std::uint8_t local[2], remote[2];
    std::uint32_t port;
  };
  const Case cases[] = {
      {kConnTypeProjected, 1, "b", {1, 2}, {3, 36}, 3000},
      {kConnTypeProjected, 2, "", {0, 0}, {0, 0}, 102},   // no entry has PLC 99
      {kConnTypeProjected, 0, "a", {0, 0}, {0, 0}, 102},  // PLC 0: the first entry
      {kConnTypeRouting, 1, "b", {3, 0}, {3, 34}, 3000},
      {kConnTypeRouting, 3, "a", {2, 0}, {2, 0}, 102},    // a reset route: type 1
  };
  for (const Case& c : cases) {
    S7_TCPIP_PARAS p = base;
    // The connection type of entry 0 alone selects the mode for the whole block.
    p.Conn[0].bConnType = c.mode;
    LayerParaList list;
    BuildLayerParas_S7_TCPIP(p, list);
    ASSERT_EQ(list.length(), 2428);
    // Skips the 20-byte record header and then index entries of 80 bytes. The TSAP record starts
    // at 1300, right after the first record, and its remote half is 20 bytes into each entry.
    const std::uint8_t* tcp = list.data() + 20 + 80 * c.index;
    const std::uint8_t* rfc = list.data() + 1300 + 20 + 44 * c.index;
    SCOPED_TRACE(std::to_string(c.mode) + " index " + std::to_string(c.index));
    EXPECT_STREQ(reinterpret_cast<const char*>(tcp), c.host);
    EXPECT_EQ(tcp[64] | tcp[65] << 8, static_cast<int>(c.port));
    EXPECT_EQ(std::vector<std::uint8_t>(rfc, rfc + 8), (Bytes().U32(2).U8(c.local[0]).U8(c.local[1]).Zeros(2).b));
    EXPECT_EQ(std::vector<std::uint8_t>(rfc + 20, rfc + 26), (Bytes().U32(2).U8(c.remote[0]).U8(c.remote[1]).b));
  }
}

TEST(EthernetRecords, TimeOutOfEntryZeroStandsInForNoneAndForTheDefault) {
  struct Case {
    std::int32_t first, own, sent;
  };
  // An entry's 0 is replaced by entry 0's value even if that is 0 too. The default 30000 is
  // replaced only when entry 0 has a value, and any other value, such as 7000, is sent as it
  // stands.
  const Case cases[] = {
      {5000, 30000, 5000}, {0, 30000, 30000}, {5000, 0, 5000}, {0, 0, 0}, {5000, 7000, 7000},
  };
  for (const Case& c : cases) {
    S7_TCPIP_PARAS p;
    DefaultParas_S7_TCPIP(p);
    p.Conn[0].lTimeOut = c.first;
    p.Conn[1].lTimeOut = c.own;
    LayerParaList list;
    BuildLayerParas_S7_TCPIP(p, list);
    std::int32_t sent = 0;
    // Skips the first two records (1300 + 724), the third header (20) and entry 0 (24); the
    // time-out lies 8 bytes into entry 1.
    std::memcpy(&sent, list.data() + 1300 + 724 + 20 + 24 + 8, 4);
    EXPECT_EQ(sent, c.sent) << c.first << " / " << c.own;
  }
}

// A set reaches an open stack of type 1 or 33 only; the normalised rack and
// slot stay in the stored block; the stack's failure is returned.
TEST_F(EthernetBlocks, SetSendsToAnOpenStackOfItsType) {
  // One recording stack serves all three devices, so its lists accumulate and the running counter
  // tells whether the latest set added one.
  storetest::RecordingStack stack;
  S7_TCPIP_PARAS p;
  DefaultParas_S7_TCPIP(p);
  p.Conn[2].bIs200 = kCpuS7_1200;
  p.Conn[2].bRemRackNr = 3;
  p.Conn[2].bRemSlotNr = 4;

  struct Case {
    std::int32_t devNr, devType;
  };
  const Case cases[] = {{1, kS7Tcpip | kInMemoryBit}, {2, kS7Tcpip}, {3, kS7Zv | kInMemoryBit}};
  std::size_t sent = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(TRL_SetDevType(c.devNr, c.devType), kOk);
    base::SetDeviceStack(static_cast<std::uint32_t>(c.devNr), &stack);
    ASSERT_EQ(TRL_SetParas(c.devNr, kS7Tcpip, &p, sizeof p), kOk);
    const bool ours = WithoutInMemoryBit(c.devType) == kS7Tcpip;
    if (ours) ++sent;
    ASSERT_EQ(stack.Lists().size(), sent) << c.devType;
    S7_TCPIP_PARAS stored;
    ASSERT_EQ(TRL_GetParas(c.devNr, kS7Tcpip, &stored, sizeof stored), kOk);
    // The device of another type builds no list, so its block keeps rack 3 and slot 4. As the same
    // p is passed each time, this also shows that the earlier sets normalised their stored copy
    // and not the caller's block.
    EXPECT_EQ(stored.Conn[2].bRemRackNr, ours ? 0 : 3);
    EXPECT_EQ(stored.Conn[2].bRemSlotNr, ours ? 0 : 4);
  }
  ASSERT_EQ(stack.Lists().back().size(), 2428u);
  // Byte 25 of an entry is the second remote TSAP byte: 20 bytes of local part, 4 of length, then
  // the first byte. Without the normalisation it would be 3 x 32 + 4 = 100.
  EXPECT_EQ(stack.Lists().back()[1300 + 20 + 44 * 2 + 25], 0) << "remote TSAP of the S7-1200";

  // The kernel's send after it built the stack, and a failing stack.
  EXPECT_EQ(Paras_SendLayerParas(1, kS7Tcpip | kInMemoryBit, &stack), kOk);
  EXPECT_EQ(stack.Lists().size(), sent + 1);
  stack.SetResult(0xFFF00001);
  p.Conn[0].lTimeOut = 1234;
  EXPECT_EQ(TRL_SetParas(1, kS7Tcpip, &p, sizeof p), 0xFFF00001u);
  S7_TCPIP_PARAS stored;
  ASSERT_EQ(TRL_GetParas(1, kS7Tcpip, &stored, sizeof stored), kOk);
  EXPECT_EQ(stored.Conn[0].lTimeOut, 1234) << "the block is stored all the same";
}

// ------------------------------------------------------- local lifelist

TEST_F(EthernetBlocks, StationsOfTheConnectionEntries) {
  S7TcpipStation out[16];
  // The fill proves that a call returning 0 leaves the caller's array alone.
  std::memset(out, 0xAB, sizeof out);
  EXPECT_EQ(Paras_S7TcpipStations(4, out), 0) << "no block yet";
  EXPECT_EQ(out[0].wPlcNr, 0xABAB) << "nothing written";
  EXPECT_EQ(Paras_S7TcpipStations(256, out), 0);
  EXPECT_EQ(Paras_S7TcpipStations(-1, out), 0);
  EXPECT_EQ(Paras_S7TcpipStations(4, nullptr), 0);

  S7_TCPIP_PARAS p;
  DefaultParas_S7_TCPIP(p);
  std::strcpy(p.Conn[0].Address, "10.0.0.5");
  p.Conn[0].wPlcNr = 2;
  p.Conn[15].wPlcNr = 65535;
  p.Conn[15].bIs200 = 3;
  std::strcpy(p.Conn[15].Address, "x");
  p.Conn[7].wPlcNr = 9;  // a PLC number without an address
  ASSERT_EQ(TRL_SetParas(4, kS7Tcpip | kInMemoryBit, &p, sizeof p), kOk);
  // The result is the number of entries, used or not, so callers have to look at hasAddress to
  // tell which ones are real stations.
  ASSERT_EQ(Paras_S7TcpipStations(4, out), 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(out[i].hasAddress, i == 0 || i == 15) << i;
    EXPECT_EQ(out[i].wPlcNr, p.Conn[i].wPlcNr) << i;
    EXPECT_EQ(out[i].bIs200, p.Conn[i].bIs200) << i;
  }
}

}  // namespace
