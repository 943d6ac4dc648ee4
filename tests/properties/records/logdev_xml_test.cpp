// Logical-device XML files: write-then-read in the files' own units, files
// written by hand as the PG/PC software leaves them, the soft PLC's and the
// station/mapping interface's station files, and damaged files, hostile
// names and failed saves that must change nothing else.
#include "properties/records/logdev_xml.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/module.h"
#include "properties/records/data_results.h"
#include "properties/records/station_files.h"
#include "records_fixture.h"
#include "tests/support/trace_capture.h"

namespace {

using namespace records;
using recordstest::Field;
using recordstest::Record;
namespace fs = std::filesystem;

// A logical device of the PRO family as the PG/PC software writes it, with
// what these files may hold beside our entries: a version attribute, the
// device header, a "Unit" entry, names in other case, blank-padded numbers,
// an entry without value before the real one, stations with a gap.
const char kProFamilyFile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<LogDevice DeviceID="*SIEQZ02" CP_TYPE="MPI" Version="2">
    <DeviceHeader>
        <Parameter><Name>DeviceName</Name><Value>Zuvalon PRO Family.MPI</Value></Parameter>
        <ParameterInt><Name>BoardMap</Name><Value>1</Value></ParameterInt>
    </DeviceHeader>
    <Ndi>
        <ParameterBool><Name>OpenConnection</Name><Value>true</Value></ParameterBool>
        <Parameter><Name>SourceLogdev</Name><Value>Zuvalon PRO Family(MPI)</Value></Parameter>
    </Ndi>
    <Busparameter>
        <LocalSettings>
            <Parameter><Name>Unit</Name><Value>QZPlexon02_x64L4.dll</Value></Parameter>
            <ParameterBool><Name>UseDevPara</Name><Value>FALSE</Value></ParameterBool>
            <ParameterInt><Name>SOFT_ENTRY</Name><Value>1</Value></ParameterInt>
            <ParameterInt><Name>L4_TIMEOUT</Name><Value>100</Value></ParameterInt>
            <ParameterInt><Name>Baudrate</Name><Value>7</Value></ParameterInt>
            <ParameterInt><Name>HIGHEST_ADR</Name><Value>126</Value></ParameterInt>
            <ParameterInt><Name>Busparam</Name><Value>0</Value></ParameterInt>
            <Parameter><Name>StationSelected</Name><Value>Plant B</Value></Parameter>
            <Station0 Name="Plant A" Address="192.168.0.10" UsePort="0" Port="7777"/>
            <Station2 Name="Plant B" Address="plc-b.local" UsePort="1" Port="8000"/>
            <Station3 Name="No address" Address=""/>
        </LocalSettings>
        <NetworkSettings>
            <ParameterInt><Name>TS_ADR</Name><Value>0</Value></ParameterInt>
            <ParameterInt><Name>tslot</Name><Value>  420 </Value></ParameterInt>
            <ParameterInt><Name>MaxTsdr</Name><Value/></ParameterInt>
            <ParameterInt><Name>MaxTsdr</Name><Value>61</Value></ParameterInt>
            <ParameterInt><Name>MinTsdr</Name><Value>21</Value></ParameterInt>
            <ParameterInt><Name>Tset</Name><Value>13</Value></ParameterInt>
            <ParameterInt><Name>Tqui</Name><Value>1</Value></ParameterInt>
            <ParameterInt><Name>tgap</Name><Value>6</Value></ParameterInt>
            <ParameterInt><Name>Retries</Name><Value>3</Value></ParameterInt>
            <ParameterInt><Name>TTR</Name><Value>39</Value></ParameterInt>
            <ParameterBool><Name>MultiMasterNetwork</Name><Value>true</Value></ParameterBool>
            <ParameterBool><Name>L4_Force_Dpt</Name><Value>false</Value></ParameterBool>
            <ParameterInt><Name>UseNoAdvProt</Name><Value>1</Value></ParameterInt>
            <ParameterInt><Name>BoardNo</Name><Value>12</Value></ParameterInt>
        </NetworkSettings>
    </Busparameter>
</LogDevice>
)";

// Replaces only the first occurrence. A text that is not found fails the test, since otherwise a
// case would run on the unchanged file and might pass without testing anything.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string Without(const std::string& text, const std::string& from) { return Replaced(text, from, ""); }

// Depth 2 gives "<x><x></x></x>": well formed, so only the depth can be the reason for refusing
// it.
std::string Nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<x>";
  for (int i = 0; i < depth; ++i) s += "</x>";
  return s;
}

// Read and Write go by device name through the exported functions, while File, Put and Text reach
// the same device's file directly. Tests can thus prepare a file without the writer and check it
// without the reader.
class RecordsXml : public recordstest::RecordsTest {
 public:
  int Read(Record& r, const std::string& name) { return OrvixPlexonReadData64(name.c_str(), r.get()); }
  int Write(Record& r, const std::string& name) { return OrvixPlexonWriteData64(name.c_str(), r.get()); }
  fs::path File() const { return PgPcFile(logDevice_); }
  void Put(const std::string& text) { recordstest::WriteFileText(File(), text); }
  std::string Text() const { return recordstest::ReadFileText(File()); }
};

TEST_F(RecordsXml, HandWrittenPgPcFileReadsFieldByField) {
  Put(kProFamilyFile);
  // The record is larger than the bus layout and filled with 0x5C, so that a write beyond the
  // layout can be seen in the byte after it.
  Record r(wire::kLargestSize, 0x5C);
  ASSERT_EQ_V(Read(r, logDevice_), kDataOk);
  const wire::BusLayout& b = r->bus;
  EXPECT_EQ_V(b.head.size, wire::kBusSize);
  EXPECT_EQ_V(b.head.ORPLEX_TYPE, wire::kTypeZVPro);
  EXPECT_EQ_V(b.head.cpType, wire::kCpMPI);
  // The Ndi values outlive the defaults of the layout.
  EXPECT_EQ_V(b.head.flags, wire::kFlagOpenConnection);
  EXPECT_EQ_V(Field(b.head.SourceLogdev), "Zuvalon PRO Family(MPI)");
  EXPECT_EQ_V(b.UseDevPara, 0u);
  EXPECT_EQ_V(b.noSoftEntry, 0u) << "SOFT_ENTRY 1 is soft entry";
  // The file counts the time-out in units of 55 ms: 100 * 55 = 5500.
  EXPECT_EQ_V(b.l4TimeoutMs, 5500u);
  // The file holds a code here, not a rate: 7 stands for 1500000.
  EXPECT_EQ_V(b.bitRate, 1500000u);
  EXPECT_EQ_V(b.HIGHEST_ADR, 126);
  EXPECT_EQ_V(b.Busparam, 0);
  EXPECT_EQ_V(b.TS_ADR, 0);
  // The entry is spelled "tslot" and its number is padded with blanks; neither may matter.
  EXPECT_EQ_V(b.Tslot, 420);
  // The first MaxTsdr entry has no value and is passed over in favour of the second.
  EXPECT_EQ_V(b.MaxTsdr, 61);
  EXPECT_EQ_V(b.MinTsdr, 21);
  EXPECT_EQ_V(b.Tset, 13);
  EXPECT_EQ_V(b.Tqui, 1);
  EXPECT_EQ_V(b.tgap, 6);
  EXPECT_EQ_V(b.Retries, 3);
  // TTR is stored in units of 256: 39 * 256 = 9984.
  EXPECT_EQ_V(b.TTR, 9984u);
  EXPECT_EQ_V(b.MultiMasterNetwork, 1u);
  EXPECT_EQ_V(b.L4_Force_Dpt, 0u);
  EXPECT_EQ_V(b.protocolFlags, wire::kProtoUseNoAdvProt);
  EXPECT_EQ_V(b.BoardNo, 12u) << "read for every type, unchecked";
  EXPECT_EQ_V(Field(b.selectedName), "Plant B");
  // An index into the record's slots, not the number in the file: Station2 is the second usable
  // station and lands in slot 1.
  EXPECT_EQ_V(b.selectedStation, 1);
  EXPECT_EQ_V(Field(b.stations[0].Name), "Plant A");
  EXPECT_EQ_V(Field(b.stations[0].Address), "192.168.0.10");
  EXPECT_EQ_V(b.stations[0].UsePort, 0u);
  EXPECT_EQ_V(b.stations[0].Port, 7777u);
  EXPECT_EQ_V(Field(b.stations[1].Name), "Plant B");
  EXPECT_EQ_V(Field(b.stations[1].Address), "plc-b.local");
  EXPECT_EQ_V(b.stations[1].UsePort, 1u);
  EXPECT_EQ_V(b.stations[1].Port, 8000u);
  // Station3 has no address and takes no slot, so everything from slot 2 on holds the defaults,
  // port 7777 included.
  for (std::size_t i = 2; i < wire::kStationSlots; ++i) {
    ASSERT_EQ_V(Field(b.stations[i].Name), "") << i;
    ASSERT_EQ_V(b.stations[i].Port, 7777u) << i;
  }
  EXPECT_EQ_V(r.Bytes()[wire::kBusSize], 0x5C) << "nothing beyond the layout";
  EXPECT_TRUE(r.GuardIntact());
}

