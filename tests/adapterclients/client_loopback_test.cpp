// Both clients through their plain functions against simulated adapters on a
// loopback address of the test's own: the TCP requests of both generations,
// natively and under wine. The clients see no local address here, so they
// open no UDP socket and bind no port of this machine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "adapterclients/classic_adapter_api.h"
#include "adapterclients/pro_adapter_api.h"
#include "platform/socket_table.h"
#include "base/bus_timing.h"
#include "client_test_support.h"
#include "platform/module.h"
#include "standins/adapters/classic_adapter_sim.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "tests/support/eventually.h"

namespace {

using namespace adapterclients;
using platform::sock::LoadWinsockTable;
using platform::sock::ReleaseWinsockTable;
using platform::sock::Winsock;
using clienttest::Progress;
using clienttest::SocketSeam;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Connections come within two seconds.
constexpr std::chrono::seconds kAcceptWait{2};


// steady_clock does not jump when the system time is set, so the limits the tests put on these
// spans hold whatever happens to the wall clock.
long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Base for the tests on a loopback address. It makes no client itself, so a test that counts Init
// and Exit calls, or that needs a missing client, uses it directly, while ProLoopback and
// ClassicLoopback add a client around each test.
class LoopbackTest : public ::testing::Test {
 protected:
  // The seam's switches and the progress list are static and shared between tests, so they are set
  // here, before a derived SetUp makes a client. A client made earlier would already have looked
  // at the address table.
  void SetUp() override {
    SocketSeam::emptyAddressTable = true;
    Progress::calls.clear();
    address_ = clienttest::UniqueLoopbackAddress();
  }

  // As a member it is built before SetUp writes the static switches and is destroyed after
  // TearDown has let the client go.
  SocketSeam seam_;
  std::uint32_t address_ = 0;
};

// ---- PRO ----

class ProLoopback : public LoopbackTest {
 protected:
  // The base goes first, because Init must already find the empty address table. Init returns the
  // number of users, so a client left over from an earlier test would show here as 2 instead of 1.
  void SetUp() override {
    LoopbackTest::SetUp();
    ASSERT_EQ(ProAdapter_Init(), 1);
  }
  // Runs after the test body's simulators are gone, and also when SetUp failed; Exit without a
  // client does nothing.
  void TearDown() override { ProAdapter_Exit(); }

