// Registry persistence of the records: write-then-read of every layout with
// the registry's own units, keys written by hand as the PG/PC software leaves
// them, and failures that must change nothing else. Natively against the
// registry stand-in, under wine against the prefix's registry.
#include "properties/records/registry_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "properties/records/data_results.h"
#include "records_fixture.h"
#include "tests/support/trace_capture.h"

namespace {

using namespace records;
using platform::RegAccess;
using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;
using recordstest::Field;
using recordstest::Record;

// A bus record with a value of its own in every field, stations included.
void FillBus(wire::SetInitData& r, std::uint32_t type, std::uint32_t cp) {
  std::memset(&r, 0, wire::kBusSize);
  wire::BusLayout& b = r.bus;
  b.head.size = wire::kBusSize;
  b.head.ORPLEX_TYPE = type;
  b.head.cpType = cp;
  b.UseDevPara = 5;
  b.noSoftEntry = 1;
  b.l4TimeoutMs = 30000;
  b.bitRate = 187500;
  b.TS_ADR = 5;
  b.HIGHEST_ADR = 63;
  b.Busparam = 2;
  b.Tslot = 1234;
  b.MaxTsdr = 222;
  b.MinTsdr = 33;
  b.Tset = 44;
  b.Tqui = 5;
  b.tgap = 6;
  b.Retries = 7;
  b.TTR = 9984;
  b.selectedStation = 3;
  CopyText(b.selectedName, wire::kTextChars, "Station 7");
  b.MultiMasterNetwork = 1;
  b.L4_Force_Dpt = 0;
  b.protocolFlags = wire::kProtoUseNoAdvProt | wire::kProtoUseNoBusparaChk;
  b.BoardNo = 7;
  for (std::size_t i = 0; i < wire::kStationSlots; ++i) {
    wire::StationEntry& s = b.stations[i];
    CopyText(s.Name, wire::kTextChars, ("Station " + std::to_string(i)).c_str());
    CopyText(s.Address, wire::kTextChars, ("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256)).c_str());
    s.UsePort = i % 3;
    s.Port = 7000 + static_cast<std::uint32_t>(i);
  }
  b.stations[4].Name[0] = '\0';     // an unused slot in the middle
  b.stations[9].Address[0] = '\0';  // a name without an address
  b.stations[11].Port = 70000;      // no port: reads as 7777
}

// One write-then-read case: the converted fields with the values the stores'
// rules predict; every other field must come back as it went out.
struct RoundTrip {
  std::uint32_t type;
  const char* cpText;
  std::uint32_t cp;
  std::uint32_t l4, l4Registry, l4Xml;
  std::uint32_t rate, rateOut;
  std::uint32_t ttr, ttrOut;
  std::uint32_t noSoftEntry, mmn, l4ForceDpt, board;
};

// Time-outs go in 55 ms units: the registry reads 0 as 10000 ms, up to 1999
// as units, 2000..100000 as milliseconds, anything above as 10000 ms; the XML
// files read every value as units. Rates go as Baudrate codes (31250 and
// 375000 have none: 187500). TTR goes in 256-bit-time units rounded up; 0 and
// 65536 units or more read as 65536.
const RoundTrip kRoundTrips[] = {
    {1, "MPI", wire::kCpMPI, 30000, 29975, 29975, 187500, 187500, 9984, 9984, 0, 0, 0, 7},
    {2, "PPI", wire::kCpPPI, 30001, 29975, 29975, 31250, 187500, 9985, 10240, 0, 1, 0, 9},
    {3, "L2", wire::kCpL2, 54, 10000, 0, 45450, 45450, 0, 65536, 1, 0, 1, 10},
    {5, "L2", wire::kCpL2, 110000, 2000, 110000, 375000, 187500, 65536u * 256u, 65536, 1, 2, 2, 3},
    {7, "MPI", wire::kCpMPI, 5500000, 100000, 5500000, 12000000, 12000000, 256, 256, 0, 1, 1, 0},
    {8, "MPI", wire::kCpMPI, 6000000, 10000, 5999950, 9600, 9600, 0xFFFFFFFFu, 65536, 1, 0, 0, 4},
    {9, "PPI", wire::kCpPPI, 109945, 109945, 109945, 19200, 19200, 16776960, 16776960, 0, 1, 1, 12},
};

// Public, so that the tables' functions can prepare keys.
class RecordsRegistry : public recordstest::RecordsTest {
 public:
  Record WriteRoundTripRecord(const RoundTrip& c) {
    Record in(wire::kBusSize);
    FillBus(*in, c.type, c.cp);
    wire::BusLayout& b = in->bus;
    b.l4TimeoutMs = c.l4;
    b.bitRate = c.rate;
    b.TTR = c.ttr;
    b.noSoftEntry = c.noSoftEntry;
    b.MultiMasterNetwork = c.mmn;
    b.L4_Force_Dpt = c.l4ForceDpt;
    b.BoardNo = c.board;
    return in;
  }

  int Read(Record& r, const std::string& name) { return OrvixPlexonReadDataFromRegistry(name.c_str(), r.get()); }
  int Write(Record& r, const std::string& name) { return OrvixPlexonWriteDataToRegistry(name.c_str(), r.get()); }

  RegKey OpenKey(const std::string& sub = "") {
    RegKey key;
    std::string path = std::string(kLogDevicesKey) + "\\" + logDevice_;
    if (!sub.empty()) path += "\\" + sub;
    EXPECT_EQ_V(RegKey::Open(RegRoot::LocalMachine, path, RegAccess::ReadWrite, key), RegStatus::Ok) << path;
    return key;
  }

  // A complete bus key as the PG/PC software writes it.
  RegKey CompleteBusKey(std::uint32_t type = 2, const char* cp = "MPI") {
    RegKey key = CreateLogDeviceKey(logDevice_, type, cp);
    const std::pair<const char*, const char*> values[] = {
        {"UseDevPara", "1"}, {"SOFT_ENTRY", "YES"}, {"TS_ADR", "0"},    {"L4_TIMEOUT", "545"},
        {"Baudrate", "3"},   {"HIGHEST_ADR", "31"}, {"Busparam", "0"},  {"Tslot", "415"},
        {"MaxTsdr", "60"},   {"MinTsdr", "20"},     {"Tset", "12"},     {"Tqui", "0"},
        {"tgap", "5"},       {"Retries", "2"},      {"TTR", "39"}};
    for (const auto& [name, text] : values) SetSz(key, name, text);
    RegKey stations;
    EXPECT_EQ_V(key.CreateSubKey("Stations", RegAccess::ReadWrite, stations), RegStatus::Ok);
    SetSz(stations, "Selected", "");
    return key;
  }
};

// Used slots first, in order; every slot after them cleared as an unused
// slot reads: names empty, UsePort 0, the default port.
void ExpectStationsCompacted(const wire::BusLayout& got, const std::vector<const wire::StationEntry*>& want) {
  for (std::size_t i = 0; i < wire::kStationSlots; ++i) {
    SCOPED_TRACE("slot " + std::to_string(i));
    const wire::StationEntry& s = got.stations[i];
    if (i < want.size()) {
      EXPECT_EQ_V(Field(s.Name), Field(want[i]->Name));
      EXPECT_EQ_V(Field(s.Address), Field(want[i]->Address));
    } else {
      ASSERT_EQ_V(Field(s.Name), "");
      ASSERT_EQ_V(Field(s.Address), "");
      ASSERT_EQ_V(s.UsePort, 0u);
      ASSERT_EQ_V(s.Port, kDefaultStationPort);
    }
  }
}

// One case per type: the hive is read and written whole for every value,
// so all types in one test take minutes under the sanitizers.
class RecordsRegistryRoundTrip : public RecordsRegistry, public ::testing::WithParamInterface<RoundTrip> {};

INSTANTIATE_TEST_SUITE_P(Types, RecordsRegistryRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip>& param) {
                           return "Type" + std::to_string(param.param.type);
                         });

TEST_P(RecordsRegistryRoundTrip, BusRecordsComeBackInTheRegistrysUnits) {
  const RoundTrip& c = GetParam();
  const std::string name = logDevice_ + "-" + std::to_string(c.type);
  RegKey key = CreateLogDeviceKey(name, c.type, c.cpText);
  Record in = WriteRoundTripRecord(c);
  ASSERT_EQ_V(Write(in, name), kDataOk);

  Record out(wire::kBusSize);
  ASSERT_EQ_V(Read(out, name), kDataOk);
  const wire::BusLayout& i = in->bus;
  const wire::BusLayout& o = out->bus;
  EXPECT_EQ_V(o.head.size, wire::kBusSize);
  EXPECT_EQ_V(o.head.ORPLEX_TYPE, c.type);
  EXPECT_EQ_V(o.head.cpType, c.cp);
  EXPECT_EQ_V(o.head.flags, 0u);
  EXPECT_EQ_V(Field(o.head.SourceLogdev), "");
  EXPECT_EQ_V(o.UseDevPara, i.UseDevPara);
  // "NO" for a set flag; the lite adapter never enters softly.
  EXPECT_EQ_V(o.noSoftEntry, (c.type == wire::kTypeZV || c.noSoftEntry != 0) ? 1u : 0u);
  EXPECT_EQ_V(o.l4TimeoutMs, c.l4Registry);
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
  // "YES" only for 1; a forced DP entry forces several masters.
  EXPECT_EQ_V(o.L4_Force_Dpt, c.l4ForceDpt == 1 ? 1u : 0u);
  EXPECT_EQ_V(o.MultiMasterNetwork, (c.mmn == 1 || c.l4ForceDpt == 1) ? 1u : 0u);
  // UseNoBusparaChk is never written; UseNoAdvProt is.
  EXPECT_EQ_V(o.protocolFlags, wire::kProtoUseNoAdvProt);
  EXPECT_EQ_V(o.BoardNo, c.board <= 9 ? c.board : 0u);
  EXPECT_EQ_V(Field(o.selectedName), "Station 7");

  // Only the first 32 slots go to the registry, the unnamed one not at
  // all; a name without address comes back with an empty address.
  std::vector<const wire::StationEntry*> want;
  for (std::size_t n = 0; n < kRegistryStations; ++n) {
    if (i.stations[n].Name[0] != '\0') want.push_back(&i.stations[n]);
  }
  ExpectStationsCompacted(o, want);
  for (std::size_t n = 0; n < want.size(); ++n) {
    SCOPED_TRACE("slot " + std::to_string(n));
    EXPECT_EQ_V(o.stations[n].UsePort, want[n]->UsePort != 0 ? 1u : 0u);
    EXPECT_EQ_V(o.stations[n].Port, want[n]->Port <= 65535 ? want[n]->Port : 7777u);
  }
  EXPECT_EQ_V(o.selectedStation, 6) << "index of \"Station 7\" after the unused slot 4";
  EXPECT_TRUE(out.GuardIntact());

  // Type and CP type belong to the key, not the record.
  RegKey realKey;
  ASSERT_EQ_V(RegKey::Open(RegRoot::LocalMachine, std::string(kLogDevicesKey) + "\\" + name, RegAccess::Read,
                         realKey),
            RegStatus::Ok);
  EXPECT_EQ_V(GetSz(realKey, "Type"), std::to_string(c.type));
  EXPECT_EQ_V(GetSz(realKey, "CP_TYPE"), std::string(c.cpText));
  EXPECT_EQ_V(GetSz(realKey, "UseNoBusparaChk"), std::nullopt);
  EXPECT_EQ_V(GetSz(realKey, "L4_TIMEOUT"), std::to_string(c.l4 / 55));
}

// A record read once writes back as it reads. The one exception is the
// registry's own time-out rule: a value read as 10000 ms (for 0 units or out
// of range) or as plain milliseconds (2000..100000) is no multiple of 55 ms,
// so the next round trip rounds it down once; from then on it stays.
TEST_P(RecordsRegistryRoundTrip, WriteReadWriteReadIsStable) {
  const RoundTrip& c = GetParam();
  const std::string name = logDevice_ + "-" + std::to_string(c.type);
  CreateLogDeviceKey(name, c.type, c.cpText);
  Record in = WriteRoundTripRecord(c);
  ASSERT_EQ_V(Write(in, name), kDataOk);
  Record first(wire::kBusSize);
  ASSERT_EQ_V(Read(first, name), kDataOk);
  ASSERT_EQ_V(Write(first, name), kDataOk);
  Record second(wire::kBusSize);
  ASSERT_EQ_V(Read(second, name), kDataOk);
  EXPECT_EQ_V(second->bus.l4TimeoutMs, first->bus.l4TimeoutMs / 55 * 55);
  first->bus.l4TimeoutMs = second->bus.l4TimeoutMs;
  EXPECT_EQ_V(first.Bytes(), second.Bytes());
  ASSERT_EQ_V(Write(second, name), kDataOk);
  Record third(wire::kBusSize);
  ASSERT_EQ_V(Read(third, name), kDataOk);
  EXPECT_EQ_V(second.Bytes(), third.Bytes());
}

TEST_F(RecordsRegistry, SoftPlcMembersComeBackWithoutRackAndSlot) {
  RegKey key = CreateLogDeviceKey(logDevice_, wire::kTypeTvx, "MPI");
  Record in(wire::kSoftPlcSize);
  InitSoftPlcRecord(*in);
  wire::SoftPlcLayout& s = in->softPlc;
  s.l4TimeoutMs = 12345;
  s.members[0] = wire::BusMemberEntry{};  // member 0 unused: its values go
  for (std::size_t n : {1u, 3u, 15u}) {
    s.members[n].mpiAddress = static_cast<std::uint16_t>(n + 2);
    CopyText(s.members[n].ipAddress, wire::kTextChars, ("192.168.1." + std::to_string(n)).c_str());
    s.members[n].rack = 1;
    s.members[n].slot = 2;
  }
  ASSERT_EQ_V(Write(in, logDevice_), kDataOk);
  RegKey bus = OpenKey("Bus");
  EXPECT_EQ_V(GetSz(bus, "Rack03"), "1");
  EXPECT_EQ_V(GetSz(bus, "MPIAddress00"), std::nullopt);

  Record out(wire::kLargestSize, 0xEE);
  ASSERT_EQ_V(Read(out, logDevice_), kDataOk);
  const wire::SoftPlcLayout& o = out->softPlc;
  EXPECT_EQ_V(o.head.size, wire::kSoftPlcSize);
  EXPECT_EQ_V(o.head.cpType, wire::kCpMPI);
  EXPECT_EQ_V(o.l4TimeoutMs, 12320u) << "224 units of 55 ms";
  EXPECT_EQ_V(o.memberSlots, 16u);
  // Member 0 keeps its defaults, as nothing is stored for it.
  EXPECT_EQ_V(o.members[0].mpiAddress, 2);
  EXPECT_EQ_V(Field(o.members[0].ipAddress), "localhost");
  for (std::size_t n = 1; n < wire::kMemberSlots; ++n) {
    SCOPED_TRACE(n);
    const bool used = n == 1 || n == 3 || n == 15;
    EXPECT_EQ_V(o.members[n].mpiAddress, used ? n + 2 : 0u);
    EXPECT_EQ_V(Field(o.members[n].ipAddress), used ? "192.168.1." + std::to_string(n) : "");
    EXPECT_EQ_V(o.members[n].rack, 0);
    EXPECT_EQ_V(o.members[n].slot, 0);
  }
  EXPECT_EQ_V(out.Bytes()[wire::kSoftPlcSize], 0xEE) << "nothing beyond the layout";

  // Written again as read, it reads the same.
  Record again(wire::kSoftPlcSize);
  std::memcpy(again.get(), out.get(), wire::kSoftPlcSize);
  ASSERT_EQ_V(Write(again, logDevice_), kDataOk);
  Record second(wire::kLargestSize, 0xEE);
  ASSERT_EQ_V(Read(second, logDevice_), kDataOk);
  EXPECT_EQ_V(out.Bytes(), second.Bytes());
}

TEST_F(RecordsRegistry, StationMapRecordsLiveInTheirFile) {
  RegKey key = CreateLogDeviceKey(logDevice_, wire::kTypeTSIE, "H1");
  Record in(wire::kStationMapSize);
  InitStationMapRecord(*in);
  wire::StationMapLayout& m = in->stationMap;
  CopyText(m.Selected, wire::kTextChars, "North");
  CopyText(m.stations[0].Name, wire::kTextChars, "North");
  m.stations[0].Type = 0xFFFFFFFE;
  m.stations[0].maps[0] = wire::MapEntry{0x0A000001, {}, 102, 0xFFFFFF00, 0xC0A80000};
  CopyText(m.stations[0].maps[0].DestAdr, wire::kTextChars, "plc.example");
  m.stations[0].maps[5].SourceAdr = 7;  // comes back as the second map
  CopyText(m.stations[2].Name, wire::kTextChars, "South");  // comes back as the second station
  ASSERT_EQ_V(Write(in, logDevice_), kDataOk);
  ASSERT_TRUE(recordstest::fs::exists(StationMapFile()));
  EXPECT_EQ_V(GetSz(OpenKey(), "L4_TIMEOUT"), std::nullopt) << "the key is not touched";

  Record out(wire::kLargestSize, 0x33);
  ASSERT_EQ_V(Read(out, logDevice_), kDataOk);
  const wire::StationMapLayout& o = out->stationMap;
  EXPECT_EQ_V(o.head.size, wire::kStationMapSize);
  EXPECT_EQ_V(o.head.ORPLEX_TYPE, wire::kTypeTSIE);
  EXPECT_EQ_V(o.head.cpType, wire::kCpH1);
  EXPECT_EQ_V(o.timeoutMs, 5000u);
  EXPECT_EQ_V(Field(o.Selected), "North");
  EXPECT_EQ_V(Field(o.stations[0].Name), "North");
  EXPECT_EQ_V(o.stations[0].Type, 0xFFFFFFFEu);
  EXPECT_EQ_V(o.stations[0].maps[0].SourceAdr, 0x0A000001u);
  EXPECT_EQ_V(Field(o.stations[0].maps[0].DestAdr), "plc.example");
  EXPECT_EQ_V(o.stations[0].maps[0].DestPort, 102);
  EXPECT_EQ_V(o.stations[0].maps[0].NetMask, 0xFFFFFF00u);
  EXPECT_EQ_V(o.stations[0].maps[0].DestNet, 0xC0A80000u);
  EXPECT_EQ_V(o.stations[0].maps[1].SourceAdr, 7u);
  EXPECT_EQ_V(Field(o.stations[1].Name), "South");
  EXPECT_EQ_V(Field(o.stations[2].Name), "");

  // Without the name of the loaded type's file there is nowhere to write.
  SetStationMapLogDevice("");
  EXPECT_EQ_V(Write(in, logDevice_), kDataWriteFailed);
  SetStationMapLogDevice("..");
  EXPECT_EQ_V(Write(in, logDevice_), kDataWriteFailed);
}

// Keys written by hand: one value changed (or removed) from a complete key.
TEST_F(RecordsRegistry, HandWrittenValuesFollowTheRegistrysRules) {
  // The record's fields are packed: read them through functions, not
  // member pointers.
  using Get = std::uint32_t (*)(const wire::BusLayout&);
  const Get l4 = [](const wire::BusLayout& b) { return b.l4TimeoutMs; };
  const Get ttr = [](const wire::BusLayout& b) { return b.TTR; };
  const Get rate = [](const wire::BusLayout& b) { return b.bitRate; };
  const Get soft = [](const wire::BusLayout& b) { return b.noSoftEntry; };
  const Get board = [](const wire::BusLayout& b) { return b.BoardNo; };
  const Get useDev = [](const wire::BusLayout& b) { return b.UseDevPara; };
  struct Case {
    const char* value;
    const char* text;
    std::uint32_t type;
    Get field;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"L4_TIMEOUT", "545", 2, l4, 29975},
      {"L4_TIMEOUT", "0", 2, l4, 10000},
      {"L4_TIMEOUT", "1999", 2, l4, 109945},
      {"L4_TIMEOUT", "2000", 2, l4, 2000},
      {"L4_TIMEOUT", "100000", 2, l4, 100000},
      {"L4_TIMEOUT", "100001", 2, l4, 10000},
      {"L4_TIMEOUT", "-5", 2, l4, 10000},
      {"TTR", "39", 2, ttr, 9984},
      {"TTR", "0", 2, ttr, 65536},
      {"TTR", "65536", 2, ttr, 65536},
      {"TTR", "65535", 2, ttr, 16776960},
      {"Baudrate", "7", 2, rate, 1500000},
      {"Baudrate", "1500000", 2, rate, 1500000},
      {"Baudrate", "5", 2, rate, 187500},
      {"Baudrate", "31250", 2, rate, 187500},
      {"SOFT_ENTRY", "no", 2, soft, 1},
      {"SOFT_ENTRY", "SEARCH_BAUD", 2, soft, 1},
      {"SOFT_ENTRY", "0", 2, soft, 1},
      {"SOFT_ENTRY", "YES", 2, soft, 0},
      {"SOFT_ENTRY", "off", 2, soft, 0},
      {"SOFT_ENTRY", "YES", 1, soft, 1},
      {"BoardNo", "9", 5, board, 9},
      {"BoardNo", "12", 5, board, 0},
      {"BoardNo", "-1", 5, board, 0},
      {"UseDevPara", "  42abc", 2, useDev, 42},
      {"UseDevPara", "99999999999", 2, useDev, 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " = " + c.text + ", type " + std::to_string(c.type));
    RegKey key = CompleteBusKey(c.type);
    SetSz(key, c.value, c.text);
    Record r(wire::kBusSize);
    ASSERT_EQ_V(Read(r, logDevice_), kDataOk);
    EXPECT_EQ_V(c.field(r->bus), c.expected);
    EXPECT_EQ_V(r->bus.HIGHEST_ADR, 31) << "read from the key, not defaults";
    records::DeleteRegKeyTree(RegRoot::LocalMachine, kLogDevicesKey, logDevice_.c_str());
  }
}

TEST_F(RecordsRegistry, OptionalValuesAndTheirDefaults) {
  struct Case {
    const char* mmn;   // null: missing
    const char* l4fd;  // null: missing
    const char* advProt;
    const char* noChk;
    std::uint32_t mmnOut, l4fdOut, flagsOut;
  };
  const Case cases[] = {
      {"NO", "YES", "YES", "yes", 1, 1, wire::kProtoUseNoAdvProt | wire::kProtoUseNoBusparaChk},
      {"NO", nullptr, nullptr, nullptr, 1, 1, 0},
      {nullptr, "no", "Yes", "NO", 1, 0, wire::kProtoUseNoAdvProt},
      {"yes", "off", "1", nullptr, 1, 0, 0},
      {"NO", "NO", nullptr, "YES", 0, 0, wire::kProtoUseNoBusparaChk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mmn ? c.mmn : "-") + "/" + (c.l4fd ? c.l4fd : "-"));
    RegKey key = CompleteBusKey();
    const std::pair<const char*, const char*> values[] = {
        {"MultiMasterNetwork", c.mmn}, {"L4_Force_Dpt", c.l4fd}, {"UseNoAdvProt", c.advProt}, {"UseNoBusparaChk", c.noChk}};
    for (const auto& [name, text] : values) {
      if (text != nullptr) SetSz(key, name, text);
    }
    Record r(wire::kBusSize, 0);
    r->bus.protocolFlags = 0x100;  // bits the registry does not hold stay
    ASSERT_EQ_V(Read(r, logDevice_), kDataOk);
    EXPECT_EQ_V(r->bus.MultiMasterNetwork, c.mmnOut);
    EXPECT_EQ_V(r->bus.L4_Force_Dpt, c.l4fdOut);
    EXPECT_EQ_V(r->bus.protocolFlags, c.flagsOut | 0x100);
    records::DeleteRegKeyTree(RegRoot::LocalMachine, kLogDevicesKey, logDevice_.c_str());
  }
}

