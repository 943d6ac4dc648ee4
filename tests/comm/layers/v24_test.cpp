// V24 over a scriptable fake port (handshake flags, the send ring, settings
// changed in place or stored, line events, the sync mode) and, natively,
// over a pty pair that a COM link points at (blocks both ways, the settings
// the pty's other side sees).
#include "comm/layers/v24.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "params/layer_para_record.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_layer.h"
#include "tests/support/layer_bytes.h"
#include "tests/support/scratch_root.h"

#ifndef _WIN32
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#endif

namespace {

using namespace comm;
using testkit::Bytes;
using testkit::Eventually;
using testkit::FakeLayer;

// The same number goes to the device open event and to both layers of a stack, so the worker of
// the V24 under test waits on the event that the tests signal.
constexpr std::int32_t kDev = 13;

// A port whose transfers complete when the test says so.
class FakePort : public platform::SerialPort {
 public:
  // The layer owns the port object, so the test keeps a second handle to this state and can still
  // script and inspect it. The layer's thread and the test thread both come here, so members are
  // guarded by lock.
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    // These four are what Wait blocks on. Wait itself clears wake; each Done flag stays set until
    // the matching Result call clears it.
    bool wake = false, readDone = false, writeDone = false, lineDone = false;
    bool open = false, refuseWrite = false;
    std::int32_t comNumber = 0;
    platform::SerialSettings settings{};
    // Keeps each SetSettings call in order, while settings holds just the latest, so a test can
    // show that no call was made at all.
    std::vector<platform::SerialSettings> applied;
    std::vector<Bytes> writes;
    std::int32_t purges = 0;
    std::uint32_t modem = 0, lineMask = 0, readBytes = 0;
    // The layer's own buffer from the latest StartRead. It is not reset when a read completes, so
    // non-null means only that some read has been started.
    void* readBuffer = nullptr;
    std::uint32_t readLength = 0;
    std::deque<Bytes> pendingReads;
  };
  explicit FakePort(std::shared_ptr<Shared> s) : m_S(std::move(s)) {}

  bool Open(std::int32_t comNumber) override {
    std::lock_guard<std::mutex> lk(m_S->lock);
    m_S->open = true;
    m_S->comNumber = comNumber;
    return true;
  }
  void Close() override {
    std::lock_guard<std::mutex> lk(m_S->lock);
    m_S->open = false;
  }
  bool IsOpen() const override {
    std::lock_guard<std::mutex> lk(m_S->lock);
    return m_S->open;
  }
  std::uint32_t LastError() const override { return 0; }
  bool GetSettings(platform::SerialSettings& out) override {
    std::lock_guard<std::mutex> lk(m_S->lock);
    out = m_S->settings;
    return true;
  }
  bool SetSettings(const platform::SerialSettings& in) override {
    std::lock_guard<std::mutex> lk(m_S->lock);
    m_S->settings = in;
    m_S->applied.push_back(in);
    return true;
  }
  bool SetQueues(std::uint32_t, std::uint32_t) override { return true; }
  bool SetTimeouts(const platform::SerialTimeouts&) override { return true; }
  bool Escape(platform::SerialEscape) override { return true; }
  bool Purge() override {
    std::lock_guard<std::mutex> lk(m_S->lock);
    ++m_S->purges;
    return true;
  }
  bool ClearError(std::uint32_t& errors) override {
    errors = 0;
    return true;
  }
  bool ModemStatus(std::uint32_t& status) override {
    std::lock_guard<std::mutex> lk(m_S->lock);
    status = m_S->modem;
    return true;
  }
  bool SetLineMask(std::uint32_t) override { return true; }
  // Nothing is read here: the buffer is remembered and the transfer stays pending until Deliver
  // fills that memory and raises readDone.
  platform::IoStart StartRead(void* buffer, std::uint32_t length) override {
    std::lock_guard<std::mutex> lk(m_S->lock);
    m_S->readBuffer = buffer;
    m_S->readLength = length;
    return platform::IoStart::kPending;
  }
  // The bytes are copied at once, so the test can compare them later whatever the caller does with
  // its buffer. A refused write leaves no trace in writes, and no completion will follow it.
  platform::IoStart StartWrite(const void* data, std::uint32_t length) override {
    std::lock_guard<std::mutex> lk(m_S->lock);
    if (m_S->refuseWrite) return platform::IoStart::kFailed;
    const auto* p = static_cast<const std::uint8_t*>(data);
    m_S->writes.emplace_back(p, p + length);
    return platform::IoStart::kPending;
  }
  platform::IoStart StartLineWait() override { return platform::IoStart::kPending; }
  // Clearing readDone is what stops Wait from reporting the same read again, and what lets the
  // next Deliver go ahead.
  bool ReadResult(std::uint32_t& bytes) override {
    std::lock_guard<std::mutex> lk(m_S->lock);
    bytes = m_S->readBytes;
    m_S->readDone = false;
    return true;
  }
  bool WriteResult(std::uint32_t& bytes) override {
    std::lock_guard<std::mutex> lk(m_S->lock);
    bytes = 0;
    m_S->writeDone = false;
    return true;
  }
  std::uint32_t LineResult() override {
    std::lock_guard<std::mutex> lk(m_S->lock);
    m_S->lineDone = false;
    return m_S->lineMask;
  }
  // Ignores the time limit and sleeps until a flag is set. With several set, the order is wake,
  // read, line, write: a read that is ready together with a line event is reported first. Apart
  // from wake, the same signal comes back on each call until its Result method has run.
  platform::SerialSignal Wait(std::uint32_t) override {
    std::unique_lock<std::mutex> lk(m_S->lock);
    m_S->changed.wait(lk, [&] { return m_S->wake || m_S->readDone || m_S->lineDone || m_S->writeDone; });
    if (m_S->wake) {
      m_S->wake = false;
      return platform::SerialSignal::kWake;
    }
    if (m_S->readDone) return platform::SerialSignal::kRead;
    if (m_S->lineDone) return platform::SerialSignal::kLine;
    return platform::SerialSignal::kWrite;
  }
  // The flag is stored under the lock, so a wake sent while the thread is busy elsewhere is found
  // by its next Wait instead of being lost.
  void Wake() override {
    std::lock_guard<std::mutex> lk(m_S->lock);
    m_S->wake = true;
    m_S->changed.notify_all();
  }