  // Takes address_ as it stands at the call, so a test that wants another address must change
  // address_ first. The version reported and the version accepted are the same, which lets a write
  // succeed at the first try; tests of the step down lower acceptedVersion afterwards.
  sim::ProSimAdapter Adapter(const char* serial, std::uint16_t version = 3) {
    sim::ProSimAdapter a;
    a.serial = serial;
    a.password = "pw";
    a.ipAddress = address_;
    a.version = version;
    a.acceptedVersion = version;
    return a;
  }
};

TEST_F(ProLoopback, ReadGivesTheRecordItsVersionCallsFor) {
  for (std::uint16_t version : {1, 2, 3}) {
    // Each pass has its own address and its own simulator, so no pass meets a port or a connection
    // of the one before.
    address_ = clienttest::UniqueLoopbackAddress();
    sim::ProAdapterSim simulator;
    simulator.AddAdapter(Adapter("ZVP1", version));
    ASSERT_TRUE(simulator.Start(false));

    pro::ProAdapterRecord record;
    // Filled with a pattern instead of zeros: the zeros checked behind the record below can then
    // only come from the client.
    std::memset(&record, 0xEE, sizeof record);
    ASSERT_EQ(ProAdapter_ReadParas(address_, pro::kDefaultTcpPort, &record), pro::kResultOk)
        << "version " << version;
    EXPECT_EQ(pro::RecordVersion(record), version);
    EXPECT_STREQ(record.serialNumber, "ZVP1");
    // The records are packed: '+' hands the check a copy, not a misaligned
    // reference.
    EXPECT_EQ(+record.ipAddress, address_);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    // The bytes in use depend on the version. From there up to byte 79 the client must have
    // written zeros, so that a short record carries no remains of the caller's buffer.
    const std::size_t used = pro::RecordBytesInUse(version);
    EXPECT_EQ(Bytes(bytes + used, bytes + 79), Bytes(79 - used, 0)) << "version " << version;
  }
}

// A reply that arrives in two segments is still one reply.
TEST_F(ProLoopback, ReplyInTwoSegmentsIsReadWhole) {
  // The first option splits the replies, the second, used below for the silent adapter, suppresses
  // them.
  sim::ProAdapterSim simulator(sim::ProSimOptions{true, false});
  simulator.AddAdapter(Adapter("SPLIT"));
  ASSERT_TRUE(simulator.Start(false));
  pro::ProAdapterRecord record{};
  EXPECT_EQ(ProAdapter_ReadParas(address_, pro::kDefaultTcpPort, &record), pro::kResultOk);
  EXPECT_STREQ(record.serialNumber, "SPLIT");
  // A write is checked against the password in the record itself, so it has to be filled in after
  // the read and before the write.
  std::strcpy(record.password, "pw");
  EXPECT_EQ(ProAdapter_WriteParas(address_, pro::kDefaultTcpPort, &record), pro::kResultOk);
  // Comes last because it changes the password: from here on a write with "pw" would be refused.
  EXPECT_EQ(ProAdapter_SetPassword(address_, pro::kDefaultTcpPort, "pw", "new"), pro::kResultOk);
}

TEST_F(ProLoopback, NothingAnswersGivesTimeOut) {
  // This adapter accepts the connection but sends no reply, which makes the client run into its
  // receive limit, unlike the refused connection further down.
  sim::ProAdapterSim silent(sim::ProSimOptions{false, true});
  silent.AddAdapter(Adapter("MUTE"));
  ASSERT_TRUE(silent.Start(false));
  pro::ProAdapterRecord record{};
  auto start = Clock::now();
  EXPECT_EQ(ProAdapter_ReadParas(address_, pro::kDefaultTcpPort, &record), pro::kErrTimeout);
  // The lower limit shows that the client really waited for a reply, the upper one that it did not
  // wait several times over.
  EXPECT_GE(MsSince(start), 900);
  EXPECT_LT(MsSince(start), 5000);

  // Nobody listens on this port: refused at once.
  start = Clock::now();
  // A refused connection gives the same code as silence, so a caller cannot tell the two apart by
  // the result. The time limit below covers the three calls together.
  EXPECT_EQ(ProAdapter_ReadParas(address_, 7778, &record), pro::kErrTimeout);
  EXPECT_EQ(ProAdapter_SetPassword(address_, 7778, "a", "b"), pro::kErrTimeout);
  EXPECT_EQ(ProAdapter_WriteParas(address_, 7778, &record), pro::kErrTimeout);
  EXPECT_LT(MsSince(start), 3000);
}

TEST_F(ProLoopback, WriteStepsTheVersionDownUntilTheAdapterTakesIt) {
  sim::ProSimAdapter a = Adapter("OLD");
  // The adapter still reports version 3 but takes only version 1, so the write is refused twice: 3
  // and 2 are turned down, 1 is accepted.
  a.acceptedVersion = 1;
  sim::ProAdapterSim simulator;
  simulator.AddAdapter(a);
  ASSERT_TRUE(simulator.Start(false));

  pro::ProAdapterRecord record{};
  ASSERT_EQ(ProAdapter_ReadParas(address_, pro::kDefaultTcpPort, &record), pro::kResultOk);
  ASSERT_EQ(pro::RecordVersion(record), 3);
  std::strcpy(record.password, "pw");
  std::strcpy(record.deviceName, "renamed");
  EXPECT_EQ(ProAdapter_WriteParas(address_, pro::kDefaultTcpPort, &record), pro::kResultOk);
  // The step down happens in the caller's record. A later write with the same record therefore
  // starts at the lower version and not at 3 again.
  EXPECT_EQ(pro::RecordVersion(record), 1);
  EXPECT_EQ(simulator.WriteVersions(0), (std::vector<std::uint16_t>{3, 2, 1}));
  // The device name starts at byte 41 of the stored record; the string ends at the first zero byte
  // after it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(simulator.Record(0).data()) + 41), "renamed");
}

TEST_F(ProLoopback, Code245OnVersionOneIsTheAnswer) {
  // With an accepted version of 0 the client runs out of versions to try. The refusal of version 1
  // is then handed to the caller, and the record stays at version 1.
  sim::ProSimAdapter a = Adapter("NONE");
  a.acceptedVersion = 0;  // takes no record at all
  sim::ProAdapterSim simulator;
  simulator.AddAdapter(a);
  ASSERT_TRUE(simulator.Start(false));
  pro::ProAdapterRecord record{};
  ASSERT_EQ(ProAdapter_ReadParas(address_, pro::kDefaultTcpPort, &record), pro::kResultOk);
  std::strcpy(record.password, "pw");
  EXPECT_EQ(ProAdapter_WriteParas(address_, pro::kDefaultTcpPort, &record), pro::kErrWrongLength);
  EXPECT_EQ(pro::RecordVersion(record), 1);
  // Three tries and no fourth: the client must stop at version 1 and not go on to 0.
  EXPECT_EQ(simulator.WriteVersions(0), (std::vector<std::uint16_t>{3, 2, 1}));
}

TEST_F(ProLoopback, PasswordsAreCheckedAndChanged) {
  sim::ProAdapterSim simulator;
  simulator.AddAdapter(Adapter("PWD"));
  ASSERT_TRUE(simulator.Start(false));
  pro::ProAdapterRecord record{};
  ASSERT_EQ(ProAdapter_ReadParas(address_, pro::kDefaultTcpPort, &record), pro::kResultOk);
  // A wrong password must end the write at once. Only a refusal of the record's length leads to a
  // lower version, which is why the version is still 3 afterwards.
  std::strcpy(record.password, "wrong");
  EXPECT_EQ(ProAdapter_WriteParas(address_, pro::kDefaultTcpPort, &record),
            pro::kErrWrongPassword);
  EXPECT_EQ(pro::RecordVersion(record), 3);

  // The refused change must leave the old password in force; the next call proves it by using "pw"
  // again.
  EXPECT_EQ(ProAdapter_SetPassword(address_, pro::kDefaultTcpPort, "nope", "x"),
            pro::kErrWrongPassword);
  // The new password has ten characters, but a password holds eight: "abcdefghij" is stored as
  // "abcdefgh", and the write below succeeds with the shortened one.
  EXPECT_EQ(ProAdapter_SetPassword(address_, pro::kDefaultTcpPort, "pw", "abcdefghij"),
            pro::kResultOk);
  EXPECT_EQ(simulator.Password(0), "abcdefgh");
  std::strcpy(record.password, "abcdefgh");
  EXPECT_EQ(ProAdapter_WriteParas(address_, pro::kDefaultTcpPort, &record), pro::kResultOk);
}

// Uses the plain base fixture, because ProLoopback would already hold one use of the client and
// shift the counts by one.
TEST_F(LoopbackTest, ProClientLivesFromFirstInitToLastExit) {
  ProAdapter_Exit();  // without a client: nothing happens
  EXPECT_EQ(ProAdapter_Init(), 1);
  EXPECT_EQ(ProAdapter_Init(), 2);
  ProAdapter_Exit();
  pro::ProAdapterRecord record{};
  // A timeout, and not the code for a missing client, proves that the first of the two Exit calls
  // left the client alive.
  EXPECT_EQ(ProAdapter_WriteParas(address_, 7778, &record), pro::kErrTimeout);  // still there
  ProAdapter_Exit();
  EXPECT_EQ(ProAdapter_WriteParas(address_, 7778, &record), pro::kErrNotInitialised);
  EXPECT_EQ(ProAdapter_ReadParas(address_, 7778, &record), pro::kErrNotInitialised);
  EXPECT_EQ(ProAdapter_SetPassword(address_, 7778, "a", "b"), pro::kErrNotInitialised);
  // Search and GetResults return counts, so without a client they answer 0 and not an error code;
  // a caller cannot tell this from an empty search.
  EXPECT_EQ(ProAdapter_Search(10), 0);
  EXPECT_EQ(ProAdapter_GetResults(&record, 1), 0);
  // The count starts at 1 again, so a client can be made anew after the last Exit.
  EXPECT_EQ(ProAdapter_Init(), 1);
  ProAdapter_Exit();
}

// ---- socket library table ----

TEST_F(LoopbackTest, BothClientsShareOneSocketLibrary) {
  ASSERT_EQ(ProAdapter_Init(), 1);
  ASSERT_EQ(ClassicAdapter_Init(), 1);
  // The library is opened once and counted twice. Each client gives back one use, and only the
  // last one may run the cleanup, otherwise the other client would lose its sockets.
  EXPECT_EQ(Winsock().socketUseCount, 2);
  EXPECT_EQ(SocketSeam::winsockOpens, 1);
  ProAdapter_Exit();
  EXPECT_EQ(SocketSeam::cleanups, 0);
  EXPECT_EQ(Winsock().socketUseCount, 1);
  ClassicAdapter_Exit();
  EXPECT_EQ(SocketSeam::cleanups, 1);
  EXPECT_EQ(Winsock().socketUseCount, 0);
  EXPECT_EQ(Winsock().winsock, nullptr);
  // A release without a use is refused with -1 and must not take the count below zero.
  EXPECT_EQ(ReleaseWinsockTable(), -1);
}

TEST_F(LoopbackTest, ClientCannotBeCreatedWithoutItsLibraries) {
  // Each row breaks one thing: an entry, the IP Helper library or the startup call. A library or
  // an entry that is missing gives 10091, while a failing startup passes its own result on, here
  // 10092.
  struct Case {
    const char* what;
    const char* missingEntry;
    bool noIpHelper;
    int startupResult;
    int loadResult;
  } cases[] = {
      {"an entry missing", "WSAConnect", false, 0, 10091},
      {"the clients' last entry missing", "getsockname", false, 0, 10091},
      {"the last entry missing", "send", false, 0, 10091},
      {"no IP Helper library", nullptr, true, 0, 10091},
      {"the IP Helper entry missing", "GetIpAddrTable", false, 0, 10091},
      {"the start fails", nullptr, false, 10092, 10092},
  };
  for (const Case& c : cases) {
    // The three switches are set in each pass, so nothing of the previous row stays in force.
    SocketSeam::missingEntry = c.missingEntry;
    SocketSeam::noIpHelper = c.noIpHelper;
    SocketSeam::startupResult = c.startupResult;
    sock::WsaData data;
    // The load is tried directly for its exact code, then through both Init functions, which
    // report the failure just as 0. The count and the handle must be back at nothing after each
    // try, or the next load would take a half-filled table for a loaded one.
    EXPECT_EQ(LoadWinsockTable(0x0202, &data), c.loadResult) << c.what;
    EXPECT_EQ(Winsock().socketUseCount, 0) << c.what;
    EXPECT_EQ(Winsock().winsock, nullptr) << c.what;
    EXPECT_EQ(ProAdapter_Init(), 0) << c.what;
    EXPECT_EQ(ClassicAdapter_Init(), 0) << c.what;
    EXPECT_EQ(Winsock().socketUseCount, 0) << c.what;
  }
  // None of these loads succeeded, so the cleanup, which pairs with a successful load, must not
  // have run.
  EXPECT_EQ(SocketSeam::cleanups, 0);
  // With the switches back, one good Init shows that the failed tries left nothing behind that
  // blocks a later load.
  SocketSeam::missingEntry = nullptr;
  SocketSeam::noIpHelper = false;
  SocketSeam::startupResult = 0;
  EXPECT_EQ(ProAdapter_Init(), 1);
  ProAdapter_Exit();
}

// ---- classic ----

class ClassicLoopback : public LoopbackTest {
 protected:
  // The same order as for the PRO client: the empty address table first, then Init, which must
  // report the first use.
  void SetUp() override {
    LoopbackTest::SetUp();
    ASSERT_EQ(ClassicAdapter_Init(), 1);
  }
  // The client keeps its connection between calls. It is dropped while the client still exists,
  // since after Exit there is none left to drop it.
  void TearDown() override {
    ClassicAdapter_Disconnect();
    ClassicAdapter_Exit();
  }

