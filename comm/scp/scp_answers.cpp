// SCP answers: the job callback shapes each answer in its request's own
// buffer and queues it; SCP receive hands the ready answers to the caller,
// long ones in pieces. Failures are appended to the error debug file.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/debug_log.h"
#include "base/trace.h"
#include "comm/framework/clock.h"
#include "comm/jobs/layer5.h"
#include "comm/scp/scp_device.h"
#include "comm/scp/scp_device_block.h"
#include "platform/debug_file.h"

using namespace comm;

namespace {

using namespace scp;

// Answer codes written into response.
constexpr std::uint16_t kRespOk = 0;
constexpr std::uint16_t kRespContinued = 1;
constexpr std::uint16_t kRespComplete = 3;
constexpr std::uint16_t kRespNotConnected = 6;
constexpr std::uint16_t kRespClosed = 7;
constexpr std::uint16_t kRespSrdData = 8;
constexpr std::uint16_t kRespSrdNoData = 10;
constexpr std::uint16_t kRespAborted = 14;
constexpr std::uint16_t kRespTimeout = 16;
constexpr std::uint16_t kRespNoStation = 17;
constexpr std::uint16_t kRespFdlFailed = 21;
constexpr std::uint16_t kRespRejected = 22;
constexpr std::uint16_t kRespDataSetFailed = 48;

// Receive waits.
constexpr std::uint16_t kWaitLongest = 0xFFFF;
constexpr std::uint32_t kWaitLongestMs = 60000;
constexpr std::uint32_t kWaitConnectMs = 20000;
constexpr std::uint32_t kWaitPollMs = 25;

std::atomic<std::uint32_t> g_LastReceiveMicros{0};

// A connect that ended at once because it cannot be made (no address or no
// entry for the station, the peer refused it): a refusal, not a time-out.
bool ConnectRefused(trl::Result err) {
  return err == trl::TRL_ERR_CONNECT_FAILED || err == trl::TRL_ERR_BAD_PARAM ||
         err == trl::TRL_ERR_NO_INDEX;
}

template <typename... Args>
void Trace(std::uint32_t dev, std::uint32_t module, std::uint32_t level, const char* format,
           Args... args) {
  if (trace::DeviceLineWanted(dev, module, level)) {
    trace::TrcPrintf(trace::DeviceMask(dev), module, level, format, args...);
  }
}

void TimingLine(const char* func, int seq, std::uint32_t dev) {
  if (trace::LineWanted(trace::kModTiming, trace::kLevelTiming)) {
    trace::TrcTimingLine(func, seq, dev, GetMicroSecs());
  }
}

// The answer's record in "C:\tmp\PlexonL4Error.LOG".
void AppendErrorRecord(std::uint32_t dev, const JobRecord& job, const std::uint8_t* block,
                       const char* errorInfo) {
  const std::uint16_t response = Get16(block, off::kResponse);
  const std::int32_t f1 = Get16(block, off::kFillLength1);
  const platform::LocalTime t = platform::NowLocal();
  char line[512];
  std::snprintf(line, sizeof line,
                "%02d.%02d.%04d %02d:%02d:%02d.%03d  Dev %d: SCP Callback: FuncNr %d, SubFuncNr "
                "%d, UserVal %d, ErrCode %X, rb->response %d, rb->fill_length1 %d",
                t.day, t.month, t.year, t.hour, t.minute, t.second, t.millisecond,
                static_cast<int>(dev), static_cast<int>(job.Func), static_cast<int>(job.SubFunc),
                static_cast<int>(job.UserVal), static_cast<unsigned>(job.ErrCode),
                static_cast<int>(response), static_cast<int>(f1));
  std::string record = line;
  const std::int32_t n = std::min(f1 + kHeaderSize, kBufferSize);
  char hex[8];
  for (std::int32_t i = 0; i < n; ++i) {
    std::snprintf(hex, sizeof hex, i % 40 == 0 ? "\n%02X " : "%02X ", block[i]);
    record += hex;
  }
  if (errorInfo != nullptr) {
    record += "\nErrorInfo: ";
    record += errorInfo;
  }
  record += "\n\n";
  platform::AppendDebugFile(debuglog::kErrorLog, record);
}

// What the shaping of one answer decided.
struct Shaped {
  std::int32_t n = 0;  // answer bytes after the header
  bool log = false;
  const char* info = nullptr;
};

void SetFdlCode(std::uint8_t* b, std::uint16_t code) {
  Set16(b, off::kResponse, code);
  Set16(b, off::kFdlStatus, code);
}

// Lifelist, direct PLC and bus parameters: a u32 error word at data offset 2.
void ShapeAdapterFunc(std::uint8_t* b, const JobRecord& job, const char* failText, Shaped& s,
                      bool logNonzeroError) {
  const std::uint8_t* d = b + kHeaderSize;
  b[off::kOpcode] = 1;
  b[off::kFdlOpcode] = 1;
  const std::uint32_t error = bytes::LoadLE32(d + 2);
  if (job.ErrCode != 0 && error == 0) {
    SetFdlCode(b, kRespNoStation);
    s.log = true;
    s.info = failText;
  } else {
    SetFdlCode(b, static_cast<std::uint16_t>(error & 0xFFFF));
    if (error != 0 && logNonzeroError) s.log = true;
  }
}

// The await-close request of the same connection is answered when its
// disconnect ends.
void AnswerAwaitClose(std::uint32_t dev, ScpDeviceBlock& block, ScpSubHandleArea& area,
                      std::uint16_t connId) {
  for (std::int32_t i = 0; i < kBuffersPerArea; ++i) {
    ScpBuffer& other = area.Buffers[i];
    if (area.BufferState[i] != kBufPending || other.Block[off::kSubsystem] != kSubsystemS7 ||
        other.Block[off::kOpcode] != kL4AwaitCloseReq ||
        Get16(other.Block, off::kConnId) != connId) {
      continue;
    }
    area.BufferState[i] = kBufFree;
    Trace(dev, trace::kModScp, trace::kLevelEvent,
          "Dev %d: SCP: deleting AWAIT_CLOSE with before finishing CLOSE_REQ\n",
          static_cast<int>(dev));
    if (block.NcFlag == 0) {
      Set16(other.Block, off::kResponse, kRespClosed);
      other.StoredLength = kHeaderSize;
      MakeReady(area, i, false);
    }
    return;
  }
}

Shaped Shape(std::uint32_t dev, ScpDeviceBlock& block, ScpSubHandleArea& area, ScpBuffer& buf,
             const JobRecord& job) {
  Shaped s;
  std::uint8_t* b = buf.Block;
  std::uint8_t* d = buf.Data();
  const trl::Result err = job.ErrCode;
  const bool ok = err == trl::TRL40_SUCCESS;
  const std::int32_t room1 = Get16(b, off::kRoom1);
  const std::int32_t room2 = Get16(b, off::kRoom2);
  const std::int32_t f1 = Get16(b, off::kFillLength1);
  const std::int32_t f2 = Get16(b, off::kFillLength2);
  // The echo of a send or connect covers the rooms the caller reserved, at
  // most the buffer's data part.
  const std::int32_t echo = std::min(f2 != 0 ? room2 + room1 : f1, kDataSize);
  switch (job.Func) {
    case kFuncLifeList: {
      ShapeAdapterFunc(b, job, "GET_LIFELIST: Res->ErrCode != TRL40_SUCCESS && pTmp->Error == 0",
                       s, true);
      const std::uint32_t error = bytes::LoadLE32(d + 2);
      if (error == 0 && ok) b[off::kLocalStation] = d[6];
      if (s.log) {
        Trace(dev, trace::kModScp, trace::kLevelEvent,
              error == 0 ? "Dev %d: SCP Callback for GET_LIFELIST with Res->ErrCode %08X\n"
                         : "Dev %d: SCP Callback for GET_LIFELIST with pTmp->Error %08X\n",
              static_cast<int>(dev), static_cast<unsigned>(error == 0 ? err : error));
      }
      constexpr std::int32_t kStations = 127;
      std::memmove(d, d + 8, kStations);
      Set16(b, off::kFillLength1, kStations);
      s.n = kStations;
      break;
    }
    case kFuncDirectPLC: {
      ShapeAdapterFunc(b, job,
                       "GET_DIRECTPLC: Res->ErrCode != TRL40_SUCCESS && pTmp->Error == 0", s,
                       false);
      if (bytes::LoadLE32(d + 2) == 0 && ok) {
        b[off::kLocalStation] = d[8];
        b[off::kRemoteStation] = d[7];
        b[off::kRemoteSegment] = d[6];
      }
      break;
    }
    case kFuncBusParas: {
      Trace(dev, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP Callback for GET_BUSPARAS\n",
            static_cast<int>(dev));
      ShapeAdapterFunc(b, job, "GET_BUSPARAS: Res->ErrCode != TRL40_SUCCESS && pTmp->Error == 0",
                       s, false);
      constexpr std::int32_t kBusParas = 31;
      std::memmove(d, d + 6, kBusParas);
      Set16(b, off::kFillLength1, kBusParas);
      s.n = kBusParas;
      break;
    }
    case kFuncSlaveDiagnosis: {
      // The diagnosis fills at most the room that the request reserved.
      const std::int32_t length = std::clamp(job.AnswerLength, 0, std::min(room1, kDataSize));
      Set16(b, off::kResponse, ok ? kRespOk : kRespRejected);
      Set16(b, off::kFillLength1, static_cast<std::uint16_t>(ok ? length : 0));
      s.n = ok ? length : 0;
      if (!ok) {
        s.log = true;
        s.info = "READ_SLAVE_DIAGNOSIS: Res->ErrCode != TRL40_SUCCESS";
      }
      Trace(dev, trace::kModScp, trace::kLevelEvent,
            "Dev %d: SCP: Calling e_slave_diagnosis result: %04X\n", static_cast<int>(dev),
            static_cast<unsigned>(Get16(b, off::kResponse)));
      break;
    }
    case kFuncSetSlaveAddress:
      Set16(b, off::kResponse, ok ? kRespOk : kRespRejected);
      Set16(b, off::kFillLength1, 0);
      if (!ok) {
        s.log = true;
        s.info = "SET_SLAVE_ADDRESS: Res->ErrCode != TRL40_SUCCESS";
      }
      Trace(dev, trace::kModScp, trace::kLevelEvent,
            "Dev %d: SCP: Calling e_set_slave_add result: %04X\n", static_cast<int>(dev),
            static_cast<unsigned>(Get16(b, off::kResponse)));
      break;
    case kFuncFdl: {
      b[off::kOpcode] = 1;
      b[off::kFdlOpcode] = 1;
      const std::int32_t r = Get16(b, off::kOffset2);
      if (ok) {
        if (job.SubFunc == kSubFuncFdlSRD) {
          const bool withData = r + 4 < kBufferSize && b[r + 4] == 0;
          SetFdlCode(b, withData ? kRespSrdData : kRespSrdNoData);
        } else {
          SetFdlCode(b, kRespOk);
        }
      } else if (err == trl::TRL40_FUNC_NOT_IMPLEMENTED) {
        SetFdlCode(b, kRespFdlFailed);
        s.log = true;
        s.info = "L2_FUNC: Res->ErrCode == TRL40_FUNC_NOT_IMPLEMENTED";
      } else if (trl::IsDirectL2Error(err)) {
        SetFdlCode(b, trl::DirectL2Status(err));
        s.log = true;
        s.info = "L2_FUNC: (Res->ErrCode & DIRECT_L2_ERROR) == DIRECT_L2_ERROR";
      } else {
        SetFdlCode(b, kRespFdlFailed);
        s.log = true;
        s.info = "L2_FUNC: else";
      }
      s.n = buf.StoredLength - kHeaderSize;
      if (job.SubFunc == kSubFuncFdlSRD) {
        Trace(dev, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP Callback for L2_SRD\n",
              static_cast<int>(dev));
        // The reply area was checked when the request was taken.
        if (ok && r + 1 < kBufferSize) {
          Set16(b, off::kFillLength2, static_cast<std::uint16_t>(b[r] + b[r + 1]));
          b[off::kReceiveLength] = b[r + 1];
        }
      } else if (job.SubFunc == kSubFuncFdlActivateSAP) {
        Trace(dev, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP Callback for SAP_ACTIVATE\n",
              static_cast<int>(dev));
      } else if (job.SubFunc == kSubFuncFdlDeactivateSAP) {
        Trace(dev, trace::kModScp, trace::kLevelEvent,
              "Dev %d: SCP Callback for SAP_DEACTIVATE\n", static_cast<int>(dev));
        if (Layer5* top = TopLayer5(dev)) top->FreeConn(-2, b[off::kRemoteSap], 0);
      }
      break;
    }
    case kFuncConnect:
      if (ok) {
        Set16(b, off::kResponse, kRespContinued);
        Trace(dev, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP Connect successfull\n",
              static_cast<int>(dev));
      } else if (err == trl::TRL40_DISCONNECT_REQUEST || ConnectRefused(err)) {
        Set16(b, off::kResponse, kRespRejected);
        s.log = true;
        s.info = err == trl::TRL40_DISCONNECT_REQUEST
                     ? "L4_PLC_CONNECT: Res->ErrCode == TRL40_DISCONNECT_REQUEST"
                     : "L4_PLC_CONNECT: connection refused or not configured";
        Trace(dev, trace::kModScp, trace::kLevelEvent,
              "Dev %d: SCP Connect not successfull (connection rejected)\n",
              static_cast<int>(dev));
      } else {
        Set16(b, off::kResponse, kRespTimeout);
        s.log = true;
        s.info =
            "L4_PLC_CONNECT: Res->ErrCode != TRL40_SUCCESS && Res->ErrCode != "
            "TRL40_DISCONNECT_REQUEST";
        Trace(dev, trace::kModScp, trace::kLevelEvent,
              "Dev %d: SCP Connect not successfull (connection timeout)\n",
              static_cast<int>(dev));
      }
      s.n = echo;
      break;
    case kFuncDisconnect: {
      AnswerAwaitClose(dev, block, area, Get16(b, off::kConnId));
      Set16(b, off::kResponse, ok ? kRespClosed : kRespNotConnected);
      if (!ok) {
        s.log = true;
        s.info = "PLC_DISCONNECT: Res->ErrCode != TRL40_SUCCESS";
      }
      if (Layer5* top = TopLayer5(dev)) {
        top->SetConnParas4Index(ConnNrIndex(job.ConnNr), -1, -1, -1, 0, nullptr, 0, nullptr,
                                nullptr, 0, 0);
      }
      break;
    }
    case kFuncData:
      if (job.SubFunc == kSubFuncDataReceive) {
        const std::int32_t length = job.AnswerLength;
        if (ok && length >= 0 && length <= kDataSize) {
          if (room1 < length) {
            Set16(b, off::kResponse, kRespContinued);
            Set16(b, off::kFillLength1, static_cast<std::uint16_t>(room1));
            Trace(dev, trace::kModScp, trace::kLevelEvent,
                  "Dev %d: SCP Callback for partial REC_L5_PAKET with len %d of %d\n",
                  static_cast<int>(dev), static_cast<int>(room1), static_cast<int>(length));
          } else {
            Set16(b, off::kResponse, kRespComplete);
            Set16(b, off::kFillLength1, static_cast<std::uint16_t>(length));
            Trace(dev, trace::kModScp, trace::kLevelEvent,
                  "Dev %d: SCP Callback for complete REC_L5_PAKET with len %d\n",
                  static_cast<int>(dev), static_cast<int>(length));
          }
          s.n = length;
          break;
        }
        Set16(b, off::kFillLength1, 0);
        const bool closed = area.LastWasClose != 0;
        if (err == trl::TRL40_DISCONNECT_REQUEST || err == trl::TRL40_CONNECTION_CLOSED) {
          Set16(b, off::kResponse, closed ? kRespClosed : kRespAborted);
          if (!closed) {
            s.log = true;
            s.info = err == trl::TRL40_DISCONNECT_REQUEST
                         ? "REC_L5_PAKET: Res->ErrCode == TRL40_DISCONNECT_REQUEST"
                         : "REC_L5_PAKET: Res->ErrCode == TRL40_CONNECTION_CLOSED && "
                           "pD->boLastWasClose != true";
          }
        } else if (err == trl::TRL40_NOT_CONNECTED) {
          Set16(b, off::kResponse, closed ? kRespClosed : kRespNotConnected);
          if (!closed) {
            s.log = true;
            s.info = "REC_L5_PAKET: Res->ErrCode == TRL40_NOT_CONNECTED && "
                     "pD->boLastWasClose != true";
          }
        } else if (err == trl::TRL40_TIMEOUT) {
          Set16(b, off::kResponse, kRespTimeout);
          s.log = true;
          s.info = "REC_L5_PAKET: Res->ErrCode == TRL40_TIMEOUT";
        } else {
          // Any other failure, a success whose data would not fit the buffer
          // included: the data is not copied.
          Set16(b, off::kResponse, kRespAborted);
          if (err == trl::TRL40_ERROR_ADAPTER_REMOVED) {
            s.log = true;
            s.info = "REC_L5_PAKET: Res->ErrCode == TRL40_ERROR_ADAPTER_REMOVED";
          }
        }
        s.n = 0;
      } else if (job.SubFunc == kSubFuncDataSend) {
        Set16(b, off::kResponse, ok ? kRespContinued : kRespNotConnected);
        if (!ok) {
          s.log = true;
          s.info = "SEND_L5_PAKET: Res->ErrCode != TRL40_SUCCESS";
        }
        s.n = echo;
      } else if (job.SubFunc == kSubFuncDataSet) {
        if (b[off::kOpcode] == kL4DataSetWrite) {
          if (ok) {
            Set16(b, off::kResponse, kRespComplete);
            std::memset(b + off::kDataSetStatus, 0, 3);
          } else {
            std::memcpy(b + off::kDataSetStatus, d + 1, 3);
            Set16(b, off::kResponse, kRespDataSetFailed);
            s.log = true;
            s.info = "SEND_L4_PAKET e_DSWrite: Res->ErrCode != TRL40_SUCCESS";
          }
          s.n = std::min(f1, kDataSize);
        } else {
          if (ok) {
            const std::int32_t length = d[3];
            Set16(b, off::kFillLength1, static_cast<std::uint16_t>(length));
            Set16(b, off::kResponse, kRespContinued);
            std::memset(b + off::kDataSetStatus, 0, 3);
            std::memmove(d, d + 4, static_cast<std::size_t>(length));
            Trace(dev, trace::kModScp, trace::kLevelEvent,
                  "Dev %d: SCP Callback for e_DSRead with len %d\n", static_cast<int>(dev),
                  static_cast<int>(length));
            s.n = length;
          } else {
            Set16(b, off::kFillLength1, 0);
            std::memcpy(b + off::kDataSetStatus, d + 1, 3);
            Set16(b, off::kResponse, kRespDataSetFailed);
            s.log = true;
            s.info = "SEND_L4_PAKET e_DSRead: Res->ErrCode != TRL40_SUCCESS";
            s.n = 0;
          }
        }
      }
      break;
    default:
      break;
  }
  return s;
}

void Callback(std::uint32_t connNr, const JobRecord* job) {
  const std::uint32_t dev = ConnNrDevNr(connNr);
  Trace(dev, trace::kModTiming, trace::kLevelDetail,
        "TRL_SCP_Callback: Dev %d, ConnNr %08X, UserVal %d, ErrCode %X\n", static_cast<int>(dev),
        static_cast<unsigned>(connNr), job != nullptr ? static_cast<int>(job->UserVal) : 0,
        job != nullptr ? static_cast<unsigned>(job->ErrCode) : 0u);
  TimingLine("TRL_SCP_Callback", 1, dev);
  ScpDeviceBlock* block = Block(dev);
  if (block != nullptr && job != nullptr) {
    AnswerWakeups wake;
    std::lock_guard<std::mutex> lock(block->BlockLock);
    ScpSubHandleArea& area = block->Areas[job->UserVal & 3];
    std::int32_t index = -1;
    // Only a buffer that waits for its job takes the answer: a freed one,
    // reused or not, must not receive an answer meant for another request.
    for (std::int32_t i = 0; i < kBuffersPerArea; ++i) {
      if (area.BufferState[i] == kBufPending && area.Buffers[i].UserVal == job->UserVal) {
        index = i;
        break;
      }
    }
    if (index >= 0) {
      ScpBuffer& buf = area.Buffers[index];
      Trace(dev, trace::kModTiming, trace::kLevelDetail,
            "TRL_SCP_Callback: Dev %d, Index %d, ConnNr %08X, UserVal %d, ErrCode %X\n",
            static_cast<int>(dev), job->UserVal & 3, static_cast<unsigned>(connNr),
            static_cast<int>(job->UserVal), static_cast<unsigned>(job->ErrCode));
      Trace(dev, trace::kModScp, trace::kLevelEvent,
            "Dev %d: SCP Callback: FuncNr %d, SubFuncNr %d, UserVal %d, ErrCode %X\n",
            static_cast<int>(dev), static_cast<int>(job->Func), static_cast<int>(job->SubFunc),
            static_cast<int>(job->UserVal), static_cast<unsigned>(job->ErrCode));
      const Shaped s = Shape(dev, *block, area, buf, *job);
      if (s.log) AppendErrorRecord(dev, *job, buf.Block, s.info);
      const std::int32_t n = std::clamp(s.n, 0, kDataSize);
      Trace(dev, trace::kModScp, trace::kLevelDetail,
            "Dev %d: SCP Callback, putting index %d with %d bytes\n", static_cast<int>(dev),
            static_cast<int>(index), static_cast<int>(n));
      buf.StoredLength = n + kHeaderSize;
      if (area.Window != nullptr) {
        Trace(dev, trace::kModScp, trace::kLevelEvent,
              "Dev %d: SCP Callback sending PostMessageW for Func %d and SubFunc %d\n",
              static_cast<int>(dev), static_cast<int>(job->Func),
              static_cast<int>(job->SubFunc));
      }
      MakeReady(area, index, false, &wake);
    }
  }
  TimingLine("TRL_SCP_Callback", 2, dev);
}

std::int32_t Receive(std::uint32_t handle, std::uint16_t timeoutSeconds, std::uint16_t* length,
                     std::uint16_t bufferSize, void* buffer) {
  const std::uint32_t slot = handle & 0xFF;
  const auto sub = static_cast<std::int32_t>((handle >> 8) & 0xFF);
  Trace(slot, trace::kModScp, trace::kLevelEvent,
        "SCP_receive for DevNr %d and Index %d with %d bytes space in buff\n",
        static_cast<int>(slot), static_cast<int>(sub), static_cast<int>(bufferSize));
  // Held until the call returns: a close meanwhile wakes the wait below and
  // frees the block only after it.
  const BlockHold hold(slot);
  ScpDeviceBlock* block = hold.get();
  if (block == nullptr || sub >= kAreaCount) return kScpErrNoDevice;
  ScpSubHandleArea& area = block->Areas[sub];
  const std::uint32_t waitMs =
      ScpReceiveWaitMs(timeoutSeconds, buffer, bufferSize, block->NcFlag != 0);
  if (trace::LineWanted(trace::kModTiming, trace::kLevelTiming)) {
    const std::uint32_t now = GetMicroSecs();
    std::uint32_t last = g_LastReceiveMicros.exchange(now);
    if (last == 0) last = now;
    trace::TrcPrintf(trace::DeviceMask(slot), trace::kModTiming, trace::kLevelTiming,
                     "TRL_SCP_Receive 1: Dev %d: Timeout: %d, Abs: %9u, Diff: %6u\n",
                     static_cast<int>(slot), static_cast<int>(waitMs), static_cast<unsigned>(now),
                     static_cast<unsigned>(now - last));
  }
  const bool signalled =
      platform::WaitSemaphore(area.AnswerSemaphore, waitMs) == platform::WaitResult::kSignalled;
  if (BlockClosing(*block)) {
    Trace(slot, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP_receive ended by the close\n",
          static_cast<int>(slot));
    if (length != nullptr) *length = 0;
    return kScpErrNoDevice;
  }
  if (!signalled) {
    Trace(slot, trace::kModScp, trace::kLevelEvent,
          "Dev %d: SCP_receive with no existing data and timeout %d (1)\n",
          static_cast<int>(slot), static_cast<int>(timeoutSeconds));
    if (length != nullptr) *length = 0;
    return kScpOk;
  }
  TimingLine("TRL_SCP_Receive", 2, slot);
  std::int32_t copied = 0;
  {
    std::lock_guard<std::mutex> lock(block->BlockLock);
    TimingLine("TRL_SCP_Receive", 3, slot);
    if (trace::DeviceLineWanted(slot, trace::kModScp, trace::kLevelDetail)) {
      for (std::int32_t i = 0; i < area.Ring.Count; ++i) {
        const std::int32_t at = area.Ring.Peek(i);
        trace::TrcPrintf(trace::DeviceMask(slot), trace::kModScp, trace::kLevelDetail,
                         "Dev %d: found buffered data with index %d with %d bytes\n",
                         static_cast<int>(slot), static_cast<int>(at),
                         static_cast<int>(area.Buffers[at].StoredLength));
      }
    }
    std::int32_t index = -1;
    if (!area.Ring.PopFront(index) || index < 0 || index >= kBuffersPerArea ||
        area.BufferState[index] != kBufReady) {
      TimingLine("TRL_SCP_Receive", 5, slot);
      Trace(slot, trace::kModScp, trace::kLevelEvent,
            "Dev %d: SCP_receive with no data found and timeout %d (2)\n",
            static_cast<int>(slot), static_cast<int>(timeoutSeconds));
      if (length != nullptr) *length = kHeaderSize;
      return kScpErrNoData;
    }
    ScpBuffer& buf = area.Buffers[index];
    const std::uint8_t* b = buf.Block;
    const std::int32_t room2 = Get16(b, off::kRoom2);
    const std::int32_t offset2 = Get16(b, off::kOffset2);
    const std::int32_t offset1 = Get16(b, off::kOffset1);
    const std::int32_t e =
        room2 != 0 && offset2 > offset1 ? room2 + offset2 : offset1 + Get16(b, off::kRoom1);
    const std::int32_t g = std::clamp(buf.StoredLength, 0, kBufferSize);
    const std::int32_t room = buffer != nullptr ? bufferSize : 0;
    if (kHeaderSize < e && e < g) {
      copied = std::min(room, e);
      area.BufferState[index] = kBufPartial;
      ++area.PartialCount;
      buf.FetchedEnd = e;
      Trace(slot, trace::kModScp, trace::kLevelEvent,
            "Dev %d: SCP: SCP_receive for ID %d with UserVal %d requesting partial data %d of "
            "%d\n",
            static_cast<int>(slot), static_cast<int>(Get16(b, off::kConnId)),
            static_cast<int>(buf.UserVal), static_cast<int>(copied - kHeaderSize),
            static_cast<int>(g - kHeaderSize));
    } else {
      copied = std::min(room, g);
      area.BufferState[index] = kBufFree;
    }
    if (copied > 0) std::memcpy(buffer, b, static_cast<std::size_t>(copied));
    if (length != nullptr) *length = static_cast<std::uint16_t>(copied);
    TimingLine("TRL_SCP_Receive", 4, slot);
    Trace(slot, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP: SCP_receive for ID %d with UserVal %d\n",
          static_cast<int>(slot), static_cast<int>(Get16(b, off::kConnId)),
          static_cast<int>(buf.UserVal));
  }
  if (copied > 0 && trace::DeviceLineWanted(slot, trace::kModScp, trace::kLevelEvent)) {
    trace::TrcPrintBuffer(trace::DeviceMask(slot), trace::kModScp, trace::kLevelEvent, "SCP In ",
                          buffer, static_cast<std::uint32_t>(copied));
  }
  return kScpOk;
}

}  // namespace

