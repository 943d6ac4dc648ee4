/*
 * Reads and writes one logical device's record as an XML file. The entry points taking a device
 * name build a path and hand over to those taking a path, which check the record's size, catch
 * exceptions and trace the result. When reading, DeviceID gives the type, the type gives the size
 * needed, and defaults are set before the file's entries replace them. Writing changes a loaded or
 * new document in memory and saves it as the last step, so an earlier failure leaves the file
 * alone. Two types are written through functions of their own instead.
 */
#include "properties/records/logdev_xml.h"

#include <tinyxml.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/bus_timing.h"
#include "base/trace.h"
#include "platform/env.h"
#include "platform/module.h"
#include "properties/records/data_results.h"
#include "properties/records/page_services.h"
#include "properties/records/station_files.h"
#include "properties/records/store_names.h"
#include "properties/records/text_values.h"
#include "properties/records/xml_file.h"
#include "properties/records/xml_params.h"

namespace records {

namespace {

constexpr std::uint32_t kTrcDev = 1;
constexpr std::uint32_t kTrcMod = 1;
constexpr std::uint32_t kTrcProgress = 1;
constexpr std::uint32_t kTrcError = 2;

constexpr std::uint32_t kDeviceIdBase = 1000;
constexpr std::uint32_t kDeviceIdStride = 50;
// The two bounds set the range of the id loops, of IsFileType and of the DeviceIds array; they
// have to enclose each type a file may hold.
constexpr std::uint32_t kFirstFileType = wire::kTypeZVPro;
constexpr std::uint32_t kLastFileType = wire::kTypeSaia;

constexpr char kDeviceId[] = "DeviceID";
constexpr char kCpType[] = "CP_TYPE";
constexpr char kNdi[] = "Ndi";
constexpr char kBusparameter[] = "Busparameter";
constexpr char kLocalSettings[] = "LocalSettings";
constexpr char kNetworkSettings[] = "NetworkSettings";

unsigned TracePointer(const void* p) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p));
}

// Numbers start at 0, so the first element is "Station0". Reader and writer both take the names
// from here.
std::string StationName(std::size_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "Station%d", static_cast<int>(n));
  return text;
}

std::string Text(const char* field) { return std::string(field, TextLength(field, wire::kTextChars)); }

bool IsFileType(std::uint32_t type) { return type >= kFirstFileType && type <= kLastFileType; }

// Device ids of the types the files hold, from the resource library.
using DeviceIds = std::array<std::string, kLastFileType + 1>;
DeviceIds LoadDeviceIds() {
  DeviceIds ids;
  for (std::uint32_t t = kFirstFileType; t <= kLastFileType; ++t) ids[t] = LoadResString(DeviceIdTextId(t));
  return ids;
}

bool HasStationList(std::uint32_t type) { return type == wire::kTypeZVPro || type == wire::kTypeUnsupported; }
bool HasBoardNumber(std::uint32_t type) { return type == wire::kTypePrB || type == wire::kTypeSaia; }

// The Ndi values as read; applied to the head again after the defaults of
// the layout have cleared it.
struct NdiValues {
  bool openConnection = false;
  bool hasSource = false;
  char source[wire::kTextChars] = {};
};

// Replaces the whole flags word, so other flags do not survive. SourceLogdev is replaced only when
// the file names one.
void ApplyNdi(wire::SetInitData& record, const NdiValues& ndi) {
  record.head.flags = ndi.openConnection ? wire::kFlagOpenConnection : 0;
  if (ndi.hasSource) CopyText(record.head.SourceLogdev, wire::kTextChars, ndi.source);
}

int ReadError(int result, const char* text) {
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "OrvixPlexonReadData64x: %s", text);
  return result;
}

// Sets local and network only as far as it gets, so both may be used only after kDataOk. Both
// sections are children of Busparameter, not of the root, and the first one absent decides the
// code.
int SectionsOf(const TiXmlElement& root, const TiXmlElement*& local, const TiXmlElement*& network) {
  const TiXmlElement* bp = root.FirstChildElement(kBusparameter);
  if (bp == nullptr) return ReadError(kDataNoBusparameter, "FEHLER Busparameter nicht lesbar!");
  local = bp->FirstChildElement(kLocalSettings);
  if (local == nullptr) return ReadError(kDataNoLocalSettings, "FEHLER LocalSettings nicht lesbar!");
  network = bp->FirstChildElement(kNetworkSettings);
  if (network == nullptr) return ReadError(kDataNoNetworkSettings, "FEHLER NetworkSettings nicht lesbar!");
  return kDataOk;
}

