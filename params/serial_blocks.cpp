/*
 * Describes three serial-port parameter blocks to the type table: their default values, their
 * device-file keys and their table rows. Reading starts from a block that already holds its
 * defaults; the row's read hook then gets a layout from LayoutOf, which picks the key table by
 * type code, and fills in the fields from the section. Writing takes the same layout, so both
 * directions share one key order.
 */
#include "params/serial_blocks.h"

#include <array>
#include <cstring>

#include "params/section_keys.h"

namespace params {

namespace {

constexpr std::int32_t kPpiTimeOut = 30000;
constexpr std::int32_t kPpiHsa = 15;
constexpr std::int32_t kPpiBaud = 19200;
constexpr std::int32_t kAs511TimeOut = 2000;
constexpr std::int32_t kRkTimeOut = 10000;
constexpr std::int32_t kRkCpuNr = 15;
constexpr std::int32_t kRkKmByte = 255;
constexpr std::int32_t kRkKmBit = 15;
constexpr std::int32_t kRkBaud = 9600;

// The device-file keys of each section, in the order they are written.
constexpr std::array<SectionKey, 6> kPpiKeys = {{
    {"lTimeOut", KeyKind::kI32, offsetof(S7_PPI_PARAS, lTimeOut)},
    {"HSA", KeyKind::kI32, offsetof(S7_PPI_PARAS, HSA)},
    {"PGAdr", KeyKind::kI32, offsetof(S7_PPI_PARAS, PGAdr)},
    {"MPIBaud", KeyKind::kI32, offsetof(S7_PPI_PARAS, MPIBaud)},
    {"PortNr", KeyKind::kI32, offsetof(S7_PPI_PARAS, PortNr)},
    {"Flags", KeyKind::kI32, offsetof(S7_PPI_PARAS, Flags)},
}};
constexpr std::array<SectionKey, 2> kAs511Keys = {{
    {"lTimeOut", KeyKind::kI32, offsetof(S5_AS511_PARAS, lTimeOut)},
    {"PortNr", KeyKind::kI32, offsetof(S5_AS511_PARAS, PortNr)},
}};
constexpr std::array<SectionKey, 8> kRkKeys = {{
    {"lTimeOut", KeyKind::kI32, offsetof(RK_PARAS, lTimeOut)},
    {"CPUNr", KeyKind::kI32, offsetof(RK_PARAS, CPUNr)},
    {"KMByte", KeyKind::kI32, offsetof(RK_PARAS, KMByte)},
    {"KMBit", KeyKind::kI32, offsetof(RK_PARAS, KMBit)},
    {"PortNr", KeyKind::kI32, offsetof(RK_PARAS, PortNr)},
    {"Baud", KeyKind::kI32, offsetof(RK_PARAS, Baud)},
    {"HighPrio", KeyKind::kI32, offsetof(RK_PARAS, HighPrio)},
    {"UseBCC", KeyKind::kI32, offsetof(RK_PARAS, UseBCC)},
}};

// Plain keys only: no bus flags, no lists.
SectionLayout LayoutOf(const ParaType& type) {
  // These blocks do not begin with a bus head, so the shared bus rules must stay off: the profile
  // rule, for one, tests offset 24, where S7_PPI keeps HSA.
  SectionLayout layout = PlainLayout(type);
  switch (type.code) {
    case kS7Ppi: layout.keys = kPpiKeys; break;
    case kS5As511: layout.keys = kAs511Keys; break;
    // Takes any code without a case of its own. A further type using LayoutOf needs its own case,
    // or it gets the RK offsets, which reach byte 95, while an S5_AS511 block has only 64 bytes.
    default: layout.keys = kRkKeys; break;
  }
  return layout;
}

}  // namespace

// PGAdr, PortNr and Flags stay 0; PortNr 0 means COM1, because the field holds the port number
// minus 1.
void DefaultParas_S7_PPI(S7_PPI_PARAS& block) {
  std::memset(&block, 0, sizeof block);
  block.lTimeOut = kPpiTimeOut;
  block.HSA = kPpiHsa;
  block.MPIBaud = kPpiBaud;
}

void DefaultParas_S5_AS511(S5_AS511_PARAS& block) {
  std::memset(&block, 0, sizeof block);
  block.lTimeOut = kAs511TimeOut;
}

// A number missing from the section keeps the value set here, so a file without HighPrio or UseBCC
// reads as both switched on.
void DefaultParas_RK(RK_PARAS& block) {
  std::memset(&block, 0, sizeof block);
  block.lTimeOut = kRkTimeOut;
  block.CPUNr = kRkCpuNr;
  block.KMByte = kRkKmByte;
  block.KMBit = kRkKmBit;
  block.Baud = kRkBaud;
  block.HighPrio = 1;
  block.UseBCC = 1;
}

// Constant-initialized, so other static initializers can already rely on this row.
constinit const ParaType kS7PpiType = {
    .code = kS7Ppi,
    .section = "S7_PPI",
    .blockSize = sizeof(S7_PPI_PARAS),
    .lengthRule = LengthRule::kOneSize,
    .lengths = {sizeof(S7_PPI_PARAS)},
    .defaults = BlockDefaultsHook<S7_PPI_PARAS, DefaultParas_S7_PPI>,
    .readKeys = ReadLayoutKeys<LayoutOf>,
    .writeKeys = WriteLayoutKeys<LayoutOf>,
};

constinit const ParaType kS5As511Type = {
    .code = kS5As511,
    .section = "S5_AS511",
    .blockSize = sizeof(S5_AS511_PARAS),
    .lengthRule = LengthRule::kOneSize,
    .lengths = {sizeof(S5_AS511_PARAS)},
    .defaults = BlockDefaultsHook<S5_AS511_PARAS, DefaultParas_S5_AS511>,
    .readKeys = ReadLayoutKeys<LayoutOf>,
    .writeKeys = WriteLayoutKeys<LayoutOf>,
};

constinit const ParaType kRkType = {
    .code = kRk,
    .section = "RK512",
    .blockSize = sizeof(RK_PARAS),
    .lengthRule = LengthRule::kOneSize,
    .lengths = {sizeof(RK_PARAS)},
    .defaults = BlockDefaultsHook<RK_PARAS, DefaultParas_RK>,
    .readKeys = ReadLayoutKeys<LayoutOf>,
    .writeKeys = WriteLayoutKeys<LayoutOf>,
};

}  // namespace params
