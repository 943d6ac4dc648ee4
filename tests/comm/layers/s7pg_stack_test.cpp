// The S7 connection layer over S7PG and S7PGPlus over the FDL fake, against
// simulated bus stations of one stand-in PLC: connect, communication set-up,
// the order number (SZL 0x0111) and a read in every connection mode (master
// with windows 1 and 7 and answers in several fragments, slave, slave with
// two-byte polls, PPI), a refused connect and a station that closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/device_table.h"
#include "comm/layers/s7pg.h"
#include "comm/layers/z7orozad.h"
#include "params/param_store.h"
#include "params/store_startup.h"
#include "standins/plc/sim_bus.h"
#include "tests/support/eventually.h"
#include "tests/support/fdl_fake.h"
#include "tests/support/layer3_contract.h"

using namespace comm;

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kDev = 14;
constexpr std::int32_t kIndex = 0;
constexpr std::uint8_t kStation = 2;
constexpr std::int32_t kBusDevType = 3;
constexpr std::uint16_t kPduSize = 480;
constexpr std::size_t kInfoSize = 16;
const char* const kOrderNumber = "6ES7 315-2EH14-0AB0";

struct Finished {
  std::mutex lock;
  std::condition_variable changed;
  std::map<JobNr, JobResult> jobs;
};
Finished g_Finished;

void PLATFORM_STDCALL OnJob(std::uint32_t, JobNr jobNr, JobRecord* job) {
  std::lock_guard<std::mutex> lk(g_Finished.lock);
  g_Finished.jobs[jobNr] = JobResult{job->State, job->ErrCode, job->TimeStamp, 0, job->UserVal};
  g_Finished.changed.notify_all();
}
const JobNotification kCallback{nullptr, 0, 0, 0, nullptr, &OnJob};

void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}

Bytes Job(std::uint8_t type, std::uint16_t ref, const Bytes& param, const Bytes& data) {
  Bytes p{0x32, type, 0x00, 0x00, static_cast<std::uint8_t>(ref), static_cast<std::uint8_t>(ref >> 8)};
  Put16(p, static_cast<std::uint16_t>(param.size()));
  Put16(p, static_cast<std::uint16_t>(data.size()));
  p.insert(p.end(), param.begin(), param.end());
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

Bytes SetupCommunication(std::uint16_t pdu) {
  Bytes param{0xF0, 0x00, 0x00, 0x01, 0x00, 0x01};
  Put16(param, pdu);
  return Job(0x01, 1, param, {});
}

Bytes ReadSzl0111() {
  return Job(0x07, 2, {0x00, 0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00},
             {0xFF, 0x09, 0x00, 0x04, 0x01, 0x11, 0x00, 0x01});
}

// Reads items of n bytes each from DB 1, item i from byte i * n.
Bytes ReadDb1(std::uint16_t ref, std::uint16_t n, std::uint8_t items) {
  Bytes param{0x04, items};
  for (std::uint8_t i = 0; i < items; ++i) {
    const std::uint32_t bit = static_cast<std::uint32_t>(i) * n * 8;
    param.insert(param.end(), {0x12, 0x0A, 0x10, 0x02});
    Put16(param, n);
    Put16(param, 1);
    param.insert(param.end(), {0x84, static_cast<std::uint8_t>(bit >> 16),
                               static_cast<std::uint8_t>(bit >> 8), static_cast<std::uint8_t>(bit)});
  }
  return Job(0x01, ref, param, {});
}

Bytes Db1() {
  Bytes b(1024);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return b;
}

struct StackCase {
  std::string name;
  bool plus;  // S7PGPlus
  plc::StationOptions station;
  testkit::Layer3Profile profile;
  std::int32_t mode;
  std::int32_t window;     // the master window after the connect
  std::uint16_t readSize;  // what one Q (255 bytes) or the PDU carries
  bool twoFragmentRequest;  // a request that leaves as F0 and F1
};

void PrintTo(const StackCase& c, std::ostream* os) { *os << c.name; }

plc::StationOptions Active(std::uint8_t credit) {
  plc::StationOptions o;
  o.credit = credit;
  return o;
}

plc::StationOptions Passive(bool sendV) {
  plc::StationOptions o;
  o.kind = plc::StationKind::kPassive;
  o.sendV = sendV;
  return o;
}

plc::StationOptions PpiStation() {
  plc::StationOptions o;
  o.kind = plc::StationKind::kPpi;
  return o;
}

std::vector<StackCase> StackCases() {
  return {
      {"MasterWindow7", false, Active(7), {}, eMaster, 7, 400, true},
      {"MasterWindow1", false, Active(1), {}, eMaster, 1, 400, true},
      {"PlusMaster", true, Active(7), {}, eMaster, 7, 400, true},
      {"Slave", false, Passive(false), {}, eSlave, 1, 200, false},
      {"SlaveWithV", false, Passive(true), {}, eSlave, 1, 200, false},
      {"PlusSlave", true, Passive(false), {}, eSlave, 1, 200, false},
      {"SlaveTwoBytePolls", false, Passive(false), {true, true}, eSlavePPIAdvanced, 1, 200, false},
      {"Ppi", false, PpiStation(), {true, false}, eSlavePPI, 1, 400, true},
  };
}

// A layer 3 whose station never sees a DR and whose release is never
// answered: the DR is recorded and written (confirmed at once) but goes
// nowhere, Disconnect stays pending.
class SilentOnRelease : public testkit::FdlFake {
 public:
  using FdlFake::FdlFake;
  trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                   std::int32_t flag) override {
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (length == 1 && p != nullptr && p[0] == 0x80) {
      FakeLayer::Send(index, data, length, flag);
      Raise(testkit::Event{index, eWriteOK, {0x80}});
      return 0;
    }
    return FdlFake::Send(index, data, length, flag);
  }
  trl::Result Disconnect(std::int32_t index) override {
    FakeLayer::Disconnect(index);
    return kPending;
  }
};

