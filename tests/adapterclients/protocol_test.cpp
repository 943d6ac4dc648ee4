// The wire formats of both adapter generations: request bytes written out by
// hand from the protocol descriptions, and replies judged on their own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapterclients/classic_adapter_protocol.h"
#include "adapterclients/pro_adapter_protocol.h"

namespace {

using namespace adapterclients;
using Bytes = std::vector<std::uint8_t>;

// Turns fixed-size arrays and other containers into one type, so that they compare with the byte
// lists written out in the tests.
template <typename C>
Bytes ToBytes(const C& c) {
  return Bytes(c.begin(), c.end());
}

// Keeps the four bytes in the order given, which is network order in memory on any host.
std::uint32_t Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t o[4] = {a, b, c, d};
  std::uint32_t v;
  std::memcpy(&v, o, 4);
  return v;
}

pro::ProAdapterRecord ProRecord(std::uint16_t version, const char* serial) {
  // The record starts zeroed, so strncpy with one byte less than the field leaves a terminating
  // zero.
  pro::ProAdapterRecord r{};
  pro::SetRecordVersion(r, version);
  r.deviceType = pro::kDevicePro2;
  r.ipAddress = Ip(10, 0, 0, 5);
  std::strncpy(r.serialNumber, serial, sizeof r.serialNumber - 1);
  std::strcpy(r.password, "pw");
  std::strcpy(r.deviceName, "line 3");
  // Fill the later fields too: they go out whatever the version says.
  r.dhcp = 1;
  r.webInterface = 1;
  r.staticGateway = Ip(10, 0, 0, 254);
  return r;
}

// A reply message: head for the record bytes, status ' ', the record bytes.
Bytes ProReply(char letter, const pro::ProAdapterRecord& r, std::size_t recordBytes) {
  // The length byte counts what follows the first two bytes: a 67-byte record gives 70 in a
  // message of 72. A caller may pass fewer bytes than the record's version needs, to build a reply
  // that is cut but consistent in itself.
  Bytes m(5 + recordBytes, 0);
  m[1] = static_cast<std::uint8_t>(3 + recordBytes);
  m[2] = 0x13;
  m[3] = static_cast<std::uint8_t>(letter);
  m[4] = ' ';
  std::memcpy(m.data() + 5, &r, recordBytes);
  return m;
}

// ---- PRO ----

TEST(ProProtocol, ReadRequestBytes) {
  // The length 3 covers the marker 0x13, the letter 'A' and the closing 0x02.
  EXPECT_EQ(ToBytes(pro::EncodeReadRequest()), (Bytes{0x00, 0x03, 0x13, 0x41, 0x02}));
}

TEST(ProProtocol, WriteRequestHeadFollowsTheRecordVersion) {
  struct Case {
    std::uint16_t version;
    std::uint8_t lengthByte;  // d + 3
  } cases[] = {{1, 64}, {2, 70}, {3, 82}, {7, 82}, {0, 82}};
  // Versions 1 and 2 announce 61 and 67 record bytes, each plus 3; the other versions tried, 0
  // included, announce 79. The message is 84 bytes long in each case, so the announced length can
  // be less than what is sent.
  for (const Case& c : cases) {
    const auto r = ProRecord(c.version, "S1");
    const Bytes m = ToBytes(pro::EncodeWriteRequest(r));
    ASSERT_EQ(m.size(), 84u);
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 5), (Bytes{0x00, c.lengthByte, 0x13, 0x42, 0x02}))
        << "version " << c.version;
    // All 79 record bytes follow, as they stand.
    EXPECT_EQ(std::memcmp(m.data() + 5, &r, 79), 0) << "version " << c.version;
  }
}

