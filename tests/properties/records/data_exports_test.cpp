// The data exports with logical devices set up by the PG/PC stand-in, in
// both stores (XML files as on a 64-bit OS, registry keys as on a 32-bit
// OS): soft PLC and library device read and written back, log names
// resolved, the user copy's path, hostile names, and many callers at once.
// Natively against the registry stand-in, under wine against the prefix's.
#include "properties/records/data_exports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "properties/records/data_results.h"
#include "properties/records/reg_vars.h"
#include "records_fixture.h"
#include "standins/pgpc/pgpc.h"
#include "tests/support/trace_capture.h"

namespace {

using namespace records;
using platform::RegAccess;
using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;
using recordstest::Field;
using recordstest::Record;
namespace fs = std::filesystem;

struct StoreCase {
  const char* label;
  pgpc::Store store;
  std::uint32_t is64BitOs;
};

// Fixture of the tests that need devices. A test first picks the store with UseStore, then creates
// devices and access points in it, and only then calls the exports. Names are built from
// logDevice_ plus a suffix, so a test can derive the name of a device that it never created.
class DataExports : public recordstest::RecordsTest {
 public:
  // The registration variables are process-wide, so they are cleared before each test as well as
  // after it; otherwise the values of one OrvixPlexonInitRegVars call would reach the next test.
  void SetUp() override {
    RecordsTest::SetUp();
    ResetRegVarsForTest();
  }
  // Undoes the set-up in reverse order: the access points go first, while the base fixture is
  // still in place.
  void TearDown() override {
    for (const std::string& name : logNames_) pgpc::DeleteAccessPoint(name);
    ResetRegVarsForTest();
    RecordsTest::TearDown();
  }

  void UseStore(const StoreCase& c) {
    store_ = c.store;
    PageServices s = GetPageServices();
    s.is64BitOs = c.is64BitOs;
    SetPageServices(s);
  }

  // A device of this test's own name (suffix), created by the stand-in.
  std::string Create(const std::string& suffix, std::uint32_t type, std::uint32_t tsAdr = 0) {
    // Works on store_, so UseStore has to come first. A failure is reported with EXPECT, since the
    // fatal ASSERT macros cannot be used in a function that returns a value; the test then goes on
    // with a name that has no device.
    pgpc::LogDevice d;
    d.name = logDevice_ + suffix;
    d.type = type;
    d.tsAdr = tsAdr;
    std::string error;
    EXPECT_TRUE(pgpc::CreateLogDevice(d, store_, &error)) << error;
    createdKeys_.push_back(d.name);
    return d.name;
  }

  // Creates a log name that stands for the device. The device need not exist: one test passes a
  // mere placeholder and spoils the entry afterwards. The name is remembered so that TearDown
  // removes it.
  std::string AccessPoint(const std::string& suffix, const std::string& device) {
    const std::string name = logDevice_ + suffix;
    std::string error;
    EXPECT_TRUE(pgpc::CreateAccessPoint(name, device, &error)) << error;
    logNames_.push_back(name);
    return name;
  }

