// The decisions of the bus parameter pages and of their extended dialog:
// what a record selects in the lists, what a change does to the working
// copy, and which edit the dialog's checks stop at.
#include "properties/pages/bus_page_rules.h"
#include "properties/pages/bus_parameter_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/bus_timing.h"

namespace props {
namespace {

// The record's fields are packed: GoogleTest's comparisons bind references
// to their arguments, so the tests compare copies.
template <typename T>
T Val(T value) {
  return value;
}

// Both constants follow (highest address + 8) * 256: 15 gives 23 * 256 = 5888, 31 gives 39 * 256 =
// 9984.
constexpr std::uint32_t kMpiTtr15 = (15 + 8) << 8;  // 5888
constexpr std::uint32_t kMpiTtr31 = (31 + 8) << 8;  // 9984

// A bus working copy with the sheet's presets and the defaults of its type
// and CP type, as a record read from the store carries them.
class BusCopy : public ::testing::Test {
 protected:
  // Returns a reference into the fixture's one buffer. A second call in the same test overwrites
  // the record that the first reference points to, so read the first record, or copy values out of
  // it, before calling again.
  wire::SetInitData& Copy(std::uint32_t type, std::uint32_t cp, std::uint16_t profile, std::uint32_t rate) {
    // The buffer lives for the whole test, so without the clearing a second record would start
    // with the first one's station names and flags.
    std::memset(bytes_.data(), 0, bytes_.size());
    wire::SetInitData& r = *reinterpret_cast<wire::SetInitData*>(bytes_.data());
    r.head.ORPLEX_TYPE = type;
    r.head.cpType = cp;
    r.bus.Busparam = profile;
    r.bus.bitRate = rate;
    // Runs last because the defaults depend on the type and CP type, which must already be in the
    // record.
    records::SetDefaultBusParameters(r);
    return r;
  }
  // Holds kBusSize bytes, so tests must stay within that part of the record when they use the
  // reference.
  std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(wire::kBusSize);
};

// A timeout selects the first entry that is not shorter than it: 1000 ms still fits entry 0, 1001
// ms moves on to entry 1 (5 s). A timeout of 0 selects nothing, and one longer than the last entry
// selects the last.
TEST(BusTimeoutTest, SelectionOfEightAndSixEntriesAndWhatApplyStores) {
  const struct {
    std::uint32_t ms;
    int eight;
    // The short list ends at 60 s, so 60001 ms and above stay at index 5, where the long list goes
    // on to indexes 6 and 7.
    int six;
  } cases[] = {
      {0, -1, -1},   {1, 0, 0},     {1000, 0, 0},  {1001, 1, 1},   {5000, 1, 1},   {30000, 4, 4},  {30001, 5, 5},
      {45000, 5, 5}, {60000, 5, 5}, {60001, 6, 5}, {120000, 6, 5}, {120001, 7, 5}, {250000, 7, 5}, {0xFFFFFFFF, 7, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BusTimeoutSelection(c.ms, kLongBusTimeoutEntries), c.eight) << c.ms;
    EXPECT_EQ(BusTimeoutSelection(c.ms, kShortBusTimeoutEntries), c.six) << c.ms;
  }
  // 45000 ms shows "60" and apply makes it 60000 ms; no selection stores 0.
  EXPECT_EQ(kBusTimeoutSeconds[BusTimeoutSelection(45000, kLongBusTimeoutEntries)], 60);
  EXPECT_EQ(BusTimeoutOfSelection(BusTimeoutSelection(45000, kShortBusTimeoutEntries), kShortBusTimeoutEntries),
            60000u);
  // A stored 250000 ms also selects index 7, so applying the page unchanged would bring it down to
  // 240000 ms.
  EXPECT_EQ(BusTimeoutOfSelection(7, kLongBusTimeoutEntries), 240000u);
  EXPECT_EQ(BusTimeoutOfSelection(-1, kLongBusTimeoutEntries), 0u);
  // Index 6 exists in the long list but is one past the end of the short one. The entry count
  // passed in decides, and the result is 0 as for no selection.
  EXPECT_EQ(BusTimeoutOfSelection(6, kShortBusTimeoutEntries), 0u);
}

// Unlike the timeouts, addresses are matched exactly and not rounded up: 100 selects index 1 (31),
// not 126. Only a stored 0 leaves the list without a selection here.
TEST(HighestAddressTest, SelectionAndValueOfEveryEntry) {
  const struct {
    std::uint8_t stored;
    int index;
  } cases[] = {{15, 0}, {31, 1}, {63, 2}, {126, 3}, {0, -1}, {1, 1}, {100, 1}, {127, 1}, {255, 1}};
  for (const auto& c : cases) EXPECT_EQ(HighestAddressSelection(c.stored), c.index) << int{c.stored};
  const std::uint8_t values[] = {15, 31, 63, 126};
  for (int i = 0; i < kHighestAddressEntries; ++i) EXPECT_EQ(HighestAddressOfSelection(i), values[i]);
  // An index outside the list, below or above, gives 31, the same entry that an unlisted stored
  // value selects.
  EXPECT_EQ(HighestAddressOfSelection(-1), 31);
  EXPECT_EQ(HighestAddressOfSelection(kHighestAddressEntries), 31);
}

TEST_F(BusCopy, HighestAddressStoresSetsTheMpiTtrAndResetsAnAddressAboveIt) {
  wire::SetInitData& mpi = Copy(wire::kTypeZVPro, wire::kCpMPI, 0, 187500);
  mpi.bus.TS_ADR = 20;
  // Index 0 is address 15. The own address 20 lies above it and goes back to 0, and the return
  // value true reports that reset.
  EXPECT_TRUE(ChooseHighestAddress(mpi, 0));
  EXPECT_EQ(Val(mpi.bus.HIGHEST_ADR), 15);
  EXPECT_EQ(Val(mpi.bus.TS_ADR), 0);
  EXPECT_EQ(Val(mpi.bus.TTR), kMpiTtr15);

  // No selection stores 31 and leaves the TTR; an address at the highest stays.
  mpi.bus.TS_ADR = 31;
  // The result is false because 31 is not above the fallback highest address 31. The TTR still has
  // the value for 15, which shows that it is not recomputed without a selection.
  EXPECT_FALSE(ChooseHighestAddress(mpi, -1));
  EXPECT_EQ(Val(mpi.bus.HIGHEST_ADR), 31);
  EXPECT_EQ(Val(mpi.bus.TTR), kMpiTtr15);
  EXPECT_EQ(Val(mpi.bus.TS_ADR), 31);

  // Only on an MPI bus does the TTR follow.
  wire::SetInitData& l2 = Copy(wire::kTypeZVPro, wire::kCpL2, 1, 1500000);
  // Copied before the change, since the later comparison needs the value from the defaults and the
  // record itself is about to be edited.
  const std::uint32_t ttr = l2.bus.TTR;
  l2.bus.TS_ADR = 100;
  EXPECT_TRUE(ChooseHighestAddress(l2, 2));
  EXPECT_EQ(Val(l2.bus.HIGHEST_ADR), 63);
  EXPECT_EQ(Val(l2.bus.TS_ADR), 0);
  EXPECT_EQ(Val(l2.bus.TTR), ttr);
}

// The correction has three steps: a typed address from 0 to the highest is taken; otherwise the
// old address returns if it is within the highest; otherwise the result is 0. With highest 31,
// typing 40 over 5 gives 5, but typing 40 over 35 gives 0.
TEST(OwnAddressTest, TypedAddressAboveTheHighestIsCorrected) {
  const struct {
    long typed;
    std::uint8_t old, highest, result;
    bool corrected;
  } cases[] = {
      {40, 5, 31, 5, true},    // the old address comes back
      {40, 35, 31, 0, true},   // the old one is too high as well
      {31, 5, 31, 31, false},  // at the highest address
      {0, 5, 31, 0, false},   {126, 2, 126, 126, false}, {999, 2, 126, 2, true}, {-1, 2, 126, 2, true},
  };
  for (const auto& c : cases) {
    const OwnAddress a = CorrectOwnAddress(c.typed, c.old, c.highest);
    EXPECT_EQ(a.address, c.result) << c.typed;
    EXPECT_EQ(a.corrected, c.corrected) << c.typed;
  }
  const struct {
    const char* text;
    long value;
  } texts[] = {{"40", 40}, {"", 0}, {" 7", 7}, {"12x", 12}, {"x", 0}, {"9999999999999", 999999999}};
  // Parsing skips leading blanks, stops at the first character that is not a digit and gives 0
  // when there are no digits. An overlong number is held at 999999999, which is still above any
  // highest address and so gets corrected instead of wrapping to a small valid one.
  for (const auto& t : texts) EXPECT_EQ(ParseAddressText(t.text), t.value) << t.text;
}

TEST(RateListTest, EveryProfileOffersItsRatesInListOrderWithTheirTexts) {
  using Rates = std::vector<std::uint32_t>;
  // All ten rates. The DP, standard and user-defined profiles offer the full list, the others
  // leave some out.
  const Rates dp = {9600, 19200, 45450, 93750, 187500, 500000, 1500000, 3000000, 6000000, 12000000};
  const struct {
    std::uint32_t profile;
    Rates rates;
  } cases[] = {
      {bus::kProfileMpi, {19200, 187500, 1500000, 3000000, 6000000, 12000000}},
      {bus::kProfileDp, dp},
      {bus::kProfileStandard, dp},
      {bus::kProfileUniversal, {9600, 19200, 93750, 187500, 500000, 1500000}},
      {bus::kProfileUserDefined, dp},
      {bus::kProfilePpi, {9600, 19200, 187500}},
      {6, {}},
      {kNoProfile, {}},
  };
  for (const auto& c : cases) {
    Rates rates;
    for (const RateEntry& e : RateList(c.profile)) rates.push_back(e.rate);
    EXPECT_EQ(rates, c.rates) << c.profile;
  }
  // Each rate keeps its own text whatever the profile leaves out.
  const std::vector<RateEntry> all = RateList(bus::kProfileDp);
  // The text number is 304 plus the rate's place in the full list. Position and place agree here
  // because this profile leaves nothing out.
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].textId, 304 + i) << all[i].rate;
  // 187500 is third in the PPI list but fifth in the full one, so its text is 304 + 4 = 308.
  // Counting by list position would give 306, the text of 45450.
  EXPECT_EQ(RateList(bus::kProfilePpi)[2].textId, 308u);
  EXPECT_EQ(RateList(bus::kProfileMpi)[0].textId, 305u);

