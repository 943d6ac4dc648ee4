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
