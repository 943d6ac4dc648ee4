// What the in-process round-trip benchmarks share: one SCP request and its
// answer, an S7 connection, one read, and percentiles of the times taken.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "comm/scp/scp_device_block.h"
#include "tests/support/scp_exchange.h"

namespace bench {

using Bytes = std::vector<std::uint8_t>;

// One request and its answer; the answer's response word, or -1.
inline int ResponseTo(std::uint32_t dev, const testkit::scpx::Req& r, Bytes* answer = nullptr) {
  const testkit::scpx::Answer a = testkit::scpx::Ask(dev, r);
  if (a.result != scp::kScpOk) return -1;
  if (answer != nullptr) *answer = a.b;
  return a.Response();
}

// Opens an S7 connection; its id, 0 on failure.
inline std::uint16_t Connect(std::uint32_t dev, std::uint8_t station, std::uint8_t rack,
                             std::uint8_t slot) {
  using testkit::scpx::S7;
  Bytes a;
  if (ResponseTo(dev, S7(scp::kL4OpenReq, 0), &a) != 1) return 0;
  const std::uint16_t id = scp::Get16(a.data(), scp::off::kConnId);
  if (ResponseTo(dev, S7(scp::kL4ConnectReq, id).Data(testkit::scpx::ConnectData(station, rack, slot))) != 1)
    return 0;
  return id;
}

// One exchange: the data request and the receive of its answer.
inline bool Read(std::uint32_t dev, std::uint16_t id, const Bytes& pdu) {
  using testkit::scpx::S7;
  return ResponseTo(dev, S7(scp::kL4DataReq, id).Data(pdu)) == 1 &&
         ResponseTo(dev, S7(scp::kL4ReceiveReq, id).Room(scp::kDataSize)) == 3;
}

inline double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t at = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
  return v[at];
}

}  // namespace bench