// Each entry falls back to what the layout already holds, so the defaults have to be in place
// before the call and an absent entry keeps them. A name looked up in the wrong one of the two
// sections would count as absent.
void ReadBusEntries(const TiXmlElement* local, const TiXmlElement* net, wire::BusLayout& b) {
  auto i32 = [](std::uint32_t v) { return static_cast<std::int32_t>(v); };
  b.UseDevPara = static_cast<std::uint32_t>(GetXmlParameterBool(local, "UseDevPara", i32(b.UseDevPara)));
  // The file keeps the inverse: 1 for soft entry.
  const std::int32_t soft = GetXmlParameterInt(local, "SOFT_ENTRY", b.noSoftEntry != 0 ? 0 : 1);
  // The fallback above is inverted as well, so an absent entry leaves the field alone: noSoftEntry
  // 1 gives soft 0, which gives 1 again.
  b.noSoftEntry = soft == 0 ? 1 : 0;
  // Converted only when present: the file counts in units of kL4TimeoutUnitMs, the layout in
  // milliseconds, and a fallback in milliseconds must not be multiplied.
  if (const char* t = FindXmlParameter(local, kParameterInt, "L4_TIMEOUT")) {
    b.l4TimeoutMs = static_cast<std::uint32_t>(LeadingDecimal(t)) * kL4TimeoutUnitMs;
  }
  // The file holds a baud code, the layout a rate; the present rate is turned into its code to
  // serve as fallback, and the outcome back into a rate.
  b.bitRate = bus::BaudCodeToRate(static_cast<std::uint32_t>(
      GetXmlParameterInt(local, "Baudrate", i32(bus::RateToBaudCode(b.bitRate)))));
  b.HIGHEST_ADR = static_cast<std::uint8_t>(GetXmlParameterInt(local, "HIGHEST_ADR", b.HIGHEST_ADR));
  b.Busparam = static_cast<std::uint16_t>(GetXmlParameterInt(local, "Busparam", b.Busparam));
  b.TS_ADR = static_cast<std::uint8_t>(GetXmlParameterInt(net, "TS_ADR", b.TS_ADR));
  b.Tslot = static_cast<std::uint16_t>(GetXmlParameterInt(net, "Tslot", b.Tslot));
  b.MaxTsdr = static_cast<std::uint16_t>(GetXmlParameterInt(net, "MaxTsdr", b.MaxTsdr));
  b.MinTsdr = static_cast<std::uint16_t>(GetXmlParameterInt(net, "MinTsdr", b.MinTsdr));
  b.Tset = static_cast<std::uint8_t>(GetXmlParameterInt(net, "Tset", b.Tset));
  b.Tqui = static_cast<std::uint8_t>(GetXmlParameterInt(net, "Tqui", b.Tqui));
  b.tgap = static_cast<std::uint8_t>(GetXmlParameterInt(net, "tgap", b.tgap));
  b.Retries = static_cast<std::uint8_t>(GetXmlParameterInt(net, "Retries", b.Retries));
  if (const char* t = FindXmlParameter(net, kParameterInt, "TTR")) b.TTR = TtrUnitsToBitTimes(LeadingDecimal(t));
  b.MultiMasterNetwork = static_cast<std::uint32_t>(
      GetXmlParameterBool(net, "MultiMasterNetwork", i32(b.MultiMasterNetwork)));
  b.L4_Force_Dpt = static_cast<std::uint32_t>(GetXmlParameterBool(net, "L4_Force_Dpt", i32(b.L4_Force_Dpt)));
  b.BoardNo = static_cast<std::uint32_t>(GetXmlParameterInt(net, "BoardNo", i32(b.BoardNo)));
  // Each entry owns one bit of protocolFlags; the other bits pass through unchanged. An absent
  // entry falls back to its bit's present state.
  const std::pair<const char*, std::uint32_t> bits[] = {{"UseNoAdvProt", wire::kProtoUseNoAdvProt},
                                                        {"UseNoBusparaChk", wire::kProtoUseNoBusparaChk}};
  for (const auto& [name, bit] : bits) {
    const bool set = (b.protocolFlags & bit) != 0;
    if (GetXmlParameterInt(net, name, set ? 1 : 0) != 0) {
      b.protocolFlags |= bit;
    } else {
      b.protocolFlags &= ~bit;
    }
  }
}

