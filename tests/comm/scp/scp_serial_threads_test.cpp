// The SCP front end over a type-39 device (the serial PC adapter's stack)
// against the stand-in serial adapter in process, used by two threads at
// once as an engineering program does: S7 reads on one thread while the
// other asks for the lifelist, a read followed at once by a lifelist
// request, and a close while another thread still sends. The connections
// use indexes other than 0 and reach an active and two passive stations.
// ZUV_SERIAL_ROUNDS sets the number of rounds (a few by default), and
// ZUV_SERIAL_CLOSE_MS the longest close allowed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/device_table.h"
#include "comm/devices/devices.h"
#include "comm/scp/scp_answers.h"
#include "comm/scp/scp_device.h"
#include "comm/scp/scp_device_block.h"
#include "comm/scp/scp_requests.h"
#include "params/board_blocks.h"
#include "params/param_store.h"
#include "platform/known_folders.h"
#include "standins/plc/s7_responder.h"
#include "standins/plc/sim_bus.h"
#include "standins/serialadapter/serial_adapter_sim.h"
#include "tests/support/scp_exchange.h"
#include "tests/support/store_fixture.h"

using namespace comm;

namespace {

using namespace scp;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using testkit::scpx::Answer;
using testkit::scpx::Req;
using testkit::scpx::S7;

constexpr std::uint32_t kDev = 9;
constexpr std::int32_t kDevType = 39;
constexpr std::uint32_t kRate = 115200;
constexpr std::uint8_t kActive = 2;
constexpr std::uint8_t kPassive = 3;
constexpr std::uint8_t kSecondPassive = 6;
constexpr std::int32_t kFlagBytes = 32;
constexpr std::uint8_t kFirstFlag = 0x40;
constexpr int kDefaultRounds = 3;
constexpr int kReadsPerRound = 4;
constexpr auto kAnswerWait = std::chrono::seconds(10);
// A close must not wait for the device time-out; ZUV_SERIAL_CLOSE_MS sets a
// tighter limit for runs on a quiet machine (its goal there is 200 ms, of
// which the device close's own settling takes 120).
constexpr int kDefaultCloseLimitMs = 1000;

int FromEnv(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : otherwise;
}

// Takes every answer of the handle on a thread of its own and hands it to
// the thread that waits for its kind: FDL answers, and S7 answers by
// connection id. Two threads that both receive could take each other's.
class Answers {
 public:
  Answers() : thread_([this] { Run(); }) {}
  ~Answers() {
    stop_.store(true);
    thread_.join();
  }
  // The next answer of that kind; result -1 when none came in time.
  Answer Fdl() { return Take(kFdlKey); }
  Answer Opened() { return Take(kOpenKey); }
  Answer S7For(std::uint16_t connId) { return Take(connId); }
  // Waiting takers come back empty-handed from now on.
  void Stop() {
    std::lock_guard<std::mutex> lk(lock_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  static constexpr std::int32_t kFdlKey = -1;
  static constexpr std::int32_t kOpenKey = -2;
  static constexpr std::uint16_t kPollSeconds = 1;

  void Run() {
    while (!stop_.load()) {
      Answer a;
      a.result = TRL_SCP_Receive(kDev, kPollSeconds, &a.length, kBufferSize, a.b.data());
      if (a.result != kScpOk || a.length < kHeaderSize) {
        // A closed device answers at once: no busy loop meanwhile.
        if (a.result != kScpOk) std::this_thread::yield();
        continue;
      }
      // An open's answer carries the new connection's id.
      const std::int32_t key =
          a.b[off::kSubsystem] == kSubsystemFdl ? kFdlKey
          : a.b[off::kOpcode] == kL4OpenReq     ? kOpenKey
                                                : static_cast<std::int32_t>(Get16(a.b.data(), off::kConnId));
      std::lock_guard<std::mutex> lk(lock_);
      got_[key].push_back(std::move(a));
      changed_.notify_all();
    }
  }
  Answer Take(std::int32_t key) {
    std::unique_lock<std::mutex> lk(lock_);
    if (!changed_.wait_for(lk, kAnswerWait, [&] { return stopped_ || !got_[key].empty(); }) ||
        got_[key].empty())
      return Answer{};
    Answer a = std::move(got_[key].front());
    got_[key].pop_front();
    return a;
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::int32_t, std::deque<Answer>> got_;
  bool stopped_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ScpSerialThreadsTest : public storetest::StoreTest {
 protected:
  void SetUp() override {
    storetest::StoreTest::SetUp();
    plc_ = std::make_shared<plc::S7Responder>();
    Bytes flags(kFlagBytes);
    for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = static_cast<std::uint8_t>(kFirstFlag + i);
    plc_->SetArea(plc::kAreaFlags, 0, flags);
    bus_ = std::make_shared<plc::SimBus>();
    plc::StationOptions active;
    active.kind = plc::StationKind::kActive;
    bus_->AddS7Station(kActive, plc_, active);
    plc::StationOptions passive;
    passive.kind = plc::StationKind::kPassive;
    bus_->AddS7Station(kPassive, plc_, passive);
    bus_->AddS7Station(kSecondPassive, plc_, passive);
    serialsim::Options o;
    o.rate = kRate;
    sim_ = std::make_unique<serialsim::SerialAdapterSim>(bus_, o);
    ASSERT_TRUE(sim_->Ok());
    const std::filesystem::path links = platform::GetKnownFolder(platform::KnownFolder::PortLinks);
    std::filesystem::create_directories(links);
    std::filesystem::remove(links / "com1");
    std::filesystem::create_symlink(sim_->SlavePath(), links / "com1");

    params::S7_MPI_SER_PARAS block{};
    params::DefaultParas_S7_MPI_SER(block);
    block.PortNr = 0;
    block.MaxBaud = block.MinBaud = static_cast<std::int32_t>(kRate);
    block.Bus.lTimeOut = 5000;
    block.Bus.HSA = 31;
    block.Bus.MPIBaud = 187500;
    ASSERT_EQ(TRL_SetParas(static_cast<std::int32_t>(kDev), params::WithInMemoryBit(params::kS7MpiSer),
                           &block, sizeof block),
              0u);
    ASSERT_EQ(TRL_SetDevType(static_cast<std::int32_t>(kDev), kDevType), 0u);
  }

  void TearDown() override {
    testkit::scpx::CloseAll(kDev);
    sim_.reset();
    storetest::StoreTest::TearDown();
  }

  static bool SendOk(const Req& r) { return testkit::scpx::Send(kDev, r) == kScpOk; }

  // Opens an S7 connection to the station; its id, 0 when it failed.
  static std::uint16_t Connect(Answers& answers, std::uint8_t station) {
    if (!SendOk(S7(kL4OpenReq, 0))) return 0;
    const Answer open = answers.Opened();
    if (open.result != kScpOk || open.Response() != 1) return 0;
    const std::uint16_t id = Get16(open.b.data(), off::kConnId);
    if (!SendOk(S7(kL4ConnectReq, id).Data(testkit::scpx::ConnectData(station, 0, 2)))) return 0;
    const Answer connected = answers.S7For(id);
    return connected.result == kScpOk && connected.Response() == 1 ? id : 0;
  }

  // Sends a PDU and receives its answer; the answer's data, empty on failure.
  static Bytes Exchange(Answers& answers, std::uint16_t id, const Bytes& pdu) {
    if (!SendOk(S7(kL4DataReq, id).Data(pdu))) return {};
    const Answer sent = answers.S7For(id);
    if (sent.result != kScpOk || sent.Response() != 1) return {};
    if (!SendOk(S7(kL4ReceiveReq, id).Room(kDataSize))) return {};
    const Answer got = answers.S7For(id);
    if (got.result != kScpOk || got.Response() != 3) return {};
    return got.Part1();
  }

  // Eight flag bytes (MB4 to MB11); true when they read right.
  static bool ReadFlags(Answers& answers, std::uint16_t id) {
    const Bytes read = Exchange(answers, id, testkit::scpx::FlagReadPdu());
    return read.size() >= 8 &&
           Bytes(read.end() - 8, read.end()) == Bytes{0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B};
  }

  // The lifelist, asked for now; true when the three stations are in it.
  static bool LifeListOk(const Answer& life) {
    if (life.result != kScpOk || life.Response() != 0 || life.Fill1() != 127) return false;
    const Bytes list = life.Part1();
    return list[kActive] == 0x30 && list[kPassive] == 0x00 && list[kSecondPassive] == 0x00;
  }

  std::shared_ptr<plc::S7Responder> plc_;
  std::shared_ptr<plc::SimBus> bus_;
  std::unique_ptr<serialsim::SerialAdapterSim> sim_;
};

TEST_F(ScpSerialThreadsTest, TwoThreadsOnOneHandle) {
  const int rounds = FromEnv("ZUV_SERIAL_ROUNDS", kDefaultRounds);
  const auto closeLimit = std::chrono::milliseconds(FromEnv("ZUV_SERIAL_CLOSE_MS", kDefaultCloseLimitMs));
  int passed = 0;
  Clock::duration longestClose{};
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(TRL_SCP_open(kDev), 0u);
    bool ok = true;
    std::uint16_t ids[3] = {};
    {
      Answers answers;
      // Indexes 0 to 2: the first passive station is not on index 0.
      ids[0] = Connect(answers, kActive);
      ids[1] = Connect(answers, kPassive);
      ids[2] = Connect(answers, kSecondPassive);
      for (std::uint16_t id : ids) EXPECT_NE(id, 0);
      ok = ids[0] != 0 && ids[1] != 0 && ids[2] != 0;

      // A read followed at once by a lifelist request.
      ok = ok && SendOk(S7(kL4DataReq, ids[0]).Data(testkit::scpx::FlagReadPdu())) &&
           SendOk(testkit::scpx::Fdl(kFdlLifeList).Room(128));
      const Answer sent = answers.S7For(ids[0]);
      const Answer life = answers.Fdl();
      EXPECT_EQ(sent.Response(), 1);
      EXPECT_TRUE(LifeListOk(life));
      ok = ok && sent.Response() == 1 && LifeListOk(life);
      ok = ok && SendOk(S7(kL4ReceiveReq, ids[0]).Room(kDataSize));
      const Answer got = answers.S7For(ids[0]);
      EXPECT_EQ(got.Response(), 3);
      ok = ok && got.Response() == 3;

      // Reads through each station on one thread, the lifelist on another.
      std::atomic<bool> reading{true};
      std::atomic<int> lifeLists{0}, badLifeLists{0};
      std::thread asker([&] {
        do {
          if (!SendOk(testkit::scpx::Fdl(kFdlLifeList).Room(128)) || !LifeListOk(answers.Fdl())) {
            ++badLifeLists;
            break;
          }
          ++lifeLists;
        } while (reading.load());
      });
      int reads = 0;
      for (int i = 0; i < kReadsPerRound && ok; ++i) {
        for (std::uint16_t id : ids) {
          const bool read = ReadFlags(answers, id);
          EXPECT_TRUE(read) << "connection " << id;
          ok = ok && read;
          reads += read ? 1 : 0;
        }
      }
      reading.store(false);
      asker.join();
      EXPECT_EQ(badLifeLists.load(), 0);
      EXPECT_GT(lifeLists.load(), 0);
      ok = ok && badLifeLists.load() == 0;

      // A close while another thread sends: the close comes back at once
      // and the sender's requests end.
      std::mutex sendLock;
      std::condition_variable sentOne;
      int sends = 0;
      bool senderDone = false;
      std::thread sender([&] {
        for (;;) {
          const bool taken = SendOk(S7(kL4DataReq, ids[1]).Data(testkit::scpx::FlagReadPdu()));
          {
            std::lock_guard<std::mutex> lk(sendLock);
            sends += taken ? 1 : 0;
            senderDone = !taken;
            sentOne.notify_all();
          }
          if (!taken || answers.S7For(ids[1]).result != kScpOk) break;
        }
        std::lock_guard<std::mutex> lk(sendLock);
        senderDone = true;
        sentOne.notify_all();
      });
      {
        std::unique_lock<std::mutex> lk(sendLock);
        sentOne.wait_for(lk, kAnswerWait, [&] { return sends > 0 || senderDone; });
      }
      const auto start = Clock::now();
      const std::uint32_t closed = TRL_SCP_close(kDev);
      const auto took = Clock::now() - start;
      answers.Stop();
      sender.join();
      EXPECT_EQ(closed, 0u);
      EXPECT_LT(took, closeLimit)
          << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
      ok = ok && closed == 0 && took < closeLimit;
      longestClose = std::max(longestClose, took);
    }
    EXPECT_EQ(base::DeviceStack(kDev), nullptr);
    passed += ok ? 1 : 0;
  }
  std::printf("two threads on one handle of a type-39 device: %d of %d rounds passed, "
              "longest close %lld ms\n",
              passed, rounds,
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(longestClose).count()));
  EXPECT_EQ(passed, rounds);
}

}  // namespace
