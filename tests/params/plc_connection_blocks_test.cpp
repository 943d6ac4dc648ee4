// The blocks of the access point, S5 and redundant connections (S7_PCCP,
// S5_TCPIP, S7_RED_CONN): their entry operations, their device-file sections
// written and read back, and the list rules of each. Rows, block defaults and
// length rules: para_types_test.
#include "params/plc_connection_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "params/device_file.h"
#include "params/param_store.h"
#include "params/store_startup.h"
#include "tests/params/section_text.h"
#include "tests/support/store_fixture.h"

using namespace params;

namespace {

constexpr trl::Result kOk = trl::TRL40_SUCCESS;

using storetest::ImageOf;

using storetest::BlockOf;

// ------------------------------------------------------- entry operations

TEST(PlcConnEntries, DefaultsAndEmptyTestsOfOneEntry) {
  RedConnEntry red;
  // The 0xEE fill makes a byte that the defaults function leaves unwritten show up in the image
  // comparison, reserved bytes included.
  std::memset(&red, 0xEE, sizeof red);
  ConnDefaults_S7_RED_CONN(red);
  RedConnEntry redWant{};
  // These four times are the only non-zero values in a default redundant entry. Both paths get the
  // same pair.
  redWant.Primary.KeepAliveTime = redWant.Secondary.KeepAliveTime = 15;
  redWant.Primary.RetryTime = redWant.Secondary.RetryTime = 5;
  EXPECT_EQ(ImageOf(red), ImageOf(redWant));

  S5TcpipConnEntry s5;
  std::memset(&s5, 0xEE, sizeof s5);
  ConnDefaults_S5_TCPIP(s5);
  S5TcpipConnEntry s5Want{};
  s5Want.lTimeOut = 30000;  // lPlcNr stays 0, unlike the block defaults
  EXPECT_EQ(ImageOf(s5), ImageOf(s5Want));

  // The access point entry has no default values of its own here: an empty one is 128 zero bytes.
  PccpPlcEntry plc;
  std::memset(&plc, 0xEE, sizeof plc);
  Paras_ClearConnEntry(plc);
  EXPECT_EQ(ImageOf(plc), std::vector<std::uint8_t>(128, 0));

  // Each lambda returns true when the rule in its row holds, so rows for a field that counts
  // negate the unused test.
  struct Case {
    const char* what;
    std::function<bool()> unused;
  };
  // The entries start uninitialised, so the defaults or clear call has to come first. Each row
  // then changes at most one rule's worth of fields, so a failing row names the field that is
  // wrongly counted or ignored.
  const Case cases[] = {
      {"red default", [] { RedConnEntry e; ConnDefaults_S7_RED_CONN(e); return ConnIsUnused_S7_RED_CONN(e); }},
      {"red secondary slot", [] { RedConnEntry e; ConnDefaults_S7_RED_CONN(e); e.Secondary.SlotNr = 1; return !ConnIsUnused_S7_RED_CONN(e); }},
      {"red retry time 0", [] { RedConnEntry e; ConnDefaults_S7_RED_CONN(e); e.Primary.RetryTime = 0; return !ConnIsUnused_S7_RED_CONN(e); }},
      {"red flags", [] { RedConnEntry e; ConnDefaults_S7_RED_CONN(e); e.Flags = 2; return !ConnIsUnused_S7_RED_CONN(e); }},
      {"s5 default", [] { S5TcpipConnEntry e; ConnDefaults_S5_TCPIP(e); return ConnIsUnused_S5_TCPIP(e); }},
      {"s5 lPlcNr does not count", [] { S5TcpipConnEntry e; ConnDefaults_S5_TCPIP(e); e.lPlcNr = 9; return ConnIsUnused_S5_TCPIP(e); }},
      {"s5 TSAP text does not count", [] { S5TcpipConnEntry e; ConnDefaults_S5_TCPIP(e); e.Recv.Rem[0] = 'x'; return ConnIsUnused_S5_TCPIP(e); }},
      {"s5 receive port", [] { S5TcpipConnEntry e; ConnDefaults_S5_TCPIP(e); e.Recv.PortNr = 2000; return !ConnIsUnused_S5_TCPIP(e); }},
      {"s5 send LenLoc", [] { S5TcpipConnEntry e; ConnDefaults_S5_TCPIP(e); e.Send.LenLoc = 2; return !ConnIsUnused_S5_TCPIP(e); }},
      {"s5 no RFC 1006", [] { S5TcpipConnEntry e; ConnDefaults_S5_TCPIP(e); e.boNoRFC1006 = 1; return !ConnIsUnused_S5_TCPIP(e); }},
      {"s5 time-out 0", [] { S5TcpipConnEntry e; ConnDefaults_S5_TCPIP(e); e.lTimeOut = 0; return !ConnIsUnused_S5_TCPIP(e); }},
      {"plc cleared", [] { PccpPlcEntry e; Paras_ClearConnEntry(e); return ConnIsUnused_S7_PCCP(e); }},
      {"plc bIs200", [] { PccpPlcEntry e; Paras_ClearConnEntry(e); e.bIs200 = 1; return !ConnIsUnused_S7_PCCP(e); }},
      {"plc reserved bytes do not count", [] { PccpPlcEntry e; Paras_ClearConnEntry(e); e.reserved4[0] = 1; e.reserved96[0] = 1; return ConnIsUnused_S7_PCCP(e); }},
      {"plc address", [] { PccpPlcEntry e; Paras_ClearConnEntry(e); e.Address[0] = '1'; return !ConnIsUnused_S7_PCCP(e); }},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.unused()) << c.what;
}

// ------------------------------------------------------------ device file

class PlcConnBlocks : public storetest::StoreTest {
 protected:
  // The directory is chosen after the base set-up. A test that restarts the store chooses it
  // again, as the round trip does.
  void SetUp() override {
    StoreTest::SetUp();
    UseCfgDir();
  }
  // The 0xCC fill keeps bytes the fetch did not write from passing as zeros. The check is an
  // EXPECT because ASSERT macros need a void function, so after a failed fetch the buffer is still
  // returned.
  static std::vector<std::uint8_t> GetBlock(int devNr, int type, std::size_t len) {
    std::vector<std::uint8_t> b(len, 0xCC);
    EXPECT_EQ(TRL_GetParas(devNr, type, b.data(), static_cast<std::int32_t>(len)), kOk) << type;
    return b;
  }
  // A device file of one section with the given children, loaded.
  void Load(int devNr, const char* section, const std::string& children) {
    // The device type is S7_PCCP whatever the section, so the list tests also show that a section
    // is read when it belongs to another type than the device's.
    storetest::WriteFile(DeviceFile(devNr), std::string("<Tarlin><Device><DevType>S7_PCCP</DevType><") +
                                                section + ">" + children + "</" + section +
                                                "></Device></Tarlin>");
    // A failure here leaves only this helper; the calling test goes on to its own check.
    ASSERT_EQ(ReadDevice(devNr), kOk) << section;
  }
};

using FileCase = storetest::SectionCase;

// Builds one case per section: the block to set, the block expected after a reload, and the exact
// section text. Each block starts from its defaults, so the text holds the single values plus just
// those list entries that differ from an unused one. Where the file cannot carry a value, the
// read-back block differs from the one set.
std::vector<FileCase> FileCases() {
  std::vector<FileCase> cases;

  // bIs200 of a PlcISO entry stays in memory only.
  S7_PCCP_PARAS p;
  DefaultParas_S7_PCCP(p);
  // The default name is longer than the new one. Without the clearing, its last three characters
  // would stay behind the new terminator and take part in the byte comparison, though the text in
  // the file cannot carry them.
  std::memset(p.ConnName, 0, sizeof p.ConnName);
  std::strcpy(p.ConnName, "Other AP");
  p.lTimeOut = 5000;
  p.bCredits = 2;
  p.wMaxPDUSize = 960;
  p.bConnType = 3;
  // 70000 needs more than 16 bits: cut to a 16-bit word it would come back as 4464.
  p.PlcTCPIP[1].wPlcNr = 70000;
  p.PlcTCPIP[1].bRemSlotNr = 2;
  p.PlcTCPIP[1].bIs200 = 1;
  std::strcpy(p.PlcTCPIP[1].Address, "10.0.0.3");
  // Slot 4 is the only used entry of this list, so its Index element is what brings it back to
  // slot 4 rather than to the first position.
  p.PlcISO[4].wPlcNr = 7;
  p.PlcISO[4].bRemRackNr = 1;
  p.PlcISO[4].bIs200 = 1;
  std::strcpy(p.PlcISO[4].Address, "08-00-06-01-02-03");
  // One changed number is enough to have projected slot 0 written; the untouched slots leave no
  // Conn element.
  p.Projected[0].lPlcNr = 1;
  S7_PCCP_PARAS pBack = p;
  pBack.PlcISO[4].bIs200 = 0;
  cases.push_back(
      {kS7Pccp, "S7PCCP", ImageOf(p), ImageOf(pBack),
       "<S7PCCP><ConnName>Other AP</ConnName><lTimeOut>5000</lTimeOut><bCredits>2</bCredits>"
       "<wMaxPDUSize>960</wMaxPDUSize><bConnType>3</bConnType>"
       "<PlcTCPIP><Index>1</Index><wPlcNr>70000</wPlcNr><bRemRackNr>0</bRemRackNr>"
       "<bRemSlotNr>2</bRemSlotNr><bIs200>1</bIs200><Address>10.0.0.3</Address></PlcTCPIP>"
       "<PlcISO><Index>4</Index><wPlcNr>7</wPlcNr><bRemRackNr>1</bRemRackNr>"
       "<bRemSlotNr>0</bRemSlotNr><Address>08-00-06-01-02-03</Address></PlcISO>"
       "<Projected><Conn><Index>0</Index><lPlcNr>1</lPlcNr><bRemResource>0</bRemResource>"
       "<bRemRackNr>0</bRemRackNr><bRemSlotNr>0</bRemSlotNr><bLocResource>0</bLocResource>"
       "<bLocRackNr>0</bLocRackNr><bLocSlotNr>0</bLocSlotNr><bIs200>0</bIs200></Conn></Projected>"
       "</S7PCCP>"});

  // Slot 3 changed only in lPlcNr is not written; slot 12 is never written.
  S5_TCPIP_PARAS s;
  DefaultParas_S5_TCPIP(s);
  s.Conn[0].lTimeOut = 4000;
  // LenLoc is deliberately not the length of the text: 2 is stored beside the six characters of
  // Local, and the file keeps both as they are.
  s.Conn[0].Send.LenLoc = 2;
  std::memcpy(s.Conn[0].Send.Local, "TCP-IP", 6);
  s.Conn[0].Send.LenRem = 16;
  std::memcpy(s.Conn[0].Send.Rem, "0123456789ABCDEF", 16);  // all 16 bytes, no terminator
  s.Conn[0].Send.PortNr = 2000;
  s.Conn[0].Recv.PortNr = 2001;
  std::strcpy(s.Conn[0].Address, "s5plc");
  // The unused test ignores lPlcNr, so this slot counts as empty and the 9 is lost on saving.
  s.Conn[3].lPlcNr = 9;
  s.Conn[7].boNoRFC1006 = 1;
  // The top bit is set because the file holds the flags as a signed 32-bit number: 0x80000000 is
  // written as -2147483648 and has to read back as the same bits.
  s.Conn[7].Flags = 0x80000000u;
  // A time-out of 1 would make an entry in slots 0 to 7 count as used, so its absence from the
  // text is due to the slot number alone.
  s.Conn[12].lTimeOut = 1;
  std::strcpy(s.Conn[12].Address, "lost");
  S5_TCPIP_PARAS sBack = s;
  // The block defaults number the connections by slot, so slot 3 returns with lPlcNr 3.
  sBack.Conn[3].lPlcNr = 3;
  // Slots 8 to 15 come back as plain zeros, without even the 30000 time-out of an unused entry.
  std::memset(&sBack.Conn[12], 0, sizeof sBack.Conn[12]);
  cases.push_back(
      {kS5Tcpip, "S5_TCPIP", ImageOf(s), ImageOf(sBack),
       "<S5_TCPIP><Conn><Index>0</Index><lTimeOut>4000</lTimeOut><lPlcNr>0</lPlcNr>"
       "<boNoRFC1006>0</boNoRFC1006><Send><LenLoc>2</LenLoc><LenRem>16</LenRem><Local>TCP-IP</Local>"
       "<Rem>0123456789ABCDEF</Rem><PortNr>2000</PortNr></Send><Recv><LenLoc>0</LenLoc>"
       "<LenRem>0</LenRem><Local /><Rem /><PortNr>2001</PortNr></Recv><Address>s5plc</Address>"
       "<Flags>0</Flags></Conn>"
       "<Conn><Index>7</Index><lTimeOut>30000</lTimeOut><lPlcNr>7</lPlcNr>"
       "<boNoRFC1006>1</boNoRFC1006><Send><LenLoc>0</LenLoc><LenRem>0</LenRem><Local /><Rem />"
       "<PortNr>0</PortNr></Send><Recv><LenLoc>0</LenLoc><LenRem>0</LenRem><Local /><Rem />"
       "<PortNr>0</PortNr></Recv><Address /><Flags>-2147483648</Flags></Conn></S5_TCPIP>"});

  // A redundant connection at its defaults (slot 5 untouched) is not written.
  S7_RED_CONN_PARAS r;
  DefaultParas_S7_RED_CONN(r);
  // The values stand in the order of the XML elements: DevNr, PlcNr, RackNr, SlotNr,
  // KeepAliveTime, RetryTime. The closing braces zero the last member.
  r.Conn[0].Primary = {1, 2, 0, 3, 15, 5, {}};
  r.Conn[0].Secondary = {2, 2, 1, 3, 30, 6, {}};
  r.Conn[0].Flags = 1;
  // One step away from the default of 15 in a single path makes the whole entry used, so both
  // paths are written, the unchanged Primary included.
  r.Conn[9].Secondary.KeepAliveTime = 16;
  cases.push_back(
      {kS7RedConn, "S7_RED_CONN", ImageOf(r), ImageOf(r),
       "<S7_RED_CONN><Conn><Index>0</Index><Primary><DevNr>1</DevNr><PlcNr>2</PlcNr>"
       "<RackNr>0</RackNr><SlotNr>3</SlotNr><KeepAliveTime>15</KeepAliveTime>"
       "<RetryTime>5</RetryTime></Primary><Secondary><DevNr>2</DevNr><PlcNr>2</PlcNr>"
       "<RackNr>1</RackNr><SlotNr>3</SlotNr><KeepAliveTime>30</KeepAliveTime>"
       "<RetryTime>6</RetryTime></Secondary><Flags>1</Flags></Conn>"
       "<Conn><Index>9</Index><Primary><DevNr>0</DevNr><PlcNr>0</PlcNr><RackNr>0</RackNr>"
       "<SlotNr>0</SlotNr><KeepAliveTime>15</KeepAliveTime><RetryTime>5</RetryTime></Primary>"
       "<Secondary><DevNr>0</DevNr><PlcNr>0</PlcNr><RackNr>0</RackNr><SlotNr>0</SlotNr>"
       "<KeepAliveTime>16</KeepAliveTime><RetryTime>5</RetryTime></Secondary><Flags>0</Flags>"
       "</Conn></S7_RED_CONN>"});
  return cases;
}

TEST_F(PlcConnBlocks, DeviceFileRoundTripWithTheSectionsKeys) {
  const std::vector<FileCase> cases = FileCases();
  ASSERT_EQ(TRL_SetDevType(1, kS7Pccp), kOk);
  // All three blocks are set before the one save, as they share the device's file.
  for (const FileCase& c : cases) {
    ASSERT_EQ(TRL_SetParas(1, c.code, c.block.data(), static_cast<std::int32_t>(c.block.size())), kOk)
        << c.section;
    // In memory every byte is kept, slot 12 of S5_TCPIP and bIs200 of PlcISO
    // included.
    EXPECT_EQ(GetBlock(1, c.code, c.block.size()), c.block) << c.section;
  }
  ASSERT_EQ(WriteDevice(1), kOk);
  for (const FileCase& c : cases) EXPECT_EQ(storetest::SectionText(DeviceFile(1), c.section), c.xml);

  // Ending and restarting the store drops the blocks in memory, so what is fetched below can only
  // come from the file.
  Paras_Cleanup();
  StartStore();
  UseCfgDir();
  ASSERT_EQ(ReadDevice(1), kOk);
  // A fresh device has type -1, so this type was restored from the file.
  EXPECT_EQ(TRL_GetDevType(1), kS7Pccp);
  for (const FileCase& c : cases) EXPECT_EQ(GetBlock(1, c.code, c.readBack.size()), c.readBack) << c.section;
}

// A new device's access point section after its first save.
TEST_F(PlcConnBlocks, ANewAccessPointDeviceSavesItsDefaults) {
  ASSERT_EQ(TRL_SetDevType(2, kS7Pccp), kOk);
  ASSERT_EQ(WriteDevice(2), kOk);
  EXPECT_EQ(storetest::SectionText(DeviceFile(2), "S7PCCP"),
            "<S7PCCP><ConnName>ORVIX-Tarlin</ConnName><lTimeOut>20000</lTimeOut>"
            "<bCredits>0</bCredits><wMaxPDUSize>0</wMaxPDUSize><bConnType>1</bConnType></S7PCCP>");
  // The other two sections are written even for a device of type S7_PCCP. They stay empty because
  // no default entry counts as used, although the S5 slots carry their own numbers in lPlcNr.
  EXPECT_EQ(storetest::SectionText(DeviceFile(2), "S5_TCPIP"), "<S5_TCPIP />");
  EXPECT_EQ(storetest::SectionText(DeviceFile(2), "S7_RED_CONN"), "<S7_RED_CONN />");
}

// The three sections are emptied before they are written: elements the
// store does not write are dropped, attributes stay.
// A device each: a file rewritten at once may keep its time stamp where the
// clock is coarse, and would not be reloaded.
TEST_F(PlcConnBlocks, SectionsAreRewrittenWhole) {
  int dev = 3;
  // The number is raised before its first use, so the three sections go to devices 4, 5 and 6.
  for (const char* section : {"S7PCCP", "S5_TCPIP", "S7_RED_CONN"}) {
    SCOPED_TRACE(section);
    ++dev;
    storetest::WriteFile(DeviceFile(dev), std::string("<Tarlin><Device><DevType>S7_PCCP</DevType><") +
                                              section + " Owner=\"tool\"><Unknown>x</Unknown></" +
                                              section + "></Device></Tarlin>");
    ASSERT_EQ(ReadDevice(dev), kOk);
    ASSERT_EQ(WriteDevice(dev), kOk);
    const std::string text = storetest::SectionText(DeviceFile(dev), section);
    // The read comes first so that the save meets an existing section with a foreign element and a
    // foreign attribute.
    EXPECT_EQ(text.find("Unknown"), std::string::npos) << text;
    EXPECT_NE(text.find("Owner=\"tool\""), std::string::npos) << text;
  }
}

TEST_F(PlcConnBlocks, ReadingTheLists) {
  struct Case {
    const char* what;
    std::int32_t code;
    const char* section;
    std::string children;
    std::function<void(const std::vector<std::uint8_t>&)> check;
  };
  // These nine entries have no Index and take their slot from their position. Behind the leading
  // entry of the first case they make ten, two more than are read.
  std::string nineConns;
  for (int i = 0; i < 9; ++i) nineConns += "<Conn><Address>plc" + std::to_string(i) + "</Address></Conn>";
  std::string seventeenPlcs;
  for (int i = 0; i < 17; ++i) seventeenPlcs += "<PlcTCPIP><wPlcNr>" + std::to_string(i + 1) + "</wPlcNr></PlcTCPIP>";
  const std::string path = "<DevNr>1</DevNr><PlcNr>2</PlcNr><RackNr>3</RackNr><SlotNr>4</SlotNr>"
                           "<KeepAliveTime>5</KeepAliveTime><RetryTime>6</RetryTime>";
  const Case cases[] = {
      {"S5: at most 8 entries, Index outside 0..7 gives the position", kS5Tcpip, "S5_TCPIP",
       "<Conn><Index>9</Index><lPlcNr>90</lPlcNr></Conn>" + nineConns,
       [](const auto& b) {
         const auto s = BlockOf<S5_TCPIP_PARAS>(b);
         // Index 9 is out of range, so the entry falls back to its position, which is 0.
         EXPECT_EQ(s.Conn[0].lPlcNr, 90);
         // The leading entry took position 0, so plc0 lands in slot 1 and plc6 in slot 7; plc7 and
         // plc8 are dropped.
         EXPECT_STREQ(s.Conn[7].Address, "plc6");
         EXPECT_EQ(s.Conn[8].Address[0], '\0') << "slots 8 to 15 are never read";
         EXPECT_EQ(s.Conn[8].lTimeOut, 0);
       }},
      {"S5: Send and Recv read when present, TSAP texts as RFC_1006's", kS5Tcpip, "S5_TCPIP",
       "<Conn><Index>2</Index><Send><LenLoc>4</LenLoc><Local>  0123456789abcdefXYZ </Local>"
       "<PortNr>102</PortNr></Send><Send><PortNr>7</PortNr></Send></Conn>",
       [](const auto& b) {
         const auto s = BlockOf<S5_TCPIP_PARAS>(b);
         EXPECT_EQ(s.Conn[2].Send.LenLoc, 4);
         // The leading blanks go and the remaining 19 characters are cut to the 16 bytes of the
         // field. No terminator is left, hence the explicit length.
         EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Conn[2].Send.Local), 16), "0123456789abcdef");
         EXPECT_EQ(s.Conn[2].Send.Rem[0], 0) << "a missing text gives zero bytes";
         EXPECT_EQ(s.Conn[2].Send.PortNr, 102) << "the first Send element counts";
         EXPECT_EQ(s.Conn[2].Recv.PortNr, 0);
         // The entry names no lPlcNr and keeps the block default, its slot number.
         EXPECT_EQ(s.Conn[2].lPlcNr, 2);
       }},
      {"RED: a third entry without Secondary ends the list there", kS7RedConn, "S7_RED_CONN",
       "<Conn><Primary>" + path + "</Primary><Secondary>" + path + "</Secondary><Flags>1</Flags></Conn>"
       "<Conn><Primary>" + path + "</Primary><Secondary>" + path + "</Secondary><Flags>2</Flags></Conn>"
       "<Conn><Primary><DevNr>7</DevNr></Primary><Flags>3</Flags></Conn>"
       "<Conn><Primary>" + path + "</Primary><Secondary>" + path + "</Secondary><Flags>4</Flags></Conn>",
       [](const auto& b) {
         const auto r = BlockOf<S7_RED_CONN_PARAS>(b);
         EXPECT_EQ(r.Conn[0].Flags, 1);
         EXPECT_EQ(r.Conn[1].Secondary.RetryTime, 6);
         EXPECT_EQ(r.Conn[1].Flags, 2);
         EXPECT_EQ(r.Conn[2].Primary.DevNr, 7) << "the primary path read before stays";
         // Primary is present but names no KeepAliveTime, so the default applies.
         EXPECT_EQ(r.Conn[2].Primary.KeepAliveTime, 15);
         EXPECT_EQ(r.Conn[2].Flags, 0) << "nothing after the missing Secondary";
         RedConnEntry def;
         ConnDefaults_S7_RED_CONN(def);
         // The fourth entry is complete, yet it is not read because the list ended at the third.
         EXPECT_EQ(ImageOf(r.Conn[3]), ImageOf(def));
       }},
      {"RED: an entry without Primary fails too", kS7RedConn, "S7_RED_CONN",
       "<Conn><Secondary>" + path + "</Secondary></Conn><Conn><Index>4</Index><Primary>" + path +
           "</Primary><Secondary>" + path + "</Secondary></Conn>",
       [](const auto& b) {
         const auto r = BlockOf<S7_RED_CONN_PARAS>(b);
         // The Secondary in this entry has DevNr 1, but it is not taken over once Primary is
         // missing.
         EXPECT_EQ(r.Conn[0].Secondary.DevNr, 0);
         // The failed first entry ends the list, so the complete entry meant for slot 4 is not
         // reached.
         EXPECT_EQ(r.Conn[4].Primary.DevNr, 0);
       }},
      {"PCCP: 16 entries a list; PlcISO leaves bIs200 out", kS7Pccp, "S7PCCP",
       seventeenPlcs + "<PlcISO><Index>2</Index><bIs200>1</bIs200><bRemSlotNr>3</bRemSlotNr></PlcISO>"
                       "<bConnType>70000</bConnType>",
       [](const auto& b) {
         const auto p = BlockOf<S7_PCCP_PARAS>(b);
         // The entries are numbered from 1, so the sixteenth, in slot 15, carries 16. A 17 in slot
         // 0 would mean that the surplus entry had been placed by wrapping round.
         EXPECT_EQ(p.PlcTCPIP[15].wPlcNr, 16);
         EXPECT_EQ(p.PlcTCPIP[0].wPlcNr, 1) << "the 17th entry is not read";
         EXPECT_EQ(p.PlcISO[2].bRemSlotNr, 3);
         EXPECT_EQ(p.PlcISO[2].bIs200, 0);
         EXPECT_EQ(p.bConnType, 70000) << "a 32-bit number";
         EXPECT_EQ(p.ConnName[0], '\0') << "a missing text reads empty";
       }},
  };
  int dev = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(++dev, c.section, c.children);
    // The fetch length comes from the type's own row. The row is used without a null check, so a
    // case needs a code that FindParaType knows.
    c.check(GetBlock(dev, c.code, static_cast<std::size_t>(FindParaType(c.code)->blockSize)));
  }
}

}  // namespace
