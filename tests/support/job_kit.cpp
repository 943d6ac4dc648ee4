/*
 * Collects the finished records of asynchronous jobs so that a test can start a job and block
 * until it ends. The callback files a record under device and job number in one process-wide
 * table; the waiting thread sleeps on the table's condition variable and takes the record out.
 * RunJob joins these two halves, and Exchange runs two jobs in a row, one sending a PDU and one
 * receiving its answer.
 */
#include "tests/support/job_kit.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

namespace testkit {

using namespace comm;

namespace {

struct Finished {
  std::mutex lock;
  std::condition_variable changed;
  std::map<std::pair<std::uint32_t, JobNr>, JobRecord> jobs;  // by device, JobNr
};

Finished& Table() {
  static Finished finished;
  return finished;
}

void PLATFORM_STDCALL OnJob(std::uint32_t connNr, JobNr jobNr, JobRecord* job) {
  RecordFinishedJob(connNr, jobNr, *job);
}

const JobNotification kCallback{nullptr, 0, 0, 0, nullptr, &OnJob};

}  // namespace

const JobNotification& FinishedJobCallback() { return kCallback; }

void RecordFinishedJob(std::uint32_t connNr, JobNr jobNr, const JobRecord& job) {
  Finished& f = Table();
  std::lock_guard<std::mutex> lk(f.lock);
  // A job that ends before anyone waits is kept here, so WaitFinished then returns without
  // sleeping; a second record under the same key replaces the first.
  f.jobs[{ConnNrDevNr(connNr), jobNr}] = job;
  f.changed.notify_all();
}

bool WaitFinished(std::uint32_t devNr, JobNr jobNr, JobRecord& out,
                  std::chrono::milliseconds timeout) {
  Finished& f = Table();
  std::unique_lock<std::mutex> lk(f.lock);
  const auto key = std::make_pair(devNr, jobNr);
  if (!f.changed.wait_for(lk, timeout, [&] { return f.jobs.count(key) != 0; })) return false;
  out = f.jobs[key];
  // Taking the record out keeps a reused job number from meeting an old result.
  f.jobs.erase(key);
  return true;
}

JobRecord RunJob(ConnNr connNr, std::int32_t func, std::int32_t subFunc, void* data,
                 std::int32_t length, std::int32_t timeoutMs, std::int32_t* resultWord) {
  const trl::Result r = AddJobN(connNr, -timeoutMs, 0, JobQueueFor(func, subFunc), func, subFunc,
                                data, length, 0, 0, 0, resultWord, nullptr, &kCallback, 0);
  JobRecord job{};
  // Stays as the result when the job is refused, and also when the wait runs out, as WaitFinished
  // then leaves the record untouched.
  job.State = -1;
  job.ErrCode = r;
  if (!IsJobNr(r)) return job;
  // The job's own time-out ends it; the wait only guards against a lost one.
  EXPECT_TRUE(WaitFinished(ConnNrDevNr(connNr), static_cast<JobNr>(r), job,
                           std::chrono::milliseconds(2 * timeoutMs) + std::chrono::seconds(5)));
  return job;
}

JobBytes Exchange(ConnNr connNr, JobBytes pdu, std::int32_t timeoutMs) {
  const JobRecord sent = RunJob(connNr, kFuncData, kSubFuncDataSend, pdu.data(),
                                static_cast<std::int32_t>(pdu.size()), timeoutMs);
  EXPECT_EQ(sent.State, kJobDone);
  EXPECT_EQ(sent.ErrCode, 0u) << std::hex << sent.ErrCode;
  JobBytes answer(1024);
  const JobRecord got = RunJob(connNr, kFuncData, kSubFuncDataReceive, answer.data(),
                               static_cast<std::int32_t>(answer.size()), timeoutMs);
  EXPECT_EQ(got.State, kJobDone);
  EXPECT_EQ(got.ErrCode, 0u) << std::hex << got.ErrCode;
  // A zero or negative length gives an empty answer.
  answer.resize(got.AnswerLength > 0 ? static_cast<std::size_t>(got.AnswerLength) : 0);
  return answer;
}

}  // namespace testkit
