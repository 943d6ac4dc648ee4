/*
 * Maps parameter type codes to their rows and to their names. The row lists go into a table of
 * atomic pointers when it is first used; FindParaType reads it by index, and a null slot means
 * that this build lacks the type. AcceptsLength is the length check that the pattern's set and get
 * share. The names form a separate list, the same in both builds.
 */
#include "params/para_types.h"

#include <array>
#include <atomic>

#include "params/adapter_blocks.h"
#include "params/board_blocks.h"
#include "params/ethernet_blocks.h"
#include "params/plc_connection_blocks.h"
#include "params/serial_blocks.h"
#include "params/store_build.h"
#include "params/teleservice_blocks.h"
#include "params/xml_values.h"

namespace params {
namespace {

// The rows of this build. A type registers by one line here (para_types.h
// says how); null entries are placeholders and are skipped.
const ParaType* const kRowsOfBothBuilds[] = {
    &kS7TcpipType,
    &kS7ZvType,      &kS7ZvProType, &kS7ZvUsbType, &kS7SoftingType,
    &kS7CifType,     &kS7MpiSerType, &kS7Zv50Type, &kS7CifxType,
};

#if !ZUV_PARAS_COMM_BUILD
// Types only the configuration program carries.
const ParaType* const kRowsOfConfigBuild[] = {
    &kS7ConnIeType,
    &kRfc1006Type,
    &kS7TcpipTiaType,
    &kS7TsAtType,
    &kS7TsTapiType,
    &kS7PccpType,
    &kS7PpiType,
    &kS5TcpipType,
    &kS5As511Type,
    &kRkType,
    &kS7RedConnType,
};
#endif

struct DevTypeNameRow {
  std::int32_t code;
  const char* name;
};

// DevTypeNames, in the row order the lookups walk.
constexpr DevTypeNameRow kDevTypeNames[] = {
    {kS7ConnIe, "S7CONN_IE"},   {kS7Tcpip, "S7_TCPIP"},       {kS7TcpipTia, "S7_TCPIP_TIA"},
    {kS7Zv, "S7_ZV"},           {kS7Zv50, "S7_ZV50"},         {kS7ZvPro, "S7_ZVPRO"},
    {kS7ZvUsb, "S7_ZVUSB"},     {kS7Softing, "S7_SOFTING"},   {kS7Cif, "S7_CIF"},
    {kS7Cifx, "S7_CIFX"},       {kS7MpiSer, "S7_MPI_SER"},    {kS7Ppi, "S7_PPI"},
    {kS7Pccp, "S7_PCCP"},       {kS7RedConn, "S7_RED_CONN"},  {kS5Tcpip, "S5_TCPIP"},
    {kS5As511, "S5_AS511"},     {kRfc1006, "RFC_1006"},       {kRk, "RK"},
    {kS7TsAt, "S7_TS_AT"},      {kS7TsTapi, "S7_TS_TAPI"},
};
// The 22 codes less the unassigned 8 and 16.
static_assert(std::size(kDevTypeNames) == 20);

using Table = std::array<std::atomic<const ParaType*>, kParaTypeCount>;

// Drops a null row or a code outside 0..21; of two rows with one code, the later one stays.
void Enter(Table& table, const ParaType* row) {
  if (row != nullptr && row->code >= 0 && row->code < kParaTypeCount)
    table[static_cast<std::size_t>(row->code)].store(row);
}

struct RowTable {
  RowTable() {
    for (auto& slot : rows) slot.store(nullptr);
    for (const ParaType* row : kRowsOfBothBuilds) Enter(rows, row);
#if !ZUV_PARAS_COMM_BUILD
    for (const ParaType* row : kRowsOfConfigBuild) Enter(rows, row);
#endif
  }
  Table rows;
};

// The first call builds the table; the language makes other threads wait until it is complete.
Table& Rows() {
  static RowTable table;
  return table.rows;
}

}  // namespace

// The sign is tested first, since a negative code stays negative without the bit and would pass
// the upper limit. Code 34 (0x22) finds row 2, while 54 becomes 22 and gives null.
const ParaType* FindParaType(std::int32_t code) {
  if (code < 0) return nullptr;
  code = WithoutInMemoryBit(code);
  if (code >= kParaTypeCount) return nullptr;
  return Rows()[static_cast<std::size_t>(code)].load();
}

// The in-memory bit is not cleared here, so 34 gives null and changes nothing.
const ParaType* ReplaceParaTypeForTest(std::int32_t code, const ParaType* row) {
  if (code < 0 || code >= kParaTypeCount) return nullptr;
  return Rows()[static_cast<std::size_t>(code)].exchange(row);
}

// With lengths {1328, 688, 176} the steps are the 640 bytes of the routing table and the 512 of
// the projected one; 700 is refused. The first test also keeps an unset entry, which is 0, from
// accepting length 0.
bool AcceptsLength(const ParaType& type, std::int32_t length) {
  if (length <= 0) return false;
  switch (type.lengthRule) {
    case LengthRule::kThreeSizes:
      return length == type.lengths[0] || length == type.lengths[1] || length == type.lengths[2];
    case LengthRule::kOneSize:
      return length == type.lengths[0];
    case LengthRule::kUpToBlock:
      return length <= type.blockSize;
  }
  return false;
}

}  // namespace params

// The text is a literal, so the caller does not free it.
const char* Tarlin_Xml_DevTypeName(std::int32_t code) {
  for (const auto& row : params::kDevTypeNames)
    if (row.code == code) return row.name;
  return "UNKNOWN";
}

std::int32_t Tarlin_Xml_DevTypeCode(const char* text) {
  if (text == nullptr) return params::kNoDevType;
  text = Tarlin_Xml_SkipBlanks(text);
  for (const auto& row : params::kDevTypeNames)
    if (Tarlin_Xml_CompareWord(text, row.name, true) == 0) return row.code;
  return params::kNoDevType;
}