  pgpc::Store store_ = pgpc::Store::Xml;
  std::vector<std::string> logNames_;
};

// The order matters: tests for one OS only take kStores[0] for the XML files and kStores[1] for
// the registry.
const StoreCase kStores[] = {{"xml", pgpc::Store::Xml, 1}, {"registry", pgpc::Store::Registry, 0}};

TEST_F(DataExports, SoftPlcCreatedByThePgPcSoftwareIsReadAndWrittenBack) {
  for (const StoreCase& c : kStores) {
    SCOPED_TRACE(c.label);
    UseStore(c);
    const std::string name = Create("-plc", wire::kTypeTvx);
    Record r(wire::kLargestSize);
    ASSERT_EQ(OrvixPlexonReadData(name.c_str(), r.get()), kDataOk);
    EXPECT_EQ_V(r->head.ORPLEX_TYPE, wire::kTypeTvx);
    // The read replaces the buffer size the caller passed in by the size of the layout it filled
    // in.
    EXPECT_EQ_V(r->head.size, wire::kSoftPlcSize);
    EXPECT_EQ_V(r->head.cpType, wire::kCpMPI);
    // The two stores give different time-outs for the same new device: 91 * 55 = 5005 ms from the
    // XML file, 5000 ms from the registry.
    EXPECT_EQ_V(r->softPlc.l4TimeoutMs, c.is64BitOs != 0 ? 91u * 55u : 5000u);
    EXPECT_EQ(Field(r->softPlc.members[0].ipAddress), "localhost");

    // Only one field is changed. The MPI address of 2 checked after the second read shows that the
    // write kept the rest of the member.
    CopyText(r->softPlc.members[0].ipAddress, wire::kTextChars, "127.0.0.5");
    ASSERT_EQ(OrvixPlexonWriteData(name.c_str(), r.get()), kDataOk);
    Record back(wire::kLargestSize);
    ASSERT_EQ(OrvixPlexonReadData(name.c_str(), back.get()), kDataOk);
    EXPECT_EQ(Field(back->softPlc.members[0].ipAddress), "127.0.0.5");
    EXPECT_EQ_V(back->softPlc.members[0].mpiAddress, 2);
    EXPECT_TRUE(back.GuardIntact());
  }
}

TEST_F(DataExports, LibraryDeviceKeepsItsDeviceNumber) {
  for (const StoreCase& c : kStores) {
    SCOPED_TRACE(c.label);
    UseStore(c);
    const std::string name = Create("-trl", wire::kTypeTRL, 3);
    Record r(wire::kLargestSize);
    ASSERT_EQ(OrvixPlexonReadData(name.c_str(), r.get()), kDataOk);
    EXPECT_EQ_V(r->head.ORPLEX_TYPE, wire::kTypeTRL);
    EXPECT_EQ_V(r->bus.TS_ADR, 3);
    EXPECT_EQ(wire::LibraryDeviceNumber(*r), 3);
    EXPECT_EQ_V(r->bus.bitRate, 187500u);
    EXPECT_EQ_V(r->bus.Tslot, 415);

    // The pages hand back their bus working copy, whose size is the layout.
    r->head.size = wire::kBusSize;
    // 15 is the highest number that names a library device; the step to 16 below crosses the
    // limit.
    r->bus.TS_ADR = 15;
    ASSERT_EQ(OrvixPlexonWriteData(name.c_str(), r.get()), kDataOk);
    Record back(wire::kLargestSize);
    ASSERT_EQ(OrvixPlexonReadData(name.c_str(), back.get()), kDataOk);
    EXPECT_EQ(wire::LibraryDeviceNumber(*back), 15);
    // A device number the library does not have is stored, but names no device.
    back->head.size = wire::kBusSize;
    back->bus.TS_ADR = 16;
    ASSERT_EQ(OrvixPlexonWriteData(name.c_str(), back.get()), kDataOk);
    ASSERT_EQ(OrvixPlexonReadData(name.c_str(), back.get()), kDataOk);
    EXPECT_EQ_V(back->bus.TS_ADR, 16);
    EXPECT_EQ(wire::LibraryDeviceNumber(*back), -1);
  }
}

// The name "any" has no device behind it. The expected bad size and missing record, instead of an
// unreadable file, therefore show that the arguments are checked before the device is looked up.
TEST_F(DataExports, ArgumentsAreCheckedBeforeTheRecordIsTouched) {
  Record small(11, 0x5A);
  const auto before = small.Bytes();
  EXPECT_EQ(OrvixPlexonReadData("any", small.get()), kDataBadSize);
  EXPECT_EQ(small.Bytes(), before);
  Record r(wire::kLargestSize);
  EXPECT_EQ(OrvixPlexonReadData("", r.get()), kDataBadName);
  EXPECT_EQ(OrvixPlexonReadData(nullptr, r.get()), kDataBadName);
  EXPECT_EQ(OrvixPlexonReadData("any", nullptr), kDataNoRecord);
  EXPECT_EQ(OrvixPlexonWriteData("", r.get()), kDataBadName);
  EXPECT_EQ(OrvixPlexonWriteData("any", nullptr), kDataNoRecord);
  // A missing PG/PC file.
  EXPECT_EQ(OrvixPlexonReadData((logDevice_ + "-none").c_str(), r.get()), kDataFileUnreadable);
}

// The read itself succeeds in both stores, and the refusal shows only in the type, which comes
// back as 0. A caller has to look at ORPLEX_TYPE and not just at the result.
TEST_F(DataExports, StationMappingDevicesAreNeverHandedOut) {
  for (const StoreCase& c : kStores) {
    SCOPED_TRACE(c.label);
    UseStore(c);
    const std::string name = Create("-tsie", wire::kTypeTSIE);
    Record r(wire::kLargestSize);
    EXPECT_EQ(OrvixPlexonReadData(name.c_str(), r.get()), kDataOk);
    EXPECT_EQ_V(r->head.ORPLEX_TYPE, 0u);
  }
}

// Each name is tried for reading, writing and resolving in both stores. No device is created here,
// so a folder or file that appears can only come from one of these calls.
TEST_F(DataExports, HostileNamesReachNoOtherFileOrKey) {
  const std::string longName(300, 'n');
  const char* const names[] = {"..", ".", "..\\..\\x", "../x", "a\\b", "C:x", "dev:stream", "a\nb", longName.c_str()};
  for (const StoreCase& c : kStores) {
    SCOPED_TRACE(c.label);
    UseStore(c);
    for (const char* name : names) {
      SCOPED_TRACE(name);
      Record r(wire::kBusSize);
      r->head.ORPLEX_TYPE = wire::kTypeTRL;
      // The registry takes '/' and ':' in a key name (such a key just does
      // not exist); the file store takes neither.
      const std::size_t n = std::strlen(name);
      // A name the registry could hold gets as far as the failed opening of its key; others are
      // refused as names. Thus "../x" gives kDataKeyNotOpened from the registry but kDataBadName
      // from the file store, while "a\b" and the 300 characters are bad names in both.
      const bool keyName = c.is64BitOs == 0 && std::strpbrk(name, "\\\n") == nullptr &&
                           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && n < 256;
      const int expected = keyName ? kDataKeyNotOpened : kDataBadName;
      EXPECT_EQ(OrvixPlexonReadData(name, r.get()), expected);
      EXPECT_EQ(OrvixPlexonWriteData(name, r.get()), expected);
      // On a 64-bit OS a log name is its own device name, whatever it holds;
      // the registry has no access point of that name.
      char device[64] = "untouched";
      const int resolved = OrvixPlexonGetDevFromLogname(name, device, sizeof device);
      // Resolving does not judge the name, only whether it fits: ".." resolves to itself on a
      // 64-bit OS, while the 300 characters do not fit the 64 of the buffer. The refusal of such
      // names lies in reading and writing.
      EXPECT_EQ(resolved, c.is64BitOs != 0 && n < sizeof device ? 1 : 0);
      if (resolved == 0) {
        EXPECT_STREQ(device, "untouched");
      }
    }
    // Nothing appeared beside the test's folders.
    std::vector<std::string> entries;
    // The test's root may hold just its three known folders; a name that climbed out of the device
    // folder into the root would leave a further entry here.
    for (const auto& e : fs::directory_iterator(root_)) entries.push_back(e.path().filename().string());
    for (const std::string& e : entries) EXPECT_TRUE(e == "xml" || e == "oam" || e == "Registry") << e;
    EXPECT_TRUE(fs::is_empty(root_ / "oam" / "data" / "LogDevices"));
  }
}

// The capacity counts the terminator: "ABC" fits in 4 characters and is refused with 3. Zero and
// negative capacities, an empty or null name and a null buffer are refused too.
TEST_F(DataExports, LogNamesOnASixtyFourBitOsAreTheDeviceNames) {
  UseStore(kStores[0]);
  char device[8];
  std::memset(device, 'x', sizeof device);
  EXPECT_EQ(OrvixPlexonGetDevFromLogname("ABC", device, 4), 1);
  EXPECT_STREQ(device, "ABC");
  std::memset(device, 'x', sizeof device);
  const struct {
    const char* name;
    char* buffer;
    std::int32_t capacity;
  } refused[] = {{"ABC", device, 3}, {"ABC", device, 0}, {"ABC", device, -1}, {"", device, 8},
                 {nullptr, device, 8}, {"ABC", nullptr, 8}};
  for (const auto& r : refused) {
    EXPECT_EQ(OrvixPlexonGetDevFromLogname(r.name, r.buffer, r.capacity), 0);
    // All eight characters are compared, so that even a lone terminator written on refusal would
    // be noticed.
    for (char ch : device) EXPECT_EQ(ch, 'x');
  }
}

TEST_F(DataExports, LogNamesOnAThirtyTwoBitOsStandForTheirDevice) {
  UseStore(kStores[1]);
  const std::string name = Create("-trl", wire::kTypeTRL, 7);
  const std::string logName = AccessPoint("-ap", name);
  char device[512] = {};
  ASSERT_EQ(OrvixPlexonGetDevFromLogname(logName.c_str(), device, sizeof device), 1);
  EXPECT_EQ(std::string(device), name);
  // The name fits only with its terminator.
  std::memset(device, 'x', sizeof device);
  // A capacity of exactly the name's length is one short, as the terminator needs a place as well.
  EXPECT_EQ(OrvixPlexonGetDevFromLogname(logName.c_str(), device, static_cast<std::int32_t>(name.size())), 0);
  EXPECT_EQ(device[0], 'x');
  // A read by log name goes to the device it stands for.
  Record r(wire::kLargestSize);
  ASSERT_EQ(OrvixPlexonReadData(logName.c_str(), r.get()), kDataOk);
  EXPECT_EQ_V(r->head.ORPLEX_TYPE, wire::kTypeTRL);
  EXPECT_EQ_V(r->bus.TS_ADR, 7);
}

// Four ways for a log name to lead nowhere: no key at all, a key without its LogDevice value, a
// value of 256 characters and a value of the wrong type. Each must fail and leave the caller's
// buffer alone.
TEST_F(DataExports, ALogNameWithoutAReadableDeviceIsNotReplacedByADefault) {
  UseStore(kStores[1]);
  const std::string missingKey = logDevice_ + "-nokey";
  const std::string noValue = AccessPoint("-novalue", "placeholder");
  const std::string tooLong = AccessPoint("-toolong", "placeholder");
  const std::string wrongType = AccessPoint("-dword", "placeholder");
  {
    RegKey key;
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, std::string(kLogNamesKey) + "\\" + noValue, RegAccess::ReadWrite, key),
              RegStatus::Ok);
    ASSERT_EQ(key.DeleteValue("LogDevice"), RegStatus::Ok);
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, std::string(kLogNamesKey) + "\\" + tooLong, RegAccess::ReadWrite, key),
              RegStatus::Ok);
    // The caller's buffer below holds 512 characters, so the refusal of these 256 comes from the
    // export's own limit and not from the caller's capacity.
    SetSz(key, "LogDevice", std::string(256, 'd'));
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, std::string(kLogNamesKey) + "\\" + wrongType, RegAccess::ReadWrite,
                           key),
              RegStatus::Ok);
    const std::uint8_t dword[4] = {1, 0, 0, 0};
    ASSERT_EQ(key.SetValue("LogDevice", platform::kRegDword, dword), RegStatus::Ok);
  }
  // The default device exists, so that a silent fallback would be seen.
  pgpc::LogDevice fallback;
  fallback.name = "ORVIX-PLEXON ZVPro(MPI)";
  fallback.type = wire::kTypeZVPro;
  ASSERT_TRUE(pgpc::CreateLogDevice(fallback, pgpc::Store::Registry));
  createdKeys_.push_back(fallback.name);
  for (const std::string& logName : {missingKey, noValue, tooLong, wrongType}) {
    SCOPED_TRACE(logName);
    char device[512] = "untouched";
    EXPECT_EQ(OrvixPlexonGetDevFromLogname(logName.c_str(), device, sizeof device), 0);
    EXPECT_STREQ(device, "untouched");
    Record r(wire::kLargestSize);
    EXPECT_EQ(OrvixPlexonReadData(logName.c_str(), r.get()), kDataKeyNotOpened);
  }
}