 private:
  std::shared_ptr<Shared> m_S;
};

// Exists to hand a port of the test's choice to the V24 constructor; the pty tests use V24
// directly with only a device number.
class TestV24 : public V24 {
 public:
  TestV24(std::int32_t devNr, std::unique_ptr<platform::SerialPort> port)
      : V24(devNr, std::move(port)) {}
};

// The port index counts from 0, so index 4 is COM5. The fixed 1, 8 and 0 in the middle show up on
// the port as odd parity, 8 data bits and a stop bit setting of 0.
V24ParaEntry Entry(std::uint32_t portIndex = 0, std::uint32_t rate = 38400,
                   std::uint32_t handshake = 4) {
  return V24ParaEntry{portIndex, rate, 1, 8, 0, handshake, 0};
}

// stack_ holds the linked layers; v24_ and top_ are plain pointers into that stack and must not be
// deleted by a test. top_ logs what V24 passes up, shared_ shows what V24 does to the port below.
class V24Fake : public ::testing::Test {
 protected:
  // Leaves the port closed with its parameters stored, so each test calls Open itself and can
  // check what that call alone does.
  void Build(const V24ParaEntry& e) {
    shared_ = std::make_shared<FakePort::Shared>();
    // The worker thread starts serving once the device's open event is set.
    testkit::SignalDeviceOpen(kDev);
    v24_ = new TestV24(kDev, std::make_unique<FakePort>(shared_));
    top_ = new FakeLayer(kDev, "seriell");
    stack_ = testkit::LinkStack({top_, v24_});
    SetParas(e);
  }
  // The check covers a test that stopped before Build had linked a stack.
  void TearDown() override {
    if (stack_) stack_->DeleteLower();
  }
  // Takes the same route as real parameters: a list with one V24 record holding one entry, copied
  // in as raw bytes. The return value must be the size of one record, which shows that the layer
  // accepted it.
  void SetParas(const V24ParaEntry& e) {
    params::LayerParaList list;
    auto entry = list.AddRecord(params::kParaIdV24, sizeof(V24ParaEntry), 1);
    std::memcpy(entry.data(), &e, sizeof e);
    EXPECT_EQ(v24_->SetParas(list.data(), list.length()), V24::kRecordSize);
  }
  // Runs f on the shared state under the lock, then wakes the thread in Wait; without the notify a
  // new flag could go unnoticed. Since the mutex is not recursive, f must not call helpers that
  // lock it, such as Writes.
  template <typename F>
  void Port(F&& f) {
    {
      std::lock_guard<std::mutex> lk(shared_->lock);
      f(*shared_);
    }
    shared_->changed.notify_all();
  }
  // Waits until the layer has given a buffer and has collected the previous block, because a
  // second fill would overwrite its bytes and length. It returns as soon as the flag is set, so
  // callers must wait for the effect themselves. A failed ASSERT here leaves only this helper, not
  // the test.
  void Deliver(const Bytes& b) {
    ASSERT_TRUE(Eventually([&] {
      std::lock_guard<std::mutex> lk(shared_->lock);
      return shared_->readBuffer != nullptr && !shared_->readDone;
    }));
    Port([&](FakePort::Shared& s) {
      std::memcpy(s.readBuffer, b.data(), b.size());
      s.readBytes = static_cast<std::uint32_t>(b.size());
      s.readDone = true;
    });
  }
  std::size_t Writes() {
    std::lock_guard<std::mutex> lk(shared_->lock);
    return shared_->writes.size();
  }
  // The second logged argument of CallBack is the event code; matches keep the order in which they
  // went up.
  std::vector<testkit::Call> Events(std::int32_t event) {
    std::vector<testkit::Call> out;
    for (const auto& c : top_->Log().Calls("CallBack"))
      if (c.args[1] == event) out.push_back(c);
    return out;
  }

