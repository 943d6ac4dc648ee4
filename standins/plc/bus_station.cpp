#include "standins/plc/bus_station.h"

#include <algorithm>
#include <utility>

namespace plc {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The largest message a station joins; a PC that sends more is cut off.
constexpr std::size_t kMaxMessage = 1024;
// The fixed bytes of X, its disconnect.
const Bytes kXPacket{pg::kX, 0x01, 0x2D, 0x00};
// W bytes 8 to 11 (the connection information) come back in the station's W
// at bytes 4 to 7, so that the PC reads back what it gave.
constexpr std::size_t kWInfoAt = 8;
constexpr std::size_t kWInfoLength = 4;
// Q: letter, two zero bytes, the count, then the data.
constexpr std::size_t kQHeader = 4;
// Status letter of a poll's reply when nothing waits.
const Bytes kIdleReply{pg::kH, 0x00};

}  // namespace

BusStation::BusStation(std::shared_ptr<S7Responder> responder, StationOptions options,
                       std::shared_ptr<SequenceCarry> carry)
    : responder_(std::move(responder)), options_(options), carry_(std::move(carry)) {}

StationOutput BusStation::Receive(const Bytes& packet) {
  switch (options_.kind) {
    case StationKind::kActive:
      return ReceiveActive(packet);
    case StationKind::kPassive:
      return ReceivePassive(packet);
    case StationKind::kPpi:
      return ReceivePpi(packet);
  }
  return {};
}

bool BusStation::ClosesNow() const {
  return options_.closeAfter >= 0 && messages_ >= options_.closeAfter;
}

std::uint8_t BusStation::NextSequence() {
  const std::uint8_t s = sequence_;
  sequence_ = sequence_ == 0xFF ? options_.sequenceAfter255 : static_cast<std::uint8_t>(sequence_ + 1);
  if (carry_ != nullptr) *carry_ = SequenceCarry{true, sequence_};
  return s;
}

Bytes BusStation::ClosingPacket() const {
  if (options_.kind == StationKind::kActive) return {pg::kDR};
  if (options_.closeWith == pg::kX) return kXPacket;
  if (options_.closeWith == pg::kClosed) return {pg::kClosed, kXPacket[1], kXPacket[2]};
  return {options_.closeWith};
}

StationOutput BusStation::Close() {
  StationOutput out;
  if (state_ == State::kClosed || state_ == State::kIdle) return out;
  if (options_.kind == StationKind::kActive) {
    out.sends.push_back(ClosingPacket());
    state_ = State::kClosing;
  } else {
    pending_.clear();
    pending_.push_back(ClosingPacket());
    state_ = State::kClosed;
  }
  return out;
}

StationOutput BusStation::AnswerMessage(const Bytes& pdu) {
  StationOutput out;
  if (state_ != State::kConnected) return out;
  if (ClosesNow()) return Close();
  ++messages_;
  Bytes answer = responder_->Answer(pdu);
  if (!answer.empty()) out.sends.push_back(std::move(answer));
  return out;
}

// --- active ------------------------------------------------------------------

void BusStation::ResetTransfer() {
  messages_ = 0;
  received_.clear();
  answers_.clear();
  answerSent_ = 0;
  fragmentsInWindow_ = 0;
  awaitingAck_ = false;
  peerWindow_ = 1;
  dataPackets_ = 0;
  acks_ = 0;
  lastData_.clear();
  ackLost_ = false;
  const bool carried =
      options_.sequenceAcrossConnections && carry_ != nullptr && carry_->set;
  sequence_ = carried ? carry_->next : options_.firstSequence;
}

StationOutput BusStation::ReceiveActive(const Bytes& p) {
  StationOutput out;
  if (p.empty()) return out;  // a poll or an empty send: nothing to do
  switch (p[0]) {
    case pg::kCR: {
      if (options_.refuseConnect) {
        out.sends.push_back({pg::kDR});
        state_ = State::kClosed;
        return out;
      }
      // A new connection: the confirm repeats the request's addressing.
      ResetTransfer();
      Bytes cc = p;
      cc[0] = pg::kCC;
      out.sends.push_back(std::move(cc));
      state_ = State::kConfirmSent;
      return out;
    }
    case pg::kSC:
      if (state_ == State::kConfirmSent) {
        peerWindow_ = p.size() > 1 && p[1] != 0 ? p[1] : 1;
        out.sends.push_back({pg::kSC, options_.credit});
        state_ = State::kConnected;
      } else if (state_ == State::kConnected) {
        fragmentsInWindow_ = 0;  // the PC confirmed our fragments
        Pump(out);
      }
      return out;
    case pg::kDataMore:
    case pg::kDataLast: {
      if (state_ != State::kConnected || p.size() < 2) return out;
      // The PC speaks on after the B0 for our last packet was lost: the
      // packet goes again, its sequence byte unchanged, as a station's own
      // repeat time would send it (a B0 that is not lost comes at once here).
      if (awaitingAck_ && ackLost_ && !lastData_.empty()) out.sends.push_back(lastData_);
      received_.insert(received_.end(), p.begin() + 2, p.end());
      if (received_.size() > kMaxMessage) {
        received_.clear();
        return Close();
      }
      if (p[0] == pg::kDataMore) {
        // With credit 1 every fragment is confirmed; with more the PC sends
        // on without waiting.
        if (options_.credit < 2) out.sends.push_back({pg::kSC, options_.credit});
        return out;
      }
      out.sends.push_back({pg::kAckData, options_.credit, p[1]});
      const Bytes message = std::move(received_);
      received_.clear();
      if (ClosesNow()) {
        out.sends.push_back({pg::kDR});
        state_ = State::kClosing;
        return out;
      }
      ++messages_;
      Bytes answer = responder_->Answer(message);
      if (!answer.empty()) answers_.push_back(std::move(answer));
      Pump(out);
      return out;
    }
    case pg::kAckData:
      // A B0 confirms the packet it names; a lost one is never seen.
      if (acks_++ == options_.loseAck) {
        ackLost_ = awaitingAck_;
        return out;
      }
      if (state_ == State::kConnected && awaitingAck_ && p.size() >= 3 && !lastData_.empty() &&
          p[2] == lastData_[1]) {
        awaitingAck_ = false;
        ackLost_ = false;
        lastData_.clear();
        fragmentsInWindow_ = 0;
        Pump(out);
      }
      return out;
    case pg::kDR:
      if (options_.crossDr && state_ == State::kConnected) {
        out.sends.push_back({pg::kDR});
        return out;
      }
      if (options_.answerDr) out.sends.push_back({pg::kDC});
      state_ = State::kClosed;
      return out;
    case pg::kDC:
      state_ = State::kClosed;
      return out;
    default:
      return out;
  }
}