// One change to the hand-written file and the field it decides.
TEST_F(RecordsXml, EntriesOfHandWrittenFiles) {
  using Get = std::uint32_t (*)(const wire::BusLayout&);
  // Lambdas without captures convert to the plain function pointer Get, so that one table can
  // check different fields, all widened to 32 bits.
  const Get l4 = [](const wire::BusLayout& b) { return b.l4TimeoutMs; };
  const Get ttr = [](const wire::BusLayout& b) { return b.TTR; };
  const Get useDev = [](const wire::BusLayout& b) { return b.UseDevPara; };
  const Get soft = [](const wire::BusLayout& b) { return b.noSoftEntry; };
  const Get rate = [](const wire::BusLayout& b) { return b.bitRate; };
  const Get selected = [](const wire::BusLayout& b) { return static_cast<std::uint32_t>(b.selectedStation); };
  // Counts the used slots from the front up to the first empty name; stations are stored without
  // gaps.
  const Get stations = [](const wire::BusLayout& b) {
    std::uint32_t n = 0;
    while (n < wire::kStationSlots && b.stations[n].Name[0] != '\0') ++n;
    return n;
  };
  const Get profile = [](const wire::BusLayout& b) { return static_cast<std::uint32_t>(b.Busparam); };
  // Slot 1 is Plant B, whose Port the cases below change.
  const Get port = [](const wire::BusLayout& b) { return b.stations[1].Port; };
  const Get cp = [](const wire::BusLayout& b) { return b.head.cpType; };
  struct Case {
    const char* what;
    std::string from, to;
    Get field;
    std::uint32_t expected;
  };
  // Values are replaced inside the single entry first and the entry then in the file, because a
  // bare number could match an earlier place in the file.
  const std::string l4Entry = "<ParameterInt><Name>L4_TIMEOUT</Name><Value>100</Value></ParameterInt>";
  const std::string ttrEntry = "<ParameterInt><Name>TTR</Name><Value>39</Value></ParameterInt>";
  const std::string useDevEntry = "<Value>FALSE</Value>";
  // Worked values: L4_TIMEOUT 545 * 55 = 29975, while the default of 30000 is no multiple of 55.
  // TTR 65535 * 256 = 16776960; 0 and -1 both give 65536, which is 256 * 256. The SOFT_ENTRY case
  // matches into the following line because BoardMap has the same "<Value>1</Value>" earlier in
  // the file.
  const Case cases[] = {
      {"no L4_TIMEOUT: the bus default", l4Entry, "", l4, 30000},
      {"L4_TIMEOUT 545", l4Entry, Replaced(l4Entry, "100", "545"), l4, 29975},
      {"L4_TIMEOUT 0 is 0 ms here", l4Entry, Replaced(l4Entry, "100", "0"), l4, 0},
      {"no TTR: (31 + 8) * 256 for MPI", ttrEntry, "", ttr, 9984},
      {"TTR 0", ttrEntry, Replaced(ttrEntry, "39", "0"), ttr, 65536},
      {"TTR -1", ttrEntry, Replaced(ttrEntry, "39", "-1"), ttr, 65536},
      {"TTR 65535", ttrEntry, Replaced(ttrEntry, "39", "65535"), ttr, 16776960},
      {"UseDevPara TRUE", useDevEntry, "<Value>TRUE</Value>", useDev, 1},
      {"UseDevPara yes keeps the default", useDevEntry, "<Value>yes</Value>", useDev, 1},
      {"SOFT_ENTRY 0", "<Value>1</Value></ParameterInt>\n            <ParameterInt><Name>L4",
       "<Value>0</Value></ParameterInt>\n            <ParameterInt><Name>L4", soft, 1},
      {"no Baudrate: the code of the MPI default", "<ParameterInt><Name>Baudrate</Name><Value>7</Value></ParameterInt>",
       "", rate, 187500},
      {"Baudrate 500000 given as a rate", "<Value>7</Value>", "<Value>500000</Value>", rate, 500000},
      {"StationSelected -", "<Value>Plant B</Value>", "<Value>-</Value>", selected, 0},
      {"no StationSelected", "<Parameter><Name>StationSelected</Name><Value>Plant B</Value></Parameter>", "",
       selected, 0},
      {"a name without address takes no slot", "Address=\"plc-b.local\"", "Address=\"\"", stations, 1},
      {"a station beyond 511 is not read", "<Station3 Name=\"No address\" Address=\"\"",
       "<Station512 Name=\"Far\" Address=\"x\"", stations, 2},
      {"Station511 is", "<Station3 Name=\"No address\" Address=\"\"", "<Station511 Name=\"Last\" Address=\"x\"",
       stations, 3},
      {"Port 65535", "Port=\"8000\"", "Port=\"65535\"", port, 65535},
      {"Port above 65535: the default, as the registry reads it", "Port=\"8000\"", "Port=\"70000\"", port, 7777},
      {"Port -1: the default", "Port=\"8000\"", "Port=\"-1\"", port, 7777},
      {"H1 makes an MPI record", "CP_TYPE=\"MPI\"", "CP_TYPE=\"H1 Industrial Ethernet\"", cp, wire::kCpMPI},
      {"L2 text", "CP_TYPE=\"MPI\"", "CP_TYPE=\"L2 (PROFIBUS)\"", cp, wire::kCpL2},
      {"Busparam of the file wins", "<Name>Busparam</Name><Value>0</Value>", "<Name>Busparam</Name><Value>3</Value>",
       profile, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts again from the unchanged text, so the changes do not add up.
    Put(Replaced(kProFamilyFile, c.from, c.to));
    Record r(wire::kBusSize);
    ASSERT_EQ_V(Read(r, logDevice_), kDataOk);
    EXPECT_EQ_V(c.field(r->bus), c.expected);
  }
}

// The DeviceID of the file decides the type. If it matches none, the type already in the record is
// kept, and the file is read only if that type is one that has such files.
TEST_F(RecordsXml, DeviceIdsPickTheType) {
  struct Case {
    const char* id;
    std::uint32_t typeBefore;
    int result;
    std::uint32_t typeAfter;
  };
  // The comparison is case-sensitive: "*sieqz02" matches nothing and succeeds only through the
  // type 2 already in the record.
  const Case cases[] = {
      {"*SIEQZ03", 0, kDataOk, 3},
      {"*SIEQZ09", 5, kDataOk, 9},
      // Types 6 and 7 share the id "?" in the English resources: the last wins.
      {"?", 0, kDataOk, 7},
      // The lite adapter has no files: the type the record had stays.
      {"*SIEQZ01", 1, kDataWrongDeviceId, 1},
      {"*sieqz02", 2, kDataOk, 2},  // no match, but the record's own type is a file type
      {"*sieqz02", 0, kDataWrongDeviceId, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Put(Replaced(kProFamilyFile, "*SIEQZ02", c.id));
    Record r(wire::kBusSize);
    // Has to be set before reading, as it is the fallback for an id without a match.
    r->head.ORPLEX_TYPE = c.typeBefore;
    EXPECT_EQ_V(Read(r, logDevice_), c.result);
    EXPECT_EQ_V(r->head.ORPLEX_TYPE, c.typeAfter);
  }
}

// A library device (type 8) is the device its TS_ADR names: a file
// without a number there names none and is refused with the key in the
// trace, while every number the byte holds is read as written, device 0
// too. The own station address of the other types keeps its default.
TEST_F(RecordsXml, LibraryDeviceWithoutItsNumberIsRefused) {
  const std::string library = Replaced(kProFamilyFile, "*SIEQZ02", "*SIEQZ08");
  const std::string entry = "<ParameterInt><Name>TS_ADR</Name><Value>0</Value></ParameterInt>";
  // Builds the type 8 file with the given text as the value of its TS_ADR entry.
  auto with = [&](const std::string& value) {
    return Replaced(library, entry, "<ParameterInt><Name>TS_ADR</Name><Value>" + value + "</Value></ParameterInt>");
  };
  struct Case {
    const char* what;
    std::string text;
    int result;
    int device;  // the TS_ADR read, when the result is 0
  };
  // The number has to fit a byte: 256 and -1 are refused and not cut down to 0 or 255. It has to
  // be a ParameterInt entry as well. Blanks before the number and letters after it are tolerated,
  // so " 7x" is 7.
  const Case cases[] = {
      {"no TS_ADR", Without(library, entry), kDataNoDeviceNumber, 0},
      {"TS_ADR without value", Replaced(library, entry, "<ParameterInt><Name>TS_ADR</Name><Value/></ParameterInt>"),
       kDataNoDeviceNumber, 0},
      {"TS_ADR of letters", with("five"),
       kDataNoDeviceNumber, 0},
      {"TS_ADR 256", with("256"),
       kDataNoDeviceNumber, 0},
      {"TS_ADR -1", with("-1"),
       kDataNoDeviceNumber, 0},
      {"TS_ADR as text entry", Replaced(library, entry, "<Parameter><Name>TS_ADR</Name><Value>3</Value></Parameter>"),
       kDataNoDeviceNumber, 0},
      {"TS_ADR 0", library, kDataOk, 0},
      {"TS_ADR 15", with("15"), kDataOk,
       15},
      {"TS_ADR 255", with("255"),
       kDataOk, 255},
      {"TS_ADR \" 7x\"", with(" 7x"),
       kDataOk, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture for each case, so that the message found below belongs to this case.
    testkit::TraceCapture trace;
    Put(c.text);
    Record r(wire::kBusSize);
    // No case expects 9, so a read that succeeds without setting the address is noticed.
    r->bus.TS_ADR = 9;
    EXPECT_EQ_V(Read(r, logDevice_), c.result);
    if (c.result == kDataOk) {
      EXPECT_EQ_V(r->head.ORPLEX_TYPE, wire::kTypeTRL);
      EXPECT_EQ_V(r->bus.TS_ADR, c.device);
    } else {
      const std::vector<std::string> lines = trace.Lines();
      EXPECT_NE(std::find(lines.begin(), lines.end(),
                          "OrvixPlexonReadData64x: FEHLER TS_ADR (Geraetenummer) fehlt oder ist keine Zahl von 0 "
                          "bis 255!"),
                lines.end());
    }
  }
  // The other bus types read a missing own address as their default.
  for (const char* id : {"*SIEQZ02", "*SIEQZ05", "*SIEQZ09"}) {
    SCOPED_TRACE(id);
    // The same missing entry that type 8 refuses is accepted for types 2, 5 and 9 and read as
    // address 0.
    Put(Replaced(Without(kProFamilyFile, entry), "*SIEQZ02", id));
    Record r(wire::kBusSize);
    EXPECT_EQ_V(Read(r, logDevice_), kDataOk);
    EXPECT_EQ_V(r->bus.TS_ADR, 0);
  }
}

// Each case breaks one thing and expects its own code. Beyond the code, the test checks how far
// the record was changed before the failure was found.
TEST_F(RecordsXml, ReadFailuresAndWhatTheyLeave) {
  struct Case {
    const char* what;
    std::string text;
    // Size of the record offered for reading. Anything below the full bus layout gives
    // kDataBadSize, even if the head would fit.
    std::uint32_t capacity;
    int result;
    bool layoutDefaults;  // the record holds its layout's defaults afterwards
  };
  const std::string f = kProFamilyFile;
  // The order of the checks can be seen here: up to the Ndi section a failure leaves the layout
  // unfilled, from Busparameter on its defaults are already in place. Section names are
  // case-sensitive, so "NDI" counts as missing, unlike the names of entries. The string with the
  // NUL needs its length of 8 given, or it would end at the NUL.
  const Case cases[] = {
      {"no DeviceID", Without(f, " DeviceID=\"*SIEQZ02\""), wire::kBusSize, kDataNoDeviceId, false},
      {"unknown DeviceID", Replaced(f, "*SIEQZ02", "*OTHER"), wire::kBusSize, kDataWrongDeviceId, false},
      {"no CP_TYPE", Without(f, " CP_TYPE=\"MPI\""), wire::kBusSize, kDataNoCpType, false},
      {"unknown CP_TYPE", Replaced(f, "CP_TYPE=\"MPI\"", "CP_TYPE=\"mpi\""), wire::kBusSize, kDataUnknownCpType, false},
      {"no Ndi", Replaced(Replaced(f, "<Ndi>", "<NDI>"), "</Ndi>", "</NDI>"), wire::kBusSize, kDataNoNdi, false},
      {"no Busparameter", Replaced(Replaced(f, "<Busparameter>", "<Bus>"), "</Busparameter>", "</Bus>"), wire::kBusSize,
       kDataNoBusparameter, true},
      {"no LocalSettings", Replaced(Replaced(f, "<LocalSettings>", "<Local>"), "</LocalSettings>", "</Local>"),
       wire::kBusSize, kDataNoLocalSettings, true},
      {"no NetworkSettings",
       Replaced(Replaced(f, "<NetworkSettings>", "<Network>"), "</NetworkSettings>", "</Network>"), wire::kBusSize,
       kDataNoNetworkSettings, true},
      {"below the head", f, wire::kHeadSize - 1, kDataBadSize, false},
      {"head only", f, wire::kHeadSize, kDataBadSize, false},
      {"bus layout cut", f, wire::kBusSize - 1, kDataBadSize, false},
      {"empty file", "", wire::kBusSize, kDataFileUnreadable, false},
      {"not XML", "this is no XML", wire::kBusSize, kDataFileUnreadable, false},
      {"a NUL inside", Replaced(f, "Version", std::string("Ver\0sion", 8)), wire::kBusSize, kDataFileUnreadable, false},
      // The parser would descend the stack once per level.
      {"nested 80,000 deep", Replaced(f, "</LogDevice>", Nested(80000) + "</LogDevice>"), wire::kBusSize,
       kDataFileUnreadable, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(c.text);
    Record r(c.capacity, 0x3E);
    // A copy of all bytes, to compare with what the failed read leaves.
    const std::vector<std::uint8_t> before = r.Bytes();
    EXPECT_EQ_V(Read(r, logDevice_), c.result);
    const std::vector<std::uint8_t> after = r.Bytes();
    EXPECT_TRUE(r.GuardIntact());
    if (c.layoutDefaults) {
      // The time-out is the default 30000 although the file says 100, because LocalSettings was
      // not evaluated. The flag comes from the Ndi section, which was read before the failure.
      EXPECT_EQ_V(r->head.size, wire::kBusSize);
      EXPECT_EQ_V(r->bus.l4TimeoutMs, 30000u);
      EXPECT_EQ_V(r->head.flags, wire::kFlagOpenConnection);
    } else if (c.capacity < wire::kHeadSize) {
      // With less room than the head needs, not even a head field may be written.
      EXPECT_EQ_V(before, after);
    } else {
      // Head fields at most; the profile and rate of the CP type wait for
      // the layout's defaults.
      EXPECT_TRUE(std::equal(before.begin() + wire::kHeadSize, before.end(), after.begin() + wire::kHeadSize));
    }
  }
  // A null path and a missing file give the same code; a null record has its own.
  Record r(wire::kBusSize);
  EXPECT_EQ_V(OrvixPlexonReadData64x(nullptr, r.get()), kDataFileUnreadable);
  EXPECT_EQ_V(Read(r, logDevice_ + "-missing"), kDataFileUnreadable);
  EXPECT_EQ_V(OrvixPlexonReadData64(logDevice_.c_str(), nullptr), kDataNoRecord);
}

// A file cut anywhere before its root's end tag is not complete XML. It has to be refused as a
// whole, even where all the entries wanted are already there, and the record has to keep every
// byte.
TEST_F(RecordsXml, CutFilesGiveAClearCodeAtEveryLength) {
  const std::string f = kProFamilyFile;
  // The last end tag closes the root, so none of the shortened texts contains it. Steps of 7 bytes
  // put the cuts inside tags, names and values and start with an empty file.
  const std::size_t end = f.rfind("</LogDevice>");
  for (std::size_t n = 0; n < end; n += 7) {
    SCOPED_TRACE(n);
    Put(f.substr(0, n));
    Record r(wire::kBusSize, 0x3E);
    const std::vector<std::uint8_t> before = r.Bytes();
    EXPECT_EQ_V(Read(r, logDevice_), kDataFileUnreadable);
    EXPECT_EQ_V(r.Bytes(), before);
  }
}

TEST_F(RecordsXml, DataPathComesFromTheEnvironment) {
  Put(kProFamilyFile);
  Record r(wire::kBusSize);
  // nullopt stands for a variable that is not set, as opposed to one set to an empty string.
  struct Case {
    std::optional<std::string> value;
    int result;
  };
  const std::string folder = (root_ / "oam").string();
  // Unset, empty and 260 characters long are refused alike. The folder is accepted with and
  // without a separator at its end and has to lead to the same file both times.
  const Case cases[] = {
      {std::nullopt, kDataNoDataPath},
      {std::string(), kDataNoDataPath},
      {std::string(260, 'x'), kDataNoDataPath},
      {folder, kDataOk},
      {folder + platform::PathSeparator(), kDataOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)").substr(0, 40));
    platform::SetEnv(kOamDataVariable, c.value);
    // The read comes first so that in the cases that succeed the write has a filled record to
    // save.
    EXPECT_EQ_V(Read(r, logDevice_), c.result);
    EXPECT_EQ_V(Write(r, logDevice_), c.result);
  }
}

// Japanese Windows: a data folder ending in "\x95\x5C", one character whose
// trail byte is 0x5C, still gets its separator.
TEST_F(RecordsXml, DataPathEndingInDoubleByteCharacterGetsItsSeparator) {
  if (platform::PathSeparator() != '\\') GTEST_SKIP() << "POSIX paths are bytes";
  platform::SetPathCodePage(932);
  const std::string folder = "C:\\\x95\x5C";
  // With and without a real separator the path has to come out the same. Looking only at the last
  // byte would take the trail byte for a separator and join "data" directly to the folder's name.
  for (const std::string& value : {folder, folder + "\\"}) {
    SCOPED_TRACE(value);
    platform::SetEnv(kOamDataVariable, value);
    std::string path;
    EXPECT_EQ_V(PgPcLogDeviceXmlPath("dev", "test", path), kDataOk);
    EXPECT_EQ_V(path, folder + "\\data\\LogDevices\\dev.xml");
  }
  // Puts the setting back for the tests that follow. The checks above are EXPECTs, so this line is
  // reached even after one of them fails.
  platform::SetPathCodePage(0);
}

TEST_F(RecordsXml, HostileNamesReachNoOtherFile) {
  // Files that a name with separators would reach.
  recordstest::WriteFileText(root_ / "oam" / "data" / "evil.xml", kProFamilyFile);
  recordstest::WriteFileText(XmlFolder() / "evil.xml", kProFamilyFile);
  // Separators of both kinds, a drive prefix, an empty name, "..", a line break and a name that is
  // too long. From data/LogDevices, "../evil" would lead to the data/evil.xml prepared above.
  const std::string names[] = {"..\\evil", "../evil", "../../xml/evil", "sub/evil", "C:evil", "", "..",
                               "new\nline", std::string(252, 'n')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.substr(0, 40));
    Record r(wire::kBusSize, 0x61);
    // A bad name has to be refused before anything in the record is touched.
    const std::vector<std::uint8_t> before = r.Bytes();
    EXPECT_EQ_V(Read(r, name), kDataBadName);
    EXPECT_EQ_V(r.Bytes(), before);
    // The record to write is complete and valid, so the refusal can only be due to the name.
    Record w(wire::kBusSize);
    InitBusRecord(*w);
    w->head.ORPLEX_TYPE = wire::kTypeZVPro;
    w->head.cpType = wire::kCpMPI;
    EXPECT_EQ_V(Write(w, name), kDataBadName);
  }
  // The temporary record lives until the end of the whole expression, long enough for the call.
  EXPECT_EQ_V(OrvixPlexonReadData64(nullptr, Record(wire::kBusSize).get()), kDataBadName);
  EXPECT_EQ_V(recordstest::ReadFileText(root_ / "oam" / "data" / "evil.xml"), kProFamilyFile);
  EXPECT_EQ_V(recordstest::ReadFileText(XmlFolder() / "evil.xml"), kProFamilyFile);
  // Only the two files prepared above may exist, wherever under the root a stray one might have
  // been put.
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ_V(files, 2u) << "no file was created";
}

// What the writer keeps of a file and what it adds.
TEST_F(RecordsXml, WritingKeepsEverythingElseOfTheFile) {
  Put(kProFamilyFile);
  Record r(wire::kBusSize);
  ASSERT_EQ_V(Read(r, logDevice_), kDataOk);
  r->head.cpType = wire::kCpL2;  // the file's CP type stays
  // Of these two flags the file has only an entry for UseNoAdvProt. It stays because the file is
  // kept, and no entry is added for UseNoBusparaChk, since the writer leaves the protocol flags
  // alone.
  r->bus.protocolFlags = wire::kProtoUseNoAdvProt | wire::kProtoUseNoBusparaChk;
  // Type 2 writes no board number, so the 12 of the file must survive this 3.
  r->bus.BoardNo = 3;
  r->head.flags = 0;
  ASSERT_EQ_V(Write(r, logDevice_), kDataOk);
  const std::string text = Text();
  for (const char* kept : {"Version=\"2\"", "CP_TYPE=\"MPI\"", "<Value>Zuvalon PRO Family.MPI</Value>",
                           "<Name>BoardMap</Name>", "<Name>OpenConnection</Name>", "<Value>true</Value>",
                           "<Value>QZPlexon02_x64L4.dll</Value>", "<Name>UseNoAdvProt</Name>"}) {
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
  }
  // No board number for type 2: the file's entry stays as it was.
  EXPECT_NE(text.find("<Value>12</Value>"), std::string::npos);
  EXPECT_EQ_V(text.find("UseNoBusparaChk"), std::string::npos);
  EXPECT_EQ_V(text.find("<Station3"), std::string::npos) << "only the two written stations remain";
  // Plant B was Station2 in the file and slot 1 in the record; writing numbers the stations by
  // their order without gaps.
  EXPECT_NE(text.find("<Station1 Name=\"Plant B\""), std::string::npos);
  Record again(wire::kBusSize);
  ASSERT_EQ_V(Read(again, logDevice_), kDataOk);
  EXPECT_EQ_V(again->head.cpType, wire::kCpMPI);
  // The 0 put into the record was not stored; the flag is read again from the Ndi section of the
  // file.
  EXPECT_EQ_V(again->head.flags, wire::kFlagOpenConnection) << "the Ndi values are the file's";
  EXPECT_EQ_V(again->bus.MaxTsdr, 61);
}

// The PG/PC software's files may begin with a UTF-8 byte order mark; one
// written back keeps it, one without gets none.
TEST_F(RecordsXml, WritingKeepsTheFilesByteOrderMark) {
  const std::string bom = "\xEF\xBB\xBF";
  // Runs with and without the mark, as a writer that always added or always dropped it would pass
  // one of the two.
  for (const bool withBom : {true, false}) {
    SCOPED_TRACE(withBom ? "with mark" : "without mark");
    Put(withBom ? bom + kProFamilyFile : std::string(kProFamilyFile));
    Record r(wire::kBusSize);
    ASSERT_EQ_V(Read(r, logDevice_), kDataOk);
    // A changed value proves that the file was really written anew and not just left as it was.
    r->bus.Tslot = 777;
    ASSERT_EQ_V(Write(r, logDevice_), kDataOk);
    const std::string text = Text();
    EXPECT_EQ_V(text.compare(0, bom.size(), bom) == 0, withBom);
    // The search starts at 1 to skip a mark at the very beginning; a hit further on would mean
    // that a second one was put in.
    EXPECT_EQ_V(text.find(bom, 1), std::string::npos) << "one mark at most";
    EXPECT_NE(text.find("<Value>777</Value>"), std::string::npos);
    Record back(wire::kBusSize);
    ASSERT_EQ_V(Read(back, logDevice_), kDataOk);
    EXPECT_EQ_V(back->bus.Tslot, 777);
  }
}

TEST_F(RecordsXml, WritingIntoAMissingFileCreatesIt) {
  Record r(wire::kBusSize);
  InitBusRecord(*r);
  r->head.ORPLEX_TYPE = wire::kTypeZVUsb;
  r->head.cpType = wire::kCpPPI;
  ASSERT_EQ_V(Write(r, logDevice_), kDataOk);
  // The new file is examined with TinyXML directly, because reading it back with our own reader
  // would hide an error that reader and writer share.
  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(File().string().c_str()));
  const TiXmlElement* root = doc.RootElement();
  EXPECT_STREQ(root->Value(), "LogDevice");
  EXPECT_STREQ(root->Attribute("DeviceID"), "*SIEQZ03");
  EXPECT_STREQ(root->Attribute("CP_TYPE"), "PPI");
  ASSERT_NE(root->FirstChildElement("Ndi"), nullptr);
  // Ndi is created empty. It must not be left out, since the reader refuses a file without it with
  // kDataNoNdi.
  EXPECT_EQ_V(root->FirstChildElement("Ndi")->FirstChild(), nullptr);
  const TiXmlElement* bp = root->FirstChildElement("Busparameter");
  ASSERT_NE(bp, nullptr);
  EXPECT_NE(bp->FirstChildElement("LocalSettings"), nullptr);
  EXPECT_NE(bp->FirstChildElement("NetworkSettings"), nullptr);

  // A lite adapter record has no device id: no file.
  r->head.ORPLEX_TYPE = wire::kTypeZV;
  EXPECT_EQ_V(Write(r, logDevice_ + "-lite"), kDataNoDeviceId);
  EXPECT_FALSE(fs::exists(PgPcFile(logDevice_ + "-lite")));
}

// The file belongs to type 2. A record of type 3 and one without a type are both refused, and the
// file has to stay byte for byte the same.
TEST_F(RecordsXml, WrongDeviceIdLeavesTheFileAlone) {
  Put(kProFamilyFile);
  Record r(wire::kBusSize);
  InitBusRecord(*r);
  r->head.ORPLEX_TYPE = wire::kTypeZVUsb;
  r->head.cpType = wire::kCpMPI;
  EXPECT_EQ_V(Write(r, logDevice_), kDataWrongDeviceId);
  EXPECT_EQ_V(Text(), kProFamilyFile);
  r->head.ORPLEX_TYPE = 0;
  EXPECT_EQ_V(Write(r, logDevice_), kDataWrongDeviceId);
  EXPECT_EQ_V(Text(), kProFamilyFile);
}

TEST_F(RecordsXml, StationElementsFollowTheRecord) {
  // Adds stations 1, 3 and 4 and a second Station4 to the 0 and 2 of the file, out of order, so
  // that the later write has more elements to remove than it puts in.
  std::string five = kProFamilyFile;
  five = Replaced(five, "<Station3 Name=\"No address\" Address=\"\"/>",
                  "<Station1 Name=\"x\" Address=\"y\"/><Station3 Name=\"c\" Address=\"d\"/>"
                  "<Station4 Name=\"e\" Address=\"f\"/><Station4 Name=\"twice\" Address=\"g\"/>");
  Put(five);
  Record r(wire::kBusSize);
  ASSERT_EQ_V(Read(r, logDevice_), kDataOk);
  // The number decides the slot, not the place in the file, and of two elements with the same
  // number the first is taken.
  ASSERT_EQ_V(Field(r->bus.stations[4].Name), "e");
  // Three stations with a gap in the record.
  std::memset(r->bus.stations, 0, sizeof r->bus.stations);
  // The empty name leaves slot 1 unused although it has an address. Two and Three therefore have
  // to move up to Station1 and Station2.
  const char* names[] = {"One", "", "Two", "Three"};
  for (int i = 0; i < 4; ++i) {
    CopyText(r->bus.stations[i].Name, wire::kTextChars, names[i]);
    CopyText(r->bus.stations[i].Address, wire::kTextChars, "10.1.1.1");
    r->bus.stations[i].UsePort = 1;
    // The port shows the slot an entry came from: One has 100, Two 102 and Three 103.
    r->bus.stations[i].Port = 100 + static_cast<std::uint32_t>(i);
  }
  ASSERT_EQ_V(Write(r, logDevice_), kDataOk);
  const std::string text = Text();
  EXPECT_NE(text.find("<Station0 Name=\"One\" Address=\"10.1.1.1\" UsePort=\"1\" Port=\"100\""), std::string::npos);
  EXPECT_NE(text.find("<Station1 Name=\"Two\""), std::string::npos);
  EXPECT_NE(text.find("<Station2 Name=\"Three\""), std::string::npos);
  EXPECT_EQ_V(text.find("<Station3"), std::string::npos);
  EXPECT_EQ_V(text.find("<Station4"), std::string::npos) << "both elements numbered 4 go";
}

// Each type gets a file of its own and is written and read with board number 4. Only kTypePrB and
// kTypeSaia bring it back; for the others the entry is missing in the new file and the number
// reads as 0.
TEST_F(RecordsXml, BoardNumbersAreWrittenForEveryTypeThatHasOne) {
  for (std::uint32_t type : {wire::kTypeZVPro, wire::kTypeZVUsb, wire::kTypePrB, wire::kTypeUnsupported,
                             wire::kTypeTRL, wire::kTypeSaia}) {
    SCOPED_TRACE(type);
    const std::string name = logDevice_ + "-" + std::to_string(type);
    Record r(wire::kBusSize);
    r->head.ORPLEX_TYPE = type;
    r->head.cpType = wire::kCpMPI;
    SetDefaultBusParameters(*r);
    r->bus.BoardNo = 4;
    ASSERT_EQ_V(Write(r, name), kDataOk);
    Record back(wire::kBusSize);
    ASSERT_EQ_V(Read(back, name), kDataOk);
    const bool hasBoard = type == wire::kTypePrB || type == wire::kTypeSaia;
    EXPECT_EQ_V(back->bus.BoardNo, hasBoard ? 4u : 0u);
  }
}

// Writing keeps foreign entries by loading the old file first. If it cannot be parsed, saving
// would wipe out what it still contains, so the write is refused and the text stays.
TEST_F(RecordsXml, DamagedFilesAreNotReplaced) {
  const std::string f = kProFamilyFile;
  // An empty file, text that is no XML, a file cut in half and one that lacks a single end tag.
  const std::string damaged[] = {"", "garbage", f.substr(0, f.size() / 2), Replaced(f, "</Ndi>", "")};
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text.substr(0, 30));
    Put(text);
    Record r(wire::kBusSize);
    InitBusRecord(*r);
    r->head.ORPLEX_TYPE = wire::kTypeZVPro;
    r->head.cpType = wire::kCpMPI;
    EXPECT_EQ_V(Write(r, logDevice_), kDataFileUnreadable);
    EXPECT_EQ_V(Text(), text);
  }
}