// Packs the usable stations to the front: i counts the element names, j the filled slots, and j
// moves on only after a station with both name and address. With Station0 complete, Station1
// lacking an address and Station2 complete, Station2 lands in slot 1. j never exceeds i, so the
// slot index stays in range. A gap in the numbers does not end the list.
void ReadStations(const TiXmlElement* local, wire::BusLayout& b) {
  GetXmlParameter(local, "StationSelected", b.selectedName, wire::kTextChars);
  std::size_t j = 0;
  for (std::size_t i = 0; i < wire::kStationSlots; ++i) {
    const TiXmlElement* e = local->FirstChildElement(StationName(i).c_str());
    if (e == nullptr) continue;
    wire::StationEntry& s = b.stations[j];
    const char* name = e->Attribute("Name");
    const char* address = e->Attribute("Address");
    const char* usePort = e->Attribute("UsePort");
    const char* port = e->Attribute("Port");
    CopyText(s.Name, wire::kTextChars, name != nullptr ? name : "");
    CopyText(s.Address, wire::kTextChars, address != nullptr ? address : "");
    s.UsePort = usePort != nullptr ? static_cast<std::uint32_t>(LeadingDecimal(usePort)) : 0;
    s.Port = port != nullptr ? StationPortOrDefault(static_cast<std::uint32_t>(LeadingDecimal(port))) : kDefaultStationPort;
    // The half-filled slot is not counted: the next station overwrites it or the loop at the end
    // clears it.
    if (s.Name[0] == '\0' || s.Address[0] == '\0') continue;
    // The index stored is the packed slot, not the number in the element name. If two stations
    // share the selected name, the later one wins; if none has it, selectedStation keeps its
    // former value.
    if (b.selectedName[0] != '\0' && std::strcmp(b.selectedName, s.Name) == 0) {
      b.selectedStation = static_cast<std::int32_t>(j);
    }
    ++j;
  }
  for (; j < wire::kStationSlots; ++j) ClearStation(b.stations[j]);
}

