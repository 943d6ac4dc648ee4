/*
 * Ties the layer under test to a simulated bus: a Send becomes a telegram, and the station's reply
 * and its own indications come back up as events. Connect looks up the station's status on the bus
 * and picks a mode and a pair of SAPs, which later decide how replies are read and where
 * indications belong. Connection state, settings and queued events share m_Lock, which is released
 * before the bus or the upper layer is called. Deliver puts events into one queue so that they go
 * up one at a time.
 */
#include "tests/support/fdl_fake.h"

#include <cstring>
#include <utility>


namespace testkit {

namespace {

// Sends of this thread in progress: their own bus indications are taken
// after their reply, not by the bus's listener.
thread_local int t_InSend = 0;

// Connect checks against this before it narrows the station to eight bits; without the check 300
// would be taken for station 44.
constexpr std::int32_t kStations = 128;

// The bytes are in the host's order, so the receiver can copy them straight back into a 32-bit
// integer.
std::vector<std::uint8_t> U32(std::uint32_t v) {
  std::vector<std::uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

}  // namespace

FdlFake::FdlFake(std::int32_t devNr, plc::SimBus& bus, std::shared_ptr<CallLog> log)
    : FakeLayer(devNr, "fdl", std::move(log)), m_Bus(bus) {
  // The listener holds a bare this, and the destructor takes it off the bus again, so the bus must
  // outlive this layer.
  m_Bus.SetIndicationListener([this] {
    if (t_InSend > 0) return;
    std::vector<Event> events;
    TakeIndications(events);
    Deliver(std::move(events));
  });
}

FdlFake::~FdlFake() { m_Bus.SetIndicationListener(nullptr); }

void FdlFake::SetPpi(bool ppi, bool advanced) {
  std::lock_guard<std::mutex> lk(m_Lock);
  m_Ppi = ppi;
  m_Advanced = advanced;
}

void FdlFake::SetConnectLater(bool later) {
  std::lock_guard<std::mutex> lk(m_Lock);
  m_ConnectLater = later;
}

// Switching this off affects later sends only; confirmations already held wait for ConfirmHeld.
void FdlFake::SetHoldConfirmations(bool hold) {
  std::lock_guard<std::mutex> lk(m_Lock);
  m_Hold = hold;
}

void FdlFake::ConfirmHeld() {
  std::vector<Event> held;
  {
    std::lock_guard<std::mutex> lk(m_Lock);
    held.swap(m_Held);
  }
  // Called after the lock is released, because Deliver takes m_Lock itself.
  Deliver(std::move(held));
}

void FdlFake::RaiseIdleTime(std::int32_t index, std::uint32_t ms) {
  Deliver({Event{index, eIdleTime, U32(ms)}});
}

void FdlFake::RaiseConnectError(std::int32_t index) { Deliver({Event{index, eConnectError, {}}}); }

void FdlFake::RaiseClosedOK(std::int32_t index) { Deliver({Event{index, eClosedOK, {}}}); }

void FdlFake::RaiseClosedError(std::int32_t index) {
  {
    // Resets all connections, not just the given index, and their stations with them, while the
    // event goes up for that index alone.
    std::lock_guard<std::mutex> lk(m_Lock);
    for (Conn& c : m_Conn) c = Conn{};
  }
  Deliver({Event{index, eClosedError, {}}});
}

std::int32_t FdlFake::ModeOf(std::int32_t index) const {
  std::lock_guard<std::mutex> lk(m_Lock);
  return ValidIndex(index) ? m_Conn[index].mode : -1;
}

trl::Result FdlFake::SetConnParas(std::int32_t index, std::int32_t station, std::int32_t rack,
                                  std::int32_t slot, std::int32_t connType,
                                  std::int32_t callingTsap, std::intptr_t valueA,
                                  std::int32_t valueB) {
  const trl::Result r = FakeLayer::SetConnParas(index, station, rack, slot, connType, callingTsap,
                                                valueA, valueB);
  std::lock_guard<std::mutex> lk(m_Lock);
  // The station is stored whatever result was scripted; Connect reads it from here.
  if (ValidIndex(index)) m_Conn[index].station = station;
  return r;
}

trl::Result FdlFake::Connect(std::int32_t index) {
  const trl::Result recorded = FakeLayer::Connect(index);
  // A scripted failure ends the call before the bus is asked or any state changes.
  if (trl::Failed(recorded)) return recorded;
  std::int32_t station;
  bool ppi, advanced, later;
  {
    std::lock_guard<std::mutex> lk(m_Lock);
    if (!ValidIndex(index)) return trl::TRL40_ERROR_NO_RESOURCES;
    station = m_Conn[index].station;
    ppi = m_Ppi;
    advanced = m_Advanced;
    later = m_ConnectLater;
  }
  if (station < 0 || station >= kStations) return trl::TRL40_ERROR_NO_RESOURCES;
  std::int32_t mode;
  switch (m_Bus.Status(static_cast<std::uint8_t>(station))) {
    case plc::kLifeActive:
      if (ppi) return trl::TRL40_CONNECTION_CLOSED;  // no master connections on PPI
      mode = 0;
      break;
    case plc::kLifePassive:
      // A passive station gives mode 1 without PPI, 2 with PPI and 3 with advanced PPI.
      mode = ppi ? (advanced ? 3 : 2) : 1;
      break;
    case plc::kLifeReady:
      return trl::TRL_ERR_L2_STATION;
    default:
      return trl::TRL_ERR_CONNECT_FAILED;
  }
  {
    std::lock_guard<std::mutex> lk(m_Lock);
    Conn& c = m_Conn[index];
    c.mode = mode;
    switch (mode) {
      case 0:
        // Each index gets a local SAP of its own, so TakeIndications can get the index back by
        // subtraction.
        c.localSap = static_cast<std::uint8_t>(kFirstMasterSap + index);
        c.remoteSap = 0;  // the station's first telegram names it
        break;
      case 2:
        c.localSap = plc::kSapPpi;
        c.remoteSap = plc::kSapPpi;
        break;
      // Modes 1 and 3 share one local SAP across connections; the station address tells their
      // indications apart.
      default:
        c.localSap = plc::kSapSlavePc;
        c.remoteSap = plc::kSapSlave;
        break;
    }
  }
  // The mode goes up as a single byte ahead of eConnectOK, so the upper layer knows it before the
  // connection counts as open.
  const Event msg{index, eMsg, {static_cast<std::uint8_t>(mode)}};
  const Event up{index, eConnectOK, {}};
  // Here the fake's own thread raises both events, so it must have been started.
  if (later) {
    RaiseFromThread(msg);
    RaiseFromThread(up);
    return kPending;
  }
  Deliver({msg, up});
  return 0;
}

trl::Result FdlFake::Disconnect(std::int32_t index) {
  const trl::Result recorded = FakeLayer::Disconnect(index);
  if (trl::Failed(recorded) || !ValidIndex(index)) return recorded;
  {
    std::lock_guard<std::mutex> lk(m_Lock);
    const std::int32_t station = m_Conn[index].station;
    m_Conn[index] = Conn{};
    // The station survives, so the index can be connected again without another SetConnParas.
    m_Conn[index].station = station;
  }
  Deliver({Event{index, eClosedOK, {}}});
  return 0;
}

trl::Result FdlFake::Send(std::int32_t index, const void* data, std::int32_t length,
                          std::int32_t flag) {
  const trl::Result recorded = FakeLayer::Send(index, data, length, flag);
  if (trl::Failed(recorded)) return recorded;
  Conn conn;
  {
    std::lock_guard<std::mutex> lk(m_Lock);
    if (!ValidIndex(index) || m_Conn[index].mode < 0) return trl::TRL40_NOT_CONNECTED;
    // Works on a copy so that the lock is not held during the bus call; SAPs learned from the
    // reply are written to m_Conn, not to this copy.
    conn = m_Conn[index];
  }
  Bytes sent;
  if (data != nullptr && length > 0) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    sent.assign(p, p + length);
  }
  plc::Telegram t;
  t.destination = static_cast<std::uint8_t>(conn.station);
  t.source = kOwnAddress;
  t.dsap = conn.remoteSap;
  t.ssap = conn.localSap;
  // Bit 0 of flag selects high priority and bit 1 a whole message, so flag 3 asks for both.
  t.fc = (flag & 1) != 0 ? plc::fdl::kFcSrdHigh : plc::fdl::kFcSrdLow;
  t.data = sent;

