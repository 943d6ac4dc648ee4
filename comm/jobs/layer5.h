// Layer 5: the job engine at the top of every device stack. It owns the
// device's job queues and open requests, runs the layer-5 thread that starts
// and times out jobs, finishes jobs and delivers their notifications, and
// counts the users of each connection index. The S7 connection layer derives
// from it and supplies ProcessFunc; the job API reaches it through JobHost.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "comm/jobs/job.h"
#include "comm/jobs/job_host.h"
#include "comm/jobs/job_queue.h"
#include "comm/framework/kv_thread.h"
#include "comm/framework/layer.h"
#include "comm/jobs/open_requests.h"

namespace comm {

// Per connection index: its time-out, notifications, credits and the watch
// of S7 PDUs sent and not yet answered. Guarded by the device lock.
struct ConnState {
  std::int32_t DefaultTimeout = kDefaultDeviceTimeoutMs;
  std::int32_t RecordValue = 0;        // kept from the parameter record, not used
  std::int32_t ConfiguredCredits = 0;  // kept from the parameter record, not used
  JobNotification ConnNotification{};
  JobNotification ProgressNotification{};
  std::uint8_t ProgressData[16] = {};  // the area a progress report points to
  std::int32_t Connected = 0;
  std::int32_t PDUSize = 1024;
  std::int32_t m_MaxCredits = 32;
  std::int32_t m_UsedCredits = 0;
  std::uint32_t StartTime = 0;     // GetMilliSecs of the last S7 PDU sent
  std::int32_t OpenSendCount = 0;  // S7 PDUs sent and not yet answered
  // The index's connection: counted up when a connection of the index
  // begins (its first connect), so that what an ended connection left
  // behind (an answer, a watched PDU) is told from the next one's.
  std::uint32_t Generation = 0;
};

class Layer5 : public Layer, public KVThread, public OR, public JobHost {
 public:
  // Job records per connection index in the two queues.
  static constexpr std::int32_t kMainRecordsPerIndex = 32;
  static constexpr std::int32_t kReceiveRecordsPerIndex = 8;

  explicit Layer5(std::int32_t devNr);
  // Stops the thread (if the owner has not) before the queues go.
  ~Layer5() override;

  // Stops the layer-5 thread, ends every job still open in the queues (state
  // 5: TRL40_CONNECTION_CLOSED for a job of a connection index,
  // TRL_ERR_DEVICE_NOT_OPEN for a device-wide one) with its notification,
  // waits for the job API calls that pinned the layer to leave, then frees
  // the queues and connection states under the device lock. The caller must
  // hold no device lock: the thread may need it to finish its pass.
  void Shutdown();

  // Finishes a job that is on an open-request list: its entry goes and its
  // state changes in one hold of the device lock (so that no start pass can
  // restart it in between); then it is notified and its record freed.
  trl::Result RemoveAndStop(std::int32_t index, JobNr jobNr, std::int32_t state,
                            trl::Result result);
  // Finishes a job and notifies: the job's own notification, else the
  // index's, else the device's. Always 0.
  trl::Result StopJob(JobNr jobNr, std::int32_t state, trl::Result result, std::int32_t index);

  // Layer
  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override;
  // First Open opens the stack below; a failure there shuts layer 5 down.
  trl::Result Open() override;
  // The last Close closes the stack below and shuts layer 5 down. Call
  // with no device lock held.
  trl::Result Close() override;
  trl::Result DialUp() override;
  trl::Result InitAdapter() override;
  trl::Result ExitAdapter() override;
  trl::Result GetDirectPLC(std::int32_t index, void* answer) override;
  trl::Result GetLifeList(std::int32_t index, void* answer) override;
  trl::Result GetBusParas(std::int32_t index, void* answer) override;
  trl::Result ReadSlaveDiagnosis(std::int32_t station, void* data) override;
  trl::Result SetSlaveAddress(std::int32_t station, void* data) override;
  trl::Result Connect(std::int32_t index) override;
  trl::Result Disconnect(std::int32_t index) override;
  trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                   std::int32_t flag) override;
  // Layer 5 itself takes no record: the list goes down. The concrete layer 5
  // takes its own first.
  trl::Result SetParas(const void* list, std::int32_t length) override;

  // Operations layer 5 adds.
  virtual std::int32_t GetPDUSize(std::int32_t index);
  virtual trl::Result JobEnd(JobNr jobNr, std::int32_t state, trl::Result result,
                             std::int32_t index);
  virtual trl::Result SetConnNotification(std::int32_t index, const JobNotification& n);
  virtual trl::Result SetProgressNotification(std::int32_t index, const JobNotification& n);
  virtual trl::Result FuncResult(std::int32_t index, std::int32_t event, const void* block,
                                 std::int32_t length);
  // Reports progress to the index's progress notification (callback with
  // value, wParam and the index's progress data; window and thread
  // message; event). Answers how many kinds were delivered.
  virtual std::int32_t Progress(std::int32_t index, std::uintptr_t wParam, std::int32_t value);

