/*
 * Pins down the numeric layout of result codes and the helpers that build, test and name them.
 * Failure is judged from the upper half of the word, layer codes are composed from a layer and a
 * number, and direct L2 errors carry a partner's status in their low byte.
 */
#include "base/result_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace trl;

// One set bit among the upper sixteen makes a failure, so 0xFFFF still succeeds and 0x00010000
// fails. The sign bit doesn't decide: 0x7FFFFFFF is a failure too.
TEST(ResultCodes, FailureTestLooksAtTheUpperSixteenBits) {
  struct Case {
    Result r;
    bool failed;
  };
  const Case cases[] = {
      {TRL40_SUCCESS, false}, {1, false},          {0xFFFF, false},
      {0x00010000, true},     {0xFFF00000, true},  {TRL40_TIMEOUT, true},
      {0xFFFF0011, true},     {0x7FFFFFFF, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Failed(c.r), c.failed) << std::hex << c.r;
    EXPECT_EQ(Succeeded(c.r), !c.failed) << std::hex << c.r;
  }
}

TEST(ResultCodes, CodesFollowTheLayerScheme) {
  EXPECT_EQ(LayerFailure(0, 0), TRL40_FUNC_NOT_IMPLEMENTED);
  EXPECT_EQ(LayerFailure(0, 0x1A), JOB_ALREADY_DELETED);
  EXPECT_EQ(LayerFailure(1, 0x0C), TRL_ERR_L1_LINE);
  EXPECT_EQ(LayerFailure(2, 8), TRL40_ERROR_ADAPTER_REMOVED);
  EXPECT_EQ(LayerFailure(3, 5), TRL40_ERROR_ADAPTER_NOT_FOUND);
  EXPECT_EQ(LayerFailure(4, 0), TRL_ERR_L4);
  // Layer 5 with number 4 gives 0xFFF50004: the layer sits in bits 16 to 19 and the number in the
  // low bits.
  EXPECT_EQ(LayerFailure(5, 4), TRL40_TIMEOUT);
  EXPECT_EQ(LayerFailure(5, 0x1C), TRL_ERR_CONNECT_FAILED);
  EXPECT_EQ(TRL_ERR_L2_LOGIN_BASE + 0x13, 0xFFF20013u);
}

TEST(ResultCodes, DirectL2ErrorIsAMaskCarryingThePartnerStatus) {
  EXPECT_TRUE(IsDirectL2Error(0xFFF21005));
  EXPECT_EQ(DirectL2Status(0xFFF21005), 5);
  EXPECT_TRUE(IsDirectL2Error(MakeDirectL2Error(0xFF)));
  // The status is merged into 0xFFF21000, so 0x11 gives 0xFFF21011, and DirectL2Status reads the
  // low byte back.
  EXPECT_EQ(MakeDirectL2Error(0x11), 0xFFF21011u);
  EXPECT_FALSE(IsDirectL2Error(TRL_ERR_L2_FDL));  // bit 0x1000 clear
  EXPECT_FALSE(IsDirectL2Error(TRL40_SUCCESS));
  EXPECT_FALSE(IsDirectL2Error(TRL40_TIMEOUT));
}

TEST(ResultCodes, EveryNamedCodeHasOneDistinctName) {
  const Result named[] = {
      TRL40_SUCCESS, TRL40_FUNC_NOT_IMPLEMENTED, TRL_ERR_BAD_PARAM, TRL_ERR_BAD_DEVNR,
      TRL_ERR_SLAVE_STATE, TRL_ERR_BAD_PARATYPE, TRL_ERR_NO_MEMORY, TRL_ERR_DEVICE_OPEN,
      TRL_ERR_DEVICE_NOT_OPEN, TRL_ERR_JOB_FINISHED, TRL_ERR_NO_LOWER_LAYER,
      TRL_ERR_NOT_INITIALISED, TRL_ERR_NO_INDEX, TRL_ERR_NO_DEVICE, TRL_ERR_BOARD,
      TRL_ERR_XML_READ, TRL_ERR_XML_WRITE, TRL_ERR_NOTIFICATION_SET, JOB_ALREADY_DELETED,
      TRL_ERR_L1_LINE, TRL_ERR_L2_STATION, TRL_ERR_L2_FDL, TRL40_ERROR_ADAPTER_REMOVED,
      TRL_ERR_LINE_REMOVED, TRL_ERR_L3_COMMAND, TRL_ERR_L3_BUSPARAS, TRL_ERR_L3_SETUP,
      TRL40_ERROR_NO_RESOURCES, TRL_ERR_L3_LOGIN, TRL40_ERROR_ADAPTER_NOT_FOUND,
      TRL_ERR_DRIVER_MISSING, TRL_ERR_L4, TRL_ERR_NO_JOB, TRL40_NOT_CONNECTED,
      TRL40_CONNECTION_CLOSED, TRL40_TIMEOUT, TRL40_DISCONNECT_REQUEST, TRL_ERR_CONNECT_FAILED,
  };
  std::set<std::string> names;
  for (Result r : named) {
    const char* n = ResultName(r);
    ASSERT_NE(n, nullptr) << std::hex << r;
    // insert() reports false for a name already in the set, so two codes sharing a name fail here.
    EXPECT_TRUE(names.insert(n).second) << n;
  }
  EXPECT_STREQ(ResultName(0xFFF50004), "TRL40_TIMEOUT");
  // A code without a name gives a null pointer, for failures and successes alike, so callers must
  // test it before printing.
  EXPECT_EQ(ResultName(0xFFF00009), nullptr);
  EXPECT_EQ(ResultName(2), nullptr);
}

}  // namespace
