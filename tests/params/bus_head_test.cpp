/*
 * Checks how the bus fields shared by the blocks get their defaults, are normalised and become the
 * timing that is sent. SetBusHeadDefaults fills a head, PrepareBus then corrects HSA, PGAdr and
 * the profile in place, and TimingOf picks the timing from whatever the head holds. Several tests
 * call TimingOf on a head that was not prepared, so it must cope with raw values too.
 * SetHeadTiming and TimingSetOf copy the timing between a head and a bus parameter set in either
 * direction and leave the bit rate out.
 */
#include "params/bus_head.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace params;

// Starts from the defaults so that the fields a test does not name have known values, such as
// MPIBaud 187500.
BusHead Head(std::int32_t hsa, std::int32_t pgAdr, std::int32_t profil) {
  BusHead h;
  SetBusHeadDefaults(h);
  h.HSA = hsa;
  h.PGAdr = pgAdr;
  h.Profil = profil;
  return h;
}

TEST(BusHead, DefaultsOfTheCommonFields) {
  BusHead h;
  // The 0xEE fill makes a field that the defaults forget to write show up, the spare bytes
  // included.
  std::memset(&h, 0xEE, sizeof h);
  SetBusHeadDefaults(h);
  EXPECT_EQ(h.lTimeOut, 30000);
  EXPECT_EQ(h.ConnTyp, 1);
  EXPECT_EQ(h.HSA, 31);
  EXPECT_EQ(h.MPIBaud, 187500);
  EXPECT_EQ(h.Profil, 0);
  EXPECT_EQ(h.PGAdr, 0);
  EXPECT_EQ(h.bCredits, 0);
  EXPECT_EQ(h.reserved68[3], 0);
}

TEST(BusHead, PrepareNormalisesHsaPgAdrAndProfile) {
  struct Case {
    std::int32_t hsa, pgAdr, profil;
    std::int32_t wantHsa, wantPgAdr, wantProfil;
  };
  // HSA rises to the next of 15, 31, 63 and 126, and anything above 126 drops to 126. PGAdr is
  // then limited to the new HSA, not the entered one: with 40 and 50, HSA becomes 63 first and 50
  // stays. A negative PGAdr passes through unchanged, and a profile outside 0 to 5 becomes 0.
  const Case cases[] = {
      {40, 50, 0, 63, 50, 0},    {20, 30, 1, 31, 30, 1},   {100, 2, 2, 126, 2, 2},
      {10, 20, 3, 15, 15, 3},    {15, 15, 4, 15, 15, 4},   {31, 0, 5, 31, 0, 5},
      {63, 64, 0, 63, 63, 0},    {126, 127, 0, 126, 126, 0}, {127, 0, 0, 126, 0, 0},
      {-5, -1, 0, 15, -1, 0},    {16, 0, 6, 31, 0, 0},     {32, 0, -1, 63, 0, 0},
      {64, 0, 0x7FFFFFFF, 126, 0, 0},
  };
  for (const Case& c : cases) {
    BusHead h = Head(c.hsa, c.pgAdr, c.profil);
    PrepareBus(h);
    EXPECT_EQ(h.HSA, c.wantHsa) << "HSA " << c.hsa;
    EXPECT_EQ(h.PGAdr, c.wantPgAdr) << "HSA " << c.hsa << " PGAdr " << c.pgAdr;
    EXPECT_EQ(h.Profil, c.wantProfil) << "Profil " << c.profil;
  }
}

// Timing rows as the bus timing table publishes them, typed here independently.
TEST(BusHead, TimingComesFromTheProfilesRowOrTheUsersValues) {
  struct Case {
    const char* what;
    std::int32_t hsa, profil, baud;
    BusTiming want;
  };
  // Profile 0 computes TTR as (HSA + 8) * 256, so 126 gives 134 * 256 = 34304. The other profiles
  // here take TTR from the row as well. The fallback for a rate without a row stays within the
  // chosen profile, which is why the last two cases differ in their values.
  const Case cases[] = {
      {"MPI derives TTR from HSA 126", 126, 0, 187500, {34304, 415, 20, 60, 12, 0, 5, 2}},
      {"MPI derives TTR from HSA 31", 31, 0, 19200, {9984, 100, 22, 60, 2, 0, 10, 1}},
      {"DP 1.5 Mbit/s", 126, 1, 1500000, {27955, 300, 12, 150, 1, 0, 10, 1}},
      {"Standard uses the DP rows", 31, 2, 12000000, {44887, 1000, 12, 800, 16, 9, 10, 4}},
      {"Universal 93.75 kbit/s", 31, 3, 93750, {27764, 240, 46, 200, 45, 0, 20, 1}},
      {"PPI 9600", 31, 5, 9600, {25600, 300, 22, 60, 2, 0, 10, 1}},
      {"a rate the profile lacks falls back to 187.5 kbit/s", 31, 5, 1500000,
       {25600, 415, 20, 60, 12, 0, 5, 2}},
      {"an unknown rate falls back to 187.5 kbit/s", 31, 1, 1234, {25673, 100, 12, 60, 1, 0, 10, 1}},
  };
  for (const Case& c : cases) {
    BusHead h = Head(c.hsa, 0, c.profil);
    h.MPIBaud = c.baud;
    const BusTiming t = TimingOf(h);
    EXPECT_EQ(t.ttr, c.want.ttr) << c.what;
    EXPECT_EQ(t.tslot, c.want.tslot) << c.what;
    EXPECT_EQ(t.tmin, c.want.tmin) << c.what;
    EXPECT_EQ(t.tmax, c.want.tmax) << c.what;
    EXPECT_EQ(t.tset, c.want.tset) << c.what;
    EXPECT_EQ(t.tquiet, c.want.tquiet) << c.what;
    EXPECT_EQ(t.tgap, c.want.tgap) << c.what;
    EXPECT_EQ(t.retries, c.want.retries) << c.what;
  }
}

