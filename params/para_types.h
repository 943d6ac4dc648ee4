// The parameter types of the device parameter store: their codes and names,
// and the table of per-type operations through which the store's API, the
// device file and the communication kernel reach every type's block.
#pragma once

#include <cstdint>

#include "base/result_codes.h"

class LayerParasSink;
class TiXmlElement;

namespace params {

class LayerParaList;

// DevTypeCode: device type and parameter type. 8 and 16 are unassigned.
inline constexpr std::int32_t kS7ConnIe = 0;
inline constexpr std::int32_t kS7Tcpip = 1;
inline constexpr std::int32_t kS7Zv = 2;
inline constexpr std::int32_t kS7ZvPro = 3;
inline constexpr std::int32_t kS7ZvUsb = 4;
inline constexpr std::int32_t kS7Softing = 5;
inline constexpr std::int32_t kS7Cif = 6;
inline constexpr std::int32_t kS7MpiSer = 7;
inline constexpr std::int32_t kS7TsAt = 9;
inline constexpr std::int32_t kS7TsTapi = 10;
inline constexpr std::int32_t kS7Pccp = 11;
inline constexpr std::int32_t kS7Ppi = 12;
inline constexpr std::int32_t kS5Tcpip = 13;
inline constexpr std::int32_t kS5As511 = 14;
inline constexpr std::int32_t kRk = 15;
inline constexpr std::int32_t kS7Zv50 = 17;
inline constexpr std::int32_t kS7Cifx = 18;
inline constexpr std::int32_t kS7RedConn = 19;
inline constexpr std::int32_t kRfc1006 = 20;
inline constexpr std::int32_t kS7TcpipTia = 21;

inline constexpr std::int32_t kParaTypeCount = 22;  // codes 0..21
inline constexpr std::int32_t kNoDevType = -1;

// With this bit a code names the same type and block: on a set it means
// "memory only" (no document update); on a device type it marks a device
// that the communication DLL opened for the SCP interface.
inline constexpr std::int32_t kInMemoryBit = 0x20;
constexpr std::int32_t WithoutInMemoryBit(std::int32_t code) { return code & ~kInMemoryBit; }

// The two tables that end every three-size block (conn_entries.h).
inline constexpr std::int32_t kProjectedTableBytes = 16 * 32;
inline constexpr std::int32_t kRouteTableBytes = 16 * 40;

// Which lengths a type's set and get accept.
enum class LengthRule : std::uint8_t {
  // lengths[0] the whole block, lengths[1] without the routing table,
  // lengths[2] the base part alone. Set zeroes the tables a short form
  // leaves out.
  kThreeSizes,
  // lengths[0] only.
  kOneSize,
  // Any length from 1 to the block size; set copies that many bytes and
  // leaves the rest of the block as it was.
  kUpToBlock,
};

struct ParaType;

// The seven operations of a type. Each takes its own row, so one function
// serves several rows (2 and 17 share theirs). DevNr is valid (0..255) in
// every call: the API checks it first. The API calls them under the device
// lock, and those that touch the document under the XML lock as well.
using DefaultsFn = void (*)(const ParaType& type, std::uint8_t* block);
using LoadFn = trl::Result (*)(const ParaType& type, std::int32_t devNr);
using SetFn = trl::Result (*)(const ParaType& type, std::int32_t devNr, const void* image,
                              std::int32_t length);
using GetFn = trl::Result (*)(const ParaType& type, std::int32_t devNr, void* buffer,
                              std::int32_t length);
// The send goes to the stack given: the device's open stack when a set
// sends, the new top layer when the kernel builds a stack.
using SendFn = trl::Result (*)(const ParaType& type, std::int32_t devNr, LayerParasSink* stack);
using ReadXmlFn = trl::Result (*)(const ParaType& type, std::int32_t devNr);
using WriteXmlFn = trl::Result (*)(const ParaType& type, std::int32_t devNr);

// What a type adds to the common pattern:
// - ReadKeysFn: read the section's keys and lists into the block, which
//   starts at the type's defaults; TRL_ERR_XML_READ when a list reader fails.
// - WriteKeysFn: write the block's keys and lists into the section (a copy
//   of it: a failure leaves the document as it was); the first key that
//   cannot be written ends with TRL_ERR_XML_WRITE.
// - BuildRecordsFn: normalise what the send normalises in the stored block,
//   then append the type's LayerParaRecords to the (empty) list.
using ReadKeysFn = trl::Result (*)(const ParaType& type, const TiXmlElement& section,
                                   std::uint8_t* block);
using WriteKeysFn = trl::Result (*)(const ParaType& type, TiXmlElement& section,
                                    const std::uint8_t* block);
using BuildRecordsFn = void (*)(const ParaType& type, std::uint8_t* block, LayerParaList& list);

// The pattern operations (para_family.cpp), the defaults of every row:
// - PatternLoad: an existing block returns to its defaults; a missing one is
//   allocated and filled from the document, or from the defaults when that
//   fails.
// - PatternSet: checks the length first (a refused length allocates
//   nothing), creates the block when missing, copies the image, zeroes what a
//   short form leaves out, and sends the records to an open stack whose
//   device type (without the in-memory bit) is this type (base::DeviceStack,
//   send with that stack); a negative stack
//   result is returned, the block keeps the new values all the same.
// - PatternGet: ensures the block (document, else defaults), then copies an
//   accepted length out.
// - PatternSend: builds the records from the stored block (created as get
//   does when missing) and hands the list to stack->SetParas, returning its
//   result; 0 without a stack or without buildRecords.
// - PatternReadXml: Device element and section (else TRL_ERR_XML_READ, block
//   untouched), defaults, readKeys, then the row's set with the whole length.
// - PatternWriteXml: ensures the block, gets or creates the Device element
//   and the section, empties a copy of the section of its children (its
//   attributes stay) when rewritesSection is set, writeKeys into the copy, and puts the copy in the section's place
//   only when every key was written.
// - PatternDefaults: zeroes the block, resets the routing table of a
//   three-size block (its last 640 bytes), then runs the row's defaults.
void PatternDefaults(const ParaType& type, std::uint8_t* block);
trl::Result PatternLoad(const ParaType& type, std::int32_t devNr);
trl::Result PatternSet(const ParaType& type, std::int32_t devNr, const void* image,
                       std::int32_t length);
trl::Result PatternGet(const ParaType& type, std::int32_t devNr, void* buffer,
                       std::int32_t length);
trl::Result PatternSend(const ParaType& type, std::int32_t devNr, LayerParasSink* stack);
trl::Result PatternReadXml(const ParaType& type, std::int32_t devNr);
trl::Result PatternWriteXml(const ParaType& type, std::int32_t devNr);

// One row per parameter type. How a type registers:
//  1. Its own file pair (for example params/adapter_blocks.h/.cpp) declares
//     and defines its row, usually with the pattern operations and its own
//     hooks, by designated initialisers:
//        extern const params::ParaType kS7ZvUsbType = {
//            .code = params::kS7ZvUsb, .section = "S7_ZVUsb", .blockSize = 1328,
//            .lengthRule = params::LengthRule::kThreeSizes, .lengths = {1328, 688, 176},
//            .defaults = DefaultsZvUsb, .readKeys = ReadKeysZvUsb,
//            .writeKeys = WriteKeysZvUsb, .buildRecords = BuildRecordsZvUsb};
//  2. One line in the row list of params/para_types.cpp (kRows) names the
//     row, in the part that both builds carry (types 1-7, 17, 18) or in the
//     configuration program's part.
//  3. The file joins the library sources in params/CMakeLists.txt (both
//     libraries, or zuv_params_config only).
// A code without a row is refused by every dispatcher with
// TRL_ERR_BAD_PARATYPE, as in the build that does not carry it.
struct ParaType {
  std::int32_t code = -1;           // 0..21
  const char* section = nullptr;    // element name in the device file ("S7_ZVUsb")
  std::int32_t blockSize = 0;       // bytes of the block
  LengthRule lengthRule = LengthRule::kOneSize;
  std::int32_t lengths[3] = {};     // see LengthRule
  // The connection-list types empty their section of its children before
  // writing it, so unknown elements in it are dropped (the section's own
  // attributes stay); the others update in place.
  bool rewritesSection = false;