  // The mask and the gateway are values the tests never pass in themselves, so finding them in a
  // result proves that they came from the adapter.
  sim::ClassicSimAdapter Adapter(std::uint32_t serial) {
    sim::ClassicSimAdapter a;
    a.serial = serial;
    a.ipAddress = address_;
    a.subnetMask = sim::ParseAddress("255.255.254.0");
    a.gateway = sim::ParseAddress("10.9.8.1");
    return a;
  }

  // The mask decides what ReadParas does: 0 makes it ask for the address settings as well, any
  // other value makes it read the parameters alone.
  classic::ZVAdapterParas Paras(std::uint32_t mask = 0) {
    classic::ZVAdapterParas p{};
    p.address = address_;
    p.subnetMask = mask;
    return p;
  }
};

TEST_F(ClassicLoopback, ConnectionIsKeptForTheSameAddress) {
  sim::ClassicAdapterSim first;
  first.AddAdapter(Adapter(1));
  ASSERT_TRUE(first.Start(false));
  // Kept aside because address_ moves on to the second simulator, and Adapter reads it when
  // called.
  const std::uint32_t firstAddress = address_;
  address_ = clienttest::UniqueLoopbackAddress();
  sim::ClassicAdapterSim second;
  second.AddAdapter(Adapter(2));
  ASSERT_TRUE(second.Start(false));

  // Two connects and a read to one address and port must share a connection. The simulator's count
  // is polled because accepting runs beside this thread and may lag behind the client's call.
  EXPECT_TRUE(ClassicAdapter_Connect(firstAddress, classic::kDefaultTcpPort));
  EXPECT_TRUE(ClassicAdapter_Connect(firstAddress, classic::kDefaultTcpPort));
  classic::ZVAdapterInfo info{};
  EXPECT_TRUE(ClassicAdapter_ReadInfo(firstAddress, classic::kDefaultTcpPort, &info));
  // The field has no terminating zero when the text fills it, so the string is built with the
  // field's size.
  EXPECT_EQ(std::string(info.deviceType, sizeof info.deviceType), "ZV-MPI E");
  EXPECT_TRUE(testkit::Eventually([&] { return first.Accepted() == 1; }, kAcceptWait));

  // The client holds one connection at a time: going to the second address drops the first, and
  // going back needs a new one, so the first simulator counts 2 and the second 1.
  EXPECT_TRUE(ClassicAdapter_ReadInfo(address_, classic::kDefaultTcpPort, &info));
  EXPECT_TRUE(ClassicAdapter_ReadInfo(firstAddress, classic::kDefaultTcpPort, &info));
  EXPECT_TRUE(testkit::Eventually([&] { return first.Accepted() == 2 && second.Accepted() == 1; }, kAcceptWait));
  EXPECT_EQ(first.Accepted(), 2);

  // The message counter runs on across connections.
  std::vector<int> numbers;
  for (const auto& f : first.Frames(0)) numbers.push_back(f.number);
  for (const auto& f : second.Frames(0)) numbers.push_back(f.number);
  // The three reads carry the numbers 0, 1 and 2 in the order of the calls. The first simulator
  // saw the first and third, the second the one between, hence 0, 2, 1. The two connects sent no
  // frame.
  EXPECT_EQ(numbers, (std::vector<int>{0, 2, 1}));
}

// The information block: eight bytes the client does not read, the type text
// at 8 (eight bytes) and the version text at 16 (sixteen), each cut to its
// field and padded with zeros.
TEST_F(ClassicLoopback, InformationBlockHoldsTypeAndVersionInTheirOwnFields) {
  // The first row overfills the type (fifteen characters, cut to eight) and fills the version
  // field exactly with its sixteen, leaving no zero at the end. The second is padded: three
  // characters plus five zeros, six plus ten. The explicit length keeps the zeros that would
  // otherwise end the literal.
  const struct {
    const char* type;
    const char* version;
    std::string typeField, versionField;
  } cases[] = {
      {"ZV-MPI ETHERNET", "V2.10 build 0417", "ZV-MPI E", "V2.10 build 0417"},
      {"ZV5", "V01.22", std::string("ZV5\0\0\0\0\0", 8), std::string("V01.22") + std::string(10, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    address_ = clienttest::UniqueLoopbackAddress();
    sim::ClassicSimAdapter a = Adapter(1);
    a.deviceType = c.type;
    a.version = c.version;
    sim::ClassicAdapterSim simulator;
    simulator.AddAdapter(a);
    ASSERT_TRUE(simulator.Start(false));
    classic::ZVAdapterInfo info{};
    ASSERT_TRUE(ClassicAdapter_ReadInfo(address_, classic::kDefaultTcpPort, &info));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.head), sizeof info.head), std::string(8, '\0'));
    EXPECT_EQ(std::string(info.deviceType, sizeof info.deviceType), c.typeField);
    EXPECT_EQ(std::string(info.version, sizeof info.version), c.versionField);
  }
}