  const std::vector<RateEntry> mpi = RateList(bus::kProfileMpi);
  EXPECT_EQ(RateSelection(mpi, 1500000), 2);
  EXPECT_EQ(RateSelection(mpi, 9600), 0);  // not offered: the first entry
  // A rate of 0 means no selection and must not fall back to the first entry as an unoffered rate
  // does.
  EXPECT_EQ(RateSelection(mpi, 0), -1);
  // With no entries there is no first one to fall back to, so the result has to be -1 and not 0.
  EXPECT_EQ(RateSelection({}, 1500000), -1);
}

// Profiles 1 to 4 sit at index profile - 1. Values without an entry, such as 0, 5 and 98, show the
// first one, and kNoProfile shows none.
TEST(ProfileListTest, SelectionOfAStoredProfile) {
  const struct {
    std::uint32_t profile;
    int index;
  } cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {0, 0}, {5, 0}, {98, 0}, {kNoProfile, -1}};
  for (const auto& c : cases) EXPECT_EQ(ProfileSelection(c.profile), c.index) << c.profile;
}

TEST_F(BusCopy, RateChangeTakesTheDefaultTimingOnlyAndTheMpiTtrFollowsTheShownHighestAddress) {
  wire::SetInitData& c = Copy(wire::kTypeZVPro, wire::kCpMPI, 0, 187500);
  // Differs from the default 31 on purpose: a TTR taken straight from the defaults would be 9984
  // and fail the check for 5888.
  c.bus.HIGHEST_ADR = 15;
  c.bus.TS_ADR = 7;
  // Fields outside the timing get values of their own here, so the checks after the rate change
  // can tell that it left them alone.
  c.bus.l4TimeoutMs = 240000;
  c.bus.UseDevPara = 0;
  c.bus.noSoftEntry = 1;
  c.bus.MultiMasterNetwork = 0;
  c.bus.L4_Force_Dpt = 0;
  c.bus.protocolFlags = wire::kProtoUseNoBusparaChk;
  c.bus.selectedStation = 3;
  std::strcpy(c.bus.stations[3].Name, "plc");
  ChooseRate(c, 12000000);
  // Table rows have their own rate order, which is not the order of the offered list. In these
  // tests 187500 is row 3, 500000 row 4, 1500000 row 6 and 12000000 row 9, while the full list has
  // 187500 and 500000 at positions 4 and 5.
  const bus::BusParamSet& row = bus::BusTimingTable[bus::kProfileMpi][9];
  EXPECT_EQ(Val(c.bus.bitRate), 12000000u);
  EXPECT_EQ(Val(c.bus.Tslot), Val(row.tslot));
  EXPECT_EQ(Val(c.bus.MaxTsdr), Val(row.maxTsdr));
  EXPECT_EQ(Val(c.bus.MinTsdr), Val(row.minTsdr));
  EXPECT_EQ(Val(c.bus.Tset), Val(row.tset));
  EXPECT_EQ(Val(c.bus.Tqui), Val(row.tqui));
  EXPECT_EQ(Val(c.bus.tgap), Val(row.gapFactor));
  EXPECT_EQ(Val(c.bus.Retries), Val(row.retryLimit));
  EXPECT_EQ(Val(c.bus.TTR), kMpiTtr15);  // not the defaults' 9984
  // Nothing else moves.
  EXPECT_EQ(Val(c.bus.HIGHEST_ADR), 15);
  EXPECT_EQ(Val(c.bus.TS_ADR), 7);
  EXPECT_EQ(Val(c.bus.l4TimeoutMs), 240000u);
  EXPECT_EQ(Val(c.bus.UseDevPara), 0u);
  EXPECT_EQ(Val(c.bus.noSoftEntry), 1u);
  EXPECT_EQ(Val(c.bus.MultiMasterNetwork), 0u);
  EXPECT_EQ(Val(c.bus.L4_Force_Dpt), 0u);
  EXPECT_EQ(Val(c.bus.protocolFlags), wire::kProtoUseNoBusparaChk);
  EXPECT_EQ(Val(c.bus.selectedStation), 3);
  EXPECT_STREQ(c.bus.stations[3].Name, "plc");
  EXPECT_EQ(Val(c.bus.head.cpType), wire::kCpMPI);
  EXPECT_EQ(Val(c.bus.Busparam), bus::kProfileMpi);

  // With the default highest address the TTR is the defaults' one.
  c.bus.HIGHEST_ADR = 31;
  // The rate goes back to 187500, yet the TTR becomes 39 * 256 = 9984: on MPI it depends on the
  // highest address, not on the table row.
  ChooseRate(c, 187500);
  EXPECT_EQ(Val(c.bus.TTR), kMpiTtr31);

  // PPI takes the table's TTR.
  wire::SetInitData& ppi = Copy(wire::kTypeZVUsb, wire::kCpPPI, 5, 9600);
  // The PPI record now occupies the buffer, so the earlier reference c shows this record too.
  ChooseRate(ppi, 187500);
  EXPECT_EQ(Val(ppi.bus.TTR), Val(bus::BusTimingTable[bus::kProfilePpi][3].ttr));
  EXPECT_EQ(Val(ppi.bus.Tslot), Val(bus::BusTimingTable[bus::kProfilePpi][3].tslot));
}

