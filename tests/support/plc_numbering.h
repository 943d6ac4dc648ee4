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

// A station that goes on at 0 after 255 and loses its packet 0 at its first
// wrap: its next packet, 1, reads as a wrap to 1, which it cannot be told
// from there. The lost packet is the first of a two-packet answer (its tail
// at 1 is all that comes) or the middle one of a three-packet answer (255,
// lost 0, 1); the answers before are of one packet each (8 flag bytes).
struct WrapLossCase {
  const char* name;
  int flagReads;             // from byte kWrapLossFirst, one packet each
  std::uint16_t answerBytes;  // the data block read whose answer loses its packet
};
inline constexpr std::uint8_t kWrapLossFirst = 200;
inline constexpr int kWrapLossPacket = 256 - kWrapLossFirst;  // the count of the packet after 255
// The data block the wrap tests read: its size, and the byte it holds
// throughout.
inline constexpr std::uint16_t kWrapDbBytes = 500;
inline constexpr std::uint8_t kWrapDbFill = 0x5A;
inline constexpr WrapLossCase kWrapLossCases[] = {{"FirstPacket", kWrapLossPacket, 300},
                                                  {"MiddlePacket", kWrapLossPacket - 1, 500}};

inline void PrintTo(const WrapLossCase& c, std::ostream* os) { *os << c.name; }

// The reads of such a connection up to the loss, each answered whole; then
// the data request of the read whose answer loses its packet (its receive
// left to the caller).
inline void ReadUpToTheLoss(std::uint32_t dev, std::uint16_t id, const WrapLossCase& c) {
  for (int i = 0; i < c.flagReads; ++i) {
    const std::vector<std::uint8_t> answer = scpx::Exchange(dev, id, scpx::FlagReadPdu());
    ASSERT_EQ(answer.size(), 26u) << i;
  }
  const std::vector<std::uint8_t> readDb = scpx::DataBlockReadPdu(c.answerBytes);
  EXPECT_EQ(scpx::CheckedAsk(dev, scpx::S7(scp::kL4DataReq, id).Data(readDb)).Response(), 1);
}

inline plc::StationOptions WrapLossStation() {
  plc::StationOptions options;
  options.firstSequence = kWrapLossFirst;
  options.sequenceAfter255 = 0;
  options.loseDataPacket = kWrapLossPacket;
  return options;
}

// Conforming stations across their first wrap, at 0 or at 1 after 255, with
// answers of one packet (a data block read of 8 bytes), two or three, the
// wrap inside an answer or at its start: each answer goes up whole.
struct FirstWrapCase {
  const char* name;
  std::uint8_t first;         // the byte of the first data packet
  std::uint8_t after255;
  std::uint16_t answerBytes;  // each read's data block bytes
};
inline constexpr int kFirstWrapReads = 4;
inline constexpr FirstWrapCase kFirstWrapCases[] = {
    {"OnePacketOnToOne", 254, 1, 8},        {"OnePacketOnToZero", 254, 0, 8},
    {"TwoPacketsOverOne", 255, 1, 300},     {"TwoPacketsOverZero", 255, 0, 300},
    {"TwoPacketsFromOne", 254, 1, 300},     {"TwoPacketsFromZero", 254, 0, 300},
    {"ThreePacketsOverOne", 254, 1, 500},   {"ThreePacketsOverZero", 254, 0, 500},
};

inline void PrintTo(const FirstWrapCase& c, std::ostream* os) { *os << c.name; }

inline std::string FirstWrapName(const ::testing::TestParamInfo<FirstWrapCase>& info) {
  return info.param.name;
}

inline plc::StationOptions FirstWrapStation(const FirstWrapCase& c) {
  plc::StationOptions options;
  options.firstSequence = c.first;
  options.sequenceAfter255 = c.after255;
  return options;
}

// kFirstWrapReads reads of the case's data block bytes, each under a
// reference of its own; each answer must be whole: its reference, its
// length, and the block's bytes (kWrapDbFill).
inline void ReadAcrossTheFirstWrap(std::uint32_t dev, std::uint16_t id, const FirstWrapCase& c) {
  for (int i = 0; i < kFirstWrapReads; ++i) {
    std::vector<std::uint8_t> pdu = scpx::DataBlockReadPdu(c.answerBytes);
    const auto reference = static_cast<std::uint16_t>(0x3000 + i);
    pdu[4] = static_cast<std::uint8_t>(reference >> 8);
    pdu[5] = static_cast<std::uint8_t>(reference);
    const std::vector<std::uint8_t> answer = scpx::Exchange(dev, id, pdu);
    ASSERT_EQ(answer.size(), 18u + c.answerBytes) << "read " << i;
    ASSERT_EQ(answer[4] << 8 | answer[5], reference) << "read " << i;
    for (std::size_t b = 0; b < c.answerBytes; ++b)
      ASSERT_EQ(answer[18 + b], kWrapDbFill) << "read " << i << ", byte " << b;
  }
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