  // Declared first so that it is destroyed last, after stack_ and its layers are gone.
  testkit::DeviceTableScope table_;
  std::shared_ptr<FakePort::Shared> shared_;
  TestV24* v24_ = nullptr;
  FakeLayer* top_ = nullptr;
  std::unique_ptr<Layer> stack_;
};

// type goes into the entry's handshake field, flags is what the port must hold after Open, and
// result is what SetHandshake returns.
struct HandshakeRow {
  std::uint32_t type;
  std::uint32_t flags;
  std::int32_t result;
};

class V24Handshake : public V24Fake, public ::testing::WithParamInterface<HandshakeRow> {};

// Types 3 and 6 end with the same flags as 0 and 4, 0x1013, yet give 0 instead of 1, so only the
// return value tells them apart.
TEST_P(V24Handshake, SetsTheFlagsOfTheType) {
  Build(Entry(0, 38400, GetParam().type));
  ASSERT_EQ(v24_->Open(), 0);
  EXPECT_EQ(shared_->settings.flags, GetParam().flags);
  // Called after the flags are checked, so that check sees the work of Open alone.
  EXPECT_EQ(v24_->SetHandshake(), GetParam().result);
}

// From a port whose flags are 0: binary and parity on (odd parity), then the type's.
INSTANTIATE_TEST_SUITE_P(Types, V24Handshake,
                         ::testing::Values(HandshakeRow{0, 0x1013, 1}, HandshakeRow{4, 0x1013, 1},
                                           HandshakeRow{1, 0x2017, 1}, HandshakeRow{2, 0x1313, 1},
                                           HandshakeRow{5, 0x202F, 1}, HandshakeRow{3, 0x1013, 0},
                                           HandshakeRow{6, 0x1013, 0}));

TEST_F(V24Fake, OpenSetsTheStoredEntryOnTheNamedPort) {
  Build(Entry(4, 19200));
  ASSERT_EQ(v24_->Open(), 0);
  EXPECT_EQ(shared_->comNumber, 5);
  EXPECT_EQ(shared_->settings.bitRate, 19200u);
  EXPECT_EQ(shared_->settings.parity, 1);
  EXPECT_EQ(shared_->settings.byteSize, 8);
  EXPECT_EQ(shared_->settings.stopBits, 0);
}