TEST_F(BusCopy, ProfileChangeKeepsAnOfferedRateElseFallsBackToOnePointFiveMbps) {
  wire::SetInitData& c = Copy(wire::kTypePrB, wire::kCpL2, bus::kProfileDp, 12000000);
  c.bus.TS_ADR = 9;
  // The universal profile ends at 1500000, so 12000000 cannot be kept. The returned rate is the
  // one now stored in the record, and the timing must come from the row of that rate, not of the
  // old one.
  EXPECT_EQ(ChooseProfile(c, bus::kProfileUniversal), kProfileFallbackRate);
  const bus::BusParamSet& universal = bus::BusTimingTable[bus::kProfileUniversal][6];
  EXPECT_EQ(Val(c.bus.Busparam), bus::kProfileUniversal);
  EXPECT_EQ(Val(c.bus.bitRate), kProfileFallbackRate);
  EXPECT_EQ(Val(c.bus.Tslot), Val(universal.tslot));
  EXPECT_EQ(Val(c.bus.MinTsdr), Val(universal.minTsdr));
  EXPECT_EQ(Val(c.bus.TTR), Val(universal.ttr));
  EXPECT_EQ(Val(c.bus.TS_ADR), 9);
  EXPECT_EQ(Val(c.bus.HIGHEST_ADR), 126);

  // No fallback happens here: 1500000 is already the current rate and the standard profile offers
  // it. The result merely equals the fallback rate.
  EXPECT_EQ(ChooseProfile(c, bus::kProfileStandard), kProfileFallbackRate);
  ChooseRate(c, 500000);
  // 500000 differs from the fallback rate, so this is the case that proves an offered rate is
  // kept.
  EXPECT_EQ(ChooseProfile(c, bus::kProfileUniversal), 500000u);
  EXPECT_EQ(Val(c.bus.Tslot), Val(bus::BusTimingTable[bus::kProfileUniversal][4].tslot));
  EXPECT_EQ(Val(c.bus.TTR), Val(bus::BusTimingTable[bus::kProfileUniversal][4].ttr));
  EXPECT_EQ(ChooseProfile(c, bus::kProfileUserDefined), 500000u);
  EXPECT_EQ(Val(c.bus.Busparam), bus::kProfileUserDefined);
}

