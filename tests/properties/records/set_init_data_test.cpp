// The record's defaults: golden bytes of every interface type's defaults and
// the bus defaults by CP type, profile and former bit rate.
#include "properties/records/set_init_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "properties/records/working_records.h"
#include "records_fixture.h"

namespace {

using namespace records;
using recordstest::Record;

// Spaces only group the digits and are dropped first, so "9F01 3C" gives the bytes 9F, 01, 3C.
// Digits are taken in pairs; a single one left at the end is ignored.
std::vector<std::uint8_t> Hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits += c;
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Returns count bytes starting at from. The range must lie within the record's bytes, which is not
// checked. The bytes are kept in one local so that both iterators belong to the same vector.
std::vector<std::uint8_t> Slice(const Record& r, std::size_t from, std::size_t count) {
  const std::vector<std::uint8_t> all = r.Bytes();
  return std::vector<std::uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(from),
                                   all.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The range runs from from up to, but not including, to: an end position, where Slice takes a
// count. An empty range counts as zero.
bool AllZero(const Record& r, std::size_t from, std::size_t to) {
  const std::vector<std::uint8_t> all = r.Bytes();
  return std::all_of(all.begin() + static_cast<std::ptrdiff_t>(from),
                     all.begin() + static_cast<std::ptrdiff_t>(to), [](std::uint8_t b) { return b == 0; });
}

// Bytes 80..133 of the bus layout (UseDevPara up to BoardNo).
std::string BusGolden(const char* noSoft, const char* rate, const char* hsa, const char* profile,
                      const char* timing, const char* ttr) {
  // The pieces are laid end to end in little-endian order and add up to 54 bytes. The fixed
  // 30750000 is 0x7530, the timeout of 30000 ms; the single 00 before hsa is the station address.
  // The caller's pieces must keep their widths: 4 bytes for noSoft, rate and ttr, 1 for hsa, 2 for
  // profile and 10 for timing, or all that follows shifts.
  return std::string("01000000") + noSoft + "30750000" + rate + "00" + hsa + profile + timing + ttr +
         "00000000 01000000 01000000 00000000 00000000";
}

// Timing bytes 100..109: Tslot, MaxTsdr, MinTsdr (LE16), Tset, Tqui, tgap, Retries.
const char kMpi187500[] = "9F01 3C00 1400 0C 00 05 02";
// Read as little-endian: Tslot 100, MaxTsdr 60, MinTsdr 22, Tset 2, Tqui 0, tgap 10, Retries 1,
// the same numbers as the 19200 PPI rows of the bus table below.
const char kPpi19200[] = "6400 3C00 1600 02 00 0A 01";
// Tslot 300, MaxTsdr 150, MinTsdr 12. The record has the maximum before the minimum; BusCase below
// lists them the other way round.
const char kDp1500000[] = "2C01 9600 0C00 01 00 0A 01";

// 128 hex digits are the 64 bytes 16..79, between the head and the layout.
const std::string kHeadZeros(128, '0');  // SourceLogdev

TEST(RecordDefaults, GoldenBytesOfEveryType) {
  // 6CDC0200 is 0x2DC6C, or 187500, and 00270000 is 0x2700, a TTR of 9984. The next string differs
  // only in its noSoftEntry.
  const std::string mpiType1 = BusGolden("01000000", "6CDC0200", "1F", "0000", kMpi187500, "00270000");
  const std::string mpiNoSoftEntry = BusGolden("00000000", "6CDC0200", "1F", "0000", kMpi187500, "00270000");
  // 88130000 is 5000. The digits from 6C spell "localhost", 9 bytes, and the 110 zeros add 55
  // more, which fills a text field of 64 bytes.
  const std::string softPlc = "88130000 10000000 0200 6C6F63616C686F7374" + std::string(110, '0') + "0000 0000";
  const std::string stationMap = "88130000" + std::string(128, '0');
  struct Case {
    // The inputs. The strings below are the expected result, in which type and CP type may differ:
    // type 10 with CP 2 comes out as type 1 with CP 2.
    std::uint32_t type, cp;
    std::string head;    // bytes 0..15
    std::string layout;  // bytes from 80
    std::uint32_t size;
  };
  const Case cases[] = {
      // Types 0 and above 6 become the lite adapter; CP types 0 and above 4 MPI.
      {0, 0, "C6100100 01000000 02000000 00000000", mpiType1, wire::kBusSize},
      {1, 1, "C6100100 01000000 01000000 00000000",
       BusGolden("01000000", "004B0000", "1F", "0500", kPpi19200, "00640000"), wire::kBusSize},
      {2, 3, "C6100100 02000000 03000000 00000000",
       BusGolden("00000000", "60E31600", "7E", "0100", kDp1500000, "336D0000"), wire::kBusSize},
      {3, 1, "C6100100 03000000 01000000 00000000",
       BusGolden("01000000", "004B0000", "1F", "0500", kPpi19200, "00640000"), wire::kBusSize},
      {4, 1, "B8040000 04000000 02000000 00000000", softPlc, wire::kSoftPlcSize},
      // H1 makes an MPI record.
      {5, 4, "C6100100 05000000 02000000 00000000", mpiNoSoftEntry, wire::kBusSize},
      {6, 2, "94480A00 06000000 04000000 00000000", stationMap, wire::kStationMapSize},
      {7, 5, "C6100100 01000000 02000000 00000000", mpiType1, wire::kBusSize},
      {8, 2, "C6100100 01000000 02000000 00000000", mpiType1, wire::kBusSize},
      {9, 3, "C6100100 01000000 03000000 00000000",
       BusGolden("01000000", "60E31600", "7E", "0100", kDp1500000, "336D0000"), wire::kBusSize},
      {10, 2, "C6100100 01000000 02000000 00000000", mpiType1, wire::kBusSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " cp " + std::to_string(c.cp));
    // Whatever the buffer held before: the defaults replace all of it.
    Record r(wire::kLargestSize, 0x5A);
    // Written after the 0x5A fill, because SetRecordDefaults reads these fields before it replaces
    // them.
    r->head.ORPLEX_TYPE = c.type;
    r->head.cpType = c.cp;
    // Rate and profile are inputs as well, since the bus defaults depend on the former ones. Zero
    // stands for none; left at 0x5A5A they would be an arbitrary former setting.
    r->bus.bitRate = 0;
    r->bus.Busparam = 0;
    SetRecordDefaults(*r);
    EXPECT_EQ_V(Slice(r, 0, 16), Hex(c.head));
    EXPECT_EQ_V(Slice(r, 16, 64), Hex(kHeadZeros));
    const std::vector<std::uint8_t> layout = Hex(c.layout);
    EXPECT_EQ_V(Slice(r, 80, layout.size()), layout);
    EXPECT_TRUE(AllZero(r, 80 + layout.size(), c.size)) << "the rest of the layout is cleared";
    // A layout as long as the whole buffer has no byte behind it to look at.
    if (c.size < r.capacity()) {
      EXPECT_EQ_V(r.Bytes()[c.size], 0x5A) << "nothing beyond the layout";
    }
    // Asks with the type now in the record, not the one put in: 0 and those above 6 have become 1
    // by then.
    EXPECT_EQ_V(LayoutSizeOfType(r->head.ORPLEX_TYPE), c.size);
  }
}

TEST(RecordDefaults, WorkingRecordsOfTheDllStartUp) {
  Record bus(wire::kBusSize, 0x5A);
  InitBusRecord(*bus);
  // Just the size is filled in here; type and CP type stay 0, unlike after SetRecordDefaults.
  EXPECT_EQ_V(Slice(bus, 0, 16), Hex("C6100100 00000000 00000000 00000000"));
  EXPECT_EQ_V(bus->bus.MultiMasterNetwork, 1u);
  EXPECT_EQ_V(bus->bus.L4_Force_Dpt, 1u);
  // The two flags are checked above and then cleared, so that one sweep from byte 4, behind the
  // size, can show that nothing else was set.
  bus->bus.MultiMasterNetwork = bus->bus.L4_Force_Dpt = 0;
  EXPECT_TRUE(AllZero(bus, 4, wire::kBusSize));

  Record soft(wire::kSoftPlcSize, 0x5A);
  InitSoftPlcRecord(*soft);
  Record softDefaults(wire::kSoftPlcSize);
  softDefaults->head.ORPLEX_TYPE = wire::kTypeTvx;
  SetRecordDefaults(*softDefaults);
  // The buffers started with different contents, so equal bytes also show that the init function
  // leaves none of the old ones behind.
  EXPECT_EQ_V(soft.Bytes(), softDefaults.Bytes());

  Record map(wire::kStationMapSize, 0x5A);
  InitStationMapRecord(*map);
  EXPECT_EQ_V(Slice(map, 0, 16), Hex("94480A00 06000000 04000000 00000000"));
  EXPECT_EQ_V(map->stationMap.timeoutMs, 5000u);
  // 84 is the 16 bytes of the head, 64 of the device name and 4 of the timeout.
  EXPECT_TRUE(AllZero(map, 84, wire::kStationMapSize));
  EXPECT_TRUE(bus.GuardIntact() && soft.GuardIntact() && map.GuardIntact());
}

// Each working record holds what its init function gives, whatever it held
// before; there are eight bus records, no ninth.
TEST(RecordDefaults, WorkingRecordsAreSetUpTogether) {
  std::memset(&WorkingSoftPlcRecord(), 0x5A, wire::kSoftPlcSize);
  // Each record is spoiled first. Otherwise records set up by an earlier call would pass even if
  // InitWorkingRecords did nothing.
  for (std::size_t i = 0; i < kWorkingBusRecords; ++i) std::memset(WorkingBusRecord(i), 0x5A, wire::kBusSize);
  std::memset(&WorkingStationMapRecord(), 0x5A, wire::kStationMapSize);
  InitWorkingRecords();

  // The size is passed in because the three layouts differ in length behind the same record type.
  auto bytes = [](const wire::SetInitData& r, std::uint32_t size) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
    return std::vector<std::uint8_t>(p, p + size);
  };
  Record soft(wire::kSoftPlcSize);
  InitSoftPlcRecord(*soft);
  EXPECT_EQ_V(bytes(WorkingSoftPlcRecord(), wire::kSoftPlcSize), soft.Bytes());
  Record bus(wire::kBusSize);
  InitBusRecord(*bus);
  for (std::size_t i = 0; i < kWorkingBusRecords; ++i) {
    ASSERT_NE(WorkingBusRecord(i), nullptr) << i;
    EXPECT_EQ_V(bytes(*WorkingBusRecord(i), wire::kBusSize), bus.Bytes()) << i;
  }
  // The index equal to the count is the first invalid one and has to give null, not a pointer past
  // the records.
  EXPECT_EQ_V(WorkingBusRecord(kWorkingBusRecords), nullptr);
  Record map(wire::kStationMapSize);
  InitStationMapRecord(*map);
  EXPECT_EQ_V(bytes(WorkingStationMapRecord(), wire::kStationMapSize), map.Bytes());
}

// One row of the bus table: the record's fields before the call, then the values expected after
// it. The rows are filled by position, so the order of the members must not change.
struct BusCase {
  const char* what;
  std::uint32_t type, cp, profile, rate;
  // Expected:
  std::uint32_t cpOut, profileOut, rateOut, hsa, ttr, noSoftEntry;
  std::uint16_t tslot, minTsdr, maxTsdr;
  std::uint8_t tset, tqui, gap, retries;
};

TEST(RecordDefaults, BusDefaultsFollowCpTypeProfileAndFormerRate) {
  // An example: type 2 with CP 1 and rate 500000 comes out as profile 5 at 19200 with the timing
  // of that rate, because PPI has no 500000. With CP 3 and profile 3 the same 500000 is kept.
  const BusCase cases[] = {
      {"L2 keeps profile 3 and its 500000 row", 5, 3, 3, 500000, 3, 3, 500000, 126, 36406, 0, 1000, 81, 360, 80, 0, 30, 1},
      {"L2 with profile 0 takes DP", 5, 3, 0, 1500000, 3, 1, 1500000, 126, 27955, 0, 300, 12, 150, 1, 0, 10, 1},
      {"L2 with profile 5 takes DP", 5, 3, 5, 1500000, 3, 1, 1500000, 126, 27955, 0, 300, 12, 150, 1, 0, 10, 1},
      {"L2 rate without a row takes 1500000", 5, 3, 3, 3000000, 3, 3, 1500000, 126, 60784, 0, 3000, 151, 980, 240, 0, 50, 1},
      {"MPI: HSA 31 and TTR from it", 2, 2, 4, 1500000, 2, 0, 1500000, 31, 9984, 0, 420, 20, 60, 12, 0, 5, 2},
      {"MPI rate without a row takes 187500", 2, 2, 0, 45450, 2, 0, 187500, 31, 9984, 0, 415, 20, 60, 12, 0, 5, 2},
      {"PPI of type 2, no rate", 2, 1, 0, 0, 1, 5, 19200, 31, 25600, 1, 100, 22, 60, 2, 0, 10, 1},
      {"PPI keeps 9600", 2, 1, 0, 9600, 1, 5, 9600, 31, 25600, 1, 300, 22, 60, 2, 0, 10, 1},
      {"PPI keeps 187500", 2, 1, 0, 187500, 1, 5, 187500, 31, 25600, 1, 415, 20, 60, 12, 0, 5, 2},
      {"PPI of 500000 takes 19200", 2, 1, 0, 500000, 1, 5, 19200, 31, 25600, 1, 100, 22, 60, 2, 0, 10, 1},
      {"PPI of type 5 enters softly", 5, 1, 0, 19200, 1, 5, 19200, 31, 25600, 0, 100, 22, 60, 2, 0, 10, 1},
      {"PPI of type 7 does not", 7, 1, 0, 19200, 1, 5, 19200, 31, 25600, 1, 100, 22, 60, 2, 0, 10, 1},
      {"type 1 never enters softly", 1, 3, 1, 1500000, 3, 1, 1500000, 126, 27955, 1, 300, 12, 150, 1, 0, 10, 1},
      {"H1 becomes MPI", 3, 4, 3, 500000, 2, 0, 187500, 31, 9984, 0, 415, 20, 60, 12, 0, 5, 2},
      {"CP 0 becomes MPI", 3, 0, 3, 187500, 2, 0, 187500, 31, 9984, 0, 415, 20, 60, 12, 0, 5, 2},
  };
  for (const BusCase& c : cases) {
    SCOPED_TRACE(c.what);
    Record r(wire::kBusSize, 0x77);
    r->head.ORPLEX_TYPE = c.type;
    r->head.cpType = c.cp;
    r->bus.Busparam = static_cast<std::uint16_t>(c.profile);
    r->bus.bitRate = c.rate;
    SetDefaultBusParameters(*r);
    const wire::BusLayout& b = r->bus;
    EXPECT_EQ_V(b.head.size, wire::kBusSize);
    // The type stays as given, even 7, which SetRecordDefaults would turn into 1.
    EXPECT_EQ_V(b.head.ORPLEX_TYPE, c.type);
    EXPECT_EQ_V(b.head.cpType, c.cpOut);
    EXPECT_EQ_V(b.head.flags, 0u);
    EXPECT_EQ_V(b.Busparam, c.profileOut);
    EXPECT_EQ_V(b.bitRate, c.rateOut);
    EXPECT_EQ_V(b.HIGHEST_ADR, c.hsa);
    EXPECT_EQ_V(b.TTR, c.ttr);
    EXPECT_EQ_V(b.noSoftEntry, c.noSoftEntry);
    EXPECT_EQ_V(b.Tslot, c.tslot);
    EXPECT_EQ_V(b.MinTsdr, c.minTsdr);
    EXPECT_EQ_V(b.MaxTsdr, c.maxTsdr);
    EXPECT_EQ_V(b.Tset, c.tset);
    EXPECT_EQ_V(b.Tqui, c.tqui);
    EXPECT_EQ_V(b.tgap, c.gap);
    EXPECT_EQ_V(b.Retries, c.retries);
    // From here on the expected values are the same for each row, whatever the type, profile or
    // rate.
    EXPECT_EQ_V(b.UseDevPara, 1u);
    EXPECT_EQ_V(b.l4TimeoutMs, 30000u);
    EXPECT_EQ_V(b.TS_ADR, 0);
    EXPECT_EQ_V(b.MultiMasterNetwork, 1u);
    EXPECT_EQ_V(b.L4_Force_Dpt, 1u);
    EXPECT_EQ_V(b.selectedStation, 0);
    // Starts at protocolFlags and runs to the end of the record, so the 0x77 fill must be gone
    // there too.
    EXPECT_TRUE(AllZero(r, offsetof(wire::BusLayout, protocolFlags), wire::kBusSize)) << "flags, board, stations cleared";
    EXPECT_TRUE(r.GuardIntact());
  }
}

TEST(RecordDefaults, TextFieldsAreCutAndTerminated) {
  char field[wire::kTextChars];
  std::memset(field, 'x', sizeof field);
  const std::string longText(100, 'a');
  // 100 characters into a field of 64: 63 are kept and the last place takes the terminating zero.
  CopyText(field, sizeof field, longText.c_str());
  EXPECT_EQ_V(std::string(field), std::string(63, 'a'));
  // A null source empties the field instead of leaving the old text.
  CopyText(field, sizeof field, nullptr);
  EXPECT_EQ_V(std::string(field), "");
  std::memset(field, 'y', sizeof field);
  // The field is full of 'y' without a zero, so the length has to stop at the given capacity and
  // not read on.
  EXPECT_EQ_V(TextLength(field, sizeof field), wire::kTextChars) << "an unterminated field ends at its capacity";
}

}  // namespace
