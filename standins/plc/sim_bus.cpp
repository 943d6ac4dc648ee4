/*
 * Simulates a bus in memory: stations sit in nodes_ by address, and Request hands a telegram to
 * the node it is addressed to and returns the immediate reply. S7 nodes keep one BusStation per
 * connection, while DP slaves are answered here directly. Telegrams that stations send on their
 * own are queued by Indicate in indications_ until TakeIndications collects them. The public
 * methods take lock_; S7Request, DpRequest and Indicate expect it to be held, and Notify must be
 * called without it.
 */
#include "standins/plc/sim_bus.h"

#include <algorithm>

namespace plc {

namespace {

// Tells whether a telegram may start a connection. Active and passive stations need their opening
// byte first, so empty data opens nothing there; with PPI any telegram will do, even an empty one.
bool OpensConnection(StationKind kind, const std::vector<std::uint8_t>& data) {
  switch (kind) {
    case StationKind::kActive:
      return !data.empty() && data[0] == pg::kCR;
    case StationKind::kPassive:
      return !data.empty() && data[0] == pg::kW;
    case StationKind::kPpi:
      return true;
  }
  return false;
}

}  // namespace

void SimBus::AddS7Station(std::uint8_t address, std::shared_ptr<S7Responder> responder,
                          StationOptions options) {
  std::lock_guard<std::mutex> lk(lock_);
  Node node;
  node.kind = NodeKind::kS7;
  node.status = options.kind == StationKind::kActive ? kLifeActive : kLifePassive;
  node.responder = std::move(responder);
  node.options = options;
  // Replaces whatever was at the address, its connections included.
  nodes_[address] = std::move(node);
}

void SimBus::AddDpSlave(std::uint8_t address, Bytes diagnosis) {
  std::lock_guard<std::mutex> lk(lock_);
  Node node;
  node.kind = NodeKind::kDpSlave;
  node.status = kLifePassive;
  node.diagnosis = std::move(diagnosis);
  nodes_[address] = std::move(node);
}

void SimBus::AddSilentStation(std::uint8_t address, std::uint8_t lifeStatus) {
  std::lock_guard<std::mutex> lk(lock_);
  Node node;
  // The kind stays at Node's default; the station shows up through its life status alone.
  node.status = lifeStatus;
  nodes_[address] = std::move(node);
}

void SimBus::Remove(std::uint8_t address, bool announce) {
  {
    std::lock_guard<std::mutex> lk(lock_);
    const auto it = nodes_.find(address);
    if (it == nodes_.end()) return;
    // Closing telegrams are queued before the node is erased, as they need its connections. They
    // stay in indications_ after the node is gone.
    if (announce && it->second.kind == NodeKind::kS7 &&
        it->second.options.kind == StationKind::kActive) {
      for (auto& [key, conn] : it->second.connections) {
        if (conn.station->Connected()) {
          Indicate(address, conn.sap, key.first, key.second, conn.station->Close().sends);
        }
      }
    }
    nodes_.erase(it);
  }
  // The block above has released the lock, which Notify takes again; calling it inside would
  // deadlock.
  Notify();
}

void SimBus::CloseConnections(std::uint8_t address) {
  {
    std::lock_guard<std::mutex> lk(lock_);
    const auto it = nodes_.find(address);
    if (it == nodes_.end()) return;
    // The closed connections stay in the map, so Messages still counts what they received.
    for (auto& [key, conn] : it->second.connections) {
      Indicate(address, conn.sap, key.first, key.second, conn.station->Close().sends);
    }
  }
  Notify();
}

void SimBus::FailNext(std::uint8_t address, std::uint8_t status, int count) {
  std::lock_guard<std::mutex> lk(lock_);
  // Kept apart from nodes_, so an address without a station can be made to fail too. A new call
  // replaces the old entry, and a count of 0 cancels it.
  failures_[address] = {status, count};
}

std::array<std::uint8_t, SimBus::kAddresses> SimBus::LifeList() const {
  std::lock_guard<std::mutex> lk(lock_);
  std::array<std::uint8_t, kAddresses> list;
  list.fill(kLifeAbsent);
  for (const auto& [address, node] : nodes_) {
    if (address < kAddresses) list[address] = node.status;
  }
  return list;
}

std::uint8_t SimBus::Status(std::uint8_t address) const {
  std::lock_guard<std::mutex> lk(lock_);
  const auto it = nodes_.find(address);
  return it == nodes_.end() ? kLifeAbsent : it->second.status;
}

int SimBus::Messages(std::uint8_t address) const {
  std::lock_guard<std::mutex> lk(lock_);
  const auto it = nodes_.find(address);
  if (it == nodes_.end()) return 0;
  // Connections replaced by a new opening have left their count in closedMessages, so the total
  // does not drop when a client reconnects.
  int n = it->second.closedMessages;
  for (const auto& [key, conn] : it->second.connections) n += conn.station->Messages();
  return n;
}

int SimBus::OpenConnections(std::uint8_t address) const {
  std::lock_guard<std::mutex> lk(lock_);
  const auto it = nodes_.find(address);
  if (it == nodes_.end()) return 0;
  return static_cast<int>(std::count_if(
      it->second.connections.begin(), it->second.connections.end(),
      [](const auto& entry) { return entry.second.station->Connected(); }));
}

Reply SimBus::Request(const Telegram& t) {
  Reply reply;
  {
    std::lock_guard<std::mutex> lk(lock_);
    const auto it = nodes_.find(t.destination);
    const auto failure = failures_.find(t.destination);
    // Forced failures come before any node is looked at, so the station never sees the telegram.
    // With a count of 2, two requests fail and the third is handled normally.
    if (failure != failures_.end() && failure->second.second > 0) {
      reply.status = failure->second.first;
      if (--failure->second.second == 0) failures_.erase(failure);
    } else if (it == nodes_.end()) {
      reply.status = fdl::kNoStation;
    } else if (it->second.kind == NodeKind::kS7) {
      reply = S7Request(t.destination, it->second, t);
    } else if (it->second.kind == NodeKind::kDpSlave) {
      reply = DpRequest(t.destination, t);
    } else {
      reply.status = fdl::kNoStation;  // shows in the lifelist, answers nothing
    }
  }
  // The listener runs on the caller's thread before the reply is returned. It is also called when
  // this request queued nothing but earlier indications are still waiting.
  Notify();
  return reply;
}

Reply SimBus::S7Request(std::uint8_t address, Node& node, const Telegram& t) {
  // A connection is known by the sender's address and source SAP, so one PC can hold several to
  // the same station.
  const std::pair<std::uint8_t, std::uint8_t> key{t.source, t.ssap};
  auto it = node.connections.find(key);
  // An opening telegram on an existing connection replaces it with a fresh station. PPI is the
  // exception: there every telegram counts as opening, so only the first may create one.
  if (OpensConnection(node.options.kind, t.data) &&
      (it == node.connections.end() || node.options.kind != StationKind::kPpi)) {
    Connection conn;
    conn.station = std::make_unique<BusStation>(node.responder, node.options, node.carry);
    switch (node.options.kind) {
      case StationKind::kActive:
        // A reopened connection keeps its SAP; a new one takes the next number.
        conn.sap = it != node.connections.end() ? it->second.sap : node.nextSap++;
        break;
      case StationKind::kPassive:
        conn.sap = node.options.sap;
        break;
      case StationKind::kPpi:
        conn.sap = kSapPpi;
        break;
    }
    // Must come before insert_or_assign, which destroys the old station along with its count.
    if (it != node.connections.end()) node.closedMessages += it->second.station->Messages();
    it = node.connections.insert_or_assign(key, std::move(conn)).first;
  }
  Reply reply;
  if (it == node.connections.end()) return reply;  // no connection: taken, nothing more
  StationOutput out = it->second.station->Receive(t.data);
  if (!out.reply.empty()) {
    // The reply's status tells the PC whether the station has more to send.
    reply.status = out.more ? fdl::kDataHigh : fdl::kDataLow;
    reply.data = std::move(out.reply);
  }
  // Sent from the connection's own SAP to the address and SAP the request came from.
  Indicate(address, it->second.sap, t.source, t.ssap, std::move(out.sends));
  return reply;
}

Reply SimBus::DpRequest(std::uint8_t address, const Telegram& t) {
  Reply reply;
  if (t.dsap == kSapDpDiagnosis) {
    reply.status = fdl::kDataLow;
    // Request has already found this node, so the lookup does not create one.
    reply.data = nodes_[address].diagnosis;
    return reply;
  }
  if (t.dsap == kSapDpSetAddress && !t.data.empty()) {
    const std::uint8_t to = t.data[0];
    // An address outside the bus or held by another node is refused; the slave's own address is
    // accepted.
    if (to >= kAddresses || (to != address && nodes_.count(to) != 0)) {
      reply.status = fdl::kNoResource;
      return reply;
    }
    // Taken out and erased before it is stored again, which also works when the address does not
    // change. Storing first and erasing afterwards would then lose the slave.
    Node node = std::move(nodes_[address]);
    nodes_.erase(address);
    nodes_[to] = std::move(node);
    reply.status = fdl::kOk;
    return reply;
  }
  reply.status = fdl::kNoSap;
  return reply;
}

std::vector<SimBus::Bytes> SimBus::AnswerMessage(const Telegram& t) {
  std::lock_guard<std::mutex> lk(lock_);
  const auto node = nodes_.find(t.destination);
  if (node == nodes_.end() || node->second.kind != NodeKind::kS7) return {};
  const auto it = node->second.connections.find({t.source, t.ssap});
  if (it == node->second.connections.end()) return {};
  // These telegrams go straight back to the caller, not through indications_, and the listener is
  // not called.
  return it->second.station->AnswerMessage(t.data).sends;
}

// The station becomes the source and the PC the destination. The caller must hold lock_ and call
// Notify after releasing it.
void SimBus::Indicate(std::uint8_t from, std::uint8_t fromSap, std::uint8_t pc,
                      std::uint8_t pcSap, std::vector<Bytes> sends) {
  for (Bytes& data : sends) {
    Telegram t;
    t.destination = pc;
    t.source = from;
    t.dsap = pcSap;
    t.ssap = fromSap;
    t.data = std::move(data);
    indications_.push_back(std::move(t));
  }
}

std::vector<Telegram> SimBus::TakeIndications(std::uint8_t pcAddress) {
  std::lock_guard<std::mutex> lk(lock_);
  std::vector<Telegram> out;
  // Stable, so both those taken and those left keep the order they were sent in. From a queue for
  // PCs 0, 1, 0, PC 0 gets the first and third, and the second stays.
  auto keep = std::stable_partition(indications_.begin(), indications_.end(),
                                    [&](const Telegram& t) { return t.destination != pcAddress; });
  out.assign(std::make_move_iterator(keep), std::make_move_iterator(indications_.end()));
  indications_.erase(keep, indications_.end());
  return out;
}

void SimBus::SetIndicationListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lk(lock_);
  // Indications already waiting are not announced here; the next Notify does it.
  listener_ = std::move(listener);
}

void SimBus::Notify() {
  std::function<void()> listener;
  {
    std::lock_guard<std::mutex> lk(lock_);
    if (indications_.empty() || !listener_) return;
    // Copied under the lock but called without it, so the listener may itself call TakeIndications
    // or Request. A listener replaced at that moment may still be called once more.
    listener = listener_;
  }
  listener();
}

}  // namespace plc
