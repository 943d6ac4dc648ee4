/*
 * Carries a request from the caller to the kernel in two stages. Under the device's block lock a
 * free buffer is claimed, the request is copied into it and BuildRequest decides what becomes of
 * it; the job it may have prepared is added only after the lock is left. The buffer's state links
 * the stages: it goes from free to taken, then to pending, ready or back to free. If the kernel
 * does not accept the job, the lock is taken again to undo the pending state.
 */
#include "comm/scp/scp_requests.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/trace.h"
#include "base/clock.h"
#include "comm/jobs/layer5.h"
#include "comm/scp/scp_services.h"

using namespace comm;

namespace {

using namespace scp;

std::int32_t Send(std::uint32_t handle, std::uint16_t length, const void* request) {
  // The low byte is the slot, the next byte the sub-handle: 0x0302 is sub-handle 3 of slot 2.
  // Higher bits are ignored.
  const std::uint32_t slot = handle & 0xFF;
  const auto sub = static_cast<std::int32_t>((handle >> 8) & 0xFF);
  // Held until the call returns: a close meanwhile frees the block only after it.
  const BlockHold hold(slot, sub);
  ScpDeviceBlock* block = hold.get();
  if (block == nullptr) return kScpErrNoDeviceBlock;
  trace::Timing("TRL_SCP_Send", 1, slot, base::GetMicroSecs);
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
      trace::DevLine(slot, trace::kModScp, trace::kLevelDetail,
                     "Dev %d: SCP: SCP_send with no Buffers", static_cast<int>(slot));
      return kScpErrNoBuffer;
    }
    userVal = NextUserValue(*block, sub);
    ScpBuffer& buf = area.Buffers[index];
    // A null request counts as zero bytes and is refused by the header check below. A request
    // longer than the buffer is cut to kBufferSize, so builders must check lengths against
    // StoredLength, not against what the header claims.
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
      trace::DevLine(slot, trace::kModScp, trace::kLevelDetail,
                     "Dev %d: SCP: SCP_send with fill_length_1: %d, fill_Length_2: %d",
                     static_cast<int>(slot), static_cast<int>(f1), static_cast<int>(f2));
      trace::DevDump(slot, trace::kModScp, trace::kLevelDetail, "Head   ", buf.Block, kHeaderSize);
      // The parts are shown only as far as the copy holds them.
      const auto part = [&](const char* title, std::size_t offAt, std::int32_t len) {
        const std::int32_t at = Get16(buf.Block, offAt);
        if (len > 0 && at < copied) {
          trace::DevDump(slot, trace::kModScp, trace::kLevelDetail, title, buf.Block + at,
                         std::min(len, copied - at));
        }
      };
      part("Seg 1  ", off::kOffset1, f1);
      part("Seg 2  ", off::kOffset2, f2);
    }
    // The last two values, -1 and 0, mean that no connection is known yet; BuildRequest fills them
    // in for services that name one.
    Request rq{slot, sub, *block, area, index, buf, userVal, top, devTimeout, -1, 0};
    const Outcome outcome = BuildRequest(rq, job);
    switch (outcome) {
      case Outcome::kRefused:
      case Outcome::kDuplicate:
        area.BufferState[index] = kBufFree;
        if (outcome == Outcome::kRefused) return kScpErrRefused;
        return kScpOk;
      case Outcome::kAnswered:
        // A builder may have made the buffer ready itself, as BuildReceive does for the rest of a
        // partly fetched answer. The check keeps that from being done twice.
        if (area.BufferState[index] != kBufReady) MakeReady(area, index, false);
        return kScpOk;
      case Outcome::kHeld:
      case Outcome::kJob:
        // Set before the lock is left and the job is added, so that a quick answer finds the
        // buffer already waiting.
        area.BufferState[index] = kBufPending;
        break;
    }
  }
  if (job.submit) {
    const trl::Result r = AddJob(job.connNr, job.timeout, userVal, job.queue, job.func, job.subFunc,
                                 job.data, job.length, job.sap);
    if (!IsJobNr(r)) {
      // No job, so no answer would ever come: the buffer is free again.
      std::lock_guard<std::mutex> lock(block->BlockLock);
      ScpBuffer& buf = area.Buffers[index];
      // The lock was open in between, so the buffer is given back only if it still waits for this
      // very request; the user value tells it from a later request in the same buffer.
      if (area.BufferState[index] == kBufPending && buf.UserVal == userVal) {
        area.BufferState[index] = kBufFree;
        // Otherwise the next receive would still be compared with a request that has no job.
        if (area.LastReceiveIndex == index) area.LastReceiveIndex = -1;
      }
      trace::Timing("TRL_SCP_Send", 2, slot, base::GetMicroSecs);
      return kScpErrRefused;
    }
  }
  trace::Timing("TRL_SCP_Send", 2, slot, base::GetMicroSecs);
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