// With a board number the file is named by device name and board, here "Zuvalon PRO Family.MPI"
// and 1 giving "Zuvalon PRO Family.MPI.1.xml". With board 0 the name of the source device is
// taken, although the device name is still set.
TEST_F(DataExports, UserCopyPathFromTheDeviceHeaderOrTheSourceDevice) {
  UseStore(kStores[0]);
  pgpc::LogDevice d;
  d.name = logDevice_ + "-pro";
  d.type = wire::kTypeZVPro;
  d.deviceName = "Zuvalon PRO Family.MPI";
  d.boardMap = 1;
  d.sourceLogdev = "Zuvalon PRO Family(MPI)";
  d.stations.push_back({"Adapter", "127.0.0.9", 7777, false});
  ASSERT_TRUE(pgpc::CreateLogDevice(d));
  std::string path;
  ASSERT_EQ(OrvixPlexonGetUserXmlPath(d.name.c_str(), path), kDataOk);
  EXPECT_EQ(path, GetPageServices().xmlFolder + "Zuvalon PRO Family.MPI.1.xml");

  d.boardMap = 0;
  ASSERT_TRUE(pgpc::CreateLogDevice(d));
  ASSERT_EQ(OrvixPlexonGetUserXmlPath(d.name.c_str(), path), kDataOk);
  EXPECT_EQ(path, GetPageServices().xmlFolder + "Zuvalon PRO Family(MPI).xml");

  // A write goes to the user copy too, and a read prefers it.
  Record r(wire::kLargestSize);
  ASSERT_EQ(OrvixPlexonReadData(d.name.c_str(), r.get()), kDataOk);
  EXPECT_EQ(Field(r->bus.stations[0].Address), "127.0.0.9");
  CopyText(r->bus.stations[0].Address, wire::kTextChars, "127.0.0.10");
  ASSERT_EQ(OrvixPlexonWriteData(d.name.c_str(), r.get()), kDataOk);
  ASSERT_TRUE(fs::exists(path));
  ASSERT_TRUE(pgpc::CreateLogDevice(d));  // the PG/PC file back at .9
  Record back(wire::kLargestSize);
  ASSERT_EQ(OrvixPlexonReadData(d.name.c_str(), back.get()), kDataOk);
  // The PG/PC file was just created again with .9, so .10 can only come from the user copy.
  EXPECT_EQ(Field(back->bus.stations[0].Address), "127.0.0.10");
}