// The layout's size can be tested only once the file has told the type. Up to there only the head
// is written, whose size the caller has already checked. After a failure the record may be partly
// filled.
int ReadFile(const char* path, wire::SetInitData& record) {
  const DeviceIds ids = LoadDeviceIds();
  TiXmlDocument doc;
  if (path == nullptr || LoadXmlFile(path, doc) != XmlLoad::Ok) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "OrvixPlexonReadData64x: FEHLER Datendatei (%s) nicht lesbar!",
                     path != nullptr ? path : "(null)");
    return kDataFileUnreadable;
  }
  const TiXmlElement& root = *doc.RootElement();
  const char* id = root.Attribute(kDeviceId);
  if (id == nullptr) return ReadError(kDataNoDeviceId, "FEHLER DeviceID nicht ermittelbar!");
  for (std::uint32_t t = kFirstFileType; t <= kLastFileType; ++t) {
    if (ids[t] == id) record.head.ORPLEX_TYPE = t;
  }
  const std::uint32_t type = record.head.ORPLEX_TYPE;
  if (!IsFileType(type)) {
    ReadError(kDataWrongDeviceId, "FEHLER Falsche DeviceID!");
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "OrvixPlexonReadData64x: dwType=%d", static_cast<int>(type));
    return kDataWrongDeviceId;
  }

  const char* cpText = root.Attribute(kCpType);
  if (cpText == nullptr) return ReadError(kDataNoCpType, "FEHLER CPType nicht ermittelbar!");
  const std::uint32_t cp = CpTypeFromText(cpText);
  // The bus values each CP type brings; H1 keeps what the record holds.
  bool setsBus = true;
  std::uint16_t profile = 0;
  std::uint32_t rate = 0;
  // MPI starts at 187500 bit/s, L2 at 1500000 and PPI at 19200, each with its bus profile. A text
  // that stands for none of the four types ends the read, even for layouts that have no use for
  // these presets.
  switch (cp) {
    case wire::kCpMPI:
      profile = static_cast<std::uint16_t>(bus::kProfileMpi);
      rate = 187500;
      break;
    case wire::kCpL2:
      profile = static_cast<std::uint16_t>(bus::kProfileDp);
      rate = 1500000;
      break;
    case wire::kCpPPI:
      profile = static_cast<std::uint16_t>(bus::kProfilePpi);
      rate = 19200;
      break;
    case wire::kCpH1:
      setsBus = false;
      break;
    default:
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "OrvixPlexonReadData64x: FEHLER CPType unbekannt (%s)!",
                       cpText);
      return kDataUnknownCpType;
  }
  record.head.cpType = cp;

  const TiXmlElement* ndiSection = root.FirstChildElement(kNdi);
  if (ndiSection == nullptr) return ReadError(kDataNoNdi, "FEHLER Ndi nicht lesbar!");
  NdiValues ndi;
  ndi.openConnection = GetXmlParameterBool(ndiSection, "OpenConnection", 0) != 0;
  if (const char* source = FindXmlParameter(ndiSection, kParameter, "SourceLogdev")) {
    ndi.hasSource = true;
    CopyText(ndi.source, wire::kTextChars, source);
  }
  // Applied before the size test, so even a record refused with kDataBadSize has type, CP type and
  // Ndi values in its head.
  ApplyNdi(record, ndi);
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "OrvixPlexonReadData64x: dwType=%d; dwCpType=%d",
                   static_cast<int>(type), static_cast<int>(cp));

  const std::uint32_t needed = LayoutSizeOfType(type);
  if (record.head.size < needed) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "OrvixPlexonReadData64x: FEHLER Falsche Größe des Puffers (%d != %d)!",
                     static_cast<int>(record.head.size), static_cast<int>(needed));
    return kDataBadSize;
  }

  if (type == wire::kTypeTSIE) {
    SetRecordDefaults(record);
    ApplyNdi(record, ndi);
    ReadStationMapXml(record);
    return kDataOk;
  }

  const TiXmlElement* local = nullptr;
  const TiXmlElement* net = nullptr;
  // Both sections must exist although only L4_TIMEOUT is taken from them here; ReadTramvexelXml
  // runs last, on top of the defaults.
  if (type == wire::kTypeTvx) {
    SetRecordDefaults(record);
    ApplyNdi(record, ndi);
    if (int rc = SectionsOf(root, local, net); rc != kDataOk) return rc;
    if (const char* t = FindXmlParameter(local, kParameterInt, "L4_TIMEOUT")) {
      record.softPlc.l4TimeoutMs = static_cast<std::uint32_t>(LeadingDecimal(t)) * kL4TimeoutUnitMs;
    }
    ReadTramvexelXml(record);
    return kDataOk;
  }

  wire::BusLayout& b = record.bus;
  // The order counts: preset profile and rate, then the defaults, then the Ndi values the defaults
  // cleared, then the file's entries, which have the last word. A Baudrate entry thus replaces the
  // CP type's rate. For H1 no preset is written.
  if (setsBus) {
    b.Busparam = profile;
    b.bitRate = rate;
  }
  SetDefaultBusParameters(record);
  ApplyNdi(record, ndi);
  if (int rc = SectionsOf(root, local, net); rc != kDataOk) return rc;
  ReadBusEntries(local, net, b);
  // ReadBusEntries lets a missing TS_ADR pass with the default and would cut a number like 300 to
  // 44 in the byte field. For this type the address is the device number, so the text is checked
  // again and the read fails rather than name another device.
  if (type == wire::kTypeTRL &&
      !DeviceNumberFromText(FindXmlParameter(net, kParameterInt, "TS_ADR"), b.TS_ADR)) {
    return ReadError(kDataNoDeviceNumber, "FEHLER TS_ADR (Geraetenummer) fehlt oder ist keine Zahl von 0 bis 255!");
  }
  if (HasStationList(type)) ReadStations(local, b);
  return kDataOk;
}

int WriteError(int result, const char* text) {
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "OrvixPlexonWriteData64x: %s", text);
  return result;
}