TEST_F(V24Fake, ThreeBlocksInARowAreWrittenInRingOrder) {
  Build(Entry());
  ASSERT_EQ(v24_->Open(), 0);
  v24_->Connect(0);
  for (std::uint8_t b : {0xA1, 0xA2, 0xA3}) v24_->Send(0, &b, 1, 0);
  // The first goes out and is confirmed at once; the others wait.
  EXPECT_EQ(Writes(), 1u);
  ASSERT_EQ(Events(eWriteOK).size(), 1u);
  EXPECT_EQ(Events(eWriteOK)[0].data, Bytes{0xA1});
  // Finishing the first write makes the thread start the second one, which is confirmed as it
  // starts. The confirmations therefore count started writes: the third arrives here although its
  // own write never completes.
  Port([](FakePort::Shared& s) { s.writeDone = true; });
  ASSERT_TRUE(Eventually([&] { return Writes() == 2; }));
  ASSERT_TRUE(Eventually([&] { return Events(eWriteOK).size() == 2; }));
  // Safe to count on only after the two waits above: writeDone is a single flag, so two
  // completions set too close together would merge into one.
  Port([](FakePort::Shared& s) { s.writeDone = true; });
  ASSERT_TRUE(Eventually([&] { return Events(eWriteOK).size() == 3; }));
  EXPECT_EQ(shared_->writes, (std::vector<Bytes>{{0xA1}, {0xA2}, {0xA3}}));
  EXPECT_EQ(Events(eWriteOK)[2].data, Bytes{0xA3});
}

// No write is ever completed here, so the block being sent keeps its slot as well, and kRingSlots
// sends fill the ring exactly.
TEST_F(V24Fake, RingRefusesANinthBlockAndAnOversizedOne) {
  Build(Entry());
  ASSERT_EQ(v24_->Open(), 0);
  for (int i = 0; i < V24::kRingSlots; ++i) {
    const std::uint8_t b = static_cast<std::uint8_t>(i);
    v24_->Send(0, &b, 1, 0);
  }
  EXPECT_TRUE(Events(eWriteError).empty());
  const std::uint8_t ninth = 9;
  v24_->Send(0, &ninth, 1, 0);
  EXPECT_EQ(Events(eWriteError).size(), 1u);
  EXPECT_EQ(v24_->Read().used, V24::kRingSlots);
  const Bytes big(V24::kBlockSize + 1, 0x55);
  v24_->Send(0, big.data(), static_cast<std::int32_t>(big.size()), 0);
  EXPECT_EQ(Events(eWriteError).size(), 2u);
}

TEST_F(V24Fake, SetParasChangesTheOpenPortOrStoresForTheNextOpen) {
  Build(Entry(0, 38400));
  ASSERT_EQ(v24_->Open(), 0);
  v24_->Connect(0);
  // Open may have purged already, so only an increase from this point counts.
  const std::int32_t purges = shared_->purges;
  // Same port index as the open port, so the new rate must reach it at once, without another Open.
  SetParas(Entry(0, 9600));
  EXPECT_EQ(shared_->settings.bitRate, 9600u);
  EXPECT_GT(shared_->purges, purges);
  const std::size_t applied = shared_->applied.size();
  // Another port: stored for the next Open, the open port stays as it is.
  SetParas(Entry(2, 115200));
  EXPECT_EQ(shared_->applied.size(), applied);
  // Read shows the stored entry, here index 2, while the open port still runs on index 0 at 9600.
  EXPECT_EQ(v24_->Read().entry.portIndex, 2u);
  EXPECT_EQ(v24_->Read().entry.bitRate, 115200u);
  EXPECT_EQ(shared_->applied.size(), applied);
}

// Waiting for the first event before the second block keeps them apart: each delivered block must
// give one event with just its own bytes.
TEST_F(V24Fake, ReceivedBytesGoUpAsTheyCome) {
  Build(Entry());
  ASSERT_EQ(v24_->Open(), 0);
  Deliver({0x02});
  ASSERT_TRUE(Eventually([&] { return Events(eReadOK).size() == 1; }));
  Deliver({0x41, 0x42});
  ASSERT_TRUE(Eventually([&] { return Events(eReadOK).size() == 2; }));
  EXPECT_EQ(Events(eReadOK)[1].data, (Bytes{0x41, 0x42}));
}

// mask is what LineResult returns, and modem is the state that ModemStatus reports when the layer
// asks.
struct LineRow {
  std::uint32_t mask;
  std::uint32_t modem;
  std::int32_t event;  // 0: nothing up
};

class V24Line : public V24Fake, public ::testing::WithParamInterface<LineRow> {};

