// Test kit: the SCP exchange helpers of scp_exchange.h with the checks every
// test makes on them (the request taken, an answer in, an S7 exchange's
// data request confirmed and its answer received).
#pragma once

#include <gtest/gtest.h>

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

}  // namespace testkit::scpx
