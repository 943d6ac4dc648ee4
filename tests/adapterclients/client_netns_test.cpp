// The broadcast side of both clients: searches, writes and address changes
// by broadcast, with the client in one network namespace and the simulated
// adapters in another, a fresh pair for each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "adapterclients/classic_adapter_api.h"
#include "adapterclients/classic_adapter_client.h"
#include "adapterclients/pro_adapter_api.h"
#include "adapterclients/pro_adapter_client.h"
#include "platform/socket_table.h"
#include "client_test_support.h"
#include "netns.h"
#include "standins/adapters/classic_adapter_sim.h"
#include "standins/adapters/pro_adapter_sim.h"

namespace {

using namespace adapterclients;
using platform::sock::LoadWinsockTable;
using platform::sock::ReleaseWinsockTable;
using platform::sock::Winsock;
using Clock = std::chrono::steady_clock;

std::uint32_t Addr(const char* text) { return sim::ParseAddress(text); }

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Holds the two namespaces and the simulators in one of them. A test first calls Make, then starts
// simulators, then runs the client's calls inside InClient.
class NetnsTest : public ::testing::Test {
 protected:
  // The first list gives the addresses of the client's side, the second those of the adapters'
  // side. The number of client addresses matters, since a search goes out once from each.
  void Make(const std::vector<std::string>& client, const std::vector<std::string>& adapters) {
    pair_ = std::make_unique<clienttest::NetnsPair>(client, adapters);
    ASSERT_EQ(pair_->error(), "");
  }
  void TearDown() override {
    // The simulators go before their namespace.
    pro_.reset();
    classic_.reset();
    pair_.reset();
  }

  // The simulator is made and started inside the adapters' namespace, because a socket belongs to
  // the namespace its thread is in when it is created. The order of the list gives the index used
  // later in calls such as WriteVersions(1). Start gets true here, where broadcasts must be
  // answered; the loopback tests pass false.
  void StartPro(const std::vector<sim::ProSimAdapter>& adapters) {
    pair_->InAdapters([&] {
      pro_ = std::make_unique<sim::ProAdapterSim>();
      for (const auto& a : adapters) pro_->AddAdapter(a);
      ASSERT_TRUE(pro_->Start(true));
    });
  }
  void StartClassic(const std::vector<sim::ClassicSimAdapter>& adapters) {
    pair_->InAdapters([&] {
      classic_ = std::make_unique<sim::ClassicAdapterSim>();
      for (const auto& a : adapters) classic_->AddAdapter(a);
      ASSERT_TRUE(classic_->Start(true));
    });
  }

