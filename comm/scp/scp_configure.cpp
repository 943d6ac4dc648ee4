/*
 * Translates one interface record into stored parameters and a device type for a numbered library
 * device. ConfigureScpDevice switches on the record's interface type and picks the helper that
 * reads the matching record layout, either the bus layout or the soft PLC one. Each helper fills a
 * zero-initialised block on its stack and stores it with TRL_SetParas; the bus-based ones share
 * FillBusHead for the common values. The type kTypeTRL stores no block and takes its device type
 * from the device file instead. On success the device type is set last, after any block is in
 * place.
 */
#include "comm/scp/scp_configure.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/trace.h"
#include "comm/scp/scp_slots.h"
#include "params/adapter_blocks.h"
#include "params/board_blocks.h"
#include "params/device_file.h"
#include "params/ethernet_blocks.h"
#include "params/para_path.h"
#include "params/para_types.h"
#include "params/param_store.h"
#include "wire/set_init_data_layout.h"

namespace scp {
namespace {

using wire::SetInitData;

constexpr std::int32_t kPpiProfile = 5;
// A bit in BusFlags, combined by OR with kBusFlagAdvancedPPI, so the two must stay distinct bits.
constexpr std::uint32_t kPpiFlagMultiMaster = 0x1;
constexpr std::uint32_t kPcaMaxBaud = 115200;
constexpr std::uint32_t kPcaMinBaud = 9600;

// Copies a record's text field into a block's, cut to fit and terminated;
// the record's field need not be terminated.
void CopyField(char* to, std::size_t toSize, const char* from, std::size_t fromSize) {
  // The strnlen bound keeps the read inside an unterminated source, and toSize - 1 keeps room for
  // the terminator: a full 32-byte field copied into 16 bytes gives 15 characters and the zero.
  // toSize must be at least 1, because 0 - 1 would wrap to a huge limit.
  const std::size_t n = std::min(strnlen(from, fromSize), toSize - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

// Used for trace text only. An unlisted type reads as MPI, which matches the profile 0 that
// FillBusHead gives it.
const char* BusName(std::uint32_t cpType) {
  if (cpType == wire::kCpPPI) return "PPI";
  if (cpType == wire::kCpL2) return "PB";
  return "MPI";
}

// The bus values that every adapter and board block takes from the record.
void FillBusHead(params::BusHead& bus, const wire::BusLayout& r, bool withPpiFlags) {
  bus.lTimeOut = static_cast<std::int32_t>(r.l4TimeoutMs);
  bus.ConnTyp = 0;
  bus.HSA = r.HIGHEST_ADR;
  bus.PGAdr = r.TS_ADR;
  bus.MPIBaud = static_cast<std::int32_t>(r.bitRate);
  // PPI gets the fixed profile 5 whatever Busparam holds; only PROFIBUS takes its profile from the
  // record.
  if (r.head.cpType == wire::kCpPPI)
    bus.Profil = kPpiProfile;
  else if (r.head.cpType == wire::kCpL2)
    bus.Profil = r.Busparam;
  else
    bus.Profil = 0;
  bus.ttr = static_cast<std::int32_t>(r.TTR);
  bus.tslot = r.Tslot;
  bus.tmin = r.MinTsdr;
  bus.tmax = r.MaxTsdr;
  bus.tset = r.Tset;
  bus.tquiet = r.Tqui;
  bus.tgap = r.tgap;
  bus.retries = r.Retries;
  bus.BusFlags = 0;
  // Both record fields count for PPI alone. On another bus BusFlags stays 0 even when they are
  // set.
  if (withPpiFlags && r.head.cpType == wire::kCpPPI) {
    if (r.MultiMasterNetwork != 0) bus.BusFlags |= kPpiFlagMultiMaster;
    if (r.L4_Force_Dpt != 0) bus.BusFlags |= params::kBusFlagAdvancedPPI;
  }
}

// devType must already carry the in-memory bit, since the comparisons below are made against types
// with that bit applied.
void ConfigureAdapter(std::uint32_t devNr, const SetInitData& record, std::int32_t devType,
                      const char* family) {
  const wire::BusLayout& r = record.bus;
  params::S7_ZV_PARAS block{};
  FillBusHead(block.Bus, r, true);
  block.Bus.UseFlashParas = static_cast<std::int32_t>(r.UseDevPara);
  block.Bus.SingleMaster = static_cast<std::int32_t>(r.noSoftEntry);
  const bool noAdvProt = (r.protocolFlags & wire::kProtoUseNoAdvProt) != 0;
  // The plain ZV type never gets this setting, even when the record asks for it; the trace further
  // down repeats the condition so that it reports only what was applied.
  if (devType != params::WithInMemoryBit(params::kS7Zv) && noAdvProt) block.Bus.bNoAdvProt = 1;
  if (devType != params::WithInMemoryBit(params::kS7ZvUsb)) {
    // The open checked the selected station (0..511, name and address set).
    const wire::StationEntry& st = r.stations[r.selectedStation];
    CopyField(block.Address, sizeof block.Address, st.Address, sizeof st.Address);
    // A port counts only when it is both switched on and nonzero. Otherwise Flags and PortNr keep
    // the zeros of the block's initialisation.
    if (st.UsePort != 0 && st.Port != 0) {
      block.Flags = params::kAdapterFlagUsePort;
      block.PortNr = static_cast<std::uint16_t>(st.Port);
    }
  }
  trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelDetail,
                 "SCP_open: Using %s with %s", family, BusName(r.head.cpType));
  if (devType != params::WithInMemoryBit(params::kS7Zv) && noAdvProt)
    trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelDetail,
                   "SCP_open: Using %s without 80+ Protocoll", family);
  TRL_SetParas(static_cast<std::int32_t>(devNr), devType, &block, sizeof block);
}

void ConfigureSoftPlc(std::uint32_t devNr, const SetInitData& record) {
  const wire::SoftPlcLayout& r = record.softPlc;
  params::S7_TCPIP_PARAS block{};
  // The cap bounds the index for both arrays in the loop: 20 slots in the record give 16 entries,
  // 3 give 3, and the entries after those stay zero.
  const std::uint32_t members = std::min(r.memberSlots, kSoftPlcMaxMembers);
  trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelDetail,
                 "SCP_open: Tramvexel Max. bus members: %u", members);
  for (std::uint32_t k = 0; k < members; ++k) {
    const wire::BusMemberEntry& m = r.members[k];
    params::S7TcpipConnEntry& e = block.Conn[k];
    e.lTimeOut = static_cast<std::int32_t>(r.l4TimeoutMs);
    e.wPlcNr = m.mpiAddress;
    e.bConnType = 0;
    // Only the low byte of rack and slot is kept, so a value of 0x102 would be stored as 2.
    e.bRemRackNr = static_cast<std::uint8_t>(m.rack & 0xFF);
    e.bRemSlotNr = static_cast<std::uint8_t>(m.slot & 0xFF);
    CopyField(e.Address, sizeof e.Address, m.ipAddress, sizeof m.ipAddress);
    trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelDetail,
                   "SCP_open: Tramvexel Conn[%u]: %d; %u; %d; %d; %d; %s", k, e.lTimeOut, e.wPlcNr,
                   e.bConnType, e.bRemRackNr, e.bRemSlotNr, e.Address);
  }
  TRL_SetParas(static_cast<std::int32_t>(devNr), params::WithInMemoryBit(params::kS7Tcpip), &block,
               sizeof block);
}