class S7PGStack : public testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lk(g_Finished.lock);
      g_Finished.jobs.clear();
    }
    ASSERT_TRUE(Paras_LibraryInit());
    plc_->SetArea(plc::kAreaDataBlock, 1, Db1());
  }

  void TearDown() override {
    Destroy();
    Paras_Cleanup();
  }

  void Build(bool plus, const plc::StationOptions& station, const testkit::Layer3Profile& profile) {
    bus_.AddS7Station(kStation, plc_, station);
    ASSERT_EQ(TRL_SetDevType(kDev, kBusDevType), 0u);
    base::ResetOpenEvent(kDev);
    base::SetOpenFailed(kDev, false);
    l5_ = new Z7Orozad(static_cast<std::int32_t>(kDev));
    s7pg_ = plus ? new S7PGPlus(static_cast<std::int32_t>(kDev))
                 : new S7PG(static_cast<std::int32_t>(kDev));
    fdl_ = silentRelease_ ? new SilentOnRelease(static_cast<std::int32_t>(kDev), bus_)
                          : new testkit::FdlFake(static_cast<std::int32_t>(kDev), bus_);
    fdl_->SetPpi(profile.ppi, profile.advanced);
    l5_->pDown = s7pg_;
    s7pg_->pUp = l5_;
    s7pg_->pDown = fdl_;
    fdl_->pUp = s7pg_;
    base::SetDeviceStack(kDev, l5_);
    ASSERT_EQ(l5_->Open(), 0u);
    testkit::SignalDeviceOpen(kDev);
    const std::uint8_t local[2] = {0x01, 0x00};
    const std::uint8_t remote[2] = {0x01, 0x02};
    l5_->SetConnParas4Index(kIndex, kStation, 0, 2, 2, local, 2, remote, nullptr,
                            reinterpret_cast<std::intptr_t>(info_.data()),
                            static_cast<std::int32_t>(info_.size()));
  }

  void Destroy() {
    if (l5_ == nullptr) return;
    l5_->Shutdown();
    {
      std::lock_guard<std::recursive_mutex> table(base::DeviceTableLock());
      base::TakeDeviceStack(kDev);
    }
    delete l5_;
    l5_ = nullptr;
  }

  JobNr Submit(std::int32_t func, std::int32_t subFunc, void* data = nullptr,
               std::int32_t length = 0, std::int32_t timeout = -5000) {
    const trl::Result r = AddJobN(MakeConnNr(kDev, kStation, 0, 2, kIndex), timeout, 77,
                                  JobQueueFor(func, subFunc), func, subFunc, data, length, 0, 0,
                                  0, nullptr, nullptr, &kCallback, 0);
    EXPECT_TRUE(IsJobNr(r)) << std::hex << r;
    return static_cast<JobNr>(r);
  }

  static JobResult Wait(JobNr jobNr) {
    std::unique_lock<std::mutex> lk(g_Finished.lock);
    JobResult out{};
    if (g_Finished.changed.wait_for(lk, 10s, [&] { return g_Finished.jobs.count(jobNr) != 0; })) {
      out = g_Finished.jobs[jobNr];
    }
    return out;
  }

  JobResult Connect() { return Wait(Submit(kFuncConnect, 0)); }

  // One request and its answer, as the SCP send and receive make them.
  Bytes Exchange(Bytes pdu) {
    const JobResult sent =
        Wait(Submit(kFuncData, kSubFuncDataSend, pdu.data(), static_cast<std::int32_t>(pdu.size())));
    EXPECT_EQ(sent.State, kJobDone) << std::hex << sent.ErrCode;
    Bytes area(1024, 0);
    const JobNr nr =
        Submit(kFuncData, kSubFuncDataReceive, area.data(), static_cast<std::int32_t>(area.size()));
    const JobResult got = Wait(nr);
    if (got.State != kJobDone) {
      ADD_FAILURE() << "receive ended with state " << got.State << std::hex << " error "
                    << got.ErrCode;
      return {};
    }
    const std::int32_t n = l5_->JobQueue(JobNrQueue(nr))->Snapshot(JobNrSlot(nr)).AnswerLength;
    area.resize(static_cast<std::size_t>(std::clamp<std::int32_t>(n, 0, 1024)));
    return area;
  }

  // The packets S7PG handed the fake, and the events the fake raised to it.
  std::vector<testkit::Call> Sends() const { return fdl_->Log().Calls("Send"); }
  std::size_t SentStartingWith(std::uint8_t code) const {
    std::size_t n = 0;
    for (const testkit::Call& c : Sends()) n += !c.data.empty() && c.data[0] == code ? 1 : 0;
    return n;
  }

  std::shared_ptr<plc::S7Responder> plc_ =
      std::make_shared<plc::S7Responder>(kOrderNumber, kPduSize);
  plc::SimBus bus_;
  testkit::DeviceTableScope table_;
  Z7Orozad* l5_ = nullptr;
  S7PG* s7pg_ = nullptr;
  testkit::FdlFake* fdl_ = nullptr;
  Bytes info_ = Bytes(kInfoSize, 0xEE);
  bool silentRelease_ = false;  // Build puts SilentOnRelease below S7PG
};