TEST_F(DataExports, UserCopyNamesThatAreNoSingleComponentOrTooLongAreRefused) {
  UseStore(kStores[0]);
  // folderChars is the wanted length of the XML folder with its closing separator; 0 keeps the
  // usual folder. The last case asks for 256 - 4 - 63 - 2 = 187: with 63 characters of name, ".1"
  // and ".xml" the path has 256 characters, which leaves no place for a terminator in 256.
  const struct {
    const char* label;
    std::string deviceName;
    std::string source;
    std::size_t folderChars;
  } cases[] = {
      {"separator in the device name", "..\\..\\evil", "", 0},
      {"slash in the source device", "", "../evil", 0},
      {"drive", "", "C:evil", 0},
      {"stream", "x:stream", "", 0},
      {"dot-dot source", "", "..", 0},
      {"path one past its buffer", std::string(63, 'n'), "", 256 - 4 - 63 - 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    pgpc::LogDevice d;
    d.name = logDevice_ + "-pro";
    d.type = wire::kTypeZVPro;
    d.deviceName = c.deviceName;
    // Chooses the route under test: a device name is used only with a board number, and without
    // one the source device names the file.
    d.boardMap = c.deviceName.empty() ? 0 : 1;
    d.sourceLogdev = c.source;
    ASSERT_TRUE(pgpc::CreateLogDevice(d));
    PageServices s = GetPageServices();
    const std::string folder = (root_ / "xml").string() + platform::PathSeparator();
    // Pads the folder with one long component to the wanted length. That folder is never created,
    // which does not matter as long as the path is only composed.
    s.xmlFolder = c.folderChars > folder.size() ? folder + std::string(c.folderChars - folder.size() - 1, 'f') +
                                                      platform::PathSeparator()
                                                : folder;
    SetPageServices(s);
    std::string path = "unchanged";
    // A refused path is reported with the same result as a CP type without a file, and the
    // caller's string keeps its value.
    EXPECT_EQ(OrvixPlexonGetUserXmlPath(d.name.c_str(), path), kDataNoCpTypeValue);
    EXPECT_EQ(path, "unchanged");
    // The device itself still reads from the PG/PC file.
    Record r(wire::kLargestSize);
    EXPECT_EQ(OrvixPlexonReadData(d.name.c_str(), r.get()), kDataOk);
    s.xmlFolder = folder;
    SetPageServices(s);
  }
  // One character less fits.
  pgpc::LogDevice d;
  d.name = logDevice_ + "-fit";
  d.type = wire::kTypeZVPro;
  d.deviceName = std::string(63, 'n');
  d.boardMap = 1;
  ASSERT_TRUE(pgpc::CreateLogDevice(d));
  PageServices s = GetPageServices();
  const std::string folder = (root_ / "xml").string() + platform::PathSeparator();
  // One character shorter than the last case above: a folder of 186 gives a path of 255, the
  // longest that fits. The count is unsigned, so the test's own folder may have at most 185
  // characters.
  s.xmlFolder = folder + std::string(256 - 4 - 63 - 2 - folder.size() - 2, 'f') + platform::PathSeparator();
  SetPageServices(s);
  std::string path;
  EXPECT_EQ(OrvixPlexonGetUserXmlPath(d.name.c_str(), path), kDataOk);
  EXPECT_EQ(path.size(), 255u);
}

// Without the data folder the user copy's path fails with one trace line,
// which reports the variable's length.
TEST_F(DataExports, AMissingDataFolderIsTracedOnce) {
  UseStore(kStores[0]);
  const std::string name = Create("-nodata", wire::kTypeZVPro);
  // The variable is removed after the device exists, and the capture starts later still, so that
  // the trace holds only the lines of the call under test.
  platform::SetEnv(kOamDataVariable, std::nullopt);
  testkit::TraceCapture trace;
  ASSERT_TRUE(trace.On());
  std::string path = "unchanged";
  EXPECT_EQ(OrvixPlexonGetUserXmlPath(name.c_str(), path), kDataNoCpTypeValue);
  EXPECT_EQ(path, "unchanged");
  const std::vector<std::string> lines = trace.Lines();
  // Counts by the text before the length, so that a second failure line with another length would
  // be counted too. The exact line with length 0 is looked for separately.
  const auto failures = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("OrvixPlexonGetUserXmlPath: FEHLER Datenpfad nicht ermittelbar") != std::string::npos;
  });
  EXPECT_EQ(failures, 1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "OrvixPlexonGetUserXmlPath: FEHLER Datenpfad nicht ermittelbar (0)!"),
            lines.end());
}