void ConfigureSofting(std::uint32_t devNr, const SetInitData& record) {
  const wire::BusLayout& r = record.bus;
  params::S7_SOFTING_PARAS block{};
  FillBusHead(block.Bus, r, true);
  block.BoardNr = static_cast<std::int32_t>(r.BoardNo);
  block.Flags = 0;
  trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelDetail,
                 "SCP_open: Using Softing with %s", BusName(r.head.cpType));
  TRL_SetParas(static_cast<std::int32_t>(devNr), params::WithInMemoryBit(params::kS7Softing),
               &block, sizeof block);
}

void ConfigureSerial(std::uint32_t devNr, const SetInitData& record) {
  const wire::BusLayout& r = record.bus;
  params::S7_MPI_SER_PARAS block{};
  // Passing false leaves the PPI flags out. The call still sets profile 5 for a PPI record, so the
  // profile has to be overwritten after it, not before.
  FillBusHead(block.Bus, r, false);
  // The serial adapter knows no PPI: anything but PROFIBUS runs as MPI.
  block.Bus.Profil = r.head.cpType == wire::kCpL2 ? r.Busparam : 0;
  block.Bus.SingleMaster = static_cast<std::int32_t>(r.noSoftEntry);
  block.PortNr = static_cast<std::int32_t>(r.BoardNo);
  // These limits are fixed and do not follow the record's bit rate, which FillBusHead puts in
  // MPIBaud.
  block.MaxBaud = kPcaMaxBaud;
  block.MinBaud = kPcaMinBaud;
  block.Flags = 0;
  // The port number is stored counting from 0 but traced counting from 1: BoardNo 0 is stored as 0
  // and shown as COM1.
  trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelDetail,
                 "SCP_open: Using Saia with %s on COM%u",
                 r.head.cpType == wire::kCpL2 ? "PB" : "MPI", r.BoardNo + 1);
  TRL_SetParas(static_cast<std::int32_t>(devNr), params::WithInMemoryBit(params::kS7MpiSer), &block,
               sizeof block);
}