class S7PGStackModes : public S7PGStack, public testing::WithParamInterface<StackCase> {};

TEST_P(S7PGStackModes, SetupOrderNumberAndReads) {
  const StackCase& c = GetParam();
  Build(c.plus, c.station, c.profile);
  ASSERT_EQ(Connect().State, kJobDone);
  ASSERT_EQ(fdl_->ModeOf(kIndex), c.mode);
  const S7PG::Counters after = s7pg_->Read(kIndex);
  EXPECT_EQ(after.state, 2);
  if (c.mode == eMaster) {
    EXPECT_EQ(after.window, c.window);
  }

  // Communication set-up: the station agrees to 480 bytes.
  const Bytes setup = Exchange(SetupCommunication(kPduSize));
  ASSERT_EQ(setup.size(), 20u);
  EXPECT_EQ(setup[1], 0x03);
  EXPECT_EQ(bytes::LoadBE16(setup.data() + 18), kPduSize);

  // The order number: data at 10 + parameters, record from 8 on, 20 characters after its index.
  const Bytes szl = Exchange(ReadSzl0111());
  ASSERT_GE(szl.size(), 12u);
  const std::size_t p = bytes::LoadBE16(szl.data() + 6);
  ASSERT_GE(szl.size(), 10 + p + 14 + 19);
  EXPECT_EQ(std::string(szl.begin() + static_cast<std::ptrdiff_t>(10 + p + 14),
                        szl.begin() + static_cast<std::ptrdiff_t>(10 + p + 33)),
            kOrderNumber);

  // One item of readSize bytes: in the master mode more than one fragment.
  const Bytes read = Exchange(ReadDb1(3, c.readSize, 1));
  ASSERT_EQ(read.size(), 18u + c.readSize);
  const Bytes db = Db1();
  EXPECT_TRUE(std::equal(read.begin() + 18, read.end(), db.begin()));

  if (c.twoFragmentRequest) {
    // 20 items: a request of 252 bytes, an answer of 294.
    const Bytes many = Exchange(ReadDb1(4, 10, 20));
    ASSERT_EQ(many.size(), 14u + 20 * 14);
    for (std::size_t i = 0; i < 20; ++i) {
      const auto at = many.begin() + static_cast<std::ptrdiff_t>(14 + i * 14 + 4);
      EXPECT_TRUE(std::equal(at, at + 10, db.begin() + static_cast<std::ptrdiff_t>(i * 10)))
          << "item " << i;
    }
  }

  if (c.mode == eMaster && !c.plus) {
    // The answers of 418 and 294 bytes came in fragments; the request of
    // 252 bytes left as F0 and F1.
    EXPECT_EQ(SentStartingWith(0xF0), 1u);
    EXPECT_EQ(SentStartingWith(0xB0), 4u);  // one per answer
    std::size_t answerF0 = 0;
    for (const testkit::Call& r : fdl_->Log().Calls("Raised")) {
      answerF0 += r.args[1] == eReadOK && !r.data.empty() && r.data[0] == 0xF0 ? 1 : 0;
    }
    EXPECT_EQ(answerF0, 2u);
    if (c.window == 1) {
      // The F1 left only after the station's SC confirmed the F0.
      const auto log = fdl_->Log().Calls();
      std::size_t f0 = log.size(), sc = log.size(), f1 = log.size();
      for (std::size_t i = 0; i < log.size(); ++i) {
        const testkit::Call& call = log[i];
        if (call.op == "Send" && !call.data.empty() && call.data[0] == 0xF0) f0 = i;
        if (f0 < log.size() && sc == log.size() && call.op == "Raised" &&
            call.data == Bytes{0x05, 0x01}) {
          sc = i;
        }
        if (sc < log.size() && f1 == log.size() && call.op == "Send" && !call.data.empty() &&
            call.data[0] == 0xF1) {
          f1 = i;
        }
      }
      EXPECT_LT(f0, sc);
      EXPECT_LT(sc, f1);
    }
  }
  if (c.mode == eMaster && c.plus) {
    // Whole messages with send flag 2, no fragments.
    EXPECT_EQ(SentStartingWith(0xF0) + SentStartingWith(0xF1), 0u);
    for (const testkit::Call& s : Sends()) {
      if (!s.data.empty() && s.data[0] == 0x32) {
        EXPECT_EQ(s.args[2], 2);
      }
    }
  }
  if (c.mode == eSlave || c.mode == eSlavePPIAdvanced) {
    // The W's connection information reached the buffer of the connect.
    EXPECT_EQ(Bytes(info_.begin(), info_.begin() + 4), (Bytes{0x00, 0x01, 0x00, 0x00}));
    // Mode 3 polls with two bytes.
    bool twoByte = false, oneByte = false;
    for (const testkit::Call& s : Sends()) {
      if (!s.data.empty() && (s.data[0] == 0x48 || s.data[0] == 0x49)) {
        (s.data.size() == 2 ? twoByte : oneByte) = true;
      }
    }
    EXPECT_FALSE(c.mode == eSlavePPIAdvanced && oneByte);
    EXPECT_FALSE(c.mode == eSlave && twoByte);
  }
  EXPECT_EQ(bus_.Messages(kStation), c.twoFragmentRequest ? 4 : 3);

  EXPECT_EQ(Wait(Submit(kFuncDisconnect, 0)).State, kJobDone);
  EXPECT_TRUE(testkit::Eventually([&] { return s7pg_->Read(kIndex).connectCount == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Modes, S7PGStackModes, testing::ValuesIn(StackCases()),
                         [](const testing::TestParamInfo<StackCase>& p) { return p.param.name; });

// --- a refused connect, a station that closes -----------------------------------

struct EndCase {
  std::string name;
  bool plus;
  plc::StationOptions station;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class S7PGStackRefused : public S7PGStack, public testing::WithParamInterface<EndCase> {};

// Each refused connect fails its job, and layer 3's index (the use of its
// SAP) is let go once per connect before the caller hears, round after round.
TEST_P(S7PGStackRefused, ConnectFails) {
  Build(GetParam().plus, GetParam().station, {});
  for (std::size_t round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const JobResult r = Connect();
    EXPECT_EQ(r.State, kJobFailed);
    EXPECT_EQ(fdl_->Log().Count("Disconnect"), round + 1) << "let go before the caller heard";
    EXPECT_TRUE(testkit::Eventually([&] { return s7pg_->Read(kIndex).state == 0; }));
    EXPECT_EQ(s7pg_->Read(kIndex).useCount, 0);
    EXPECT_EQ(s7pg_->Read(kIndex).connectCount, 0);
  }
  EXPECT_EQ(fdl_->Log().Count("Connect"), 3u);
  EXPECT_EQ(fdl_->Log().Count("Disconnect"), 3u) << "one release per connect";
}

std::vector<EndCase> RefusedCases() {
  plc::StationOptions master = Active(7);
  master.refuseConnect = true;
  plc::StationOptions slave = Passive(false);
  slave.refuseConnect = true;
  return {{"MasterDR", false, master}, {"PlusMasterDR", true, master}, {"Slave0x80", false, slave}};
}

INSTANTIATE_TEST_SUITE_P(Stations, S7PGStackRefused, testing::ValuesIn(RefusedCases()),
                         [](const testing::TestParamInfo<EndCase>& p) { return p.param.name; });

class S7PGStackClosing : public S7PGStack, public testing::WithParamInterface<EndCase> {};

// The station answers the set-up, then closes instead of answering the
// read: the read's receive fails, and the connection's counts are down to 0
// (a master station's DR is answered with DC).
TEST_P(S7PGStackClosing, TheReadFailsAndTheConnectionEnds) {
  plc::StationOptions station = GetParam().station;
  station.closeAfter = 1;
  Build(GetParam().plus, station, {});
  ASSERT_EQ(Connect().State, kJobDone);
  const Bytes infoAfterConnect = info_;
  ASSERT_EQ(Exchange(SetupCommunication(kPduSize)).size(), 20u);

  Bytes pdu = ReadDb1(3, 8, 1);
  Wait(Submit(kFuncData, kSubFuncDataSend, pdu.data(), static_cast<std::int32_t>(pdu.size())));
  Bytes area(1024, 0);
  const JobResult got =
      Wait(Submit(kFuncData, kSubFuncDataReceive, area.data(), static_cast<std::int32_t>(area.size())));
  EXPECT_EQ(got.State, kJobFailed);
  EXPECT_TRUE(testkit::Eventually([&] {
    const S7PG::Counters n = s7pg_->Read(kIndex);
    return n.connectCount == 0 && n.useCount == 0;
  }));
  EXPECT_EQ(s7pg_->Read(kIndex).l4Used, 0);
  if (station.kind == plc::StationKind::kActive) {
    EXPECT_EQ(SentStartingWith(0xC0), 1u);
  } else {
    EXPECT_EQ(s7pg_->Read(kIndex).state, 0);
  }
  // The connect's information buffer belongs to the caller again: the
  // close wrote nothing into it.
  EXPECT_EQ(info_, infoAfterConnect);
}

std::vector<EndCase> ClosingCases() {
  plc::StationOptions d7 = Passive(false);
  d7.closeWith = 0xD7;
  plc::StationOptions d8 = Passive(false);
  d8.closeWith = 0xD8;
  plc::StationOptions x = Passive(false);
  x.closeWith = 0x58;
  return {{"MasterDR", false, Active(7)},
          {"PlusMasterDR", true, Active(7)},
          {"SlaveD7", false, d7},
          {"SlaveD8", false, d8},
          {"SlaveX", false, x}};
}

INSTANTIATE_TEST_SUITE_P(Stations, S7PGStackClosing, testing::ValuesIn(ClosingCases()),
                         [](const testing::TestParamInfo<EndCase>& p) { return p.param.name; });

// --- an end of S7PG's own with no request open ----------------------------------

class S7PGStackOwnEnd : public S7PGStack, public testing::WithParamInterface<bool> {};

// S7PG ends the connection itself (a data packet lost on the bus) while no
// request is open, and neither the station nor the layer below's release
// ever answers: the lower index is let go, and the connection's counts are
// down to 0, at S7PG's bound of 2 s after its DR was written, whether layer 5 still counts
// the connection or has let it go meanwhile (a disconnect whose own time
// ran out first). Layer 5's thread ticks the stack while the bound runs.
TEST_P(S7PGStackOwnEnd, ReachesItsBound) {
  const bool disconnectFirst = GetParam();
  plc::StationOptions station = Active(7);
  station.loseDataPacket = 1;
  silentRelease_ = true;
  Build(false, station, {});
  ASSERT_EQ(Connect().State, kJobDone);
  // Two messages without a receive: the first answer's packet sets the
  // count; the second answer leaves in two packets, the first of them lost.
  for (Bytes pdu : {SetupCommunication(kPduSize), ReadDb1(3, 300, 1)}) {
    const JobResult sent = Wait(
        Submit(kFuncData, kSubFuncDataSend, pdu.data(), static_cast<std::int32_t>(pdu.size())));
    ASSERT_EQ(sent.State, kJobDone);
  }
  ASSERT_TRUE(testkit::Eventually([&] { return SentStartingWith(0x80) == 1; }));
  const auto dr = std::chrono::steady_clock::now();
  if (disconnectFirst) {
    // A disconnect job that ends on its time-out, before the bound.
    const JobResult off = Wait(Submit(kFuncDisconnect, 0, nullptr, 0, -300));
    EXPECT_NE(off.State, 0) << "the disconnect never finished";
  }
  EXPECT_TRUE(fdl_->Log().WaitForCount("Disconnect", 1, 4s)) << "the bound never ran";
  const auto took = std::chrono::steady_clock::now() - dr;
  EXPECT_LT(took, 3500ms);
  EXPECT_TRUE(testkit::Eventually([&] {
    const S7PG::Counters n = s7pg_->Read(kIndex);
    return n.connectCount == 0 && n.useCount == 0 && n.state == 0;
  }));
  EXPECT_EQ(SentStartingWith(0x80), 1u);
}

INSTANTIATE_TEST_SUITE_P(Layer5, S7PGStackOwnEnd, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("AfterItsDisconnect")
                                          : std::string("ConnectionStillCounted");
                         });

}  // namespace
