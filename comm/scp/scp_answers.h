// SCP answers: the job callback shapes each answer in its request's own
// buffer and queues it; SCP receive hands the ready answers to the caller,
// long ones in pieces. Called by the kernel (the callback) and the
// SCP_receive export; the answer shapers of the services (scp_services)
// work on the answer as given here.
#pragma once

#include <cstdint>

#include "base/result_codes.h"
#include "comm/jobs/job.h"
#include "comm/scp/scp_device_block.h"
#include "platform/export.h"

namespace scp {

// What the shaping of one answer decided.
struct Shaped {
  std::int32_t n = 0;  // answer bytes after the header
  bool log = false;    // append a record to the error debug file
  const char* info = nullptr;
};

// One finished job, under the block lock, with the buffer of its request.
struct Answer {
  std::uint32_t dev;
  ScpDeviceBlock& block;
  ScpSubHandleArea& area;
  ScpBuffer& buf;
  const comm::JobRecord& job;

  std::uint8_t* B() { return buf.Block; }
  std::uint8_t* D() { return buf.Data(); }
  std::uint16_t H16(std::size_t at) const { return Get16(buf.Block, at); }
  trl::Result Err() const { return job.ErrCode; }
  bool Ok() const { return job.ErrCode == trl::TRL40_SUCCESS; }
};

}  // namespace scp

// The device notification callback that turns a finished job into its answer.
void PLATFORM_STDCALL TRL_SCP_Callback(std::uint32_t connNr, comm::JobNr jobNr,
                                       comm::JobRecord* job);
// Time-out in seconds; 0, or an SCP error number (257, 896).
std::int32_t TRL_SCP_Receive(std::uint32_t handle, std::uint16_t timeoutSeconds,
                             std::uint16_t* length, std::uint16_t bufferSize, void* buffer);

// The wait of an SCP receive in ms for the caller's time-out in seconds:
// 0xFFFF 60 s, 1..65,534 that many seconds; 0 gives 20 s while the caller's
// buffer still holds an S7 connect request, else 25 ms (0 for the NC host).
std::uint32_t ScpReceiveWaitMs(std::uint16_t timeoutSeconds, const void* buffer,
                               std::uint16_t bufferSize, bool ncServer);