// The device takes its parameters from its device file in the default
// folder below the common documents, which is created when missing.
void UseCommonDocumentsParaPath() {
  const std::string folder = Path_CommonDocumentsFolder("KORVALINDE", "ORVIX-Tarlin");
  // Without a folder name the parameter path stays as it was, and the caller goes on with that
  // path.
  if (folder.empty()) return;
  if (!Path_IsFolder(folder)) Path_CreateFolders(folder);
  TRL_SetParaPath(folder.c_str());
}

}  // namespace

std::int32_t ConfigureScpDevice(std::uint32_t devNr, const void* recordBytes) {
  // The record is read in place, so it must be suitably aligned, hold the layout its type calls
  // for, and stay valid during the call.
  const auto& record = *static_cast<const SetInitData*>(recordBytes);
  const auto dev = static_cast<std::int32_t>(devNr);
  // This start value never reaches TRL_SetDevType: each case either assigns a type or returns.
  std::int32_t devType = -1;
  switch (record.head.ORPLEX_TYPE) {
    case wire::kTypeZV:
      devType = params::WithInMemoryBit(params::kS7Zv);
      ConfigureAdapter(devNr, record, devType, "ZV");
      break;
    case wire::kTypeZVPro:
      devType = params::WithInMemoryBit(params::kS7ZvPro);
      ConfigureAdapter(devNr, record, devType, "ZVPRO");
      break;
    case wire::kTypeZVUsb:
      devType = params::WithInMemoryBit(params::kS7ZvUsb);
      ConfigureAdapter(devNr, record, devType, "ZVUSB");
      break;
    case wire::kTypeTvx:
      devType = params::WithInMemoryBit(params::kS7Tcpip);
      ConfigureSoftPlc(devNr, record);
      break;
    case wire::kTypePrB:
      devType = params::WithInMemoryBit(params::kS7Softing);
      ConfigureSofting(devNr, record);
      break;
    case wire::kTypeSaia:
      devType = params::WithInMemoryBit(params::kS7MpiSer);
      ConfigureSerial(devNr, record);
      break;
    case wire::kTypeTRL: {
      UseCommonDocumentsParaPath();
      // The device takes its file as it is now, not the copy that an earlier
      // open of this process left in memory (its device-type mark put the
      // device in memory mode); a change a caller made in memory stays.
      Tarlin_Xml_RejoinFile(dev);
      const std::int32_t fileType = TRL_GetDevType(dev);
      if (fileType < 0) {
        // Nothing to open: say why, for a file that is missing, damaged or
        // of no known type looks the same to the caller.
        const std::string fault = Tarlin_Xml_DeviceFileFault(dev);
        trace::DevLine(trace::kNoDevice, trace::kModScp, trace::kLevelEvent,
                       "SCP_open: Device %d has no device type: %s", dev,
                       fault.empty() ? "its file gave none" : ("the device file " + fault).c_str());
        return kScpErrOpenFailed;
      }
      // The type from the file gets the same in-memory bit as the fixed types above.
      devType = params::WithInMemoryBit(fileType);
      break;
    }
    default:
      return kScpErrOpenFailed;
  }
  // A kTypeTRL record is skipped because only its head is read here. For the others the time-out
  // must come from the layout that belongs to the type, as the soft PLC record keeps it in a
  // different structure from the bus record.
  if (record.head.ORPLEX_TYPE != wire::kTypeTRL) {
    const std::uint32_t ms = record.head.ORPLEX_TYPE == wire::kTypeTvx
                                 ? record.softPlc.l4TimeoutMs
                                 : record.bus.l4TimeoutMs;
    SetGetInfoTimeoutFromMs(ms);
  }
  // The error returns above leave before this point, so a failed call does not set the device
  // type.
  TRL_SetDevType(dev, devType);
  return kScpOk;
}

}  // namespace scp