TEST_F(DataExports, UserCopyOnAThirtyTwoBitOsIsTheDefaultDeviceOfTheCpType) {
  UseStore(kStores[1]);
  // The default device names have to be in place before OrvixPlexonInitRegVars, which takes them
  // over for the given type: the block at 1050 serves the PRO type, offsets 13 to 15 being PPI,
  // MPI and PROFIBUS.
  texts_[1050 + 13] = "Zuvalon PRO Family(PPI)";
  texts_[1050 + 14] = "Zuvalon PRO Family(MPI)";
  texts_[1050 + 15] = "Zuvalon PRO Family(PROFIBUS)";
  ASSERT_EQ(OrvixPlexonInitRegVars(wire::kTypeZVPro), 0);
  const struct {
    const char* cp;
    const char* file;
  } cases[] = {{"PPI", "Zuvalon PRO Family(PPI)"}, {"MPI", "Zuvalon PRO Family(MPI)"},
               {"L2 DP", "Zuvalon PRO Family(PROFIBUS)"}, {"H1", nullptr}};
  // The same device is created anew with each CP type. "L2 DP" leads to the PROFIBUS name, while
  // "H1" has no default device and so no user copy.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp);
    pgpc::LogDevice d;
    d.name = logDevice_ + "-pro";
    d.type = wire::kTypeZVPro;
    d.cpType = c.cp;
    ASSERT_TRUE(pgpc::CreateLogDevice(d, pgpc::Store::Registry));
    createdKeys_.push_back(d.name);
    std::string path;
    if (c.file == nullptr) {
      EXPECT_EQ(OrvixPlexonGetUserXmlPath(d.name.c_str(), path), kDataNoCpTypeValue);
    } else {
      ASSERT_EQ(OrvixPlexonGetUserXmlPath(d.name.c_str(), path), kDataOk);
      EXPECT_EQ(path, GetPageServices().xmlFolder + c.file + ".xml");
    }
  }
}