TEST(ProProtocol, PasswordRequestCutsAndPadsBothPasswords) {
  // The length 0x19 is 3 bytes of head, 4 of address and two password fields of 9. Each field
  // holds at most 8 characters, so its ninth byte stays zero.
  const Bytes expected = {0x00, 0x19, 0x13, 0x43, 0x02,              // head, 25 bytes follow
                          0x0A, 0x00, 0x00, 0x05,                    // 10.0.0.5 as passed
                          's', 'e', 'c', 'r', 'e', 't', 0x00, 0x00,  // old, padded
                          0x00,                                      //
                          'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',    // new, cut to 8
                          0x00};
  EXPECT_EQ(ToBytes(pro::EncodePasswordRequest(Ip(10, 0, 0, 5), "secret", "abcdefghijk")),
            expected);

  // A null password and an empty one encode alike, as nine zero bytes each.
  const Bytes empty = ToBytes(pro::EncodePasswordRequest(Ip(1, 2, 3, 4), nullptr, ""));
  ASSERT_EQ(empty.size(), 27u);
  EXPECT_EQ(Bytes(empty.begin() + 9, empty.end()), Bytes(18, 0));
}

TEST(ProProtocol, SearchReplyIsJudgedOnItsOwn) {
  const auto v1 = ProRecord(1, "A1");
  const auto v2 = ProRecord(2, "A2");
  const auto v3 = ProRecord(3, "A3");

  // The record in memory has a gateway set, but the 67 bytes sent end before that field, so the
  // decoder has to supply the zeros checked below.
  auto decoded = pro::DecodeSearchReply(ProReply('A', v2, 67));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::memcmp(&*decoded, &v2, 67), 0);
  // Bytes beyond the version's are zero, whatever the sender had there.
  // The records are packed: '+' hands the check a copy, not a misaligned
  // reference.
  EXPECT_EQ(+decoded->staticGateway, 0u);

  // ProRecord sets dhcp to 1, yet the field lies beyond the 61 bytes of version 1 and must come
  // back as 0.
  decoded = pro::DecodeSearchReply(ProReply('A', v1, 61));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->dhcp, 0);
  EXPECT_TRUE(pro::DecodeSearchReply(ProReply('A', v3, 79)));

  struct Bad {
    const char* what;
    Bytes datagram;
  };
  // Each altered reply below starts from a version-3 reply and differs in one respect, so that its
  // refusal has one cause. The accepted reply above shows that the unaltered form passes.
  Bytes longer = ProReply('A', v3, 79);
  longer[1] = 200;  // announces more than the datagram holds
  Bytes wrongLetter = ProReply('B', v3, 79);
  Bytes failed = ProReply('A', v3, 79);
  failed[4] = '!';
  // The length byte says 43 and 43 bytes do follow, so the framing holds and the refusal can come
  // only from the version's need for 79 record bytes.
  Bytes cut = ProReply('A', v3, 40);  // a version-3 record of 40 bytes
  Bytes noMarker = ProReply('A', v3, 79);
  noMarker[2] = 0x14;
  const Bad bad[] = {
      {"empty", {}},
      {"head only", {0x00, 0x03, 0x13, 0x41, 0x20}},
      {"length beyond the datagram", longer},
      {"reply to another request", wrongLetter},
      {"failure status", failed},
      {"record shorter than its version", cut},
      {"no marker", noMarker},
  };
  for (const Bad& b : bad) EXPECT_FALSE(pro::DecodeSearchReply(b.datagram)) << b.what;
}

TEST(ProProtocol, ReadReplyNeedsTheBytesOfItsVersion) {
  const auto v2 = ProRecord(2, "R2");
  Bytes reply = ProReply('A', v2, 67);  // 72 bytes
  ASSERT_EQ(reply.size(), 72u);
  auto decoded = pro::DecodeReadReply(reply);
  ASSERT_TRUE(decoded);
  // The 12 bytes between the 67 of version 2 and the full 79 must be zero.
  const auto* tail = reinterpret_cast<const std::uint8_t*>(&*decoded) + 67;
  EXPECT_EQ(Bytes(tail, tail + 12), Bytes(12, 0));

  // One byte less than 5 + 67. The length byte still says 70, while 69 bytes follow it.
  reply.pop_back();  // 71 bytes
  EXPECT_FALSE(pro::DecodeReadReply(reply));

  const auto v1 = ProRecord(1, "R1");
  EXPECT_TRUE(pro::DecodeReadReply(ProReply('A', v1, 61)));          // 66 bytes
  Bytes v1short = ProReply('A', v1, 61);
  v1short.pop_back();
  EXPECT_FALSE(pro::DecodeReadReply(v1short));
  // A version without a layout of its own is held to the full record, 5 + 79 bytes, so 83 are one
  // too few.
  const auto v9 = ProRecord(9, "R9");
  Bytes v9short = ProReply('A', v9, 78);  // 83 bytes: other versions need 84
  EXPECT_FALSE(pro::DecodeReadReply(v9short));
  Bytes failed = ProReply('A', v1, 61);
  failed[4] = '!';
  EXPECT_FALSE(pro::DecodeReadReply(failed));
}