TEST_F(ClassicLoopback, ReadParasAsksForAddressSettingsOnlyWithoutAMask) {
  sim::ClassicSimAdapter a = Adapter(7);
  a.dhcp = true;
  sim::ClassicAdapterSim simulator;
  simulator.AddAdapter(a);
  ASSERT_TRUE(simulator.Start(false));

  // A mask of 0, so two requests go out: one for the address settings and one for the parameters.
  classic::ZVAdapterParas p = Paras();
  ASSERT_TRUE(ClassicAdapter_ReadParas(&p, classic::kDefaultTcpPort));
  EXPECT_EQ(+p.subnetMask, sim::ParseAddress("255.255.254.0"));
  EXPECT_EQ(+p.gateway, sim::ParseAddress("10.9.8.1"));
  EXPECT_EQ(p.dhcp, 1);
  EXPECT_EQ(+p.bitRate, 187500u);
  EXPECT_EQ(p.fdlAddress, 0);
  EXPECT_EQ(p.hsa, 31);
  EXPECT_EQ(p.busProfile, bus::kProfileMpi);
  EXPECT_EQ(+p.busBlock.length, 32);
  EXPECT_EQ(simulator.Frames(0).size(), 2u);

  // The mask given here is not the adapter's. That it survives, and that the gateway stays 0,
  // shows that the address settings were not fetched; the frame list grows by a single parameter
  // request, from two to three.
  classic::ZVAdapterParas known = Paras(sim::ParseAddress("255.0.0.0"));
  ASSERT_TRUE(ClassicAdapter_ReadParas(&known, classic::kDefaultTcpPort));
  EXPECT_EQ(+known.subnetMask, sim::ParseAddress("255.0.0.0"));
  EXPECT_EQ(+known.gateway, 0u);
  const auto frames = simulator.Frames(0);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2].command, classic::kCmdReadParameters);
}