TEST_F(DataExports, ManyCallersAtOnceEachGetTheirOwnDevice) {
  UseStore(kStores[0]);
  const std::string plc = Create("-plc", wire::kTypeTvx);
  const std::string trl = Create("-trl", wire::kTypeTRL, 9);
  // The registration thread below switches between two types. Both blocks need a PROFIBUS name, as
  // an empty slot counts as a failure.
  texts_[1050 + 15] = "Zuvalon PRO Family(PROFIBUS)";
  texts_[1100 + 15] = "Zuvalon USB(PROFIBUS)";
  // The display language is process-wide state of the DLL that every read
  // refreshes and every write stores; here a plain counter stands for it.
  int languageRefreshes = 0;
  // The counter is deliberately not atomic: its total comes out right only if the exports never
  // run these callbacks at the same time. Reads add 1 and writes 0x10000, so one number holds both
  // counts. The services are set before the first read, which therefore counts as well.
  PageServices s = GetPageServices();
  s.readDisplayLanguage = [&] { ++languageRefreshes; };
  s.storeDisplayLanguage = [&] { languageRefreshes += 0x10000; };
  SetPageServices(s);
  // The soft PLC's station file holds one of two addresses from the start.
  const char* const addresses[] = {"127.0.0.7", "127.0.0.8"};
  {
    Record r(wire::kLargestSize);
    ASSERT_EQ(OrvixPlexonReadData(plc.c_str(), r.get()), kDataOk);
    CopyText(r->softPlc.members[0].ipAddress, wire::kTextChars, addresses[0]);
    ASSERT_EQ(OrvixPlexonWriteData(plc.c_str(), r.get()), kDataOk);
  }
  constexpr int kReaders = 6;
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kReaders; ++t) {
    threads.emplace_back([&, t] {
      // Even threads read the soft PLC and odd ones the library device, three each, so that a
      // record mixed up between callers shows as a wrong type or device number.
      const bool soft = t % 2 == 0;
      const std::string& name = soft ? plc : trl;
      std::vector<std::uint8_t> buffer(wire::kLargestSize);
      auto* r = reinterpret_cast<wire::SetInitData*>(buffer.data());
      for (int i = 0; i < kRounds; ++i) {
        // The previous read left the size of its layout in this field, so the full buffer size is
        // stated again before each round.
        r->head.size = wire::kLargestSize;
        const int rc = OrvixPlexonReadData(name.c_str(), r);
        bool ok = rc == kDataOk && r->head.ORPLEX_TYPE == (soft ? wire::kTypeTvx : wire::kTypeTRL);
        if (ok && soft) {
          // A station file read while it is rewritten would leave "localhost".
          const std::string ip = Field(r->softPlc.members[0].ipAddress);
          ok = ip == addresses[0] || ip == addresses[1];
        } else if (ok) {
          ok = r->bus.TS_ADR == 9;
        }
        char device[512] = {};
        const bool resolved = OrvixPlexonGetDevFromLogname(name.c_str(), device, sizeof device) == 1 && name == device;
        if (!ok || !resolved) ++failures;
      }
    });
  }
  // The registration changes and the soft PLC is written meanwhile.
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      OrvixPlexonInitRegVars(i % 2 == 0 ? wire::kTypeZVPro : wire::kTypeZVUsb);
      if (RegVar(kSlotProfibusLogDevice).empty()) ++failures;
    }
  });
  threads.emplace_back([&] {
    std::vector<std::uint8_t> buffer(wire::kLargestSize);
    auto* r = reinterpret_cast<wire::SetInitData*>(buffer.data());
    for (int i = 0; i < kRounds; ++i) {
      r->head.size = wire::kLargestSize;
      if (OrvixPlexonReadData(plc.c_str(), r) != kDataOk) ++failures;
      // This is the only thread that writes the device, so its read, change and write lose no
      // update; the readers may see either address.
      CopyText(r->softPlc.members[0].ipAddress, wire::kTextChars, addresses[i % 2]);
      if (OrvixPlexonWriteData(plc.c_str(), r) != kDataOk) ++failures;
    }
  });
  // Joining comes before the plain counter is read; without it that read would race with the
  // callbacks.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Reads: 6 readers and the writer with 40 rounds each, plus the one at the start, make 281.
  // Writes: 40 rounds plus the one at the start make 41, counted in steps of 0x10000. A lost or
  // doubled call changes the sum.
  EXPECT_EQ(languageRefreshes, (kReaders + 1) * kRounds + 1 + (kRounds + 1) * 0x10000);
}

