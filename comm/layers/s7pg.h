// Layer 4 of every bus stack: carries the S7 connection layer's messages as a
// small transport protocol of its own inside the FDL telegrams of the layer-3
// below it (adapters, boards, the serial adapter). Speaks the master protocol
// (connect, credit-windowed fragments with confirmations, disconnect) and the
// three slave variants that layer 3 selects per connection with eMsg.
// S7PGPlus is the same layer for adapters that fragment and confirm
// themselves: it hands each message down whole. Built by the device open.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/framework/layer.h"
#include "params/layer_para_record.h"

namespace comm {

// The connection modes that layer 3 announces with eMsg before eConnectOK.
enum S7PGMode : std::int32_t {
  eMaster = 0,
  eSlave = 1,
  eSlavePPI = 2,
  eSlavePPIAdvanced = 3,
};

// The entry of record 0x40002: the connection type; its TSAP byte is this
// value + 1 unless SetConnParas gave one.
struct S7PGParaEntry {
  std::uint32_t connType;
};
static_assert(sizeof(S7PGParaEntry) == 4);

// The layer's packets, each carried as the data of one FDL telegram of the
// layer below: byte 0 is the packet code (master protocol) or letter
// (slave protocols).
struct S7PGPacket {
  // Packet codes of the master protocol (byte 0).
  static constexpr std::uint8_t kCR = 0xE0;
  static constexpr std::uint8_t kCCFirst = 0xD0;
  static constexpr std::uint8_t kCCLast = 0xDF;
  static constexpr std::uint8_t kSC = 0x05;
  static constexpr std::uint8_t kDR = 0x80;
  static constexpr std::uint8_t kDC = 0xC0;
  static constexpr std::uint8_t kDataMore = 0xF0;
  static constexpr std::uint8_t kDataLast = 0xF1;
  static constexpr std::uint8_t kDataConfirm = 0xB0;
  static constexpr std::int32_t kFragmentHead = 2;  // code, sequence

  // Packet letters of the slave protocol (byte 0).
  static constexpr std::uint8_t kW = 0x57;
  static constexpr std::uint8_t kQ = 0x51;
  static constexpr std::uint8_t kX = 0x58;
  static constexpr std::uint8_t kH = 0x48;
  static constexpr std::uint8_t kI = 0x49;
  static constexpr std::uint8_t kReadConfirm = 0x5E;   // '^'
  static constexpr std::uint8_t kWriteConfirm = 0x5F;  // '_'
  static constexpr std::uint8_t kRefused = 0x80;
  static constexpr std::uint8_t kRejected = 0xD1;
  static constexpr std::uint8_t kClose = 0xD7;
  static constexpr std::uint8_t kClosed = 0xD8;
  static constexpr std::uint8_t kReadL4Error = 0xDE;
  static constexpr std::uint8_t kWriteL4Error = 0xDF;
  static constexpr std::uint8_t kReqNextAsync = 0x0A;  // byte 1 of an H from the peer
  static constexpr std::int32_t kQHead = 4;
};

// The ends of a connection. Each but the last two is started by BeginEnd
// and cleared by ClearEnd; from its start the index takes no sends, and the
// end's event goes up once the layer below has let the lower index go (its
// closing event, or a release not pending), so that a connect made on
// hearing of it finds that index free below:
//
//   end                         mode    sends  lower index let go         event up
//   caller's disconnect         master  DR     peer's DC; our DC to a     eClosedOK (eClosedReqOK
//                                              crossing DR written; bound  when the peer's DR crossed)
//   caller's disconnect         slave   X      X written; bound            eClosedOK
//   caller's disconnect,        any     -      at once                     eClosedOK
//     connect not yet up
//   peer's DR                   master  DC     DC written; bound           eClosedReqOK
//   peer's X or 0xD8            slave   -      at once                     eClosedReqOK
//   our W refused               slave   -      at once                     eConnectError
//   failure found here (a       master  DR     as the caller's disconnect  eReadError
//     packet lost, too long)
//   failure reported from below master  DR     as the caller's disconnect  the failure, at once
//                               slave   X      as the caller's disconnect  (the hold ends silently)
//   lower index closed below    any     -      already                     eClosedOK, at once
//   every connection closed     any     -      already                     eClosedError, at once
//
// The bounds: kReleaseWaitMs from our packet written (the peer's answer),
// kReleaseWriteWaitMs from it handed down (a layer below that never
// confirms it), then kReleaseAnswerWaitMs for the release's answer. Nothing
// of an ended connection (a DC, an X written) ends one made since.
class S7PG : public Layer {
 public:
  static constexpr std::int32_t kIndexCount = 16;
  static constexpr std::uint32_t kRecordSize =
      params::kLayerParaHeaderSize + sizeof(S7PGParaEntry) * kIndexCount;
  static constexpr std::int32_t kMessageSize = 1024;   // one L5 or L4 slot
  static constexpr std::int32_t kReceiveSize = 1027;   // the joined message
  static constexpr std::int32_t kL5Slots = 32;
  static constexpr std::int32_t kL4Slots = 7;
  static constexpr std::int32_t kFragmentData = 240;
  static constexpr std::int32_t kMaxQData = 255;       // one length byte
  static constexpr std::uint32_t kIdleDefaultMs = 5000;
  static constexpr std::uint32_t kIdleMinMs = 100;
  static constexpr std::uint32_t kSlaveRepeatMs = 100;
  static constexpr std::uint32_t kPPIRepeatMs = 200;

