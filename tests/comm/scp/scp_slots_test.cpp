// The SCP slot table against a fake kernel and a fake properties library:
// handles and sub-handles, the slot limit, the error number of every
// failure the open, close and window exports reach, and the library
// references.
#include "comm/scp/scp_slots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/trace.h"
#include "platform/module.h"
#include "properties/records/set_init_data.h"
#include "tests/support/trace_capture.h"

namespace {

using wire::SetInitData;

// Exercises the slot table's open, close and window calls with no kernel or properties library
// behind them. A test fills this world with device records, log names and results to answer with.
// FakeServices hands the slot table functions that read those settings through g_World and write
// back what they were asked, in vectors and counters the test then compares. The fixture points
// g_World at its own world before StartUp and clears it after CleanUp. The ScpNames tests at the
// end use no world and call the path and time-out functions directly.
struct FakeWorld {
  std::map<std::string, std::vector<std::uint8_t>> records;  // by device name
  bool libraryPresent = true;
  bool readDataPresent = true;
  int loads = 0;
  int frees = 0;
  std::vector<std::uint32_t> configured;
  std::vector<std::uint32_t> opened;
  std::vector<std::uint32_t> closed;
  trl::Result openResult = trl::TRL40_SUCCESS;
  std::map<std::string, std::string> logNames;
  std::uint32_t lastMessage = 0;
  platform::WindowHandle lastWindow = nullptr;
  std::int32_t hwndResult = 0;
};
// The fakes capture nothing, and FakeReadData and FakeGetDev are handed out as bare addresses, so
// this pointer is their way to the running test's world. They dereference it unchecked, so it must
// be set whenever the slot table can call them.
FakeWorld* g_World = nullptr;

// Looks for the text anywhere within a line, so neither the order of the lines nor how often one
// occurs is checked.
bool HasLine(const testkit::TraceCapture& trace, const std::string& text) {
  for (const std::string& line : trace.Lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}
// Its address is the non-null handle that a successful fake load returns; the value plays no part.
int g_LibToken = 0;

// The lookup is by exact bytes, so names differing in case need a record each. It copies the whole
// stored vector, so the caller's buffer must have room for a full SetInitData. The -4 for an
// unknown name reappears in the trace line that the refused-open test expects.
std::int32_t PLATFORM_STDCALL FakeReadData(const char* name, void* record) {
  auto it = g_World->records.find(name);
  if (it == g_World->records.end()) return -4;
  std::memcpy(record, it->second.data(), it->second.size());
  return 0;
}

// Returns 1 with the device name in out, or 0 with out untouched when the log name is unknown. The
// 0 is what makes OpenByLogName try the given name as a device name.
std::int32_t PLATFORM_STDCALL FakeGetDev(const char* log, char* out, std::int32_t capacity) {
  auto it = g_World->logNames.find(log);
  if (it == g_World->logNames.end()) return 0;
  std::strncpy(out, it->second.c_str(), static_cast<std::size_t>(capacity));
  return 1;
}

scp::Services FakeServices() {
  scp::Services s;
  s.scpOpen = [](std::uint32_t h) {
    // The handle is noted before the result is chosen, so an open that fails counts as an attempt
    // too. Tests that expect no kernel call check that this list is empty.
    g_World->opened.push_back(h);
    return g_World->openResult;
  };
  s.scpClose = [](std::uint32_t h) {
    g_World->closed.push_back(h);
    return trl::TRL40_SUCCESS;
  };
  s.setHWndMsg = [](std::uint32_t, platform::WindowHandle w, std::uint32_t m) {
    g_World->lastWindow = w;
    g_World->lastMessage = m;
    return g_World->hwndResult;
  };
  s.configureDevice = [](std::uint32_t dev, const void*) {
    g_World->configured.push_back(dev);
    return scp::kScpOk;
  };
  // The return type has to be written out, since nullptr and &g_LibToken would deduce different
  // types. The path is checked on each load, and loads counts the successful ones alone, so it can
  // be compared with frees.
  s.loadLibrary = [](const std::string& path) -> platform::LibHandle {
    if (!g_World->libraryPresent) return nullptr;
    EXPECT_EQ(path, platform::JoinPath("/opt/zuv", "OrvixPlexonX.dll"));
    ++g_World->loads;
    return &g_LibToken;
  };
  s.findSymbol = [](platform::LibHandle, const char* name) -> void* {
    if (std::strcmp(name, "OrvixPlexonReadData") == 0)
      return g_World->readDataPresent ? reinterpret_cast<void*>(&FakeReadData) : nullptr;
    if (std::strcmp(name, "OrvixPlexonGetDevFromLogname") == 0)
      return reinterpret_cast<void*>(&FakeGetDev);
    return nullptr;
  };
  s.freeLibrary = [](platform::LibHandle) {
    ++g_World->frees;
    return true;
  };
  return s;
}

// googletest builds a new fixture for each test, so world_ starts empty every time. The slot table
// lives outside the fixture, which is why StartUp and CleanUp enclose each test.
class ScpSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_World = &world_;
    scp::StartUp("/opt/zuv/OrvixPlexonL4.dll", FakeServices());
  }
  void TearDown() override {
    // CleanUp has to run while g_World is still set, because any fake it reached would otherwise
    // dereference null.
    scp::CleanUp();
    g_World = nullptr;
  }

