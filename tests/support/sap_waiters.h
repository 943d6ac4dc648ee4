// Test kit: slave or PPI connects made through the SCP front end while the
// SAP they share is being released (the connection before let it go, and
// the adapter or board holds the confirmation back): every one of them is
// answered, reads, and ends alone, the others still reading, with the SAP
// released only by the last.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/device_table.h"
#include "comm/layers/fdl_family.h"
#include "tests/support/eventually.h"
#include "tests/support/scp_exchange_checks.h"

namespace testkit::scpx {

// How a test holds the SAP releases of its adapter or board.
struct SapReleaseHold {
  std::function<void()> hold;           // from now on, releases stay unconfirmed
  std::function<int()> releases;        // the SAP deactivations seen so far
  std::function<void()> confirm;        // confirms those held, holds no more
};

// The connects of the device's FDL layer 3 that wait for a SAP's release.
inline int ConnectsWaitingForASapRelease(std::uint32_t dev) {
  int n = 0;
  for (auto* l = dynamic_cast<comm::Layer*>(base::DeviceStack(dev)); l != nullptr; l = l->pDown) {
    const auto* fdl = dynamic_cast<const comm::FdlFamily*>(l);
    if (fdl == nullptr) continue;
    for (std::int32_t i = 0; i < comm::FdlFamily::kIndexCount; ++i)
      if (fdl->Conn(i).waitsForSap) ++n;
  }
  return n;
}

// A connection to first, ended; while the adapter holds that release, one
// connect to each of the waiters' stations.
inline void EveryConnectWaitingForTheSharedSapComesUp(std::uint32_t dev, std::uint8_t first,
                                                      const std::vector<std::uint8_t>& waiters,
                                                      const SapReleaseHold& h) {
  const std::uint16_t before = ConnectStation(dev, first);
  ASSERT_NE(before, 0);
  EXPECT_GE(Exchange(dev, before, FlagReadPdu()).size(), 8u);
  std::vector<std::uint16_t> ids;
  for (std::size_t i = 0; i < waiters.size(); ++i) {
    const Answer open = CheckedAsk(dev, S7(scp::kL4OpenReq, 0));
    ASSERT_EQ(open.Response(), 1);
    ids.push_back(scp::Get16(open.b.data(), scp::off::kConnId));
  }
  h.hold();
  const int released = h.releases();
  ASSERT_EQ(Send(dev, S7(scp::kL4DisconnectReq, before)), scp::kScpOk);
  ASSERT_TRUE(testkit::Eventually([&] { return h.releases() > released; }))
      << "the SAP's release never went out";
  for (std::size_t i = 0; i < waiters.size(); ++i)
    ASSERT_EQ(Send(dev, S7(scp::kL4ConnectReq, ids[i]).Data(ConnectData(waiters[i], 0, 2))),
              scp::kScpOk);
  ASSERT_TRUE(testkit::Eventually([&] {
    return ConnectsWaitingForASapRelease(dev) == static_cast<int>(waiters.size());
  })) << "the connects did not wait for the release";
  h.confirm();
  std::map<std::uint16_t, std::uint16_t> responses;
  for (std::size_t i = 0; i <= waiters.size(); ++i) {
    const Answer a = Receive(dev);
    if (a.result != scp::kScpOk) break;
    responses[scp::Get16(a.b.data(), scp::off::kConnId)] = a.Response();
  }
  EXPECT_EQ(responses[before], 7) << "the end before";
  for (std::size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(responses[ids[i]], 1) << "the connect to station " << int(waiters[i]);
  if (::testing::Test::HasFailure()) return;
  // One end at a time: the others still read, the SAP goes with the last.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE("end of the connection to station " + std::to_string(waiters[i]));
    for (std::size_t j = i; j < ids.size(); ++j)
      EXPECT_GE(Exchange(dev, ids[j], FlagReadPdu()).size(), 8u) << "station " << int(waiters[j]);
    EXPECT_EQ(CheckedAsk(dev, S7(scp::kL4DisconnectReq, ids[i])).Response(), 7);
    const bool last = i + 1 == ids.size();
    EXPECT_EQ(h.releases(), released + 1 + (last ? 1 : 0)) << "releases of the SAP";
  }
}

}  // namespace testkit::scpx
