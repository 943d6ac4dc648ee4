// A library device (interface type 8) configured from its device file in
// the folder below the common documents: a file that gives no device type
// refuses the open, and the trace says which file and what is wrong with
// it; a file that gives one configures the device.
#include "comm/scp/scp_configure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/trace.h"
#include "comm/scp/scp_errors.h"
#include "params/device_file.h"
#include "params/para_path.h"
#include "params/para_types.h"
#include "params/param_store.h"
#include "tests/support/store_fixture.h"
#include "tests/support/trace_capture.h"
#include "wire/set_init_data_layout.h"

namespace {

constexpr std::int32_t kDevice = 13;

class ScpConfigureLibraryDevice : public storetest::StoreTest {
 protected:
  void TearDown() override {
    // Under wine the folder is the prefix's own, shared with other tests.
    std::error_code ec;
    std::filesystem::remove(File(), ec);
    storetest::StoreTest::TearDown();
  }
  static std::filesystem::path File() {
    return std::filesystem::path(Path_CommonDocumentsFolder("KORVALINDE", "ORVIX-Tarlin")) /
           Tarlin_Xml_DefaultFileName(kDevice);
  }
  static void Put(const std::string& bytes) {
    std::filesystem::create_directories(File().parent_path());
    std::ofstream(File(), std::ios::binary) << bytes;
  }
  static std::int32_t Configure() {
    wire::SetInitData record{};
    record.head.size = wire::kBusSize;
    record.head.ORPLEX_TYPE = wire::kTypeTRL;
    record.bus.TS_ADR = kDevice;
    return scp::ConfigureScpDevice(kDevice, &record);
  }
};

std::string Utf16(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST_F(ScpConfigureLibraryDevice, AFileWithoutADeviceTypeRefusesAndTracesItsFault) {
  const std::string good = "<Tarlin><Device><DevType>S7_TCPIP</DevType></Device></Tarlin>";
  struct Case {
    const char* what;
    const char* bytes;  // null: no file
    std::string fault;  // after the file's path
  };
  const std::string text16 = Utf16(good);
  const std::string cut = good.substr(0, 30);
  const std::vector<Case> cases = {
      {"missing", nullptr, " is missing"},
      {"empty", "", " is not readable: "},
      {"cut in the middle", cut.c_str(), " is not readable: "},
      {"UTF-16", text16.c_str(), " is not readable: "},
      {"no Device", "<Tarlin><Devices/></Tarlin>", " has no Device element in a Tarlin element"},
      {"another root", "<Device><DevType>S7_TCPIP</DevType></Device>", " has no Device element in a Tarlin element"},
      {"no DevType", "<Tarlin><Device><S7_TCPIP/></Device></Tarlin>", " has no DevType"},
      {"unknown DevType", "<Tarlin><Device><DevType>S7_PLCSIM</DevType></Device></Tarlin>",
       " has the unknown DevType 'S7_PLCSIM'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TraceCapture trace(0xFFFFFFFF, trace::kModScp, trace::kLevelEvent);
    std::error_code ec;
    std::filesystem::remove(File(), ec);
    if (c.bytes != nullptr) Put(c.what == std::string("UTF-16") ? text16 : std::string(c.bytes));
    EXPECT_EQ(Configure(), scp::kScpErrOpenFailed);
    const std::string prefix = "SCP_open: Device 13 has no device type: the device file " +
                               Path_ResolveDeviceFile(Tarlin_Xml_DefaultFileName(kDevice)) + c.fault;
    bool found = false;
    for (const std::string& line : trace.Lines()) found = found || line.rfind(prefix, 0) == 0;
    EXPECT_TRUE(found) << prefix;
  }

  // Mended, the same device opens with the file's type (its time moved on,
  // as a later save's would be where the clock is coarse).
  Put(good);
  storetest::TouchLater(File());
  EXPECT_EQ(Configure(), scp::kScpOk);
  EXPECT_EQ(TRL_GetDevType(kDevice), params::WithInMemoryBit(params::kS7Tcpip));
}

}  // namespace
