// What the in-process round-trip benchmarks share: one SCP request and its
// answer, an S7 connection, one read, and percentiles of the times taken.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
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
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t at = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
  return v[at];
}

// One road of a comparison: a device and its open S7 connection.
struct Road {
  std::uint32_t dev = 0;
  std::uint16_t id = 0;
};

// A road's read times in microseconds: all of them, and each round's median.
struct RoadTimes {
  std::vector<double> all;
  std::vector<double> roundMedians;
};

// The pause before each timed read: what the previous read left to do (a
// simulator taking a last frame, a worker going back to its wait) is done
// by then and falls into no road's time. The caller yields meanwhile rather
// than sleeping, so that its CPU stays with the process and nothing of it
// goes cold.
inline constexpr std::chrono::microseconds kSettle{200};

inline void Settle() {
  const auto until = std::chrono::steady_clock::now() + kSettle;
  while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

// Times reads of the roads in turn, in rounds of `reads` reads per road: the
// roads alternate read by read and the order turns with every read (A B, B A,
// A B, ...) and with every round, so that every road sees the same load, in
// the same proportions. False when a read fails.
inline bool InterleavedRounds(const std::vector<Road>& roads, const Bytes& pdu, int reads,
                              int rounds, std::vector<RoadTimes>& times) {
  using Clock = std::chrono::steady_clock;
  const std::size_t n = roads.size();
  times.assign(n, RoadTimes{});
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::vector<double>> us(n);
    for (int i = 0; i < reads; ++i) {
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t r = (static_cast<std::size_t>(i + round) + k) % n;
        Settle();
        const auto start = Clock::now();
        if (!Read(roads[r].dev, roads[r].id, pdu)) return false;
        us[r].push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
    }
    for (std::size_t r = 0; r < n; ++r) {
      times[r].roundMedians.push_back(Percentile(us[r], 0.5));
      times[r].all.insert(times[r].all.end(), us[r].begin(), us[r].end());
    }
  }
  return true;
}

}  // namespace bench
