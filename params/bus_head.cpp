/*
 * Fills a bus head with defaults, brings its values into range and derives from it the timing and
 * connection records for a layer parameter list. PrepareBus belongs before TimingOf, which takes
 * the head as it finds it and answers with zeros when profile and bit rate select no table row.
 * Nothing is kept between calls; the head and the list passed in carry all the state.
 */
#include "params/bus_head.h"

#include <cstring>
#include <span>

#include "base/bus_timing.h"

namespace params {

namespace {

constexpr std::int32_t kDefaultTimeOutMs = 30000;
constexpr std::int32_t kDefaultConnTyp = 1;
constexpr std::int32_t kDefaultHsa = 31;
constexpr std::int32_t kDefaultBaud = 187500;

// The MPI profile's TTR follows from the highest station address (unsigned
// arithmetic: a head that was not prepared may hold any HSA).
constexpr std::uint32_t MpiTtr(std::int32_t hsa) {
  // HSA 31 gives (31 + 8) * 256 = 9984, and HSA 126 gives 34304.
  return (static_cast<std::uint32_t>(hsa) + 8u) * 256u;
}

}  // namespace

void SetBusHeadDefaults(BusHead& head) {
  std::memset(&head, 0, sizeof head);
  head.lTimeOut = kDefaultTimeOutMs;
  head.ConnTyp = kDefaultConnTyp;
  head.HSA = kDefaultHsa;
  head.MPIBaud = kDefaultBaud;
  head.Profil = static_cast<std::int32_t>(bus::kProfileMpi);
}

void PrepareBus(BusHead& head) {
  // Rounds up to the next of the four steps: 20 becomes 31, 64 becomes 126, and a value of 0 or
  // below becomes 15.
  if (head.HSA <= 15) {
    head.HSA = 15;
  } else if (head.HSA <= 31) {
    head.HSA = 31;
  } else if (head.HSA <= 63) {
    head.HSA = 63;
  } else {
    head.HSA = 126;
  }
  // Has to follow the rounding: with HSA 20 and PGAdr 25 the address stays, because the limit is
  // by now 31.
  if (head.PGAdr > head.HSA) head.PGAdr = head.HSA;
  if (head.Profil < 0 || head.Profil >= static_cast<std::int32_t>(bus::kBusProfileCount)) {
    head.Profil = static_cast<std::int32_t>(bus::kProfileMpi);
  }
}

bus::BusParamSet TimingSetOf(const BusHead& head) {
  bus::BusParamSet set{};
  set.ttr = static_cast<std::uint32_t>(head.ttr);
  set.tslot = head.tslot;
  set.minTsdr = head.tmin;
  set.maxTsdr = head.tmax;
  set.tset = head.tset;
  set.tqui = head.tquiet;
  set.gapFactor = head.tgap;
  set.retryLimit = head.retries;
  return set;
}

void SetHeadTiming(BusHead& head, const bus::BusParamSet& set) {
  head.ttr = static_cast<std::int32_t>(set.ttr);
  head.tslot = set.tslot;
  head.tmin = set.minTsdr;
  head.tmax = set.maxTsdr;
  head.tset = set.tset;
  head.tquiet = set.tqui;
  head.tgap = set.gapFactor;
  head.retries = set.retryLimit;
}

BusTiming TimingOf(const BusHead& head) {
  bus::BusParamSet set{};
  if (head.Profil == static_cast<std::int32_t>(bus::kProfileUserDefined)) {
    set = TimingSetOf(head);
  } else {
    if (head.Profil < 0 || head.Profil >= static_cast<std::int32_t>(bus::kBusProfileCount))
      return BusTiming{};
    const std::int32_t index = bus::RateToBaudIndex(head.MPIBaud, head.Profil);
    if (index < 0 || index >= static_cast<std::int32_t>(bus::kBaudIndexCount)) return BusTiming{};
    set = bus::BusTimingTable[static_cast<std::size_t>(head.Profil)][static_cast<std::size_t>(index)];
    // set is a copy of the table row, so the shared row keeps its own ttr.
    if (head.Profil == static_cast<std::int32_t>(bus::kProfileMpi)) set.ttr = MpiTtr(head.HSA);
  }
  return BusTiming{set.ttr,  set.tslot, set.minTsdr,  set.maxTsdr,
                   set.tset, set.tqui,  set.gapFactor, set.retryLimit};
}

void AddTiming(EntryWriter& entry, const BusTiming& timing) {
  // The two zero bytes fill the gap after the three 16-bit values, so the fields add up to 4 + 6 +
  // 2 + 4 = 16 bytes.
  entry.U32(timing.ttr)
      .U16(timing.tslot)
      .U16(timing.tmin)
      .U16(timing.tmax)
      .Zero(2)
      .U8(timing.tset)
      .U8(timing.tquiet)
      .U8(timing.tgap)
      .U8(timing.retries);
}

void AddConnectionRecords(LayerParaList& list, const BusHead& head) {
  constexpr std::uint32_t kS7PGEntry = 4;
  std::span<std::uint8_t> s7pg = list.AddRecord(kParaIdS7PG, kS7PGEntry, kConnIndexCount);
  for (std::uint32_t i = 0; i < kConnIndexCount; ++i) {
    EntryWriter(LayerParaList::Entry(s7pg, kS7PGEntry, i)).I32(head.ConnTyp);
  }
  std::span<std::uint8_t> l5 =
      list.AddRecord(kParaIdZ7Orozad, kZ7OrozadEntrySize, kConnIndexCount);
  for (std::uint32_t i = 0; i < kConnIndexCount; ++i) {
    // Credits and PDU size are widened to 32 bits, which makes six equal fields, 24 bytes.
    EntryWriter(LayerParaList::Entry(l5, kZ7OrozadEntrySize, i))
        .U32(0)
        .U32(0)
        .I32(head.lTimeOut)
        .U32(head.bCredits)
        .U32(head.wMaxPDUSize)
        .U32(0);
  }
}

}  // namespace params