// Finds the child or appends it. TinyXML inserts a copy of the element, so the pointer it returns
// has to be used, not the element passed in; null means that nothing could be added.
TiXmlElement* EnsureChild(TiXmlElement& parent, const char* name) {
  if (TiXmlElement* e = parent.FirstChildElement(name)) return e;
  TiXmlNode* added = parent.InsertEndChild(TiXmlElement(name));
  return added != nullptr ? added->ToElement() : nullptr;
}

// Name, section and unit of each entry have to match what ReadBusEntries looks up, or a saved
// value would not be found again. Timeout and TTR therefore go back into file units and the rate
// into its code.
void WriteBusEntries(TiXmlElement* local, TiXmlElement* net, const wire::BusLayout& b, std::uint32_t type) {
  auto i32 = [](std::uint32_t v) { return FormatDecimal(static_cast<std::int32_t>(v)); };
  auto boolean = [](std::uint32_t v) { return v != 0 ? "true" : "false"; };
  WriteXMLParameter(local, kParameterBool, "UseDevPara", boolean(b.UseDevPara));
  WriteXMLParameter(local, kParameterInt, "SOFT_ENTRY", b.noSoftEntry != 0 ? "0" : "1");
  WriteXMLParameter(local, kParameterInt, "L4_TIMEOUT", i32(L4TimeoutToUnits(b.l4TimeoutMs)).c_str());
  WriteXMLParameter(net, kParameterInt, "TS_ADR", i32(b.TS_ADR).c_str());
  WriteXMLParameter(local, kParameterInt, "Baudrate", i32(bus::RateToBaudCode(b.bitRate)).c_str());
  WriteXMLParameter(net, kParameterInt, "TS_ADR", i32(b.TS_ADR).c_str());
  WriteXMLParameter(local, kParameterInt, "HIGHEST_ADR", i32(b.HIGHEST_ADR).c_str());
  WriteXMLParameter(local, kParameterInt, "Busparam", i32(b.Busparam).c_str());
  WriteXMLParameter(net, kParameterInt, "Tslot", i32(b.Tslot).c_str());
  WriteXMLParameter(net, kParameterInt, "MaxTsdr", i32(b.MaxTsdr).c_str());
  WriteXMLParameter(net, kParameterInt, "MinTsdr", i32(b.MinTsdr).c_str());
  WriteXMLParameter(net, kParameterInt, "Tset", i32(b.Tset).c_str());
  WriteXMLParameter(net, kParameterInt, "Tqui", i32(b.Tqui).c_str());
  WriteXMLParameter(net, kParameterInt, "tgap", i32(b.tgap).c_str());
  WriteXMLParameter(net, kParameterInt, "Retries", i32(b.Retries).c_str());
  WriteXMLParameter(net, kParameterInt, "TTR", i32(TtrToUnits(b.TTR)).c_str());
  WriteXMLParameter(net, kParameterBool, "MultiMasterNetwork", boolean(b.MultiMasterNetwork));
  WriteXMLParameter(net, kParameterBool, "L4_Force_Dpt", boolean(b.L4_Force_Dpt));
  // Every type that has a board number keeps it: the PROFIBUS board's
  // number and the serial interface's COM port.
  if (HasBoardNumber(type)) WriteXMLParameter(net, kParameterInt, "BoardNo", i32(b.BoardNo).c_str());
}

// Numbers the complete stations without gaps and reuses elements already in the file. If the file
// has Station0 to Station2 and the record one station, Station0 gets the new values and the others
// are removed below.
void WriteStations(TiXmlElement* local, const wire::BusLayout& b) {
  WriteXMLParameter(local, kParameter, "StationSelected", Text(b.selectedName).c_str());
  std::size_t count = 0;
  for (const wire::StationEntry& s : b.stations) {
    if (s.Name[0] == '\0' || s.Address[0] == '\0') continue;
    const std::string name = StationName(count++);
    TiXmlElement* e = local->FirstChildElement(name.c_str());
    if (e == nullptr) {
      TiXmlNode* added = local->InsertEndChild(TiXmlElement(name.c_str()));
      e = added != nullptr ? added->ToElement() : nullptr;
      if (e == nullptr) continue;
    }
    e->SetAttribute("Name", Text(s.Name).c_str());
    e->SetAttribute("Address", Text(s.Address).c_str());
    e->SetAttribute("UsePort", FormatDecimal(static_cast<std::int32_t>(s.UsePort)).c_str());
    e->SetAttribute("Port", FormatDecimal(static_cast<std::int32_t>(s.Port)).c_str());
  }
  // Without this step, stations taken out of the record would come back at the next read. The
  // inner loop runs until no element of the name is left, so duplicates go too.
  for (std::size_t n = count; n < wire::kStationSlots; ++n) {
    const std::string name = StationName(n);
    while (TiXmlElement* e = local->FirstChildElement(name.c_str())) local->RemoveChild(e);
  }
}

