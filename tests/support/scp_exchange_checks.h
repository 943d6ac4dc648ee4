// Test kit: the SCP exchange helpers of scp_exchange.h with the checks every
// test makes on them (the request taken, an answer in, an S7 exchange's
// data request confirmed and its answer received).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/reconnect_rounds.h"
#include "tests/support/scp_exchange.h"

namespace testkit::scpx {

// A request and its answer, both expected to succeed.
inline Answer CheckedAsk(std::uint32_t dev, const Req& r) {
  EXPECT_EQ(Send(dev, r), scp::kScpOk);
  Answer a = Receive(dev);
  EXPECT_EQ(a.result, scp::kScpOk);
  EXPECT_GE(a.length, scp::kHeaderSize);
  return a;
}

// An S7 PDU out by a data request, its answer in by a receive request.
inline Bytes Exchange(std::uint32_t dev, std::uint16_t connId, const Bytes& pdu) {
  const Answer sent = CheckedAsk(dev, S7(scp::kL4DataReq, connId).Data(pdu));
  EXPECT_EQ(sent.Response(), 1);
  const Answer got = CheckedAsk(dev, S7(scp::kL4ReceiveReq, connId).Room(scp::kDataSize));
  EXPECT_EQ(got.Response(), 3);
  return got.Part1();
}

// A receive on a connection whose answer cannot come whole: it ends at once
// as on a lost link (response 6), not at its time-out.
inline void ExpectReceiveEndsAtOnce(std::uint32_t dev, std::uint16_t connId) {
  constexpr auto kAtOnce = std::chrono::seconds(kReceiveSeconds / 2);
  const auto start = std::chrono::steady_clock::now();
  const Answer got = CheckedAsk(dev, S7(scp::kL4ReceiveReq, connId).Room(scp::kDataSize));
  EXPECT_LT(std::chrono::steady_clock::now() - start, kAtOnce);
  EXPECT_EQ(got.Response(), 6);
}

// Opens an S7 connection to the station (rack 0, slot 2); its id, 0 when
// it failed.
inline std::uint16_t ConnectStation(std::uint32_t dev, std::uint8_t station) {
  const Answer open = CheckedAsk(dev, S7(scp::kL4OpenReq, 0));
  EXPECT_EQ(open.Response(), 1);
  const std::uint16_t id = scp::Get16(open.b.data(), scp::off::kConnId);
  const Answer connected = CheckedAsk(dev, S7(scp::kL4ConnectReq, id).Data(ConnectData(station, 0, 2)));
  EXPECT_EQ(connected.Response(), 1);
  return connected.Response() == 1 ? id : 0;
}

// Set-up, the order number and eight flag bytes (MB4 to MB11 of a PLC whose
// flag n holds 0x40 + n) through one connection.
inline void ReadThroughFlags(std::uint32_t dev, std::uint16_t id) {
  const Bytes setup = Exchange(dev, id, SetupPdu());
  ASSERT_GE(setup.size(), 20u);
  EXPECT_EQ(setup[1], 0x03);
  const Bytes szl = Exchange(dev, id, OrderNumberPdu());
  ASSERT_GE(szl.size(), 10u);
  const std::size_t p = static_cast<std::size_t>(szl[6] << 8 | szl[7]);
  ASSERT_GE(szl.size(), 10 + p + 34);
  EXPECT_EQ(std::string(szl.begin() + static_cast<std::ptrdiff_t>(10 + p + 14),
                        szl.begin() + static_cast<std::ptrdiff_t>(10 + p + 34)),
            "6ES7 315-2EH14-0AB0 ");
  const Bytes read = Exchange(dev, id, FlagReadPdu());
  ASSERT_GE(read.size(), 8u);
  EXPECT_EQ(Bytes(read.end() - 8, read.end()), (Bytes{0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B}));
}

// The data block of the silent-DR rounds: its read is answered in two
// packets, the second of which the station loses (its packet 1).
constexpr std::uint16_t kSilentDrDbBytes = 300;

// Rounds of the layer's own end against a station that loses packet 1 of
// each connection and never answers the DR: each connection reads, the read
// that loses its packet ends the receive at once with an error (response 6,
// or 7 once a disconnect was asked on the handle since its last open), and
// a connect made at once, while the old connection is not yet
// disconnected, is answered and reads in the next round. The last one ends
// as the others did, so that no connection to the silent station is left
// for the close to wait on.
inline void ReconnectsAfterSilentEnds(std::uint32_t dev, std::uint8_t station, int rounds) {
  constexpr auto kAtOnce = std::chrono::seconds(kReceiveSeconds / 2);
  std::uint16_t id = ConnectStation(dev, station);
  ASSERT_NE(id, 0);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_GE(Exchange(dev, id, FlagReadPdu()).size(), 8u) << "the connection reads";
    EXPECT_EQ(CheckedAsk(dev, S7(scp::kL4DataReq, id).Data(DataBlockReadPdu(kSilentDrDbBytes)))
                  .Response(),
              1);
    const auto start = std::chrono::steady_clock::now();
    const Answer got = CheckedAsk(dev, S7(scp::kL4ReceiveReq, id).Room(scp::kDataSize));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kAtOnce);
    EXPECT_TRUE(got.Response() == 6 || got.Response() == 7) << got.Response();
    const std::uint16_t again = round + 1 < rounds ? ConnectStation(dev, station) : 0;
    EXPECT_EQ(CheckedAsk(dev, S7(scp::kL4DisconnectReq, id)).Response(), 6) << "the old one is gone";
    if (round + 1 == rounds) return;
    ASSERT_NE(again, 0) << "the connect made on hearing of the end was refused";
    id = again;
    if (::testing::Test::HasFailure()) return;
  }
}

