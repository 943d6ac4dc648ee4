/*
 * Supplies the adapter device types with default parameter blocks, the tables that map device-file
 * keys to block offsets, and the builders that turn a stored block into layer parameter records.
 * Each type ends in a ParaType row, which ties its code and section name to these hooks. ReadKeys
 * and WriteKeys are shared by all four rows and pick their key table from the row's code. The
 * builders append the link record first, then the bus record, then the connection records. They
 * may change the block they are given, because PrepareBus works on its bus head in place.
 */
#include "params/adapter_blocks.h"

#include <cstring>

#include "params/section_keys.h"

namespace params {

namespace {

constexpr char kDefaultAddress[] = "127.0.0.1";
constexpr std::uint32_t kDefaultBusFlags = kBusFlagFromFile | kBusFlagAdvancedPPI;

constexpr std::uint32_t kTcpEntrySize = sizeof(TcpipParaEntry);
constexpr std::uint32_t kUsbEntrySize = 72;
// One size serves both bus entries, 0x30001 and 0x30002: six 4-byte values (24), the timing (16)
// and the bus flags (4) make 44.
constexpr std::uint32_t kZvBusEntrySize = 44;

void DefaultAdapterBlock(BusHead& head, ProjectedConnEntry (&projected)[kProjConnCount],
                         RouteEntry (&routing)[kRouteCount]) {
  // The callers have already zeroed the block. The two assignments further down come after this
  // call so that they stand whatever it put into those fields.
  SetBusHeadDefaults(head);
  ProjConn_InitList(projected);
  Route_InitList(routing);
  head.AutoDetect = 1;  // UseFlashParas of 2 and 17: the same field
  head.BusFlags = kDefaultBusFlags;
}

// 0x20001: the adapter's TCP connection. The block's port counts only when
// the flags ask for it and it is not 0.
void AddTcpRecord(LayerParaList& list, const S7_ZV_PARAS& block, std::uint32_t defaultPort) {
  // With Flags 0x04 and PortNr 2000 the result is 2000. With the bit clear, or PortNr 0, it is the
  // caller's default, such as 1099 for S7_ZV.
  const std::uint32_t port =
      (block.Flags & kAdapterFlagUsePort) && block.PortNr != 0 ? block.PortNr : defaultPort;
  EntryWriter(list.AddRecord(kParaIdTcpip, kTcpEntrySize, 1))
      .Text(block.Address, sizeof block.Address, sizeof(TcpipParaEntry::host))
      .U32(port)
      .U32(block.Flags)
      .U32(block.OwnAddress)
      .U32(block.OwnPortNr);
}

// 0x30002: the bus entry of the PRO and USB adapters.
void AddZvProBusRecord(LayerParaList& list, const BusHead& h) {
  // A block without automatic detection counts as single master even if its own field is 0:
  // SingleMaster 0 with AutoDetect 0 gives 1, and SingleMaster 0 with AutoDetect 1 gives 0.
  const std::uint32_t singleMaster = (h.SingleMaster != 0 || h.AutoDetect == 0) ? 1 : 0;
  EntryWriter bus(list.AddRecord(kParaIdZvPro, kZvBusEntrySize, 1));
  // The writes follow the entry's layout, so their order must not change. The first value goes
  // down as 0 whatever the block holds.
  bus.U32(0).I32(h.HSA).I32(h.PGAdr).U32(singleMaster).I32(h.MPIBaud).I32(h.Profil);
  AddTiming(bus, TimingOf(h));
  bus.U32(h.BusFlags);
}

// The device-file keys of each section, in the order they are written.
constexpr std::array<SectionKey, 5> kEthernetKeys = {{
    {"Address", KeyKind::kText, offsetof(S7_ZV_PARAS, Address), kAdapterTextSize},
    {"Flags", KeyKind::kI32, offsetof(S7_ZV_PARAS, Flags)},
    {"PortNr", KeyKind::kU16, offsetof(S7_ZV_PARAS, PortNr)},
    {"OwnAddress", KeyKind::kOwnAddress, offsetof(S7_ZV_PARAS, OwnAddress), kAdapterTextSize},
    {"OwnPortNr", KeyKind::kU16, offsetof(S7_ZV_PARAS, OwnPortNr)},
}};
constexpr std::array<SectionKey, 2> kUsbKeys = {{
    {"USBName", KeyKind::kText, offsetof(S7_ZVUSB_PARAS, USBName), kAdapterTextSize},
    {"Flags", KeyKind::kI32, offsetof(S7_ZVUSB_PARAS, Flags)},
}};

constexpr auto kZvKeys =
    JoinKeys(kHeadStartKeys, kUseFlashParasKey, kHsaKey, kPgAdrKey, kSingleMasterKey, kMpiBaudKey,
             kProfilKey, kTimingKeys, kAdvancedPpiKey, kEthernetKeys);
// Differs from kZvKeys by one key, kAutoDetectBitKey, placed before the Ethernet keys.
constexpr auto kZv50Keys =
    JoinKeys(kHeadStartKeys, kUseFlashParasKey, kHsaKey, kPgAdrKey, kSingleMasterKey, kMpiBaudKey,
             kProfilKey, kTimingKeys, kAdvancedPpiKey, kAutoDetectBitKey, kEthernetKeys);
constexpr auto kZvProKeys =
    JoinKeys(kHeadStartKeys, kAutoDetectKey, kHsaKey, kPgAdrKey, kSingleMasterKey, kMpiBaudKey,
             kProfilKey, kTimingKeys, kAdvancedPpiKey, kEthernetKeys);
constexpr auto kZvUsbKeys =
    JoinKeys(kHeadStartKeys, kAutoDetectKey, kHsaKey, kPgAdrKey, kSingleMasterKey, kMpiBaudKey,
             kProfilKey, kTimingKeys, kAdvancedPpiKey, kUsbKeys);

// The layout refers to the keys through a span and does not own them, so the tables passed in must
// outlive it; the constexpr arrays above do. The offsets are taken from S7_ZV_PARAS but hold for
// the USB block too, where Flags is also at 136 and Projected at 176.
SectionLayout AdapterLayout(std::span<const SectionKey> keys) {
  SectionLayout layout;
  layout.keys = keys;
  layout.blockSize = kAdapterBlockSize;
  layout.tablesOffset = offsetof(S7_ZV_PARAS, Projected);
  layout.profileRule = true;
  layout.flagsOffset = offsetof(S7_ZV_PARAS, Flags);
  return layout;
}

SectionLayout LayoutOf(std::int32_t code) {
  switch (code) {
    case kS7Zv50: return AdapterLayout(kZv50Keys);
    case kS7ZvPro: return AdapterLayout(kZvProKeys);
    case kS7ZvUsb: return AdapterLayout(kZvUsbKeys);
    // This is the branch for kS7Zv. A new adapter code without a case of its own would silently
    // get the same keys.
    default: return AdapterLayout(kZvKeys);
  }
}

trl::Result ReadKeys(const ParaType& type, const TiXmlElement& section, std::uint8_t* block) {
  return ReadSectionKeys(LayoutOf(type.code), section, block);
}

trl::Result WriteKeys(const ParaType& type, TiXmlElement& section, const std::uint8_t* block) {
  return WriteSectionKeys(LayoutOf(type.code), section, block);
}

constexpr std::int32_t kSize = static_cast<std::int32_t>(kAdapterBlockSize);
constexpr std::int32_t kWithProjected = static_cast<std::int32_t>(kAdapterBlockWithProjected);
constexpr std::int32_t kBase = static_cast<std::int32_t>(kAdapterBlockBase);

}  // namespace

void DefaultParas_S7_ZV(S7_ZV_PARAS& block) {
  std::memset(&block, 0, sizeof block);
  DefaultAdapterBlock(block.Bus, block.Projected, block.Routing);
  block.Bus.SingleMaster = 1;
  // Copies 10 bytes, the nine characters and the terminator; the rest of the field is 0 from the
  // memset.
  std::memcpy(block.Address, kDefaultAddress, sizeof kDefaultAddress);
}

void DefaultParas_S7_ZVPRO(S7_ZVPRO_PARAS& block) {
  std::memset(&block, 0, sizeof block);
  DefaultAdapterBlock(block.Bus, block.Projected, block.Routing);
  std::memcpy(block.Address, kDefaultAddress, sizeof kDefaultAddress);
}

void DefaultParas_S7_ZVUSB(S7_ZVUSB_PARAS& block) {
  std::memset(&block, 0, sizeof block);
  DefaultAdapterBlock(block.Bus, block.Projected, block.Routing);
}

void BuildLayerParas_S7_ZV(S7_ZV_PARAS& block, LayerParaList& list) {
  BusHead& h = block.Bus;
  // True for a default block, since DefaultAdapterBlock sets the field that UseFlashParas shares
  // with AutoDetect. The bus values are then neither normalised nor sent.
  const bool flash = h.UseFlashParas != 0;
  if (!flash) PrepareBus(h);
  AddTcpRecord(list, block, kZvDefaultPort);

  // With the adapter's stored bus values only the choice, the profile and the
  // flags go down; the rest of the entry stays 0.
  EntryWriter bus(list.AddRecord(kParaIdZv, kZvBusEntrySize, 1));
  bus.I32(h.UseFlashParas);
  if (flash) {
    // The 16 zero bytes stand for HSA, PGAdr, SingleMaster and MPIBaud, which keeps Profil at
    // offset 20 in both branches. A field added to one branch needs its counterpart in the other.
    bus.Zero(16).I32(h.Profil).Zero(kBusTimingSize);
  } else {
    bus.I32(h.HSA).I32(h.PGAdr).I32(h.SingleMaster).I32(h.MPIBaud).I32(h.Profil);
    AddTiming(bus, TimingOf(h));
  }
  bus.U32(h.BusFlags);

  AddConnectionRecords(list, h);
}

void BuildLayerParas_S7_ZVPRO(S7_ZVPRO_PARAS& block, LayerParaList& list) {
  // Has no test for stored bus values as S7_ZV has: the bus head is normalised on each build,
  // before any record reads it.
  PrepareBus(block.Bus);
  AddTcpRecord(list, block, kZvProDefaultPort);
  AddZvProBusRecord(list, block.Bus);
  AddConnectionRecords(list, block.Bus);
}

void BuildLayerParas_S7_ZVUSB(S7_ZVUSB_PARAS& block, LayerParaList& list) {
  PrepareBus(block.Bus);
  EntryWriter(list.AddRecord(kParaIdUsb, kUsbEntrySize, 1))
      .Text(block.USBName, sizeof block.USBName, kAdapterTextSize)
      .U32(0)
      .U32(block.Flags);
  AddZvProBusRecord(list, block.Bus);
  AddConnectionRecords(list, block.Bus);
}

constinit const ParaType kS7ZvType = {
    .code = kS7Zv,
    .section = "S7_ZV",
    .blockSize = kSize,
    .lengthRule = LengthRule::kThreeSizes,
    .lengths = {kSize, kWithProjected, kBase},
    .defaults = BlockDefaultsHook<S7_ZV_PARAS, DefaultParas_S7_ZV>,
    .readKeys = ReadKeys,
    .writeKeys = WriteKeys,
    .buildRecords = BlockRecordsHook<S7_ZV_PARAS, BuildLayerParas_S7_ZV>,
};

// Shares the struct, defaults and builder of kS7ZvType. The code is what makes LayoutOf choose the
// longer key table.
constinit const ParaType kS7Zv50Type = {
    .code = kS7Zv50,
    .section = "S7_ZV50",
    .blockSize = kSize,
    .lengthRule = LengthRule::kThreeSizes,
    .lengths = {kSize, kWithProjected, kBase},
    .defaults = BlockDefaultsHook<S7_ZV_PARAS, DefaultParas_S7_ZV>,
    .readKeys = ReadKeys,
    .writeKeys = WriteKeys,
    .buildRecords = BlockRecordsHook<S7_ZV_PARAS, BuildLayerParas_S7_ZV>,
};

// S7_ZVPRO_PARAS is an alias of S7_ZV_PARAS, so the compiler would accept the S7_ZV hooks here.
// They would bring the other default port and bus entry.
constinit const ParaType kS7ZvProType = {
    .code = kS7ZvPro,
    .section = "S7_ZVPro",
    .blockSize = kSize,
    .lengthRule = LengthRule::kThreeSizes,
    .lengths = {kSize, kWithProjected, kBase},
    .defaults = BlockDefaultsHook<S7_ZVPRO_PARAS, DefaultParas_S7_ZVPRO>,
    .readKeys = ReadKeys,
    .writeKeys = WriteKeys,
    .buildRecords = BlockRecordsHook<S7_ZVPRO_PARAS, BuildLayerParas_S7_ZVPRO>,
};

constinit const ParaType kS7ZvUsbType = {
    .code = kS7ZvUsb,
    .section = "S7_ZVUsb",
    .blockSize = kSize,
    .lengthRule = LengthRule::kThreeSizes,
    .lengths = {kSize, kWithProjected, kBase},
    .defaults = BlockDefaultsHook<S7_ZVUSB_PARAS, DefaultParas_S7_ZVUSB>,
    .readKeys = ReadKeys,
    .writeKeys = WriteKeys,
    .buildRecords = BlockRecordsHook<S7_ZVUSB_PARAS, BuildLayerParas_S7_ZVUSB>,
};

}  // namespace params
