// Parameter blocks of the serial PLC protocols, which have no stack of their
// own: S7_PPI (code 12, S7-200 PPI), S5_AS511 (14, the S5 programming port)
// and RK (15, RK512). Used by the configuration program's store (type table,
// device file) and its panels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "params/para_types.h"

namespace params {

#pragma pack(push, 1)

struct S7_PPI_PARAS {
  std::int32_t lTimeOut;  // ms
  std::uint8_t reserved4[20];
  std::int32_t HSA;       // highest station address
  std::int32_t PGAdr;     // own station address
  std::uint8_t reserved32[8];
  std::int32_t PortNr;    // COM port number - 1
  std::int32_t MPIBaud;   // bit/s
  std::uint32_t Flags;
  std::uint8_t reserved52[24];
};

struct S5_AS511_PARAS {
  std::int32_t lTimeOut;  // ms
  std::uint8_t reserved4[12];
  std::int32_t PortNr;    // COM port number - 1
  std::uint8_t reserved20[44];
};

struct RK_PARAS {
  std::int32_t lTimeOut;  // ms
  std::int32_t CPUNr;
  std::int32_t KMByte;    // coupling flag byte
  std::int32_t KMBit;     // coupling flag bit
  std::uint8_t reserved16[64];
  std::int32_t PortNr;    // COM port number - 1
  std::int32_t Baud;      // bit/s
  std::int32_t HighPrio;  // non-zero: high priority
  std::int32_t UseBCC;    // non-zero: block check character used
  std::uint8_t reserved96[32];
};

#pragma pack(pop)

static_assert(sizeof(S7_PPI_PARAS) == 76);
static_assert(offsetof(S7_PPI_PARAS, HSA) == 24);
static_assert(offsetof(S7_PPI_PARAS, PGAdr) == 28);
static_assert(offsetof(S7_PPI_PARAS, PortNr) == 40);
static_assert(offsetof(S7_PPI_PARAS, MPIBaud) == 44);
static_assert(offsetof(S7_PPI_PARAS, Flags) == 48);

static_assert(sizeof(S5_AS511_PARAS) == 64);
static_assert(offsetof(S5_AS511_PARAS, PortNr) == 16);

static_assert(sizeof(RK_PARAS) == 128);
static_assert(offsetof(RK_PARAS, CPUNr) == 4);
static_assert(offsetof(RK_PARAS, KMByte) == 8);
static_assert(offsetof(RK_PARAS, KMBit) == 12);
static_assert(offsetof(RK_PARAS, PortNr) == 80);
static_assert(offsetof(RK_PARAS, Baud) == 84);
static_assert(offsetof(RK_PARAS, HighPrio) == 88);
static_assert(offsetof(RK_PARAS, UseBCC) == 92);

// The defaults of each block (whole block, reserved bytes zero).
void DefaultParas_S7_PPI(S7_PPI_PARAS& block);
void DefaultParas_S5_AS511(S5_AS511_PARAS& block);
void DefaultParas_RK(RK_PARAS& block);

// The rows of the type table (para_types.cpp), configuration program only.
extern const ParaType kS7PpiType;
extern const ParaType kS5As511Type;
extern const ParaType kRkType;

}  // namespace params