TEST_F(RecordsXml, AFailedSaveIsAFailure) {
  // The PG/PC data folder without its LogDevices folder: nowhere to save.
  fs::remove_all(root_ / "oam" / "data");
  Record r(wire::kBusSize);
  InitBusRecord(*r);
  r->head.ORPLEX_TYPE = wire::kTypeZVPro;
  r->head.cpType = wire::kCpMPI;
  // All else is valid here, so the code has to come from the failed save itself and not be lost on
  // the way back.
  EXPECT_EQ_V(Write(r, logDevice_), kDataWriteFailed);
  // The station files likewise, without the XML folder.
  fs::remove_all(XmlFolder());
  // The soft PLC and the station map save to files in the XML folder and need their own larger
  // layouts.
  Record soft(wire::kSoftPlcSize);
  InitSoftPlcRecord(*soft);
  EXPECT_EQ_V(Write(soft, logDevice_), kDataWriteFailed);
  Record map(wire::kStationMapSize);
  InitStationMapRecord(*map);
  EXPECT_EQ_V(Write(map, logDevice_), kDataWriteFailed);
  // The functions below the exported writer report a failed save as 0, which the writer has to
  // turn into kDataWriteFailed.
  EXPECT_EQ_V(WriteTramvexelXml(*soft), 0);
  EXPECT_EQ_V(WriteStationMapXml(*map), 0);
}