  // The bounds of an end (see the table of ends below). From our DR written
  // by the layer below, the peer's DC may take kReleaseWaitMs before the
  // lower index is let go: a DC and a release take a few telegram cycles,
  // far below a second even on a 9.6 kbit/s bus with the bus layer's
  // retries, so a peer that is there is never cut short, and one that is
  // gone does not hold the index for good. The DR (or our DC, or our X) may
  // wait behind other telegrams in the layer below's ring: a 32-telegram
  // ring of full telegrams takes some 5 s to leave at 19.2 kbit/s, 10 s at
  // 9.6, so the lower index goes kReleaseWriteWaitMs after the packet was
  // handed down when the layer below never confirms it at all. Once the
  // index was let go, the layer below may take kReleaseAnswerWaitMs to
  // answer the release (its closing event) before the end goes up without
  // it: its own confirmations come in milliseconds, and it keeps the
  // index's SAP from any new connect until its release is done. Every end
  // reaches the caller long inside its own time-outs (a receive waits up to
  // the device's 30,000 ms).
  static constexpr std::uint32_t kReleaseWaitMs = 2000;
  static constexpr std::uint32_t kReleaseWriteWaitMs = 15000;
  static constexpr std::uint32_t kReleaseAnswerWaitMs = 2000;

  explicit S7PG(std::int32_t devNr);
  ~S7PG() override;

  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override;
  void Tick(bool flag) override;
  // True while an end waits for its release (the tick ends that wait at
  // its bounds), else as the layer below.
  bool WantsTick() override;
  void TOF(std::int32_t index, std::int32_t kind) override;
  trl::Result GetDirectPLC(std::int32_t index, void* answer) override;
  trl::Result GetLifeList(std::int32_t index, void* answer) override;
  trl::Result GetBusParas(std::int32_t index, void* answer) override;
  trl::Result ActivateSAP(std::int32_t index, std::int32_t sap, void* data) override;
  // The FDL and DP services of the bus go to the layer below as the SAP
  // activation does (TRL40_FUNC_NOT_IMPLEMENTED without one).
  trl::Result DeactivateSAP(std::int32_t index, std::int32_t sap) override;
  trl::Result FuncSRD(std::int32_t index, void* data, std::int32_t length) override;
  trl::Result ReadSlaveDiagnosis(std::int32_t station, void* data) override;
  trl::Result SetSlaveAddress(std::int32_t station, void* data) override;
  trl::Result Connect(std::int32_t index) override;
  // valueA/valueB: the caller's connection-information buffer and its length.
  trl::Result SetConnParas(std::int32_t index, std::int32_t station, std::int32_t rack,
                           std::int32_t slot, std::int32_t connType, std::int32_t callingTsap,
                           std::intptr_t valueA, std::int32_t valueB) override;
  trl::Result Disconnect(std::int32_t index) override;
  trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                   std::int32_t flag) override;
  trl::Result SetParas(const void* list, std::int32_t length) override;

  virtual trl::Result DisconnectIntern(std::int32_t index);
  // Each answers the bytes of the packet it consumed.
  virtual std::int32_t CheckPacketMaster(std::int32_t index, const std::uint8_t* p,
                                         std::int32_t n);
  virtual std::int32_t CheckPacketSlave(std::int32_t index, const std::uint8_t* p,
                                        std::int32_t n);
  virtual std::int32_t CheckPacketSlavePPI(std::int32_t index, const std::uint8_t* p,
                                           std::int32_t n);
  // Sends what the index's queue holds as far as the window allows; under
  // the device lock.
  virtual void SendL5Buff(std::int32_t index);

  // Read-outs for tests and traces; device lock inside.
  struct Counters {
    std::int32_t mode, state, connectCount, useCount, l5Used, l4Used, credit, window;
    std::uint8_t sequence;
    std::uint32_t idleTime;
  };
  Counters Read(std::int32_t index) const;

 protected:
  struct IndexState;

  bool ValidIndex(std::int32_t index) const { return index >= 0 && index < kIndexCount; }
  trl::Result Up(std::int32_t index, std::int32_t event, void* data, std::int32_t length);
  // Sends one packet down; kept ones first enter the L4 ring, so that an
  // answer raised inside the lower Send already finds them.
  trl::Result SendDown(std::int32_t index, const std::uint8_t* p, std::int32_t n,
                       std::int32_t flag);
  void Keep(IndexState& st, const std::uint8_t* p, std::int32_t n);
  void ConfirmOldest(IndexState& st);
  void ResetTransfer(IndexState& st);
  void SendMessageSlave(std::int32_t index, IndexState& st);
  void SendPoll(std::int32_t index, IndexState& st, std::uint8_t letter);

  bool m_Advanced = false;
  std::unique_ptr<IndexState[]> m_Index;

