// The ISO transport layer of S7 over TCP/IP (layer 4 of device type 33):
// ISO 8073 class 0 in TPKTs as RFC 1006 defines it, between the S7
// connection layer above and TCPIP below. Sends the connection request when
// TCP is up, cuts messages into DT TPDUs and joins them again, and reports a
// peer's connection request on a listening index. Built by the device open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "comm/framework/layer.h"
#include "comm/layers/tsap_blocks.h"
#include "comm/layers/iso_transport.h"
#include "params/layer_para_record.h"

namespace comm {

// The two parts share the 22 bytes that the routing TSAP has room for.
inline constexpr std::size_t kMaxRoutingParts = 22;

// What goes up with eConnectReq when a peer's CR arrives on a listening index.
#pragma pack(push, 1)
struct Rfc1006ConnReq {
  std::uint8_t index;
  std::uint8_t zero[3];
  char peerAddress[64];
  std::uint32_t localTsapLength;
  std::uint8_t localTsap[16];
  std::uint32_t remoteTsapLength;
  std::uint8_t remoteTsap[16];
  std::uint32_t crLength;  // of the received CR, at most 64
  std::uint8_t cr[64];
  std::uint32_t connNr;
};
#pragma pack(pop)
static_assert(sizeof(Rfc1006ConnReq) == 180);
static_assert(offsetof(Rfc1006ConnReq, peerAddress) == 4);
static_assert(offsetof(Rfc1006ConnReq, localTsapLength) == 68);
static_assert(offsetof(Rfc1006ConnReq, remoteTsapLength) == 88);
static_assert(offsetof(Rfc1006ConnReq, crLength) == 108);
static_assert(offsetof(Rfc1006ConnReq, connNr) == 176);

class RFC1006 : public Layer {
 public:
  static constexpr std::int32_t kIndexCount = 16;
  static constexpr std::int32_t kReassemblySize = 2048;
  // The DT TPDUs one message may take.
  static constexpr std::int32_t kMaxPieces = 112;
  static constexpr std::uint32_t kRecordSize =
      params::kLayerParaHeaderSize + sizeof(params::Rfc1006ParaEntry) * kIndexCount;
  // DoFunc kinds: the answer to a peer's CR (refused with the one byte 0x80).
  static constexpr std::int32_t kFuncConnectAnswer = 2;
  static constexpr std::int32_t kFuncNone = 4;
  static constexpr std::uint8_t kRefuse = 0x80;

  explicit RFC1006(std::int32_t devNr);
  // Ends the layers below (and so their threads' callbacks into this layer)
  // while its members are still there.
  ~RFC1006() override;

  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override;
  trl::Result Connect(std::int32_t index) override;
  // Keeps station, rack, slot, connection-type value and calling-TSAP value
  // for the connection request, and passes everything down.
  trl::Result SetConnParas(std::int32_t index, std::int32_t station, std::int32_t rack,
                           std::int32_t slot, std::int32_t connType, std::int32_t callingTsap,
                           std::intptr_t valueA, std::int32_t valueB) override;
  trl::Result Disconnect(std::int32_t index) override;
  // One message, cut into DT TPDUs that go down in one Send. kNoRoom when
  // the send ring below has no room for it while this thread holds the
  // device lock: nothing was sent, the caller sends it again later.
  trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                   std::int32_t flag) override;
  trl::Result SetParas(const void* list, std::int32_t length) override;
  // The upper layer's answer to a peer's CR: accept (CC) or refuse.
  trl::Result DoFunc(std::int32_t index, std::int32_t kind, void* data,
                     std::int32_t length) override;

 private:
  struct IndexState {
    std::int32_t station = 255;  // bit 7 set: no connection parameters given
    std::int32_t rack = 0;
    std::int32_t slot = 0;
    std::int32_t connType = -1;
    std::int32_t callingTsap = -1;
    std::uint16_t remoteRef = 0;
    std::uint16_t ownRef = 0;
    std::uint8_t classOption = 0;
    std::uint8_t sizeCode = 0x0A;
    std::uint32_t maxTpdu = 1024;
    std::int32_t held = 0;  // bytes in the reassembly buffer
    char peerAddress[64] = {};
    // A connection is being set up (CR sent or received, no CC yet): the
    // index is not idle for new parameters.
    bool settingUp = false;
    // Our CR is out and its CC not in yet: the only time a CC is taken.
    bool awaitingCC = false;
    // The layer below's connect for the index is under way (no CR yet).
    bool transportConnecting = false;
    // Bumped when the transport connection ends or starts, so that the
    // receive loop notices a connection closed under it.
    std::uint32_t epoch = 0;
  };

  bool ValidIndex(std::int32_t index) const { return index >= 0 && index < kIndexCount; }
  trl::Result Up(std::int32_t index, std::int32_t event, void* data, std::int32_t length);
  static std::uint16_t NextSourceReference();

  // A transport connection ends or begins: nothing of the last one stays.
  void ResetConnection(IndexState& st);
  void SendConnectRequest(std::int32_t index);
  // The CR cannot be built: the transport connection is dropped and the
  // connect ends with eConnectError.
  void ConnectFailed(std::int32_t index, const char* why);
  // The peer broke the protocol: the transport connection is dropped and an
  // error event goes up (eConnectError before the CC, eClosedError after).
  void ProtocolError(std::int32_t index, const char* why);
  // The peer sent a DR: the transport connection is dropped and the end goes
  // up (eClosedOK after the CC, eConnectError before it: the connect was
  // refused).
  void PeerDisconnected(std::int32_t index);
  // Drops the transport connection of the index and reports how it ended.
  void CloseWithEvent(std::int32_t index, std::int32_t eventConnected,
                      std::int32_t eventSettingUp);
  trl::Result Receive(std::int32_t index, std::uint8_t* data, std::int32_t length);
  // Each false when the TPDU broke the protocol (the connection is closed).
  bool HandleCC(std::int32_t index, const iso::Tpdu& t);
  bool HandleCR(std::int32_t index, const iso::Tpdu& t, bytes::ConstBytes tpkt);
  bool HandleDT(std::int32_t index, const iso::Tpdu& t);
  void SendCC(std::int32_t index);

  params::LayerParaRecordHeader m_RecordHead{};
  params::Rfc1006ParaEntry m_Entries[kIndexCount] = {};
  IndexState m_Index[kIndexCount];
  std::uint8_t m_Reassembly[kIndexCount][kReassemblySize] = {};
};

}  // namespace comm
