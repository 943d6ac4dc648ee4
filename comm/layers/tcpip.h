// The TCP transport layer: the lowest layer of every stack that reaches its
// peer over TCP (under RFC1006, ZV and ZVPro). Keeps up to 16 connections per
// device, each active or listening, served by one worker thread that turns
// socket readiness into events for the layer above. Built by the device open.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "comm/framework/kv_thread.h"
#include "comm/framework/layer.h"
#include "params/layer_para_record.h"
#include "platform/socket.h"

namespace comm {

class TCPIP : public Layer, public KVThread {
 public:
  static constexpr std::int32_t kIndexCount = 16;
  static constexpr std::int32_t kReceiveBufferSize = 33280;
  static constexpr std::int32_t kSendSlots = 32;
  static constexpr std::int32_t kSendSlotSize = 1040;
  static constexpr std::int32_t kSendRingSize = kSendSlots * kSendSlotSize;
  static constexpr std::uint32_t kRecordSize =
      params::kLayerParaHeaderSize + sizeof(params::TcpipParaEntry) * kIndexCount;

  // Connection states of an index.
  static constexpr std::int32_t kStateClosed = 0;
  static constexpr std::int32_t kStatePending = 1;  // connect under way, or listening
  static constexpr std::int32_t kStateConnected = 3;

  // Mailbox messages {index, data, length} that the worker thread turns
  // into eWriteOK and eWriteError.
  static constexpr std::uint32_t TCPIP_WRITE_OK = 20007;
  static constexpr std::uint32_t TCPIP_WRITE_ERROR = 20008;

  // How long the worker waits in one select, and for its mailbox when it
  // has no socket.
  static constexpr std::uint32_t kSelectWaitMs = 100;
  static constexpr std::uint32_t kIdleWaitMs = 10;
  // The one bound of the send path: how long a sender without a hold of the
  // device lock waits for free slots in its index's send ring, and how long
  // a message may wait for its socket to take it after its first try (then
  // the connection ends). A waiting sender looks again every kSendRecheck.
  static constexpr std::chrono::milliseconds kSendBound{10000};
  static constexpr std::chrono::milliseconds kSendRecheck{100};

  // Takes one use of the process's socket library table (the first use
  // starts Winsock 2.2), then starts the worker thread, which serves the
  // sockets once the device's open event comes.
  explicit TCPIP(std::int32_t devNr);
  // Stops the worker thread first (the caller holds no device lock), then
  // closes every socket under the device lock and gives its use of the
  // socket library back (the last use cleans Winsock up); the buffers go last.
  ~TCPIP() override;

  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override;
  // Stops the worker thread.
  trl::Result Close() override;
  // Kinds eTOF_Connect and eTOF_Disconnect release the index.
  void TOF(std::int32_t index, std::int32_t kind) override;
  // 0 when the index is already in use, 1 when the connection (or the
  // listening) is under way or made, TRL_ERR_BAD_PARAM when it failed.
  trl::Result Connect(std::int32_t index) override;
  trl::Result Disconnect(std::int32_t index) override;
  // data is a list of SendPiece, length their number. The pieces are
  // gathered into the index's send ring at once, in the order of the calls;
  // the bytes leave in that order. When the ring is full and the caller
  // holds the device lock (its slots come free only under that lock), a
  // send with kSendMayRetry takes nothing, raises nothing and answers
  // kNoRoom; any other fails at once. A caller without a hold waits for
  // free slots up to kSendBound. No thread waits for
  // socket room: the sender writes what the socket takes, and what it does
  // not take stays in the ring for the worker, which sends it once the
  // socket has room; a message not gone kSendBound after its first try
  // ends the connection (eWriteError). Around send() this
  // layer lets go of its own hold of the device lock only: a caller that
  // holds the lock itself keeps it. So do the sends of the worker's own
  // pass, which are written at once, and those of a thread that calls Send
  // under its own hold with no PassScope open; under an open PassScope the
  // bytes leave when it ends, after the hold. The outcome comes as eWriteOK
  // or eWriteError before Send returns, unless the socket was full (the
  // worker raises it), another thread is sending the index's earlier
  // messages (it sends this one after them and raises its outcome) or a
  // PassScope is open on a thread other than the worker (the bytes leave
  // when it ends); none when the connection ended before the bytes left
  // (its loss was reported then).
  trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                   std::int32_t flag) override;

