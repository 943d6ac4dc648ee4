/*
 * Ties three parameter blocks to their XML sections: constant tables map key names to byte
 * offsets, LayoutOf picks the tables for a type, and the ParaType rows pass it to the generic
 * reader and writer together with the accepted lengths and the defaults. Defaults and unused tests
 * belong together: the writer leaves out entries that test as unused, and a slot missing from the
 * file keeps what the block held before reading, so the two have to change together. Nothing here
 * keeps state between calls.
 */
#include "params/plc_connection_blocks.h"

#include <array>
#include <cstring>

#include "params/section_keys.h"

namespace params {

namespace {

constexpr const char* kConnElement = "Conn";

// The keys of each section and entry in file order; Index comes first in
// every entry and is written by the entry walk.
constexpr std::array<SectionKey, 5> kPccpKeys = {{
    {"ConnName", KeyKind::kText, offsetof(S7_PCCP_PARAS, ConnName), kPccpTextSize},
    {"lTimeOut", KeyKind::kI32, offsetof(S7_PCCP_PARAS, lTimeOut)},
    {"bCredits", KeyKind::kU8, offsetof(S7_PCCP_PARAS, bCredits)},
    {"wMaxPDUSize", KeyKind::kU16, offsetof(S7_PCCP_PARAS, wMaxPDUSize)},
    {"bConnType", KeyKind::kI32, offsetof(S7_PCCP_PARAS, bConnType)},
}};
constexpr std::array<SectionKey, 3> kPccpPlcKeys = {{
    {"wPlcNr", KeyKind::kI32, offsetof(PccpPlcEntry, wPlcNr)},
    {"bRemRackNr", KeyKind::kU8, offsetof(PccpPlcEntry, bRemRackNr)},
    {"bRemSlotNr", KeyKind::kU8, offsetof(PccpPlcEntry, bRemSlotNr)},
}};
constexpr SectionKey kPccpIs200Key = {"bIs200", KeyKind::kU8, offsetof(PccpPlcEntry, bIs200)};
constexpr SectionKey kPccpAddressKey = {"Address", KeyKind::kText, offsetof(PccpPlcEntry, Address),
                                        kPccpTextSize};
// The ISO list leaves bIs200 out.
constexpr auto kPlcTcpipKeys = JoinKeys(kPccpPlcKeys, kPccpIs200Key, kPccpAddressKey);
constexpr auto kPlcIsoKeys = JoinKeys(kPccpPlcKeys, kPccpAddressKey);

// The shared TSAP keys bring their own offsets, so the assertion below pins them to S5TsapPair's
// members at 4, 20 and 24. Without it, a moved member would silently be read from and written to
// the wrong bytes.
constexpr auto kS5TsapKeys =
    JoinKeys(kTsapPairKeys, SectionKey{"PortNr", KeyKind::kI32, offsetof(S5TsapPair, PortNr)});
static_assert(offsetof(S5TsapPair, Local) == kTsapPairKeys[2].offset &&
              offsetof(S5TsapPair, LenRem) == kTsapPairKeys[1].offset &&
              offsetof(S5TsapPair, Rem) == kTsapPairKeys[3].offset && kS5TsapSize == kTsapTextFieldSize);
// Send and Recv can share one key table because nested offsets count from the start of the pair:
// Recv's PortNr lies at 64 + 40 = 104 in the entry.
constexpr std::array<SectionKey, 7> kS5ConnKeys = {{
    {"lTimeOut", KeyKind::kI32, offsetof(S5TcpipConnEntry, lTimeOut)},
    {"lPlcNr", KeyKind::kI32, offsetof(S5TcpipConnEntry, lPlcNr)},
    {"boNoRFC1006", KeyKind::kI32, offsetof(S5TcpipConnEntry, boNoRFC1006)},
    ElementKey("Send", offsetof(S5TcpipConnEntry, Send), sizeof(S5TsapPair), kS5TsapKeys),
    ElementKey("Recv", offsetof(S5TcpipConnEntry, Recv), sizeof(S5TsapPair), kS5TsapKeys),
    {"Address", KeyKind::kText, offsetof(S5TcpipConnEntry, Address), sizeof(S5TcpipConnEntry::Address)},
    {"Flags", KeyKind::kI32, offsetof(S5TcpipConnEntry, Flags)},
}};

constexpr std::array<SectionKey, 6> kRedPathKeys = {{
    {"DevNr", KeyKind::kI32, offsetof(RedConnPath, DevNr)},
    {"PlcNr", KeyKind::kI32, offsetof(RedConnPath, PlcNr)},
    {"RackNr", KeyKind::kI32, offsetof(RedConnPath, RackNr)},
    {"SlotNr", KeyKind::kI32, offsetof(RedConnPath, SlotNr)},
    {"KeepAliveTime", KeyKind::kI32, offsetof(RedConnPath, KeepAliveTime)},
    {"RetryTime", KeyKind::kI32, offsetof(RedConnPath, RetryTime)},
}};
// An entry without either path fails, which ends the list there.
constexpr std::array<SectionKey, 3> kRedConnKeys = {{
    ElementKey("Primary", offsetof(RedConnEntry, Primary), sizeof(RedConnPath), kRedPathKeys, true),
    ElementKey("Secondary", offsetof(RedConnEntry, Secondary), sizeof(RedConnPath), kRedPathKeys,
               true),
    {"Flags", KeyKind::kI32, offsetof(RedConnEntry, Flags)},
}};

// The entry walk passes raw bytes and a slot index; the index is ignored because an unused entry
// looks the same in each slot.
bool PlcUnused(const std::uint8_t* e, std::int32_t) {
  return ConnIsUnused_S7_PCCP(EntryAt<PccpPlcEntry>(e));
}

// The lists adjoin: PlcTCPIP runs from 80 to 80 + 16 * 128 = 2128, where PlcISO starts, and PlcISO
// ends at 4176, the offset of bConnType.
constexpr EntryList kPccpLists[] = {
    {"PlcTCPIP", kPlcTcpipKeys, offsetof(S7_PCCP_PARAS, PlcTCPIP), sizeof(PccpPlcEntry),
     kPccpPlcCount, 0, PlcUnused},
    {"PlcISO", kPlcIsoKeys, offsetof(S7_PCCP_PARAS, PlcISO), sizeof(PccpPlcEntry), kPccpPlcCount, 0,
     PlcUnused},
};
// The walk covers 8 * 216 = 1728 of the block's 3456 bytes; slots 8 to 15 are neither filled from
// the file nor written to it.
constexpr EntryList kS5Conns = {
    kConnElement, kS5ConnKeys, offsetof(S5_TCPIP_PARAS, Conn), sizeof(S5TcpipConnEntry),
    kS5ConnsInFile, 0, [](const std::uint8_t* e, std::int32_t) {
      return ConnIsUnused_S5_TCPIP(EntryAt<S5TcpipConnEntry>(e));
    }};
constexpr EntryList kRedConns = {
    kConnElement, kRedConnKeys, offsetof(S7_RED_CONN_PARAS, Conn), sizeof(RedConnEntry),
    kRedConnCount, 0, [](const std::uint8_t* e, std::int32_t) {
      return ConnIsUnused_S7_RED_CONN(EntryAt<RedConnEntry>(e));
    }};

// The returned layout only refers to the tables through spans, so they need static storage; a
// local table would dangle after the return.
SectionLayout LayoutOf(const ParaType& type) {
  SectionLayout layout = PlainLayout(type);
  switch (type.code) {
    case kS7Pccp:
      layout.keys = kPccpKeys;
      layout.entryLists = kPccpLists;
      // One offset serves both tables, because the section code expects Routing directly behind
      // Projected.
      layout.tablesOffset = offsetof(S7_PCCP_PARAS, Projected);
      // Stands for the projected and routing tables only; the entry lists are walked whether or
      // not it is set.
      layout.hasLists = true;
      break;
    case kS5Tcpip:
      layout.entryLists = std::span(&kS5Conns, 1);
      break;
    // S7_RED_CONN lands here without a case of its own, so a further type using this function
    // needs its own case or it gets the redundant connection list.
    default:
      layout.entryLists = std::span(&kRedConns, 1);
      break;
  }
  return layout;
}

void PathDefaults(RedConnPath& path) {
  path.KeepAliveTime = kRedDefaultKeepAliveTime;
  path.RetryTime = kRedDefaultRetryTime;
}

// An all-zero path is not a default one, as the times must be 15 and 5. An entry cleared with a
// plain memset therefore counts as used and is written with both times 0.
bool PathIsDefault(const RedConnPath& p) {
  return p.DevNr == 0 && p.PlcNr == 0 && p.RackNr == 0 && p.SlotNr == 0 &&
         p.KeepAliveTime == kRedDefaultKeepAliveTime && p.RetryTime == kRedDefaultRetryTime;
}

// The lengths speak for the texts: bytes left in Local or Rem do not make a pair used while both
// lengths and the port are 0.
bool TsapPairUnused(const S5TsapPair& p) { return p.LenLoc == 0 && p.LenRem == 0 && p.PortNr == 0; }

// The accepted lengths are prefixes of one struct: 5360 bytes in full, 4720 without Routing, 4208
// without both tables. Inserting a member changes which lengths callers may pass.
constexpr std::int32_t kPccpSize = sizeof(S7_PCCP_PARAS);
constexpr std::int32_t kPccpWithProjected = offsetof(S7_PCCP_PARAS, Routing);
constexpr std::int32_t kPccpBase = offsetof(S7_PCCP_PARAS, Projected);

}  // namespace

void ConnDefaults_S7_RED_CONN(RedConnEntry& entry) {
  std::memset(&entry, 0, sizeof entry);
  PathDefaults(entry.Primary);
  PathDefaults(entry.Secondary);
}

void ConnDefaults_S5_TCPIP(S5TcpipConnEntry& entry) {
  std::memset(&entry, 0, sizeof entry);
  entry.lTimeOut = kS5DefaultTimeOut;
}

void Paras_ClearConnEntry(PccpPlcEntry& entry) { std::memset(&entry, 0, sizeof entry); }

bool ConnIsUnused_S7_PCCP(const PccpPlcEntry& e) {
  return e.wPlcNr == 0 && e.bRemRackNr == 0 && e.bRemSlotNr == 0 && e.bIs200 == 0 &&
         e.Address[0] == '\0';
}

// lPlcNr is not tested because the two defaults differ in it: slot 3 holds 3 after
// DefaultParas_S5_TCPIP but 0 after ConnDefaults_S5_TCPIP, and both count as unused.
bool ConnIsUnused_S5_TCPIP(const S5TcpipConnEntry& e) {
  return e.lTimeOut == kS5DefaultTimeOut && e.boNoRFC1006 == 0 && TsapPairUnused(e.Send) &&
         TsapPairUnused(e.Recv) && e.Address[0] == '\0' && e.Flags == 0;
}

bool ConnIsUnused_S7_RED_CONN(const RedConnEntry& e) {
  return PathIsDefault(e.Primary) && PathIsDefault(e.Secondary) && e.Flags == 0;
}

void DefaultParas_S7_PCCP(S7_PCCP_PARAS& block) {
  std::memset(&block, 0, sizeof block);
  std::memcpy(block.ConnName, kPccpDefaultConnName, sizeof kPccpDefaultConnName);
  block.lTimeOut = kPccpDefaultTimeOut;
  block.bConnType = kPccpDefaultConnType;
  // The list initialisers have to run after the memset, which would wipe what they set.
  ProjConn_InitList(block.Projected);
  Route_InitList(block.Routing);
}

void DefaultParas_S5_TCPIP(S5_TCPIP_PARAS& block) {
  std::memset(&block, 0, sizeof block);
  // The slots beyond the bound keep lTimeOut 0 and would fail the unused test, which has no effect
  // on the file because its walk ends before them.
  for (std::size_t i = 0; i < kS5ConnsInFile; ++i) {
    ConnDefaults_S5_TCPIP(block.Conn[i]);
    // Has to follow ConnDefaults_S5_TCPIP, which resets the number to 0.
    block.Conn[i].lPlcNr = static_cast<std::int32_t>(i);
  }
}

void DefaultParas_S7_RED_CONN(S7_RED_CONN_PARAS& block) {
  std::memset(&block, 0, sizeof block);
  for (RedConnEntry& e : block.Conn) ConnDefaults_S7_RED_CONN(e);
}

// constinit guarantees constant initialisation, so the row is ready even for code that runs during
// the dynamic initialisation of another source file.
constinit const ParaType kS7PccpType = {
    .code = kS7Pccp,
    .section = "S7PCCP",
    .blockSize = kPccpSize,
    .lengthRule = LengthRule::kThreeSizes,
    .lengths = {kPccpSize, kPccpWithProjected, kPccpBase},
    .rewritesSection = true,
    .defaults = BlockDefaultsHook<S7_PCCP_PARAS, DefaultParas_S7_PCCP>,
    .readKeys = ReadLayoutKeys<LayoutOf>,
    .writeKeys = WriteLayoutKeys<LayoutOf>,
};

constinit const ParaType kS5TcpipType = {
    .code = kS5Tcpip,
    .section = "S5_TCPIP",
    .blockSize = sizeof(S5_TCPIP_PARAS),
    .lengthRule = LengthRule::kOneSize,
    .lengths = {sizeof(S5_TCPIP_PARAS)},
    .rewritesSection = true,
    .defaults = BlockDefaultsHook<S5_TCPIP_PARAS, DefaultParas_S5_TCPIP>,
    .readKeys = ReadLayoutKeys<LayoutOf>,
    .writeKeys = WriteLayoutKeys<LayoutOf>,
};

// The single length of 1312 is 16 entries of 80 bytes plus 32 reserved bytes; no key reaches the
// latter, so they do not go into the file.
constinit const ParaType kS7RedConnType = {
    .code = kS7RedConn,
    .section = "S7_RED_CONN",
    .blockSize = sizeof(S7_RED_CONN_PARAS),
    .lengthRule = LengthRule::kOneSize,
    .lengths = {sizeof(S7_RED_CONN_PARAS)},
    .rewritesSection = true,
    .defaults = BlockDefaultsHook<S7_RED_CONN_PARAS, DefaultParas_S7_RED_CONN>,
    .readKeys = ReadLayoutKeys<LayoutOf>,
    .writeKeys = WriteLayoutKeys<LayoutOf>,
};

}  // namespace params
