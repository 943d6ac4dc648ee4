// Layer 3 of the serial PC adapter's stack: speaks the adapter's frame
// protocol over the 3964R layer Seriell: the login with the bus parameters,
// the lifelist, direct-PLC and bus-parameter commands, and the FDL telegrams
// of S7PG to and from the bus stations behind the adapter. Built by the
// device open.
#pragma once

#include <cstdint>

#include "comm/framework/layer.h"
#include "params/layer_para_record.h"

namespace comm {

// The fields of record 0x30004's 148-byte entry that the layer reads.
#pragma pack(push, 1)
struct PcaParaEntry {
  std::uint32_t reserved0;
  std::uint32_t shortLogin;
  std::uint32_t noAdapterCommands;
  std::uint32_t hsa;
  std::uint32_t ownAddress;
  std::uint32_t singleMaster;
  std::uint32_t busRate;
  std::uint32_t profile;
  std::uint32_t ttr;
  std::uint16_t tslot;
  std::uint16_t tmin;
  std::uint16_t tmax;
  std::uint16_t reserved42;
  std::uint8_t tset;
  std::uint8_t tquiet;
  std::uint8_t tgap;
  std::uint8_t retries;
  std::uint8_t unused[100];
};
#pragma pack(pop)
static_assert(sizeof(PcaParaEntry) == 148);
static_assert(offsetof(PcaParaEntry, tslot) == 36);
static_assert(offsetof(PcaParaEntry, tset) == 44);
static_assert(offsetof(PcaParaEntry, retries) == 47);

// The bytes of one adapter frame (one 3964R block): the frame types of
// byte 0, the commands, the answer status and the heads of the telegrams.
struct PcaFrame {
  static constexpr std::uint8_t kTypeOldData = 0x00;  // data, adapter version below 0.80
  static constexpr std::uint8_t kTypeCommand = 0x01;  // command, or its answer
  static constexpr std::uint8_t kTypeData = 0x04;     // data, adapter version 0.80 and later
  static constexpr std::uint8_t kCommandMark = 0x02;  // byte 2 of a command
  static constexpr std::int32_t kCommandHead = 3;

  static constexpr std::uint8_t kCmdLogin = 0x03;
  static constexpr std::uint8_t kCmdExit = 0x04;
  static constexpr std::uint8_t kCmdLifeList = 0x07;
  static constexpr std::uint8_t kCmdDirectPLC = 0x08;
  static constexpr std::uint8_t kCmdBusParas = 0x0B;
  static constexpr std::uint8_t kCmdShortLogin = 0x0C;

  static constexpr std::uint8_t kStatusOK = 0x20;
  static constexpr std::uint8_t kStatusError = 0x21;

  // Data telegrams: 0x04, destination | 0x80, source | 0x80, function code,
  // destination SAP, source SAP, data; the old form: 0x00, function code,
  // destination SAP, source SAP, data.
  static constexpr std::int32_t kDataHead = 6;
  static constexpr std::int32_t kOldDataHead = 4;
  static constexpr std::int32_t kAtDestination = 1;
  static constexpr std::int32_t kAtSource = 2;
  static constexpr std::int32_t kAtDsap = 4;
  static constexpr std::int32_t kAtOldDsap = 2;
  static constexpr std::uint8_t kAddressBit = 0x80;
  static constexpr std::uint8_t kFcSendData = 0x0C;
  static constexpr std::uint8_t kFcSendReply = 0x0D;
};

// One connection index of the layer above: its station and SAPs.
struct PcaConnEntry {
  std::uint8_t station, rack, slot, ownSap, remoteSap;
  std::int32_t kind, state;
};

class PCA : public Layer {
 public:
  static constexpr std::int32_t kIndexCount = 1;      // the record's entries
  static constexpr std::int32_t kConnCount = 16;      // connection indexes above
  static constexpr std::int32_t kStations = 128;
  static constexpr std::int32_t kQueueSlots = 32;
  static constexpr std::int32_t kMaxData = 1024;
  static constexpr std::int32_t kFrameSize = 1032;
  static constexpr std::int32_t kInitialVersion = 80;
  static constexpr std::int32_t kLifeListRounds = 8;
  // A frame the 3964R layer refused while busy is sent again at the latest
  // after this long (normally at once when that layer's block ends).
  static constexpr std::uint32_t kRefusedRetryMs = 50;
  static constexpr std::uint32_t kRecordSize =
      params::kLayerParaHeaderSize + sizeof(PcaParaEntry);

