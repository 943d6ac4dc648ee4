// One connection of a simulated S7 station on an MPI/PROFIBUS/PPI bus, free of
// any framing: it takes the S7PG transport packets that reach it (the data of
// one FDL telegram each, empty for a poll) and gives back what it sends,
// answering the S7 PDUs through a shared S7Responder. The simulated bus
// (SimBus) carries its packets for the adapter, USB, serial and board
// simulators and for the layer tests' FDL fake.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "standins/plc/s7_responder.h"

namespace plc {

// How the station takes part in the S7 transport: an active master (connect
// request and confirm, credit-windowed fragments), a passive station (the
// slave protocol of letters W, Q, X, H, I, also with two-byte polls) or a PPI
// station (raw messages, answered when polled).
enum class StationKind { kActive, kPassive, kPpi };

// Packet codes and letters of the transport.
namespace pg {
inline constexpr std::uint8_t kCR = 0xE0;
inline constexpr std::uint8_t kCC = 0xD0;
inline constexpr std::uint8_t kSC = 0x05;
inline constexpr std::uint8_t kDR = 0x80;
inline constexpr std::uint8_t kDC = 0xC0;
inline constexpr std::uint8_t kDataMore = 0xF0;
inline constexpr std::uint8_t kDataLast = 0xF1;
inline constexpr std::uint8_t kAckData = 0xB0;
inline constexpr std::uint8_t kV = 0x56;
inline constexpr std::uint8_t kW = 0x57;
inline constexpr std::uint8_t kQ = 0x51;
inline constexpr std::uint8_t kX = 0x58;
inline constexpr std::uint8_t kH = 0x48;
inline constexpr std::uint8_t kI = 0x49;
inline constexpr std::uint8_t kRefused = 0x80;
inline constexpr std::uint8_t kRejected = 0xD1;
inline constexpr std::uint8_t kCloseDown = 0xD7;  // the PC's layer closes below
inline constexpr std::uint8_t kClosed = 0xD8;     // as X: the peer closed
inline constexpr std::size_t kFragmentData = 240;
inline constexpr std::size_t kMaxQData = 255;
}  // namespace pg

struct StationOptions {
  StationKind kind = StationKind::kActive;
  std::uint8_t credit = 7;           // active: the credit of its SC (1 or 7)
  std::uint8_t sap = 0x33;           // passive: its SAP, named in V and W
  bool sendV = false;                // passive: answers W first with V, then W
  std::uint16_t idleTime10ms = 500;  // passive: the idle time V names, in 10 ms
  bool refuseConnect = false;        // active: DR for the CR; passive: 0x80 for W
  int closeAfter = -1;               // messages answered before it closes; -1 never
  std::uint8_t closeWith = pg::kCloseDown;  // passive: 0xD7, 0xD8 or X; active: DR
  int rejectAfter = -1;              // passive: messages answered before 0xD1
  // Active: how it numbers its data packets, as peers differ: the byte of
  // the first after a connect, the byte that follows 255 (0 or 1), and
  // whether a new connection goes on from where the last one stopped.
  std::uint8_t firstSequence = 0;
  std::uint8_t sequenceAfter255 = 1;
  bool sequenceAcrossConnections = false;
  // Active: the data packet of this count on a connection (from 0) is lost
  // on the bus: never sent, its sequence byte used; -1 none.
  int loseDataPacket = -1;
  // Active: the PC's B0 of this count on a connection (from 0) is lost on
  // the bus: the station never sees it; -1 none.
  int loseAck = -1;
  // Active: a DR of the PC is answered with DC; false: the station closes
  // without one, as a station that has gone or ignores it.
  bool answerDr = true;
  // Active: its own DR crosses the PC's: a DR of the PC is met with the
  // station's DR, and the station holds the connection until the PC's DC.
  bool crossDr = false;
};

// The sequence byte an active station's next connection goes on from, when
// its connections count on (StationOptions::sequenceAcrossConnections);
// shared by the connections of one station.
struct SequenceCarry {
  bool set = false;
  std::uint8_t next = 0;
};

// What one packet brought forth.
struct StationOutput {
  // Passive and PPI: the data of the reply to the telegram (empty: none).
  std::vector<std::uint8_t> reply;
  // Passive and PPI: more answers wait behind this reply (a high-priority
  // reply, which tells the PC to poll again at once).
  bool more = false;
  // Active: the packets it sends on its own, in order.
  std::vector<std::vector<std::uint8_t>> sends;
};

class BusStation {
 public:
  using Bytes = std::vector<std::uint8_t>;

  BusStation(std::shared_ptr<S7Responder> responder, StationOptions options,
             std::shared_ptr<SequenceCarry> carry = nullptr);

  StationOutput Receive(const Bytes& packet);
  // For adapters that carry whole messages and run the transport themselves:
  // the answer to one S7 PDU, as the station's sends (the answer, or a DR
  // when the station closes instead).
  StationOutput AnswerMessage(const Bytes& pdu);
  // The station closes the connection now: an active one sends DR, a passive
  // one gives its closing packet as the next reply.
  StationOutput Close();

  bool Connected() const { return state_ == State::kConnected; }
  // S7 messages answered so far.
  int Messages() const { return messages_; }

 private:
  enum class State { kIdle, kConfirmSent, kConnected, kClosing, kClosed };

  StationOutput ReceiveActive(const Bytes& p);
  StationOutput ReceivePassive(const Bytes& p);
  StationOutput ReceivePpi(const Bytes& p);
  // The station's closeAfter count is reached: it closes in place of the
  // next answer.
  bool ClosesNow() const;
  void ResetTransfer();
  // Active: sends the queued answers' fragments as far as the PC's window
  // and the last confirmation allow.
  void Pump(StationOutput& out);
  std::uint8_t NextSequence();
  Bytes ClosingPacket() const;
  // Passive and PPI: the reply to a poll from what waits.
  void ReplyFromPending(StationOutput& out);

  const std::shared_ptr<S7Responder> responder_;
  const StationOptions options_;
  const std::shared_ptr<SequenceCarry> carry_;
  State state_ = State::kIdle;
  int messages_ = 0;
  Bytes received_;                // active: the fragments of a message so far
  std::deque<Bytes> answers_;     // active: answers waiting to leave
  std::size_t answerSent_ = 0;    // active: bytes of answers_.front() sent
  int fragmentsInWindow_ = 0;     // active: F0 sent since the last confirmation
  bool awaitingAck_ = false;      // active: an F1 waits for its B0
  std::uint8_t peerWindow_ = 1;   // active: the PC's credit from its SC
  std::uint8_t sequence_ = 0;     // active: sequence byte of the next fragment
  int dataPackets_ = 0;           // active: data packets numbered on this connection
  int acks_ = 0;                  // active: the PC's B0s on this connection
  Bytes lastData_;                // active: the last F1 sent, while its B0 is awaited
  bool ackLost_ = false;          // active: that B0 was lost: the F1 goes again
  std::deque<Bytes> pending_;     // passive and PPI: replies waiting for polls
};

}  // namespace plc
