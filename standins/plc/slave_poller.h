// The polling a bus master does on the PC's behalf: a passive or PPI station
// answers a message only when it is polled, and a PC behind an adapter or a
// board does not poll through it. After the PC's telegram to such a station
// the master keeps the link and, in its token rotation, polls the station and
// hands on what it answers as telegrams to the PC. Used by the adapter and
// board simulators on their SimBus.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "standins/plc/sim_bus.h"

namespace plc {

class SlavePoller {
 public:
  // How often the master's rotation polls at the most.
  static constexpr std::chrono::milliseconds kPollPeriod{30};
  // A station the PC has just written to gets its turn this much later, so
  // that the confirmation of the PC's telegram comes first.
  static constexpr std::chrono::milliseconds kQuiet{150};
  // A station with more to say (high priority) is polled again at once, up to this often.
  static constexpr int kPollsInARow = 4;

  // The PC's telegram went to the bus and got this reply.
  void Note(const SimBus& bus, const Telegram& telegram, const Reply& reply);
  // Polls the stations that are due, once a period at the most; what they
  // answered, as telegrams to the PC (pcAddress), oldest first.
  std::vector<Telegram> Poll(SimBus& bus, std::uint8_t pcAddress);
  // The links end (the master was reset).
  void Clear() { links_.clear(); }

 private:
  // A PC SAP's connection to a passive or PPI station.
  struct Link {
    std::uint8_t station = 0;
    std::uint8_t pcSap = 0;
    std::uint8_t stationSap = 0;
    std::chrono::steady_clock::time_point lastFrame;
  };
  // V and W name the station's own SAP, which it answers from afterwards.
  static void NoteStationSap(Link& link, const std::vector<std::uint8_t>& reply);

  std::vector<Link> links_;
  std::chrono::steady_clock::time_point lastPoll_{};
};

}  // namespace plc