  // Takes the record 0x20001 for idle indexes; the lowest layer passes the
  // list nowhere.
  trl::Result SetParas(const void* list, std::int32_t length) override;
  // Passive mode for every index; the lowest idle index starts listening.
  trl::Result SetMode(std::int32_t mode) override;
  // Closes the index's socket; in passive mode an index listens again when
  // none does.
  virtual trl::Result DisconnectIntern(std::int32_t index);

  // The index's entry of the layer's record copy (under the device lock).
  params::TcpipParaEntry Entry(std::int32_t index) const;
  // The index's connection state (kStateClosed, ...), under the device lock.
  std::int32_t State(std::int32_t index) const;
  std::int32_t ListeningIndex() const;
  // Messages of the index gathered into its send ring and not yet sent.
  std::int32_t Unsent(std::int32_t index) const;

  // Whether this layer holds the process's socket library (started Winsock).
  bool SocketsReady() const { return m_SocketsHeld; }

 protected:
  std::uint32_t ThreadFunc() override;

 private:
  // The send state of one index: its ring of kSendSlots slots and the
  // messages gathered into it and not yet sent, oldest first. Who owns what:
  // - All of it is read and written under the device lock.
  // - A message's slots are its sender's from TakeSlots until the layer
  //   above has seen the message's outcome, or the message was dropped
  //   unsent; no other message is gathered into them meanwhile, even after
  //   the connection has gone (bit n of slotsOwned: slot n).
  // - One thread at a time sends the messages (draining, drainer) and moves
  //   the head's progress; others only add theirs behind. It lets go of its
  //   own hold of the device lock around send() only; the index's call lock
  //   keeps the socket meanwhile.
  // - A message belongs to the connection (generation) it was gathered on.
  //   Once that connection has ended it is dropped unsent and raises no
  //   outcome: the loss went up with the end (or the caller ended the
  //   connection itself), and an outcome now would reach the index's next
  //   connection, which cannot tell it from its own.
  struct SendState {
    struct Outgoing {
      std::int32_t first = 0;
      std::int32_t slots = 0;
      std::int32_t length = 0;
      std::uint32_t generation = 0;
    };
    std::int32_t nextSlot = 0;
    std::uint32_t slotsOwned = 0;
    Outgoing outgoing[kSendSlots];
    std::int32_t head = 0;   // the oldest message
    std::int32_t count = 0;  // messages gathered and not yet sent
    bool draining = false;
    std::thread::id drainer;
    // The oldest message: whether a send of it was tried, the bytes of it
    // that left, and when it must have left (the connection ends then).
    bool headStarted = false;
    std::int32_t headSent = 0;
    std::chrono::steady_clock::time_point headDeadline{};
  };

  struct IndexState {
    // Held shared around every send() and recv() (recv() always outside the
    // device lock, send() outside this layer's hold of it), and taken alone
    // (inside the device lock) by whoever gives the index a new socket or
    // closes its own: a socket is never closed, and its handle never given
    // to another connection, while such a call uses it. A send and a recv
    // do not wait for each other: a sender that
    // loses its CPU inside send() (the peer it wakes on loopback may take it)
    // does not hold the worker's recv() back. Nothing else is taken while it
    // is held.
    std::shared_mutex callLock;
    platform::sock::Socket socket = platform::sock::kInvalidSocket;
    platform::sock::SockAddrIn address{};
    std::int32_t state = kStateClosed;
    bool listening = false;  // the socket listens (state 1 of a passive entry)
    // Bumped whenever the index gets a new socket or loses its own, so that
    // work prepared outside the device lock can tell the socket it saw is gone.
    // Written under the device lock and the call lock, read under either.
    std::uint32_t generation = 0;
    std::int32_t held = 0;  // bytes in the receive buffer
    SendState send;
    // A listening index accepts only this peer (network order; 0 anyone).
    std::uint32_t partner = 0;
    // The entry's host text was written by an accept, not by the parameters.
    bool hostFromPeer = false;
  };

