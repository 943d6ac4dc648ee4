// The SCP services, one row per (subsystem, service code or opcode): the
// builder that turns the request into its job (or answers or refuses it)
// beside the shaper that turns the job's end into the answer. Used by the
// SCP send (scp_requests) and the job callback (scp_answers).
#pragma once

#include <cstdint>

#include "comm/scp/scp_answers.h"
#include "comm/scp/scp_requests.h"

namespace scp {

// What an S7 request must name before its builder runs.
enum class ConnUse : std::uint8_t {
  kNone,    // nothing (FDL, DP, the S7 open)
  kConnId,  // a conn_id of 1..16
  kOpened,  // a conn_id whose connection-table entry was opened
};

using BuildFn = Outcome (*)(Request& rq, PendingJob& job);
// Shapes the answer in the request's buffer; the block stays as it is
// without one.
using ShapeFn = void (*)(Answer& a, Shaped& s);

struct ScpService {
  std::uint8_t subsystem;
  std::uint16_t code;  // FDL: the service code; DP and S7: the opcode
  ConnUse conn;
  BuildFn build;
  ShapeFn shape;  // null: answered without a job
};

// The row of the request in block (kBufferSize bytes), or null.
const ScpService* FindService(const std::uint8_t* block);

// Runs the request's builder after the checks its row names; a request that
// names no service is traced and refused.
Outcome BuildRequest(Request& rq, PendingJob& job);

// Runs the shaper of the service whose request the answer's buffer holds.
Shaped ShapeAnswer(Answer& a);

}  // namespace scp