// A station counts as selected only if the index lies from 0 to 511 and the entry is filled in.
// Entry 1 has a name but no address and entry 2 is blank, so both give null, as do -1 and the
// first index past the end, 512.
TEST(RecordChecks, SelectedStationOfMinusOneIsNone) {
  Record r(wire::kBusSize);
  CopyText(r->bus.stations[0].Name, wire::kTextChars, "A");
  CopyText(r->bus.stations[0].Address, wire::kTextChars, "10.0.0.1");
  CopyText(r->bus.stations[511].Name, wire::kTextChars, "Z");
  CopyText(r->bus.stations[511].Address, wire::kTextChars, "10.0.0.2");
  CopyText(r->bus.stations[1].Name, wire::kTextChars, "no address");
  const struct {
    std::int32_t index;
    bool valid;
  } cases[] = {{-1, false}, {-2, false}, {0, true}, {1, false}, {2, false}, {511, true}, {512, false}, {0x7FFFFFFF, false}};
  for (const auto& c : cases) {
    r->bus.selectedStation = c.index;
    const wire::StationEntry* s = wire::SelectedStation(*r);
    EXPECT_EQ(s != nullptr, c.valid) << c.index;
    if (c.valid) {
      EXPECT_EQ(s, &r->bus.stations[c.index]);
    }
  }
}

TEST(RecordChecks, LibraryDeviceNumbersAboveFifteenNameNoDevice) {
  Record r(wire::kBusSize);
  const struct {
    std::uint8_t tsAdr;
    std::int32_t device;
  } cases[] = {{0, 0}, {15, 15}, {16, -1}, {127, -1}, {255, -1}};
  for (const auto& c : cases) {
    r->bus.TS_ADR = c.tsAdr;
    // The conversion to int makes a failure print the number; a std::uint8_t would be printed as a
    // character.
    EXPECT_EQ(wire::LibraryDeviceNumber(*r), c.device) << int{c.tsAdr};
  }
}

}  // namespace
