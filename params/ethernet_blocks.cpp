/*
 * Describes four Ethernet parameter types to the store: their XML keys, defaults, test for unused
 * entries and, where needed, their own set rule. The ParaType rows near the end tie these together
 * as hooks, all sharing ReadKeys and LayoutOf, which picks the layout by type code. For S7_TCPIP
 * the block is also turned into three layer records, whose hosts and TSAPs depend on the
 * connection type in entry 0. Two public functions use that block under the device lock: one lists
 * its stations, the other points a connection index at a station and sends the resulting records
 * to a stack.
 */
#include "params/ethernet_blocks.h"

#include <tinyxml.h>

#include <array>
#include <cstring>
#include <span>

#include "base/device_table.h"
#include "base/layer_paras_sink.h"
#include "params/bus_head.h"
#include "params/conn_lists.h"
#include "params/device_slots.h"
#include "params/param_store.h"
#include "params/section_keys.h"

namespace params {

namespace {

constexpr const char* kConnElement = "Conn";
constexpr std::size_t kOwnAddressText = 64;
// Both TSAPs built here are two bytes long; the RFC 1006 record states this length and pads the
// rest of its fixed field with zeros.
constexpr std::uint32_t kTsapLength = 2;
// The TSAP of an S7-200 in the direct mode, by its connection type.
constexpr std::uint16_t kS7_200TsapOp = 2;
constexpr std::uint16_t kS7_200TsapOther = 3;
constexpr std::uint16_t kS7_200TsapDefault = 0x574D;
constexpr std::uint8_t kConnTypeOp = 1;
constexpr std::uint8_t kConnTypeOther = 2;

constexpr std::uint32_t kTcpEntrySize = sizeof(TcpipParaEntry);
constexpr std::uint32_t kRfcEntrySize = sizeof(Rfc1006ParaEntry);

// The keys of each connection entry in file order; Index comes first and is
// written by the entry walk.
constexpr std::array<SectionKey, 13> kS7TcpipKeys = {{
    {"lTimeOut", KeyKind::kI32, offsetof(S7TcpipConnEntry, lTimeOut)},
    {"wPlcNr", KeyKind::kU16, offsetof(S7TcpipConnEntry, wPlcNr)},
    {"bCredits", KeyKind::kU8, offsetof(S7TcpipConnEntry, bCredits)},
    {"wMaxPDUSize", KeyKind::kU16, offsetof(S7TcpipConnEntry, wMaxPDUSize)},
    {"bConnType", KeyKind::kU8, offsetof(S7TcpipConnEntry, bConnType)},
    {"bRemRackNr", KeyKind::kU8, offsetof(S7TcpipConnEntry, bRemRackNr)},
    {"bRemSlotNr", KeyKind::kU8, offsetof(S7TcpipConnEntry, bRemSlotNr)},
    {"bIs200", KeyKind::kU8, offsetof(S7TcpipConnEntry, bIs200)},
    {"Address", KeyKind::kText, offsetof(S7TcpipConnEntry, Address), kEthAddressSize},
    {"Flags", KeyKind::kI32, offsetof(S7TcpipConnEntry, Flags)},
    {"PortNr", KeyKind::kU16, offsetof(S7TcpipConnEntry, PortNr)},
    {"OwnAddress", KeyKind::kOwnAddress, offsetof(S7TcpipConnEntry, OwnAddress), kOwnAddressText},
    {"OwnPortNr", KeyKind::kU16, offsetof(S7TcpipConnEntry, OwnPortNr)},
}};

// The declared count must follow the rows: too many rows do not compile, while too few leave a
// blank key at the end.
constexpr std::array<SectionKey, 9> kTiaKeys = {{
    {"lTimeOut", KeyKind::kI32, offsetof(S7TcpipTiaConnEntry, lTimeOut)},
    {"wPlcNr", KeyKind::kU16, offsetof(S7TcpipTiaConnEntry, wPlcNr)},
    {"bConnTypeEx", KeyKind::kU8, offsetof(S7TcpipTiaConnEntry, bConnTypeEx)},
    {"bPLCClassEx", KeyKind::kU8, offsetof(S7TcpipTiaConnEntry, bPLCClassEx)},
    {"Address", KeyKind::kText, offsetof(S7TcpipTiaConnEntry, Address), kEthAddressSize},
    {"Flags", KeyKind::kI32, offsetof(S7TcpipTiaConnEntry, Flags)},
    {"PortNr", KeyKind::kU16, offsetof(S7TcpipTiaConnEntry, PortNr)},
    {"OwnAddress", KeyKind::kOwnAddress, offsetof(S7TcpipTiaConnEntry, OwnAddress), kOwnAddressText},
    {"OwnPortNr", KeyKind::kU16, offsetof(S7TcpipTiaConnEntry, OwnPortNr)},
}};

// The TSAP fields of an entry lie as the shared TSAP pair's.
static_assert(offsetof(Rfc1006ConnEntry, Local) - offsetof(Rfc1006ConnEntry, LenLoc) == 4);
// These checks guard kRfcKeys, which takes the keys of the shared pair and only shifts their
// offsets. The pair is local length at 0, local text at 4, remote length at 4 plus the text size
// and remote text at 8 plus the text size. A field inserted between them would make the keys read
// and write the wrong bytes.
static_assert(offsetof(Rfc1006ConnEntry, LenRem) - offsetof(Rfc1006ConnEntry, LenLoc) ==
              4 + kTsapTextFieldSize);
static_assert(offsetof(Rfc1006ConnEntry, Rem) - offsetof(Rfc1006ConnEntry, LenLoc) ==
              8 + kTsapTextFieldSize);
static_assert(kRfcTsapSize == kTsapTextFieldSize);
constexpr std::array<SectionKey, 2> kRfcHeadKeys = {{
    {"lTimeOut", KeyKind::kI32, offsetof(Rfc1006ConnEntry, lTimeOut)},
    {"lPlcNr", KeyKind::kI32, offsetof(Rfc1006ConnEntry, lPlcNr)},
}};
constexpr std::array<SectionKey, 5> kRfcTailKeys = {{
    {"Address", KeyKind::kText, offsetof(Rfc1006ConnEntry, Address), kEthAddressSize},
    {"Flags", KeyKind::kI32, offsetof(Rfc1006ConnEntry, Flags)},
    {"PortNr", KeyKind::kU16, offsetof(Rfc1006ConnEntry, PortNr)},
    {"OwnAddress", KeyKind::kOwnAddress, offsetof(Rfc1006ConnEntry, OwnAddress), kOwnAddressText},
    {"OwnPortNr", KeyKind::kU16, offsetof(Rfc1006ConnEntry, OwnPortNr)},
}};
// The order of the joined parts is the order of the keys in the file: time-out and PLC number, the
// TSAP pair, then address, flags and ports. The shift turns offsets within the pair into offsets
// within the entry.
constexpr auto kRfcKeys = JoinKeys(
    kRfcHeadKeys, ShiftKeys(kTsapPairKeys, offsetof(Rfc1006ConnEntry, LenLoc)), kRfcTailKeys);

// Unlike the other three tables, this one has no OwnAddress and OwnPortNr keys.
constexpr std::array<SectionKey, 13> kConnIeKeys = {{
    {"lTimeOut", KeyKind::kI32, offsetof(S7ConnIeEntry, lTimeOut)},
    {"wPlcNr", KeyKind::kU16, offsetof(S7ConnIeEntry, wPlcNr)},
    {"bCredits", KeyKind::kU8, offsetof(S7ConnIeEntry, bCredits)},
    {"wMaxPDUSize", KeyKind::kU16, offsetof(S7ConnIeEntry, wMaxPDUSize)},
    {"bRemResource", KeyKind::kU8, offsetof(S7ConnIeEntry, bRemResource)},
    {"bRemRackNr", KeyKind::kU8, offsetof(S7ConnIeEntry, bRemRackNr)},
    {"bRemSlotNr", KeyKind::kU8, offsetof(S7ConnIeEntry, bRemSlotNr)},
    {"bLocResource", KeyKind::kU8, offsetof(S7ConnIeEntry, bLocResource)},
    {"bLocRackNr", KeyKind::kU8, offsetof(S7ConnIeEntry, bLocRackNr)},
    {"bLocSlotNr", KeyKind::kU8, offsetof(S7ConnIeEntry, bLocSlotNr)},
    {"Address", KeyKind::kText, offsetof(S7ConnIeEntry, Address), kEthAddressSize},
    {"Flags", KeyKind::kI32, offsetof(S7ConnIeEntry, Flags)},
    {"PortNr", KeyKind::kU16, offsetof(S7ConnIeEntry, PortNr)},
}};

// The last member decides whether an entry is unused. It receives the entry's index as well, which
// is ignored here because the defaults of this type are the same at every position.
constexpr EntryList kS7TcpipEntries = {
    kConnElement, kS7TcpipKeys, offsetof(S7_TCPIP_PARAS, Conn), sizeof(S7TcpipConnEntry),
    kEthConnCount, offsetof(S7TcpipConnEntry, Flags), [](const std::uint8_t* e, std::int32_t) {
      return ConnIsUnused_S7_TCPIP(EntryAt<S7TcpipConnEntry>(e));
    }};
constexpr EntryList kTiaEntries = {
    kConnElement, kTiaKeys, offsetof(S7_TCPIP_TIA_PARAS, Conn), sizeof(S7TcpipTiaConnEntry),
    kEthConnCount, offsetof(S7TcpipTiaConnEntry, Flags), [](const std::uint8_t* e, std::int32_t) {
      return ConnIsUnused_S7_TCPIP_TIA(EntryAt<S7TcpipTiaConnEntry>(e));
    }};
// Here the index matters: an RFC 1006 entry defaults to its own index as PLC number, so the same
// bytes can be unused at one position and in use at another.
constexpr EntryList kRfcEntries = {
    kConnElement, kRfcKeys, offsetof(RFC_1006_PARAS, Conn), sizeof(Rfc1006ConnEntry),
    kEthConnCount, offsetof(Rfc1006ConnEntry, Flags), [](const std::uint8_t* e, std::int32_t index) {
      return ConnIsUnused_RFC_1006(EntryAt<Rfc1006ConnEntry>(e), index);
    }};
constexpr EntryList kConnIeEntries = {
    kConnElement, kConnIeKeys, offsetof(S7CONN_IE_PARAS, Conn), sizeof(S7ConnIeEntry),
    kEthConnCount, offsetof(S7ConnIeEntry, Flags), [](const std::uint8_t* e, std::int32_t) {
      return ConnIsUnused_S7CONN_IE(EntryAt<S7ConnIeEntry>(e));
    }};

// Each section is its 16 connection entries; S7_TCPIP's ends with the
// Projected and Routing lists.
SectionLayout LayoutOf(const ParaType& type) {
  // The layout is returned by value, yet its spans stay valid because they point at the namespace
  // constants above. A new type code needs its own case, as the default branch assumes the
  // S7_TCPIP structure with its Projected and Routing tables.
  SectionLayout layout = PlainLayout(type);
  switch (type.code) {
    case kS7TcpipTia:
      layout.entryLists = std::span(&kTiaEntries, 1);
      break;
    case kRfc1006:
      layout.entryLists = std::span(&kRfcEntries, 1);
      break;
    case kS7ConnIe:
      layout.entryLists = std::span(&kConnIeEntries, 1);
      break;
    default:
      layout.entryLists = std::span(&kS7TcpipEntries, 1);
      layout.tablesOffset = offsetof(S7_TCPIP_PARAS, Projected);
      layout.hasLists = true;
      break;
  }
  return layout;
}

trl::Result ReadKeys(const ParaType& type, const TiXmlElement& section, std::uint8_t* block) {
  // The count is set below whatever this call returns, so the result is kept and handed back at
  // the end.
  const trl::Result r = ReadSectionKeys(LayoutOf(type), section, block);
  if (type.code == kS7ConnIe) {
    // The file holds no count: every entry of a block read from it counts.
    const std::int32_t all = static_cast<std::int32_t>(kEthConnCount);
    std::memcpy(block + offsetof(S7CONN_IE_PARAS, Count), &all, sizeof all);
  }
  return r;
}


// S7CONN_IE stores the count and the first count entries; the entries beyond
// the count and the projected table keep what they held. The length is
// checked before the count is read from the image, so a short image is never
// read past its end.
trl::Result SetParas_S7CONN_IE(const ParaType& type, std::int32_t devNr, const void* image,
                               std::int32_t length) {
  constexpr std::int32_t kCountSize = sizeof(std::int32_t);
  constexpr std::int32_t kEntrySize = sizeof(S7ConnIeEntry);
  // The image must at least hold the count itself, four bytes, before it can be copied out. The
  // copy through memcpy spares the caller any alignment of the image.
  if (image == nullptr || length < kCountSize) return trl::TRL_ERR_BAD_PARAM;
  std::int32_t count = 0;
  std::memcpy(&count, image, sizeof count);
  // The range check comes before the size is computed: it keeps the product below from growing
  // past the entries the block has, and a negative count from turning into a huge length for the
  // copy.
  if (count < 0 || count > static_cast<std::int32_t>(kEthConnCount)) return trl::TRL_ERR_BAD_PARAM;

  std::uint8_t* slot = BlockSlot(devNr, type.code);
  if (slot == nullptr) slot = NewBlock(devNr, type);
  if (slot == nullptr) return trl::TRL_ERR_NO_MEMORY;
  // The image is a front part of the block: with a count of 2 it needs 4 bytes plus two entries,
  // and a count of 0 needs only the 4 bytes. A longer image is accepted, but its surplus is not
  // copied.
  const std::int32_t used = kCountSize + kEntrySize * count;
  if (length < used) return trl::TRL_ERR_BAD_PARAM;
  // memmove also allows an image that overlaps the stored block.
  std::memmove(slot, image, static_cast<std::size_t>(used));
  return trl::TRL40_SUCCESS;
}

// The host of index i: in the projected and routing modes the Address of the
// first entry whose PLC number is the one the table names for i.
const char* HostOf(const S7_TCPIP_PARAS& block, std::uint8_t mode, std::size_t i) {
  // In the direct modes index and entry are the same thing, so no search is needed. The returned
  // pointer refers into the block, which must outlive its use.
  if (mode != kConnTypeProjected && mode != kConnTypeRouting) return block.Conn[i].Address;
  const std::int32_t plcNr =
      mode == kConnTypeProjected ? block.Projected[i].lPlcNr : block.Routing[i].lPlcNr;
  // The 16-bit number is widened for the comparison, so a table number that is negative or above
  // 65535 matches no entry. Without a match the host is the empty text.
  for (const S7TcpipConnEntry& c : block.Conn)
    if (static_cast<std::int32_t>(c.wPlcNr) == plcNr) return c.Address;
  return "";
}

// Packs both numbers into one TSAP byte, the slot in the low five bits and the rack above them:
// rack 0, slot 2 gives 2 and rack 1, slot 3 gives 35. The cast keeps only the low eight bits, so
// the packing is unique for racks 0 to 7 and slots 0 to 31.
std::uint8_t RackSlot(std::uint8_t rack, std::uint8_t slot) {
  return static_cast<std::uint8_t>(rack * 32 + slot);
}

struct TsapPair {
  std::uint8_t local[kTsapLength];
  std::uint8_t remote[kTsapLength];
};

// Builds the TSAPs of one index, testing the mode of the block first and the CPU kind of the entry
// only in the direct modes. The block is not const because the S7-1200 branch corrects rack and
// slot in the entry itself.
TsapPair TsapsOf(S7_TCPIP_PARAS& block, std::uint8_t mode, std::size_t i) {
  S7TcpipConnEntry& c = block.Conn[i];
  // The table gives the first byte of both sides as it stands; nothing is added to it, unlike the
  // connection types in the branches below.
  if (mode == kConnTypeProjected) {
    const ProjectedConnEntry& p = block.Projected[i];
    return {{p.bLocResource, RackSlot(p.bLocRackNr, p.bLocSlotNr)},
            {p.bRemResource, RackSlot(p.bRemRackNr, p.bRemSlotNr)}};
  }
  if (mode == kConnTypeRouting) {
    const RouteEntry& r = block.Routing[i];
    // Connection types count from 0 but the TSAP byte from 1, so type 0 becomes 1. The type comes
    // from the route of this index, not from entry 0, and the local side has no rack and slot.
    const std::uint8_t type = static_cast<std::uint8_t>(r.bConnType + 1);
    return {{type, 0}, {type, RackSlot(r.bRackNr, r.bSlotNr)}};
  }
  if (c.bIs200 == kCpuS7_200) {
    // This branch uses the entry's own connection type. Both sides get the same value, low byte
    // first: type 1 gives the bytes 2, 0, type 2 gives 3, 0, and any other type gives 0x4D, 0x57.
    const std::uint16_t tsap = c.bConnType == kConnTypeOp      ? kS7_200TsapOp
                               : c.bConnType == kConnTypeOther ? kS7_200TsapOther
                                                               : kS7_200TsapDefault;
    const std::uint8_t low = static_cast<std::uint8_t>(tsap);
    const std::uint8_t high = static_cast<std::uint8_t>(tsap >> 8);
    return {{low, high}, {low, high}};
  }
  if (c.bIs200 == kCpuS7_1200) {
    // For this CPU only rack 0 with slot 0 or 1 is let through: rack 0, slot 2 becomes slot 0,
    // while slot 1 stays. It must happen before the return below packs both numbers into the
    // remote TSAP.
    c.bRemRackNr = 0;
    if (c.bRemSlotNr > 1) c.bRemSlotNr = 0;
  }
  // The connection type of the whole block opens both TSAPs.
  const std::uint8_t type = static_cast<std::uint8_t>(block.Conn[0].bConnType + 1);
  return {{type, 0}, {type, RackSlot(c.bRemRackNr, c.bRemSlotNr)}};
}

// Entry 0's time-out stands in for an entry that has none or keeps the
// default while entry 0 names one.
std::int32_t TimeOutOf(const S7_TCPIP_PARAS& block, std::size_t i) {
  const std::int32_t own = block.Conn[i].lTimeOut;
  const std::int32_t first = block.Conn[0].lTimeOut;
  // With 3000 in entry 0, an entry holding 0 or the default yields 3000, and one holding 500 keeps
  // 500. If entry 0 holds 0, an entry with the default keeps it, but one with 0 yields 0. An entry
  // set to the default on purpose cannot be told from an untouched one.
  if (own == 0 || (own == kEthDefaultTimeOut && first != 0)) return first;
  return own;
}

constexpr std::int32_t kS7TcpipSize = sizeof(S7_TCPIP_PARAS);
// The shorter lengths are offsets of the tables that end the block, so each names a block cut off
// just before a table: without Routing, or without both Projected and Routing. Moving these
// members would change the accepted lengths.
constexpr std::int32_t kS7TcpipWithProjected = offsetof(S7_TCPIP_PARAS, Routing);
constexpr std::int32_t kS7TcpipBase = offsetof(S7_TCPIP_PARAS, Projected);

}  // namespace

// The values set here and those tested in ConnIsUnused_S7_TCPIP must change together, or a fresh
// entry would count as used.
void ConnDefaults_S7_TCPIP(S7TcpipConnEntry& entry) {
  std::memset(&entry, 0, sizeof entry);
  entry.lTimeOut = kEthDefaultTimeOut;
  entry.PortNr = kIsoTcpPort;
}

void ConnDefaults_S7_TCPIP_TIA(S7TcpipTiaConnEntry& entry) {
  std::memset(&entry, 0, sizeof entry);
  entry.lTimeOut = kEthDefaultTimeOut;
  entry.bPLCClassEx = kTiaPlcClassAuto;
  entry.PortNr = kIsoTcpPort;
}

void ConnDefaults_RFC_1006(Rfc1006ConnEntry& entry, std::int32_t index) {
  std::memset(&entry, 0, sizeof entry);
  entry.lTimeOut = kEthDefaultTimeOut;
  // Each entry starts with its own position as PLC number, so the caller must pass the entry's
  // real index, the same one the unused test gets later.
  entry.lPlcNr = index;
  entry.PortNr = kIsoTcpPort;
}

void ConnDefaults_S7CONN_IE(S7ConnIeEntry& entry) {
  std::memset(&entry, 0, sizeof entry);
  entry.lTimeOut = kEthDefaultTimeOut;
  // The text goes in after the memset, so the rest of the address field stays zero.
  std::memcpy(entry.Address, kConnIeDefaultAddress, sizeof kConnIeDefaultAddress);
  entry.PortNr = kIsoTcpPort;
}

// The PLC number, credits, PDU size and own address and port take no part in the test: an entry
// that differs from the defaults only in these still counts as unused.
bool ConnIsUnused_S7_TCPIP(const S7TcpipConnEntry& e) {
  return e.lTimeOut == kEthDefaultTimeOut && e.bConnType == 0 && e.bRemRackNr == 0 &&
         e.bRemSlotNr == 0 && e.bIs200 == 0 && e.Address[0] == '\0' && e.Flags == 0 &&
         e.PortNr == kIsoTcpPort;
}

bool ConnIsUnused_S7_TCPIP_TIA(const S7TcpipTiaConnEntry& e) {
  return e.lTimeOut == kEthDefaultTimeOut && e.bConnTypeEx == 0 &&
         e.bPLCClassEx == kTiaPlcClassAuto && e.Address[0] == '\0' && e.Flags == 0 &&
         e.PortNr == kIsoTcpPort;
}

// At index 3 an otherwise default entry is unused with PLC number 3 and in use with PLC number 0.
bool ConnIsUnused_RFC_1006(const Rfc1006ConnEntry& e, std::int32_t index) {
  return e.lTimeOut == kEthDefaultTimeOut && e.LenLoc == 0 && e.LenRem == 0 &&
         e.PortNr == kIsoTcpPort && e.Address[0] == '\0' && e.Flags == 0 && e.lPlcNr == index;
}

bool ConnIsUnused_S7CONN_IE(const S7ConnIeEntry& e) {
  return e.lTimeOut == kEthDefaultTimeOut && e.bRemResource == 0 && e.bRemRackNr == 0 &&
         e.bRemSlotNr == 0 && e.bLocResource == 0 && e.bLocRackNr == 0 && e.bLocSlotNr == 0 &&
         std::strncmp(e.Address, kConnIeDefaultAddress, sizeof e.Address) == 0 && e.Flags == 0 &&
         e.PortNr == kIsoTcpPort;
}

void DefaultParas_S7_TCPIP(S7_TCPIP_PARAS& block) {
  // The memset covers the whole block including padding; the entries and the two tables then set
  // their own start values on top of it, so it has to come first.
  std::memset(&block, 0, sizeof block);
  for (S7TcpipConnEntry& c : block.Conn) ConnDefaults_S7_TCPIP(c);
  ProjConn_InitList(block.Projected);
  Route_InitList(block.Routing);
}

void DefaultParas_S7_TCPIP_TIA(S7_TCPIP_TIA_PARAS& block) {
  for (S7TcpipTiaConnEntry& c : block.Conn) ConnDefaults_S7_TCPIP_TIA(c);
}

void DefaultParas_RFC_1006(RFC_1006_PARAS& block) {
  for (std::size_t i = 0; i < kEthConnCount; ++i)
    ConnDefaults_RFC_1006(block.Conn[i], static_cast<std::int32_t>(i));
}

void DefaultParas_S7CONN_IE(S7CONN_IE_PARAS& block) {
  // This leaves the count at 0, so a default block counts none of its entries although all of them
  // hold defaults. Reading the section from a file raises the count to all of them.
  std::memset(&block, 0, sizeof block);
  for (S7ConnIeEntry& c : block.Conn) ConnDefaults_S7CONN_IE(c);
}

// Adds three records with one entry per connection index, so that the same position in each
// describes the same connection. Each record is filled before the next is added, and no span is
// used after a later AddRecord. The order of the writer calls is the byte layout of an entry.
void BuildLayerParas_S7_TCPIP(S7_TCPIP_PARAS& block, LayerParaList& list) {
  const std::uint8_t mode = block.Conn[0].bConnType;

  const std::span<std::uint8_t> tcp = list.AddRecord(kParaIdTcpip, kTcpEntrySize, kConnIndexCount);
  for (std::uint32_t i = 0; i < kConnIndexCount; ++i) {
    const S7TcpipConnEntry& c = block.Conn[i];
    // The entry's port counts only when its flag is set and the port is not 0: port 2000 without
    // the flag still gives the ISO port.
    const std::uint32_t port = (c.Flags & kEthFlagUsePort) && c.PortNr != 0 ? c.PortNr : kIsoTcpPort;
    // Only the host follows the projected or routing table; port, flags and own address are taken
    // from the entry at this index in every mode.
    EntryWriter(LayerParaList::Entry(tcp, kTcpEntrySize, i))
        .Text(HostOf(block, mode, i), kEthAddressSize, sizeof(TcpipParaEntry::host))
        .U32(port)
        .U32(c.Flags)
        .U32(c.OwnAddress)
        .U32(c.OwnPortNr);
  }

  const std::span<std::uint8_t> rfc = list.AddRecord(kParaIdRfc1006, kRfcEntrySize, kConnIndexCount);
  for (std::uint32_t i = 0; i < kConnIndexCount; ++i) {
    // TsapsOf may correct this entry's rack and slot in the block, and the change remains there
    // after the record is built.
    const TsapPair tsaps = TsapsOf(block, mode, i);
    EntryWriter(LayerParaList::Entry(rfc, kRfcEntrySize, i))
        .U32(kTsapLength)
        .Bytes(tsaps.local)
        .Zero(kRfc1006TsapSize - kTsapLength)
        .U32(kTsapLength)
        .Bytes(tsaps.remote)
        .Zero(kRfc1006TsapSize - kTsapLength)
        .U32(block.Conn[i].Flags & kEthFlagIsoTransport);
  }

  const std::span<std::uint8_t> z7 =
      list.AddRecord(kParaIdZ7Orozad, kZ7OrozadEntrySize, kConnIndexCount);
  for (std::uint32_t i = 0; i < kConnIndexCount; ++i) {
    const S7TcpipConnEntry& c = block.Conn[i];
    // Only the time-out can fall back on entry 0; credits and PDU size go out as this entry has
    // them, even when they are 0.
    EntryWriter(LayerParaList::Entry(z7, kZ7OrozadEntrySize, i))
        .U32(0)
        .U32(0)
        .I32(TimeOutOf(block, i))
        .U32(c.bCredits)
        .U32(c.wMaxPDUSize)
        .U32(0);
  }
}

// The only one of the four types here with a hook for layer records. Its three lengths are the
// whole block and the two cut before the tables at its end.
constinit const ParaType kS7TcpipType = {
    .code = kS7Tcpip,
    .section = "S7_TCPIP",
    .blockSize = kS7TcpipSize,
    .lengthRule = LengthRule::kThreeSizes,
    .lengths = {kS7TcpipSize, kS7TcpipWithProjected, kS7TcpipBase},
    .rewritesSection = true,
    .defaults = BlockDefaultsHook<S7_TCPIP_PARAS, DefaultParas_S7_TCPIP>,
    .readKeys = ReadKeys,
    .writeKeys = WriteLayoutKeys<LayoutOf>,
    .buildRecords = BlockRecordsHook<S7_TCPIP_PARAS, BuildLayerParas_S7_TCPIP>,
};

// Set copies the length given and get the length asked for, both at most the
// block: a longer length is refused rather than copied past its end.
constinit const ParaType kS7TcpipTiaType = {
    .code = kS7TcpipTia,
    .section = "S7_TCPIP_TIA",
    .blockSize = sizeof(S7_TCPIP_TIA_PARAS),
    .lengthRule = LengthRule::kUpToBlock,
    .lengths = {sizeof(S7_TCPIP_TIA_PARAS)},
    .rewritesSection = true,
    .defaults = BlockDefaultsHook<S7_TCPIP_TIA_PARAS, DefaultParas_S7_TCPIP_TIA>,
    .readKeys = ReadKeys,
    .writeKeys = WriteLayoutKeys<LayoutOf>,
};

// Lists the full block size as its single length, so unlike S7_TCPIP it has no shorter forms.
constinit const ParaType kRfc1006Type = {
    .code = kRfc1006,
    .section = "RFC_1006",
    .blockSize = sizeof(RFC_1006_PARAS),
    .lengthRule = LengthRule::kOneSize,
    .lengths = {sizeof(RFC_1006_PARAS)},
    .rewritesSection = true,
    .defaults = BlockDefaultsHook<RFC_1006_PARAS, DefaultParas_RFC_1006>,
    .readKeys = ReadKeys,
    .writeKeys = WriteLayoutKeys<LayoutOf>,
};

// The length rule serves get (the length asked for, at most the block); set
// has its own rule, by the count in the image.
constinit const ParaType kS7ConnIeType = {
    .code = kS7ConnIe,
    .section = "S7CONN_IE",
    .blockSize = sizeof(S7CONN_IE_PARAS),
    .lengthRule = LengthRule::kUpToBlock,
    .lengths = {sizeof(S7CONN_IE_PARAS)},
    .rewritesSection = true,
    .defaults = BlockDefaultsHook<S7CONN_IE_PARAS, DefaultParas_S7CONN_IE>,
    .readKeys = ReadKeys,
    .writeKeys = WriteLayoutKeys<LayoutOf>,
    .set = SetParas_S7CONN_IE,
};

}  // namespace params