std::uint32_t ScpReceiveWaitMs(std::uint16_t timeoutSeconds, const void* buffer,
                               std::uint16_t bufferSize, bool ncServer) {
  if (timeoutSeconds == kWaitLongest) return kWaitLongestMs;
  if (timeoutSeconds != 0) return static_cast<std::uint32_t>(timeoutSeconds) * 1000u;
  if (buffer != nullptr && bufferSize >= kHeaderSize) {
    const auto* b = static_cast<const std::uint8_t*>(buffer);
    if (b[off::kSubsystem] == kSubsystemS7 && b[off::kOpcode] == kL4ConnectReq) {
      return kWaitConnectMs;
    }
  }
  return ncServer ? 0 : kWaitPollMs;
}

void PLATFORM_STDCALL TRL_SCP_Callback(std::uint32_t connNr, JobNr, JobRecord* job) {
  try {
    Callback(connNr, job);
  } catch (...) {
    // An answer that cannot be shaped is dropped; the kernel's thread goes on.
  }
}

std::int32_t TRL_SCP_Receive(std::uint32_t handle, std::uint16_t timeoutSeconds,
                             std::uint16_t* length, std::uint16_t bufferSize, void* buffer) {
  try {
    return Receive(handle, timeoutSeconds, length, bufferSize, buffer);
  } catch (...) {
    return kScpErrNoData;
  }
}
