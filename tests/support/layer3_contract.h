// Layer test kit: what S7PG relies on from an FDL layer 3, as one table of
// event sequences. Each case connects indexes to stations of one simulated
// bus, hands the layer S7PG packets and checks the events it raises up, in
// order. The FDL fake (fdl_fake.h) passes it; every real layer 3 (the
// adapters', serial and board layers) runs the same table over its simulated
// peer through a Layer3Rig:
//
//   class ZvRigContract : public testing::TestWithParam<testkit::Layer3Case> {};
//   TEST_P(ZvRigContract, Holds) { testkit::RunLayer3Case(GetParam(), MakeZvRig); }
//   INSTANTIATE_TEST_SUITE_P(Layer3, ZvRigContract,
//                            testing::ValuesIn(testkit::Layer3Cases()),
//                            testkit::Layer3CaseName);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "comm/framework/layer.h"
#include "standins/plc/sim_bus.h"

namespace testkit {

// The stations of the table's bus (SimBus addresses); the rig's own station
// and its adapter use addresses of their own (0 or 1, or above 20).
struct Layer3Stations {
  static constexpr std::uint8_t kActive = 2;    // S7 master station, credit 7
  static constexpr std::uint8_t kPassive = 3;   // passive S7 station
  static constexpr std::uint8_t kPpi = 4;       // PPI station
  static constexpr std::uint8_t kReady = 5;     // active, not yet in the ring
  static constexpr std::uint8_t kDpSlave = 6;   // DP slave
  static constexpr std::uint8_t kPassiveV = 7;  // passive, answers W with V first (5 s)
  static constexpr std::uint8_t kPassive2 = 8;  // a second passive S7 station
  static constexpr std::uint8_t kAbsent = 9;
  static constexpr std::uint8_t kRefusing = 10;  // S7 master station that refuses
  static constexpr std::uint8_t kPpi2 = 11;      // a second PPI station
};

// The bus profile the layer is set up for.
struct Layer3Profile {
  bool ppi = false;
  bool advanced = false;  // advanced PPI: slave mode 3
};

// One layer 3 under test with its simulated peer, on the given bus.
class Layer3Rig {
 public:
  virtual ~Layer3Rig() = default;
  // The layer under test (owned by the rig); the runner links its recorder
  // above it as pUp.
  virtual comm::Layer& Layer3() = 0;
  // Brings it to where connects can be made (adapter start-up, login);
  // false when it cannot.
  virtual bool Start() = 0;
  // Its link below breaks (the adapter or board is lost).
  virtual void BreakLink() = 0;
};

using Layer3Factory = std::function<std::unique_ptr<Layer3Rig>(
    plc::SimBus& bus, const Layer3Profile& profile, std::int32_t devNr)>;

// An event that must come up: its index, one of the event numbers, and the
// leading bytes its data must have.
struct Layer3Event {
  std::int32_t index;
  std::vector<std::int32_t> events;
  std::vector<std::uint8_t> data;
};

struct Layer3Step {
  enum Kind {
    kConnect,        // SetConnParas(index, station, 0, 2, ...) and Connect
    kConnectFails,   // as kConnect; fails at once or with eConnectError
    kSend,           // Send(index, data, flag) under the device lock, as S7PG does
    kDisconnect,     // Disconnect(index)
    kStationCloses,  // the station closes its connections
    kBreakLink,      // the rig's link below breaks
  };
  Kind kind;
  std::int32_t index = 0;
  std::uint8_t station = 0;
  std::vector<std::uint8_t> data;
  std::int32_t flag = 0;
  // What must come up after the step, in this order (others may come between).
  std::vector<Layer3Event> expect;
  // The next step follows at once, without waiting (requests in flight
  // together): what both expect is checked after the next, in order for each
  // index, the indexes' events in any order between them.
  bool together = false;
  // What the step expects may come up before the step is taken: a layer whose
  // adapter polls its stations itself answers without the table's poll, at
  // once behind the step before. It is looked for from that step's start on,
  // in order behind what that step expected.
  bool mayLead = false;
};

struct Layer3Case {
  std::string name;
  Layer3Profile profile;
  std::vector<Layer3Step> steps;
};

// What every FDL layer 3 below S7PG does.
std::vector<Layer3Case> Layer3Cases();
// The table without the named cases: those a layer does not pass yet or
// that do not apply to it (each runner says why).
std::vector<Layer3Case> Layer3CasesExcept(const std::vector<std::string>& names);
// What a layer 3 that carries S7PGPlus messages whole (send flag 2) does.
std::vector<Layer3Case> Layer3WholeMessageCases();
std::string Layer3CaseName(const testing::TestParamInfo<Layer3Case>& info);
// A failing case shows by its name.
inline void PrintTo(const Layer3Case& c, std::ostream* os) { *os << c.name; }

// The table's bus: the stations above on one stand-in PLC.
void AddLayer3Stations(plc::SimBus& bus);

// Runs one case on a fresh bus and rig with a recorder above the layer;
// reports mismatches as test failures.
void RunLayer3Case(const Layer3Case& c, const Layer3Factory& factory);

}  // namespace testkit
