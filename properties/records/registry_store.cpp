/*
 * Moves a SetInitData record between the caller's buffer and a logical device's registry key,
 * converting numbers, times and yes/no texts on the way. Reading goes from the head values through
 * a capacity check to the branch for the stored type; writing branches on the type in the record.
 * The station/mapping type keeps its data in a file, so on reading its key supplies only head
 * values. Defaults clear a whole layout, head included, so the NDi values are carried alongside
 * and set again after each clearing. Both entry functions turn exceptions from this work into
 * result codes.
 */
#include "properties/records/registry_store.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/bus_timing.h"
#include "base/trace.h"
#include "platform/registry.h"
#include "properties/records/data_results.h"
#include "properties/records/station_files.h"
#include "properties/records/store_names.h"
#include "properties/records/text_values.h"

namespace records {

namespace {

using platform::RegAccess;
using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;

constexpr std::uint32_t kTrcDev = 1;
constexpr std::uint32_t kTrcMod = 1;
constexpr std::uint32_t kTrcProgress = 1;
constexpr std::uint32_t kTrcError = 2;

constexpr char kNdiKey[] = "NDi";
constexpr char kStationsKey[] = "Stations";
constexpr char kBusKey[] = "Bus";
constexpr char kYes[] = "YES";
constexpr char kNo[] = "NO";
constexpr std::uint32_t kMaxBoardNo = 9;

// Keeps the low 32 bits of the address, the width that %08X in the entry traces takes; a 64-bit
// build drops the upper half.
unsigned TracePointer(const void* p) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p));
}

// Builds a numbered value name with at least two digits: "Name" and 3 give Name03. Reading and
// writing both go through here, so with another format the lists already stored would no longer be
// found.
std::string Numbered(const char* name, std::size_t n) {
  char text[48];
  std::snprintf(text, sizeof text, "%s%02d", name, static_cast<int>(n));
  return text;
}

// A REG_SZ value of at most kRegValueMaxBytes; the text ends at its first
// NUL or at the end of the data, whichever comes first.
bool ReadSz(const RegKey& key, const std::string& name, std::string& text) {
  // A missing value, a value of another type and data over the limit all look the same to the
  // callers, and text then keeps its former content. The limit counts raw bytes, terminator
  // included: 128 pass, 129 do not.
  platform::RegValue value;
  if (key.GetValue(name, value) != RegStatus::Ok || value.type != platform::kRegSz ||
      value.data.size() > kRegValueMaxBytes) {
    return false;
  }
  const char* data = reinterpret_cast<const char*>(value.data.data());
  // Registry strings can be stored without a terminator, so the search for one must stop at the
  // size of the data.
  text.assign(data, strnlen(data, value.data.size()));
  return true;
}

RegStatus WriteSz(const RegKey& key, const std::string& name, const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.c_str());
  // The extra byte puts the terminating NUL into the stored data, as REG_SZ expects.
  return key.SetValue(name, platform::kRegSz, std::span<const std::uint8_t>(bytes, text.size() + 1));
}

bool IsYes(const std::string& text) { return EqualIgnoringAsciiCase(text.c_str(), kYes); }

// The NDi values as read, applied again after any defaults that clear the
// head, so that the open-connection flag and the source device survive them.
struct NdiValues {
  bool openConnection = false;
  // Tells a missing source from an empty one: a stored empty text empties the record's field, a
  // missing value leaves it alone.
  bool hasSource = false;
  std::string source;
};

// Only adds. A false flag or a missing source leaves what the record already holds, so a bit set
// by the caller survives unless the record was cleared before.
void ApplyNdi(wire::SetInitData& record, const NdiValues& ndi) {
  if (ndi.openConnection) record.head.flags |= wire::kFlagOpenConnection;
  if (ndi.hasSource) CopyText(record.head.SourceLogdev, wire::kTextChars, ndi.source.c_str());
}

// The head's type and CP type choose the defaults, and for a bus record the bit rate and profile
// may too, so the record must not be cleared before this call. The defaults set the size field to
// the layout size and drop the NDi values, hence the second step.
void UseDefaults(wire::SetInitData& record, const NdiValues& ndi) {
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                   "OrvixPlexonReadDataFromRegistry: FEHLER Standardwerte verwendet!");
  SetRecordDefaults(record);
  ApplyNdi(record, ndi);
}

