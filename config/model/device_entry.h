// One device of the configuration program's device table: its type and the
// parameter blocks of every type at once, compared and copied as a whole.
// Used by the device table, the panels and the connection pages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "params/adapter_blocks.h"
#include "params/board_blocks.h"
#include "params/conn_entries.h"
#include "params/ethernet_blocks.h"
#include "params/plc_connection_blocks.h"
#include "params/serial_blocks.h"
#include "params/teleservice_blocks.h"

namespace config {

using params::RFC_1006_PARAS;
using params::S7_CIF_PARAS;
using params::S7_CIFX_PARAS;
using params::S7_MPI_SER_PARAS;
using params::S7_SOFTING_PARAS;
using params::S7_TCPIP_PARAS;
using params::S7_TCPIP_TIA_PARAS;
using params::S7_ZV_PARAS;
using params::S7_ZVPRO_PARAS;
using params::S7_ZVUSB_PARAS;
using params::S7CONN_IE_PARAS;
using params::RK_PARAS;
using params::S5_AS511_PARAS;
using params::S5_TCPIP_PARAS;
using params::S7_PCCP_PARAS;
using params::S7_PPI_PARAS;
using params::S7_RED_CONN_PARAS;
using params::S7_TS_AT_PARAS;
using params::S7_TS_TAPI_PARAS;
using params::ProjectedConnEntry;
using params::RouteEntry;

// Type 22: the program's store knows no block of this type, so the area
// stays zero.
struct IEC_AREA {
  std::uint8_t bytes[22568];
};

#pragma pack(push, 1)
struct DeviceEntry {
  std::int32_t type;
  S7CONN_IE_PARAS block0;
  S7_TCPIP_PARAS block1;
  S7_TCPIP_TIA_PARAS block21;
  S5_TCPIP_PARAS block13;
  S7_ZV_PARAS block2;
  S7_ZV_PARAS block17;
  S7_ZVPRO_PARAS block3;
  S7_ZVUSB_PARAS block4;
  S7_SOFTING_PARAS block5;
  S7_CIF_PARAS block6;
  S7_CIFX_PARAS block18;
  S7_MPI_SER_PARAS block7;
  S7_PPI_PARAS block12;
  S7_TS_AT_PARAS block9;
  S7_TS_TAPI_PARAS block10;
  RK_PARAS block15;
  S5_AS511_PARAS block14;
  S7_PCCP_PARAS block11;
  S7_RED_CONN_PARAS block19;
  RFC_1006_PARAS block20;
  IEC_AREA block22;
};
#pragma pack(pop)

static_assert(sizeof(DeviceEntry) == 57984);
static_assert(offsetof(DeviceEntry, block0) == 4);
static_assert(offsetof(DeviceEntry, block1) == 2568);
static_assert(offsetof(DeviceEntry, block13) == 7816);
static_assert(offsetof(DeviceEntry, block12) == 21672);
static_assert(offsetof(DeviceEntry, block11) == 25928);
static_assert(offsetof(DeviceEntry, block20) == 32600);
static_assert(offsetof(DeviceEntry, block22) == 35416);

// One block of an entry: its parameter type, where it lies and its length.
struct EntryBlock {
  std::int32_t paraType;
  std::size_t offset;
  std::int32_t size;
};

// In the order the table loads and stores them.
inline constexpr EntryBlock kEntryBlocks[] = {
    {0, offsetof(DeviceEntry, block0), sizeof(DeviceEntry::block0)},
    {1, offsetof(DeviceEntry, block1), sizeof(DeviceEntry::block1)},
    {21, offsetof(DeviceEntry, block21), sizeof(DeviceEntry::block21)},
    {13, offsetof(DeviceEntry, block13), sizeof(DeviceEntry::block13)},
    {2, offsetof(DeviceEntry, block2), sizeof(DeviceEntry::block2)},
    {17, offsetof(DeviceEntry, block17), sizeof(DeviceEntry::block17)},
    {3, offsetof(DeviceEntry, block3), sizeof(DeviceEntry::block3)},
    {4, offsetof(DeviceEntry, block4), sizeof(DeviceEntry::block4)},
    {5, offsetof(DeviceEntry, block5), sizeof(DeviceEntry::block5)},
    {6, offsetof(DeviceEntry, block6), sizeof(DeviceEntry::block6)},
    {18, offsetof(DeviceEntry, block18), sizeof(DeviceEntry::block18)},
    {7, offsetof(DeviceEntry, block7), sizeof(DeviceEntry::block7)},
    {12, offsetof(DeviceEntry, block12), sizeof(DeviceEntry::block12)},
    {9, offsetof(DeviceEntry, block9), sizeof(DeviceEntry::block9)},
    {15, offsetof(DeviceEntry, block15), sizeof(DeviceEntry::block15)},
    {14, offsetof(DeviceEntry, block14), sizeof(DeviceEntry::block14)},
    {10, offsetof(DeviceEntry, block10), sizeof(DeviceEntry::block10)},
    {11, offsetof(DeviceEntry, block11), sizeof(DeviceEntry::block11)},
    {19, offsetof(DeviceEntry, block19), sizeof(DeviceEntry::block19)},
    {20, offsetof(DeviceEntry, block20), sizeof(DeviceEntry::block20)},
    {22, offsetof(DeviceEntry, block22), sizeof(DeviceEntry::block22)},
};

}  // namespace config