// The size needed depends on the type: a record one byte short of its own layout is refused, and
// so is one of 12 bytes without a type.
TEST_F(RecordsXml, WriterRefusesRecordsSmallerThanTheirLayout) {
  struct Case {
    std::uint32_t type, size;
  };
  for (const Case& c : {Case{wire::kTypeZVPro, wire::kBusSize - 1}, Case{wire::kTypeZVPro, wire::kHeadSize},
                        Case{wire::kTypeTvx, wire::kSoftPlcSize - 1},
                        Case{wire::kTypeTSIE, wire::kStationMapSize - 1}, Case{0, 12}}) {
    SCOPED_TRACE(c.type);
    Record r(c.size);
    r->head.ORPLEX_TYPE = c.type;
    r->head.cpType = wire::kCpMPI;
    EXPECT_EQ_V(Write(r, logDevice_), kDataBadSize);
  }
  // The size has to be checked before any file is created, both for the device's file and for the
  // station file.
  EXPECT_FALSE(fs::exists(File()));
  EXPECT_FALSE(fs::exists(XmlFolder() / kTramvexelFileName));
  EXPECT_EQ_V(OrvixPlexonWriteData64(logDevice_.c_str(), nullptr), kDataNoRecord);
}

// Write-then-read of every bus type in the files' units; the conversions are
// the same as the registry's except for the time-out, which the files take
// as units whatever its value, and for what the files leave out.
struct XmlRoundTrip {
  std::uint32_t type, cp;
  // Pairs of the value written and the value expected after reading.
  std::uint32_t l4, l4Out, rate, rateOut, ttr, ttrOut;
};
// The time-out is cut down to whole units of 55 ms: 30000 / 55 gives 545, and 545 * 55 = 29975; 54
// becomes 0. TTR is rounded up to units of 256: 9985 becomes 40 * 256 = 10240. TTR 0 and values
// beyond 65535 units come back as 65536. The rates 31250 and 375000 do not survive and come back
// as 187500.
const XmlRoundTrip kXmlRoundTrips[] = {
    {2, wire::kCpMPI, 30000, 29975, 187500, 187500, 9984, 9984},
    {3, wire::kCpPPI, 30001, 29975, 31250, 187500, 9985, 10240},
    {5, wire::kCpL2, 54, 0, 45450, 45450, 0, 65536},
    {7, wire::kCpL2, 110000, 110000, 375000, 187500, 65536u * 256u, 65536},
    {8, wire::kCpMPI, 6000000, 5999950, 12000000, 12000000, 0xFFFFFFFFu, 65536},
    {9, wire::kCpPPI, 109945, 109945, 9600, 9600, 16776960, 16776960},
};