int WriteFile(const char* path, const wire::SetInitData& record) {
  const DeviceIds ids = LoadDeviceIds();
  const std::uint32_t type = record.head.ORPLEX_TYPE;
  // These two types are stored by their own writers, which return 1 for success; path is not used
  // for them, and neither DeviceID nor CP_TYPE is checked.
  if (type == wire::kTypeTSIE || type == wire::kTypeTvx) {
    const int saved = type == wire::kTypeTSIE ? WriteStationMapXml(record) : WriteTramvexelXml(record);
    if (saved == 1) return kDataOk;
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "OrvixPlexonWriteData64x: FEHLER Stationsdatei nicht gespeichert!");
    return kDataWriteFailed;
  }

  TiXmlDocument doc;
  bool byteOrderMark = false;
  const XmlLoad loaded = path != nullptr ? LoadXmlFile(path, doc, &byteOrderMark) : XmlLoad::Unreadable;
  // A missing file is started from the built-in text; one that exists but cannot be loaded is
  // refused, so its content is not overwritten. A null path counts as unreadable.
  if (loaded == XmlLoad::Missing) {
    doc = TiXmlDocument();
    doc.Parse(kNewLogDeviceText);
  }
  if (loaded == XmlLoad::Unreadable || doc.RootElement() == nullptr) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "OrvixPlexonWriteData64x: FEHLER Datendatei (%s) nicht lesbar!",
                     path != nullptr ? path : "(null)");
    return kDataFileUnreadable;
  }
  TiXmlElement& root = *doc.RootElement();
  // A document without DeviceID takes the one of the record's type; one that has it must agree, or
  // the write is refused and nothing is saved.
  if (root.Attribute(kDeviceId) == nullptr && IsFileType(type)) root.SetAttribute(kDeviceId, ids[type].c_str());
  const char* id = root.Attribute(kDeviceId);
  if (id == nullptr) return WriteError(kDataNoDeviceId, "FEHLER DeviceID nicht ermittelbar!");
  if (!IsFileType(type) || ids[type] != id) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "OrvixPlexonWriteData64x: FEHLER Falsche DeviceID ('%s' %d)!", id,
                     static_cast<int>(type));
    return kDataWrongDeviceId;
  }
  // Added only where it is absent; a code without a text adds nothing, and the save goes on.
  if (root.Attribute(kCpType) == nullptr) {
    if (const char* cp = CpTypeText(record.head.cpType)) root.SetAttribute(kCpType, cp);
  }

  // The reader refuses a file without Ndi, so the section is made even though no value is written
  // into it.
  EnsureChild(root, kNdi);
  TiXmlElement* bp = EnsureChild(root, kBusparameter);
  if (bp == nullptr) return WriteError(kDataBusparameterNotCreated, "FEHLER Busparameter nicht lesbar!");
  TiXmlElement* local = EnsureChild(*bp, kLocalSettings);
  if (local == nullptr) return WriteError(kDataLocalSettingsNotCreated, "FEHLER LocalSettings nicht lesbar!");
  TiXmlElement* net = EnsureChild(*bp, kNetworkSettings);
  if (net == nullptr) return WriteError(kDataNetworkSettingsNotCreated, "FEHLER NetworkSettings nicht lesbar!");

  WriteBusEntries(local, net, record.bus, type);
  if (HasStationList(type)) WriteStations(local, record.bus);

  // Up to here only the document in memory has changed. byteOrderMark hands on what loading
  // reported.
  if (!SaveXmlFile(doc, path, byteOrderMark)) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "OrvixPlexonWriteData64x: FEHLER beim Speichern der Datendatei (%s)!", path);
    return kDataWriteFailed;
  }
  return kDataOk;
}

}  // namespace