// Asks for at least the needed size, so one buffer made for the largest layout serves every type.
// Writing compares for equality instead.
bool CapacityHolds(std::uint32_t capacity, std::uint32_t needed) {
  if (capacity >= needed) return true;
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                   "OrvixPlexonReadDataFromRegistry: FEHLER Falsche Größe des Puffers (%d != %d)!",
                   static_cast<int>(capacity), static_cast<int>(needed));
  return false;
}

int ReadSoftPlc(const RegKey& key, const std::string& keyPath, wire::SetInitData& record,
                const NdiValues& ndi) {
  record.head.ORPLEX_TYPE = wire::kTypeTvx;
  // The defaults go in first and stored values are laid over them, so each early return below
  // leaves a complete record. The clearing also replaces the CP type read from the key with MPI.
  SetRecordDefaults(record);
  ApplyNdi(record, ndi);
  wire::SoftPlcLayout& s = record.softPlc;
  std::string text;
  // Without a timeout the members are not read either; the record stays at its defaults and the
  // call still reports kDataOk.
  if (!ReadSz(key, "L4_TIMEOUT", text)) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "OrvixPlexonReadDataFromRegistry: FEHLER Standardwerte verwendet!");
    return kDataOk;
  }
  s.l4TimeoutMs = RegistryL4TimeoutToMs(LeadingDecimal(text));
  RegKey bus;
  if (key.OpenSubKey(kBusKey, RegAccess::Read, bus) != RegStatus::Ok) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "OrvixPlexonReadDataFromRegistry: FEHLER Schlüssel %s\\%s konnte nicht geöffnet werden!",
                     keyPath.c_str(), kBusKey);
    return kDataOk;
  }
  for (std::size_t n = 0; n < wire::kMemberSlots; ++n) {
    // Members keep their registry number as slot. One without an MPIAddress keeps its default, so
    // a missing MPIAddress00 leaves member 0 at address 2 on localhost.
    if (!ReadSz(bus, Numbered("MPIAddress", n), text)) continue;
    wire::BusMemberEntry& m = s.members[n];
    m.mpiAddress = static_cast<std::uint16_t>(LeadingDecimal(text));
    if (ReadSz(bus, Numbered("IPAddress", n), text)) {
      CopyText(m.ipAddress, wire::kTextChars, text.c_str());
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress,
                       "OrvixPlexonReadDataFromRegistry: Busteilnehmer %d mit Adresse %s gelesen.",
                       static_cast<int>(n), m.ipAddress);
    } else {
      // The MPI address counts only together with an IP address, so the one stored just above is
      // taken back.
      m.mpiAddress = 0;
    }
  }
  return kDataOk;
}