// Fills every field with a value that differs from what an empty record would hold. Some of them
// are meant not to come back as they are, so that the test can tell converted, derived and
// unstored fields apart.
void FillRecord(wire::SetInitData& r, const XmlRoundTrip& c) {
  std::memset(&r, 0, wire::kBusSize);
  wire::BusLayout& b = r.bus;
  b.head.size = wire::kBusSize;
  b.head.ORPLEX_TYPE = c.type;
  b.head.cpType = c.cp;
  // Neither these flags nor the name below belong to what the writer stores; both have to read
  // back empty.
  b.head.flags = 0x7;
  CopyText(b.head.SourceLogdev, wire::kTextChars, "not stored");
  // Values above 1 in the fields the file holds as booleans; 5, 2 and the 3 for MultiMasterNetwork
  // all come back as 1.
  b.UseDevPara = 5;
  b.noSoftEntry = 2;
  b.l4TimeoutMs = c.l4;
  b.bitRate = c.rate;
  b.TS_ADR = 9;
  b.HIGHEST_ADR = 15;
  b.Busparam = 4;
  b.Tslot = 1000;
  b.MaxTsdr = 360;
  b.MinTsdr = 81;
  b.Tset = 80;
  b.Tqui = 3;
  b.tgap = 30;
  b.Retries = 4;
  b.TTR = c.ttr;
  // Wrong on purpose: the index is not taken from here but found on reading by the selected name,
  // which gives 6.
  b.selectedStation = 77;
  // Characters that XML has to escape, and bytes above 0x7F. The blank before the 7 also ends the
  // hex escape, which would otherwise take in the digit.
  CopyText(b.selectedName, wire::kTextChars, "S&<\"'>\xC4\xE9 7");
  b.MultiMasterNetwork = 3;
  b.L4_Force_Dpt = 0;
  b.protocolFlags = wire::kProtoUseNoAdvProt;
  b.BoardNo = 7;
  for (std::size_t i = 0; i < wire::kStationSlots; ++i) {
    wire::StationEntry& s = b.stations[i];
    // Slot 7 carries the selected name. As slot 4 is emptied below, the station ends up at index 6
    // after reading.
    const std::string name = i == 7 ? "S&<\"'>\xC4\xE9 7" : "S " + std::to_string(i);
    CopyText(s.Name, wire::kTextChars, name.c_str());
    CopyText(s.Address, wire::kTextChars, ("host-" + std::to_string(i) + ".example").c_str());
    s.UsePort = static_cast<std::uint32_t>(i % 3);
    // 70000 does not fit a port: it is written as it stands and read as the default 7777.
    s.Port = i == 11 ? 70000u : 7000u + static_cast<std::uint32_t>(i);
  }
  // One slot without a name and one without an address are both unused, which leaves 512 - 2 = 510
  // stations.
  b.stations[4].Name[0] = '\0';
  b.stations[9].Address[0] = '\0';
  CopyText(b.stations[500].Name, wire::kTextChars, std::string(63, 'L').c_str());
}