  // Declared before the simulators and so destroyed after them, which keeps the order of TearDown
  // even if that is not reached.
  std::unique_ptr<clienttest::NetnsPair> pair_;
  std::unique_ptr<sim::ProAdapterSim> pro_;
  std::unique_ptr<sim::ClassicAdapterSim> classic_;
};

// Reported and accepted version are the same, so a write is taken at the first try unless a test
// lowers acceptedVersion.
sim::ProSimAdapter Pro(const char* serial, const char* address, std::uint16_t version = 3) {
  sim::ProSimAdapter a;
  a.serial = serial;
  a.password = "pw";
  a.ipAddress = Addr(address);
  a.version = version;
  a.acceptedVersion = version;
  return a;
}

sim::ClassicSimAdapter Classic(std::uint32_t serial, const char* address) {
  sim::ClassicSimAdapter a;
  a.serial = serial;
  a.ipAddress = Addr(address);
  return a;
}

// ---- the clients' sockets ----

TEST_F(NetnsTest, OneUdpSocketPerUsableAddressOnTheClientsPort) {
  Make({"10.99.0.1/24"}, {"10.99.0.2/24"});
  pair_->InClient([&] {
    auto pro = ProAdapterClient::Create();
    ASSERT_TRUE(pro);
    ASSERT_EQ(pro->localAddresses().size(), 1u);  // loopback is left out
    EXPECT_EQ(pro->localAddresses()[0].address, Addr("10.99.0.1"));
    // The port is stored in network byte order, so the constant has to be converted before it is
    // compared.
    EXPECT_EQ(pro->localAddresses()[0].port, ClassicAdapter_htons(pro::kLocalUdpPort));
    auto classic = ClassicAdapterClient::Create();
    ASSERT_TRUE(classic);
    ASSERT_EQ(classic->localAddresses().size(), 1u);
    EXPECT_EQ(classic->localAddresses()[0].port, ClassicAdapter_htons(classic::kLocalUdpPort));
    EXPECT_EQ(Winsock().socketUseCount, 2);

    // The port is taken: a second client of the same kind cannot be made.
    EXPECT_FALSE(ProAdapterClient::Create());
    // The failed creation must give back the use of the socket library it took; otherwise the
    // count would stay at 3 and the library would never be released.
    EXPECT_EQ(Winsock().socketUseCount, 2);
  });
}

// ---- PRO ----

TEST_F(NetnsTest, ProSearchFindsEachAdapterOnceAndPassesGarbageOver) {
  Make({"10.99.0.1/24", "10.99.0.11/24"},
       {"10.99.0.2/24", "10.99.0.3/24", "10.99.0.4/24", "10.99.0.5/24", "10.99.0.6/24"});
  // The same serial number at another address. The client tells adapters apart by the serial
  // number, so this one must not add a second record.
  sim::ProSimAdapter twin = Pro("S1", "10.99.0.4");
  twin.listen = false;
  sim::ProSimAdapter garbage = Pro("G", "10.99.0.5");
  garbage.garbage = true;
  garbage.listen = false;
  // The garbage comes first, so that no good reply can hide behind it.
  StartPro({garbage, Pro("S1", "10.99.0.2"), Pro("S2", "10.99.0.3"), twin,
            Pro("S3", "10.99.0.6", 1)});

  pair_->InClient([&] {
    ASSERT_EQ(ProAdapter_Init(), 1);
    // Five adapters, but three results: the garbage is dropped and the twin is merged with S1.
    // Each reply may also come twice, as the request leaves from two local addresses, and still
    // counts once.
    EXPECT_EQ(ProAdapter_Search(700), 3);
    pro::ProAdapterRecord records[5];
    // The pattern shows what GetResults wrote: after a call with a maximum of 2, the third record
    // must still hold it.
    std::memset(records, 0xEE, sizeof records);
    EXPECT_EQ(ProAdapter_GetResults(records, 2), 2);
    EXPECT_EQ(records[2].version[0], 0xEE);  // nothing beyond the maximum
    ASSERT_EQ(ProAdapter_GetResults(records, 5), 3);
    std::set<std::string> serials;
    // The records are collected in a set, since the order of the replies is not fixed.
    for (int i = 0; i < 3; ++i) {
      serials.insert(records[i].serialNumber);
      if (std::string(records[i].serialNumber) == "S3") {
        EXPECT_EQ(pro::RecordVersion(records[i]), 1);
        const auto* b = reinterpret_cast<const std::uint8_t*>(&records[i]);
        // A version 1 record is shorter; the bytes from 61 up to 78 must be zeroed and not keep
        // the pattern from above.
        EXPECT_TRUE(std::all_of(b + 61, b + 79, [](std::uint8_t x) { return x == 0; }));
      }
    }
    EXPECT_EQ(serials, (std::set<std::string>{"S1", "S2", "S3"}));
    ProAdapter_Exit();
  });
  EXPECT_EQ(pro_->Searches(), 2);  // one request from each local address
}

TEST_F(NetnsTest, SearchesWithNothingAnsweringFindNothing) {
  Make({"10.99.0.1/24"}, {"10.99.0.2/24"});
  // No simulator is started, so nothing on the network can answer either search.
  pair_->InClient([&] {
    ASSERT_EQ(ProAdapter_Init(), 1);
    ASSERT_EQ(ClassicAdapter_Init(), 1);
    const auto start = Clock::now();
    EXPECT_EQ(ProAdapter_Search(300), 0);
    EXPECT_EQ(ClassicAdapter_Search(300), 0);
    // A search waits its full time, because it cannot know whether more adapters will answer. Two
    // searches of 300 ms make 600, less 10 ms of tolerance.
    EXPECT_GE(MsSince(start), 590);
    EXPECT_LT(MsSince(start), 3000);
    ProAdapter_Exit();
    ClassicAdapter_Exit();
  });
}

TEST_F(NetnsTest, ProBroadcastWriteTakesOnlyAWriteReplyAndStepsDown) {
  Make({"10.99.0.1/24"}, {"10.99.0.2/24", "10.99.0.3/24", "10.99.0.5/24"});
  sim::ProSimAdapter target = Pro("T1", "10.99.0.2");
  // The target reports version 3 but accepts at most 2, so the broadcast write has to step down
  // once.
  target.acceptedVersion = 2;
  sim::ProSimAdapter noise = Pro("N1", "10.99.0.5");
  noise.garbage = true;  // also answers writes with datagrams of other kinds
  noise.listen = false;
  StartPro({noise, target, Pro("OTHER", "10.99.0.3")});

  pair_->InClient([&] {
    ASSERT_EQ(ProAdapter_Init(), 1);
    pro::ProAdapterRecord record{};
    // Read over TCP, to get a record with the target's serial number. The write below needs it.
    ASSERT_EQ(ProAdapter_ReadParas(Addr("10.99.0.2"), pro::kDefaultTcpPort, &record),
              pro::kResultOk);
    std::strcpy(record.password, "pw");
    std::strcpy(record.deviceName, "by broadcast");
    // Address 0 selects the broadcast. The adapter is then picked by the serial number in the
    // record, and the client must pass over the noise until the real write reply comes.
    EXPECT_EQ(ProAdapter_WriteParas(0, pro::kDefaultTcpPort, &record), pro::kResultOk);
    EXPECT_EQ(pro::RecordVersion(record), 2);

    std::strcpy(record.password, "bad");
    // The record is already at version 2, so this try starts there and ends with the wrong
    // password, without stepping down any further.
    EXPECT_EQ(ProAdapter_WriteParas(0, pro::kDefaultTcpPort, &record), pro::kErrWrongPassword);
    ProAdapter_Exit();
  });
  EXPECT_EQ(pro_->WriteVersions(0), (std::vector<std::uint16_t>{}));  // the noise adapter
  // 3 was refused and 2 accepted in the first write; the last 2 is the try with the wrong
  // password.
  EXPECT_EQ(pro_->WriteVersions(1), (std::vector<std::uint16_t>{3, 2, 2}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pro_->Record(1).data()) + 41),
            "by broadcast");
}