// The fifteen bus values that every bus-type key must hold, in reading order.
bool ReadBusValues(const RegKey& key, wire::BusLayout& b) {
  std::string t;
  // Each call overwrites t, so a value must be converted before the next is fetched. The first
  // missing value ends the function with the record partly filled, and ReadFromKey then calls
  // UseDefaults.
  auto next = [&](const char* name) { return ReadSz(key, name, t); };
  if (!next("UseDevPara")) return false;
  b.UseDevPara = static_cast<std::uint32_t>(LeadingDecimal(t));
  if (!next("SOFT_ENTRY")) return false;
  // The stored text has the opposite sense of the field: 0, NO and search_baud give 1, other texts
  // give 0. For kTypeZV the field is 1 whatever the text says, but the value must still exist.
  b.noSoftEntry = (t == "0" || EqualIgnoringAsciiCase(t.c_str(), kNo) || EqualIgnoringAsciiCase(t.c_str(), "search_baud") ||
                   b.head.ORPLEX_TYPE == wire::kTypeZV)
                      ? 1
                      : 0;
  if (!next("TS_ADR")) return false;
  b.TS_ADR = static_cast<std::uint8_t>(LeadingDecimal(t));
  if (!next("L4_TIMEOUT")) return false;
  b.l4TimeoutMs = RegistryL4TimeoutToMs(LeadingDecimal(t));
  if (!next("Baudrate")) return false;
  // The registry holds a code, the record a rate. If a later value is missing, this rate still
  // selects the row of default timings, provided the profile has one for it.
  b.bitRate = bus::BaudCodeTextToRate(t.c_str());
  if (!next("HIGHEST_ADR")) return false;
  b.HIGHEST_ADR = static_cast<std::uint8_t>(LeadingDecimal(t));
  if (!next("Busparam")) return false;
  b.Busparam = static_cast<std::uint16_t>(LeadingDecimal(t));
  if (!next("Tslot")) return false;
  b.Tslot = static_cast<std::uint16_t>(LeadingDecimal(t));
  if (!next("MaxTsdr")) return false;
  b.MaxTsdr = static_cast<std::uint16_t>(LeadingDecimal(t));
  if (!next("MinTsdr")) return false;
  b.MinTsdr = static_cast<std::uint16_t>(LeadingDecimal(t));
  if (!next("Tset")) return false;
  b.Tset = static_cast<std::uint8_t>(LeadingDecimal(t));
  if (!next("Tqui")) return false;
  b.Tqui = static_cast<std::uint8_t>(LeadingDecimal(t));
  if (!next("tgap")) return false;
  b.tgap = static_cast<std::uint8_t>(LeadingDecimal(t));
  if (!next("Retries")) return false;
  b.Retries = static_cast<std::uint8_t>(LeadingDecimal(t));
  if (!next("TTR")) return false;
  b.TTR = TtrUnitsToBitTimes(LeadingDecimal(t));
  return true;
}

void ReadOptionalBusValues(const RegKey& key, wire::BusLayout& b) {
  std::string t;
  // A missing value means 1, while a present one other than YES means 0.
  b.MultiMasterNetwork = ReadSz(key, "MultiMasterNetwork", t) ? (IsYes(t) ? 1 : 0) : 1;
  if (ReadSz(key, "L4_Force_Dpt", t)) {
    b.L4_Force_Dpt = IsYes(t) ? 1 : 0;
  } else {
    b.L4_Force_Dpt = 1;
  }
  // Forcing overrides the setting read above, and a missing L4_Force_Dpt forces too.
  // MultiMasterNetwork = NO therefore takes effect only when L4_Force_Dpt is present and not YES.
  if (b.L4_Force_Dpt == 1) b.MultiMasterNetwork = 1;
  // The bit is cleared explicitly when the option is off, because the buffer comes from the caller
  // and may still have it set. Other protocol bits stay as they are.
  if (ReadSz(key, "UseNoAdvProt", t) && IsYes(t)) {
    b.protocolFlags |= wire::kProtoUseNoAdvProt;
  } else {
    b.protocolFlags &= ~wire::kProtoUseNoAdvProt;
  }
  if (ReadSz(key, "UseNoBusparaChk", t) && IsYes(t)) {
    b.protocolFlags |= wire::kProtoUseNoBusparaChk;
  } else {
    b.protocolFlags &= ~wire::kProtoUseNoBusparaChk;
  }
  b.BoardNo = 0;
  if (ReadSz(key, "BoardNo", t)) {
    // 9 is taken, while 10 and -1 leave board 0.
    const std::int32_t board = LeadingDecimal(t);
    if (board >= 0 && static_cast<std::uint32_t>(board) <= kMaxBoardNo) {
      b.BoardNo = static_cast<std::uint32_t>(board);
    }
  }
}