TEST_F(RecordsXml, BusRecordsComeBackInTheFilesUnits) {
  for (const XmlRoundTrip& c : kXmlRoundTrips) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    const std::string name = logDevice_ + "-" + std::to_string(c.type);
    Record in(wire::kBusSize);
    FillRecord(*in, c);
    ASSERT_EQ_V(Write(in, name), kDataOk);
    // Filled with 0x2F, so that a field the reader forgets shows neither the value written nor a
    // zero.
    Record out(wire::kBusSize, 0x2F);
    ASSERT_EQ_V(Read(out, name), kDataOk);
    const wire::BusLayout& i = in->bus;
    const wire::BusLayout& o = out->bus;
    EXPECT_EQ_V(o.head.size, wire::kBusSize);
    EXPECT_EQ_V(o.head.ORPLEX_TYPE, c.type);
    EXPECT_EQ_V(o.head.cpType, c.cp);
    // The Ndi section is the PG/PC software's: nothing of the head is stored.
    EXPECT_EQ_V(o.head.flags, 0u);
    EXPECT_EQ_V(Field(o.head.SourceLogdev), "");
    EXPECT_EQ_V(o.UseDevPara, 1u) << "a boolean";
    EXPECT_EQ_V(o.noSoftEntry, 1u) << "stored inverted as 0/1";
    EXPECT_EQ_V(o.l4TimeoutMs, c.l4Out);
    EXPECT_EQ_V(o.bitRate, c.rateOut);
    EXPECT_EQ_V(o.TTR, c.ttrOut);
    EXPECT_EQ_V(o.TS_ADR, i.TS_ADR);
    EXPECT_EQ_V(o.HIGHEST_ADR, i.HIGHEST_ADR);
    EXPECT_EQ_V(o.Busparam, i.Busparam);
    EXPECT_EQ_V(o.Tslot, i.Tslot);
    EXPECT_EQ_V(o.MaxTsdr, i.MaxTsdr);
    EXPECT_EQ_V(o.MinTsdr, i.MinTsdr);
    EXPECT_EQ_V(o.Tset, i.Tset);
    EXPECT_EQ_V(o.Tqui, i.Tqui);
    EXPECT_EQ_V(o.tgap, i.tgap);
    EXPECT_EQ_V(o.Retries, i.Retries);
    EXPECT_EQ_V(o.MultiMasterNetwork, 1u);
    EXPECT_EQ_V(o.L4_Force_Dpt, 0u);
    EXPECT_EQ_V(o.protocolFlags, 0u) << "the protocol flags are not written";
    // Types without a board number leave the entry out, and the 7 of the record reads back as 0.
    EXPECT_EQ_V(o.BoardNo, (c.type == wire::kTypePrB || c.type == wire::kTypeSaia) ? 7u : 0u);
    if (c.type == wire::kTypeZVPro || c.type == wire::kTypeUnsupported) {
      // Used slots of all 512, in order, text byte for byte; a port above
      // 65535 (written as it stood) reads as the default, as in the registry.
      std::vector<const wire::StationEntry*> want;
      // Collects the slots the writer counts as used, with both a name and an address; their order
      // is the order expected in the file.
      for (const wire::StationEntry& s : i.stations) {
        if (s.Name[0] != '\0' && s.Address[0] != '\0') want.push_back(&s);
      }
      ASSERT_EQ_V(want.size(), 510u);
      for (std::size_t n = 0; n < wire::kStationSlots; ++n) {
        SCOPED_TRACE("slot " + std::to_string(n));
        const wire::StationEntry& s = o.stations[n];
        if (n < want.size()) {
          ASSERT_EQ_V(Field(s.Name), Field(want[n]->Name));
          ASSERT_EQ_V(Field(s.Address), Field(want[n]->Address));
          ASSERT_EQ_V(s.UsePort, want[n]->UsePort);
          // The expected port goes through the same rule as the reader's, so slot 11 with its
          // 70000 compares as 7777.
          ASSERT_EQ_V(s.Port, StationPortOrDefault(want[n]->Port));
        } else {
          ASSERT_EQ_V(Field(s.Name), "");
          ASSERT_EQ_V(s.Port, 7777u);
        }
      }
      EXPECT_EQ_V(Field(o.selectedName), Field(i.selectedName));
      // Found by name: slot 7 moves down by one because slot 4 is dropped before it.
      EXPECT_EQ_V(o.selectedStation, 6);
    } else {
      // No station list in the other types' files.
      EXPECT_EQ_V(Field(o.selectedName), "");
      EXPECT_EQ_V(o.selectedStation, 0);
      for (const wire::StationEntry& s : o.stations) ASSERT_EQ_V(s.Name[0], '\0');
    }
    EXPECT_TRUE(out.GuardIntact());
  }
}