TEST_F(RecordsRegistry, MissingOrUnreadableBusValuesGiveTheDefaults) {
  // The defaults look for the rate read so far (Baudrate "3": 187500) in
  // the profile's rows; before it is read the buffer's bytes count.
  struct Case {
    const char* what;
    void (*spoil)(const RegKey& key, const RegKey& stations);
    std::uint32_t rateSoFar;
  };
  const Case cases[] = {
      {"TTR missing", [](const RegKey& k, const RegKey&) { k.DeleteValue("TTR"); }, 187500},
      {"UseDevPara missing", [](const RegKey& k, const RegKey&) { k.DeleteValue("UseDevPara"); }, 0x44444444},
      {"Tset a DWORD",
       [](const RegKey& k, const RegKey&) { k.SetValue("Tset", platform::kRegDword, std::vector<std::uint8_t>{1, 0, 0, 0}); },
       187500},
      {"Tslot longer than 128 bytes",
       [](const RegKey& k, const RegKey&) { SetSz(k, "Tslot", std::string(128, '1')); }, 187500},
      {"Selected missing", [](const RegKey&, const RegKey& s) { s.DeleteValue("Selected"); }, 187500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegKey key = CompleteBusKey(8, "L2");
    SetSz(key, "HIGHEST_ADR", "99");
    RegKey stations;
    ASSERT_EQ_V(key.OpenSubKey("Stations", RegAccess::ReadWrite, stations), RegStatus::Ok);
    SetSz(stations, "Name00", "A");
    SetSz(stations, "Address00", "1.2.3.4");
    c.spoil(key, stations);
    RegRoot root = RegRoot::LocalMachine;
    RegKey ndi;
    ASSERT_EQ_V(key.CreateSubKey("NDi", RegAccess::ReadWrite, ndi), RegStatus::Ok);
    SetSz(ndi, "OpenConnection", "YES");
    SetSz(ndi, "SourceLogdev", "Source device");

    Record r(wire::kLargestSize, 0x44);
    ASSERT_EQ_V(Read(r, logDevice_), kDataOk);
    // Type 8 becomes the lite adapter; L2 keeps profile 1.
    Record want(wire::kBusSize);
    want->head.ORPLEX_TYPE = wire::kTypeTRL;
    want->head.cpType = wire::kCpL2;
    want->bus.bitRate = c.rateSoFar;
    SetRecordDefaults(*want);
    EXPECT_EQ_V(r->head.size, wire::kBusSize);
    EXPECT_EQ_V(r->head.ORPLEX_TYPE, wire::kTypeZV);
    EXPECT_EQ_V(r->bus.HIGHEST_ADR, 126);
    EXPECT_EQ_V(r->bus.stations[0].Name[0], '\0');
    // The NDi values outlive the defaults.
    EXPECT_EQ_V(r->head.flags, wire::kFlagOpenConnection);
    EXPECT_EQ_V(Field(r->head.SourceLogdev), "Source device");
    std::vector<std::uint8_t> got = r.Bytes();
    std::vector<std::uint8_t> expected = want.Bytes();
    got.resize(wire::kBusSize);
    std::memset(got.data() + 12, 0, 68);  // head flags and source compared above
    EXPECT_EQ_V(got, expected);
    EXPECT_EQ_V(r.Bytes()[wire::kBusSize], 0x44);
    records::DeleteRegKeyTree(root, kLogDevicesKey, logDevice_.c_str());
  }
}

// A library device's key names its device by TS_ADR alone: without a
// number there it names none and is refused with the key in the trace;
// when another value is missing and the defaults take the record, the
// number it holds stays (the defaults would make it device 0).
TEST_F(RecordsRegistry, LibraryDeviceWithoutItsNumberIsRefusedAndKeepsItUnderTheDefaults) {
  struct Case {
    const char* what;
    const char* tsAdr;  // null: the value is deleted
    bool spoil;         // another mandatory value deleted
    int result;
    int device;
  };
  const Case cases[] = {
      {"no TS_ADR", nullptr, false, kDataNoDeviceNumber, 0},
      {"empty TS_ADR", "", false, kDataNoDeviceNumber, 0},
      {"TS_ADR of letters", "x1", false, kDataNoDeviceNumber, 0},
      {"TS_ADR 256", "256", false, kDataNoDeviceNumber, 0},
      {"TS_ADR 0", "0", false, kDataOk, 0},
      {"TS_ADR 12", "12", false, kDataOk, 12},
      {"TS_ADR 12, Tslot missing", "12", true, kDataOk, 12},
      {"no TS_ADR, Tslot missing", nullptr, true, kDataNoDeviceNumber, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TraceCapture trace;
    RegKey key = CompleteBusKey(8, "MPI");
    if (c.tsAdr == nullptr) {
      key.DeleteValue("TS_ADR");
    } else {
      SetSz(key, "TS_ADR", c.tsAdr);
    }
    if (c.spoil) key.DeleteValue("Tslot");
    Record r(wire::kLargestSize);
    EXPECT_EQ_V(Read(r, logDevice_), c.result);
    if (c.result == kDataOk) {
      EXPECT_EQ_V(r->bus.TS_ADR, c.device);
    } else {
      const std::string line = "OrvixPlexonReadDataFromRegistry: FEHLER Wert " + std::string(kLogDevicesKey) + "\\" +
                               logDevice_ + "\\TS_ADR konnte nicht gelesen werden!";
      const std::vector<std::string> lines = trace.Lines();
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    records::DeleteRegKeyTree(RegRoot::LocalMachine, kLogDevicesKey, logDevice_.c_str());
  }
  // Another bus type without it reads the default own address.
  RegKey key = CompleteBusKey(9, "MPI");
  key.DeleteValue("TS_ADR");
  Record r(wire::kLargestSize);
  EXPECT_EQ_V(Read(r, logDevice_), kDataOk);
  EXPECT_EQ_V(r->bus.TS_ADR, 0);
}

TEST_F(RecordsRegistry, StationsOfHandWrittenKeys) {
  RegKey key = CompleteBusKey();
  RegKey stations;
  ASSERT_EQ_V(key.OpenSubKey("Stations", RegAccess::ReadWrite, stations), RegStatus::Ok);
  SetSz(stations, "Selected", "Second");
  // n = 03: a station; n = 05: a name without an address takes no slot;
  // n = 07: selected, port too big; n = 32 lies beyond the registry's 32.
  SetSz(stations, "Name03", "First");
  SetSz(stations, "Address03", "10.0.0.3");
  SetSz(stations, "UsePort03", "yes");
  SetSz(stations, "Port03", "102");
  SetSz(stations, "Name05", "NoAddress");
  SetSz(stations, "UsePort05", "YES");
  SetSz(stations, "Name07", "Second");
  SetSz(stations, "Address07", std::string(80, 'h'));
  SetSz(stations, "Port07", "65536");
  SetSz(stations, "Name32", "Beyond");
  SetSz(stations, "Address32", "10.0.0.32");

  Record r(wire::kBusSize, 0x11);
  ASSERT_EQ_V(Read(r, logDevice_), kDataOk);
  const wire::BusLayout& b = r->bus;
  EXPECT_EQ_V(Field(b.selectedName), "Second");
  EXPECT_EQ_V(b.selectedStation, 1);
  EXPECT_EQ_V(Field(b.stations[0].Name), "First");
  EXPECT_EQ_V(Field(b.stations[0].Address), "10.0.0.3");
  EXPECT_EQ_V(b.stations[0].UsePort, 1u);
  EXPECT_EQ_V(b.stations[0].Port, 102u);
  EXPECT_EQ_V(Field(b.stations[1].Name), "Second");
  EXPECT_EQ_V(Field(b.stations[1].Address), std::string(63, 'h'));
  EXPECT_EQ_V(b.stations[1].UsePort, 0u);
  EXPECT_EQ_V(b.stations[1].Port, 7777u);
  // Slots after the last station are cleared, whatever the buffer held.
  ExpectStationsCompacted(b, {&b.stations[0], &b.stations[1]});
  EXPECT_EQ_V(b.head.size, wire::kBusSize) << "the caller's capacity";

  // Without a selected name that matches, no station is selected.
  SetSz(stations, "Selected", "Nobody");
  ASSERT_EQ_V(Read(r, logDevice_), kDataOk);
  EXPECT_EQ_V(b.selectedStation, -1);
  // Without the Stations key the list is empty and nothing selected.
  stations.Close();
  EXPECT_TRUE(records::DeleteRegKeyTree(RegRoot::LocalMachine,
                                        (std::string(kLogDevicesKey) + "\\" + logDevice_).c_str(), "Stations"));
  std::memset(r->bus.stations, 0x11, sizeof r->bus.stations);
  ASSERT_EQ_V(Read(r, logDevice_), kDataOk);
  EXPECT_EQ_V(b.selectedStation, -1);
  ExpectStationsCompacted(b, {});
  EXPECT_EQ_V(b.HIGHEST_ADR, 31) << "the bus values stand";
}

// The offset of the first byte in which two records differ: a readable
// failure where whole buffers would print tens of kilobytes.
constexpr std::size_t kNoDifference = static_cast<std::size_t>(-1);
std::size_t FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return std::min(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return i;
  }
  return kNoDifference;
}

// One logical device, written to the registry and to a PG/PC file, reads
// back the same from both, unused station slots included.
TEST_F(RecordsRegistry, BothStoresReadOneDeviceTheSame) {
  Record in(wire::kBusSize);
  wire::BusLayout& b = in->bus;
  b.head.ORPLEX_TYPE = wire::kTypeZVPro;
  b.head.cpType = wire::kCpMPI;
  SetDefaultBusParameters(*in);
  for (wire::StationEntry& s : b.stations) ClearStation(s);
  b.l4TimeoutMs = 29975;
  b.noSoftEntry = 1;
  b.TS_ADR = 3;
  CopyText(b.selectedName, wire::kTextChars, "South");
  const char* const names[] = {"North", "South", "East"};
  for (std::size_t i = 0; i < 3; ++i) {
    CopyText(b.stations[i].Name, wire::kTextChars, names[i]);
    CopyText(b.stations[i].Address, wire::kTextChars, ("10.1.1." + std::to_string(i)).c_str());
    b.stations[i].UsePort = i == 1 ? 1 : 0;
    b.stations[i].Port = 7000 + static_cast<std::uint32_t>(i);
  }
  b.selectedStation = 1;

  CreateLogDeviceKey(logDevice_, wire::kTypeZVPro, "MPI");
  ASSERT_EQ_V(Write(in, logDevice_), kDataOk);
  ASSERT_EQ_V(OrvixPlexonWriteData64(logDevice_.c_str(), in.get()), kDataOk);

  // The registry leaves the head's flags and source device (without an NDi
  // key) and the protocol bits it does not hold to the caller: only those
  // start cleared.
  Record fromRegistry(wire::kBusSize, 0x5A);
  fromRegistry->head.flags = 0;
  fromRegistry->bus.protocolFlags = 0;
  std::memset(fromRegistry->head.SourceLogdev, 0, wire::kTextChars);
  Record fromFile(wire::kBusSize, 0xA5);
  ASSERT_EQ_V(Read(fromRegistry, logDevice_), kDataOk);
  ASSERT_EQ_V(OrvixPlexonReadData64(logDevice_.c_str(), fromFile.get()), kDataOk);
  EXPECT_EQ_V(fromRegistry->bus.stations[3].Port, kDefaultStationPort);
  EXPECT_EQ_V(FirstDifference(fromRegistry.Bytes(), fromFile.Bytes()), kNoDifference);
  EXPECT_EQ_V(FirstDifference(fromRegistry.Bytes(), in.Bytes()), kNoDifference);
}

TEST_F(RecordsRegistry, WritingAnEmptySlotRemovesItsNameAndAddressOnly) {
  CreateLogDeviceKey(logDevice_, 2, "MPI");
  Record r(wire::kBusSize);
  FillBus(*r, 2, wire::kCpMPI);
  ASSERT_EQ_V(Write(r, logDevice_), kDataOk);
  r->bus.stations[5].Name[0] = '\0';
  ASSERT_EQ_V(Write(r, logDevice_), kDataOk);
  RegKey stations = OpenKey("Stations");
  EXPECT_EQ_V(GetSz(stations, "Name05"), std::nullopt);
  EXPECT_EQ_V(GetSz(stations, "Address05"), std::nullopt);
  EXPECT_EQ_V(GetSz(stations, "UsePort05"), "YES");
  EXPECT_EQ_V(GetSz(stations, "Port05"), "7005");
  EXPECT_EQ_V(GetSz(stations, "Name31"), "Station 31");
  EXPECT_EQ_V(GetSz(stations, "Name32"), std::nullopt) << "only 32 stations are written";
  EXPECT_EQ_V(GetSz(stations, "UsePort02"), "YES");
  EXPECT_EQ_V(GetSz(stations, "UsePort03"), "NO");
}

TEST_F(RecordsRegistry, NdiValuesSetTheHeadAndNeverClearIt) {
  RegKey key = CompleteBusKey();
  RegKey ndi;
  ASSERT_EQ_V(key.CreateSubKey("Ndi", RegAccess::ReadWrite, ndi), RegStatus::Ok);
  struct Case {
    const char* openConnection;
    const char* source;
    std::uint32_t flagsIn, flagsOut;
    std::string sourceOut;
  };
  const std::string longSource(100, 's');
  const Case cases[] = {
      {"YES", "Dev A", 0x10, 0x11, "Dev A"},
      {"yes", nullptr, 0x10, 0x10, "kept"},  // exactly "YES" only
      {"NO", longSource.c_str(), 0x01, 0x01, std::string(63, 's')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.openConnection);
    SetSz(ndi, "OpenConnection", c.openConnection);
    ndi.DeleteValue("SourceLogdev");
    if (c.source != nullptr) SetSz(ndi, "SourceLogdev", c.source);
    Record r(wire::kBusSize);
    r->head.flags = c.flagsIn;
    CopyText(r->head.SourceLogdev, wire::kTextChars, "kept");
    ASSERT_EQ_V(Read(r, logDevice_), kDataOk);
    EXPECT_EQ_V(r->head.flags, c.flagsOut);
    EXPECT_EQ_V(Field(r->head.SourceLogdev), c.sourceOut);
  }
}

TEST_F(RecordsRegistry, ReadFailuresChangeNothingBeyondTheHead) {
  struct Case {
    const char* what;
    std::uint32_t capacity;
    int result;
    void (*prepare)(RecordsRegistry& t);
  };
  const Case cases[] = {
      {"no key", wire::kLargestSize, kDataKeyNotOpened, [](RecordsRegistry&) {}},
      {"no Type", wire::kLargestSize, kDataNoTypeValue,
       [](RecordsRegistry& t) { t.CompleteBusKey().DeleteValue("Type"); }},
      {"Type a DWORD", wire::kLargestSize, kDataNoTypeValue,
       [](RecordsRegistry& t) {
         t.CompleteBusKey().SetValue("Type", platform::kRegDword, std::vector<std::uint8_t>{2, 0, 0, 0});
       }},
      {"no CP_TYPE", wire::kLargestSize, kDataNoCpTypeValue,
       [](RecordsRegistry& t) { t.CompleteBusKey().DeleteValue("CP_TYPE"); }},
      {"unknown CP_TYPE", wire::kLargestSize, kDataUnknownCpTypeValue,
       [](RecordsRegistry& t) { SetSz(t.CompleteBusKey(), "CP_TYPE", "mpi"); }},
      {"below the head", wire::kHeadSize - 1, kDataBadSize, [](RecordsRegistry& t) { t.CompleteBusKey(); }},
      {"head only", wire::kHeadSize, kDataBadSize, [](RecordsRegistry& t) { t.CompleteBusKey(); }},
      {"bus layout cut", wire::kBusSize - 1, kDataBadSize, [](RecordsRegistry& t) { t.CompleteBusKey(); }},
      {"soft PLC cut", wire::kSoftPlcSize - 1, kDataBadSize,
       [](RecordsRegistry& t) { t.CreateLogDeviceKey(t.logDevice_, wire::kTypeTvx, "MPI"); }},
      {"station map cut", wire::kStationMapSize - 1, kDataBadSize,
       [](RecordsRegistry& t) { t.CreateLogDeviceKey(t.logDevice_, wire::kTypeTSIE, "H1"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare(*this);
    Record r(c.capacity, 0x99);
    const std::vector<std::uint8_t> before = r.Bytes();
    EXPECT_EQ_V(Read(r, logDevice_), c.result);
    const std::vector<std::uint8_t> after = r.Bytes();
    // Only head fields may have changed, and only when the head fits.
    const std::size_t from = c.capacity < wire::kHeadSize ? 0 : wire::kHeadSize;
    EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(from), before.end(),
                           after.begin() + static_cast<std::ptrdiff_t>(from)));
    if (c.capacity < wire::kHeadSize) {
      EXPECT_EQ_V(before, after);
    }
    EXPECT_EQ_V(r->head.size, c.capacity);
    EXPECT_TRUE(r.GuardIntact());
    if (c.result == kDataUnknownCpTypeValue) {
      EXPECT_EQ_V(r->head.cpType, wire::kCpNone);
    }
    records::DeleteRegKeyTree(RegRoot::LocalMachine, kLogDevicesKey, logDevice_.c_str());
  }
  EXPECT_EQ_V(OrvixPlexonReadDataFromRegistry(logDevice_.c_str(), nullptr), kDataNoRecord);
}

TEST_F(RecordsRegistry, HostileNamesReachNoOtherKey) {
  // A key that a name with separators would reach if it were taken as a path.
  RegKey victim = CreateLogDeviceKey(logDevice_, 2, "MPI");
  RegKey inner;
  ASSERT_EQ_V(victim.CreateSubKey("Inner", RegAccess::ReadWrite, inner), RegStatus::Ok);
  SetSz(inner, "Type", "2");
  SetSz(inner, "CP_TYPE", "MPI");
  const std::string names[] = {logDevice_ + "\\Inner", "..\\" + logDevice_, logDevice_ + "\\", "",
                               "tab\tname", std::string(256, 'n'), ".."};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.substr(0, 60));
    Record r(wire::kBusSize, 0x66);
    const std::vector<std::uint8_t> before = r.Bytes();
    EXPECT_EQ_V(Read(r, name), kDataBadName);
    EXPECT_EQ_V(r.Bytes(), before);
    Record w(wire::kBusSize);
    FillBus(*w, 2, wire::kCpMPI);
    EXPECT_EQ_V(Write(w, name), kDataBadName);
  }
  EXPECT_EQ_V(OrvixPlexonReadDataFromRegistry(nullptr, Record(wire::kBusSize).get()), kDataBadName);
  EXPECT_EQ_V(GetSz(inner, "UseDevPara"), std::nullopt) << "the inner key was not written";
  EXPECT_EQ_V(GetSz(victim, "UseDevPara"), std::nullopt);
}

TEST_F(RecordsRegistry, WriteFailures) {
  Record r(wire::kBusSize);
  FillBus(*r, 2, wire::kCpMPI);
  // The writer never creates a logical device.
  EXPECT_EQ_V(Write(r, logDevice_), kDataKeyNotOpened);
  RegKey parent;
  ASSERT_EQ_V(RegKey::Create(RegRoot::LocalMachine, kLogDevicesKey, RegAccess::Read, parent), RegStatus::Ok);
  RegKey missing;
  EXPECT_EQ_V(parent.OpenSubKey(logDevice_, RegAccess::Read, missing), RegStatus::NotFound);

  RegKey key = CreateLogDeviceKey(logDevice_, 2, "MPI");
  for (std::uint32_t size : {wire::kBusSize - 1, wire::kBusSize + 1, wire::kLargestSize}) {
    r->head.size = size;
    EXPECT_EQ_V(Write(r, logDevice_), kDataBadSize) << size;
  }
  Record soft(wire::kSoftPlcSize);
  InitSoftPlcRecord(*soft);
  soft->head.size = wire::kSoftPlcSize + 1;
  EXPECT_EQ_V(Write(soft, logDevice_), kDataBadSize);
  Record map(wire::kStationMapSize);
  InitStationMapRecord(*map);
  map->head.size = wire::kStationMapSize - 1;
  EXPECT_EQ_V(Write(map, logDevice_), kDataBadSize);
  EXPECT_FALSE(recordstest::fs::exists(StationMapFile()));
  EXPECT_EQ_V(GetSz(key, "UseDevPara"), std::nullopt) << "nothing written";
  EXPECT_EQ_V(OrvixPlexonWriteDataToRegistry(logDevice_.c_str(), nullptr), kDataNoRecord);

  // A value that cannot be written fails the call.
  r->head.size = wire::kBusSize;
  if (platform::SetRegistryWriteFailureForTest(3)) {
    EXPECT_EQ_V(Write(r, logDevice_), kDataWriteFailed);
    EXPECT_EQ_V(GetSz(key, "TS_ADR"), "5") << "values before the failure stay";
    EXPECT_EQ_V(GetSz(key, "L4_TIMEOUT"), std::nullopt);
    ASSERT_TRUE(platform::SetRegistryWriteFailureForTest(0));
    Record s(wire::kSoftPlcSize);
    InitSoftPlcRecord(*s);
    EXPECT_EQ_V(Write(s, logDevice_), kDataWriteFailed);
  }
  EXPECT_EQ_V(Write(r, logDevice_), kDataOk);
  EXPECT_EQ_V(GetSz(key, "L4_TIMEOUT"), "545");
}

TEST_F(RecordsRegistry, ADamagedStoreFailsTheReadAndKeepsTheRecord) {
  if (platform::GetKnownFolder(platform::KnownFolder::RegistryStore).empty()) {
    GTEST_SKIP() << "the Win32 registry has no store file of ours";
  }
  CompleteBusKey();
  const recordstest::fs::path hive =
      recordstest::fs::path(platform::GetKnownFolder(platform::KnownFolder::RegistryStore)) /
      (sizeof(void*) == 8 ? "HKLM64.hive" : "HKLM32.hive");
  std::string bytes = recordstest::ReadFileText(hive);
  ASSERT_FALSE(bytes.empty());
  bytes.resize(bytes.size() / 2);
  recordstest::WriteFileText(hive, bytes);
  Record r(wire::kBusSize, 0x21);
  const std::vector<std::uint8_t> before = r.Bytes();
  EXPECT_EQ_V(Read(r, logDevice_), kDataKeyNotOpened);
  EXPECT_EQ_V(r.Bytes(), before);
  Record w(wire::kBusSize);
  FillBus(*w, 2, wire::kCpMPI);
  EXPECT_EQ_V(Write(w, logDevice_), kDataKeyNotOpened);
  EXPECT_EQ_V(recordstest::ReadFileText(hive), bytes);
  createdKeys_.clear();  // nothing to clean in a damaged store
}

}  // namespace