  // Result-block kinds.
  static constexpr std::uint16_t kKindLogin = 3;
  static constexpr std::uint16_t kKindExit = 4;
  static constexpr std::uint16_t kKindLifeList = 5;
  static constexpr std::uint16_t kKindDirectPLC = 6;
  static constexpr std::uint16_t kKindDirectLocal = 8;
  static constexpr std::uint16_t kKindBusParas = 9;
  static constexpr std::int32_t kBusParasSize = 37;
  static constexpr std::int32_t kLocalLifeListSize = 8 + kStations;
  static constexpr std::int32_t kLocalDirectSize = 9;

  // Connection kinds (the byte of eMsg).
  enum ConnKind : std::int32_t { kActive = 0, kPassive = 1, kPPI = 2 };

  explicit PCA(std::int32_t devNr);
  ~PCA() override;

  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override;
  // Sends a frame again that the 3964R layer refused, then passes down.
  void Tick(bool flag) override;
  trl::Result DialUp() override;
  trl::Result HangUp() override;
  trl::Result InitAdapter() override;
  trl::Result ExitAdapter() override;
  void TOF(std::int32_t index, std::int32_t kind) override;
  trl::Result GetDirectPLC(std::int32_t index, void* answer) override;
  trl::Result GetLifeList(std::int32_t index, void* answer) override;
  trl::Result GetBusParas(std::int32_t index, void* answer) override;
  trl::Result ReadSlaveDiagnosis(std::int32_t station, void* data) override;
  trl::Result SetSlaveAddress(std::int32_t station, void* data) override;
  trl::Result GetAdapterInfo(void* buffer, std::int32_t* length) override;
  trl::Result DeactivateSAP(std::int32_t index, std::int32_t sap) override;
  trl::Result Connect(std::int32_t index) override;
  trl::Result SetConnParas(std::int32_t index, std::int32_t station, std::int32_t rack,
                           std::int32_t slot, std::int32_t connType, std::int32_t callingTsap,
                           std::intptr_t valueA, std::int32_t valueB) override;
  trl::Result Disconnect(std::int32_t index) override;
  // flag bit 0: function code 0x0D (send with reply) instead of 0x0C.
  trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                   std::int32_t flag) override;
  trl::Result SetParas(const void* list, std::int32_t length) override;
  virtual trl::Result DisconnectIntern(std::int32_t index);

  // Takes one block of the adapter; answers the bytes consumed.
  std::int32_t CheckPaket(const std::uint8_t* p, std::int32_t n);

  // Read-outs for tests and traces; device lock inside.
  struct ConnView {
    std::int32_t station, ownSap, remoteSap, kind;
    bool waiting;  // for a lifelist answer
    std::int32_t lifeListRetries;
  };
  struct Snapshot {
    std::int32_t version, linkUse, loggedIn, queued, underway;
    PcaParaEntry entry;  // packed: kept behind the 4-byte fields, so its own stay aligned
    bool refused;
  };
  Snapshot Read() const;
  ConnView Conn(std::int32_t index) const;
  std::uint8_t LifeListStatus(std::int32_t station) const;

 private:
  // A queue slot holds a data telegram's data for a connection index.
  struct QueueSlot {
    std::int32_t index, length, flag;
    std::uint32_t generation;  // of the index when queued
    std::uint8_t data[kMaxData];
  };
  // A whole command frame; the longest is the login of 35 bytes. The
  // commands take up to kCommandSlots slots; one more is kept for the exit,
  // so that a link stuck with its slots full can still be ended.
  static constexpr std::int32_t kCommandSlots = kQueueSlots;
  static constexpr std::int32_t kCommandRing = kCommandSlots + 1;
  static constexpr std::int32_t kCommandMax = 35;
  struct CommandSlot {
    std::int32_t length;
    std::uint8_t data[kCommandMax];
  };

