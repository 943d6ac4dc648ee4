/*
 * Carries finished jobs from the kernel's callback to the callers that wait for their answers.
 * Callback finds the pending buffer with the job's UserVal, lets ShapeAnswer settle the answer's
 * length and passes the buffer to MakeReady. Receive waits on the area's semaphore, takes a buffer
 * index from the ring and copies the answer out. The two sides share the buffers, their states and
 * the ring of an area, and touch them under the block lock. A fetched buffer becomes free, or
 * partial when more of its data is still to be collected. The two exported functions at the end
 * keep exceptions from reaching their callers.
 */
#include "comm/scp/scp_answers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/debug_log.h"
#include "base/trace.h"
#include "base/clock.h"
#include "comm/jobs/layer5.h"
#include "comm/scp/scp_device_block.h"
#include "comm/scp/scp_services.h"
#include "platform/debug_file.h"

using namespace comm;

namespace {

using namespace scp;

// Receive waits.
constexpr std::uint16_t kWaitLongest = 0xFFFF;
constexpr std::uint32_t kWaitLongestMs = 60000;
constexpr std::uint32_t kWaitConnectMs = 20000;
constexpr std::uint32_t kWaitPollMs = 25;

// The answer's record in "C:\tmp\PlexonL4Error.LOG".
void AppendErrorRecord(std::uint32_t dev, const JobRecord& job, const std::uint8_t* block,
                       const char* errorInfo) {
  // The dump length comes from the block's own fill length, so the record shows the block as it
  // stands after ShapeAnswer.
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
  // The fill length is a 16-bit value out of the block and may exceed it; the limit keeps the dump
  // inside the buffer.
  const std::int32_t n = std::min(f1 + kHeaderSize, kBufferSize);
  char hex[8];
  for (std::int32_t i = 0; i < n; ++i) {
    // The line break comes before bytes 0, 40, 80 and so on, which also parts the dump from the
    // text line above it.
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

// Under the block lock: an answer that no request waits for. The buffer of
// a closed handle's request is given out again now that its job has ended.
void DropAnswer(std::uint32_t dev, ScpSubHandleArea& area, const JobRecord& job) {
  // Only picks the trace text below; both texts take the same arguments in the same order.
  bool closed = false;
  for (std::int32_t i = 0; i < kBuffersPerArea; ++i) {
    if (area.BufferState[i] == kBufOrphaned && area.Buffers[i].UserVal == job.UserVal) {
      area.BufferState[i] = kBufFree;
      area.Buffers[i].StoredLength = 0;
      closed = true;
      break;
    }
  }
  trace::DevLine(dev, trace::kModScp, trace::kLevelEvent,
                 closed ? "Dev %d: SCP Callback: answer for UserVal %d of a closed handle dropped "
                          "(FuncNr %d, ErrCode %X)"
                        : "Dev %d: SCP Callback: no request waits for UserVal %d, answer dropped "
                          "(FuncNr %d, ErrCode %X)",
                 static_cast<int>(dev), static_cast<int>(job.UserVal), static_cast<int>(job.Func),
                 static_cast<unsigned>(job.ErrCode));
}

// With no device block or no job nothing is delivered, and just the trace lines are written.
void Callback(std::uint32_t connNr, const JobRecord* job) {
  const std::uint32_t dev = ConnNrDevNr(connNr);
  trace::DevLine(dev, trace::kModTiming, trace::kLevelDetail,
                 "TRL_SCP_Callback: Dev %d, ConnNr %08X, UserVal %d, ErrCode %X",
                 static_cast<int>(dev), static_cast<unsigned>(connNr),
                 job != nullptr ? static_cast<int>(job->UserVal) : 0,
                 job != nullptr ? static_cast<unsigned>(job->ErrCode) : 0u);
  trace::Timing("TRL_SCP_Callback", 1, dev, base::GetMicroSecs);
  ScpDeviceBlock* block = Block(dev);
  if (block != nullptr && job != nullptr) {
    // Declared ahead of the lock so that it is destroyed after the lock is released. With the two
    // lines swapped, its destructor would run with BlockLock still held.
    AnswerWakeups wake;
    std::lock_guard<std::mutex> lock(block->BlockLock);
    // The low two bits of UserVal name the area: UserVal 6 belongs to area 2. Requests must be
    // numbered to match, or their answers are searched for in the wrong area.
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
      trace::DevLine(dev, trace::kModTiming, trace::kLevelDetail,
                     "TRL_SCP_Callback: Dev %d, Index %d, ConnNr %08X, UserVal %d, ErrCode %X",
                     static_cast<int>(dev), job->UserVal & 3, static_cast<unsigned>(connNr),
                     static_cast<int>(job->UserVal), static_cast<unsigned>(job->ErrCode));
      trace::DevLine(dev, trace::kModTiming, trace::kLevelDetail,
                     "TRL_SCP_Callback: Dev %d, Index %d, BuffInd %d, ConnNr %08X, UserVal %d, "
                     "ErrCode %X",
                     static_cast<int>(dev), job->UserVal & 3, static_cast<int>(index),
                     static_cast<unsigned>(connNr), static_cast<int>(job->UserVal),
                     static_cast<unsigned>(job->ErrCode));
      trace::DevLine(dev, trace::kModScp, trace::kLevelEvent,
                     "Dev %d: SCP Callback: FuncNr %d, SubFuncNr %d, UserVal %d, ErrCode %X",
                     static_cast<int>(dev), static_cast<int>(job->Func),
                     static_cast<int>(job->SubFunc), static_cast<int>(job->UserVal),
                     static_cast<unsigned>(job->ErrCode));
      Answer answer{dev, *block, area, buf, *job};
      const Shaped s = ShapeAnswer(answer);
      // Runs after the shaping, which decides whether a record is wanted and what error text goes
      // with it. The block lock is held during the file write.
      if (s.log) AppendErrorRecord(dev, *job, buf.Block, s.info);
      // A negative length becomes 0, so at least the header is handed out, and a too large one
      // cannot reach past the data part.
      const std::int32_t n = std::clamp(s.n, 0, kDataSize);
      trace::DevLine(dev, trace::kModScp, trace::kLevelDetail,
                     "Dev %d: SCP Callback, putting index %d with %d bytes", static_cast<int>(dev),
                     static_cast<int>(index), static_cast<int>(n));
      // Receive takes this as the amount to hand out, header included, so it has to be set before
      // the buffer is made ready.
      buf.StoredLength = n + kHeaderSize;
      if (area.Window != nullptr) {
        trace::DevLine(dev, trace::kModScp, trace::kLevelEvent,
                       "Dev %d: SCP Callback sending PostMessageW for Func %d and SubFunc %d",
                       static_cast<int>(dev), static_cast<int>(job->Func),
                       static_cast<int>(job->SubFunc));
      }
      MakeReady(area, index, false, &wake);
    } else {
      DropAnswer(dev, area, *job);
    }
  }
  trace::Timing("TRL_SCP_Callback", 2, dev, base::GetMicroSecs);
}

std::int32_t Receive(std::uint32_t handle, std::uint16_t timeoutSeconds, std::uint16_t* length,
                     std::uint16_t bufferSize, void* buffer) {
  // The low byte of the handle is the device and the next byte the area: 0x0203 means device 3,
  // area 2.
  const std::uint32_t slot = handle & 0xFF;
  const auto sub = static_cast<std::int32_t>((handle >> 8) & 0xFF);
  trace::DevLine(slot, trace::kModScp, trace::kLevelEvent,
                 "SCP_receive for DevNr %d and Index %d with %d bytes space in buff",
                 static_cast<int>(slot), static_cast<int>(sub), static_cast<int>(bufferSize));
  // Held until the call returns: a close meanwhile wakes the wait below and
  // frees the block only after it.
  const BlockHold hold(slot, sub);
  ScpDeviceBlock* block = hold.get();
  if (block == nullptr) return kScpErrNoDeviceBlock;
  ScpSubHandleArea& area = block->Areas[sub];
  // The caller's buffer is an input here: its old content may be a connect request, which
  // lengthens the wait. It has to be looked at before the answer overwrites it.
  const std::uint32_t waitMs =
      ScpReceiveWaitMs(timeoutSeconds, buffer, bufferSize, block->NcFlag != 0);
  trace::TimingWithTimeout("TRL_SCP_Receive", 1, slot, static_cast<std::int32_t>(waitMs),
                           base::GetMicroSecs);
  // The wait runs without the block lock, because Callback needs that lock to deliver the answer
  // being waited for.
  const bool signalled =
      platform::WaitSemaphore(area.AnswerSemaphore, waitMs) == platform::WaitResult::kSignalled;
  // Tested before the timeout, so a close is reported as an error even when the wait ran out at
  // the same moment.
  if (BlockClosing(*block, sub)) {
    trace::DevLine(slot, trace::kModScp, trace::kLevelEvent, "Dev %d: SCP_receive ended by the close",
                   static_cast<int>(slot));
    if (length != nullptr) *length = 0;
    return kScpErrNoDeviceBlock;
  }
  // A timeout is no error: the call returns kScpOk with length 0, so callers must look at the
  // length to tell it from an answer.
  if (!signalled) {
    trace::DevLine(slot, trace::kModScp, trace::kLevelEvent,
                   "Dev %d: SCP_receive with no existing data and timeout %d (1)",
                   static_cast<int>(slot), static_cast<int>(timeoutSeconds));
    if (length != nullptr) *length = 0;
    return kScpOk;
  }
  trace::Timing("TRL_SCP_Receive", 2, slot, base::GetMicroSecs);
  std::int32_t copied = 0;
  {
    std::lock_guard<std::mutex> lock(block->BlockLock);
    trace::Timing("TRL_SCP_Receive", 3, slot, base::GetMicroSecs);
    // Peek leaves the ring as it is; the test in front spares the loop when nobody wants these
    // lines.
    if (trace::DeviceLineWanted(slot, trace::kModScp, trace::kLevelDetail)) {
      for (std::int32_t i = 0; i < area.Ring.Count; ++i) {
        const std::int32_t at = area.Ring.Peek(i);
        trace::DevLine(slot, trace::kModScp, trace::kLevelDetail,
                       "Dev %d: found buffered data with index %d with %d bytes",
                       static_cast<int>(slot), static_cast<int>(at),
                       static_cast<int>(area.Buffers[at].StoredLength));
      }
    }
    std::int32_t index = -1;
    // A signal alone does not prove that an answer is there, as the ring is read only after the
    // wait and under the lock. The range tests must stay ahead of the state test, which uses the
    // index to address the array.
    if (!area.Ring.PopFront(index) || index < 0 || index >= kBuffersPerArea ||
        area.BufferState[index] != kBufReady) {
      trace::Timing("TRL_SCP_Receive", 5, slot, base::GetMicroSecs);
      trace::DevLine(slot, trace::kModScp, trace::kLevelEvent,
                     "Dev %d: SCP_receive with no data found and timeout %d (2)",
                     static_cast<int>(slot), static_cast<int>(timeoutSeconds));
      // Nothing has been copied here although the length is not 0; the return code is what tells
      // the caller.
      if (length != nullptr) *length = kHeaderSize;
      return kScpErrNoAnswerReady;
    }
    ScpBuffer& buf = area.Buffers[index];
    const std::uint8_t* b = buf.Block;
    const std::int32_t room2 = Get16(b, off::kRoom2);
    const std::int32_t offset2 = Get16(b, off::kOffset2);
    const std::int32_t offset1 = Get16(b, off::kOffset1);
    // The end of what this call may hand out, counted from the start of the block. With offset1
    // 80, room1 12 and room2 0 it is 92; with offset2 92 and room2 100 it is 192.
    const std::int32_t e =
        room2 != 0 && offset2 > offset1 ? room2 + offset2 : offset1 + Get16(b, off::kRoom1);
    const std::int32_t g = std::clamp(buf.StoredLength, 0, kBufferSize);
    // A null buffer leaves no room, so nothing is copied, yet the answer is still taken from the
    // ring.
    const std::int32_t room = buffer != nullptr ? bufferSize : 0;
    // With e 192 and 300 bytes stored, the first 192 are due now and the other 108 stay in the
    // buffer, which is therefore not freed. If e lies within the header or reaches the stored end,
    // the answer goes out in one piece.
    if (kHeaderSize < e && e < g) {
      copied = std::min(room, e);
      area.BufferState[index] = kBufPartial;
      ++area.PartialCount;
      buf.FetchedEnd = e;
      trace::DevLine(
          slot, trace::kModScp, trace::kLevelEvent,
          "Dev %d: SCP: SCP_receive for ID %d with UserVal %d requesting partial data %d of "
          "%d",
          static_cast<int>(slot), static_cast<int>(Get16(b, off::kConnId)),
          static_cast<int>(buf.UserVal), static_cast<int>(copied - kHeaderSize),
          static_cast<int>(g - kHeaderSize));
    } else {
      // The buffer is marked free before the copy below, which works because the lock is held
      // until the copy is done. A caller with less room than g gets the front part only.
      copied = std::min(room, g);
      area.BufferState[index] = kBufFree;
    }
    // Also keeps a null buffer away from memcpy, since copied is 0 then.
    if (copied > 0) std::memcpy(buffer, b, static_cast<std::size_t>(copied));
    if (length != nullptr) *length = static_cast<std::uint16_t>(copied);
    trace::Timing("TRL_SCP_Receive", 4, slot, base::GetMicroSecs);
    trace::DevLine(slot, trace::kModScp, trace::kLevelEvent,
                   "Dev %d: SCP: SCP_receive for ID %d with UserVal %d", static_cast<int>(slot),
                   static_cast<int>(Get16(b, off::kConnId)), static_cast<int>(buf.UserVal));
  }
  // Dumps the caller's copy after the lock is released, because the block's buffer may already
  // serve another request.
  trace::DevDump(slot, trace::kModScp, trace::kLevelEvent, "SCP In ", buffer, copied);
  return kScpOk;
}

}  // namespace

// A given timeout wins over the buffer's content: 5 gives 5000 ms, while 0xFFFF stands for 60
// seconds and not for 65535. With 0, a connect request in the buffer gets 20 seconds; otherwise
// the call polls, for 25 ms or, with ncServer set, without waiting at all.
std::uint32_t ScpReceiveWaitMs(std::uint16_t timeoutSeconds, const void* buffer,
                               std::uint16_t bufferSize, bool ncServer) {
  if (timeoutSeconds == kWaitLongest) return kWaitLongestMs;
  if (timeoutSeconds != 0) return static_cast<std::uint32_t>(timeoutSeconds) * 1000u;
  // The size test ensures a full header before two of its bytes are read.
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
    // If this throws, unwinding releases the block lock, so later answers can still be delivered.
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
    // Any exception is reported as a missing answer; length and buffer may not have been written
    // then.
    return kScpErrNoAnswerReady;
  }
}
