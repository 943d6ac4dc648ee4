// Parameter blocks of the devices that list their PLC connections but have
// no stack of their own: S7_PCCP (code 11, through an access point of the
// PG/PC interface), S5_TCPIP (13, S5 PLCs with separate send and receive
// connections) and S7_RED_CONN (19, redundant connections), with their
// per-entry defaults and empty tests. Used by the configuration program's
// store (type table, device file) and its panels and connection dialogs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "params/conn_entries.h"
#include "params/para_types.h"

namespace params {

inline constexpr std::size_t kPccpPlcCount = 16;
inline constexpr std::size_t kPccpTextSize = 64;
inline constexpr std::size_t kS5ConnSlots = 16;
inline constexpr std::size_t kS5ConnsInFile = 8;  // slots 0..7: defaults, file read and write
inline constexpr std::size_t kS5TsapSize = 16;
inline constexpr std::size_t kRedConnCount = 16;

inline constexpr char kPccpDefaultConnName[] = "ORVIX-Tarlin";
inline constexpr std::int32_t kPccpDefaultTimeOut = 20000;  // ms
inline constexpr std::int32_t kPccpDefaultConnType = 1;
inline constexpr std::int32_t kS5DefaultTimeOut = 30000;  // ms
inline constexpr std::int32_t kRedDefaultKeepAliveTime = 15;
inline constexpr std::int32_t kRedDefaultRetryTime = 5;

#pragma pack(push, 1)

struct PccpPlcEntry {
  std::int32_t wPlcNr;  // 32 bits despite its name
  std::uint8_t reserved4[12];
  std::uint8_t bRemRackNr;
  std::uint8_t bRemSlotNr;
  std::uint8_t bIs200;  // only the PlcTCPIP list keeps it in the device file
  std::uint8_t reserved19[13];
  char Address[kPccpTextSize];  // IP address (PlcTCPIP) or MAC address (PlcISO) as text
  std::uint8_t reserved96[32];
};

struct S7_PCCP_PARAS {
  char ConnName[kPccpTextSize];  // the access point the device works through
  std::int32_t lTimeOut;
  std::uint8_t bCredits;
  std::uint8_t reserved69;
  std::uint16_t wMaxPDUSize;
  std::uint8_t reserved72[8];
  PccpPlcEntry PlcTCPIP[kPccpPlcCount];
  PccpPlcEntry PlcISO[kPccpPlcCount];
  std::int32_t bConnType;  // codes of S7TcpipConnEntry::bConnType, 32 bits here
  std::uint8_t reserved4180[28];
  ProjectedConnEntry Projected[kProjConnCount];
  RouteEntry Routing[kRouteCount];
};

struct S5TsapPair {
  std::int32_t LenLoc;
  std::uint8_t Local[kS5TsapSize];  // TSAP text, as RFC_1006's
  std::int32_t LenRem;
  std::uint8_t Rem[kS5TsapSize];
  std::int32_t PortNr;
};

struct S5TcpipConnEntry {
  std::int32_t lTimeOut;
  std::int32_t lPlcNr;
  std::uint8_t reserved8[8];
  std::int32_t boNoRFC1006;  // non-zero: plain TCP without the RFC 1006 framing
  S5TsapPair Send;
  S5TsapPair Recv;
  std::uint8_t reserved108[12];
  char Address[64];  // host name or dotted address
  std::uint32_t Flags;
  std::uint8_t reserved188[28];
};

struct S5_TCPIP_PARAS {
  S5TcpipConnEntry Conn[kS5ConnSlots];
};

struct RedConnPath {
  std::int32_t DevNr;  // library device the path runs through
  std::int32_t PlcNr;
  std::int32_t RackNr;
  std::int32_t SlotNr;
  std::int32_t KeepAliveTime;
  std::int32_t RetryTime;
  std::uint8_t reserved24[8];
};

struct RedConnEntry {
  RedConnPath Primary;
  RedConnPath Secondary;
  std::int32_t Flags;  // mode of the redundant connection
  std::uint8_t reserved68[12];
};

struct S7_RED_CONN_PARAS {
  RedConnEntry Conn[kRedConnCount];
  std::uint8_t reserved1280[32];
};

#pragma pack(pop)

static_assert(sizeof(PccpPlcEntry) == 128);
static_assert(offsetof(PccpPlcEntry, bRemRackNr) == 16);
static_assert(offsetof(PccpPlcEntry, bRemSlotNr) == 17);
static_assert(offsetof(PccpPlcEntry, bIs200) == 18);
static_assert(offsetof(PccpPlcEntry, Address) == 32);
static_assert(sizeof(S7_PCCP_PARAS) == 5360);
static_assert(offsetof(S7_PCCP_PARAS, lTimeOut) == 64);
static_assert(offsetof(S7_PCCP_PARAS, bCredits) == 68);
static_assert(offsetof(S7_PCCP_PARAS, wMaxPDUSize) == 70);
static_assert(offsetof(S7_PCCP_PARAS, PlcTCPIP) == 80);
static_assert(offsetof(S7_PCCP_PARAS, PlcISO) == 2128);
static_assert(offsetof(S7_PCCP_PARAS, bConnType) == 4176);
static_assert(offsetof(S7_PCCP_PARAS, Projected) == 4208);
static_assert(offsetof(S7_PCCP_PARAS, Routing) == 4720);

static_assert(sizeof(S5TsapPair) == 44);
static_assert(offsetof(S5TsapPair, Local) == 4);
static_assert(offsetof(S5TsapPair, LenRem) == 20);
static_assert(offsetof(S5TsapPair, Rem) == 24);
static_assert(offsetof(S5TsapPair, PortNr) == 40);
static_assert(sizeof(S5TcpipConnEntry) == 216);
static_assert(offsetof(S5TcpipConnEntry, lPlcNr) == 4);
static_assert(offsetof(S5TcpipConnEntry, boNoRFC1006) == 16);
static_assert(offsetof(S5TcpipConnEntry, Send) == 20);
static_assert(offsetof(S5TcpipConnEntry, Recv) == 64);
static_assert(offsetof(S5TcpipConnEntry, Address) == 120);
static_assert(offsetof(S5TcpipConnEntry, Flags) == 184);
static_assert(sizeof(S5_TCPIP_PARAS) == 3456);

static_assert(sizeof(RedConnPath) == 32);
static_assert(offsetof(RedConnPath, KeepAliveTime) == 16);
static_assert(offsetof(RedConnPath, RetryTime) == 20);
static_assert(sizeof(RedConnEntry) == 80);
static_assert(offsetof(RedConnEntry, Secondary) == 32);
static_assert(offsetof(RedConnEntry, Flags) == 64);
static_assert(sizeof(S7_RED_CONN_PARAS) == 1312);

// One entry to its defaults: all zero, both paths' KeepAliveTime 15 and
// RetryTime 5 (S7_RED_CONN); all zero with lTimeOut 30000 and lPlcNr 0,
// unlike the block defaults (S5_TCPIP); all zero (a PccpPlcEntry).
void ConnDefaults_S7_RED_CONN(RedConnEntry& entry);
void ConnDefaults_S5_TCPIP(S5TcpipConnEntry& entry);
void Paras_ClearConnEntry(PccpPlcEntry& entry);

// True for an entry the device file leaves out. An S5 entry's lPlcNr and
// TSAP texts do not count.
bool ConnIsUnused_S7_PCCP(const PccpPlcEntry& entry);
bool ConnIsUnused_S5_TCPIP(const S5TcpipConnEntry& entry);
bool ConnIsUnused_S7_RED_CONN(const RedConnEntry& entry);

// The defaults of each block. S5_TCPIP sets slots 0 to 7 (lPlcNr the slot's
// index) and leaves 8 to 15 zero.
void DefaultParas_S7_PCCP(S7_PCCP_PARAS& block);
void DefaultParas_S5_TCPIP(S5_TCPIP_PARAS& block);
void DefaultParas_S7_RED_CONN(S7_RED_CONN_PARAS& block);

// The rows of the type table (para_types.cpp), configuration program only.
extern const ParaType kS7PccpType;
extern const ParaType kS5TcpipType;
extern const ParaType kS7RedConnType;

}  // namespace params
