// SCP send: a request block is copied into a free buffer of its sub-handle
// and turned into a kernel job, answered at once, or refused. Every length
// and offset of the caller's block is checked against the buffer copy and
// the tables before it is used.
#include <algorithm>
#include <cstring>
#include <thread>

#include "base/trace.h"
#include "comm/framework/clock.h"
#include "comm/jobs/layer5.h"
#include "comm/scp/scp_device.h"
#include "comm/scp/scp_device_block.h"

using namespace comm;

namespace {

using namespace scp;

constexpr std::uint32_t kPaceWaitMs = 1000;
constexpr std::int32_t kNcCheckFrames = 16;
constexpr std::int32_t kSapPlcNr = -2;  // a SAP is held as a connection of PLC number -2
constexpr std::int32_t kOpenStation = 127;
constexpr std::int32_t kOpenRack = 7;
constexpr std::int32_t kOpenSlot = 31;
constexpr std::int32_t kSapActivateLength = 40;
constexpr std::int32_t kDataSetHeader = 4;
constexpr std::uint8_t kDataSetWriteTag = 0x5F;
constexpr std::uint8_t kDataSetReadTag = 0x5E;
constexpr std::uint8_t kSrdReplyTag = 9;
constexpr std::int32_t kSrdReplyArea = 4;
constexpr std::int32_t kConnBlockMax = 31;

void TimingLine(const char* func, int seq, std::uint32_t dev) {
  if (trace::LineWanted(trace::kModTiming, trace::kLevelTiming)) {
    trace::TrcTimingLine(func, seq, dev, GetMicroSecs());
  }
}

template <typename... Args>
void Trace(std::uint32_t dev, std::uint32_t level, const char* format, Args... args) {
  if (trace::DeviceLineWanted(dev, trace::kModScp, level)) {
    trace::TrcPrintf(trace::DeviceMask(dev), trace::kModScp, level, format, args...);
  }
}

void Dump(std::uint32_t dev, std::uint32_t level, const char* title, const std::uint8_t* data,
          std::int32_t length) {
  if (length > 0 && trace::DeviceLineWanted(dev, trace::kModScp, level)) {
    trace::TrcPrintBuffer(trace::DeviceMask(dev), trace::kModScp, level, title, data,
                          static_cast<std::uint32_t>(length));
  }
}

// The job that a request turns into, added after the block lock is left.
struct PendingJob {
  bool submit = false;
  std::uint32_t connNr = 0;
  std::int32_t timeout = 0;
  std::int32_t queue = kJobQueueMain;
  std::int32_t func = 0;
  std::int32_t subFunc = 0;
  void* data = nullptr;
  std::int32_t length = 0;
  std::int32_t sap = 0;
};

struct Request {
  std::uint32_t slot;
  std::int32_t sub;
  ScpDeviceBlock& block;
  ScpSubHandleArea& area;
  std::int32_t index;
  ScpBuffer& buf;
  std::int32_t userVal;
  Layer5* top;
  std::int32_t devTimeout;

