// The test kit's job runner: asynchronous jobs with a notification callback
// that collects their finished records, a job run to its end, and one S7 PDU
// exchanged as a send and a receive job. Used by the tests that open devices
// and talk to PLCs through them.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "comm/devices/devices.h"
#include "comm/jobs/job.h"
#include "tests/support/s7_pdu.h"

namespace testkit {

using JobBytes = std::vector<std::uint8_t>;

// The callback that records each finished job by device and job number.
const comm::JobNotification& FinishedJobCallback();
// Records a finished job, for callbacks that do more before.
void RecordFinishedJob(std::uint32_t connNr, comm::JobNr jobNr, const comm::JobRecord& job);
// Takes the finished record of the job, waiting up to the time-out for it.
bool WaitFinished(std::uint32_t devNr, comm::JobNr jobNr, comm::JobRecord& out,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

// An asynchronous job with the recording callback and its time-out; its
// finished record (State -1 and the refusal as ErrCode when it was not taken).
comm::JobRecord RunJob(comm::ConnNr connNr, std::int32_t func, std::int32_t subFunc, void* data,
                       std::int32_t length, std::int32_t timeoutMs,
                       std::int32_t* resultWord = nullptr);
// One S7 PDU out as a send job, its answer in by a receive job; both must
// end done without error.
JobBytes Exchange(comm::ConnNr connNr, JobBytes pdu, std::int32_t timeoutMs);

}  // namespace testkit