TEST_P(V24Line, MapsLineEvents) {
  Build(Entry());
  ASSERT_EQ(v24_->Open(), 0);
  // All three are set under one lock, so the thread cannot see the line event together with an old
  // modem state.
  Port([](FakePort::Shared& s) {
    s.modem = GetParam().modem;
    s.lineMask = GetParam().mask;
    s.lineDone = true;
  });
  // Wait reports a read before a line event, so the line event must be collected before Deliver,
  // or the order checked below would be reversed.
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lk(shared_->lock);
    return !shared_->lineDone;
  }));
  // A read after the line event shows the thread has handled it.
  Deliver({0x01});
  ASSERT_TRUE(Eventually([&] { return Events(eReadOK).size() == 1; }));
  const auto calls = top_->Log().Calls("CallBack");
  std::vector<std::int64_t> events;
  for (const auto& c : calls) events.push_back(c.args[1]);
  // The whole list is compared, so an unexpected extra event fails the test too.
  if (GetParam().event == 0) {
    EXPECT_EQ(events, std::vector<std::int64_t>{eReadOK});
  } else {
    EXPECT_EQ(events, (std::vector<std::int64_t>{GetParam().event, eReadOK}));
  }
}

// A DSR or RLSD change counts only when the modem bit is now off: the signal dropped, and an event
// goes up. With the bit on, nothing does. Ring goes up with no modem bit set, and a line error
// stays silent.
INSTANTIATE_TEST_SUITE_P(
    Events, V24Line,
    ::testing::Values(LineRow{platform::kEvDsr, 0, eReadError},
                      LineRow{platform::kEvDsr, platform::kModemDsr, 0},
                      LineRow{platform::kEvRlsd, 0, eMdmDisconnect},
                      LineRow{platform::kEvRlsd, platform::kModemDcd, 0},
                      LineRow{platform::kEvRing, 0, eRing},
                      LineRow{platform::kEvErr, 0, 0}));

TEST_F(V24Fake, ReadSyncCollectsAndHandsOutInPieces) {
  Build(Entry());
  ASSERT_EQ(v24_->Open(), 0);
  // Must come before the block arrives, since outside sync mode the bytes would go up as eReadOK.
  v24_->SetSyncMode(1);
  Deliver({'a', 'b', 'c', 'd', 'e'});
  std::uint8_t buf[8] = {};
  // Of the five bytes this takes three and leaves two. The next call asks for eight and gets those
  // two rather than waiting for more; with nothing left the result is -1.
  EXPECT_EQ(v24_->ReadSync(buf, 3, 5000), 3);
  EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(v24_->ReadSync(buf, 8, 5000), 2);
  EXPECT_EQ(Bytes(buf, buf + 2), (Bytes{'d', 'e'}));
  EXPECT_EQ(v24_->ReadSync(buf, 8, 20), -1);
  EXPECT_EQ(v24_->ReadSync(nullptr, 8, 20), static_cast<std::int32_t>(trl::TRL_ERR_BAD_PARAM));
  EXPECT_TRUE(Events(eReadOK).empty());  // nothing goes up in sync mode
}

// One Connect makes one use, so a single TOF brings it to the last.
TEST_F(V24Fake, TofAtTheLastUseClosesThePort) {
  Build(Entry());
  ASSERT_EQ(v24_->Open(), 0);
  v24_->Connect(0);
  v24_->TOF(0, eTOF_Disconnect);
  EXPECT_FALSE(v24_->Read().open);
  v24_->Connect(0);
  EXPECT_FALSE(v24_->Read().open);  // only Open opens it again
}

TEST_F(V24Fake, WriteRefusedAtOnceRaisesWriteError) {
  Build(Entry());
  ASSERT_EQ(v24_->Open(), 0);
  Port([](FakePort::Shared& s) { s.refuseWrite = true; });
  const std::uint8_t b = 1;
  v24_->Send(0, &b, 1, 0);
  EXPECT_EQ(Events(eWriteError).size(), 1u);
  // The refused block must give its slot back: no completion will come for it that could free the
  // slot later.
  EXPECT_EQ(v24_->Read().used, 0);
}

#ifndef _WIN32

