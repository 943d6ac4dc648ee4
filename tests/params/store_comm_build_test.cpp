// The communication DLL's build of the store: its types only, device files
// read but never written, and the trace lines of the API.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/device_table.h"
#include "base/trace.h"
#include "params/device_file.h"
#include "params/param_store.h"
#include "params/store_build.h"
#include "tests/support/store_fixture.h"
#include "tests/support/trace_capture.h"


using namespace storetest;

static_assert(params::kCommBuild, "this test links the communication DLL's store");

namespace {

class CommStore : public StoreTest {};

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
}

}  // namespace

TEST_F(CommStore, CarriesOnlyItsTypes) {
  std::vector<std::uint8_t> b(4096, 0);
  for (int code : {0, 9, 10, 11, 12, 13, 14, 15, 19, 20, 21, 41, 42}) {
    EXPECT_EQ(TRL_SetParas(1, code, b.data(), 64), trl::TRL_ERR_BAD_PARATYPE) << code;
    EXPECT_EQ(TRL_GetParas(1, code, b.data(), 64), trl::TRL_ERR_BAD_PARATYPE) << code;
    EXPECT_EQ(TRL_ReadParas(1, code), trl::TRL_ERR_BAD_PARATYPE) << code;
    EXPECT_EQ(TRL_WriteParas(1, code), trl::TRL_ERR_BAD_PARATYPE) << code;
    EXPECT_EQ(Paras_LoadByType(1, code), trl::TRL_ERR_BAD_PARATYPE) << code;
  }
  for (int code : {1, 2, 3, 4, 5, 6, 7, 17, 18}) {
    if (params::FindParaType(code) == nullptr) continue;  // a type still to come
    EXPECT_EQ(TRL_ReadParas(1, code), trl::TRL_ERR_XML_READ) << code;  // no document yet
  }
}

TEST_F(CommStore, ReadsFilesAndNeverWritesThem) {
  UseCfgDir();
  WriteFile(DeviceFile(2), "<Tarlin><Device><DevType>S7_ZVUSB</DevType>"
                           "<S7_ZVUsb><lTimeOut>5000</lTimeOut></S7_ZVUsb></Device></Tarlin>");
  const std::string before = ReadFile(DeviceFile(2));
  std::vector<std::uint8_t> b = Get(2, 36);
  EXPECT_EQ(I32(b, kTimeOut), 5000);
  EXPECT_EQ(TRL_GetDevType(2), 4);
  PutI32(b, kTimeOut, 6000);
  ASSERT_EQ(TRL_SetParas(2, 4, b.data(), kBlockSize), 0u);
  ASSERT_EQ(TRL_SetDevType(2, 36), 0u);
  EXPECT_EQ(I32(Get(2, 4), kTimeOut), 6000);  // memory mode from now on
  EXPECT_EQ(ReadFile(DeviceFile(2)), before);
  EXPECT_FALSE(std::filesystem::exists(DeviceFile(3)));
}

TEST_F(CommStore, TracesApiCallsOnEntryAndExit) {
  testkit::TraceCapture capture(0xFFFFFFFF, 0xFFFFFFFF, trace::kLevelApiEntry | trace::kLevelApiExit);
  if (!capture.On()) GTEST_SKIP() << "trace stand-in not found beside the test";
  std::vector<std::uint8_t> b(kBlockSize, 0);
  EXPECT_EQ(TRL_SetParas(1, 22, b.data(), kBlockSize), trl::TRL_ERR_BAD_PARATYPE);
  EXPECT_EQ(TRL_SetDevType(3, 36), 0u);
  TRL_GetDevType(3);  // needs level 0x800 too: not traced here
  const auto lines = capture.Lines();
  char ptr[16];
  std::snprintf(ptr, sizeof ptr, "%08X", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(b.data())));
  EXPECT_TRUE(HasLine(lines, std::string("TRL_SetParas( DevNr=1, ParaType=22, Para=") + ptr + ", Len=1328 )"));
  EXPECT_TRUE(HasLine(lines, std::string("TRL_SetParas( DevNr=1, ParaType=22, Para=") + ptr +
                                 ", Len=1328 ) ==> FFF00004"));
  EXPECT_TRUE(HasLine(lines, "TRL_SetDevType( DevNr=3, DevType=36 )"));
  EXPECT_TRUE(HasLine(lines, "TRL_SetDevType( DevNr=3, DevType=36 ) ==> 00000000"));
  EXPECT_FALSE(HasLine(lines, "TRL_GetDevType( DevNr=3 )"));
}

