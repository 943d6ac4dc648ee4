/*
 * Polls stations that speak only when asked and turns their answers into telegrams to the PC. Note
 * keeps a link per station and PC SAP when the PC sends data; Poll later sends each link that has
 * been quiet long enough an empty telegram on the same bus. Both pick up the station's current SAP
 * from the replies.
 */
#include "standins/plc/slave_poller.h"

#include <algorithm>

#include "standins/plc/bus_station.h"

namespace plc {

void SlavePoller::Note(const SimBus& bus, const Telegram& t, const Reply& r) {
  // Passive and PPI stations share status 0x00, but so do DP slaves, which is why the DP master's
  // SAP is excluded separately.
  if (t.data.empty() || t.ssap == kSapDpMaster || bus.Status(t.destination) != kLifePassive)
    return;
  // The station's SAP is the one the PC names last (W tells it its own).
  auto it = std::find_if(links_.begin(), links_.end(), [&](const Link& l) {
    return l.station == t.destination && l.pcSap == t.ssap;
  });
  if (it == links_.end()) {
    links_.push_back(Link{t.destination, t.ssap, t.dsap, {}});
    it = links_.end() - 1;
  } else {
    it->stationSap = t.dsap;
  }
  it->lastFrame = std::chrono::steady_clock::now();
  NoteStationSap(*it, r.data);
}

void SlavePoller::NoteStationSap(Link& link, const std::vector<std::uint8_t>& reply) {
  if (reply.size() >= 2 && (reply[0] == pg::kV || reply[0] == pg::kW)) link.stationSap = reply[1];
}

std::vector<Telegram> SlavePoller::Poll(SimBus& bus, std::uint8_t pcAddress) {
  std::vector<Telegram> out;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastPoll_ < kPollPeriod) return out;
  lastPoll_ = now;
  for (Link& link : links_) {
    if (now - link.lastFrame < kQuiet) continue;
    for (int i = 0; i < kPollsInARow; ++i) {
      Telegram poll;
      poll.destination = link.station;
      poll.source = pcAddress;
      poll.ssap = link.pcSap;
      poll.dsap = link.stationSap;
      const Reply r = bus.Request(poll);
      if (r.data.empty()) break;
      // Done before the indication is built, so that a V or W is already passed on under the SAP
      // it names.
      NoteStationSap(link, r.data);
      Telegram ind;
      ind.destination = pcAddress;
      ind.source = link.station;
      ind.dsap = link.pcSap;
      ind.ssap = link.stationSap;
      ind.data = r.data;
      out.push_back(std::move(ind));
      if (r.status != fdl::kDataHigh) break;
    }
  }
  return out;
}

}  // namespace plc
