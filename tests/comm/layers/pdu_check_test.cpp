// The PDU reference watch: order, gaps, repeats and the limit; the S7
// header read, and a frame's length against the one its header counts.
#include "comm/layers/pdu_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace comm;

namespace {

TEST(PDUCheck, AnswersInOrderAndOutOfOrderEmptyTheWatch) {
  PDUCheck c;
  for (std::uint16_t r : {1, 2, 3, 4}) ASSERT_EQ(c.Add(r), PDUCheck::eSuccess);
  EXPECT_EQ(c.Remove(3, false), PDUCheck::eWrongOrder);
  EXPECT_EQ(c.Expected(), 1);
  EXPECT_EQ(c.Remove(3, true), PDUCheck::eSuccess);
  EXPECT_EQ(c.Remove(1, false), PDUCheck::eSuccess);
  // 2 and 4 stay in send order after the gap was closed.
  EXPECT_EQ(c.Expected(), 2);
  EXPECT_EQ(c.Remove(4, true), PDUCheck::eSuccess);
  EXPECT_EQ(c.Remove(2, false), PDUCheck::eSuccess);
  EXPECT_EQ(c.Outstanding(), 0);
  EXPECT_EQ(c.Remove(2, true), PDUCheck::ePDUNotFound);
}

TEST(PDUCheck, RepeatsAndTheLimitAreRefused) {
  PDUCheck c;
  EXPECT_EQ(c.Add(0x1234), PDUCheck::eSuccess);
  EXPECT_EQ(c.Add(0x1234), PDUCheck::ePDUExists);
  for (std::uint16_t r = 1; r < 32; ++r) ASSERT_EQ(c.Add(r), PDUCheck::eSuccess) << r;
  EXPECT_EQ(c.Add(0x4000), PDUCheck::eLimitReached);
  EXPECT_EQ(c.Outstanding(), 32);
  // Wrapping the 64 entries many times keeps the count right.
  for (int round = 0; round < 200; ++round) {
    const auto r = static_cast<std::uint16_t>(100 + round);
    ASSERT_EQ(c.Remove(c.Expected(), false), PDUCheck::eSuccess);
    ASSERT_EQ(c.Add(r), PDUCheck::eSuccess);
  }
  EXPECT_EQ(c.Outstanding(), 32);
}

TEST(PDUCheck, HeaderAndTexts) {
  struct Case {
    std::vector<std::uint8_t> frame;
    bool header;
    std::uint8_t type;
    std::uint16_t ref;
  };
  const Case cases[] = {
      {{0x32, 0x01, 0, 0, 0x34, 0x12, 0, 0}, true, 1, 0x1234},
      {{0x32, 0x03, 0, 0, 0x01, 0x00, 0, 0, 0, 0}, true, 3, 1},
      {{0x32, 0x05, 0, 0, 0x01, 0x00, 0, 0}, false, 0, 0},
      {{0x32, 0x02, 0, 0, 0x01, 0x00, 0}, false, 0, 0},  // shorter than a header
      {{0x33, 0x02, 0, 0, 0x01, 0x00, 0, 0}, false, 0, 0},
  };
  for (const Case& c : cases) {
    std::uint8_t type = 0;
    std::uint16_t ref = 0;
    EXPECT_EQ(S7PduHeader(c.frame.data(), static_cast<std::int32_t>(c.frame.size()), type, ref),
              c.header);
    if (c.header) {
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(ref, c.ref);
    }
  }
  std::uint8_t t = 0;
  std::uint16_t r = 0;
  EXPECT_FALSE(S7PduHeader(nullptr, 8, t, r));
  char buf[96];
  EXPECT_EQ(std::string(PDUCheckResultText(PDUCheck::eWrongOrder, 0x2A, buf, sizeof buf)),
            "PDUCheck::Result_t == eWrongOrder, expected PDUNr is 0x002A");
  EXPECT_EQ(std::string(PDUCheckResultText(PDUCheck::ePDUNotFound, 0, buf, sizeof buf)),
            "PDUCheck::Result_t == ePDUNotFound");
  EXPECT_EQ(std::string(PDUCheckResultText(static_cast<PDUCheck::Result_t>(9), 0, buf, sizeof buf)),
            "Unknown PDUCheck::Result_t");
}

// A frame against the bytes its header counts (header of 10 for jobs and
// user data, 12 for acknowledgements, then the parameter and data lengths):
// cut when it holds fewer, whole when it holds exactly as many; a frame
// that is no S7 PDU is neither.
TEST(PDUCheck, AFrameAgainstTheLengthItsHeaderCounts) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> frame;
    bool cut;
    bool whole;
  };
  const Case cases[] = {
      {"job, exact", {0x32, 0x01, 0, 0, 0, 1, 0, 2, 0, 1, 0xF0, 0x00, 0x07}, false, true},
      {"job, one short", {0x32, 0x01, 0, 0, 0, 1, 0, 2, 0, 1, 0xF0, 0x00}, true, false},
      {"job, one over", {0x32, 0x01, 0, 0, 0, 1, 0, 2, 0, 1, 0xF0, 0x00, 0x07, 0x08}, false, false},
      {"acknowledgement, exact",
       {0x32, 0x03, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0x04, 0x01},
       false,
       true},
      {"acknowledgement read as a job's header", {0x32, 0x03, 0, 0, 0, 1, 0, 2, 0, 0, 0x04, 0x01},
       true, false},
      {"cut inside its header", {0x32, 0x07, 0, 0, 0, 1, 0, 0}, true, false},
      {"no S7 PDU", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto n = static_cast<std::int32_t>(c.frame.size());
    EXPECT_EQ(S7PduCut(c.frame.data(), n), c.cut);
    EXPECT_EQ(S7PduWhole(c.frame.data(), n), c.whole);
  }
}

}  // namespace