// A broadcast that cannot be sent is a failure, not a write that went well.
TEST_F(NetnsTest, BroadcastsThatCannotBeSentFail) {
  Make({"10.99.0.1/24"}, {"10.99.0.2/24"});
  StartPro({Pro("S1", "10.99.0.2")});
  // Lives outside the lambda, so the failing send stays in force for the whole of the client's
  // part.
  clienttest::SocketSeam seam;
  clienttest::SocketSeam::failSendTo = true;
  pair_->InClient([&] {
    ASSERT_EQ(ProAdapter_Init(), 1);
    ASSERT_EQ(ClassicAdapter_Init(), 1);
    pro::ProAdapterRecord record{};
    // Filled in by hand with data the adapter would accept, so that the failure can come only from
    // the sending.
    std::strcpy(record.serialNumber, "S1");
    std::strcpy(record.password, "pw");
    pro::SetRecordVersion(record, 3);
    const auto start = Clock::now();
    EXPECT_EQ(ProAdapter_WriteParas(0, pro::kDefaultTcpPort, &record), pro::kErrTimeout);
    EXPECT_EQ(ProAdapter_Search(500), 0);
    classic::ClassicAdapterRecord classicRecord{};
    EXPECT_FALSE(ClassicAdapter_SetIpAddress(&classicRecord));
    EXPECT_EQ(ClassicAdapter_Search(500), 0);
    // The two searches alone would take 1000 ms if they waited their time.
    EXPECT_LT(MsSince(start), 1000);  // nothing was waited for
    ProAdapter_Exit();
    ClassicAdapter_Exit();
  });
  // The adapter saw no write, which confirms that the result above was no lost reply.
  EXPECT_EQ(pro_->WriteVersions(0), (std::vector<std::uint16_t>{}));
}

// ---- classic ----