// --- extended bus parameter dialog ---------------------------------------

// A set that passes every check, at the lower edges of checks 2 and 3.
BusFieldValues Valid() {
  BusFieldValues v{};
  // Tslot needs at least MaxTsdr + 15 = 75, so 100 leaves room for cases that raise MaxTsdr a
  // little.
  v[kFieldTslot] = 100;
  v[kFieldMaxTsdr] = 60;
  v[kFieldMinTsdr] = 11;
  v[kFieldTset] = 1;
  v[kFieldTqui] = 0;
  v[kFieldGapFactor] = 10;
  v[kFieldRetryLimit] = 1;
  v[kFieldTtr] = 25600;
  return v;
}

// Each case asks for the verdict of one field's rule, even if another field breaks its own.
// MinTsdr 11 with MaxTsdr 12 holds, although MaxTsdr itself needs 37 at this Tset and Tqui.
TEST(BusChecksTest, EachCheckOnItsOwn) {
  struct Case {
    const char* what;
    int field;
    // Signed and 64 bits wide, so that negative numbers and numbers beyond 32 bits reach the rules
    // unwrapped.
    std::int64_t value;
    bool holds;
    // Changes to further fields, needed where another limit would otherwise decide. MinTsdr 255 is
    // far above 2 * 1 + 0 + 34 = 36, but with Tset 120 that bound is 274, so 255 passes and 256
    // fails on the fixed limit alone.
    std::vector<std::pair<int, std::int64_t>> others = {};
  };
  const Case cases[] = {
      {"Tslot at MaxTsdr + 15", kFieldTslot, 75, true},
      {"Tslot below MaxTsdr + 15", kFieldTslot, 74, false},
      {"Tslot 16383", kFieldTslot, 16383, true},
      {"Tslot 16384", kFieldTslot, 16384, false},
      {"MaxTsdr 60 with Tset 1, Tqui 0", kFieldMaxTsdr, 60, true},
      {"MaxTsdr 37", kFieldMaxTsdr, 37, true},
      {"MaxTsdr 36", kFieldMaxTsdr, 36, false},
      {"MaxTsdr 1024", kFieldMaxTsdr, 1024, false, {{kFieldTslot, 2000}}},
      {"MinTsdr 11 with MaxTsdr 12", kFieldMinTsdr, 11, true, {{kFieldMaxTsdr, 12}}},
      {"MinTsdr 11 with MaxTsdr 11", kFieldMinTsdr, 11, false, {{kFieldMaxTsdr, 11}}},
      {"MinTsdr 10", kFieldMinTsdr, 10, false},
      {"MinTsdr 36 = 2 Tset + Tqui + 34", kFieldMinTsdr, 36, true},
      {"MinTsdr 37", kFieldMinTsdr, 37, false},
      {"MinTsdr 255 with a long setup", kFieldMinTsdr, 255, true, {{kFieldTset, 120}, {kFieldMaxTsdr, 1000}}},
      {"MinTsdr 256 with a long setup", kFieldMinTsdr, 256, false, {{kFieldTset, 120}, {kFieldMaxTsdr, 1000}}},
      {"Tset 0", kFieldTset, 0, false},
      {"Tqui 0 with MinTsdr 11", kFieldTqui, 0, true},
      {"Tqui 10 with MinTsdr 11", kFieldTqui, 10, true},
      {"Tqui 11 with MinTsdr 11", kFieldTqui, 11, false},
      {"Tqui 32 with MinTsdr 100", kFieldTqui, 32, false, {{kFieldMinTsdr, 100}}},
      {"Tqui 31 with MinTsdr 100", kFieldTqui, 31, true, {{kFieldMinTsdr, 100}}},
      {"gap factor 0", kFieldGapFactor, 0, false},
      {"gap factor 100", kFieldGapFactor, 100, true},
      {"gap factor 101", kFieldGapFactor, 101, false},
      {"retry limit 0", kFieldRetryLimit, 0, false},
      {"retry limit 15", kFieldRetryLimit, 15, true},
      {"retry limit 16", kFieldRetryLimit, 16, false},
      {"TTR 255", kFieldTtr, 255, false},
      {"TTR 256", kFieldTtr, 256, true},
      {"TTR 0xFFFF00", kFieldTtr, 0xFFFF00, true},
      {"TTR 0xFFFF01", kFieldTtr, 0xFFFF01, false},
  };
  // The cases vary this one set, so it has to pass as it stands; otherwise their results would say
  // nothing about the changed field.
  ASSERT_EQ(FirstFailingCheck(Valid()), -1);
  for (const Case& c : cases) {
    BusFieldValues v = Valid();
    v[c.field] = c.value;
    for (const auto& [field, value] : c.others) v[field] = value;
    EXPECT_EQ(BusCheckHolds(c.field, v), c.holds) << c.what;
  }
}

