#include "comm/framework/kv_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "base/manual_reset_event.h"
#include "platform/thread.h"
#include "tests/support/trace_capture.h"

using namespace comm;

namespace {

using namespace std::chrono_literals;
constexpr std::uint32_t kWaitMs = 5000;  // upper bound for waits that should succeed

// A worker that records the messages it takes and, when told to, holds on to
// the quit message until the test opens its gate.
class Worker : public KVThread {
 public:
  ~Worker() override {
    gate.Set();
    Stop();
  }

  std::vector<TRLMESSAGE> Taken() {
    std::lock_guard<std::mutex> lk(lock_);
    return taken_;
  }
  bool WaitTaken(std::size_t n) {
    std::unique_lock<std::mutex> lk(lock_);
    return changed_.wait_for(lk, std::chrono::milliseconds(kWaitMs),
                             [&] { return taken_.size() >= n; });
  }

  std::atomic<int> runs{0};
  std::atomic<std::uint32_t> ranOn{0};
  std::atomic<bool> holdQuit{false};
  std::atomic<bool> throwAtStart{false};
  std::atomic<bool> stopItself{false};
  base::ManualResetEvent quitSeen;
  base::ManualResetEvent gate;
  std::atomic<bool> finished{false};

 protected:
  std::uint32_t ThreadFunc() override {
    ++runs;
    ranOn = platform::CurrentThreadId();
    if (throwAtStart) throw std::runtime_error("test");
    TRLMESSAGE m{};
    while (Get(m, base::kInfinite)) {
      if (m.type == TRL_QUIT) {
        quitSeen.Set();
        if (holdQuit) gate.Wait(base::kInfinite);
        break;
      }
      {
        std::lock_guard<std::mutex> lk(lock_);
        taken_.push_back(m);
      }
      changed_.notify_all();
      if (stopItself && m.type == TRL_FIRST_LAYER_MESSAGE) Stop();
    }
    finished = true;
    return 0;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<TRLMESSAGE> taken_;
};

TEST(KVThread, RunsThreadFuncOnAThreadOfItsOwnUntilStopped) {
  Worker w;
  EXPECT_FALSE(w.Running());
  EXPECT_EQ(w.ThreadId(), 0u);
  w.Stop();  // never started: nothing to do

  w.Start();
  EXPECT_TRUE(w.Running());
  // The handshake: Start returns once the thread runs.
  EXPECT_NE(w.ThreadId(), 0u);
  EXPECT_NE(w.ThreadId(), platform::CurrentThreadId());

  for (std::uint32_t i = 0; i < 3; ++i) w.Put(TRLMESSAGE{TRL_NEW_JOB, i, 0, 0}, base::kInfinite);
  ASSERT_TRUE(w.WaitTaken(3));
  EXPECT_EQ(w.ranOn.load(), w.ThreadId());

  w.Stop();
  EXPECT_TRUE(w.quitSeen.IsSet());
  EXPECT_TRUE(w.finished);
  EXPECT_FALSE(w.Running());
  EXPECT_EQ(w.ThreadId(), 0u);
  w.Stop();  // the second Stop does nothing
  const auto taken = w.Taken();
  ASSERT_EQ(taken.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(taken[i].a, i);
}

TEST(KVThread, StartWhileRunningKeepsTheThreadAndAStoppedOneStartsAgain) {
  Worker w;
  w.Start();
  const std::uint32_t first = w.ThreadId();
  w.Start();
  EXPECT_EQ(w.ThreadId(), first);
  w.Put(TRLMESSAGE{TRL_NEW_JOB, 1, 0, 0}, base::kInfinite);
  ASSERT_TRUE(w.WaitTaken(1));
  EXPECT_EQ(w.runs.load(), 1);
  w.Stop();

  w.quitSeen.Reset();
  w.Start();
  EXPECT_TRUE(w.Running());
  w.Put(TRLMESSAGE{TRL_NEW_JOB, 2, 0, 0}, base::kInfinite);
  ASSERT_TRUE(w.WaitTaken(2));  // the new thread serves, no stale quit message in the way
  EXPECT_EQ(w.runs.load(), 2);
  w.Stop();
  EXPECT_TRUE(w.quitSeen.IsSet());
}

TEST(KVThread, ThreadThatOverrunsItsStopIsWaitedForAndNeverKilled) {
  testkit::TraceCapture trace;
  Worker w;
  w.holdQuit = true;
  w.SetStopWait(30ms);
  w.Start();
  const std::uint32_t id = w.ThreadId();

  auto stopper = std::async(std::launch::async, [&w] { w.Stop(); });
  // Whatever fails below, the thread is let go before the stopper is waited for.
  struct OpenGate {
    base::ManualResetEvent& gate;
    ~OpenGate() { gate.Set(); }
  } openGate{w.gate};
  ASSERT_TRUE(w.quitSeen.Wait(kWaitMs));
  const std::string overrun = "KVThread::Stop: thread " + std::to_string(id) +
                              " did not end within 30 ms, waiting on";
  ASSERT_TRUE(trace.WaitForLine(overrun, std::chrono::milliseconds(kWaitMs)));
  // Past its stop wait the thread still runs and Stop still waits for it.
  EXPECT_EQ(stopper.wait_for(0ms), std::future_status::timeout);
  EXPECT_FALSE(w.finished);
  EXPECT_TRUE(w.Running());

  w.gate.Set();
  stopper.get();
  EXPECT_TRUE(w.finished);  // it ended by itself, at the end of its ThreadFunc
  EXPECT_FALSE(w.Running());
}

TEST(KVThread, ThreadThatEndsInTimeIsNotReportedAsOverrun) {
  testkit::TraceCapture trace;
  Worker w;
  w.SetStopWait(std::chrono::milliseconds(kWaitMs));
  w.Start();
  w.Stop();
  for (const std::string& line : trace.Lines()) {
    EXPECT_EQ(line.find("KVThread::Stop"), std::string::npos) << line;
  }
}

TEST(KVThread, ExceptionEndsTheThreadFunctionButNotTheProcess) {
  testkit::TraceCapture trace;
  Worker w;
  w.throwAtStart = true;
  w.Start();
  ASSERT_TRUE(trace.WaitForLine("ThreadFunc ended by an exception: test",
                                std::chrono::milliseconds(kWaitMs)));
  w.Stop();  // its quit message is never taken; the thread is gone already
  EXPECT_FALSE(w.Running());
  EXPECT_FALSE(w.finished);
}

TEST(KVThread, ThreadThatStopsItselfEndsWithoutWaitingForItself) {
  Worker w;
  w.stopItself = true;
  w.Start();
  w.Put(TRLMESSAGE{TRL_FIRST_LAYER_MESSAGE, 0, 0, 0}, base::kInfinite);
  ASSERT_TRUE(w.quitSeen.Wait(kWaitMs));
  EXPECT_TRUE(w.Running());  // until another thread collects it
  w.Stop();
  EXPECT_FALSE(w.Running());
  EXPECT_TRUE(w.finished);
  EXPECT_EQ(w.Taken().size(), 1u);
}

}  // namespace