int ReadStations(const RegKey& key, const std::string& keyPath, wire::SetInitData& record,
                 const NdiValues& ndi) {
  wire::BusLayout& b = record.bus;
  // The selection and the slots are emptied before the subkey is opened, so if that fails the bus
  // values stand with an empty station list and the result is kDataOk.
  b.selectedStation = -1;
  std::memset(b.selectedName, 0, sizeof b.selectedName);
  for (wire::StationEntry& s : b.stations) ClearStation(s);
  RegKey stations;
  if (key.OpenSubKey(kStationsKey, RegAccess::Read, stations) != RegStatus::Ok) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "OrvixPlexonReadDataFromRegistry: FEHLER Schlüssel %s\\%s konnte nicht geöffnet werden!",
                     keyPath.c_str(), kStationsKey);
    return kDataOk;
  }
  std::string t;
  // Unlike a missing Stations key, a missing Selected value discards the bus values already read
  // and puts the defaults in their place.
  if (!ReadSz(stations, "Selected", t)) {
    UseDefaults(record, ndi);
    return kDataOk;
  }
  CopyText(b.selectedName, wire::kTextChars, t.c_str());
  // slot counts complete stations and n the registry numbers, so gaps close up: Name00 and Name02,
  // both with addresses, land in slots 0 and 1. slot never exceeds n and so stays below
  // kRegistryStations.
  std::size_t slot = 0;
  for (std::size_t n = 0; n < kRegistryStations; ++n) {
    if (!ReadSz(stations, Numbered("Name", n), t)) continue;
    wire::StationEntry& s = b.stations[slot];
    CopyText(s.Name, wire::kTextChars, t.c_str());
    s.UsePort = (ReadSz(stations, Numbered("UsePort", n), t) && IsYes(t)) ? 1 : 0;
    // The cast makes a negative number huge, so it fails the range test just as 70000 does; both
    // give 7777.
    s.Port = ReadSz(stations, Numbered("Port", n), t) ? StationPortOrDefault(static_cast<std::uint32_t>(LeadingDecimal(t)))
                                                      : kDefaultStationPort;
    if (!ReadSz(stations, Numbered("Address", n), t)) {
      // The slot already holds a name and port here. It is emptied and, as slot does not advance,
      // taken by the next entry.
      ClearStation(s);
      continue;
    }
    CopyText(s.Address, wire::kTextChars, t.c_str());
    // Both names were cut to the same field length, so an overlong one still matches. Case
    // matters, and among duplicate names the last match is selected.
    if (b.selectedName[0] != '\0' && std::strcmp(b.selectedName, s.Name) == 0) {
      b.selectedStation = static_cast<std::int32_t>(slot);
    }
    ++slot;
  }
  return kDataOk;
}

int ReadFromKey(const char* logDevice, wire::SetInitData& record) {
  const std::string keyPath = std::string(kLogDevicesKey) + "\\" + logDevice;
  RegKey key;
  if (RegKey::Open(RegRoot::LocalMachine, keyPath, RegAccess::Read, key) != RegStatus::Ok) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "OrvixPlexonReadDataFromRegistry: FEHLER Schlüssel %s konnte nicht geöffnet werden!",
                     keyPath.c_str());
    return kDataKeyNotOpened;
  }
  std::string text;
  if (!ReadSz(key, "Type", text)) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "OrvixPlexonReadDataFromRegistry: FEHLER Wert %s\\%s konnte nicht gelesen werden!",
                     keyPath.c_str(), "Type");
    return kDataNoTypeValue;
  }
  // Head fields are written as they are read, so a failure further down returns with the type, and
  // perhaps the CP type, already changed.
  record.head.ORPLEX_TYPE = static_cast<std::uint32_t>(LeadingDecimal(text));
  if (!ReadSz(key, "CP_TYPE", text)) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "OrvixPlexonReadDataFromRegistry: FEHLER Wert %s\\%s konnte nicht gelesen werden!",
                     keyPath.c_str(), "CP_TYPE");
    return kDataNoCpTypeValue;
  }
  record.head.cpType = CpTypeFromText(text.c_str());
  if (record.head.cpType == wire::kCpNone) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "OrvixPlexonReadDataFromRegistry: FEHLER Wert %s\\%s unbekannt (%s)!",
                     keyPath.c_str(), "CP_TYPE", text.c_str());
    return kDataUnknownCpTypeValue;
  }

  NdiValues ndi;
  RegKey ndiKey;
  if (key.OpenSubKey(kNdiKey, RegAccess::Read, ndiKey) == RegStatus::Ok) {
    // Only the exact text YES counts here, without the case tolerance of IsYes.
    ndi.openConnection = ReadSz(ndiKey, "OpenConnection", text) && text == kYes;
    ndi.hasSource = ReadSz(ndiKey, "SourceLogdev", ndi.source);
    // For a bus record with all its values present this is the only time the NDi values are
    // applied; the paths that take defaults repeat it after the clearing.
    ApplyNdi(record, ndi);
  }
  const std::uint32_t type = record.head.ORPLEX_TYPE;
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress,
                   "OrvixPlexonReadDataFromRegistry: dwType=%d; dwCpType=%d", static_cast<int>(type),
                   static_cast<int>(record.head.cpType));

  // So far only head fields were written, which the entry function's kHeadSize check covers.
  // Beyond this point whole layouts are cleared and filled, so the test must come before the
  // branches.
  const std::uint32_t capacity = record.head.size;
  if (!CapacityHolds(capacity, LayoutSizeOfType(type))) return kDataBadSize;
  if (type == wire::kTypeTSIE) {
    // The clearing must come before the file is read, or it would wipe what the file supplies.
    SetRecordDefaults(record);
    ApplyNdi(record, ndi);
    ReadStationMapXml(record);
    return kDataOk;
  }
  if (type == wire::kTypeTvx) return ReadSoftPlc(key, keyPath, record, ndi);

  // A library device is named by its number alone: without one the record
  // names no device, and the defaults that a missing value brings below
  // must not name device 0 in its place.
  std::uint8_t device = 0;
  if (type == wire::kTypeTRL) {
    if (!ReadSz(key, "TS_ADR", text) || !DeviceNumberFromText(text.c_str(), device)) {
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                       "OrvixPlexonReadDataFromRegistry: FEHLER Wert %s\\%s konnte nicht gelesen werden!",
                       keyPath.c_str(), "TS_ADR");
      return kDataNoDeviceNumber;
    }
  }
  // Bus types: the size field keeps the caller's capacity unless the
  // defaults take over.
  int result = kDataOk;
  if (!ReadBusValues(key, record.bus)) {
    UseDefaults(record, ndi);
  } else {
    ReadOptionalBusValues(key, record.bus);
    result = ReadStations(key, keyPath, record, ndi);
  }
  // Comes after both ways of filling the record, because the defaults set TS_ADR to 0 and would
  // lose the device number.
  if (type == wire::kTypeTRL) record.bus.TS_ADR = device;
  return result;
}