TEST(BusHead, UserDefinedProfileSendsTheBlocksOwnTiming) {
  BusHead h = Head(31, 0, 4);
  h.MPIBaud = 187500;
  // Needs more than 16 bits, so a TTR narrowed on the way would come out as 4464. The bit rate
  // above has a table row, which profile 4 must not use.
  h.ttr = 70000;
  h.tslot = 0xFFFF;
  h.tmin = 11;
  h.tmax = 250;
  h.tset = 1;
  h.tquiet = 2;
  h.tgap = 3;
  h.retries = 4;
  const BusTiming t = TimingOf(h);
  EXPECT_EQ(t.ttr, 70000u);
  EXPECT_EQ(t.tslot, 0xFFFF);
  EXPECT_EQ(t.tmin, 11);
  EXPECT_EQ(t.tmax, 250);
  EXPECT_EQ(t.tset, 1);
  EXPECT_EQ(t.tquiet, 2);
  EXPECT_EQ(t.tgap, 3);
  EXPECT_EQ(t.retries, 4);
}

TEST(BusHead, AProfileOutsideTheTableNeverIndexesIt) {
  // These values reach TimingOf without PrepareBus, which would have turned them into 0. The
  // expected result is zero timing, not the row of a default profile.
  for (std::int32_t profil : {-1, 6, 100, INT32_MIN}) {
    BusHead h = Head(31, 0, profil);
    const BusTiming t = TimingOf(h);
    EXPECT_EQ(t.ttr, 0u) << profil;
    EXPECT_EQ(t.tslot, 0) << profil;
  }
}

// The timing pair between the head and a bus parameter set: each value
// distinct, so that a swapped field shows (Tset and Tquiet sit side by side
// in both), the head's other bytes untouched and every 32-bit TTR kept.
TEST(BusHead, TimingPairMovesTheEightValuesAndNothingElse) {
  struct Case {
    const char* what;
    bus::BusParamSet set;
  };
  const Case cases[] = {
      {"small distinct values", {9600, 70000, 0x1234, 11, 250, 1, 2, 3, 4}},
      {"largest values", {0, 0xFFFFFFFFu, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, 0xFE, 0xFD, 0xFC}},
      {"TTR with its top bit", {187500, 0x80000001u, 1, 2, 3, 5, 6, 7, 8}},
      {"all zero", {}},
  };
  for (const Case& c : cases) {
    BusHead head;
    // A non-zero pattern, so that the all-zero case proves the zeros are really written, and the
    // copy taken next shows any stray write.
    std::memset(&head, 0xA5, sizeof head);
    const BusHead before = head;
    SetHeadTiming(head, c.set);
    // The head keeps TTR signed and the set unsigned. 0x80000001 therefore reads as a negative
    // number here and must come back unchanged through TimingSetOf.
    EXPECT_EQ(head.ttr, static_cast<std::int32_t>(c.set.ttr)) << c.what;
    EXPECT_EQ(head.tslot, c.set.tslot) << c.what;
    EXPECT_EQ(head.tmin, c.set.minTsdr) << c.what;
    EXPECT_EQ(head.tmax, c.set.maxTsdr) << c.what;
    EXPECT_EQ(head.tset, c.set.tset) << c.what;
    EXPECT_EQ(head.tquiet, c.set.tqui) << c.what;
    EXPECT_EQ(head.tgap, c.set.gapFactor) << c.what;
    EXPECT_EQ(head.retries, c.set.retryLimit) << c.what;
    // Outside ttr (48) to retries (63) every byte is as it was, the
    // head's bit rate and the spare bytes between tmax and tset too.
    const auto* now = reinterpret_cast<const std::uint8_t*>(&head);
    const auto* was = reinterpret_cast<const std::uint8_t*>(&before);
    for (std::size_t i = 0; i < sizeof head; ++i) {
      // Takes the span from ttr to retries as timing but cuts out the spare bytes from reserved58
      // up to tset, so those are compared too.
      const bool timing = i >= offsetof(BusHead, ttr) && i <= offsetof(BusHead, retries) &&
                          (i < offsetof(BusHead, reserved58) || i >= offsetof(BusHead, tset));
      if (!timing) {
        EXPECT_EQ(now[i], was[i]) << c.what << ": byte " << i;
      }
    }

    const bus::BusParamSet back = TimingSetOf(head);
    // The bit rate is not part of the pair: a set with 9600 comes back with 0, and a caller has to
    // fill it in.
    EXPECT_EQ(back.baudRate, 0u) << c.what;
    EXPECT_EQ(back.ttr, c.set.ttr) << c.what;
    EXPECT_EQ(back.tslot, c.set.tslot) << c.what;
    EXPECT_EQ(back.minTsdr, c.set.minTsdr) << c.what;
    EXPECT_EQ(back.maxTsdr, c.set.maxTsdr) << c.what;
    EXPECT_EQ(back.tset, c.set.tset) << c.what;
    EXPECT_EQ(back.tqui, c.set.tqui) << c.what;
    EXPECT_EQ(back.gapFactor, c.set.gapFactor) << c.what;
    EXPECT_EQ(back.retryLimit, c.set.retryLimit) << c.what;
  }
}

TEST(BusHead, AnUnpreparedHsaGivesAWrappedTtrNotAnOverflow) {
  const BusHead h = Head(INT32_MAX, 0, 0);
  // The sum is done in unsigned arithmetic, where overflow is defined: 0x80000007 * 256 keeps its
  // low 32 bits, 0x700 or 1792.
  EXPECT_EQ(TimingOf(h).ttr, (0x7FFFFFFFu + 8u) * 256u);
}

}  // namespace
