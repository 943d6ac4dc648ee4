// Test kit: the ways a PLC may number the data packets of the bus transport
// (the first byte after a connect, the byte after 255, a count that goes on
// across connections), one table for the whole-stack tests of every bus
// stack, and the reads that run one connection past the wrap.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "standins/plc/bus_station.h"
#include "tests/support/scp_exchange_checks.h"

namespace testkit {

struct PlcNumbering {
  const char* name;
  std::uint8_t first;     // the byte of the first data packet after a connect
  std::uint8_t after255;  // the byte that follows 255
  bool across;            // a new connection goes on from where the last stopped
};

inline constexpr PlcNumbering kPlcNumberings[] = {
    {"FromZeroOnToOne", 0, 1, false},        {"FromOneOnToOne", 1, 1, false},
    {"FromZeroOnToZero", 0, 0, false},       {"FromOneOnToZero", 1, 0, false},
    {"AcrossConnectionsOnToOne", 0, 1, true}, {"AcrossConnectionsOnToZero", 1, 0, true},
};

// More answers on one connection than there are sequence bytes, then a few
// on the next connection.
inline constexpr int kAnswersPastTheWrap = 260;
inline constexpr int kAnswersAfterReconnect = 3;

inline plc::StationOptions ActiveStation(const PlcNumbering& n) {
  plc::StationOptions options;
  options.kind = plc::StationKind::kActive;
  options.firstSequence = n.first;
  options.sequenceAfter255 = n.after255;
  options.sequenceAcrossConnections = n.across;
  return options;
}

inline void PrintTo(const PlcNumbering& n, std::ostream* os) { *os << n.name; }

inline std::string NumberingName(const ::testing::TestParamInfo<PlcNumbering>& info) {
  return info.param.name;
}

// A station that goes on at 0 after 255 and loses the packet after its
// first 255, the first of a two-packet answer, whose tail at 1 then reads
// as a wrap to 1; the answers between that wrap and the next of one packet
// each (8 flag bytes) or of two (a data block of kWrapLossDbBytes).
struct WrapLossCase {
  const char* name;
  bool twoPacketAnswers;
  int readsToFirstWrap;   // from byte kWrapLossFirst
  int readsToSecondWrap;  // from byte 2
};
inline constexpr std::uint8_t kWrapLossFirst = 200;
inline constexpr int kWrapLossPacket = 256 - kWrapLossFirst;  // the count of the packet after 255
inline constexpr std::uint16_t kWrapLossDbBytes = 300;        // leaves in two packets
inline constexpr WrapLossCase kWrapLossCases[] = {{"OnePacket", false, 56, 254},
                                                  {"TwoPackets", true, 28, 127}};

inline std::string WrapLossName(const ::testing::TestParamInfo<WrapLossCase>& info) {
  return info.param.name;
}

// The reads of such a connection up to the second wrap, each answered
// whole, the tail at the first wrap taken as an answer; then the data
// request of the read whose answer starts at 0 again (its receive left to
// the caller).
inline void ReadToTheSecondWrap(std::uint32_t dev, std::uint16_t id, const WrapLossCase& c) {
  const std::vector<std::uint8_t> readDb = scpx::DataBlockReadPdu(kWrapLossDbBytes);
  const std::vector<std::uint8_t>& each = c.twoPacketAnswers ? readDb : scpx::FlagReadPdu();
  for (int i = 0; i < c.readsToFirstWrap; ++i) scpx::Exchange(dev, id, each);
  scpx::Exchange(dev, id, readDb);
  for (int i = 0; i < c.readsToSecondWrap; ++i) {
    const std::vector<std::uint8_t> answer = scpx::Exchange(dev, id, each);
    ASSERT_EQ(answer.size(), c.twoPacketAnswers ? 18u + kWrapLossDbBytes : 26u) << i;
  }
  EXPECT_EQ(scpx::CheckedAsk(dev, scpx::S7(scp::kL4DataReq, id).Data(each)).Response(), 1);
}

inline plc::StationOptions WrapLossStation() {
  plc::StationOptions options;
  options.firstSequence = kWrapLossFirst;
  options.sequenceAfter255 = 0;
  options.loseDataPacket = kWrapLossPacket;
  return options;
}

// count reads of one flag byte each (MB0 to MB31 in turn), each under a
// reference of its own; each answer must carry its reference and the byte
// the PLC holds there (flagBase + n). Stops at the first that fails.
inline void ReadFlagsOneByOne(std::uint32_t dev, std::uint16_t id, int count,
                              std::uint8_t flagBase) {
  constexpr int kFlags = 32;
  for (int i = 0; i < count; ++i) {
    const auto reference = static_cast<std::uint16_t>(0x2000 + i);
    const auto flag = static_cast<std::uint8_t>(i % kFlags);
    const std::vector<std::uint8_t> pdu =
        Pdu(1, reference,
            {0x04, 0x01, 0x12, 0x0A, 0x10, 0x02, 0x00, 0x01, 0x00, 0x00, 0x83, 0x00,
             static_cast<std::uint8_t>(flag >> 5), static_cast<std::uint8_t>(flag << 3)},
            {});
    const std::vector<std::uint8_t> answer = scpx::Exchange(dev, id, pdu);
    ASSERT_GE(answer.size(), 12u) << "read " << i;
    ASSERT_EQ(answer[4] << 8 | answer[5], reference) << "read " << i;
    ASSERT_EQ(answer.back(), static_cast<std::uint8_t>(flagBase + flag)) << "read " << i;
  }
}

}  // namespace testkit