// The verdict comes in two passes. First all fields are tested for values they cannot hold, then
// the checks run in field order. Tslot 20 fails its check, yet a retry limit of 300 is reported
// instead, because it is beyond 255. The noCheck flag drops the second pass but not the first.
TEST(BusChecksTest, OkStopsAtTheFirstFailingFieldAndRefusesWhatAFieldCannotHold) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::int64_t>> set;
    bool noCheck;
    // The field to go back to, or -1 when the values are accepted. The flag after it tells a range
    // refusal from a failed check.
    int field;
    bool rangeMessage;
  };
  const Case cases[] = {
      {"valid", {}, false, -1, false},
      {"Tqui 11 with MinTsdr 11", {{kFieldTqui, 11}}, false, kFieldTqui, false},
      {"TTR 255", {{kFieldTtr, 255}}, false, kFieldTtr, false},
      {"TTR 255 unchecked", {{kFieldTtr, 255}}, true, -1, false},
      {"Tslot and TTR wrong: Tslot first", {{kFieldTslot, 20}, {kFieldTtr, 1}}, false, kFieldTslot, false},
      {"MaxTsdr before Tqui", {{kFieldMaxTsdr, 30}, {kFieldTqui, 20}}, false, kFieldMaxTsdr, false},
      {"Tslot 70000", {{kFieldTslot, 70000}}, false, kFieldTslot, true},
      {"Tslot 70000 unchecked", {{kFieldTslot, 70000}}, true, kFieldTslot, true},
      {"Tslot -1", {{kFieldTslot, -1}}, false, kFieldTslot, true},
      {"Tset 256", {{kFieldTset, 256}}, true, kFieldTset, true},
      {"range before checks", {{kFieldTslot, 20}, {kFieldRetryLimit, 300}}, false, kFieldRetryLimit, true},
      {"TTR -1", {{kFieldTtr, -1}}, true, kFieldTtr, true},
      {"TTR 4294967295 unchecked", {{kFieldTtr, 4294967295LL}}, true, -1, false},
      {"TTR 4294967296", {{kFieldTtr, 4294967296LL}}, true, kFieldTtr, true},
  };
  std::array<bool, kBusFieldCount> parsed{};
  // The array starts out all false, which would make every case a refusal for a missing number.
  parsed.fill(true);
  for (const Case& c : cases) {
    BusFieldValues v = Valid();
    for (const auto& [field, value] : c.set) v[field] = value;
    const BusFieldVerdict verdict = JudgeBusFields(parsed, v, c.noCheck);
    EXPECT_EQ(verdict.field, c.field) << c.what;
    EXPECT_EQ(verdict.rangeMessage, c.rangeMessage) << c.what;
  }
  // An edit without a number is refused like a value out of range.
  parsed[kFieldGapFactor] = false;
  // Valid values with the checks off leave the parsed flag as the only possible cause of the
  // refusal.
  const BusFieldVerdict unparsed = JudgeBusFields(parsed, Valid(), true);
  EXPECT_EQ(unparsed.field, kFieldGapFactor);
  EXPECT_TRUE(unparsed.rangeMessage);
}

