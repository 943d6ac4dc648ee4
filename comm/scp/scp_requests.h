// SCP send: a request block is copied into a free buffer of its sub-handle
// and turned into a kernel job, answered at once, or refused. Called by the
// SCP_send export; the job builders of the services (scp_services) work on
// the request as given here.
#pragma once

#include <cstdint>

#include "comm/jobs/job.h"
#include "comm/scp/scp_device_block.h"

namespace comm {
class Layer5;
}

namespace scp {

// The job that a request turns into, added after the block lock is left.
struct PendingJob {
  bool submit = false;
  std::uint32_t connNr = 0;
  std::int32_t timeout = 0;
  std::int32_t queue = comm::kJobQueueMain;
  std::int32_t func = 0;
  std::int32_t subFunc = 0;
  void* data = nullptr;
  std::int32_t length = 0;
  std::int32_t sap = 0;

  // The job, in the queue its function belongs to.
  void Set(std::uint32_t conn, std::int32_t jobTimeout, std::int32_t jobFunc,
           std::int32_t jobSubFunc, void* jobData, std::int32_t jobLength);
};

// One request, under the block lock, in the buffer that took its copy.
struct Request {
  std::uint32_t slot;
  std::int32_t sub;
  ScpDeviceBlock& block;
  ScpSubHandleArea& area;
  std::int32_t index;
  ScpBuffer& buf;
  std::int32_t userVal;
  comm::Layer5* top;
  std::int32_t devTimeout;
  // S7 requests that name their connection: conn_id - 1, and the ConnNr in
  // the connection table for those that need an opened connection.
  std::int32_t connIndex = -1;
  std::uint32_t connNr = 0;

  std::uint8_t* B() { return buf.Block; }
  std::uint8_t* D() { return buf.Data(); }
  std::int32_t Stored() const { return buf.StoredLength; }
  // Data bytes that came with the request.
  std::int32_t DataPresent() const { return buf.StoredLength - kHeaderSize; }
  std::uint16_t H16(std::size_t at) const { return Get16(buf.Block, at); }
};

// What became of a request.
enum class Outcome {
  kJob,        // a job is added; the buffer waits for its answer
  kAnswered,   // answered at once
  kHeld,       // waits without a job (answered by another request's answer)
  kDuplicate,  // an earlier request serves; the buffer is free again
  kRefused,    // error 898; the buffer is free again
};

}  // namespace scp

// 0, or an SCP error number (257, 823, 898). A handle is slot | sub-handle << 8.
std::int32_t TRL_SCP_Send(std::uint32_t handle, std::uint16_t length, const void* block);