  std::uint8_t* B() { return buf.Block; }
  std::uint8_t* D() { return buf.Data(); }
  std::int32_t Stored() const { return buf.StoredLength; }
  // Data bytes that came with the request.
  std::int32_t DataPresent() const { return buf.StoredLength - kHeaderSize; }
  std::uint16_t H16(std::size_t at) { return Get16(buf.Block, at); }
};

// Results of the dispatch below.
enum class Outcome { kJob, kAnswered, kHeld, kDuplicate, kRefused };

bool ValidIndex(trl::Result r) {
  const auto i = static_cast<std::int32_t>(r);
  return i >= 0 && i < kConnTableSize;
}

void Job(PendingJob& job, std::uint32_t connNr, std::int32_t timeout, std::int32_t func,
         std::int32_t subFunc, void* data, std::int32_t length) {
  job.submit = true;
  job.connNr = connNr;
  job.timeout = timeout;
  job.queue = JobQueueFor(func, subFunc);
  job.func = func;
  job.subFunc = subFunc;
  job.data = data;
  job.length = length;
}

Outcome SendFdl(Request& rq, PendingJob& job) {
  std::uint8_t* b = rq.B();
  std::uint8_t* d = rq.D();
  const std::uint16_t service = rq.H16(off::kServiceCode);
  const std::int32_t slowTimeout = -std::max(rq.devTimeout, kMinInitTimeoutMs);
  const std::uint32_t dev = rq.slot;
  switch (service) {
    case kFdlSrd: {
      Trace(dev, trace::kLevelEvent, "Dev %d: SCP: Calling e_srd\n", static_cast<int>(dev));
      // The request names its send data and its reply area by offsets from the
      // block start; both must lie in the data part of the buffer.
      const std::int32_t offset1 = rq.H16(off::kOffset1);
      const std::int32_t offset2 = rq.H16(off::kOffset2);
      const std::int32_t sendLength = b[off::kSendLength];
      if (offset1 < kHeaderSize || offset1 + sendLength > kBufferSize ||
          offset2 < kHeaderSize || offset2 + kSrdReplyArea > kBufferSize) {
        return Outcome::kRefused;
      }
      if (rq.top == nullptr) return Outcome::kRefused;
      const trl::Result conn = rq.top->FindConn(kSapPlcNr, b[off::kLocalSap], 0);
      if (!ValidIndex(conn)) return Outcome::kRefused;
      d[1] = static_cast<std::uint8_t>(sendLength);
      Set16(d, 2, static_cast<std::uint16_t>(offset1 - kHeaderSize));
      Set16(d, 4, static_cast<std::uint16_t>(offset2 - kHeaderSize));
      d[6] = b[off::kRemoteStation];
      d[7] = b[off::kLocalSap];
      d[8] = b[off::kRemoteSap];
      d[9] = b[off::kPriority];
      b[offset2] = kSrdReplyTag;
      b[offset2 + 1] = b[off::kReceiveLength];
      Set16(b, static_cast<std::size_t>(offset2) + 2, rq.H16(off::kRoom2));
      Job(job, MakeConnNr(dev, b[off::kRemoteStation], 0, 0, conn), 0, kFuncFdl,
          kSubFuncFdlSRD, d, rq.DataPresent());
      return Outcome::kJob;
    }
    // The bus functions write their result block into the data part; the
    // job gets the whole part as its room, since layer 5 copies at most the
    // job's length (a length of 0 would lose the answer).
    case kFdlBusParas:
    case kFdlBusParas2:
      Trace(dev, trace::kLevelEvent, "Dev %d: SCP: Calling GET_BUSPARAS\n", static_cast<int>(dev));
      Job(job, MakeConnNr(dev), slowTimeout, kFuncBusParas, 0, d, kDataSize);
      return Outcome::kJob;
    case kFdlLifeList:
    case kFdlLifeList2:
      Trace(dev, trace::kLevelEvent, "Dev %d: SCP: Calling GET_LIFELIST\n", static_cast<int>(dev));
      Job(job, MakeConnNr(dev), slowTimeout, kFuncLifeList, 0, d, kDataSize);
      return Outcome::kJob;
    case kFdlDirectPlc:
      Trace(dev, trace::kLevelEvent, "Dev %d: SCP: Calling GET_DIRECTPLC\n",
            static_cast<int>(dev));
      Job(job, MakeConnNr(dev), 0, kFuncDirectPLC, 0, d, kDataSize);
      return Outcome::kJob;
    case kFdlSapActivate: {
      Trace(dev, trace::kLevelEvent, "Dev %d: SCP: Calling e_sap_activate\n",
            static_cast<int>(dev));
      if (rq.top == nullptr) return Outcome::kRefused;
      const trl::Result conn = rq.top->AllocConn(kSapPlcNr, b[off::kRemoteSap], 0);
      if (!ValidIndex(conn)) return Outcome::kRefused;
      Job(job, MakeConnNr(dev, 0, 0, 0, conn), 0, kFuncFdl, kSubFuncFdlActivateSAP, d,
          kSapActivateLength);
      job.sap = b[off::kRemoteSap];
      return Outcome::kJob;
    }
    case kFdlSapDeactivate: {
      Trace(dev, trace::kLevelEvent, "Dev %d: SCP: Calling e_sap_deactivate\n",
            static_cast<int>(dev));
      if (rq.top == nullptr) return Outcome::kRefused;
      const trl::Result conn = rq.top->FindConn(kSapPlcNr, b[off::kLocalSap], 0);
      if (!ValidIndex(conn)) return Outcome::kRefused;
      Job(job, MakeConnNr(dev, 0, 0, 0, conn), 0, kFuncFdl, kSubFuncFdlDeactivateSAP, nullptr,
          0);
      job.sap = b[off::kRemoteSap];
      return Outcome::kJob;
    }
    case kFdlUnknownFunc01:
      Trace(dev, trace::kLevelEvent, "Dev %d: SCP: Calling e_unknown_func_01\n",
            static_cast<int>(dev));
      return Outcome::kAnswered;
    default:
      Trace(dev, trace::kLevelEvent, "Dev %d: SCP: Sending unknown L2 level func %d, Userval %d\n",
            static_cast<int>(dev), static_cast<int>(service), static_cast<int>(rq.userVal));
      Dump(dev, trace::kLevelEvent, "SCP Out", b, rq.Stored());
      return Outcome::kRefused;
  }
}

Outcome SendDp(Request& rq, PendingJob& job) {
  std::uint8_t* b = rq.B();
  const std::uint32_t dev = rq.slot;
  const std::uint8_t opcode = b[off::kOpcode];
  const std::uint32_t connNr = MakeConnNr(dev, b[off::kSlaveAddress]);
  if (opcode == kDpSlaveDiagnosis) {
    Trace(dev, trace::kLevelEvent, "Dev %d: SCP: Calling e_slave_diagnosis\n",
          static_cast<int>(dev));
    // The diagnosis is written into the data part, at most room 1 bytes.
    const std::int32_t room1 = rq.H16(off::kRoom1);
    if (room1 > kDataSize) return Outcome::kRefused;
    Job(job, connNr, 0, kFuncSlaveDiagnosis, 0, rq.D(), room1);
    return Outcome::kJob;
  }
  if (opcode == kDpSetSlaveAddress) {
    Trace(dev, trace::kLevelEvent, "Dev %d: SCP: Calling e_set_slaveadd\n",
          static_cast<int>(dev));
    Job(job, connNr, 0, kFuncSetSlaveAddress, 0, b + off::kSetAddressData,
        off::kSetAddressLength);
    return Outcome::kJob;
  }
  Trace(dev, trace::kLevelEvent, "Dev %d: SCP: Calling unknown func\n", static_cast<int>(dev));
  return Outcome::kRefused;
}

// Waits, with the block lock held, until the sub-handle's last data send is
// the device's send spacing ago.
void Pace(Request& rq) {
  const std::int32_t spacing = rq.block.SendSpacing;
  if (spacing <= 0) return;
  std::uint32_t now = GetMilliSecs();
  while (static_cast<std::int32_t>(rq.area.LastSendTime + static_cast<std::uint32_t>(spacing) -
                                   now) > 0) {
    if (rq.block.PulseEvent != nullptr) {
      platform::WaitEvent(rq.block.PulseEvent, kPaceWaitMs);
    } else {
      std::this_thread::yield();
    }
    now = GetMilliSecs();
  }
  rq.area.LastSendTime = now;
}

bool PduMatches(const std::uint8_t* p, std::int32_t length, std::size_t at,
                const std::uint8_t* pattern, std::size_t n) {
  return static_cast<std::size_t>(length) >= at + n && std::memcmp(p + at, pattern, n) == 0;
}

// The NC server shows itself by its first S7 requests; a host taken for it
// that sends none of them within 16 data requests is not.
void NcServerCheck(Request& rq, std::int32_t length) {
  ScpDeviceBlock& blk = rq.block;
  if (blk.NcFlag == 0 || blk.NcFrames >= kNcCheckFrames) return;
  static constexpr std::uint8_t kJob[] = {0x32, 0x01, 0x00, 0x00};
  static constexpr std::uint8_t kUserData[] = {0x32, 0x07, 0x00, 0x00};
  static constexpr std::uint8_t kPattern1[] = {0x00, 0x0C, 0x00, 0x00, 0x04, 0x01, 0x12, 0x08,
                                               0x82, 0x01, 0x00, 0x14, 0x00, 0x01, 0x3B, 0x01};
  std::uint8_t pattern2[] = {0x00, 0x08, 0x00, 0x12, 0x00, 0x01, 0x12, 0x04, 0x11, 0x02,
                             0x01, 0x00, 0xFF, 0x09, 0x00, 0x0E, 0x00, 0x01, 0x00, 0x11,
                             0x12, 0x08, 0x82, 0x41, 0x00, 0x0A, 0x00, 0x01, 0x10, 0x01};
  const std::uint8_t* p = rq.D();
  if (PduMatches(p, length, 0, kJob, sizeof kJob) && blk.NcPattern[0] == 0 &&
      PduMatches(p, length, 6, kPattern1, sizeof kPattern1)) {
    blk.NcPattern[0] = 1;
  }
  if (PduMatches(p, length, 0, kUserData, sizeof kUserData)) {
    if (blk.NcPattern[1] == 0 && PduMatches(p, length, 6, pattern2, sizeof pattern2)) {
      blk.NcPattern[1] = 1;
    }
    pattern2[23] = 0x42;
    if (blk.NcPattern[2] == 0 && PduMatches(p, length, 6, pattern2, sizeof pattern2)) {
      blk.NcPattern[2] = 1;
    }
  }
  ++blk.NcFrames;
  const bool all = blk.NcPattern[0] != 0 && blk.NcPattern[1] != 0 && blk.NcPattern[2] != 0;
  if (blk.NcFrames >= kNcCheckFrames || all) {
    if (blk.NcPattern[0] == 0 && blk.NcPattern[1] == 0 && blk.NcPattern[2] == 0) blk.NcFlag = 0;
    Trace(rq.slot, trace::kLevelEvent,
          "Dev %d: NCDDE-ServerCheck: FramesSend %d, boIsNC %d, boFoundVar1 %d, boFoundVar2 %d, "
          "boFoundVar3 %d\n",
          static_cast<int>(rq.slot), static_cast<int>(blk.NcFrames), blk.NcFlag,
          blk.NcPattern[0], blk.NcPattern[1], blk.NcPattern[2]);
  }
}

// The connect data: A = d[1] (TSAP 1 length), B = d[2 + A], C = d[3 + A + B]
// (TSAP 2 length); every byte the parse reads lies inside fill_length_1.
Outcome SendConnect(Request& rq, PendingJob& job, std::int32_t connIndex) {
  std::uint8_t* b = rq.B();
  std::uint8_t* d = rq.D();
  const std::uint32_t dev = rq.slot;
  const std::uint8_t opcode = b[off::kOpcode];
  const std::int32_t f1 = rq.H16(off::kFillLength1);
  const std::int32_t f2 = rq.H16(off::kFillLength2);
  if (rq.top == nullptr || f1 > rq.DataPresent()) return Outcome::kRefused;
  if (f1 < 2) return Outcome::kRefused;
  const std::int32_t a = d[1];
  if (3 + a > f1) return Outcome::kRefused;
  const std::int32_t bLen = d[2 + a];
  if (4 + a + bLen > f1) return Outcome::kRefused;
  const std::int32_t c = d[3 + a + bLen];
  if (8 + a > f1 || 4 + a + bLen + c > f1 || (c == 2 && 6 + a + bLen > f1)) {
    return Outcome::kRefused;
  }
  const std::int32_t station = d[7 + a] & 0x7F;
  std::int32_t rack = 0;
  std::int32_t slotNr = 0;
  if (c == 2) {
    rack = d[5 + a + bLen] / 32;
    slotNr = d[5 + a + bLen] % 32;
  }
  const std::int32_t blockAt = a + bLen + c + 5;
  const std::uint8_t* connBlock = nullptr;
  if (f1 > blockAt) {
    if (blockAt + 1 + std::min<std::int32_t>(d[blockAt], kConnBlockMax) > f1) {
      return Outcome::kRefused;
    }
    connBlock = d + blockAt;
  }
  std::intptr_t valueA = 0;
  std::int32_t valueB = 0;
  if (opcode == kL4DataSetConnect && f2 != 0) {
    const std::int32_t part2 =
        static_cast<std::int32_t>(rq.H16(off::kOffset2)) - b[off::kHeaderLength] + kHeaderSize;
    if (part2 < 0 || part2 + f2 > rq.Stored()) return Outcome::kRefused;
    valueA = reinterpret_cast<std::intptr_t>(b + part2);
    valueB = f2;
  }
  const std::uint32_t connNr = MakeConnNr(dev, static_cast<std::uint32_t>(station),
                                          static_cast<std::uint32_t>(rack),
                                          static_cast<std::uint32_t>(slotNr),
                                          static_cast<std::uint32_t>(connIndex));
  rq.area.ConnTable[connIndex] = static_cast<std::int32_t>(connNr);
  rq.area.LastSendTime = GetMilliSecs();
  rq.top->SetConnParas4Index(connIndex, station, rack, slotNr, a, d + 2, c, d + a + bLen + 4,
                             connBlock, valueA, valueB);
  Trace(dev, trace::kLevelEvent,
        opcode == kL4DataSetConnect
            ? "Dev %d: SCP: L4_CONNECT_REQ (DSConnect) with Userval %d and fill_length_1 %d, "
              "fill_length_2 %d\n"
            : "Dev %d: SCP: L4_CONNECT_REQ with Userval %d and fill_length_1 %d, fill_length_2 "
              "%d\n",
        static_cast<int>(dev), static_cast<int>(rq.userVal), static_cast<int>(f1),
        static_cast<int>(f2));
  Dump(dev, trace::kLevelEvent, "SCP Out", b, rq.Stored());
  Job(job, connNr, 0, kFuncConnect, 0, d, f1);
  return Outcome::kJob;
}

// A receive request: the pending one again, the rest of a partly fetched
// answer, or a new receive job.
Outcome SendReceive(Request& rq, PendingJob& job, std::uint32_t connNr) {
  ScpSubHandleArea& area = rq.area;
  std::uint8_t* b = rq.B();
  const std::uint32_t dev = rq.slot;
  Trace(dev, trace::kLevelEvent, "Dev %d: SCP: Sending eReceiveData with UserVal %d for Index %d\n",
        static_cast<int>(dev), static_cast<int>(rq.userVal), static_cast<int>(rq.index));
  const std::int32_t last = area.LastReceiveIndex;
  if (last >= 0 && last < kBuffersPerArea && last != rq.index &&
      area.BufferState[last] == kBufPending &&
      area.Buffers[last].StoredLength == rq.Stored()) {
    const std::int32_t n = std::min<std::int32_t>(
        rq.H16(off::kFillLength2) + rq.H16(off::kRoom1) + kHeaderSize, rq.Stored());
    if (std::memcmp(area.Buffers[last].Block, b, static_cast<std::size_t>(n)) == 0) {
      Trace(dev, trace::kLevelEvent,
            "Dev %d: SCP: Duplicated eReceiveData with UserVal %d not inserted!\n",
            static_cast<int>(dev), static_cast<int>(rq.userVal));
      return Outcome::kDuplicate;
    }
  }
  if (area.PartialCount > 0) {
    const std::uint16_t connId = rq.H16(off::kConnId);
    for (std::int32_t j = 0; j < kBuffersPerArea; ++j) {
      ScpBuffer& old = area.Buffers[j];
      if (j == rq.index || area.BufferState[j] != kBufPartial ||
          Get16(old.Block, off::kConnId) != connId) {
        continue;
      }
      std::int32_t rest = old.StoredLength - old.FetchedEnd;
      if (rest < 0 || old.FetchedEnd < kHeaderSize || old.StoredLength > kBufferSize) rest = 0;
      if (rest > 0) {
        std::memcpy(rq.D(), old.Block + old.FetchedEnd, static_cast<std::size_t>(rest));
      }
      rq.buf.StoredLength = rest + kHeaderSize;
      const std::int32_t room1 = rq.H16(off::kRoom1);
      if (rest > room1) {
        Set16(b, off::kResponse, 1);
        Set16(b, off::kFillLength1, static_cast<std::uint16_t>(room1));
      } else {
        Set16(b, off::kResponse, 3);
        Set16(b, off::kFillLength1, static_cast<std::uint16_t>(rest));
      }
      old.StoredLength = 0;
      old.FetchedEnd = 0;
      area.BufferState[j] = kBufFree;
      --area.PartialCount;
      Trace(dev, trace::kLevelEvent,
            "Dev %d: SCP Send for ID %d, putting index %d in front with %d bytes\n",
            static_cast<int>(dev), static_cast<int>(connId), static_cast<int>(rq.index),
            static_cast<int>(rest));
      if (area.Window != nullptr) {
        Trace(dev, trace::kLevelDetail, "Dev %d: sending PostMessageW from TRL_SCP_send\n",
              static_cast<int>(dev));
      }
      MakeReady(area, rq.index, true);
      return Outcome::kAnswered;
    }
  }
  area.LastReceiveIndex = rq.index;
  Job(job, connNr, -1, kFuncData, kSubFuncDataReceive, rq.D(), kDataSize);
  return Outcome::kJob;
}

Outcome SendS7(Request& rq, PendingJob& job) {
  std::uint8_t* b = rq.B();
  std::uint8_t* d = rq.D();
  const std::uint32_t dev = rq.slot;
  const std::uint8_t opcode = b[off::kOpcode];
  ScpSubHandleArea& area = rq.area;

  if (opcode == kL4OpenReq) {
    area.LastWasClose = 0;
    if (rq.top == nullptr) return Outcome::kRefused;
    const trl::Result conn = rq.top->GetIndex4Conn(kOpenStation, kOpenRack, kOpenSlot);
    if (!ValidIndex(conn)) return Outcome::kRefused;
    const auto index = static_cast<std::int32_t>(conn);
    const std::uint32_t connNr = MakeConnNr(dev, kOpenStation, kOpenRack, kOpenSlot, conn);
    area.ConnTable[index] = static_cast<std::int32_t>(connNr);
    Set16(b, off::kConnId, static_cast<std::uint16_t>(index + 1));
    Set16(b, off::kResponse, 1);
    rq.buf.StoredLength = kHeaderSize;
    Trace(dev, trace::kLevelEvent, "Dev %d: SCP: L4_OPEN_REQ for conn_id %d\n",
          static_cast<int>(dev), static_cast<int>(index));
    return Outcome::kAnswered;
  }

  // Every other request names its connection; conn_id must name a table entry.
  const std::int32_t connId = rq.H16(off::kConnId);
  if (connId < 1 || connId > kConnTableSize) {
    Trace(dev, trace::kLevelEvent, "Dev %d: SCP: Sending unknown L4 level func %d, Userval %d\n",
          static_cast<int>(dev), static_cast<int>(opcode), static_cast<int>(rq.userVal));
    return Outcome::kRefused;
  }
  const std::int32_t connIndex = connId - 1;
  if (opcode == kL4ConnectReq || opcode == kL4DataSetConnect) {
    return SendConnect(rq, job, connIndex);
  }
  const std::int32_t entry = area.ConnTable[connIndex];
  const bool known = opcode == kL4DataReq || opcode == kL4ReceiveReq ||
                     opcode == kL4DisconnectReq || opcode == kL4CloseReq ||
                     opcode == kL4AwaitCloseReq || opcode == kL4DataSetWrite ||
                     opcode == kL4DataSetRead;
  if (!known) {
    Trace(dev, trace::kLevelEvent, "Dev %d: SCP: Sending unknown L4 level func %d, Userval %d\n",
          static_cast<int>(dev), static_cast<int>(opcode), static_cast<int>(rq.userVal));
    Dump(dev, trace::kLevelEvent, "SCP Out", b, rq.Stored());
    return Outcome::kRefused;
  }
  // A connection that was never opened has no ConnNr to address.
  if (entry < 0) return Outcome::kRefused;
  const auto connNr = static_cast<std::uint32_t>(entry);
  const std::int32_t f1 = rq.H16(off::kFillLength1);

  switch (opcode) {
    case kL4DataReq:
      if (f1 > rq.DataPresent()) return Outcome::kRefused;
      Pace(rq);
      NcServerCheck(rq, f1);
      Trace(dev, trace::kLevelEvent, "Dev %d: SCP: Sending EOM data with UserVal %d\n",
            static_cast<int>(dev), static_cast<int>(rq.userVal));
      Dump(dev, trace::kLevelEvent, "SCP Out", b, rq.Stored());
      area.LastReceiveIndex = -1;
      Job(job, connNr, 0, kFuncData, kSubFuncDataSend, d, f1);
      return Outcome::kJob;
    case kL4ReceiveReq:
      return SendReceive(rq, job, connNr);
    case kL4DisconnectReq:
    case kL4CloseReq:
      area.LastWasClose = 1;
      Trace(dev, trace::kLevelEvent, "Dev %d: SCP: %s for conn_id %d\n", static_cast<int>(dev),
            opcode == kL4DisconnectReq ? "L4_DISCONNECT_REQ" : "L4_CLOSE_REQ",
            static_cast<int>(connIndex));
      Job(job, connNr, 0, kFuncDisconnect, 0, nullptr, 0);
      return Outcome::kJob;
    case kL4AwaitCloseReq:
      return Outcome::kHeld;
    case kL4DataSetWrite:
      Trace(dev, trace::kLevelEvent, "Dev %d: SCP: DSWrite with UserVal %d\n",
            static_cast<int>(dev), static_cast<int>(rq.userVal));
      if (rq.block.SendSpacing != 0) return Outcome::kRefused;
      if (f1 > rq.DataPresent() || f1 + kDataSetHeader > kDataSize) return Outcome::kRefused;
      std::memmove(d + kDataSetHeader, d, static_cast<std::size_t>(f1));
      d[0] = kDataSetWriteTag;
      d[1] = b[off::kDataSetAddress];
      d[2] = b[off::kDataSetAddress + 1];
      d[3] = static_cast<std::uint8_t>(f1);
      Job(job, connNr, 0, kFuncData, kSubFuncDataSet, d, f1 + kDataSetHeader);
      return Outcome::kJob;
    case kL4DataSetRead:
      Trace(dev, trace::kLevelEvent, "Dev %d: SCP: DSRead with UserVal %d\n",
            static_cast<int>(dev), static_cast<int>(rq.userVal));
      if (rq.block.SendSpacing != 0) return Outcome::kRefused;
      d[0] = kDataSetReadTag;
      d[1] = b[off::kDataSetAddress];
      d[2] = b[off::kDataSetAddress + 1];
      d[3] = static_cast<std::uint8_t>(rq.H16(off::kRoom1));
      Job(job, connNr, 0, kFuncData, kSubFuncDataSet, d, kDataSetHeader);
      return Outcome::kJob;
    default:
      return Outcome::kRefused;
  }
}

std::int32_t Send(std::uint32_t handle, std::uint16_t length, const void* request) {
  const std::uint32_t slot = handle & 0xFF;
  const auto sub = static_cast<std::int32_t>((handle >> 8) & 0xFF);
  // Held until the call returns: a close meanwhile frees the block only after it.
  const BlockHold hold(slot);
  ScpDeviceBlock* block = hold.get();
  if (block == nullptr || sub >= kAreaCount) return kScpErrNoDevice;
  TimingLine("TRL_SCP_Send", 1, slot);
  // Read before the block lock: nothing below waits for a kernel lock.
  const std::int32_t devTimeout = DeviceTimeout(slot);
  Layer5* top = TopLayer5(slot);
  ScpSubHandleArea& area = block->Areas[sub];

  PendingJob job;
  std::int32_t index = -1;
  std::int32_t userVal = 0;
  {
    std::lock_guard<std::mutex> lock(block->BlockLock);
    for (std::int32_t i = 0; i < kBuffersPerArea; ++i) {
      if (area.BufferState[i] == kBufFree) {
        index = i;
        break;
      }
    }
    if (index < 0) {
      Trace(slot, trace::kLevelDetail, "Dev %d: SCP: SCP_send with no Buffers\n",
            static_cast<int>(slot));
      return kScpErrNoBuffer;
    }
    userVal = NextUserValue(*block, sub);
    ScpBuffer& buf = area.Buffers[index];
    const std::int32_t copied =
        request != nullptr ? std::min<std::int32_t>(length, kBufferSize) : 0;
    if (copied > 0) std::memcpy(buf.Block, request, static_cast<std::size_t>(copied));
    buf.StoredLength = copied;
    buf.FetchedEnd = 0;
    buf.UserVal = userVal;
    area.BufferState[index] = kBufTaken;
    // A block without its whole header cannot be read.
    if (copied < kHeaderSize) {
      area.BufferState[index] = kBufFree;
      return kScpErrRefused;
    }
    if (trace::DeviceLineWanted(slot, trace::kModScp, trace::kLevelDetail)) {
      const std::int32_t f1 = Get16(buf.Block, off::kFillLength1);
      const std::int32_t f2 = Get16(buf.Block, off::kFillLength2);
      Trace(slot, trace::kLevelDetail,
            "Dev %d: SCP: SCP_send with fill_length_1: %d, fill_Length_2: %d\n",
            static_cast<int>(slot), static_cast<int>(f1), static_cast<int>(f2));
      Dump(slot, trace::kLevelDetail, "Head   ", buf.Block, kHeaderSize);
      // The parts are shown only as far as the copy holds them.
      const auto part = [&](const char* title, std::size_t offAt, std::int32_t len) {
        const std::int32_t at = Get16(buf.Block, offAt);
        if (len > 0 && at < copied) {
          Dump(slot, trace::kLevelDetail, title, buf.Block + at, std::min(len, copied - at));
        }
      };
      part("Seg 1  ", off::kOffset1, f1);
      part("Seg 2  ", off::kOffset2, f2);
    }
    Request rq{slot, sub, *block, area, index, buf, userVal, top, devTimeout};
    Outcome outcome = Outcome::kRefused;
    switch (buf.Block[off::kSubsystem]) {
      case kSubsystemFdl:
        outcome = SendFdl(rq, job);
        break;
      case kSubsystemDp:
        outcome = SendDp(rq, job);
        break;
      case kSubsystemS7:
        outcome = SendS7(rq, job);
        break;
      default:
        break;
    }
    switch (outcome) {
      case Outcome::kRefused:
      case Outcome::kDuplicate:
        area.BufferState[index] = kBufFree;
        if (outcome == Outcome::kRefused) return kScpErrRefused;
        return kScpOk;
      case Outcome::kAnswered:
        if (area.BufferState[index] != kBufReady) MakeReady(area, index, false);
        return kScpOk;
      case Outcome::kHeld:
      case Outcome::kJob:
        area.BufferState[index] = kBufPending;
        break;
    }
  }
  if (job.submit) {
    const trl::Result r = AddJob(job.connNr, job.timeout, userVal, job.queue, job.func,
                                 job.subFunc, job.data, job.length, job.sap);
    if (!IsJobNr(r)) {
      // No job, so no answer would ever come: the buffer is free again.
      std::lock_guard<std::mutex> lock(block->BlockLock);
      ScpBuffer& buf = area.Buffers[index];
      if (area.BufferState[index] == kBufPending && buf.UserVal == userVal) {
        area.BufferState[index] = kBufFree;
        if (area.LastReceiveIndex == index) area.LastReceiveIndex = -1;
      }
      TimingLine("TRL_SCP_Send", 2, slot);
      return kScpErrRefused;
    }
  }
  TimingLine("TRL_SCP_Send", 2, slot);
  return kScpOk;
}

}  // namespace

std::int32_t TRL_SCP_Send(std::uint32_t handle, std::uint16_t length, const void* block) {
  try {
    return Send(handle, length, block);
  } catch (...) {
    return kScpErrRefused;
  }
}