// Returns 0 and leaves the array untouched when an argument is bad, the store is not started or
// the device has no S7_TCPIP block. Otherwise it fills every element, used or not, and returns
// their number.
std::int32_t Paras_S7TcpipStations(std::int32_t devNr, S7TcpipStation out[kS7TcpipStationCount]) {
  const auto dev = static_cast<std::uint32_t>(devNr);
  // A negative device number becomes a very large unsigned one for this test. The slots must be
  // known to exist before BlockSlot, which only asserts it.
  if (out == nullptr || !base::IsValidDevNr(dev) || !params::DeviceSlotsExist()) return 0;
  base::DeviceLockGuard lock(dev);
  const std::uint8_t* bytes = params::BlockSlot(devNr, params::kS7Tcpip);
  if (bytes == nullptr) return 0;
  for (std::int32_t i = 0; i < kS7TcpipStationCount; ++i) {
    const auto c = params::EntryAt<params::S7TcpipConnEntry>(
        bytes + offsetof(params::S7_TCPIP_PARAS, Conn) + static_cast<std::size_t>(i) * sizeof(params::S7TcpipConnEntry));
    // A station counts as present when its entry has an address; the PLC number alone does not
    // tell, as 0 is also what a blank entry holds.
    out[i] = {c.Address[0] != '\0', c.wPlcNr, c.bIs200};
  }
  return kS7TcpipStationCount;
}

