// Parameter blocks of the adapter device types: the Ethernet adapters S7_ZV
// (code 2) and S7_ZV50 (17), the PRO adapter S7_ZVPRO (3) and the USB
// adapter S7_ZVUSB (4), with their defaults and the layer parameter lists
// their send operations hand to an open stack. Used by the store's type table
// and by the configuration program's panels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "params/bus_head.h"
#include "params/conn_entries.h"
#include "params/layer_para_record.h"
#include "params/para_types.h"

namespace params {

inline constexpr std::size_t kAdapterTextSize = 64;

#pragma pack(push, 1)

// S7_ZV and S7_ZV50 (codes 2, 17) and, with the same layout, S7_ZVPRO (3).
struct S7_ZV_PARAS {
  BusHead Bus;
  char Address[kAdapterTextSize];  // adapter IP address or host name
  std::uint32_t Flags;             // TCP flags of the TCPIP layer
  std::uint16_t PortNr;            // used when Flags has kAdapterFlagUsePort and it is not 0
  std::uint16_t OwnPortNr;
  std::uint32_t OwnAddress;        // IPv4, network byte order (first octet at the lowest address)
  std::uint8_t reserved148[28];
  ProjectedConnEntry Projected[kProjConnCount];
  RouteEntry Routing[kRouteCount];
};
using S7_ZVPRO_PARAS = S7_ZV_PARAS;

struct S7_ZVUSB_PARAS {
  BusHead Bus;
  char USBName[kAdapterTextSize];
  std::uint32_t Flags;  // passed to the USB layer
  std::uint8_t reserved140[36];
  ProjectedConnEntry Projected[kProjConnCount];
  RouteEntry Routing[kRouteCount];
};

#pragma pack(pop)

static_assert(sizeof(S7_ZV_PARAS) == 1328);
static_assert(offsetof(S7_ZV_PARAS, Bus) == 0);
static_assert(offsetof(S7_ZV_PARAS, Address) == 72);
static_assert(offsetof(S7_ZV_PARAS, Flags) == 136);
static_assert(offsetof(S7_ZV_PARAS, PortNr) == 140);
static_assert(offsetof(S7_ZV_PARAS, OwnPortNr) == 142);
static_assert(offsetof(S7_ZV_PARAS, OwnAddress) == 144);
static_assert(offsetof(S7_ZV_PARAS, reserved148) == 148);
static_assert(offsetof(S7_ZV_PARAS, Projected) == 176);
static_assert(offsetof(S7_ZV_PARAS, Routing) == 688);

static_assert(sizeof(S7_ZVUSB_PARAS) == 1328);
static_assert(offsetof(S7_ZVUSB_PARAS, USBName) == 72);
static_assert(offsetof(S7_ZVUSB_PARAS, Flags) == 136);
static_assert(offsetof(S7_ZVUSB_PARAS, reserved140) == 140);
static_assert(offsetof(S7_ZVUSB_PARAS, Projected) == 176);
static_assert(offsetof(S7_ZVUSB_PARAS, Routing) == 688);

// The three lengths every adapter block is accepted in.
inline constexpr std::size_t kAdapterBlockSize = 1328;
inline constexpr std::size_t kAdapterBlockBase = 176;
inline constexpr std::size_t kAdapterBlockWithProjected = kAdapterBlockBase + kProjConnTableSize;

// Flags of the Ethernet adapter blocks go to the TCPIP layer whole
// (kTcpipFlag*); this bit tells the send to use PortNr.
inline constexpr std::uint32_t kAdapterFlagUsePort = 0x04;

// The adapters' ports when the block names none.
inline constexpr std::uint32_t kZvDefaultPort = 1099;
inline constexpr std::uint32_t kZvProDefaultPort = 7777;

// The defaults of each block (whole block, tables reset).
void DefaultParas_S7_ZV(S7_ZV_PARAS& block);  // codes 2 and 17
void DefaultParas_S7_ZVPRO(S7_ZVPRO_PARAS& block);
void DefaultParas_S7_ZVUSB(S7_ZVUSB_PARAS& block);

// The layer parameter records of each type, appended to an empty list. Each
// first normalises the bus values of the stored block (they stay changed),
// S7_ZV only while the adapter's own bus values are not used.
// 0x20001, 0x30001, 0x40002, 0x50001: 652 bytes (codes 2 and 17).
void BuildLayerParas_S7_ZV(S7_ZV_PARAS& block, LayerParaList& list);
// 0x20001, 0x30002, 0x40002, 0x50001: 652 bytes.
void BuildLayerParas_S7_ZVPRO(S7_ZVPRO_PARAS& block, LayerParaList& list);
// 0x20002, 0x30002, 0x40002, 0x50001: 644 bytes.
void BuildLayerParas_S7_ZVUSB(S7_ZVUSB_PARAS& block, LayerParaList& list);

// The rows of the type table (para_types.cpp).
extern const ParaType kS7ZvType;
extern const ParaType kS7Zv50Type;
extern const ParaType kS7ZvProType;
extern const ParaType kS7ZvUsbType;

}  // namespace params