// Writing: every failed write ends the call with kDataWriteFailed.
class ValueWriter {
 public:
  ValueWriter(const RegKey& key, const std::string& keyPath) : key_(key), keyPath_(keyPath) {}

  bool Sz(const std::string& name, const std::string& text) {
    return Check(WriteSz(key_, name, text) == RegStatus::Ok, name);
  }
  bool Number(const std::string& name, std::int32_t value) { return Sz(name, FormatDecimal(value)); }
  bool YesNo(const std::string& name, bool yes) { return Sz(name, yes ? kYes : kNo); }
  bool Delete(const std::string& name) {
    // An absent value counts as deleted, since an unused slot may never have been written.
    const RegStatus rc = key_.DeleteValue(name);
    return Check(rc == RegStatus::Ok || rc == RegStatus::NotFound, name);
  }

 private:
  bool Check(bool ok, const std::string& name) {
    if (!ok) {
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                       "OrvixPlexonWriteDataToRegistry: FEHLER Wert %s\\%s konnte nicht geschrieben werden!",
                       keyPath_.c_str(), name.c_str());
    }
    return ok;
  }
  // Key and path are held by reference and must outlive the writer. That is why the callers keep a
  // joined subkey path in a named local: a temporary would be gone after the constructor.
  const RegKey& key_;
  const std::string& keyPath_;
};

int SubKeyFailed(const std::string& keyPath, const char* sub) {
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                   "OrvixPlexonWriteDataToRegistry: FEHLER Schlüssel %s\\%s konnte nicht geöffnet/erzeugt werden!",
                   keyPath.c_str(), sub);
  return kDataKeyNotOpened;
}