TEST_F(ClassicLoopback, ProfileIsTheOneWhoseTimingMatches) {
  // The DP profile's row at 1.5 Mbit/s (baud index 6, FDL baud code 7).
  const bus::BusParamSet& dp = bus::BusTimingTable[bus::kProfileDp][6];
  sim::ClassicSimBus dpBus;
  dpBus.fdlAddress = 2;
  dpBus.hsa = 126;
  dpBus.fdlBaudCode = 7;
  dpBus.tslot = dp.tslot;
  dpBus.minTsdr = dp.minTsdr;
  dpBus.maxTsdr = dp.maxTsdr;
  dpBus.tqui = dp.tqui;
  dpBus.tset = dp.tset;
  dpBus.ttr = dp.ttr;
  dpBus.gapFactor = dp.gapFactor;
  dpBus.retryLimit = dp.retryLimit;
  // One differing value is enough: with only tslot changed, no profile may match. The bit rate
  // still comes out as 1500000, because it follows from the baud code and not from the profile.
  sim::ClassicSimBus odd = dpBus;
  odd.tslot = 333;

  // The first row uses the simulator's own default bus, the others the two built above.
  struct Case {
    const char* what;
    sim::ClassicSimBus bus;
    std::uint8_t profile;
    std::uint32_t rate;
  } cases[] = {
      {"MPI at 187500", sim::ClassicSimBus{}, bus::kProfileMpi, 187500},
      {"DP at 1.5M", dpBus, bus::kProfileDp, 1500000},
      {"no profile's timing", odd, bus::kProfileUserDefined, 1500000},
  };
  for (const Case& c : cases) {
    address_ = clienttest::UniqueLoopbackAddress();
    sim::ClassicSimAdapter a = Adapter(9);
    a.bus = c.bus;
    sim::ClassicAdapterSim simulator;
    simulator.AddAdapter(a);
    ASSERT_TRUE(simulator.Start(false)) << c.what;
    classic::ZVAdapterParas p = Paras(sim::ParseAddress("255.255.255.0"));
    ASSERT_TRUE(ClassicAdapter_ReadParas(&p, classic::kDefaultTcpPort)) << c.what;
    EXPECT_EQ(p.busProfile, c.profile) << c.what;
    EXPECT_EQ(+p.bitRate, c.rate) << c.what;
    EXPECT_EQ(p.hsa, c.bus.hsa) << c.what;
    // The simulator ends with this pass, so the connection to it is dropped now instead of being
    // carried into the next one.
    ClassicAdapter_Disconnect();
  }
}