  // Returns a reference into the stored bytes, so a test can change a record after a slot was
  // opened from it. Adding other names does not move it: a std::map keeps its elements in place.
  SetInitData& AddRecord(const std::string& name, std::uint32_t type) {
    auto& bytes = world_.records[name];
    bytes.assign(sizeof(SetInitData), 0);
    auto* r = reinterpret_cast<SetInitData*>(bytes.data());
    r->head.size = records::LayoutSizeOfType(type);
    r->head.ORPLEX_TYPE = type;
    if (type == wire::kTypeTvx) {
      r->softPlc.l4TimeoutMs = 5000;
      r->softPlc.memberSlots = 16;
    } else {
      // The zeroed field would select station 0, a valid index, so "none selected" has to be set
      // explicitly.
      r->bus.selectedStation = -1;
    }
    return *r;
  }
  static void SelectStation(SetInitData& r, std::int32_t index, const char* name,
                            const char* address) {
    // The index is stored even when it is out of range, so that tests can offer -1 or 512 to Open.
    // The check below keeps such a value from being used as a subscript.
    r.bus.selectedStation = index;
    if (index >= 0 && index < 512) {
      records::CopyText(r.bus.stations[index].Name, wire::kTextChars, name);
      records::CopyText(r.bus.stations[index].Address, wire::kTextChars, address);
    }
  }

  FakeWorld world_;
};

TEST_F(ScpSlotsTest, SameNameSharesOneSlotUpToFourHandlesThenTakesANewSlot) {
  // Two records are needed because the fake lookup distinguishes case; the slot table does not,
  // which is what the shared slot shows.
  AddRecord("PLC", wire::kTypeTvx);
  AddRecord("plc", wire::kTypeTvx);
  std::vector<std::int32_t> handles;
  for (int i = 0; i < 5; ++i) handles.push_back(scp::Open(i % 2 ? "plc" : "PLC"));
  // The low bits of a handle are the slot and bits 8 and up the sub-handle. Four opens fill slot 0
  // as 0x000 to 0x300; the fifth finds no sub-handle left there and starts slot 1 as 0x001.
  EXPECT_EQ(handles, (std::vector<std::int32_t>{0x000, 0x100, 0x200, 0x300, 0x001}));
  EXPECT_EQ(world_.configured, (std::vector<std::uint32_t>{0, 1}));  // each slot once
  EXPECT_EQ(scp::GetErrno(), scp::kScpOk);
  EXPECT_EQ(scp::ViewSlot(0).useCount, 4);
  EXPECT_EQ(scp::ViewSlot(1).useCount, 1);

  // A freed sub-handle is taken again, the lowest first.
  EXPECT_EQ(scp::Close(0x200), 0);
  EXPECT_EQ(world_.closed.back(), 0x200u);
  // Slot 1 holds the same name and has free sub-handles as well, but the search reaches slot 0
  // first.
  EXPECT_EQ(scp::Open("PLC"), 0x200);
}