int WriteSoftPlc(const RegKey& key, const std::string& keyPath, const wire::SoftPlcLayout& s) {
  ValueWriter values(key, keyPath);
  // The registry takes its own timeout units, not milliseconds; ReadSoftPlc converts them back.
  if (!values.Number("L4_TIMEOUT", static_cast<std::int32_t>(L4TimeoutToUnits(s.l4TimeoutMs)))) {
    return kDataWriteFailed;
  }
  RegKey bus;
  if (key.CreateSubKey(kBusKey, RegAccess::ReadWrite, bus) != RegStatus::Ok) {
    return SubKeyFailed(keyPath, kBusKey);
  }
  const std::string busPath = keyPath + "\\" + kBusKey;
  ValueWriter members(bus, busPath);
  for (std::size_t n = 0; n < wire::kMemberSlots; ++n) {
    const wire::BusMemberEntry& m = s.members[n];
    bool ok;
    // The IP address decides whether a slot is in use. An empty slot has its four values deleted,
    // so that a member from an earlier save does not linger in the key.
    if (m.ipAddress[0] != '\0') {
      const std::string ip(m.ipAddress, TextLength(m.ipAddress, wire::kTextChars));
      ok = members.Number(Numbered("MPIAddress", n), m.mpiAddress) &&
           members.Sz(Numbered("IPAddress", n), ip) && members.Number(Numbered("Rack", n), m.rack) &&
           members.Number(Numbered("Slot", n), m.slot);
    } else {
      ok = members.Delete(Numbered("MPIAddress", n)) && members.Delete(Numbered("IPAddress", n)) &&
           members.Delete(Numbered("Rack", n)) && members.Delete(Numbered("Slot", n));
    }
    if (!ok) return kDataWriteFailed;
  }
  return kDataOk;
}

// Bounded by the field size, so a field filled to its last byte without a terminator is not read
// past its end.
std::string Text(const char* field) { return std::string(field, TextLength(field, wire::kTextChars)); }

int WriteBus(const RegKey& key, const std::string& keyPath, const wire::BusLayout& b) {
  ValueWriter v(key, keyPath);
  auto i32 = [](std::uint32_t x) { return static_cast<std::int32_t>(x); };
  // The chain stops at the first failed write, and the values written before it stay in the key.
  // SOFT_ENTRY has the opposite sense of noSoftEntry, so 0 is stored as YES. Timeout, bit rate and
  // TTR go back to the units and code that ReadBusValues expects.
  const bool ok =
      v.Number("UseDevPara", i32(b.UseDevPara)) && v.Sz("SOFT_ENTRY", b.noSoftEntry != 0 ? kNo : kYes) &&
      v.Number("TS_ADR", b.TS_ADR) &&
      v.Number("L4_TIMEOUT", i32(L4TimeoutToUnits(b.l4TimeoutMs))) &&
      v.Number("Baudrate", i32(bus::RateToBaudCode(b.bitRate))) &&
      v.Number("HIGHEST_ADR", b.HIGHEST_ADR) && v.Number("Busparam", b.Busparam) &&
      v.Number("Tslot", b.Tslot) && v.Number("MaxTsdr", b.MaxTsdr) &&
      v.Number("MinTsdr", b.MinTsdr) && v.Number("Tset", b.Tset) && v.Number("Tqui", b.Tqui) &&
      v.Number("tgap", b.tgap) && v.Number("Retries", b.Retries) &&
      v.Number("TTR", i32(TtrToUnits(b.TTR))) &&
      v.YesNo("MultiMasterNetwork", b.MultiMasterNetwork == 1) &&
      v.YesNo("L4_Force_Dpt", b.L4_Force_Dpt == 1) &&
      v.YesNo("UseNoAdvProt", (b.protocolFlags & wire::kProtoUseNoAdvProt) != 0) &&
      v.Number("BoardNo", i32(b.BoardNo));
  if (!ok) return kDataWriteFailed;

  RegKey stations;
  if (key.CreateSubKey(kStationsKey, RegAccess::ReadWrite, stations) != RegStatus::Ok) {
    return SubKeyFailed(keyPath, kStationsKey);
  }
  const std::string stationsPath = keyPath + "\\" + kStationsKey;
  ValueWriter s(stations, stationsPath);
  if (!s.Sz("Selected", Text(b.selectedName))) return kDataWriteFailed;
  // Stations from slot 32 on are not stored.
  for (std::size_t n = 0; n < kRegistryStations; ++n) {
    const wire::StationEntry& st = b.stations[n];
    bool written;
    if (st.Name[0] != '\0') {
      written = s.Sz(Numbered("Name", n), Text(st.Name)) &&
                s.Sz(Numbered("Address", n), Text(st.Address)) &&
                s.YesNo(Numbered("UsePort", n), st.UsePort != 0) &&
                s.Number(Numbered("Port", n), i32(st.Port));
    } else {
      // UsePort and Port may stay behind: ReadStations skips a number without a Name before it
      // looks at them.
      written = s.Delete(Numbered("Name", n)) && s.Delete(Numbered("Address", n));
    }
    if (!written) return kDataWriteFailed;
  }
  return kDataOk;
}

