// The classic adapter parameter dialog's rules without windows: adapter kind
// and firmware version from the information block, what the firmware offers,
// the bus settings of a download per profile, the static IP checks, the
// firmware file of a kind and the progress percentage.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/address_rule.h"
#include "base/bus_timing.h"
#include "config/model/classic_para_rules.h"
#include "tests/support/scratch_root.h"

namespace {

namespace classic = adapterclients::classic;
using config::ClassicKind;

// An information block with the type text at 8 and the version text at 16.
classic::ZVAdapterInfo Info(const char* type, const char* version) {
  classic::ZVAdapterInfo info{};
  auto* block = reinterpret_cast<std::uint8_t*>(&info);
  // The terminating zero is not copied. A type text stops after 8 bytes and so can't run into the
  // version at 16; a shorter one is ended by the zeros the block starts with.
  std::memcpy(block + 8, type, std::min<std::size_t>(std::strlen(type), 8));
  std::memcpy(block + 16, version, std::min<std::size_t>(std::strlen(version), 16));
  return info;
}

// The first octet goes into the lowest byte: Ip(192, 168, 1, 10) is 0x0A01A8C0. The last octet is
// made unsigned before the shift, since 128 or more shifted by 24 does not fit a signed int.
std::uint32_t Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return a | (b << 8) | (c << 16) | (static_cast<std::uint32_t>(d) << 24);
}

// The part after the dot is read as a decimal number with leading zeros, so "V1.049" gives 49 and
// stays just below the DHCP limit that "V1.050" reaches. DHCP does not simply start at a version:
// the first generation has it at 1.50 but not at 2.0. The type text is compared with its case, and
// a version without digits yields 0.0.
TEST(ClassicParaRules, KindVersionAndWhatTheFirmwareOffers) {
  struct Row {
    const char* type;
    const char* version;
    ClassicKind kind;
    std::int32_t major, minor;
    bool dhcp, autodetect;
  } rows[] = {
      {"ZV-MPI", "V1.049", ClassicKind::FirstGeneration, 1, 49, false, false},
      {"ZV-MPI", "V1.050", ClassicKind::FirstGeneration, 1, 50, true, false},
      {"ZV-MPI", "V2.000", ClassicKind::FirstGeneration, 2, 0, false, false},
      {"ZV5", "V1.099", ClassicKind::Variant50, 1, 99, false, false},
      {"ZV50", "V2.010", ClassicKind::Variant50, 2, 10, true, true},
      {"ZV50", "V3.1", ClassicKind::Variant50, 3, 0, true, true},
      {"ZV", "V2.050", ClassicKind::Other, 2, 50, false, false},
      {"zv-mpi", "V2.050", ClassicKind::Other, 2, 50, false, false},
      {"XZV-", "V1.050", ClassicKind::Other, 1, 50, false, false},
      {"ZV-MPI", "", ClassicKind::FirstGeneration, 0, 0, false, false},
      {"ZV-MPI", "Vx.yz", ClassicKind::FirstGeneration, 0, 0, false, false},
  };
  for (const Row& r : rows) {
    const classic::ZVAdapterInfo info = Info(r.type, r.version);
    const std::string what = std::string(r.type) + " " + r.version;
    EXPECT_EQ(config::ClassicKindOf(info), r.kind) << what;
    const config::ClassicFirmwareVersion v = config::ClassicVersionDigits(info);
    EXPECT_EQ(v.major, r.major) << what;
    EXPECT_EQ(v.minor, r.minor) << what;
    // The expected kind goes in here, not the one read from the block, so a wrong kind fails its
    // own check without upsetting these two.
    EXPECT_EQ(config::ClassicDhcpPossible(r.kind, v), r.dhcp) << what;
    EXPECT_EQ(config::ClassicAutodetectPossible(r.kind, v), r.autodetect) << what;
    EXPECT_EQ(config::ClassicVersionText(reinterpret_cast<const std::uint8_t*>(&info)), r.version)
        << what;
  }
}

TEST(ClassicParaRules, VersionReadersStayInsideTheBlock) {
  // Digits up to the block's last byte and a version text without a zero.
  classic::ZVAdapterInfo info{};
  // With no byte that isn't a digit, only the readers' own limits can stop them. Nine digits is
  // the most that fits here: 999999999 is a valid int32, while ten nines would overflow it.
  std::memset(&info, '9', sizeof info);
  const config::ClassicFirmwareVersion v = config::ClassicVersionDigits(info);
  EXPECT_EQ(v.major, 999999999);
  EXPECT_EQ(v.minor, 999999999);
  EXPECT_EQ(config::ClassicVersionText(reinterpret_cast<const std::uint8_t*>(&info)),
            std::string(16, '9'));
  EXPECT_EQ(config::ClassicVersionText(nullptr), "");
}