  std::vector<Event> events;
  ++t_InSend;
  constexpr std::int32_t kWholeMessage = 2;
  if ((flag & kWholeMessage) != 0 && conn.mode == 0 && !sent.empty()) {
    // As an adapter does for S7PGPlus: the transport runs below, the
    // message goes whole and its answer comes up whole.
    const std::vector<Bytes> answers = m_Bus.AnswerMessage(t);
    Confirm(events, index, sent);
    for (const Bytes& a : answers) events.push_back(Event{index, eReadOK, a});
  } else {
    OnReply(events, index, conn, sent, m_Bus.Request(t));
  }
  --t_InSend;
  // Taken after the reply's events are in the list, so the answer to this send goes up before
  // anything the station sent by itself.
  TakeIndications(events);
  Deliver(std::move(events));
  return 0;
}

// A held confirmation leaves the usual order: the reply's eReadOK can then go up before the
// eWriteOK of its send.
void FdlFake::Confirm(std::vector<Event>& out, std::int32_t index, const Bytes& sent) {
  if (sent.empty()) return;  // an empty send is a poll; nothing to confirm
  Event e{index, eWriteOK, sent};
  std::lock_guard<std::mutex> lk(m_Lock);
  if (m_Hold) {
    m_Held.push_back(std::move(e));
  } else {
    out.push_back(std::move(e));
  }
}

void FdlFake::OnReply(std::vector<Event>& out, std::int32_t index, const Conn& conn,
                      const Bytes& sent, const plc::Reply& reply) {
  const bool data = reply.status == plc::fdl::kDataLow || reply.status == plc::fdl::kDataHigh;
  // Nothing to read in these cases. Past this test a data reply has at least one byte, which the
  // reads of d[0] below rely on.
  if (reply.status == plc::fdl::kNoData || reply.status == plc::fdl::kOk ||
      (data && reply.data.empty())) {
    Confirm(out, index, sent);
    return;
  }
  if (!data) {
    // The station did not take it: a connect request comes back refused, a
    // DR as closed, anything else ends the connection.
    if (!sent.empty() && (sent[0] == plc::pg::kCR || sent[0] == plc::pg::kW)) {
      Confirm(out, index, sent);
      out.push_back(Event{index, eReadOK, {plc::pg::kRefused}});
    } else if (!sent.empty() && sent[0] == plc::pg::kDR && conn.mode == 0) {
      Confirm(out, index, sent);
      out.push_back(Event{index, eReadOK, {plc::pg::kDC}});
    } else {
      out.push_back(Event{index, eClosedOK, {}});
    }
    return;
  }
  Bytes d = reply.data;
  if (conn.mode == 1 || conn.mode == 3) {
    if (d[0] == plc::pg::kV) {
      constexpr std::uint32_t kIdleUnitMs = 10;
      if (d.size() > 1) {
        std::lock_guard<std::mutex> lk(m_Lock);
        m_Conn[index].remoteSap = d[1];
      }
      if (d.size() >= 4) {
        // Bytes 2 and 3 hold the time, high byte first, in units of 10 ms: 1 and 44 give 300
        // units, or 3000 ms.
        out.push_back(Event{index, eIdleTime, U32((d[2] * 256u + d[3]) * kIdleUnitMs)});
      }
      // This reply is used up here: the write is confirmed, but no eReadOK follows.
      Confirm(out, index, sent);
      return;
    }
    if (d[0] == plc::pg::kW) {
      bool first = false;
      {
        std::lock_guard<std::mutex> lk(m_Lock);
        // While the remote SAP is still the general one, byte 1 names the SAP for further
        // telegrams. Only the reply that brings it in confirms the write here.
        if (m_Conn[index].remoteSap == plc::kSapSlave && d.size() > 1) {
          m_Conn[index].remoteSap = d[1];
          first = true;
        }
      }
      if (first) Confirm(out, index, sent);
    } else if (d[0] == plc::pg::kH && d.size() > 1) {
      d[1] = reply.status;  // the station's reply status: more waiting or not
    }
  } else if (conn.mode == 0) {
    Confirm(out, index, sent);
  }
  // Where a confirmation was added above, it stands before this event. In mode 2 no eWriteOK is
  // raised for a data reply.
  out.push_back(Event{index, eReadOK, std::move(d)});
}

void FdlFake::TakeIndications(std::vector<Event>& out) {
  for (plc::Telegram& t : m_Bus.TakeIndications(kOwnAddress)) {
    std::int32_t index = -1;
    {
      std::lock_guard<std::mutex> lk(m_Lock);
      // A SAP in this range names the index directly: kFirstMasterSap + 2 belongs to index 2.
      // Others are searched by local SAP and sending station together.
      if (t.dsap >= kFirstMasterSap && t.dsap < kFirstMasterSap + kConnections) {
        index = t.dsap - kFirstMasterSap;
      } else {
        for (std::int32_t i = 0; i < kConnections; ++i) {
          if (m_Conn[i].localSap == t.dsap && m_Conn[i].station == t.source) {
            index = i;
            break;
          }
        }
      }
      if (index < 0 || m_Conn[index].mode < 0) continue;  // no connection: dropped
      // Zero means not yet known, as Connect sets it in mode 0; the first telegram's source SAP
      // becomes the target of later sends.
      if (m_Conn[index].remoteSap == 0) m_Conn[index].remoteSap = t.ssap;
    }
    out.push_back(Event{index, eReadOK, std::move(t.data)});
  }
}

// A handler that sends from inside its CallBack gets here again. The inner call only queues its
// events and returns, and the outer loop raises them once the handler is done, so handlers are not
// nested and the order holds.
void FdlFake::Deliver(std::vector<Event> events) {
  {
    std::lock_guard<std::mutex> lk(m_Lock);
    for (Event& e : events) m_Out.push_back(std::move(e));
    // Another raise in progress (on this thread further up, or on another
    // thread) takes these in their turn.
    if (m_Raising) return;
    m_Raising = true;
  }
  for (;;) {
    Event e;
    {
      std::lock_guard<std::mutex> lk(m_Lock);
      if (m_Out.empty()) {
        // Cleared under the same lock as the empty check; otherwise an event queued in between
        // would find m_Raising set and be left lying.
        m_Raising = false;
        return;
      }
      e = std::move(m_Out.front());
      m_Out.pop_front();
    }
    // Raised without m_Lock, since the receiver may call Connect, Send or Disconnect, which take
    // it.
    Raise(e);
  }
}

}  // namespace testkit