// Run with whole and with split replies; the frames and the progress reports must be the same in
// both.
TEST_F(ClassicLoopback, SaveSendsThePatchedImageInItsFrames) {
  for (bool split : {false, true}) {
    address_ = clienttest::UniqueLoopbackAddress();
    Progress::calls.clear();
    sim::ClassicAdapterSim simulator(sim::ClassicSimOptions{split, false});
    simulator.AddAdapter(Adapter(11));
    ASSERT_TRUE(simulator.Start(false));

    classic::ZVAdapterParas p = Paras();
    // The new address is only data in the image. The client still talks to address_, where the
    // simulator listens, both for the save and for the reading back.
    const std::uint32_t newAddress = clienttest::UniqueLoopbackAddress();
    p.address = newAddress;
    p.subnetMask = sim::ParseAddress("255.255.0.0");
    p.gateway = sim::ParseAddress("10.1.0.1");
    p.dhcp = 1;
    // Baud index 6, bus address 3 and highest address 126. The adapter later shows index 6 as its
    // FDL baud code 7.
    ASSERT_TRUE(bus::FillAdapterBusBlock(p.busBlock, 6, 3, 126, bus::kProfileDp));
    ASSERT_TRUE(ClassicAdapter_SaveParas(address_, classic::kDefaultTcpPort, &p, &Progress::Record))
        << "split " << split;

    // A report of 0 at the start, one after each full frame and one at the end: twenty times 240
    // makes 4800, and the remaining 84 bytes complete 4884. The total is the same in each report.
    std::vector<std::pair<std::int32_t, std::int32_t>> expected = {{0, 4884}};
    for (int sent = 240; sent <= 4800; sent += 240) expected.emplace_back(sent, 4884);
    expected.emplace_back(4884, 4884);
    EXPECT_EQ(Progress::calls, expected);

    const auto frames = simulator.Frames(0);
    ASSERT_EQ(frames.size(), 23u);  // subcommand 17, then 22 download frames
    EXPECT_EQ(frames[0].command, classic::kCmdControl);
    EXPECT_EQ(frames[1].extension, classic::kExtDownloadFirst);
    EXPECT_EQ(frames[1].dataLength, 51u);
    // Frames 2 to 21 are the twenty full ones; frame 1 is the descriptor, whose bytes do not count
    // in the progress.
    for (std::size_t i = 2; i < 22; ++i) EXPECT_EQ(frames[i].dataLength, 240u) << i;
    EXPECT_EQ(frames[22].extension, classic::kExtDownloadLast);
    EXPECT_EQ(frames[22].dataLength, 84u);

    // The adapter took the image (its checksum held) and now reports it.
    const sim::ClassicSimAdapter now = simulator.Adapter(0);
    EXPECT_EQ(now.ipAddress, newAddress);
    EXPECT_EQ(now.subnetMask, p.subnetMask);
    EXPECT_TRUE(now.dhcp);
    EXPECT_EQ(now.bus.hsa, 126);
    EXPECT_EQ(now.bus.fdlAddress, 3);
    EXPECT_EQ(now.bus.fdlBaudCode, 7);
    // A mask other than 0 limits this to the bus parameters, which are what is checked here.
    classic::ZVAdapterParas back = Paras(sim::ParseAddress("255.255.0.0"));
    ASSERT_TRUE(ClassicAdapter_ReadParas(&back, classic::kDefaultTcpPort));
    EXPECT_EQ(back.busProfile, bus::kProfileDp);
    EXPECT_EQ(+back.bitRate, 1500000u);
    ClassicAdapter_Disconnect();
  }
}

