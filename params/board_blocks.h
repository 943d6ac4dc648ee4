// Parameter blocks of the PROFIBUS boards S7_SOFTING (code 5), S7_CIF (6) and
// S7_CIFX (18) and of the serial PC adapter S7_MPI_SER (7), with their
// defaults and the layer parameter lists their send operations hand to an
// open stack. Used by the store's type table and the configuration program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "params/bus_head.h"
#include "params/conn_entries.h"
#include "params/layer_para_record.h"
#include "params/para_types.h"

namespace params {

#pragma pack(push, 1)

// S7_SOFTING (code 5) and, with the same layout, S7_CIF (6).
struct S7_SOFTING_PARAS {
  BusHead Bus;
  std::int32_t BoardNr;
  std::uint32_t Flags;  // passed to the layer-2 board layer
  std::uint8_t reserved80[40];
  ProjectedConnEntry Projected[kProjConnCount];
  RouteEntry Routing[kRouteCount];
};
using S7_CIF_PARAS = S7_SOFTING_PARAS;

struct S7_CIFX_PARAS {
  BusHead Bus;
  std::int32_t BoardNr;
  std::int32_t ChannelNr;
  std::uint32_t Flags;  // passed to CifxL2
  std::uint8_t reserved84[36];
  ProjectedConnEntry Projected[kProjConnCount];
  RouteEntry Routing[kRouteCount];
};

// S7_MPI_SER, the serial PC adapter (section "S7_PCA").
struct S7_MPI_SER_PARAS {
  BusHead Bus;
  std::int32_t PortNr;   // COM port number - 1
  std::int32_t MaxBaud;  // serial bit rates
  std::int32_t MinBaud;
  std::uint32_t Flags;   // serial options for the V24 and Seriell layers
  std::uint8_t reserved88[32];
  ProjectedConnEntry Projected[kProjConnCount];
  RouteEntry Routing[kRouteCount];
};

#pragma pack(pop)

static_assert(sizeof(S7_SOFTING_PARAS) == 1272);
static_assert(offsetof(S7_SOFTING_PARAS, BoardNr) == 72);
static_assert(offsetof(S7_SOFTING_PARAS, Flags) == 76);
static_assert(offsetof(S7_SOFTING_PARAS, reserved80) == 80);
static_assert(offsetof(S7_SOFTING_PARAS, Projected) == 120);
static_assert(offsetof(S7_SOFTING_PARAS, Routing) == 632);

static_assert(sizeof(S7_CIFX_PARAS) == 1272);
static_assert(offsetof(S7_CIFX_PARAS, BoardNr) == 72);
static_assert(offsetof(S7_CIFX_PARAS, ChannelNr) == 76);
static_assert(offsetof(S7_CIFX_PARAS, Flags) == 80);
static_assert(offsetof(S7_CIFX_PARAS, reserved84) == 84);
static_assert(offsetof(S7_CIFX_PARAS, Projected) == 120);
static_assert(offsetof(S7_CIFX_PARAS, Routing) == 632);

static_assert(sizeof(S7_MPI_SER_PARAS) == 1272);
static_assert(offsetof(S7_MPI_SER_PARAS, PortNr) == 72);
static_assert(offsetof(S7_MPI_SER_PARAS, MaxBaud) == 76);
static_assert(offsetof(S7_MPI_SER_PARAS, MinBaud) == 80);
static_assert(offsetof(S7_MPI_SER_PARAS, Flags) == 84);
static_assert(offsetof(S7_MPI_SER_PARAS, reserved88) == 88);
static_assert(offsetof(S7_MPI_SER_PARAS, Projected) == 120);
static_assert(offsetof(S7_MPI_SER_PARAS, Routing) == 632);

// The three lengths every board and serial-adapter block is accepted in.
inline constexpr std::size_t kBoardBlockSize = 1272;
inline constexpr std::size_t kBoardBlockBase = 120;
inline constexpr std::size_t kBoardBlockWithProjected = kBoardBlockBase + kProjConnTableSize;

// Flags bits of S7_MPI_SER that its send operation reads.
inline constexpr std::uint32_t kSerFlagHighPriority = 0x4000;
inline constexpr std::uint32_t kSerFlagNoAdapterCommands = 0x8000;

// The defaults of each block (whole block, tables reset).
void DefaultParas_S7_SOFTING(S7_SOFTING_PARAS& block);
void DefaultParas_S7_CIF(S7_CIF_PARAS& block);
void DefaultParas_S7_CIFX(S7_CIFX_PARAS& block);
void DefaultParas_S7_MPI_SER(S7_MPI_SER_PARAS& block);

// The layer parameter records of each type, appended to an empty list. Each
// first normalises the bus values of the stored block (they stay changed);
// S7_CIF and S7_CIFX only while the board's own bus values are not used.
// 0x20005, 0x30007, 0x40002, 0x50001: 572 bytes.
void BuildLayerParas_S7_SOFTING(S7_SOFTING_PARAS& block, LayerParaList& list);
// 0x20004, 0x30006, 0x40002, 0x50001: 584 bytes.
void BuildLayerParas_S7_CIF(S7_CIF_PARAS& block, LayerParaList& list);
// 0x20007, 0x30008, 0x40002, 0x50001: 584 bytes.
void BuildLayerParas_S7_CIFX(S7_CIFX_PARAS& block, LayerParaList& list);
// 0x10001, 0x20003, 0x30004, 0x40002, 0x50001: 1424 bytes.
void BuildLayerParas_S7_MPI_SER(S7_MPI_SER_PARAS& block, LayerParaList& list);

// The rows of the type table (para_types.cpp).
extern const ParaType kS7SoftingType;
extern const ParaType kS7CifType;
extern const ParaType kS7CifxType;
extern const ParaType kS7MpiSerType;

}  // namespace params