  trl::Result Up(std::int32_t index, std::int32_t event, void* data, std::int32_t length);
  bool Commands() const { return m_Entry.noAdapterCommands == 0; }
  trl::Result AdapterLogin();
  trl::Result SendCommand(std::uint8_t command);
  trl::Result QueueCommand(const std::uint8_t* frame, std::int32_t n);
  trl::Result AskLifeList(std::int32_t index);
  trl::Result SendFrame(const std::uint8_t* frame, std::int32_t n);
  std::int32_t SendL4Buff();
  void SendAgain();
  std::int32_t BuildDataFrame(const QueueSlot& slot);
  trl::Result SlaveConnect(std::int32_t index);
  trl::Result MasterConnect(std::int32_t index);
  void FuncResult(std::int32_t event, std::uint16_t kind, trl::Result result,
                  const std::uint8_t* extra, std::int32_t extraLength);
  std::int32_t FindIndex(const std::uint8_t* p, std::int32_t n);
  void CheckData(const std::uint8_t* p, std::int32_t n);
  void CheckAnswer(const std::uint8_t* p, std::int32_t n);
  void CheckLifeList(const std::uint8_t* p, std::int32_t n);
  void CheckDataSlave(std::int32_t index, const std::uint8_t* p, std::int32_t n);
  void CheckDataSlavePPI(std::int32_t index, const std::uint8_t* p, std::int32_t n);
  void WriteOKUnderway(std::int32_t index);
  // Under the device lock. ResetLink: the link and every frame are gone.
  // ResetQueue: no frame under way or queued. EndLink: the link has ended
  // (with a frame perhaps still being confirmed): not logged in, no
  // lifelist asked, nothing queued goes down any more.
  void ResetLink();
  void ResetQueue();
  void EndLink();
  void DropQueued();
  bool ExitQueued() const;

  params::LayerParaRecordHeader m_RecordHead{};
  PcaParaEntry m_Entry{};
  std::int32_t m_Version = kInitialVersion;
  std::int32_t m_LoggedIn = 0;
  std::uint8_t m_LifeList[kStations] = {};
  // Connects that wait for a lifelist answer, each with its rounds so far;
  // and the lifelists asked for by the layer above, not yet answered.
  bool m_LifeListWait[kConnCount] = {};
  std::int32_t m_LifeListRetries[kConnCount] = {};
  std::int32_t m_LifeListAsked = 0;
  PcaConnEntry m_Conn[kConnCount] = {};
  QueueSlot m_Queue[kQueueSlots] = {};
  std::int32_t m_Head = 0, m_Tail = 0, m_Count = 0;
  CommandSlot m_Commands[kCommandRing] = {};
  std::int32_t m_CmdHead = 0, m_CmdTail = 0, m_CmdCount = 0;
  std::uint8_t m_DataFrame[kFrameSize] = {};
  std::int32_t m_DataIndex = -1, m_DataLength = 0, m_DataHead = 0;
  std::uint32_t m_DataGeneration = 0;
  // Moves on each time a connection index is cleared: a telegram queued or
  // under way for the connection before never leaves for, nor is confirmed
  // to, the next one on the index.
  std::uint32_t m_Generation[kConnCount] = {};
  std::uint8_t m_CmdFrame[kFrameSize] = {};
  std::int32_t m_CmdLength = 0;
  // The frame under way (0 or 1) and whether it is a command; set while the
  // 3964R layer refused it because a block of its own was still going.
  std::int32_t m_Underway = 0;
  bool m_UnderwayCommand = false;
  bool m_Refused = false;
  std::uint32_t m_RefusedAt = 0;
};

}  // namespace comm