TEST_F(NetnsTest, ClassicSearchSendsOneRequestPerAddressAndKeepsOneRecordPerSerial) {
  Make({"10.99.0.1/24", "10.99.0.11/24"}, {"10.99.0.2/24", "10.99.0.3/24", "10.99.0.4/24"});
  sim::ClassicSimAdapter garbage = Classic(999, "10.99.0.4");
  garbage.garbage = true;
  garbage.listen = false;
  StartClassic({garbage, Classic(100, "10.99.0.2"), Classic(200, "10.99.0.3")});

  pair_->InClient([&] {
    ASSERT_EQ(ClassicAdapter_Init(), 1);
    EXPECT_EQ(ClassicAdapter_Search(700), 2);
    // The second search starts from an empty list: two results again and not four.
    EXPECT_EQ(ClassicAdapter_Search(700), 2);
    classic::ClassicAdapterRecord records[4];
    ASSERT_EQ(ClassicAdapter_GetResults(records, 4), 2);
    std::set<std::uint32_t> serials = {classic::SerialNumber(records[0]),
                                       classic::SerialNumber(records[1])};
    EXPECT_EQ(serials, (std::set<std::uint32_t>{100, 200}));
    for (const auto& r : records) {
      if (classic::SerialNumber(r) != 100) continue;
      // The records are packed: '+' hands the check a copy, not a misaligned
      // reference.
      EXPECT_EQ(+r.ipAddress, Addr("10.99.0.2"));
      EXPECT_STREQ(r.deviceType, "ZV-MPI ETHERNET");
    }
    ClassicAdapter_Exit();
  });
  const auto sequences = classic_->SearchSequences();
  ASSERT_EQ(sequences.size(), 4u);
  std::vector<std::uint32_t> sorted = sequences;
  std::sort(sorted.begin(), sorted.end());
  // Two searches from two addresses make four requests, each with a number of its own that runs on
  // from one search to the next. They are sorted first because the order of arrival is not
  // guaranteed.
  EXPECT_EQ(sorted, (std::vector<std::uint32_t>{1, 2, 3, 4}));
  const auto senders = classic_->SearchSenders();
  // Both local addresses must appear as senders; the set folds the two requests that each of them
  // sent.
  EXPECT_EQ(std::set<std::uint32_t>(senders.begin(), senders.end()),
            (std::set<std::uint32_t>{Addr("10.99.0.1"), Addr("10.99.0.11")}));
}

TEST_F(NetnsTest, ClassicAddressChangeByTheSerialNumber) {
  Make({"10.99.0.1/24"}, {"10.99.0.2/24", "10.99.0.3/24"});
  sim::ClassicSimAdapter refusing = Classic(301, "10.99.0.3");
  // A status other than 0 in the reply means that the adapter refuses the change.
  refusing.setAddressStatus = 1;
  StartClassic({Classic(300, "10.99.0.2"), refusing});

  pair_->InClient([&] {
    ASSERT_EQ(ClassicAdapter_Init(), 1);
    ASSERT_EQ(ClassicAdapter_Search(500), 2);
    classic::ClassicAdapterRecord records[2];
    ASSERT_EQ(ClassicAdapter_GetResults(records, 2), 2);
    for (auto& r : records) {
      const bool refuses = classic::SerialNumber(r) == 301;
      // The record carries the new address, while its serial number names the adapter that is
      // meant.
      r.ipAddress = Addr(refuses ? "10.99.0.61" : "10.99.0.60");
      const auto start = Clock::now();
      EXPECT_EQ(ClassicAdapter_SetIpAddress(&r), !refuses);
      EXPECT_LT(MsSince(start), 2000);  // the reply decides at once
    }
    // Searched again because the records in hand hold the addresses asked for, not those the
    // adapters now have.
    ASSERT_EQ(ClassicAdapter_Search(500), 2);
    ASSERT_EQ(ClassicAdapter_GetResults(records, 2), 2);
    std::set<std::uint32_t> addresses = {records[0].ipAddress, records[1].ipAddress};
    // Adapter 300 has moved to its new address, and 301, which refused, is still at its old one.
    EXPECT_EQ(addresses, (std::set<std::uint32_t>{Addr("10.99.0.60"), Addr("10.99.0.3")}));
    ClassicAdapter_Exit();
  });
}

}  // namespace