// The first pass may round values, but its result has to be stable: 30000 becomes 29975, which is
// exactly 545 units and stays. Comparing all bytes catches fields that the other test does not
// name.
TEST_F(RecordsXml, WriteReadWriteReadIsStable) {
  for (const XmlRoundTrip& c : kXmlRoundTrips) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    const std::string name = logDevice_ + "-" + std::to_string(c.type);
    Record in(wire::kBusSize);
    FillRecord(*in, c);
    ASSERT_EQ_V(Write(in, name), kDataOk);
    Record first(wire::kBusSize);
    ASSERT_EQ_V(Read(first, name), kDataOk);
    ASSERT_EQ_V(Write(first, name), kDataOk);
    Record second(wire::kBusSize);
    ASSERT_EQ_V(Read(second, name), kDataOk);
    EXPECT_EQ_V(first.Bytes(), second.Bytes());
  }
}

// Saving to a full path and saving by device name have to give the same content, which is compared
// after reading each file back through its own function.
TEST_F(RecordsXml, UserCopiesShareTheFormat) {
  // The name itself contains blanks and several dots, none of which may be taken for the start of
  // the extension.
  const std::string copy = (XmlFolder() / "Zuvalon PRO Family.MPI.1.xml").string();
  Record in(wire::kBusSize);
  FillRecord(*in, kXmlRoundTrips[0]);
  ASSERT_EQ_V(OrvixPlexonWriteData64x(copy.c_str(), in.get()), kDataOk);
  Record viaPath(wire::kBusSize);
  ASSERT_EQ_V(OrvixPlexonReadData64x(copy.c_str(), viaPath.get()), kDataOk);
  ASSERT_EQ_V(Write(in, logDevice_), kDataOk);
  Record viaName(wire::kBusSize);
  ASSERT_EQ_V(Read(viaName, logDevice_), kDataOk);
  EXPECT_EQ_V(viaPath.Bytes(), viaName.Bytes());
}

const char kSoftPlcFile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<LogDevice DeviceID="*SIEQZ04" CP_TYPE="L2">
    <Ndi><ParameterBool><Name>OpenConnection</Name><Value>TRUE</Value></ParameterBool></Ndi>
    <Busparameter>
        <LocalSettings><ParameterInt><Name>L4_TIMEOUT</Name><Value>91</Value></ParameterInt></LocalSettings>
        <NetworkSettings/>
    </Busparameter>
</LogDevice>
)";

TEST_F(RecordsXml, SoftPlcTakesMemberZeroFromTheStationFile) {
  Put(kSoftPlcFile);
  recordstest::WriteFileText(XmlFolder() / kTramvexelFileName,
                             "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone='no' ?>\n"
                             "<Stations><AnyName DestAdr=\"192.168.5.5\"/><Station1 DestAdr=\"ignored\"/></Stations>");
  Record r(wire::kLargestSize, 0x71);
  ASSERT_EQ_V(Read(r, logDevice_), kDataOk);
  const wire::SoftPlcLayout& s = r->softPlc;
  EXPECT_EQ_V(s.head.size, wire::kSoftPlcSize);
  EXPECT_EQ_V(s.head.ORPLEX_TYPE, wire::kTypeTvx);
  // The file says L2, but a soft PLC record is always read as MPI.
  EXPECT_EQ_V(s.head.cpType, wire::kCpMPI) << "whatever the file says";
  EXPECT_EQ_V(s.head.flags, wire::kFlagOpenConnection);
  // The same units as for the bus types: 91 * 55 = 5005.
  EXPECT_EQ_V(s.l4TimeoutMs, 5005u);
  EXPECT_EQ_V(s.members[0].mpiAddress, 2);
  // The first element under Stations counts, whatever its name; the Station1 after it is not used.
  EXPECT_EQ_V(Field(s.members[0].ipAddress), "192.168.5.5");
  EXPECT_EQ_V(Field(s.members[1].ipAddress), "");
  EXPECT_EQ_V(r.Bytes()[wire::kSoftPlcSize], 0x71);

  // Without its time-out entry (or its station file) the defaults stand.
  Put(Without(kSoftPlcFile, "<ParameterInt><Name>L4_TIMEOUT</Name><Value>91</Value></ParameterInt>"));
  fs::remove(XmlFolder() / kTramvexelFileName);
  // Read into the same record, which still holds 5005 and the old address. The defaults seen below
  // must therefore have been set anew by this read.
  ASSERT_EQ_V(Read(r, logDevice_), kDataOk);
  EXPECT_EQ_V(r->softPlc.l4TimeoutMs, 5000u);
  EXPECT_EQ_V(Field(r->softPlc.members[0].ipAddress), "localhost");

  // Writing touches only the station file, which it makes anew.
  const std::string before = Text();
  Record w(wire::kSoftPlcSize);
  InitSoftPlcRecord(*w);
  CopyText(w->softPlc.members[0].ipAddress, wire::kTextChars, "10.9.8.7");
  // Neither this address nor the time-out below is stored: the station file holds only the
  // destination address.
  w->softPlc.members[0].mpiAddress = 5;
  w->softPlc.l4TimeoutMs = 1;
  ASSERT_EQ_V(Write(w, logDevice_), kDataOk);
  EXPECT_EQ_V(Text(), before);
  // The device has no file of its own. The write still succeeds and does not create one, since
  // only the shared station file is written.
  ASSERT_EQ_V(Write(w, logDevice_ + "-nofile"), kDataOk);
  EXPECT_FALSE(fs::exists(PgPcFile(logDevice_ + "-nofile")));
  const std::string station = recordstest::ReadFileText(XmlFolder() / kTramvexelFileName);
  EXPECT_NE(station.find("<Station0 DestAdr=\"10.9.8.7\""), std::string::npos);
  EXPECT_NE(station.find("encoding=\"ISO-8859-1\""), std::string::npos);
  ASSERT_EQ_V(Read(r, logDevice_), kDataOk);
  EXPECT_EQ_V(Field(r->softPlc.members[0].ipAddress), "10.9.8.7");
  EXPECT_EQ_V(r->softPlc.members[0].mpiAddress, 2) << "always 2 from the station file";
}