TEST(ClassicParaRules, BusSettingsPerProfile) {
  const std::int32_t rate187 = 187500;
  const std::int32_t rate15m = 1500000;
  const std::int32_t index187 = bus::RateToBaudIndex(rate187, bus::kProfileMpi);
  const std::int32_t index15m = bus::RateToBaudIndex(rate15m, bus::kProfileDp);
  // If both rates had the same index, the rows below could not tell whether the baud byte came
  // from the chosen rate or from the block's starting content.
  ASSERT_NE(index187, index15m);
  constexpr std::uint32_t kEditedTtr = 77777;
  struct Row {
    const char* what;
    std::uint32_t startTtr;  // the block as read
    // The values stand in the order own address, highest address, profile, rate, autodetect.
    // Profile 0 is MPI, 1 is DP and 4 is the user's own.
    config::ClassicBusChoice choice;
    std::uint8_t baudByte;
    std::uint32_t ttr;      // expected in the block
    std::uint8_t blockOwn;  // expected own address in the block
  } rows[] = {
      // MPI's TTR follows the highest address: (HSA + 8) * 256.
      {"MPI from the table", kEditedTtr, {3, 31, 0, rate187, false}, std::uint8_t(index187),
       (31 + 8) * 256, 3},
      {"DP with autodetect", kEditedTtr, {4, 63, 1, rate15m, true}, config::kAutodetectBaudByte,
       bus::BusTimingTable[1][index15m].ttr, 4},
      // The user's timing stays, but the chosen addresses reach the block.
      {"user profile keeps its timing", kEditedTtr, {5, 126, 4, rate15m, false},
       std::uint8_t(bus::RateToBaudIndex(rate15m, 4)), kEditedTtr, 5},
      {"user profile with autodetect", kEditedTtr, {5, 126, 4, rate15m, true},
       config::kAutodetectBaudByte, kEditedTtr, 5},
      {"user profile never set takes DP", 0, {6, 126, 4, rate15m, false},
       std::uint8_t(bus::RateToBaudIndex(rate15m, 4)),
       bus::BusTimingTable[1][bus::RateToBaudIndex(rate15m, 4)].ttr, 6},
  };
  for (const Row& r : rows) {
    // The starting rate, address and highest address differ from those in the rows, so a field
    // that is wrongly written or wrongly left alone shows up.
    classic::ZVAdapterParas record{};
    record.bitRate = 19200;
    record.fdlAddress = 9;
    record.hsa = 15;
    bus::FillAdapterBusBlock(record.busBlock, bus::RateToBaudIndex(rate187, 0), 9, 15, 0);
    // Set after the block is filled, so that the row's value is the one the store finds. A TTR of
    // 0 stands for a user profile that was never set.
    record.busBlock.ttr = r.startTtr;
    config::StoreClassicBusSettings(record, r.choice);
    EXPECT_EQ(record.fdlAddress, r.choice.ownAddress) << r.what;
    EXPECT_EQ(record.hsa, r.choice.hsa) << r.what;
    EXPECT_EQ(record.busProfile, r.choice.profile) << r.what;
    EXPECT_EQ(record.bitRate, 19200u) << r.what << ": the rate field stays as read";
    // Autodetect replaces only the baud byte. The DP row still expects the TTR that the timing
    // table holds for 1500000.
    EXPECT_EQ(record.busBlock.baudIndex, r.baudByte) << r.what;
    EXPECT_EQ(record.busBlock.ttr, r.ttr) << r.what;
    EXPECT_EQ(record.busBlock.ownAddress, r.blockOwn) << r.what;
    EXPECT_EQ(record.busBlock.hsa, r.choice.hsa) << r.what;
  }
}

// The classic dialog's static settings by the adapter rule: which field is
// refused.
enum class StaticIpFault { None, Address, Gateway };
// Reduces the shared rule's result to the two fields the rows tell apart; a fault in a field other
// than the gateway counts as an address fault.
StaticIpFault CheckStaticIpSettings(std::uint32_t address, std::uint32_t mask, std::uint32_t gateway) {
  const base::AdapterIpFault f = base::CheckAdapterIpSettings({address, mask, gateway});
  if (f.fault == base::AddressFault::kNone) return StaticIpFault::None;
  return f.field == base::AdapterIpField::kGateway ? StaticIpFault::Gateway : StaticIpFault::Address;
}