  bool ValidIndex(std::int32_t index) const { return index >= 0 && index < kIndexCount; }
  std::uint8_t* ReceiveBuffer(std::int32_t index) const;
  std::uint8_t* SendSlot(std::int32_t index, std::int32_t slot) const;

  // Closes the index's socket and forgets it (device lock held).
  void CloseSocket(IndexState& st);
  // Makes s the index's socket, the old one closed (device lock held).
  void SetSocket(IndexState& st, platform::sock::Socket s);
  // Takes `slots` free consecutive slots of the index's ring for a sender,
  // from the next slot on; -1 when there are none (device lock held).
  std::int32_t TakeSlots(IndexState& st, std::int32_t slots);
  // Sends the index's outgoing messages in order and raises their outcomes,
  // unless another thread does already, up to a socket that is full (lock:
  // this layer's hold of the device lock, let go around the system calls;
  // a hold of the caller's beneath it stays).
  void Drain(std::int32_t index, std::unique_lock<std::recursive_mutex>& lock);
  // Sends what the socket takes of the oldest message without waiting for
  // room; the socket error (0 when all left), -1 when the connection ended
  // meanwhile, kLeftInRing when the socket is full and the rest waits in the
  // ring for the worker (the message's bound not yet reached).
  static constexpr int kLeftInRing = -2;
  int Transmit(std::int32_t index, const SendState::Outgoing& m,
               std::unique_lock<std::recursive_mutex>& lock);
  // Gives back the slots of the messages, oldest first, of a connection that
  // has ended, unless a thread is sending them (device lock held).
  void DropEnded(std::int32_t index);
  // Drain under a hold of its own (the end of a PassScope): layer 5 hands a
  // job's bytes down under its hold of the device lock (so that jobs leave
  // in the order they started and the job's data is read while the job is
  // its), and the system calls happen after that hold.
  static void DrainDeferred(void* layer, std::uintptr_t index, std::uintptr_t);
  void DisconnectAll(std::int32_t index);
  void ChooseNextListener(std::int32_t accepted);

  // What one recv() outside the device lock brought: bytes (count > 0), an
  // orderly close (0), a failure (-1 with its error), or nothing because the
  // socket would block or is no longer the one read.
  struct Intake {
    bool read = false;
    int count = 0;
    int error = 0;
  };
  // Reads into the index's receive buffer behind the `held` bytes, without
  // the device lock, if the index still has the socket of that generation.
  // Polling: only when bytes are waiting.
  Intake ReadSocket(std::int32_t index, std::uint32_t generation, std::int32_t held,
                    bool polling);

  // The worker's handling of one ready socket (device lock held).
  void Accept(std::int32_t index);
  void ConnectDone(std::int32_t index, bool failed, int error);
  void Receive(std::int32_t index, bool polling, const Intake& in);
  void HandleMessage(const TRLMESSAGE& m);



  params::LayerParaRecordHeader m_RecordHead{};
  params::TcpipParaEntry m_Entries[kIndexCount] = {};
  IndexState m_Index[kIndexCount];
  std::int32_t m_ListenIndex = -1;
  bool m_Passive = false;
  // Set by the destructor: a closed index must not start listening again.
  bool m_Closing = false;
  // Set once at construction when the socket library table was loaded.
  bool m_SocketsHeld = false;
  // Signalled whenever a sender's slots come free, for a sender that found
  // none.
  std::mutex m_FreedLock;
  std::condition_variable m_Freed;
  std::uint64_t m_FreedCount = 0;
  std::unique_ptr<std::uint8_t[]> m_ReceiveBuffers;
  std::unique_ptr<std::uint8_t[]> m_SendRings;
};

}  // namespace comm
