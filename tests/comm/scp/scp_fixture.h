// Fixture of the SCP front-end tests: a device with a scriptable layer 5 in
// the device table, an SCP block on its slot, request-block builders and the
// jobs that the layer-5 thread was given.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "comm/jobs/layer5.h"
#include "comm/scp/scp_answers.h"
#include "comm/scp/scp_device.h"
#include "comm/scp/scp_device_block.h"
#include "comm/scp/scp_requests.h"
#include "tests/support/fake_layer.h"

namespace scptest {

using namespace comm;

// A layer 5 whose connection table is scripted and whose ProcessFunc only
// records the job it was given to start.
class ScriptedLayer5 : public Layer5 {
 public:
  explicit ScriptedLayer5(std::int32_t devNr) : Layer5(devNr) { StartJobEngine(kMaxIndexCount); }
  ~ScriptedLayer5() override { Shutdown(); }

  trl::Result ProcessFunc(JobNr jobNr) override {
    const JobRecord job = JobQueue(JobNrQueue(jobNr))->Snapshot(JobNrSlot(jobNr));
    if (finishAdapterJobs && job.Func >= kFuncDialUp && job.Func <= kFuncExitAdapter) {
      RemoveAndStop(-1, jobNr, kJobDone, 0);
      return 0;
    }
    std::lock_guard<std::mutex> lk(m_Lock);
    m_Started.push_back({jobNr, job});
    m_Changed.notify_all();
    return kPending;
  }

  trl::Result FindConn(std::int32_t, std::int32_t, std::int32_t) override { return findResult; }
  trl::Result AllocConn(std::int32_t, std::int32_t, std::int32_t) override { return allocResult; }
  trl::Result FreeConn(std::int32_t, std::int32_t, std::int32_t) override {
    ++freeConnCalls;
    return 0;
  }
  trl::Result GetIndex4Conn(std::int32_t, std::int32_t, std::int32_t) override {
    if (nextIndex >= kMaxIndexCount) return trl::TRL_ERR_NO_INDEX;
    return static_cast<trl::Result>(nextIndex++);
  }
  void SetConnParas4Index(std::int32_t index, std::int32_t plcNr, std::int32_t rackNr,
                          std::int32_t slotNr, std::int32_t localTsapLength, const std::uint8_t*,
                          std::int32_t remoteTsapLength, const std::uint8_t*,
                          const std::uint8_t* connBlock, std::intptr_t, std::int32_t valueB) override {
    lastParas = {index, plcNr, rackNr, slotNr, localTsapLength, remoteTsapLength,
                 connBlock != nullptr ? 1 : 0, valueB};
  }

  struct Started {
    JobNr jobNr;
    JobRecord job;
  };
  // Waits (bounded) until n jobs were started and answers the n-th.
  bool WaitStarted(std::size_t n, Started& out) {
    std::unique_lock<std::mutex> lk(m_Lock);
    if (!m_Changed.wait_for(lk, std::chrono::seconds(5), [&] { return m_Started.size() >= n; })) {
      return false;
    }
    out = m_Started[n - 1];
    return true;
  }
  // The queued job of a user value, as AddJob entered it.
  bool FindJob(std::int32_t userVal, Started& out) {
    for (std::int32_t q = 0; q < kJobQueueCount; ++q) {
      Queue* queue = JobQueue(q);
      for (std::int32_t slot = 0; queue != nullptr && slot < queue->Capacity(); ++slot) {
        const JobRecord job = queue->Snapshot(slot);
        if (job.State != kJobFree && job.UserVal == userVal) {
          out = {MakeJobNr(slot, q), job};
          return true;
        }
      }
    }
    return false;
  }
  std::size_t StartedCount() {
    std::lock_guard<std::mutex> lk(m_Lock);
    return m_Started.size();
  }

  // Dial-up, hang-up and adapter jobs (those of an SCP open and close)
  // succeed at once.
  bool finishAdapterJobs = false;
  trl::Result findResult = 3;
  trl::Result allocResult = 5;
  std::int32_t nextIndex = 0;
  int freeConnCalls = 0;
  std::vector<std::int32_t> lastParas;

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<Started> m_Started;
};

inline constexpr std::uint32_t kDev = 3;

// The SCP block of kDev, prepared and in use as the SCP open leaves it; null
// when the slot has one already. FreeBlock(kDev) ends it.
inline scp::ScpDeviceBlock* OpenBlock() {
  scp::ScpDeviceBlock* block = scp::CreateBlock(kDev);
  if (block == nullptr) return nullptr;
  scp::PrepareBlock(kDev, *block);
  block->UseCount = 1;
  return block;
}

// A request block of the SCP interface with the header fields set by name.
struct Req {
  std::uint8_t b[scp::kBufferSize] = {};
  std::uint16_t length = scp::kHeaderSize;

  Req(std::uint8_t subsystem, std::uint8_t opcode) {
    b[scp::off::kHeaderLength] = scp::kHeaderSize;
    b[scp::off::kSubsystem] = subsystem;
    b[scp::off::kOpcode] = opcode;
    Set(scp::off::kOffset1, scp::kHeaderSize);
  }
  Req& Set(std::size_t at, std::uint16_t v) {
    scp::Set16(b, at, v);
    return *this;
  }
  Req& Byte(std::size_t at, std::uint8_t v) {
    b[at] = v;
    return *this;
  }
  Req& Data(const std::vector<std::uint8_t>& d) {
    std::memcpy(b + scp::kHeaderSize, d.data(), d.size());
    Set(scp::off::kFillLength1, static_cast<std::uint16_t>(d.size()));
    length = static_cast<std::uint16_t>(scp::kHeaderSize + d.size());
    return *this;
  }
  std::uint16_t Get(std::size_t at) const { return scp::Get16(b, at); }
};

inline Req Fdl(std::uint16_t service) {
  Req r(scp::kSubsystemFdl, 0);
  r.Set(scp::off::kServiceCode, service);
  return r;
}
inline Req S7(std::uint8_t opcode, std::uint16_t connId = 1) {
  Req r(scp::kSubsystemS7, opcode);
  r.Set(scp::off::kConnId, connId);
  return r;
}
// Connect data: A = d[1] = 2 (TSAP 1 at d[2..3]), B = d[4] = 6 (the
// station at d[7 + A] = d[9] lies in it), C = d[11] = 2 (TSAP 2 at
// d[12..13], its second byte rack * 32 + slot).
inline std::vector<std::uint8_t> ConnectData(std::uint8_t station, std::uint8_t rackSlot) {
  std::vector<std::uint8_t> d(14, 0);
  d[1] = 2;
  d[2] = 0x01;
  d[4] = 6;
  d[9] = station;
  d[11] = 2;
  d[12] = 0x03;
  d[13] = rackSlot;
  return d;
}

}  // namespace scptest