TEST(ClassicParaRules, StaticAddressHostPart) {
  const std::uint32_t mask24 = Ip(255, 255, 255, 0);
  struct Row {
    std::uint32_t address, mask, gateway;
    StaticIpFault fault;
  } rows[] = {
      {Ip(192, 168, 1, 10), mask24, Ip(192, 168, 1, 1), StaticIpFault::None},
      {Ip(192, 168, 1, 10), mask24, 0, StaticIpFault::None},
      {Ip(192, 168, 1, 0), mask24, 0, StaticIpFault::Address},
      {Ip(192, 168, 1, 255), mask24, 0, StaticIpFault::Address},
      {Ip(192, 168, 1, 10), mask24, Ip(192, 168, 1, 255), StaticIpFault::Gateway},
      {Ip(192, 168, 1, 10), mask24, Ip(192, 168, 1, 0), StaticIpFault::Gateway},
      {Ip(10, 0, 0, 1), 0, 0, StaticIpFault::None},
      {0, 0, 0, StaticIpFault::Address},
      {0xFFFFFFFFu, 0, 0, StaticIpFault::Address},
      {Ip(10, 1, 255, 255), Ip(255, 255, 254, 0), 0, StaticIpFault::Address},
      {Ip(10, 1, 254, 255), Ip(255, 255, 254, 0), 0, StaticIpFault::None},
  };
  for (const Row& r : rows)
    EXPECT_EQ(CheckStaticIpSettings(r.address, r.mask, r.gateway), r.fault)
        << std::hex << r.address << " " << r.mask << " " << r.gateway;
}

// The extension decides, in either case: E11 belongs to the first generation, E50 to the 50
// variant, and the other kind accepts neither. It must end the name and have something before it.
TEST(ClassicParaRules, FirmwareFileOfTheAdaptersKind) {
  struct Row {
    const char* name;
    ClassicKind kind;
    bool accepted;
  } rows[] = {
      {"ZVMPI.E11", ClassicKind::FirstGeneration, true},
      {"zvmpi.e11", ClassicKind::FirstGeneration, true},
      {"ZvMpi.e11", ClassicKind::FirstGeneration, true},
      {"ZVMPI.E50", ClassicKind::FirstGeneration, false},
      {"ZV50.E50", ClassicKind::Variant50, true},
      {"zv50.e50", ClassicKind::Variant50, true},
      {"ZV50.E11", ClassicKind::Variant50, false},
      {"ZVMPI.E11", ClassicKind::Other, false},
      {"ZVMPI.E11.bak", ClassicKind::FirstGeneration, false},
      {".E11", ClassicKind::FirstGeneration, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(config::IsClassicFirmwareName(r.name, r.kind), r.accepted) << r.name;

  testkit::ScratchRoot root("classicfw");
  const std::filesystem::path folder = root.path();
  auto write = [&](const char* name, std::size_t size, char fill) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before a search reads it.
    std::ofstream(folder / name, std::ios::binary) << std::string(size, fill);
  };
  write("a.e11", 10, 'a');   // too short for a header
  // Both b and c qualify and b is expected, although a folder listing has no guaranteed order.
  // Each file is filled with its own letter, so header[0] tells whose header was read.
  write("b.E11", 64, 'b');
  write("c.e11", 64, 'c');
  write("d.E50", 64, 'd');
  std::uint8_t header[32];
  const std::string first = config::FindClassicFirmwareFile(folder.string(), ClassicKind::FirstGeneration, header);
  EXPECT_EQ(std::filesystem::path(first).filename(), "b.E11");
  EXPECT_EQ(header[0], 'b');
  const std::string fifty = config::FindClassicFirmwareFile(folder.string(), ClassicKind::Variant50, header);
  EXPECT_EQ(std::filesystem::path(fifty).filename(), "d.E50");
  EXPECT_EQ(config::FindClassicFirmwareFile(folder.string(), ClassicKind::Other, header), "");
  // The buffer still held 'd' from the search before, so a zero here proves that a search without
  // a result clears it.
  EXPECT_EQ(header[0], 0);
  EXPECT_EQ(config::FindClassicFirmwareFile((folder / "missing").string(),
                                            ClassicKind::FirstGeneration, header),
            "");
}

// A total of zero or less gives -1, meaning no percentage. Otherwise the result is rounded to the
// nearest whole number, 2 of 3 being 67, and kept within 0 to 100: 9 of 4 gives 100 and -3 of 4
// gives 0.
TEST(ClassicParaRules, ProgressPercentNeverDividesByAnEmptyTotal) {
  struct Row {
    std::int32_t done, total, percent;
  } rows[] = {
      {0, -1, -1}, {5, 0, -1}, {0, 4884, 0}, {1, 3, 33}, {2, 3, 67},
      {4884, 4884, 100}, {9, 4, 100}, {-3, 4, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(config::ClassicProgressPercent(r.done, r.total), r.percent)
        << r.done << "/" << r.total;
}

}  // namespace