TEST_F(ClassicLoopback, FailuresReachTheProgressFunction) {
  classic::ZVAdapterParas p = Paras();
  // Nobody listens on that port.
  EXPECT_FALSE(ClassicAdapter_SaveParas(address_, 1100, &p, &Progress::Record));
  // A total of -1 marks a failure. It is the one report made, with no start report before it.
  EXPECT_EQ(Progress::calls, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, -1}}));

  // Nothing answers: one second for the information request.
  sim::ClassicAdapterSim silent(sim::ClassicSimOptions{false, true});
  silent.AddAdapter(Adapter(12));
  ASSERT_TRUE(silent.Start(false));
  classic::ZVAdapterInfo info{};
  const auto start = Clock::now();
  EXPECT_FALSE(ClassicAdapter_ReadInfo(address_, classic::kDefaultTcpPort, &info));
  EXPECT_GE(MsSince(start), 900);
  // A reading of the parameters must fail on silence too and not return a half-filled result as a
  // success.
  EXPECT_FALSE(ClassicAdapter_ReadParas(&p, classic::kDefaultTcpPort));
}

// Adds a folder for firmware files to the classic fixture.
class ClassicFirmware : public ClassicLoopback {
 protected:
  // The process id and the test's name keep runs in parallel apart. The folder is emptied first,
  // since an aborted run with the same id may have left files in it.
  void SetUp() override {
    ClassicLoopback::SetUp();
    folder_ = std::filesystem::temp_directory_path() /
              ("zv-fwdl-" + std::to_string(platform::ProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    ClassicLoopback::TearDown();
    std::error_code ec;
    // The overload with an error code does not throw, so a file that cannot be removed does not
    // fail the test.
    std::filesystem::remove_all(folder_, ec);
  }
  // Writes a file and keeps its bytes in content_, which therefore matches only the file made
  // last.
  std::string File(const std::string& name, std::size_t size) {
    content_.resize(size);
    // The i / 256 part shifts the pattern by one in each block of 256: byte 0 is 0, byte 256 is 1.
    // Without it the pattern would repeat, and a block sent twice or out of place could pass
    // unnoticed.
    for (std::size_t i = 0; i < size; ++i) content_[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    const auto path = folder_ / name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its name is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content_.data()), static_cast<std::streamsize>(size));
    return path.string();
  }
  std::filesystem::path folder_;
  Bytes content_;
};

TEST_F(ClassicFirmware, DownloadSendsTheFileBehindItsDescriptor) {
  sim::ClassicAdapterSim simulator;
  simulator.AddAdapter(Adapter(21));
  ASSERT_TRUE(simulator.Start(false));
  const std::string name = File("zvmpi.e50", 20000);  // lower case is fine
  ASSERT_TRUE(ClassicAdapter_DownloadFirmware(address_, classic::kDefaultTcpPort, name.c_str(),
                                              &Progress::Record));
  const Bytes got = simulator.Firmware(0);  // checked by the adapter's own checksum
  ASSERT_EQ(got.size(), 20000u);
  // The descriptor takes the place of the file's first 64 bytes, so the size stays 20000 and the
  // content is compared from byte 64 on.
  EXPECT_EQ(Bytes(got.begin() + 64, got.end()), Bytes(content_.begin() + 64, content_.end()));
  EXPECT_EQ(std::string(got.begin() + 2, got.begin() + 9), "RCSCODE");

  ASSERT_FALSE(Progress::calls.empty());
  // Unlike a save, a download makes no report at 0; the first comes after the first 240 bytes. The
  // last is the rest: 83 frames make 19920, and 80 bytes remain.
  EXPECT_EQ(Progress::calls.front(), std::make_pair(240, 20000));
  EXPECT_EQ(Progress::calls.back(), std::make_pair(20000, 20000));
  for (std::size_t i = 1; i < Progress::calls.size(); ++i)
    EXPECT_GT(Progress::calls[i].first, Progress::calls[i - 1].first);
}

TEST_F(ClassicFirmware, BadFilesAreRefusedBeforeConnecting) {
  sim::ClassicAdapterSim simulator;
  simulator.AddAdapter(Adapter(22));
  ASSERT_TRUE(simulator.Start(false));
  const std::string cases[] = {
      File("firmware.bin", 1000),          // another extension
      File("short.E11", 63),               // shorter than the head the descriptor replaces
      (folder_ / "missing.E11").string(),  // no such file
  };
  // The check of name and size comes before the connection, so each bad file yields just the
  // failure report, and the simulator has accepted nobody by the end.
  for (const std::string& name : cases) {
    Progress::calls.clear();
    EXPECT_FALSE(ClassicAdapter_DownloadFirmware(address_, classic::kDefaultTcpPort, name.c_str(),
                                                 &Progress::Record))
        << name;
    EXPECT_EQ(Progress::calls, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, -1}}))
        << name;
  }
  EXPECT_EQ(simulator.Accepted(), 0);
}