// Looks up the entry whose PLC number is the station, puts it at the wanted index in a copy of the
// block and sends the records built from that copy. The result is 1 when this way does not apply
// (bad argument, no block, or a projected or routing mode) and TRL_ERR_NO_INDEX when no entry
// names the station. In both cases the stack gets nothing.
trl::Result Paras_S7TcpipSendStationParas(std::int32_t devNr, std::int32_t index,
                                          std::int32_t station, LayerParasSink* stack) {
  constexpr trl::Result kNotDirect = 1;
  const auto dev = static_cast<std::uint32_t>(devNr);
  if (stack == nullptr || !base::IsValidDevNr(dev) || !params::DeviceSlotsExist() || index < 0 ||
      index >= static_cast<std::int32_t>(params::kConnIndexCount))
    return kNotDirect;
  // The list lives outside the locked scope so that the stack is called after the device lock is
  // released.
  params::LayerParaList list;
  {
    base::DeviceLockGuard lock(dev);
    const std::uint8_t* bytes = params::BlockSlot(devNr, params::kS7Tcpip);
    if (bytes == nullptr) return kNotDirect;
    params::S7_TCPIP_PARAS block;
    // Working on a copy keeps the stored block as the caller set it: both the moved entry and the
    // S7-1200 correction in TsapsOf change only the copy.
    std::memcpy(&block, bytes, sizeof block);
    const std::uint8_t mode = block.Conn[0].bConnType;
    // In these modes host and TSAPs come from the tables, so replacing a connection entry would
    // not redirect the index.
    if (mode == params::kConnTypeProjected || mode == params::kConnTypeRouting) return kNotDirect;
    const params::S7TcpipConnEntry* named = nullptr;
    for (const params::S7TcpipConnEntry& c : block.Conn) {
      // Entries without an address are skipped; otherwise station 0 would match the first blank
      // entry. With duplicate numbers the first one wins.
      if (c.Address[0] != '\0' && static_cast<std::int32_t>(c.wPlcNr) == station) {
        named = &c;
        break;
      }
    }
    if (named == nullptr) return trl::TRL_ERR_NO_INDEX;
    // The index takes the whole entry; the block's connection type stays
    // with entry 0, as it opens the TSAPs of every entry.
    params::S7TcpipConnEntry& target = block.Conn[index];
    // Matters when the index is 0: if entry 0 has type 1 and the station's entry type 2, the plain
    // copy would change the TSAPs of other indexes too, or even switch the block to a table mode.
    // For any other index the write-back changes nothing.
    const std::uint8_t blockType = block.Conn[0].bConnType;
    if (named != &target) target = *named;
    block.Conn[0].bConnType = blockType;
    params::BuildLayerParas_S7_TCPIP(block, list);
  }
  // Layers take only the parameters of indexes that are idle.
  stack->SetParas(list.data(), list.length());
  return trl::TRL40_SUCCESS;
}