// Japanese Windows: "\x83\x41" and "\x83\x61" are two characters whose trail
// bytes are 'A' and 'a'; names differing there are two devices, while the
// case of a letter of its own is still ignored.
TEST_F(ScpSlotsTest, NamesDifferingInATrailByteTakeTwoSlots) {
  if (platform::PathSeparator() != '\\') GTEST_SKIP() << "POSIX paths are bytes";
  // The code page outlives the test, so it is set back to 0 at the end. The checks in between are
  // EXPECTs, which do not return early and skip that reset.
  platform::SetPathCodePage(932);
  const std::string upper = "PLC\x83\x41";
  const std::string lower = "PLC\x83\x61";
  AddRecord(upper, wire::kTypeTvx);
  AddRecord(lower, wire::kTypeTvx);
  AddRecord("plc\x83\x41", wire::kTypeTvx);
  EXPECT_EQ(scp::Open(upper.c_str()), 0x000);
  EXPECT_EQ(scp::Open(lower.c_str()), 0x001);
  EXPECT_EQ(scp::ViewSlot(1).deviceName, lower);
  // Differs from the first name only in the case of its single-byte letters, so it becomes
  // sub-handle 1 of slot 0.
  EXPECT_EQ(scp::Open("plc\x83\x41"), 0x100);
  platform::SetPathCodePage(0);
}

TEST_F(ScpSlotsTest, SixteenSlotsInUseRefuseTheSeventeenth) {
  for (int i = 0; i < 17; ++i) AddRecord("dev" + std::to_string(i), wire::kTypeTvx);
  // Each new name takes the lowest free slot, so dev0 to dev15 get handles 0 to 15.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(scp::Open(("dev" + std::to_string(i)).c_str()), i);
  EXPECT_EQ(scp::Open("dev16"), -1);
  EXPECT_EQ(scp::GetErrno(), scp::kScpErrOpenFailed);
  // The refused seventeenth device was never configured.
  EXPECT_EQ(world_.configured.size(), 16u);

  // Closing one frees its slot for the next device.
  EXPECT_EQ(scp::Close(7), 0);
  EXPECT_EQ(scp::ViewSlot(7).useCount, 0);
  EXPECT_EQ(scp::Open("dev16"), 7);
  EXPECT_EQ(scp::ViewSlot(7).deviceName, "dev16");
}

