// The bus head that opens every adapter and board parameter block (bytes 0 to
// 71, one layout for all of them) and what the blocks' send operations derive
// from it: the normalised bus values, the timing of layer-3 entries and the
// connection records 0x40002 and 0x50001, and the type-table hooks over a
// block struct. Used by adapter_blocks and board_blocks; ethernet_blocks
// takes the hooks only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/bus_timing.h"
#include "params/layer_para_record.h"
#include "params/para_types.h"

namespace params {

#pragma pack(push, 1)

struct BusHead {
  std::int32_t lTimeOut;         // ms; also layer 5's default job time-out
  std::uint8_t bCredits;
  std::uint8_t bNoAdvProt;       // bit 0: plain S7PG in the SCP stacks of types 3 and 4; not in the file
  std::uint16_t wMaxPDUSize;
  std::uint8_t reserved8[4];
  std::int32_t ConnTyp;          // connection type of every layer-4 index
  std::uint8_t reserved16[8];
  union {
    std::int32_t UseFlashParas;  // types 2, 17, 6, 18: take the bus values stored in the device
    std::int32_t AutoDetect;     // types 3, 4: detect the bus values; unused by 5 and 7
  };
  std::int32_t HSA;
  std::int32_t PGAdr;
  std::int32_t SingleMaster;     // unused by 5, 6, 18
  std::int32_t MPIBaud;          // bit/s
  std::int32_t Profil;           // bus profile 0..5
  std::int32_t ttr;              // the user-defined profile's timing: ttr..retries
  std::uint16_t tslot;
  std::uint16_t tmin;
  std::uint16_t tmax;
  std::uint8_t reserved58[2];
  std::uint8_t tset;
  std::uint8_t tquiet;
  std::uint8_t tgap;
  std::uint8_t retries;
  std::uint32_t BusFlags;        // unused by 7
  std::uint8_t reserved68[4];
};

#pragma pack(pop)

static_assert(sizeof(BusHead) == 72);
static_assert(offsetof(BusHead, lTimeOut) == 0);
static_assert(offsetof(BusHead, bCredits) == 4);
static_assert(offsetof(BusHead, bNoAdvProt) == 5);
static_assert(offsetof(BusHead, wMaxPDUSize) == 6);
static_assert(offsetof(BusHead, ConnTyp) == 12);
static_assert(offsetof(BusHead, UseFlashParas) == 24);
static_assert(offsetof(BusHead, AutoDetect) == 24);
static_assert(offsetof(BusHead, HSA) == 28);
static_assert(offsetof(BusHead, PGAdr) == 32);
static_assert(offsetof(BusHead, SingleMaster) == 36);
static_assert(offsetof(BusHead, MPIBaud) == 40);
static_assert(offsetof(BusHead, Profil) == 44);
static_assert(offsetof(BusHead, ttr) == 48);
static_assert(offsetof(BusHead, tslot) == 52);
static_assert(offsetof(BusHead, tmin) == 54);
static_assert(offsetof(BusHead, tmax) == 56);
static_assert(offsetof(BusHead, tset) == 60);
static_assert(offsetof(BusHead, tquiet) == 61);
static_assert(offsetof(BusHead, tgap) == 62);
static_assert(offsetof(BusHead, retries) == 63);
static_assert(offsetof(BusHead, BusFlags) == 64);

// BusFlags bits. A read from the device file always sets kBusFlagFromFile;
// only the advanced-PPI bit (and the auto-detect bit of S7_ZV50) is stored
// in the file.
inline constexpr std::uint32_t kBusFlagFromFile = 0x0001;
inline constexpr std::uint32_t kBusFlagAdvancedPPI = 0x0002;
inline constexpr std::uint32_t kBusFlagAutoDetect = 0x0100;
inline constexpr std::uint32_t kBusFlagFdlOption = 0x8000;

// The values every bus head starts from; each type then sets what differs
// (offset 24, SingleMaster, BusFlags).
void SetBusHeadDefaults(BusHead& head);

// The user-defined profile's eight timing values (ttr to retries) between
// the head and a bus parameter set, the form the timing table, the bus
// parameter dialog and the held user set use. The bit rate is no part of
// them: the set's comes back 0, and the head keeps its MPIBaud.
bus::BusParamSet TimingSetOf(const BusHead& head);
void SetHeadTiming(BusHead& head, const bus::BusParamSet& set);

// The normalisation every send applies to the stored block: HSA to 15, 31,
// 63 or 126, PGAdr at most HSA, a profile outside 0..5 to 0.
void PrepareBus(BusHead& head);

// The 16 bytes of bus timing in every layer-3 entry.
struct BusTiming {
  std::uint32_t ttr;
  std::uint16_t tslot;
  std::uint16_t tmin;
  std::uint16_t tmax;
  std::uint8_t tset;
  std::uint8_t tquiet;
  std::uint8_t tgap;
  std::uint8_t retries;
};
inline constexpr std::size_t kBusTimingSize = 16;

// The user-defined profile gives the head's own timing; every other profile
// the default row of its bit rate, with the MPI TTR derived from HSA. A
// profile outside 0..5 (a head that was not prepared) gives zeros.
BusTiming TimingOf(const BusHead& head);

// Appends the timing to an entry: u32 TTR, u16 Tslot, u16 MinTsdr, u16
// MaxTsdr, 2 zero bytes, then Tset, Tqui, gap factor and retry limit.
void AddTiming(EntryWriter& entry, const BusTiming& timing);

// Records 0x40002 (every index: ConnTyp) and 0x50001 (every index: time-out,
// credits, PDU size), which close the list of every adapter and board type.
void AddConnectionRecords(LayerParaList& list, const BusHead& head);

// Hooks of the type table for a block struct: they work on a copy of the
// block's bytes, so that the struct is a proper object, and copy back what
// they changed.
template <typename Block, void (*Fn)(Block&)>
void BlockDefaultsHook(const ParaType&, std::uint8_t* bytes) {
  Block block;
  std::memcpy(&block, bytes, sizeof block);
  Fn(block);
  std::memcpy(bytes, &block, sizeof block);
}

template <typename Block, void (*Build)(Block&, LayerParaList&)>
void BlockRecordsHook(const ParaType&, std::uint8_t* bytes, LayerParaList& list) {
  Block block;
  std::memcpy(&block, bytes, sizeof block);
  Build(block, list);
  std::memcpy(bytes, &block, sizeof block);  // the normalised bus values stay in the block
}

}  // namespace params