void BusStation::Pump(StationOutput& out) {
  while (!awaitingAck_ && !answers_.empty() && fragmentsInWindow_ < peerWindow_) {
    const Bytes& answer = answers_.front();
    const std::size_t left = answer.size() - answerSent_;
    const bool last = left <= pg::kFragmentData;
    const std::size_t n = last ? left : pg::kFragmentData;
    Bytes f{last ? pg::kDataLast : pg::kDataMore, NextSequence()};
    const auto from = answer.begin() + static_cast<std::ptrdiff_t>(answerSent_);
    f.insert(f.end(), from, from + static_cast<std::ptrdiff_t>(n));
    if (last) lastData_ = f;
    if (dataPackets_++ != options_.loseDataPacket) out.sends.push_back(std::move(f));
    if (last) {
      answers_.pop_front();
      answerSent_ = 0;
      awaitingAck_ = true;
    } else {
      answerSent_ += n;
      ++fragmentsInWindow_;
    }
  }
}

// --- passive -------------------------------------------------------------------

void BusStation::ReplyFromPending(StationOutput& out) {
  if (pending_.empty()) {
    if (state_ == State::kConnected && options_.kind == StationKind::kPassive) {
      out.reply = kIdleReply;
    }
    return;
  }
  out.reply = std::move(pending_.front());
  pending_.pop_front();
  out.more = !pending_.empty();
}

StationOutput BusStation::ReceivePassive(const Bytes& p) {
  StationOutput out;
  if (p.empty() || p[0] == pg::kH || p[0] == pg::kI) {
    ReplyFromPending(out);
    return out;
  }
  switch (p[0]) {
    case pg::kW: {
      pending_.clear();
      if (options_.refuseConnect) {
        out.reply = {pg::kRefused};
        state_ = State::kClosed;
        return out;
      }
      state_ = State::kConnected;
      messages_ = 0;
      Bytes w{pg::kW, options_.sap, 0x00, 0x00};
      for (std::size_t i = 0; i < kWInfoLength; ++i) {
        w.push_back(kWInfoAt + i < p.size() ? p[kWInfoAt + i] : std::uint8_t{0});
      }
      if (options_.sendV) {
        out.reply = {pg::kV, options_.sap, static_cast<std::uint8_t>(options_.idleTime10ms >> 8),
                     static_cast<std::uint8_t>(options_.idleTime10ms)};
        pending_.push_back(std::move(w));
        out.more = true;
      } else {
        out.reply = std::move(w);
      }
      return out;
    }
    case pg::kQ: {
      if (state_ != State::kConnected) {
        out.reply = {pg::kRejected};
        return out;
      }
      if (p.size() < kQHeader || p[3] > p.size() - kQHeader) return out;  // torn: dropped
      if (options_.rejectAfter >= 0 && messages_ >= options_.rejectAfter) {
        out.reply = {pg::kRejected};
        return out;
      }
      if (ClosesNow()) {
        Close();
        ReplyFromPending(out);
        return out;
      }
      ++messages_;
      const Bytes message(p.begin() + kQHeader, p.begin() + kQHeader + p[3]);
      Bytes answer = responder_->Answer(message);
      if (answer.empty()) return out;
      if (answer.size() > pg::kMaxQData) {
        out.reply = {pg::kRejected};
        return out;
      }
      // The message is taken; its answer waits for the next poll.
      Bytes q{pg::kQ, 0x00, 0x00, static_cast<std::uint8_t>(answer.size())};
      q.insert(q.end(), answer.begin(), answer.end());
      pending_.push_back(std::move(q));
      return out;
    }
    case pg::kX:
      pending_.clear();
      state_ = State::kClosed;
      return out;
    default:
      return out;
  }
}

// --- PPI -------------------------------------------------------------------------

StationOutput BusStation::ReceivePpi(const Bytes& p) {
  StationOutput out;
  state_ = State::kConnected;  // PPI has no connect: a station is there or not
  if (p.empty()) {
    ReplyFromPending(out);
    return out;
  }
  ++messages_;
  Bytes answer = responder_->Answer(p);
  if (!answer.empty()) pending_.push_back(std::move(answer));
  return out;
}

}  // namespace plc