TEST_F(ScpSlotsTest, RecordsThatNameNoUsableDeviceFailWith784BeforeAnySlotIsTouched) {
  struct Case {
    const char* what;
    std::uint32_t type;
    std::int32_t station;
    const char* name;
    const char* address;
    std::uint8_t tsAdr;
  };
  const Case cases[] = {
      {"type 6", wire::kTypeTSIE, -1, "", "", 0},
      {"type 7", wire::kTypeUnsupported, -1, "", "", 0},
      {"type 0", 0, -1, "", "", 0},
      {"type 10", 10, -1, "", "", 0},
      {"type 1, station -1 is none", wire::kTypeZV, -1, "", "", 0},
      {"type 1, station 512", wire::kTypeZV, 512, "", "", 0},
      {"type 2, empty address", wire::kTypeZVPro, 3, "adapter", "", 0},
      {"type 1, empty name", wire::kTypeZV, 3, "", "10.0.0.1", 0},
      {"type 8, TS_ADR 16", wire::kTypeTRL, -1, "", "", 16},
      {"type 8, TS_ADR 255", wire::kTypeTRL, -1, "", "", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetInitData& r = AddRecord(c.what, c.type);
    SelectStation(r, c.station, c.name, c.address);
    r.bus.TS_ADR = c.tsAdr;
    // Clears the number left by the previous case, so that the check below sees this open's own
    // error.
    scp::SetErrno(0);
    EXPECT_EQ(scp::Open(c.what), -1);
    EXPECT_EQ(scp::GetErrno(), scp::kScpErrOpenFailed);
  }
  EXPECT_TRUE(world_.configured.empty());
  EXPECT_TRUE(world_.opened.empty());
  for (std::uint32_t s = 0; s < scp::kSlotCount; ++s) EXPECT_EQ(scp::ViewSlot(s).useCount, 0);
}

TEST_F(ScpSlotsTest, AdapterWithSelectedStationAndType8SlotByTsAdrOpen) {
  SetInitData& zv = AddRecord("zv", wire::kTypeZV);
  // 511 is the highest index accepted; 512 is among the refused cases above.
  SelectStation(zv, 511, "adapter", "10.0.0.1");
  EXPECT_EQ(scp::Open("zv"), 0);

  SetInitData& lib = AddRecord("lib", wire::kTypeTRL);
  lib.bus.TS_ADR = 9;
  // For type 8 the slot is TS_ADR itself, not the first free one: 9 is returned although slot 1 is
  // empty.
  EXPECT_EQ(scp::Open("lib"), 9);
  // Another name on the same library device shares its slot unconfigured.
  SetInitData& lib2 = AddRecord("lib2", wire::kTypeTRL);
  lib2.bus.TS_ADR = 9;
  EXPECT_EQ(scp::Open("lib2"), 0x109);
  EXPECT_EQ(world_.configured, (std::vector<std::uint32_t>{0, 9}));
  EXPECT_EQ(scp::Open("lib2"), 0x209);
  EXPECT_EQ(scp::Open("lib2"), 0x309);
  // A fifth open by name would move on to another slot, but a library device is tied to its
  // number, so four sub-handles are its limit.
  EXPECT_EQ(scp::Open("lib2"), -1);
  EXPECT_EQ(scp::GetErrno(), scp::kScpErrOpenFailed);
}

// A library device's slot is the device that its number names: an open of
// that number shares it only when the slot holds that library device, not
// when another type's record configured the slot's device; and a slot of
// a library device serves no other type's open of the same name.
TEST_F(ScpSlotsTest, LibraryDeviceSharesItsSlotOnlyWithOpensOfThatDevice) {
  testkit::TraceCapture trace(0xFFFFFFFF, trace::kModScp, trace::kLevelEvent);
  AddRecord("board", wire::kTypePrB);
  ASSERT_EQ(scp::Open("board"), 0);
  SetInitData& pb = AddRecord("Softing", wire::kTypePrB);
  ASSERT_EQ(scp::Open("Softing"), 1);

  SetInitData& onBoard = AddRecord("library 1", wire::kTypeTRL);
  onBoard.bus.TS_ADR = 1;
  EXPECT_EQ(scp::Open("library 1"), -1);
  EXPECT_EQ(scp::GetErrno(), scp::kScpErrOpenFailed);
  EXPECT_EQ(scp::ViewSlot(1).useCount, 1);
  EXPECT_EQ(scp::ViewSlot(1).deviceName, "Softing");
  EXPECT_TRUE(HasLine(trace, "SCP_open: Device 1 is in use by Softing, which is no library device"));

  // The same name as the board's slot, now a library device record on
  // another number: it opens its own device, not the board.
  pb = SetInitData{};
  pb.head.size = wire::kBusSize;
  pb.head.ORPLEX_TYPE = wire::kTypeTRL;
  pb.bus.TS_ADR = 5;
  // Slot 1 is still open under this very name and has sub-handles left, yet the changed record
  // leads to slot 5: a matching name does not join a library device to a slot of another type.
  EXPECT_EQ(scp::Open("Softing"), 5);
  // ... and on the board's own number it is refused as above.
  pb.bus.TS_ADR = 0;
  EXPECT_EQ(scp::Open("Softing"), -1);
  EXPECT_EQ(scp::GetErrno(), scp::kScpErrOpenFailed);

  // Opens of library device 5 under any name share it; a record of
  // another type under the library device's name takes a slot of its own.
  SetInitData& five = AddRecord("library 5", wire::kTypeTRL);
  five.bus.TS_ADR = 5;
  EXPECT_EQ(scp::Open("library 5"), 0x105);
  five = SetInitData{};
  five.head.size = wire::kBusSize;
  five.head.ORPLEX_TYPE = wire::kTypePrB;
  // Slots 0, 1 and 5 are taken, so the lowest free one is 2.
  EXPECT_EQ(scp::Open("library 5"), 2);
  // One entry per slot taken: the two refused opens and the shared open of device 5 configured
  // nothing.
  EXPECT_EQ(world_.configured, (std::vector<std::uint32_t>{0, 1, 5, 2}));
  EXPECT_EQ(scp::ViewSlot(5).useCount, 2);
  EXPECT_EQ(scp::ViewSlot(1).useCount, 1);
}

// Every refused open leaves one line that says why (module SCP, level 1),
// since the error number alone names several causes.
TEST_F(ScpSlotsTest, EachRefusedOpenTracesItsCause) {
  testkit::TraceCapture trace(0xFFFFFFFF, trace::kModScp, trace::kLevelEvent);
  struct Case {
    const char* name;
    std::uint32_t type;
    std::int32_t station;
    std::uint8_t tsAdr;
    std::int32_t error;
    const char* line;
  };
  const Case cases[] = {
      {"type 6", wire::kTypeTSIE, -1, 0, scp::kScpErrOpenFailed, "Interface type 6 is not opened by this library"},
      {"no station", wire::kTypeZVPro, -1, 0, scp::kScpErrOpenFailed, "No station selected (-1)"},
      {"no address", wire::kTypeZV, 4, 0, scp::kScpErrOpenFailed, "Station 4 has no name or no address"},
      {"TS_ADR 16", wire::kTypeTRL, -1, 16, scp::kScpErrOpenFailed,
       "Device number 16 (TS_ADR) names no device: 0 to 15"},
      {"unknown", 0, -1, 0, scp::kScpErrNoRecord, "No record for unknown (OrvixPlexonReadData => -4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This case gets no record, so that the lookup itself fails with -4.
    if (std::string(c.name) != "unknown") {
      SetInitData& r = AddRecord(c.name, c.type);
      SelectStation(r, c.station, "", "");
      r.bus.TS_ADR = c.tsAdr;
    }
    EXPECT_EQ(scp::Open(c.name), -1);
    EXPECT_EQ(scp::GetErrno(), c.error);
    // The capture keeps the lines of earlier cases, so each expected text must be distinct for a
    // match to belong to its own case.
    EXPECT_TRUE(HasLine(trace, std::string("SCP_open: ") + c.line));
  }

  for (int i = 0; i < 17; ++i) AddRecord("dev" + std::to_string(i), wire::kTypeTvx);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(scp::Open(("dev" + std::to_string(i)).c_str()), i);
  EXPECT_EQ(scp::Open("dev16"), -1);
  EXPECT_TRUE(HasLine(trace, "SCP_open: No free entry for dev16: all 16 devices in use"));
  // Frees every slot, so that the next open gets as far as the kernel. It is then given device 0
  // whatever number its name carries, as the trace line below shows.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(scp::Close(i), 0);

  world_.openResult = trl::TRL_ERR_NO_DEVICE;
  EXPECT_EQ(scp::Open("dev3"), -1);
  EXPECT_TRUE(HasLine(trace, "SCP_open: Opening device 0 failed (0xFFF0000D)"));
}

TEST_F(ScpSlotsTest, KernelOpenResultsBecomeErrorNumbersAndLeaveTheSlotFree) {
  AddRecord("PLC", wire::kTypeTvx);
  // Some kernel results fold into 784, two become small numbers of their own, and the last two are
  // expected as 32-bit patterns in a signed error number: 0xFFF30005 reads as -851963.
  const std::pair<trl::Result, std::int32_t> cases[] = {
      {trl::TRL_ERR_NO_DEVICE, 784},
      {trl::TRL40_TIMEOUT, 784},
      {trl::TRL_ERR_L2_STATION, 1},
      {trl::TRL_ERR_LINE_REMOVED, 9},
      {trl::TRL40_ERROR_ADAPTER_NOT_FOUND, static_cast<std::int32_t>(0xFFF30005)},
      {trl::TRL40_NOT_CONNECTED, static_cast<std::int32_t>(0xFFF50002)},
  };
  for (const auto& [result, error] : cases) {
    world_.openResult = result;
    EXPECT_EQ(scp::Open("PLC"), -1);
    EXPECT_EQ(scp::GetErrno(), error);
    // A failed kernel open has to undo the slot entry, name and count alike. After six failures
    // the successful open below still gets handle 0, so no sub-handle was used up.
    EXPECT_EQ(scp::ViewSlot(0).useCount, 0);
    EXPECT_EQ(scp::ViewSlot(0).deviceName, "");
  }
  world_.openResult = trl::TRL40_SUCCESS;
  EXPECT_EQ(scp::Open("PLC"), 0);
}

TEST_F(ScpSlotsTest, PropertiesLibraryFailuresGive898AndAMissingRecord786) {
  // Cleared after SetUp has already run StartUp, so the refusal shows that the library is loaded
  // by the open. No record is needed, as the failure comes before the lookup.
  world_.libraryPresent = false;
  EXPECT_EQ(scp::Open("PLC"), -1);
  EXPECT_EQ(scp::GetErrno(), scp::kScpErrRefused);
  EXPECT_EQ(scp::OpenByLogName("PLC"), -1);
  EXPECT_EQ(scp::GetErrno(), scp::kScpErrRefused);

  world_.libraryPresent = true;
  world_.readDataPresent = false;
  EXPECT_EQ(scp::Open("PLC"), -1);
  EXPECT_EQ(scp::GetErrno(), scp::kScpErrRefused);

  world_.readDataPresent = true;
  EXPECT_EQ(scp::Open("no such device"), -1);
  EXPECT_EQ(scp::GetErrno(), scp::kScpErrNoRecord);
}

TEST_F(ScpSlotsTest, CloseOfAnInvalidHandleChangesNothingAndReleasesNothing) {
  AddRecord("PLC", wire::kTypeTvx);
  ASSERT_EQ(scp::Open("PLC"), 0);
  const int refs = scp::PropertiesLibraryReferences();
  const int frees = world_.frees;
  // 5 and 0x7FFF0005 name slot 5, which is free; 0x100 is a sub-handle of slot 0 that was not
  // opened; 0x400 is a fifth sub-handle and 0x10 a seventeenth slot, both out of range.
  for (std::int32_t bad : {5, 0x100, 0x400, 0x10, -1, 0x7FFF0005}) {
    SCOPED_TRACE(bad);
    scp::SetErrno(0);
    EXPECT_EQ(scp::Close(bad), -1);
    EXPECT_EQ(scp::GetErrno(), scp::kScpErrBadHandle);
  }
  EXPECT_EQ(scp::PropertiesLibraryReferences(), refs);
  EXPECT_EQ(world_.frees, frees);
  EXPECT_TRUE(world_.closed.empty());
  EXPECT_EQ(scp::ViewSlot(0).useCount, 1);
  // Bits 16-31 are not examined.
  EXPECT_EQ(scp::Close(0x00010000), 0);
  EXPECT_EQ(scp::ViewSlot(0).useCount, 0);
  // Closing the slot's last handle releases its library reference, which here is one free.
  EXPECT_EQ(world_.frees, frees + 1);
}

TEST_F(ScpSlotsTest, WindowMessageNeedsAnOpenHandleAndTakesTheKernelsAnswer) {
  AddRecord("PLC", wire::kTypeTvx);
  ASSERT_EQ(scp::Open("PLC"), 0);
  int window = 0;
  EXPECT_EQ(scp::SetWindowMessage(0x100, &window, 1524), -1);
  EXPECT_EQ(scp::GetErrno(), scp::kScpErrBadHandle);
  EXPECT_EQ(world_.lastWindow, nullptr);

  // A valid handle returns 0 even when the kernel reports an error; the kernel's answer is found
  // in the error number alone.
  world_.hwndResult = scp::kScpErrNoDeviceBlock;
  EXPECT_EQ(scp::SetWindowMessage(0, &window, 0x4711), 0);
  EXPECT_EQ(scp::GetErrno(), scp::kScpErrNoDeviceBlock);
  EXPECT_EQ(world_.lastWindow, &window);
  EXPECT_EQ(world_.lastMessage, 0x4711u);
}

TEST_F(ScpSlotsTest, LogNameOpensItsDeviceOrItselfAndKeepsOneReferencePerSlot) {
  AddRecord("PLC", wire::kTypeTvx);
  AddRecord("direct", wire::kTypeTvx);
  world_.logNames["log"] = "PLC";
  EXPECT_EQ(scp::OpenByLogName("log"), 0);
  EXPECT_EQ(scp::ViewSlot(0).deviceName, "PLC");
  EXPECT_EQ(scp::OpenByLogName("direct"), 1);
  EXPECT_EQ(scp::ViewSlot(1).deviceName, "direct");
  // One reference for each open slot: those taken just for the log name lookups have been given
  // back by now.
  EXPECT_EQ(scp::PropertiesLibraryReferences(), 2);
  EXPECT_EQ(scp::Close(0), 0);
  EXPECT_EQ(scp::Close(1), 0);
  EXPECT_EQ(scp::PropertiesLibraryReferences(), 0);
  EXPECT_EQ(world_.loads, world_.frees);
}

TEST_F(ScpSlotsTest, LongDeviceNamesAreCutToTheSlotField) {
  const std::string longName(200, 'n');
  AddRecord(longName, wire::kTypeTvx);
  EXPECT_EQ(scp::Open(longName.c_str()), 0);
  EXPECT_EQ(scp::ViewSlot(0).deviceName, std::string(63, 'n'));
  // The record is looked up by all 200 characters, while the slot keeps 63. The second open must
  // still match that cut name, or it would start slot 1 and return 0x001.
  EXPECT_EQ(scp::Open(longName.c_str()), 0x100);
}

TEST(ScpNames, PropertiesLibraryIsTheSiblingInTheOwnFolder) {
  // The extension goes first, then a final "L4" in either case. A lone "4" stays, and a name that
  // is nothing but "L4" leaves an empty base, which gives X.dll below.
  EXPECT_EQ(scp::OwnBaseName("/x/OrvixPlexonL4.dll"), "OrvixPlexon");
  EXPECT_EQ(scp::OwnBaseName("/x/QZPlexon02_x64l4.dll"), "QZPlexon02_x64");
  EXPECT_EQ(scp::OwnBaseName("/x/L4.dll"), "");
  EXPECT_EQ(scp::OwnBaseName("/x/4.dll"), "4");
  EXPECT_EQ(scp::OwnBaseName("/x/Tarlin.dll"), "Tarlin");
  EXPECT_EQ(scp::PropertiesLibraryPath("/opt/zuv/OrvixPlexonL4.dll"), 
            platform::JoinPath("/opt/zuv", "OrvixPlexonX.dll"));
  EXPECT_EQ(scp::PropertiesLibraryPath("/opt/zuv/L4.dll"), platform::JoinPath("/opt/zuv", "X.dll"));
  // The library's own extension and its "lib" prefix are carried over, so the same rule serves .so
  // files.
  EXPECT_EQ(scp::PropertiesLibraryPath("/b/libOrvixPlexonL4.so"),
            platform::JoinPath("/b", "libOrvixPlexonX.so"));
}

// Japanese Windows: a folder or name ending in a character whose trail byte
// is 0x5C is neither cut nor shortened there.
TEST(ScpNames, PropertiesLibraryBesideDoubleByteFolder) {
  if (platform::PathSeparator() != '\\') GTEST_SKIP() << "POSIX paths are bytes";
  platform::SetPathCodePage(932);  // "\x95\x5C" is one character, its trail byte 0x5C
  const std::string hyo = "\x95\x5C";
  // A search byte by byte would take the trail byte 0x5C for a separator and split the character,
  // in the folder here and in the file name below.
  EXPECT_EQ(scp::PropertiesLibraryPath("C:\\" + hyo + "\\OrvixPlexonL4.dll"),
            "C:\\" + hyo + "\\OrvixPlexonX.dll");
  EXPECT_EQ(scp::PropertiesLibraryPath("C:\\x\\" + hyo + "L4.dll"), "C:\\x\\" + hyo + "X.dll");
  platform::SetPathCodePage(0);
}

// Japanese Windows: a character whose trail byte is 'L' or 'l', followed by
// '4', is no "L4" to remove; a real "L4" after such a character is.
TEST(ScpNames, OwnBaseNameKeepsDoubleByteCharacterBeforeFour) {
  if (platform::PathSeparator() != '\\') GTEST_SKIP() << "POSIX paths are bytes";
  platform::SetPathCodePage(932);
  const std::string ki = "\x83\x4C";  // its trail byte is 'L'
  const std::string ne = "\x83\x6C";  // 'l'
  struct Case {
    std::string file, base;
  };
  // In the first three names the last bytes before the extension are 'L' or 'l' and '4', just as
  // in a real "L4". Removing them would leave the lead byte 0x83 without its trail byte.
  const Case cases[] = {
      {"a" + ki + "4.dll", "a" + ki + "4"},
      {"a" + ne + "4.dll", "a" + ne + "4"},
      {ki + "4.dll", ki + "4"},
      {"a" + ki + "L4.dll", "a" + ki},
      {"a" + ne + "l4.dll", "a" + ne},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(scp::OwnBaseName("C:\\x\\" + c.file), c.base);
    EXPECT_EQ(scp::PropertiesLibraryPath("C:\\x\\" + c.file), "C:\\x\\" + c.base + "X.dll");
  }
  platform::SetPathCodePage(0);
}

TEST(ScpNames, GetInfoTimeoutFollowsTheLayer4TimeOut) {
  // Milliseconds are rounded up to whole seconds and one is added: 5000 gives 5 + 1 = 6, 5001
  // gives 6 + 1 = 7, and 0 still gives 1.
  scp::SetGetInfoTimeoutFromMs(5000);
  EXPECT_EQ(scp::GetInfoTimeout(), 6);
  scp::SetGetInfoTimeoutFromMs(5001);
  EXPECT_EQ(scp::GetInfoTimeout(), 7);
  scp::SetGetInfoTimeoutFromMs(0);
  EXPECT_EQ(scp::GetInfoTimeout(), 1);
}

}  // namespace