  // The connection table of the concrete layer 5; the SCP requests use it
  // on the device's top layer. Layer 5 itself keeps no table: the lookups
  // answer TRL40_FUNC_NOT_IMPLEMENTED, GetIndex4Conn its first argument.
  // TSAP and connection-block pointers may be null (nothing given).
  virtual void SetConnParas4Index(std::int32_t index, std::int32_t plcNr, std::int32_t rackNr,
                                  std::int32_t slotNr, std::int32_t localTsapLength,
                                  const std::uint8_t* localTsap, std::int32_t remoteTsapLength,
                                  const std::uint8_t* remoteTsap, const std::uint8_t* connBlock,
                                  std::intptr_t valueA, std::int32_t valueB);
  virtual trl::Result AllocConn(std::int32_t plcNr, std::int32_t rackNr, std::int32_t slotNr);
  virtual trl::Result FindConn(std::int32_t plcNr, std::int32_t rackNr, std::int32_t slotNr);
  virtual trl::Result FreeConn(std::int32_t plcNr, std::int32_t rackNr, std::int32_t slotNr);
  virtual trl::Result GetIndex4Conn(std::int32_t plcNr, std::int32_t rackNr,
                                    std::int32_t slotNr);
  // Ends every connection job of an index whose connection has gone, then
  // passes the event up.
  virtual trl::Result RemoveJobs(std::int32_t index, std::int32_t event, void* data,
                                 std::int32_t length);
  // Starts a job; called by the layer-5 thread, and by SubmitJob with the
  // device lock held. kNoRoom: the job could not go down now and is queued
  // again (record and open request), to be started on a later pass.
  virtual trl::Result ProcessFunc(JobNr jobNr) = 0;

  // JobHost
  std::int32_t OpenCount() override;
  Queue* JobQueue(std::int32_t queue) override;
  std::int32_t GetJobTimeout(std::int32_t index, std::int32_t timeout) override;
  int PutJobMessage(const TRLMESSAGE& message, std::uint32_t timeoutMs) override;
  // Starts a data job at once on the caller's thread, under the device lock,
  // when the layer-5 thread would start it at once on its next pass: no job
  // of its index open or announced before it, the index connected and
  // settled, a credit free and no device function busy. Every other job
  // goes to the thread, as do the time-outs of a job started here.
  int SubmitJob(std::int32_t jobNr) override;
  bool JobThreadActive() override { return m_ThreadActive.load(); }
  void L5Lock(const char* step) override;
  void L5Unlock(const char* step) override;

  // The connection state of an index, null for one outside the device's
  // indexes or after shutdown. Use under the device lock.
  ConnState* State(std::int32_t index);

  JobNotification m_DevNotification{};
  std::int32_t m_DevTimeout = kDefaultDeviceTimeoutMs;
  std::int32_t m_OpenCount = 0;
  std::int32_t m_DialUpTry = 0;
  std::int32_t m_InitAdapterTry = 0;
  std::int32_t m_ConnectTry[kMaxIndexCount] = {};
  std::int32_t m_L2FuncBusy = 0;

 protected:
  // Makes the queues and the connection states for indexCount indexes
  // (1 to kMaxIndexCount) and starts the thread; called by the concrete
  // layer 5's constructor once it is complete enough to run ProcessFunc.
  void StartJobEngine(std::int32_t indexCount);

  std::uint32_t ThreadFunc() override;

 private:
  bool ValidIndex(std::int32_t index) const { return index >= 0 && index < m_IndexCount; }
  // The record of a JobNr and a copy of it; false when there is none.
  bool Job(JobNr jobNr, Queue*& queue, JobRecord*& record, JobRecord& copy);
  // StopJob's first step: the state change; answers the state before it,
  // or -1 when the job has no record.
  std::int32_t ChangeForStop(JobNr jobNr, std::int32_t state, trl::Result result);
  // The rest of StopJob, once the state changed from old.
  trl::Result FinishStop(JobNr jobNr, std::int32_t old, std::int32_t state, trl::Result result,
                         std::int32_t index);
  void TickIfIdle();
  // Shutdown's step: ends the open jobs that no thread will finish any more.
  void EndOpenJobs();

  // The thread's steps.
  std::uint32_t WaitTime();
  // SubmitJob's test, under the device lock.
  bool StartsAtOnce(JobNr jobNr, const JobRecord& job);
  void AddNewJob(JobNr jobNr);
  // busy: the indexes that started (or tried) a job in the pass; full:
  // those whose job found no room below and waits for a later pass.
  void StartPass(std::uint32_t now, bool busy[kMaxIndexCount], bool full[kMaxIndexCount]);
  void CreditCheck(const bool busy[kMaxIndexCount], const bool full[kMaxIndexCount]);
  // Ends the index's data jobs that wait for room to send, in their order,
  // as its connection ends (TRL40_CONNECTION_CLOSED).
  void EndWaitingForRoom(std::int32_t index, const std::vector<JobNr>& jobs);
  void SyncTimeoutPass(std::uint32_t now);
  void AsyncPass(std::uint32_t now);
  void SendCountWatch(std::uint32_t now);

  std::unique_ptr<Queue> m_Queue[kJobQueueCount];
  std::unique_ptr<ConnState[]> m_ConnState;
  std::atomic<bool> m_ThreadActive{false};
  // Jobs told to the thread whose TRL_NEW_JOB it has not taken yet; a job
  // submitted after them waits its turn there too. Device lock.
  std::int32_t m_Announced = 0;
  // Set while the thread waits without a time-out (no request open), so that
  // a job left open by SubmitJob wakes it for its time-out.
  std::atomic<bool> m_IdleWait{false};
  std::atomic<int> m_LockDepth{0};
};

}  // namespace comm