 private:
  // The calling and called TSAP bytes of the CR and W: the connection type
  // (SetConnParas', else the record's + 1), the calling TSAP value, rack
  // and slot.
  struct TsapBytes {
    std::uint8_t calling[2];
    std::uint8_t called[2];
  };
  TsapBytes ConnTsaps(std::int32_t index) const;
  void OnConnectOK(std::int32_t index);
  void SendConnectRequest(std::int32_t index);
  void SendW(std::int32_t index);
  void OnWriteOK(std::int32_t index, const std::uint8_t* p, std::int32_t n);
  // releasedBelow: the lower index is let go already; no DR goes down.
  void OnLost(std::int32_t index, std::int32_t event, void* data, std::int32_t length,
              bool releasedBelow = false);
  void ConnectFailed(std::int32_t index, const char* why);
  // A joined message outgrew the receive buffer: the connection ends.
  void ReceiveOverflow(std::int32_t index);
  // Ends the connection for a failure of what it receives, as a lost link
  // does (eReadError up).
  void CloseForReceive(std::int32_t index);
  // What becomes of a received data packet with this code and sequence
  // byte: the peer's next is taken; the last one taken again, when it ended
  // a message, is confirmed again (our B0 was lost); another one taken
  // before is dropped; one ahead of the next, or against the peer's way on
  // after 255, closes the connection. A 1 taken after the peer's first 255
  // marks the message being joined: it goes up only whole.
  enum class SequenceTake { kTake, kDrop, kConfirmAgain };
  SequenceTake TakeSequence(std::int32_t index, std::uint8_t code, std::uint8_t byte);
  // The master protocol's packets by kind, as CheckPacketMaster hands them
  // on: the CC, the peer's SC, its DR and DC, a data packet (F0, F1), a B0.
  void OnConnectConfirm(std::int32_t index);
  void OnPeerCredit(std::int32_t index, const std::uint8_t* p, std::int32_t n);
  void OnPeerDisconnectRequest(std::int32_t index);
  // The peer's DR on a connection that stands, or crossing the caller's
  // disconnect: ended as EndFromHere ends one, eClosedReqOK its event.
  void EndOnPeerRequest(std::int32_t index);
  void OnPeerDisconnectConfirm(std::int32_t index);
  void OnDataPacket(std::int32_t index, const std::uint8_t* p, std::int32_t n);
  void OnDataConfirm(std::int32_t index, const std::uint8_t* p, std::int32_t n);
  // Our SC {05, credit} and our B0 {B0, credit, sequence}, with the index's
  // own credit.
  void SendCredit(std::int32_t index);
  void SendDataConfirm(std::int32_t index, std::uint8_t sequence);
  // Ends the connection for a failure that this layer found itself (or a
  // connect not yet up): a DR while the peer holds the connection, else the
  // lower index goes at once; see the table of ends.
  void EndFromHere(std::int32_t index, std::int32_t event);
  // What an end sends before the lower index goes.
  enum class EndPacket { kNone, kDR, kDC, kX };
  // The one start of an end (the table of ends): no sends from here, the
  // event held until the lower index is let go, the packet handed down.
  void BeginEnd(std::int32_t index, std::int32_t event, EndPacket packet);
  // The one clear of an end: a new connect, the end gone up, every
  // connection gone.
  static void ClearEnd(IndexState& st);
  // Sends our DR, which a DC of the peer then answers.
  trl::Result SendDR(std::int32_t index);
  // Our DC, the answer to a DR of the peer.
  trl::Result SendDC(std::int32_t index);
  // Lets the lower index of a failure held here go (once).
  void ReleaseBelow(std::int32_t index);
  void ReportHeldFailure(std::int32_t index);
  // The tick's bounds of a failure held here: the DR unanswered lets the
  // lower index go, the release unanswered lets the failure go up.
  void BoundHeldFailure(std::int32_t index);
  // A packet of the peer while our DR is out: its DC, or its own DR.
  void OnPacketWhileEnding(std::int32_t index, std::uint8_t code, std::int32_t n);
  // A closing event of the layer below while our DR is out.
  void OnLowerEndWhileEnding(std::int32_t index, std::int32_t event);
  // eClosedError: every connection of the layer is gone.
  void OnAllClosed(std::int32_t index);
  // One packet received on the index, to its mode's handler.
  std::int32_t OnPacket(std::int32_t index, const std::uint8_t* p, std::int32_t n);
  // eFuncOK's code: the dial-up and adapter-init counts.
  void CountFunc(std::uint32_t code);
  void SetIdleTime(std::int32_t index, std::uint32_t ms);
  void WriteConnInfo(IndexState& st, std::int32_t at, const std::uint8_t* bytes,
                     std::int32_t n);

  params::LayerParaRecordHeader m_RecordHead{};
  S7PGParaEntry m_Entries[kIndexCount] = {};
};

class S7PGPlus : public S7PG {
 public:
  explicit S7PGPlus(std::int32_t devNr);
  // Mode 0: each message whole, with send flag 2, one at a time.
  void SendL5Buff(std::int32_t index) override;
};

}  // namespace comm