// A pty pair with the COM link: the test holds the master side.
class V24Pty : public ::testing::Test {
 protected:
  // grantpt and unlockpt must succeed before the other side of the pair can be opened. O_NOCTTY
  // keeps the pty from becoming the controlling terminal of the test process.
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    root_.PointKnownFolders();
    const auto links = root_.path() / "dosdevices";
    std::filesystem::create_directories(links);
    // Port index 2 in an entry leads to COM3, and so to this link.
    std::filesystem::create_symlink(ptsname(master_), links / "com3");
  }
  // The layers go first, because closing the master hangs up the side they have open. This also
  // runs after a failed SetUp, hence both checks.
  void TearDown() override {
    if (stack_) stack_->DeleteLower();
    if (master_ >= 0) close(master_);
  }
  // Gathers bytes over several reads, since a block may arrive in pieces. The master must be
  // non-blocking, or read would hang inside Eventually and its time limit would not work. On a
  // timeout it returns what has come so far.
  Bytes ReadMaster(std::size_t n) {
    Bytes out;
    EXPECT_TRUE(Eventually([&] {
      std::uint8_t buf[256];
      const ssize_t r = read(master_, buf, sizeof buf);
      if (r > 0) out.insert(out.end(), buf, buf + r);
      return out.size() >= n;
    }));
    return out;
  }

  testkit::DeviceTableScope table_;
  testkit::ScratchRoot root_{"v24pty"};
  int master_ = -1;
  std::unique_ptr<Layer> stack_;
};

TEST_F(V24Pty, BlocksBothWaysAndTheSettingsShowOnTheOtherSide) {
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  testkit::SignalDeviceOpen(kDev);
  auto* v24 = new V24(kDev);
  auto* top = new FakeLayer(kDev, "seriell");
  stack_ = testkit::LinkStack({top, v24});
  params::LayerParaList list;
  auto entry = list.AddRecord(params::kParaIdV24, sizeof(V24ParaEntry), 1);
  const V24ParaEntry e = Entry(2, 19200);
  std::memcpy(entry.data(), &e, sizeof e);
  v24->SetParas(list.data(), list.length());
  ASSERT_EQ(v24->Open(), 0);
  v24->Connect(0);

  // The rate shows on the master side. A pty keeps 8 bits without parity
  // whatever it is asked for, so the odd parity cannot show here.
  termios t{};
  ASSERT_EQ(tcgetattr(master_, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));

  const Bytes out = {0x02, 0x10, 0x03};
  v24->Send(0, out.data(), 3, 0);
  EXPECT_EQ(ReadMaster(3), out);

  // There is no newline in this block, so it would never arrive if the tty still collected input
  // line by line.
  const Bytes in = {0x10, 0x41};
  ASSERT_EQ(write(master_, in.data(), in.size()), 2);
  // The tty may hand the bytes over in one piece or two, so the data of the events is joined
  // instead of counting events.
  ASSERT_TRUE(Eventually([&] {
    Bytes got;
    for (const auto& c : top->Log().Calls("CallBack"))
      if (c.args[1] == eReadOK) got.insert(got.end(), c.data.begin(), c.data.end());
    return got == in;
  }));

  // Changes the rate of the open port directly, with no new parameters and no second Open; the
  // master side must show it at once.
  EXPECT_EQ(v24->SetBaudRate(115200), 1);
  ASSERT_EQ(tcgetattr(master_, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
  EXPECT_EQ(v24->Close(), 0);
}

// SetUp links only com3, so the lookup for index 7 finds nothing. Open must fail, leave the layer
// closed and keep an error code in lastError.
TEST_F(V24Pty, AnUnmappedPortDoesNotOpen) {
  auto* v24 = new V24(kDev);
  stack_ = testkit::LinkStack({new FakeLayer(kDev, "seriell"), v24});
  params::LayerParaList list;
  auto entry = list.AddRecord(params::kParaIdV24, sizeof(V24ParaEntry), 1);
  const V24ParaEntry e = Entry(7, 19200);  // COM8: no link
  std::memcpy(entry.data(), &e, sizeof e);
  v24->SetParas(list.data(), list.length());
  EXPECT_EQ(v24->Open(), trl::TRL_ERR_BAD_PARAM);
  EXPECT_FALSE(v24->Read().open);
  EXPECT_NE(v24->Read().lastError, 0u);
}

#endif

}  // namespace