TEST(ProProtocol, StatusRepliesGiveTheClientsResults) {
  // Byte 4 decides: a space is success, and '!' means that an error code follows. Codes 244 and
  // 245 have results of their own and 99 comes back as it is, while a code of 0 or a missing one
  // counts as an unknown answer. A reply that ends before the status byte is treated as if none
  // had come.
  struct Case {
    Bytes reply;
    int result;
  } cases[] = {
      {{0x00, 0x03, 0x13, 0x42, ' '}, pro::kResultOk},
      {{0x00, 0x04, 0x13, 0x42, '!', 244}, pro::kErrWrongPassword},
      {{0x00, 0x04, 0x13, 0x42, '!', 245}, pro::kErrWrongLength},
      {{0x00, 0x04, 0x13, 0x42, '!', 99}, 99},  // passed through
      {{0x00, 0x04, 0x13, 0x42, '!', 0}, pro::kErrUnknownAnswer},
      {{0x00, 0x03, 0x13, 0x42, '!'}, pro::kErrUnknownAnswer},  // no code at all
      {{0x00, 0x03, 0x13, 0x42, 'x'}, pro::kErrUnknownAnswer},
      {{0x00, 0x03, 0x13, 0x42}, pro::kErrTimeout},
  };
  for (const Case& c : cases) EXPECT_EQ(pro::EvaluateStatus(c.reply), c.result);

  // This check looks at the framing and the letter, not at the outcome, so a refused write is
  // still a write reply.
  EXPECT_TRUE(pro::IsWriteReply(Bytes{0x00, 0x03, 0x13, 0x42, ' '}));
  // Length 4 announces six bytes in all; the extra 0xEE behind them does no harm.
  EXPECT_TRUE(pro::IsWriteReply(Bytes{0x00, 0x04, 0x13, 0x42, '!', 245, 0xEE}));
  EXPECT_FALSE(pro::IsWriteReply(Bytes{0x00, 0x03, 0x13, 0x41, ' '}));        // a search reply
  EXPECT_FALSE(pro::IsWriteReply(Bytes{0x00, 0x04, 0x13, 0x42, '!'}));        // cut short
  EXPECT_FALSE(pro::IsWriteReply(Bytes{0x00, 0x01, 0x13, 0x42, ' '}));        // length below a head
  EXPECT_FALSE(pro::IsWriteReply(Bytes{0x00, 0x03, 0x12, 0x42, ' '}));
}

// ---- classic ----

TEST(ClassicProtocol, SearchRequestBytes) {
  // Eight fields of four bytes, each number with its high byte first, make up the 32-byte header.
  // The sequence number and the sender's address come from the arguments.
  Bytes expected = {0x48, 0x49, 0x4E, 0x49,  // "HINI"
                    0x00, 0x00, 0x03, 0xE8,  // 1000
                    0x00, 0x00, 0x00, 0x01,  // search
                    0x00, 0x00, 0x00, 0x01,  // sequence
                    0x00, 0x00, 0x00, 0x60,  // length 96
                    0x00, 0x00, 0x00, 0x00,  // status
                    0xC0, 0xA8, 0x00, 0x0A,  // 192.168.0.10
                    0x00, 0x00, 0x63, 0x28}; // reply port 25384
  // The datagram is filled up to 118 bytes although its length field says 96.
  expected.resize(118, 0);
  EXPECT_EQ(ToBytes(classic::EncodeSearchRequest(1, Ip(192, 168, 0, 10))), expected);
}

