// Parameter blocks of the devices that reach PLCs straight over TCP/IP:
// S7_TCPIP (code 1; S7 over RFC 1006, the only one of them a stack is built
// for), S7_TCPIP_TIA (21), RFC_1006 (20) and S7CONN_IE (0), with their
// per-connection defaults and empty tests and the layer parameter list of
// S7_TCPIP. Used by the store's type table and the configuration program's
// connection dialogs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "params/conn_entries.h"
#include "params/layer_para_record.h"
#include "params/para_types.h"

namespace params {

inline constexpr std::size_t kEthConnCount = 16;
inline constexpr std::size_t kEthAddressSize = 64;
inline constexpr std::size_t kRfcTsapSize = 16;

inline constexpr std::int32_t kEthDefaultTimeOut = 30000;  // ms
inline constexpr std::uint16_t kIsoTcpPort = 102;          // RFC 1006
inline constexpr std::uint8_t kTiaPlcClassAuto = 40;
inline constexpr char kConnIeDefaultAddress[] = "127.0.0.1";

// Flags of a connection entry. The whole word goes to the TCPIP layer
// (kTcpipFlag*: bit 3 own address valid); these two are the block's own.
inline constexpr std::uint32_t kEthFlagUsePort = 0x04;       // PortNr counts
inline constexpr std::uint32_t kEthFlagIsoTransport = 0x100;  // the only bit the RFC1006 record keeps

// bConnType of connection entry 0 selects the mode of a whole S7_TCPIP block;
// any other value is the direct mode, where bConnType + 1 opens the TSAPs.
inline constexpr std::uint8_t kConnTypeProjected = 3;
inline constexpr std::uint8_t kConnTypeRouting = 4;
// bIs200: the CPU families whose TSAPs are formed their own way.
inline constexpr std::uint8_t kCpuS7_200 = 1;
inline constexpr std::uint8_t kCpuS7_1200 = 2;

#pragma pack(push, 1)

struct S7TcpipConnEntry {
  std::int32_t lTimeOut;
  std::uint8_t reserved4[2];
  std::uint16_t wPlcNr;
  std::uint8_t bCredits;
  std::uint8_t reserved9;
  std::uint16_t wMaxPDUSize;
  std::uint8_t reserved12[4];
  std::uint8_t bConnType;   // 0 PG, 1 OP, 2 other, 3 projected, 4 routing
  std::uint8_t bRemRackNr;
  std::uint8_t bRemSlotNr;
  std::uint8_t bIs200;      // 0 S7-300/400, 1 S7-200, 2 S7-1200, 3 LOGO
  std::uint8_t reserved20[12];
  char Address[kEthAddressSize];  // host name or dotted IPv4 address
  std::uint32_t Flags;
  std::uint16_t PortNr;
  std::uint16_t OwnPortNr;
  std::uint32_t OwnAddress;  // IPv4, network byte order
  std::uint8_t reserved108[20];
};

struct S7_TCPIP_PARAS {
  S7TcpipConnEntry Conn[kEthConnCount];
  ProjectedConnEntry Projected[kProjConnCount];
  RouteEntry Routing[kRouteCount];
};

struct S7TcpipTiaConnEntry {
  std::int32_t lTimeOut;
  std::uint8_t reserved4[2];
  std::uint16_t wPlcNr;
  std::uint8_t bPLCClassEx;  // 40 automatic, 20 S7-1200, 21 S7-1200 V4, 30 S7-1500
  std::uint8_t reserved9[7];
  std::uint8_t bConnTypeEx;  // 0 HMI, 1 engineering station, 2 other
  std::uint8_t reserved17[15];
  char Address[kEthAddressSize];
  std::uint32_t Flags;
  std::uint16_t PortNr;
  std::uint16_t OwnPortNr;
  std::uint32_t OwnAddress;
  std::uint8_t reserved108[20];
};

struct S7_TCPIP_TIA_PARAS {
  S7TcpipTiaConnEntry Conn[kEthConnCount];
};

struct Rfc1006ConnEntry {
  std::int32_t lTimeOut;
  std::int32_t lPlcNr;
  std::uint8_t reserved8[8];
  std::int32_t LenLoc;
  std::uint8_t Local[kRfcTsapSize];
  std::int32_t LenRem;
  std::uint8_t Rem[kRfcTsapSize];
  std::uint8_t reserved56[16];
  char Address[kEthAddressSize];
  std::uint32_t Flags;
  std::uint16_t PortNr;
  std::uint16_t OwnPortNr;
  std::uint32_t OwnAddress;
  std::uint8_t reserved148[28];
};

struct RFC_1006_PARAS {
  Rfc1006ConnEntry Conn[kEthConnCount];
};

struct S7ConnIeEntry {
  std::int32_t lTimeOut;
  std::uint8_t reserved4[2];
  std::uint16_t wPlcNr;
  std::uint8_t bCredits;
  std::uint8_t reserved9;
  std::uint16_t wMaxPDUSize;
  std::uint8_t reserved12[4];
  std::uint8_t bRemResource;
  std::uint8_t bRemRackNr;
  std::uint8_t bRemSlotNr;
  std::uint8_t reserved19;
  std::uint8_t bLocResource;
  std::uint8_t bLocRackNr;
  std::uint8_t bLocSlotNr;
  std::uint8_t reserved23[9];
  char Address[kEthAddressSize];
  std::uint32_t Flags;
  std::uint16_t PortNr;
  std::uint8_t reserved102[26];
};

struct S7CONN_IE_PARAS {
  std::int32_t Count;  // used connection entries, 0..16
  S7ConnIeEntry Conn[kEthConnCount];
  ProjectedConnEntry Projected[kProjConnCount];  // kept, never in the device file
};

#pragma pack(pop)

static_assert(sizeof(S7TcpipConnEntry) == 128);
static_assert(offsetof(S7TcpipConnEntry, wPlcNr) == 6);
static_assert(offsetof(S7TcpipConnEntry, bCredits) == 8);
static_assert(offsetof(S7TcpipConnEntry, wMaxPDUSize) == 10);
static_assert(offsetof(S7TcpipConnEntry, bConnType) == 16);
static_assert(offsetof(S7TcpipConnEntry, bRemRackNr) == 17);
static_assert(offsetof(S7TcpipConnEntry, bRemSlotNr) == 18);
static_assert(offsetof(S7TcpipConnEntry, bIs200) == 19);
static_assert(offsetof(S7TcpipConnEntry, Address) == 32);
static_assert(offsetof(S7TcpipConnEntry, Flags) == 96);
static_assert(offsetof(S7TcpipConnEntry, PortNr) == 100);
static_assert(offsetof(S7TcpipConnEntry, OwnPortNr) == 102);
static_assert(offsetof(S7TcpipConnEntry, OwnAddress) == 104);
static_assert(sizeof(S7_TCPIP_PARAS) == 3200);
static_assert(offsetof(S7_TCPIP_PARAS, Projected) == 2048);
static_assert(offsetof(S7_TCPIP_PARAS, Routing) == 2560);

static_assert(sizeof(S7TcpipTiaConnEntry) == 128);
static_assert(offsetof(S7TcpipTiaConnEntry, wPlcNr) == 6);
static_assert(offsetof(S7TcpipTiaConnEntry, bPLCClassEx) == 8);
static_assert(offsetof(S7TcpipTiaConnEntry, bConnTypeEx) == 16);
static_assert(offsetof(S7TcpipTiaConnEntry, Address) == 32);
static_assert(offsetof(S7TcpipTiaConnEntry, Flags) == 96);
static_assert(offsetof(S7TcpipTiaConnEntry, PortNr) == 100);
static_assert(offsetof(S7TcpipTiaConnEntry, OwnPortNr) == 102);
static_assert(offsetof(S7TcpipTiaConnEntry, OwnAddress) == 104);
static_assert(sizeof(S7_TCPIP_TIA_PARAS) == 2048);

static_assert(sizeof(Rfc1006ConnEntry) == 176);
static_assert(offsetof(Rfc1006ConnEntry, lPlcNr) == 4);
static_assert(offsetof(Rfc1006ConnEntry, LenLoc) == 16);
static_assert(offsetof(Rfc1006ConnEntry, Local) == 20);
static_assert(offsetof(Rfc1006ConnEntry, LenRem) == 36);
static_assert(offsetof(Rfc1006ConnEntry, Rem) == 40);
static_assert(offsetof(Rfc1006ConnEntry, Address) == 72);
static_assert(offsetof(Rfc1006ConnEntry, Flags) == 136);
static_assert(offsetof(Rfc1006ConnEntry, PortNr) == 140);
static_assert(offsetof(Rfc1006ConnEntry, OwnPortNr) == 142);
static_assert(offsetof(Rfc1006ConnEntry, OwnAddress) == 144);
static_assert(sizeof(RFC_1006_PARAS) == 2816);

static_assert(sizeof(S7ConnIeEntry) == 128);
static_assert(offsetof(S7ConnIeEntry, wPlcNr) == 6);
static_assert(offsetof(S7ConnIeEntry, bCredits) == 8);
static_assert(offsetof(S7ConnIeEntry, wMaxPDUSize) == 10);
static_assert(offsetof(S7ConnIeEntry, bRemResource) == 16);
static_assert(offsetof(S7ConnIeEntry, bRemRackNr) == 17);
static_assert(offsetof(S7ConnIeEntry, bRemSlotNr) == 18);
static_assert(offsetof(S7ConnIeEntry, bLocResource) == 20);
static_assert(offsetof(S7ConnIeEntry, bLocRackNr) == 21);
static_assert(offsetof(S7ConnIeEntry, bLocSlotNr) == 22);
static_assert(offsetof(S7ConnIeEntry, Address) == 32);
static_assert(offsetof(S7ConnIeEntry, Flags) == 96);
static_assert(offsetof(S7ConnIeEntry, PortNr) == 100);
static_assert(sizeof(S7CONN_IE_PARAS) == 2564);
static_assert(offsetof(S7CONN_IE_PARAS, Conn) == 4);
static_assert(offsetof(S7CONN_IE_PARAS, Projected) == 2052);

// One entry to its defaults (the whole entry, reserved bytes zeroed).
void ConnDefaults_S7_TCPIP(S7TcpipConnEntry& entry);
void ConnDefaults_S7_TCPIP_TIA(S7TcpipTiaConnEntry& entry);
void ConnDefaults_RFC_1006(Rfc1006ConnEntry& entry, std::int32_t index);  // lPlcNr = index
void ConnDefaults_S7CONN_IE(S7ConnIeEntry& entry);

// True for an entry the device file leaves out.
bool ConnIsUnused_S7_TCPIP(const S7TcpipConnEntry& entry);
bool ConnIsUnused_S7_TCPIP_TIA(const S7TcpipTiaConnEntry& entry);
bool ConnIsUnused_RFC_1006(const Rfc1006ConnEntry& entry, std::int32_t index);
bool ConnIsUnused_S7CONN_IE(const S7ConnIeEntry& entry);

// The defaults of each block: every entry at its defaults, the tables reset.
// S7CONN_IE starts with a count of 0.
void DefaultParas_S7_TCPIP(S7_TCPIP_PARAS& block);
void DefaultParas_S7_TCPIP_TIA(S7_TCPIP_TIA_PARAS& block);
void DefaultParas_RFC_1006(RFC_1006_PARAS& block);
void DefaultParas_S7CONN_IE(S7CONN_IE_PARAS& block);

// The records of a type-33 stack (Z7Orozad over RFC1006 over TCPIP),
// appended to an empty list: 0x20001 (1300 bytes), 0x40001 (724), 0x50001
// (404), 2428 bytes in all. For an S7-1200 in the direct mode the entry's
// remote rack and slot are normalised in the block itself (they stay
// changed).
void BuildLayerParas_S7_TCPIP(S7_TCPIP_PARAS& block, LayerParaList& list);

// The rows of the type table (para_types.cpp): S7_TCPIP in both builds, the
// other three in the configuration program's only.
extern const ParaType kS7TcpipType;
extern const ParaType kS7TcpipTiaType;
extern const ParaType kRfc1006Type;
extern const ParaType kS7ConnIeType;

}  // namespace params