TEST_F(CommStore, GetDevTypeTracesWithItsOwnLevelBit) {
  testkit::TraceCapture capture(0xFFFFFFFF, 0xFFFFFFFF, 0x900 | trace::kLevelApiExit);
  if (!capture.On()) GTEST_SKIP() << "trace stand-in not found beside the test";
  TRL_GetDevType(5);
  const auto lines = capture.Lines();
  EXPECT_TRUE(HasLine(lines, "TRL_GetDevType( DevNr=5 )"));
  EXPECT_TRUE(HasLine(lines, "TRL_GetDevType( DevNr=5 ) ==> -1"));
}

// A device that only SCP opens changed (device type and blocks with the
// in-memory bit, or no type) goes back to its file when the file exists, so
// that the next fetch reads the file as it is now; a change that a caller
// made in memory, a missing file or an open stack keeps the memory copy.
TEST_F(CommStore, RejoinsItsFileOnlyWhenMemoryHoldsNoChangeOfACaller) {
  UseCfgDir();
  const auto file = [](int timeOut) {
    return "<Tarlin><Device><DevType>S7_ZVUSB</DevType><S7_ZVUsb><lTimeOut>" +
           std::to_string(timeOut) + "</lTimeOut></S7_ZVUsb></Device></Tarlin>";
  };
  const auto storeTimeOut = [](int dev, int code, int timeOut) {
    std::vector<std::uint8_t> b = Get(dev, 4);
    PutI32(b, kTimeOut, timeOut);
    ASSERT_EQ(TRL_SetParas(dev, code, b.data(), kBlockSize), 0u);
  };
  struct Case {
    const char* what;
    std::function<void(int)> change;
    bool fileThere;
    bool rejoins;
    int timeOutAfter;  // what the next fetch gives
  };
  const Case cases[] = {
      {"the open's device type", [](int d) { ASSERT_EQ(TRL_SetDevType(d, 36), 0u); }, true, true, 6000},
      {"an open's block in memory only",
       [&](int d) {
         storeTimeOut(d, 36, 7000);
         ASSERT_EQ(TRL_SetDevType(d, 36), 0u);
       },
       true, true, 6000},
      {"no type, from an open without a file", [](int d) { ASSERT_EQ(TRL_SetDevType(d, -1), 0u); },
       true, true, 6000},
      {"a caller's block", [&](int d) { storeTimeOut(d, 4, 7000); }, true, false, 7000},
      {"a caller's device type", [](int d) { ASSERT_EQ(TRL_SetDevType(d, 4), 0u); }, true, false,
       5000},
      {"the file removed", [](int d) { ASSERT_EQ(TRL_SetDevType(d, 36), 0u); }, false, false, 5000},
      {"still in file mode", [](int) {}, true, false, 6000},
  };
  int dev = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++dev;
    WriteFile(DeviceFile(dev), file(5000));
    ASSERT_EQ(TRL_GetDevType(dev), 4);
    c.change(dev);
    WriteFile(DeviceFile(dev), file(6000));
    TouchLater(DeviceFile(dev));
    if (!c.fileThere) std::filesystem::remove(DeviceFile(dev));
    EXPECT_EQ(Tarlin_Xml_RejoinFile(dev), c.rejoins);
    EXPECT_EQ(I32(Get(dev, 4), kTimeOut), c.timeOutAfter);
    if (c.rejoins) {
      EXPECT_EQ(TRL_GetDevType(dev), 4);
    }
  }

  // An open stack keeps what it was opened with.
  ++dev;
  WriteFile(DeviceFile(dev), file(5000));
  ASSERT_EQ(TRL_SetDevType(dev, 36), 0u);
  RecordingStack stack;
  base::SetDeviceStack(static_cast<std::uint32_t>(dev), &stack);
  EXPECT_FALSE(Tarlin_Xml_RejoinFile(dev));
  base::SetDeviceStack(static_cast<std::uint32_t>(dev), nullptr);
  EXPECT_TRUE(Tarlin_Xml_RejoinFile(dev));
}