  // Hooks of the pattern. defaults runs on a block that PatternDefaults has
  // zeroed (and, for a three-size block, whose routing table it has reset)
  // and sets the type's own defaults. buildRecords is null for types no
  // stack is ever built for.
  DefaultsFn defaults = nullptr;
  ReadKeysFn readKeys = nullptr;
  WriteKeysFn writeKeys = nullptr;
  BuildRecordsFn buildRecords = nullptr;

  // The seven operations; a type with its own rules replaces some.
  DefaultsFn defaultParas = PatternDefaults;
  LoadFn load = PatternLoad;
  SetFn set = PatternSet;
  GetFn get = PatternGet;
  SendFn send = PatternSend;
  ReadXmlFn readXml = PatternReadXml;
  WriteXmlFn writeXml = PatternWriteXml;
};

// True when the type accepts this length on set (the image is there for
// rules that look into it) or on get.
bool AcceptsLength(const ParaType& type, std::int32_t length);

// The row of a code 0..21 (the in-memory bit cleared first), or null when
// this build carries no such type.
const ParaType* FindParaType(std::int32_t code);

// Tests only: put a row in place of the code's row (null removes it) and
// return the one it replaced. Not for production code.
const ParaType* ReplaceParaTypeForTest(std::int32_t code, const ParaType* row);

}  // namespace params

// DevTypeNames: code -> name ("UNKNOWN" for a code the table does not hold,
// -1 and codes with the in-memory bit included) and name -> code (leading
// white space skipped, case ignored, trailing white space of either side
// ignored; -1 when no row matches).
const char* Tarlin_Xml_DevTypeName(std::int32_t code);
std::int32_t Tarlin_Xml_DevTypeCode(const char* text);