TEST_F(ClassicFirmware, AnnouncedTotalBeyondTheFileFails) {
  sim::ClassicSimAdapter a = Adapter(23);
  // The adapter asks for 16 bytes more than the file has. The client must notice this from the
  // answer to the descriptor, before it sends or reports any part of the file.
  a.announcedTotal = 2000 + 16;
  sim::ClassicAdapterSim simulator;
  simulator.AddAdapter(a);
  ASSERT_TRUE(simulator.Start(false));
  const std::string name = File("big.E11", 2000);
  EXPECT_FALSE(ClassicAdapter_DownloadFirmware(address_, classic::kDefaultTcpPort, name.c_str(),
                                               &Progress::Record));
  EXPECT_EQ(Progress::calls, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, -1}}));
  const auto frames = simulator.Frames(0);
  ASSERT_EQ(frames.size(), 2u);  // subcommand 17 and the descriptor: no file bytes
  EXPECT_EQ(frames[1].dataLength, 65u);
}

TEST_F(ClassicLoopback, RestartReconnectsOnTheRestartPort) {
  sim::ClassicAdapterSim simulator;
  simulator.AddAdapter(Adapter(31));
  ASSERT_TRUE(simulator.Start(false));
  // Restart succeeds only with a second connection: the first carries the request on the normal
  // port, the second goes to the restart port, which the adapter listens on afterwards.
  EXPECT_TRUE(ClassicAdapter_Restart(address_, classic::kDefaultTcpPort));
  EXPECT_TRUE(simulator.Restarted(0));
  EXPECT_TRUE(testkit::Eventually([&] { return simulator.Accepted() == 2; }, kAcceptWait));
  EXPECT_EQ(simulator.TcpPort(0), classic::kRestartTcpPort);
}

// No Init on purpose: each function must find the client missing and answer with 0 or false.
TEST_F(LoopbackTest, ClassicOperationsWithoutAClientFail) {
  classic::ZVAdapterParas p{};
  classic::ZVAdapterInfo info{};
  classic::ClassicAdapterRecord record{};
  EXPECT_EQ(ClassicAdapter_Search(10), 0);
  EXPECT_EQ(ClassicAdapter_GetResults(&record, 1), 0);
  EXPECT_FALSE(ClassicAdapter_SetIpAddress(&record));
  EXPECT_FALSE(ClassicAdapter_Connect(address_, 1099));
  EXPECT_FALSE(ClassicAdapter_ReadInfo(address_, 1099, &info));
  EXPECT_FALSE(ClassicAdapter_ReadParas(&p, 1099));
  EXPECT_FALSE(ClassicAdapter_Restart(address_, 1099));
  EXPECT_FALSE(ClassicAdapter_SaveParas(address_, 1099, &p, &Progress::Record));
  EXPECT_FALSE(ClassicAdapter_DownloadFirmware(address_, 1099, "x.E11", &Progress::Record));
  // Save and download are the two calls that take a progress function, and each reports its
  // failure there once.
  EXPECT_EQ(Progress::calls,
            (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, -1}, {0, -1}}));
  // The byte-order conversions need no client.
  const std::uint16_t s = ClassicAdapter_htons(0x1234);
  const std::uint32_t l = ClassicAdapter_htonl(0x12345678);
  // Compared byte by byte in memory, so the expected order holds whatever the byte order of the
  // machine.
  EXPECT_EQ(Bytes(reinterpret_cast<const std::uint8_t*>(&s), reinterpret_cast<const std::uint8_t*>(&s) + 2),
            (Bytes{0x12, 0x34}));
  EXPECT_EQ(Bytes(reinterpret_cast<const std::uint8_t*>(&l), reinterpret_cast<const std::uint8_t*>(&l) + 4),
            (Bytes{0x12, 0x34, 0x56, 0x78}));
}

}  // namespace
