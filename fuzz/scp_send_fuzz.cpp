// Fuzz target for the SCP send: any request block on a device with a layer 5
// and an SCP block must be answered with a result, never a crash or a read
// or write outside the buffers. The first byte picks the sub-handle.
#include <cstddef>
#include <cstdint>

#include "base/device_table.h"
#include "comm/jobs/layer5.h"
#include "comm/scp/scp_answers.h"
#include "comm/scp/scp_device.h"
#include "comm/scp/scp_device_block.h"
#include "comm/scp/scp_requests.h"

using namespace comm;

namespace {

constexpr std::uint32_t kDev = 2;

class FuzzLayer5 : public Layer5 {
 public:
  FuzzLayer5() : Layer5(static_cast<std::int32_t>(kDev)) { StartJobEngine(kMaxIndexCount); }
  ~FuzzLayer5() override { Shutdown(); }
  // Finishes every job at once, so that the queues never fill up.
  trl::Result ProcessFunc(JobNr jobNr) override {
    const JobRecord job = JobQueue(JobNrQueue(jobNr))->Snapshot(JobNrSlot(jobNr));
    return StopJob(jobNr, kJobDone, 0, JobIndex(job.Func, job.ConnNr));
  }
  trl::Result FindConn(std::int32_t, std::int32_t, std::int32_t) override { return 1; }
  trl::Result AllocConn(std::int32_t, std::int32_t, std::int32_t) override { return 2; }
  trl::Result GetIndex4Conn(std::int32_t, std::int32_t, std::int32_t) override { return 0; }
};

void Setup() {
  base::StartUpDeviceTable();
  base::ResetOpenEvent(kDev);
  auto* l5 = new FuzzLayer5;
  base::SetDeviceStack(kDev, l5);
  l5->Open();
  base::SetOpenEvent(kDev);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size < 1) return 0;
  scp::ScpDeviceBlock* block = scp::CreateBlock(kDev);
  if (block == nullptr) return 0;
  scp::PrepareBlock(kDev, *block);
  // Every connection index known, so that the S7 requests reach their checks.
  for (std::int32_t i = 0; i < scp::kConnTableSize; ++i) {
    block->Areas[data[0] & 3].ConnTable[i] = static_cast<std::int32_t>(MakeConnNr(kDev, 2, 0, 2, i));
  }
  const std::size_t rest = size - 1;
  const auto length = static_cast<std::uint16_t>(rest > 0xFFFF ? 0xFFFF : rest);
  TRL_SCP_Send(kDev | static_cast<std::uint32_t>(data[0] & 7) << 8, length, data + 1);
  // Fetch what was answered at once (no callback is registered here).
  std::uint8_t answer[scp::kBufferSize];
  std::uint16_t got = 0;
  if (block->Areas[data[0] & 3].Ring.Count > 0) TRL_SCP_Receive(kDev | static_cast<std::uint32_t>(data[0] & 3) << 8, 0, &got, sizeof answer,
                  answer);
  scp::FreeBlock(kDev);
  return 0;
}