int WriteToKey(const char* logDevice, const wire::SetInitData& record) {
  const std::uint32_t type = record.head.ORPLEX_TYPE;
  const std::uint32_t expected = LayoutSizeOfType(type);
  // Reading a bus record can leave the caller's larger capacity in the size field. Such a record
  // needs the field set to its layout size, 69830, before it is accepted here.
  if (record.head.size != expected) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "OrvixPlexonWriteDataToRegistry: FEHLER Falsche Größe des Puffers (%d != %d)!",
                     static_cast<int>(record.head.size), static_cast<int>(expected));
    return kDataBadSize;
  }
  if (type == wire::kTypeTSIE) {
    // This type goes to the file alone, so the logical device's key is not opened; 1 is the
    // helper's success value.
    if (WriteStationMapXml(record) == 1) return kDataOk;
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "OrvixPlexonWriteDataToRegistry: FEHLER Stationsdatei nicht gespeichert!");
    return kDataWriteFailed;
  }
  const std::string keyPath = std::string(kLogDevicesKey) + "\\" + logDevice;
  RegKey key;
  // Opens without creating, so a logical device that has no key yields kDataKeyNotOpened. Only the
  // subkeys below it are created on demand.
  if (RegKey::Open(RegRoot::LocalMachine, keyPath, RegAccess::ReadWrite, key) != RegStatus::Ok) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "OrvixPlexonWriteDataToRegistry: FEHLER Schlüssel %s konnte nicht geöffnet werden!",
                     keyPath.c_str());
    return kDataKeyNotOpened;
  }
  if (type == wire::kTypeTvx) return WriteSoftPlc(key, keyPath, record.softPlc);
  return WriteBus(key, keyPath, record.bus);
}

}  // namespace

int OrvixPlexonReadDataFromRegistry(const char* logDevice, wire::SetInitData* record) {
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress,
                   "OrvixPlexonReadDataFromRegistry: lpszRegKey=%s lpSetInitData=%08X",
                   logDevice != nullptr ? logDevice : "(null)", TracePointer(record));
  int result;
  try {
    // The name is tested first because it is appended unchanged to the key path. The size field
    // can be read only after the null test.
    if (!IsSingleKeyName(logDevice)) {
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                       "OrvixPlexonReadDataFromRegistry: FEHLER Name des logischen Geräts ungültig!");
      result = kDataBadName;
    } else if (record == nullptr) {
      result = kDataNoRecord;
    } else if (!CapacityHolds(record->head.size, wire::kHeadSize)) {
      result = kDataBadSize;
    } else {
      result = ReadFromKey(logDevice, *record);
    }
  } catch (...) {
    // A failed string allocation, for example, ends here as a result code, and the closing trace
    // still runs.
    result = kDataKeyNotOpened;
  }
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "OrvixPlexonReadDataFromRegistry: Mit %d beendet",
                   result);
  return result;
}

int OrvixPlexonWriteDataToRegistry(const char* logDevice, wire::SetInitData* record) {
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress,
                   "OrvixPlexonWriteDataToRegistry: lpszRegKey=%s lpSetInitData=%08X",
                   logDevice != nullptr ? logDevice : "(null)", TracePointer(record));
  int result;
  try {
    if (!IsSingleKeyName(logDevice)) {
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                       "OrvixPlexonWriteDataToRegistry: FEHLER Name des logischen Geräts ungültig!");
      result = kDataBadName;
    } else if (record == nullptr) {
      result = kDataNoRecord;
    } else {
      result = WriteToKey(logDevice, *record);
    }
  } catch (...) {
    // Writes made before the exception remain, so the key can then hold a mix of old and new
    // values.
    result = kDataWriteFailed;
  }
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "OrvixPlexonWriteDataToRegistry: Mit %d beendet",
                   result);
  return result;
}

}  // namespace records
