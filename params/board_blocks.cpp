/*
 * Does for the plug-in boards and the serial PC adapter what a device type needs: default blocks,
 * device-file key tables and the builders of layer parameter records. The ParaType rows at the end
 * bind these functions to a code and a section name, and LayoutOf uses the code to find the keys.
 * The three board builders write a board record and a bus record, sharing AddBoardBusFields for
 * the end of the latter. The serial builder writes three records of its own instead. Each finishes
 * with the connection records, after any PrepareBus call has changed the bus head in place.
 */
#include "params/board_blocks.h"

#include <cstring>

#include "params/section_keys.h"

namespace params {

namespace {

constexpr std::uint32_t kBoardBusFlags = kBusFlagFromFile | kBusFlagAdvancedPPI;
constexpr std::int32_t kDefaultMaxBaud = 115200;
constexpr std::int32_t kDefaultMinBaud = 19200;

// The serial line to the PC adapter: odd parity, 8 data bits, one stop bit,
// no handshake (Windows codes).
constexpr std::uint32_t kParityOdd = 1;
constexpr std::uint32_t kByteSize = 8;
constexpr std::uint32_t kOneStopBit = 0;
constexpr std::uint32_t kNoHandshake = 4;

constexpr std::uint32_t kBoardL2EntrySize = 8;
constexpr std::uint32_t kCifxL2EntrySize = 12;
// Two values ahead of the shared board fields: 8 + 28 = 36. The CIF entry has five (20 + 28 = 48)
// and the CIFX entry four (16 + 28 = 44).
constexpr std::uint32_t kSoftingL3EntrySize = 36;
constexpr std::uint32_t kCifL3EntrySize = 48;
constexpr std::uint32_t kCifxL3EntrySize = 44;
constexpr std::uint32_t kV24EntrySize = 28;
// The builder writes eight 4-byte values, 32 bytes, at the start of this entry.
constexpr std::uint32_t kSeriellEntrySize = 700;
constexpr std::uint32_t kPcaEntrySize = 148;

// Works for any block with Bus, Projected and Routing members. The memset has to come first, as it
// would wipe the defaults set after it. BusFlags is left to the callers because the serial adapter
// has none to set.
template <typename Block>
void DefaultBoardBlock(Block& block) {
  std::memset(&block, 0, sizeof block);
  SetBusHeadDefaults(block.Bus);
  ProjConn_InitList(block.Projected);
  Route_InitList(block.Routing);
}

// The device-file keys of each section, in the order they are written.
constexpr std::array<SectionKey, 2> kBoardKeys = {{
    {"BoardNr", KeyKind::kI32, offsetof(S7_SOFTING_PARAS, BoardNr)},
    {"Flags", KeyKind::kI32, offsetof(S7_SOFTING_PARAS, Flags)},
}};
constexpr std::array<SectionKey, 3> kCifxBoardKeys = {{
    {"BoardNr", KeyKind::kI32, offsetof(S7_CIFX_PARAS, BoardNr)},
    {"ChannelNr", KeyKind::kI32, offsetof(S7_CIFX_PARAS, ChannelNr)},
    {"Flags", KeyKind::kI32, offsetof(S7_CIFX_PARAS, Flags)},
}};
constexpr std::array<SectionKey, 4> kSerialKeys = {{
    {"PortNr", KeyKind::kI32, offsetof(S7_MPI_SER_PARAS, PortNr)},
    {"MaxBaud", KeyKind::kI32, offsetof(S7_MPI_SER_PARAS, MaxBaud)},
    {"MinBaud", KeyKind::kI32, offsetof(S7_MPI_SER_PARAS, MinBaud)},
    {"Flags", KeyKind::kI32, offsetof(S7_MPI_SER_PARAS, Flags)},
}};

constexpr auto kSoftingKeys = JoinKeys(kHeadStartKeys, kHsaKey, kPgAdrKey, kMpiBaudKey,
                                       kProfilKey, kTimingKeys, kAdvancedPpiKey, kBoardKeys);
// Reuses kBoardKeys, whose offsets come from S7_SOFTING_PARAS. That holds only while BoardNr and
// Flags sit at the same offsets in S7_CIF_PARAS.
constexpr auto kCifKeys =
    JoinKeys(kHeadStartKeys, kUseFlashParasKey, kHsaKey, kPgAdrKey, kMpiBaudKey, kProfilKey,
             kTimingKeys, kAdvancedPpiKey, kBoardKeys);
constexpr auto kCifxKeys =
    JoinKeys(kHeadStartKeys, kUseFlashParasKey, kHsaKey, kPgAdrKey, kMpiBaudKey, kProfilKey,
             kTimingKeys, kAdvancedPpiKey, kCifxBoardKeys);
// Has the single-master key, which the board tables lack, and no advanced PPI key, in line with
// the missing bus flags.
constexpr auto kPcaKeys = JoinKeys(kHeadStartKeys, kHsaKey, kPgAdrKey, kSingleMasterKey,
                                   kMpiBaudKey, kProfilKey, kTimingKeys, kSerialKeys);

SectionLayout LayoutOf(std::int32_t code) {
  SectionLayout layout;
  layout.blockSize = kBoardBlockSize;
  layout.tablesOffset = kBoardBlockBase;
  switch (code) {
    case kS7Cif:
      layout.keys = kCifKeys;
      break;
    case kS7Cifx:
      layout.keys = kCifxKeys;
      break;
    case kS7MpiSer:
      layout.keys = kPcaKeys;
      layout.rebuildsBusFlags = false;  // the serial adapter has no bus flags
      break;
    // The branch for kS7Softing, and for any code without a case of its own.
    default:
      layout.keys = kSoftingKeys;
      break;
  }
  return layout;
}

trl::Result ReadKeys(const ParaType& type, const TiXmlElement& section, std::uint8_t* block) {
  return ReadSectionKeys(LayoutOf(type.code), section, block);
}

trl::Result WriteKeys(const ParaType& type, TiXmlElement& section, const std::uint8_t* block) {
  return WriteSectionKeys(LayoutOf(type.code), section, block);
}

// With the board's stored bus values (S7_CIF, S7_CIFX) only the choice, the
// profile and the flags go down.
void AddBoardBusFields(EntryWriter& bus, const BusHead& h, bool flash) {
  // Writes the last 28 bytes of a board's bus entry: rate and profile (8), timing (16) and flags
  // (4). The caller must already have written the fields before them. With flash set, the rate and
  // the timing go down empty but keep their places, so the flags stay at the same offset.
  bus.I32(flash ? 0 : h.MPIBaud).I32(h.Profil);
  AddTiming(bus, flash ? BusTiming{} : TimingOf(h));
  bus.U32(h.BusFlags);
}

constexpr std::int32_t kSize = static_cast<std::int32_t>(kBoardBlockSize);
constexpr std::int32_t kWithProjected = static_cast<std::int32_t>(kBoardBlockWithProjected);
constexpr std::int32_t kBase = static_cast<std::int32_t>(kBoardBlockBase);

}  // namespace

void DefaultParas_S7_SOFTING(S7_SOFTING_PARAS& block) {
  DefaultBoardBlock(block);
  block.Bus.BusFlags = kBoardBusFlags;
}

void DefaultParas_S7_CIF(S7_CIF_PARAS& block) {
  DefaultBoardBlock(block);
  // A new block therefore starts with the board's stored bus values, and the builder skips
  // PrepareBus until this is set to 0.
  block.Bus.UseFlashParas = 1;
  block.Bus.BusFlags = kBoardBusFlags;
}

void DefaultParas_S7_CIFX(S7_CIFX_PARAS& block) {
  DefaultBoardBlock(block);
  block.Bus.UseFlashParas = 1;
  block.Bus.BusFlags = kBoardBusFlags;
}

void DefaultParas_S7_MPI_SER(S7_MPI_SER_PARAS& block) {
  DefaultBoardBlock(block);
  // The two rates differ and Flags is 0, so a default block has the rate search switched on.
  block.MaxBaud = kDefaultMaxBaud;
  block.MinBaud = kDefaultMinBaud;
}

void BuildLayerParas_S7_SOFTING(S7_SOFTING_PARAS& block, LayerParaList& list) {
  BusHead& h = block.Bus;
  PrepareBus(h);
  EntryWriter(list.AddRecord(kParaIdSoftingL2, kBoardL2EntrySize, 1))
      .I32(block.BoardNr)
      .U32(block.Flags);
  EntryWriter bus(list.AddRecord(kParaIdSoftingL3, kSoftingL3EntrySize, 1));
  bus.I32(h.HSA).I32(h.PGAdr);
  AddBoardBusFields(bus, h, false);
  AddConnectionRecords(list, h);
}

void BuildLayerParas_S7_CIF(S7_CIF_PARAS& block, LayerParaList& list) {
  BusHead& h = block.Bus;
  const bool flash = h.UseFlashParas != 0;
  if (!flash) PrepareBus(h);
  EntryWriter(list.AddRecord(kParaIdCifL2, kBoardL2EntrySize, 1)).I32(block.BoardNr).U32(block.Flags);
  EntryWriter bus(list.AddRecord(kParaIdCifL3, kCifL3EntrySize, 1));
  // HSA and PGAdr are replaced by 0 when the stored values are used, but the block itself keeps
  // them. The two fixed zeros hold places in the layout; the CIFX entry has one such place.
  bus.I32(h.UseFlashParas).I32(flash ? 0 : h.HSA).I32(flash ? 0 : h.PGAdr).U32(0).U32(0);
  AddBoardBusFields(bus, h, flash);
  AddConnectionRecords(list, h);
}

void BuildLayerParas_S7_CIFX(S7_CIFX_PARAS& block, LayerParaList& list) {
  BusHead& h = block.Bus;
  const bool flash = h.UseFlashParas != 0;
  // PrepareBus writes to the caller's block, so it runs only if its values are going to be sent.
  if (!flash) PrepareBus(h);
  EntryWriter(list.AddRecord(kParaIdCifxL2, kCifxL2EntrySize, 1))
      .I32(block.BoardNr)
      .I32(block.ChannelNr)
      .U32(block.Flags);
  EntryWriter bus(list.AddRecord(kParaIdCifxL3, kCifxL3EntrySize, 1));
  bus.I32(h.UseFlashParas).I32(flash ? 0 : h.HSA).I32(flash ? 0 : h.PGAdr).U32(0);
  AddBoardBusFields(bus, h, flash);
  AddConnectionRecords(list, h);
}

void BuildLayerParas_S7_MPI_SER(S7_MPI_SER_PARAS& block, LayerParaList& list) {
  BusHead& h = block.Bus;
  PrepareBus(h);
  const bool noAdapterCommands = (block.Flags & kSerFlagNoAdapterCommands) != 0;
  // Either flag is enough: a block that forbids adapter commands gets high priority even without
  // kSerFlagHighPriority.
  const bool highPriority = (block.Flags & (kSerFlagHighPriority | kSerFlagNoAdapterCommands)) != 0;
  // Rates 115200 and 19200 turn the search on. Equal rates leave nothing to search, and
  // kSerFlagNoAdapterCommands turns it off whatever the rates are.
  const bool rateSearch = block.MaxBaud != block.MinBaud && !noAdapterCommands;

  // Takes MaxBaud alone; MinBaud goes down in the next record. MPIBaud, the rate of the bus and
  // not of this serial line, follows in the third.
  EntryWriter(list.AddRecord(kParaIdV24, kV24EntrySize, 1))
      .I32(block.PortNr)
      .I32(block.MaxBaud)
      .U32(kParityOdd)
      .U32(kByteSize)
      .U32(kOneStopBit)
      .U32(kNoHandshake)
      .U32(block.Flags);
  EntryWriter(list.AddRecord(kParaIdSeriell, kSeriellEntrySize, 1))
      .U32(0)  // line handling on
      .I32(block.MaxBaud)
      .I32(block.MinBaud)
      .U32(rateSearch ? 1 : 0)
      .U32(highPriority ? 1 : 0)
      .I32(block.MaxBaud)
      .U32(block.Flags)
      .U32(0);  // 3964R; the rest of the entry stays 0
  // Kept in a named writer so that AddTiming can carry on right after Profil. SingleMaster is
  // passed as stored, without the AutoDetect rule of the PRO and USB adapters.
  EntryWriter pca(list.AddRecord(kParaIdPca, kPcaEntrySize, 1));
  pca.U32(0)
      .U32(0)  // the full bus-parameter login
      .U32(noAdapterCommands ? 1 : 0)
      .I32(h.HSA)
      .I32(h.PGAdr)
      .I32(h.SingleMaster)
      .I32(h.MPIBaud)
      .I32(h.Profil);
  AddTiming(pca, TimingOf(h));
  AddConnectionRecords(list, h);
}

// The hooks take the block type as a template argument, so the struct, the defaults and the
// builder in a row must belong together, and the code must be one that LayoutOf maps to that
// struct's keys.
constinit const ParaType kS7SoftingType = {
    .code = kS7Softing,
    .section = "S7_Softing",
    .blockSize = kSize,
    .lengthRule = LengthRule::kThreeSizes,
    .lengths = {kSize, kWithProjected, kBase},
    .defaults = BlockDefaultsHook<S7_SOFTING_PARAS, DefaultParas_S7_SOFTING>,
    .readKeys = ReadKeys,
    .writeKeys = WriteKeys,
    .buildRecords = BlockRecordsHook<S7_SOFTING_PARAS, BuildLayerParas_S7_SOFTING>,
};

constinit const ParaType kS7CifType = {
    .code = kS7Cif,
    .section = "S7_CIF",
    .blockSize = kSize,
    .lengthRule = LengthRule::kThreeSizes,
    .lengths = {kSize, kWithProjected, kBase},
    .defaults = BlockDefaultsHook<S7_CIF_PARAS, DefaultParas_S7_CIF>,
    .readKeys = ReadKeys,
    .writeKeys = WriteKeys,
    .buildRecords = BlockRecordsHook<S7_CIF_PARAS, BuildLayerParas_S7_CIF>,
};

constinit const ParaType kS7CifxType = {
    .code = kS7Cifx,
    .section = "S7_CIFX",
    .blockSize = kSize,
    .lengthRule = LengthRule::kThreeSizes,
    .lengths = {kSize, kWithProjected, kBase},
    .defaults = BlockDefaultsHook<S7_CIFX_PARAS, DefaultParas_S7_CIFX>,
    .readKeys = ReadKeys,
    .writeKeys = WriteKeys,
    .buildRecords = BlockRecordsHook<S7_CIFX_PARAS, BuildLayerParas_S7_CIFX>,
};

// The section is called S7_PCA although the code and struct say MPI_SER. The name is part of the
// device-file format, so renaming it to match would lose touch with existing files.
constinit const ParaType kS7MpiSerType = {
    .code = kS7MpiSer,
    .section = "S7_PCA",
    .blockSize = kSize,
    .lengthRule = LengthRule::kThreeSizes,
    .lengths = {kSize, kWithProjected, kBase},
    .defaults = BlockDefaultsHook<S7_MPI_SER_PARAS, DefaultParas_S7_MPI_SER>,
    .readKeys = ReadKeys,
    .writeKeys = WriteKeys,
    .buildRecords = BlockRecordsHook<S7_MPI_SER_PARAS, BuildLayerParas_S7_MPI_SER>,
};

}  // namespace params