// The range message fills the resource text's two "%u" with the field's
// range and takes every other character as it stands: a text with other
// conversions (a foreign or damaged resource library) reads no arguments.
TEST(BusChecksTest, RangeMessageTakesTheResourceTextAsData) {
  struct Case {
    const char* text;
    int field;
    const char* expected;
  };
  // Replacement goes from left to right, minimum first. A third "%u" stays as text, and a text
  // with a single one shows just the minimum.
  const Case cases[] = {
      {"The value is out of range.\nPlease enter a value from %u to %u.", kFieldRetryLimit,
       "The value is out of range.\nPlease enter a value from 0 to 255."},
      {"%u-%u", kFieldTslot, "0-65535"},
      {"%s%s%s%s%n from %u to %u %s %u", kFieldTset, "%s%s%s%s%n from 0 to 255 %s %u"},
      {"no range", kFieldTset, "no range"},
      {"100% from %u", kFieldTqui, "100% from 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(RangeMessage(c.text, c.field), c.expected) << c.text;
}

TEST(BusFieldsTest, TextsRangesAndTheRecordsFields) {
  const struct {
    const char* text;
    bool ok;
    std::int64_t value;
  } texts[] = {
      {"100", true, 100}, {" 42 ", true, 42}, {"-1", true, -1},       {"+7", true, 7},
      {"0", true, 0},     {"", false, 0},     {" ", false, 0},        {"12a", false, 0},
      {"1 2", false, 0},  {"-", false, 0},    {"70000", true, 70000}, {"9999999999999999999", false, 0},
  };
  // The whole text must be one number, with blanks allowed around it: "12a" fails here, whereas
  // the address field's parser reads 12 from "12x". "70000" succeeds because a field's range is
  // judged later. The value is compared only after a success, so nothing is promised about it
  // after a failure.
  for (const auto& t : texts) {
    std::int64_t value = 0;
    EXPECT_EQ(ParseBusFieldText(t.text, value), t.ok) << t.text;
    if (t.ok) {
      EXPECT_EQ(value, t.value) << t.text;
    }
  }
  EXPECT_EQ(BusFieldSpecOf(kFieldTslot).max, 65535);
  EXPECT_EQ(BusFieldSpecOf(kFieldTqui).max, 255);
  EXPECT_EQ(BusFieldSpecOf(kFieldTtr).max, 4294967295LL);
  // Eight digits are enough for 16776960 (0xFFFF00), the largest TTR the checks accept, though the
  // field itself could hold more.
  EXPECT_EQ(BusFieldSpecOf(kFieldTtr).editLimit, 8);
  EXPECT_EQ(BusFieldSpecOf(kFieldRetryLimit).editLimit, 5);

  // The source is filled with a nonzero pattern and the target with zeros, so any field copied
  // beyond the eight would show up as nonzero in the target.
  std::vector<std::uint8_t> a(wire::kBusSize, 0xAB), b(wire::kBusSize, 0);
  auto& from = *reinterpret_cast<wire::SetInitData*>(a.data());
  auto& to = *reinterpret_cast<wire::SetInitData*>(b.data());
  BusFieldValues v = Valid();
  // Needs more than 16 bits, so a TTR stored or copied too narrowly would come back as a different
  // number.
  v[kFieldTtr] = 0xFFFF00;
  StoreBusFields(from, v);
  EXPECT_EQ(ReadBusFields(from), v);
  CopyBusFields(to, from);
  EXPECT_EQ(ReadBusFields(to), v);
  // Only the eight fields travel.
  EXPECT_EQ(Val(to.bus.bitRate), 0u);
  EXPECT_EQ(Val(to.bus.Busparam), 0);
  EXPECT_EQ(Val(to.bus.HIGHEST_ADR), 0);
  EXPECT_EQ(Val(to.bus.MultiMasterNetwork), 0u);
}

}  // namespace
}  // namespace props