TEST(ClassicProtocol, SetAddressRequestCarriesAddressSerialAndTheFourBytes) {
  classic::ClassicAdapterRecord r{};
  r.ipAddress = Ip(10, 0, 0, 77);
  // Filled in to show that the request leaves it out: the six bytes after the new address must
  // still be zero. The device type set below must not appear either.
  const std::uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(r.mac, mac, 6);
  const std::uint8_t serial[4] = {0x00, 0x01, 0x23, 0x45};
  std::memcpy(r.serialNumber, serial, 4);
  const std::uint8_t extra[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  std::memcpy(r.reserved14, extra, 4);
  std::strcpy(r.deviceType, "ZV-MPI");

  // After the 32-byte header come the address at 32, the empty MAC field at 36, the serial number
  // at 42 and the four extra bytes at 46. Here the length field does match the 118 bytes sent.
  Bytes expected = {0x48, 0x49, 0x4E, 0x49, 0x00, 0x00, 0x03, 0xE8,
                    0x00, 0x00, 0x00, 0x03,  // set address
                    0x00, 0x00, 0x00, 0x07,  // sequence
                    0x00, 0x00, 0x00, 0x76,  // length 118
                    0x00, 0x00, 0x00, 0x00,
                    0x0A, 0x00, 0x00, 0x01,  // sender 10.0.0.1
                    0x00, 0x00, 0x63, 0x28,
                    0x0A, 0x00, 0x00, 0x4D,  // new address
                    0, 0, 0, 0, 0, 0,        // no MAC address
                    0x00, 0x01, 0x23, 0x45,  // serial number
                    0xA1, 0xB2, 0xC3, 0xD4};
  expected.resize(118, 0);
  EXPECT_EQ(ToBytes(classic::EncodeSetAddressRequest(7, Ip(10, 0, 0, 1), r)), expected);
  // The serial number reads with its high byte first, so 00 01 23 45 gives 0x00012345.
  EXPECT_EQ(classic::SerialNumber(r), 0x00012345u);
}

TEST(ClassicProtocol, RequestFrames) {
  // Byte 2 of a frame counts the data bytes, which start at 8; bytes 6 and 7 carry the first two
  // arguments of EncodeFrame. Three data bytes 03 06 01 therefore give a count of 3. Subcommand 17
  // sends its flag inverted: flag 1 puts 0x00 at byte 9 and flag 0 puts 0x01 there.
  struct Case {
    const char* what;
    Bytes frame;
    Bytes expected;
  } cases[] = {
      {"read IP settings", classic::EncodeFrame(4, 0, classic::kReadIpSettingsData),
       {0x00, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x03, 0x06, 0x01}},
      {"read bus parameters", classic::EncodeFrame(4, 0, classic::kReadBusParametersData),
       {0x00, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x03, 0x07, 0x02}},
      {"information", classic::EncodeFrame(1, 0, classic::kInformationData),
       {0x00, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x04}},
      {"restart", classic::EncodeFrame(1, 0, classic::kRestartData),
       {0x00, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}},
      {"subcommand 17, flag 1", classic::EncodeFrame(1, 0, classic::PrepareDownloadData(1)),
       {0x00, 0xFF, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x11, 0x00, 0x00, 0x00}},
      {"subcommand 17, flag 0", classic::EncodeFrame(1, 0, classic::PrepareDownloadData(0)),
       {0x00, 0xFF, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x11, 0x01, 0x00, 0x00}},
      {"last download frame", classic::EncodeFrame(6, 0x0C, Bytes{0xAA, 0xBB}),
       {0x00, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x06, 0x0C, 0xAA, 0xBB}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.frame, c.expected) << c.what;
}

TEST(ClassicProtocol, RepliesShorterThanWhatIsReadCountAsNone) {
  Bytes ip(40, 0);
  // The count of data bytes behind the 8-byte head: 40 - 8 = 32.
  ip[2] = 32;
  ip[24] = 0x00; ip[25] = 0xFF; ip[26] = 0xFF; ip[27] = 0xFF;  // 255.255.255.0
  ip[28] = 0x01; ip[29] = 0x00; ip[30] = 0x00; ip[31] = 0x0A;  // 10.0.0.1
  ip[36] = 0x17;
  auto settings = classic::DecodeIpSettings(ip);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->subnetMask, Ip(255, 255, 255, 0));
  EXPECT_EQ(settings->gateway, Ip(10, 0, 0, 1));
  EXPECT_TRUE(settings->dhcp);
  // Cut just before offset 36, the byte that gives the DHCP setting. The count at byte 2 still
  // says 32, so the real size has to be checked.
  EXPECT_FALSE(classic::DecodeIpSettings(Bytes(ip.begin(), ip.begin() + 36)));
  // A non-zero byte 5 makes the reply void even though all 40 bytes are there.
  ip[5] = 1;  // error
  EXPECT_FALSE(classic::DecodeIpSettings(ip));

  // The gap factor at offset 38 is the last value read, so 39 bytes are the least that will do and
  // 38 are refused. The count at byte 2 is left at 0, and the reply is accepted all the same.
  Bytes bus(39, 0);
  bus[12] = 126;
  bus[13] = 2;
  bus[16] = 6;  // FDL baud code
  bus[38] = 10;
  auto reading = classic::DecodeBusParameters(bus);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->hsa, 126);
  EXPECT_EQ(reading->fdlAddress, 2);
  EXPECT_EQ(reading->fdlBaudCode, 6);
  EXPECT_EQ(reading->gapFactor, 10);
  EXPECT_FALSE(classic::DecodeBusParameters(Bytes(bus.begin(), bus.begin() + 38)));

  Bytes info(40, 0);
  // The name starts at offset 16, and the zeros around it end the string for the comparison below.
  std::memcpy(info.data() + 16, "ZV-MPI", 6);
  auto block = classic::DecodeInformation(info);
  ASSERT_TRUE(block);
  EXPECT_STREQ(block->deviceType, "ZV-MPI");
  EXPECT_FALSE(classic::DecodeInformation(Bytes(info.begin(), info.begin() + 39)));
  EXPECT_FALSE(classic::DecodeInformation(Bytes{0x00, 0xFF, 0x00}));

  // The total stands at offset 8 with its low byte first: 10 27 00 00 is 0x2710, or 10000. With
  // one byte less there is no total at all, not a partial one.
  EXPECT_EQ(classic::DecodeDownloadTotal(Bytes{0, 0, 4, 0, 0, 0, 6, 4, 0x10, 0x27, 0, 0}), 10000u);
  EXPECT_FALSE(classic::DecodeDownloadTotal(Bytes{0, 0, 3, 0, 0, 0, 6, 4, 0x10, 0x27, 0}));
}