// Text ids lie 50 apart: type 2 gives 1000 + 50 * 1 = 1050, type 8 gives 1350. Types count from 1.
std::uint32_t DeviceIdTextId(std::uint32_t type) { return kDeviceIdBase + kDeviceIdStride * (type - 1); }

// Only builds the path; whether the file exists is not tested. The name is checked first because
// it becomes part of the path, and one with a separator would lead to another folder. caller is
// the trace's prefix.
int PgPcLogDeviceXmlPath(const char* logDevice, const char* caller, std::string& path) {
  if (!IsSingleFileName(logDevice)) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "%s: FEHLER Name des logischen Geräts ungültig!", caller);
    return kDataBadName;
  }
  const auto data = platform::GetEnv(kOamDataVariable);
  if (!data || data->empty() || data->size() > kOamDataMaxChars) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError, "%s: FEHLER Datenpfad nicht ermittelbar (%d)!", caller,
                     data ? static_cast<int>(data->size()) : 0);
    return kDataNoDataPath;
  }
  const char separator = platform::PathSeparator();
  std::string folder = *data;
  // The last character, not byte: the trail byte of a double-byte character
  // may equal the separator.
  if (platform::FindLastPathChar(folder, std::string_view(&separator, 1)) != folder.size() - 1) folder += separator;
  path = folder + "data" + separator + "LogDevices" + separator + logDevice + ".xml";
  return kDataOk;
}

// On entry the size field holds the caller's capacity. It has to cover the head before anything in
// the record is written; ReadFile tests the layout later.
int OrvixPlexonReadData64x(const char* path, wire::SetInitData* record) {
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "OrvixPlexonReadData64x: lpszFName=%s lpSetInitData=%08X",
                   path != nullptr ? path : "(null)", TracePointer(record));
  int result;
  try {
    if (record == nullptr) {
      result = kDataNoRecord;
    } else if (record->head.size < wire::kHeadSize) {
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                       "OrvixPlexonReadData64x: FEHLER Falsche Größe des Puffers (%d != %d)!",
                       static_cast<int>(record->head.size), static_cast<int>(wire::kHeadSize));
      result = kDataBadSize;
    } else {
      result = ReadFile(path, *record);
    }
  } catch (...) {
    result = kDataFileUnreadable;
  }
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "OrvixPlexonReadData64x: Mit %d beendet", result);
  return result;
}

// The path step can fail by itself with kDataBadName or kDataNoDataPath; the record is then
// untouched.
int OrvixPlexonReadData64(const char* logDevice, wire::SetInitData* record) {
  try {
    std::string path;
    const int rc = PgPcLogDeviceXmlPath(logDevice, "OrvixPlexonReadData64", path);
    return rc != kDataOk ? rc : OrvixPlexonReadData64x(path.c_str(), record);
  } catch (...) {
    return kDataFileUnreadable;
  }
}

// Unlike reading, the type is known beforehand, so the size of its layout is required before
// WriteFile uses the layout. A larger size is accepted.
int OrvixPlexonWriteData64x(const char* path, wire::SetInitData* record) {
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "OrvixPlexonWriteData64: lpszFName=%s lpSetInitData=%08X",
                   path != nullptr ? path : "(null)", TracePointer(record));
  int result;
  try {
    if (record == nullptr) {
      result = kDataNoRecord;
    } else if (record->head.size < LayoutSizeOfType(record->head.ORPLEX_TYPE)) {
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                       "OrvixPlexonWriteData64x: FEHLER Falsche Größe des Puffers (%d != %d)!",
                       static_cast<int>(record->head.size),
                       static_cast<int>(LayoutSizeOfType(record->head.ORPLEX_TYPE)));
      result = kDataBadSize;
    } else {
      result = WriteFile(path, *record);
    }
  } catch (...) {
    result = kDataWriteFailed;
  }
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "OrvixPlexonWriteData64x: Mit %d beendet", result);
  return result;
}

// An exception while the path is built counts as a failed write, as it does in the call this one
// wraps.
int OrvixPlexonWriteData64(const char* logDevice, wire::SetInitData* record) {
  try {
    std::string path;
    const int rc = PgPcLogDeviceXmlPath(logDevice, "OrvixPlexonWriteData64", path);
    return rc != kDataOk ? rc : OrvixPlexonWriteData64x(path.c_str(), record);
  } catch (...) {
    return kDataWriteFailed;
  }
}

}  // namespace records