// How each connection of the station-end rounds ends: the station ends it
// on its own after its first answer (the caller hears of it on its next
// read, then disconnects), or with its DR crossing the caller's
// disconnect; or the caller disconnects and the station never answers
// that DR.
enum class StationEnd { kOnItsOwn, kCrossingTheDisconnect, kSilentToTheDisconnect };

inline const char* StationEndName(StationEnd how) {
  switch (how) {
    case StationEnd::kOnItsOwn:
      return "OnItsOwn";
    case StationEnd::kCrossingTheDisconnect:
      return "CrossingTheDisconnect";
    default:
      return "SilentToTheDisconnect";
  }
}

// The rounds a kind runs: each disconnect a silent station leaves
// unanswered waits for S7PG's 2 s bound, so those run few
// (ZUV_RECONNECT_ROUNDS for more).
inline int StationEndRounds(StationEnd how) {
  return how == StationEnd::kSilentToTheDisconnect ? ReconnectRounds(3) : 8;
}

// Rounds of "the connection ends, connect again" against a station that
// closes after one answer (kOnItsOwn), meets our DR with its own
// (kCrossingTheDisconnect) or never answers our DR (kSilentToTheDisconnect):
// every connect is answered and reads; each end is heard (a receive ended,
// the disconnect answered, within S7PG's bounds) only after the layer below
// let the connection's resources go, once per connection: releases() (what
// the adapter or board saw released) counts one more with every round.
// A passive station closes on the poll after its answer (endsFirst): the
// next request may find the connection gone already (6).
template <typename Releases>
void ReconnectsAfterStationEnds(std::uint32_t dev, std::uint8_t station, int rounds,
                                StationEnd how, Releases releases, bool endsFirst = false) {
  // Well above the DR's bound and the release's, far below the device's.
  constexpr auto kAtOnce = std::chrono::seconds(kReceiveSeconds / 2);
  const int before = releases();
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::uint16_t id = ConnectStation(dev, station);
    ASSERT_NE(id, 0) << "the connect was refused";
    EXPECT_GE(Exchange(dev, id, FlagReadPdu()).size(), 8u) << "the connection reads";
    if (how == StationEnd::kOnItsOwn) {
      const int sent = CheckedAsk(dev, S7(scp::kL4DataReq, id).Data(FlagReadPdu())).Response();
      if (!endsFirst || sent != 6) {
        EXPECT_EQ(sent, 1);
        // The end meets the receive (14), or came before it (6).
        const Answer got = CheckedAsk(dev, S7(scp::kL4ReceiveReq, id).Room(scp::kDataSize));
        EXPECT_TRUE(got.Response() == 14 || got.Response() == 6) << got.Response();
      }
      EXPECT_EQ(releases(), before + round + 1) << "released below before the caller heard";
      EXPECT_EQ(CheckedAsk(dev, S7(scp::kL4DisconnectReq, id)).Response(), 6)
          << "the connection is gone";
    } else {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(CheckedAsk(dev, S7(scp::kL4DisconnectReq, id)).Response(), 7);
      EXPECT_LT(std::chrono::steady_clock::now() - start, kAtOnce) << "the disconnect waited";
      EXPECT_EQ(releases(), before + round + 1) << "released below before the caller heard";
    }
    // A round gone wrong leaves answers behind that the next would misread.
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_EQ(releases(), before + rounds) << "one release per connection";
}

}  // namespace testkit::scpx