TEST_F(RecordsXml, StationMapFilesStopAtTheRecordsLimits) {
  // Types 6 and 7 share the English id "?": give type 6 one of its own.
  texts_[DeviceIdTextId(wire::kTypeTSIE)] = "*SIEQZ06";
  // Turns the soft PLC file into one of type 6. The NetworkSettings can stay empty, as the
  // stations come from the map file.
  Put(Replaced(Replaced(kSoftPlcFile, "*SIEQZ04", "*SIEQZ06"), "CP_TYPE=\"L2\"", "CP_TYPE=\"H1\""));
  std::string map = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone='no' ?>\n<Stations Selected=\"S1\">";
  // 600 stations are more than the 512 slots, and the Type attribute repeats the number so that
  // slot 511 can be recognized.
  for (int i = 0; i < 600; ++i) {
    map += "<Station" + std::to_string(i) + " Name=\"S" + std::to_string(i) + "\" Type=\"" + std::to_string(i) +
           "\"><MapList>";
    // Station 1 gets 20 maps where a station has room for 16; the others have one each.
    const int maps = i == 1 ? 20 : 1;
    for (int j = 0; j < maps; ++j) {
      map += "<Map" + std::to_string(j) + " SourceAdr=\"" + std::to_string(j + 1) +
             "\" DestAdr=\"d\" DestPort=\"102\" NetMask=\"-256\" DestNet=\"-1\"/>";
    }
    map += "</MapList></Station" + std::to_string(i) + ">";
  }
  map += "</Stations>";
  recordstest::WriteFileText(StationMapFile(), map);

  // The record is exactly as large as the layout, so a station or map too many would run into the
  // guard behind it.
  Record r(wire::kStationMapSize, 0x19);
  ASSERT_EQ_V(Read(r, logDevice_), kDataOk);
  const wire::StationMapLayout& m = r->stationMap;
  EXPECT_EQ_V(m.head.ORPLEX_TYPE, wire::kTypeTSIE);
  EXPECT_EQ_V(m.head.cpType, wire::kCpH1);
  EXPECT_EQ_V(m.head.flags, wire::kFlagOpenConnection);
  EXPECT_EQ_V(Field(m.Selected), "S1");
  EXPECT_EQ_V(Field(m.stations[511].Name), "S511");
  EXPECT_EQ_V(m.stations[511].Type, 511u);
  // SourceAdr is the map's number plus one, so the last slot, 15, holds 16.
  EXPECT_EQ_V(m.stations[1].maps[15].SourceAdr, 16u);
  // Masks and nets are written as signed numbers: -256 is 0xFFFFFF00 and -1 is 0xFFFFFFFF.
  EXPECT_EQ_V(m.stations[1].maps[0].NetMask, 0xFFFFFF00u);
  EXPECT_EQ_V(m.stations[1].maps[0].DestNet, 0xFFFFFFFFu);
  EXPECT_TRUE(r.GuardIntact()) << "stations 512..599 and maps 16..19 have no room";

  // Written back: only used stations and maps, numbered without gaps.
  Record w(wire::kStationMapSize);
  std::memcpy(w.get(), r.get(), wire::kStationMapSize);
  // Without its name station 0 is unused. All the others move up by one: S1 becomes Station0 and
  // S511 becomes Station510.
  w->stationMap.stations[0].Name[0] = '\0';
  // A source address of 0 marks a map as unused. Of the 16 maps 15 remain, and the last of them,
  // with SourceAdr 16, becomes Map14.
  w->stationMap.stations[1].maps[3].SourceAdr = 0;
  ASSERT_EQ_V(Write(w, logDevice_), kDataOk);
  const std::string text = recordstest::ReadFileText(StationMapFile());
  EXPECT_NE(text.find("<Station0 Name=\"S1\" Type=\"1\">"), std::string::npos);
  EXPECT_NE(text.find("<Station510 Name=\"S511\""), std::string::npos);
  // The blank after the number makes this match the whole element name.
  EXPECT_EQ_V(text.find("<Station511 "), std::string::npos);
  EXPECT_NE(text.find("<Map14 SourceAdr=\"16\" DestAdr=\"d\" DestPort=\"102\" NetMask=\"-256\" DestNet=\"-1\""),
            std::string::npos);
  EXPECT_EQ_V(text.find("<Map15 "), std::string::npos);
}

TEST_F(RecordsXml, TextGoesByteForByteWhateverTheDeclaration) {
  // A name in the Windows code page that ends in a byte a UTF-8 reading
  // would take for the start of a sequence, and one in UTF-8.
  const std::string ansi = "Anlage \xC4";
  // The same letter in two bytes. Both encodings go into one file, so whatever its declaration
  // says is wrong for one of the names, and still neither may be converted.
  const std::string utf8 = "Anlage \xC3\x84";
  Record r(wire::kBusSize);
  InitBusRecord(*r);
  r->head.ORPLEX_TYPE = wire::kTypeZVPro;
  r->head.cpType = wire::kCpMPI;
  CopyText(r->bus.stations[0].Name, wire::kTextChars, ansi.c_str());
  CopyText(r->bus.stations[0].Address, wire::kTextChars, "a");
  CopyText(r->bus.stations[1].Name, wire::kTextChars, utf8.c_str());
  CopyText(r->bus.stations[1].Address, wire::kTextChars, "b");
  CopyText(r->bus.selectedName, wire::kTextChars, ansi.c_str());
  ASSERT_EQ_V(Write(r, logDevice_), kDataOk);
  Record back(wire::kBusSize);
  ASSERT_EQ_V(Read(back, logDevice_), kDataOk);
  EXPECT_EQ_V(Field(back->bus.stations[0].Name), ansi);
  EXPECT_EQ_V(Field(back->bus.stations[1].Name), utf8);
  EXPECT_EQ_V(Field(back->bus.selectedName), ansi);
  // The selected name is compared byte by byte too, and it finds the station in slot 0.
  EXPECT_EQ_V(back->bus.selectedStation, 0);

  // A byte order mark and CR LF line ends, as Windows editors leave them.
  std::string withBom = "\xEF\xBB\xBF" + std::string(kProFamilyFile);
  // After the insertion the line feed stands at at + 1, so the search goes on from at + 2;
  // starting any earlier would find the same one again without end.
  for (std::size_t at = withBom.find('\n'); at != std::string::npos; at = withBom.find('\n', at + 2)) {
    withBom.insert(at, "\r");
  }
  Put(withBom);
  ASSERT_EQ_V(Read(back, logDevice_), kDataOk);
  // The record held "b" here from the read before, so this value has to come from the new file.
  EXPECT_EQ_V(Field(back->bus.stations[1].Address), "plc-b.local");
}

}  // namespace