TEST(ClassicProtocol, SearchRecordNeedsTheWholeDatagram) {
  Bytes d(118, 0);
  // The "HINI" mark, the number 1000 and command 2, which makes this a search reply.
  const std::uint8_t head[] = {0x48, 0x49, 0x4E, 0x49, 0, 0, 3, 0xE8, 0, 0, 0, 2};
  std::memcpy(d.data(), head, sizeof head);
  d[32] = 10;
  // The first byte of the serial number is its highest, so 0x12 alone gives 0x12000000.
  d[42] = 0x12;  // serial 0x12000000
  auto record = classic::DecodeSearchRecord(d);
  ASSERT_TRUE(record);
  EXPECT_EQ(classic::SerialNumber(*record), 0x12000000u);
  EXPECT_FALSE(classic::DecodeSearchRecord(Bytes(d.begin(), d.begin() + 117)));
  // Low byte of the command field, so the command changes from 2 to 4 and nothing else does.
  d[11] = 4;  // an address-change reply is no search reply
  EXPECT_FALSE(classic::DecodeSearchRecord(d));
  // The header decodes from 32 bytes alone and accepts command 4, which the search decoder has
  // just refused. The caller can thus tell the kinds of reply apart by the command.
  auto reply = classic::DecodeHiniHeader(Bytes(d.begin(), d.begin() + 32));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->command, 4u);
  // The datagram still has its full 118 bytes, so the damaged mark is what gets it refused.
  d[0] = 'X';
  EXPECT_FALSE(classic::DecodeHiniHeader(d));
}

TEST(ClassicProtocol, AddressesTravelAsLittleEndianNumbers) {
  const std::uint8_t wire[4] = {0x64, 0x01, 0xA8, 0xC0};  // 0xC0A80164
  EXPECT_EQ(classic::WireToNetworkAddress(wire), Ip(192, 168, 1, 100));
  std::uint8_t back[4];
  classic::NetworkAddressToWire(Ip(192, 168, 1, 100), back);
  EXPECT_EQ(Bytes(back, back + 4), Bytes(wire, wire + 4));
}

}  // namespace
