/*
 * Keeps the OPC settings, the monitor values of each device and the connection records in memory
 * and moves them to and from the XML configuration file. AllocOpcData sizes everything,
 * ReloadOpcConfigFile then fills it from the file, and WriteOpcConfigFile puts changes back. Saved
 * copies beside the working data answer what has changed, and key tables describe each attribute
 * once for reading, comparing and writing. The same data also feeds the demo client's session
 * file, and the brand found in the settings selects the registry keys for locating the installed
 * programs.
 */
#include "config/model/opc_data.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <unordered_set>

#include "base/xml_nesting.h"
#include "config/model/damaged_file.h"
#include "config/model/opc_utility.h"
#include "params/device_file.h"
#include "params/xml_values.h"
#include "platform/file_version.h"
#include "platform/module.h"
#include "platform/narrow_text.h"
#include "platform/registry.h"
#include "platform/spawn.h"

namespace config {
namespace {

namespace fs = std::filesystem;

// Stands for "not set"; when rack and slot both hold it, neither attribute is kept in the file.
constexpr std::int32_t kDefaultRackSlot = -1;
constexpr const char* kDamagedKeptKey = "opc_para_file_damaged_kept";
constexpr const char* kFolderKey = "opc_para_file_is_folder";
constexpr std::int32_t kDefaultMaxCacheAge = -1;
constexpr std::int32_t kDefaultMaxReadReqGap = 11;
constexpr std::int32_t kDefaultReconnectTimeout = 10000;
constexpr std::int32_t kDefaultHttpPort = 8088;
constexpr std::uint32_t kDefaultTraceMaxSize = 1000000;
constexpr std::uint32_t kDefaultTraceBackups = 1;

// The brands of the OPC server, told apart by their OPC DA address.
constexpr const char* kBrandServerUrls[kOpcBrandCount] = {
    "opcda://localhost/Korvalinde.Gantre.DA.1", "opcda://localhost/Orvix.Gantre.DA.1",
    "opcda://localhost/Telvar.Gantre.DA.1"};

// Null gives an empty text, so a missing attribute and a blank one look the same to the callers.
std::string Trim(const char* s) {
  std::string t = s == nullptr ? std::string() : std::string(s);
  const auto first = t.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return {};
  const auto last = t.find_last_not_of(" \t\r\n\v\f");
  return t.substr(first, last - first + 1);
}

// The casts to unsigned char are needed because tolower is undefined for negative values, which a
// plain char at or above 0x80 may have.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// ---- attribute readers: the value changes only when the text reads ----

void ReadFlag(const TiXmlElement* e, const char* name, std::uint8_t& out) {
  if (e == nullptr) return;
  const std::string v = Trim(e->Attribute(name));
  // Other words, "1" or "yes" for instance, match neither test and leave the value that was there,
  // normally the default.
  if (EqualNoCase(v, "true")) out = 1;
  if (EqualNoCase(v, "false")) out = 0;
}

// Read as the device file reads its numbers (a value beyond the field
// becomes its nearer bound); the value changes only when the text reads.
template <typename T>
void ReadBounded(const TiXmlElement* e, const char* name, T& out) {
  std::int64_t v = 0;
  if (e != nullptr && Tarlin_Xml_ReadNumber(e->Attribute(name), std::numeric_limits<T>::min(),
                                            std::numeric_limits<T>::max(), &v))
    out = static_cast<T>(v);
}

void ReadInt(const TiXmlElement* e, const char* name, std::int32_t& out) { ReadBounded(e, name, out); }

// As strtoul of a 32-bit unsigned long reads the text, the same on every
// system: a minus sign negates the number within 32 bits ("-1" is
// 4294967295), a number beyond 32 bits of either sign becomes 4294967295.
void ReadUnsigned(const TiXmlElement* e, const char* name, std::uint32_t& out) {
  std::int64_t v = 0;
  // The lower bound is -INT64_MAX and not INT64_MIN, so that the negation below cannot overflow.
  if (e == nullptr || !Tarlin_Xml_ReadNumber(e->Attribute(name), -INT64_MAX, INT64_MAX, &v))
    return;
  // For "-5" the magnitude is 5; subtracting it from zero in unsigned arithmetic and keeping the
  // low 32 bits gives 4294967291. The size is tested before the sign is applied, so large negative
  // numbers end at the upper bound too.
  const std::uint64_t magnitude = v < 0 ? static_cast<std::uint64_t>(-v) : static_cast<std::uint64_t>(v);
  if (magnitude > UINT32_MAX)
    out = UINT32_MAX;
  else
    out = static_cast<std::uint32_t>(v < 0 ? 0u - magnitude : magnitude);
}

// Signed 8 bits widened, as the options dialog stores a character: a byte at
// or above 0x80 reads as the value the dialog would give it.
void ReadChar(const TiXmlElement* e, const char* name, std::int32_t& out) {
  const std::string v = Trim(e == nullptr ? nullptr : e->Attribute(name));
  // Only the first character after trimming counts, and a blank text changes nothing. Byte 0xE4
  // becomes -28 here, and WriteChar turns -28 back into that byte.
  if (!v.empty()) out = static_cast<std::int8_t>(v[0]);
}

// ---- attribute writers ----

void WriteText(TiXmlElement* e, const char* name, const char* text) {
  // An empty text is kept as no attribute at all, which the readers take as "leave the default".
  if (text == nullptr || *text == '\0')
    e->RemoveAttribute(name);
  else
    e->SetAttribute(name, text);
}

void WriteFlag(TiXmlElement* e, const char* name, std::uint8_t v) {
  e->SetAttribute(name, v != 0 ? "true" : "false");
}

void WriteInt(TiXmlElement* e, const char* name, std::int32_t v) {
  // The longest text is "-2147483648", 11 characters and the end mark, so 16 bytes are enough. The
  // cast to long matches the format whatever type std::int32_t is.
  char text[16];
  std::snprintf(text, sizeof(text), "%ld", static_cast<long>(v));
  e->SetAttribute(name, text);
}

void WriteUnsigned(TiXmlElement* e, const char* name, std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof(text), "%lu", static_cast<unsigned long>(v));
  e->SetAttribute(name, text);
}

void WriteChar(TiXmlElement* e, const char* name, std::int32_t v) {
  // The value 0 makes an empty text here, so WriteText removes the attribute.
  const char text[2] = {static_cast<char>(v), '\0'};
  WriteText(e, name, text);
}

// Returns the first child of that name or appends one. A null parent gives null, so calls can be
// nested and checked once at the end. InsertEndChild stores a copy, so the pointer it returns must
// be used, not the element passed in.
TiXmlElement* Child(TiXmlNode* parent, const char* name) {
  if (parent == nullptr) return nullptr;
  if (TiXmlElement* e = parent->FirstChildElement(name)) return e;
  TiXmlNode* added = parent->InsertEndChild(TiXmlElement(name));
  return added == nullptr ? nullptr : added->ToElement();
}

const TiXmlElement* Find(const TiXmlNode* parent, const char* name) {
  return parent == nullptr ? nullptr : parent->FirstChildElement(name);
}

// The child element whose attribute holds the number.
TiXmlElement* FindNumbered(TiXmlNode* parent, const char* name, const char* attribute,
                           std::int32_t number) {
  for (TiXmlElement* e = parent->FirstChildElement(name); e != nullptr;
       e = e->NextSiblingElement(name)) {
    // Reset for each element, so that one without a readable number does not inherit the number of
    // the element before it. The numbers looked for start at 0, so -1 matches none of them.
    std::int32_t v = -1;
    ReadInt(e, attribute, v);
    if (v == number) return e;
  }
  return nullptr;
}

// Compares every byte, padding and the text behind an end mark included. That is why the records
// are zeroed with memset before they are filled; SameValue is the comparison that goes by meaning.
template <typename T>
bool Same(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Sets the fields whose default is not zero, after clearing all bytes including padding.
// ReadDocument calls it before reading a PLC element, so an absent attribute ends up as its
// default and the New, Deleted and Stored marks start at 0.
void DefaultRecord(OpcConnRecord& r) {
  std::memset(&r, 0, sizeof(r));
  r.RackNr = kDefaultRackSlot;
  r.SlotNr = kDefaultRackSlot;
  r.MaxCacheAge = kDefaultMaxCacheAge;
  r.MaxReadReqGap = kDefaultMaxReadReqGap;
}

void DefaultMonitor(OpcDeviceMonitor& m) {
  std::memset(&m, 0, sizeof(m));
  m.MonOn = 1;
  m.MonReconnectTimeout = kDefaultReconnectTimeout;
}

// Device 2 and PLC 1 give "2.1", the form ParseDevicePlc takes apart again.
std::string DeviceLabel(std::int32_t device, std::int32_t plc) {
  char text[32];
  std::snprintf(text, sizeof(text), "%d.%d", static_cast<int>(device), static_cast<int>(plc));
  return text;
}

// The text value "InstDir" of a key below HKLM; empty when missing.
std::string InstDir(const char* key) {
  platform::RegKey k;
  if (platform::RegKey::Open(platform::RegRoot::LocalMachine, key, platform::RegAccess::Read, k) !=
      platform::RegStatus::Ok)
    return {};
  platform::RegValue v;
  if (k.GetValue("InstDir", v) != platform::RegStatus::Ok ||
      (v.type != platform::kRegSz && v.type != platform::kRegExpandSz))
    return {};
  std::string s(v.data.begin(), v.data.end());
  // Registry texts may or may not include their end mark in the data, so the text is cut at the
  // first zero, or taken whole when there is none.
  return s.substr(0, s.find('\0'));
}

bool IsFile(const std::string& path) {
  // With an error code the test does not throw for an unreachable path; it simply answers false.
  std::error_code ec;
  return fs::is_regular_file(platform::PathFromNarrow(path), ec);
}

// ---- the keys of the file: one table per record, read and written alike ----

enum class OpcKeyKind : std::uint8_t {
  kFlag,      // std::uint8_t, "true" / "false"
  kInt,       // std::int32_t, "%ld"
  kUnsigned,  // std::uint32_t, "%lu"
  kChar,      // std::int32_t holding one character
  kText,      // char[size]
  // RackNr and SlotNr: std::int32_t each (the second at offset + 4); both
  // attributes are left out when both hold the default.
  kRackSlot,
};

// One row ties an attribute to a field. The offset counts from the start of the record type the
// table is for, and the kind must match the type of that member, because Field casts without any
// check. A new attribute needs just one more row to be read, compared and written.
struct OpcKey {
  const char* element;  // path of the element below the record's own ("" for it, "/" between)
  const char* name;     // attribute
  OpcKeyKind kind;
  std::size_t offset;
  std::size_t size;     // texts: bytes of the field
  bool written;         // false: read only, never written
};

constexpr std::size_t kPathSize = kOpcPathSize;
constexpr std::size_t kNameSize = kOpcNameSize;

// Below Telvar, in file order.
constexpr OpcKey kSettingsKeys[] = {
    {"Trace", "Error", OpcKeyKind::kText, offsetof(OpcSettings, TraceError), kNameSize, true},
    {"Trace", "Warning", OpcKeyKind::kText, offsetof(OpcSettings, TraceWarning), kNameSize, true},
    {"Trace", "Info", OpcKeyKind::kText, offsetof(OpcSettings, TraceInfo), kNameSize, true},
    {"Trace", "Debug", OpcKeyKind::kText, offsetof(OpcSettings, TraceDebug), kNameSize, true},
    {"Trace/TraceFile", "Enable", OpcKeyKind::kFlag, offsetof(OpcSettings, TraceFileEnable), 0, true},
    {"Trace/TraceFile", "Name1", OpcKeyKind::kText, offsetof(OpcSettings, TraceFileName), kPathSize, true},
    {"Trace/TraceFile", "MaxSize", OpcKeyKind::kUnsigned, offsetof(OpcSettings, TraceFileMaxSize), 0, true},
    {"Trace/TraceFile", "MaxBackups", OpcKeyKind::kUnsigned, offsetof(OpcSettings, TraceFileMaxBackups), 0, true},
    {"Settings", "CreateItemsFromSyntax", OpcKeyKind::kFlag, offsetof(OpcSettings, CreateItemsFromSyntax), 0, true},
    {"Settings", "ProvideDefaultItems", OpcKeyKind::kFlag, offsetof(OpcSettings, ProvideDefaultItems), 0, true},
    {"Settings", "AllowChangeOpState", OpcKeyKind::kFlag, offsetof(OpcSettings, AllowChangeOpState), 0, true},
    {"Settings", "OldArraySymbolSyntax", OpcKeyKind::kFlag, offsetof(OpcSettings, OldArraySymbolSyntax), 0, true},
    {"Settings", "NamespaceDelimiter", OpcKeyKind::kChar, offsetof(OpcSettings, NamespaceDelimiter), 0, true},
    {"Settings", "DotReplacement", OpcKeyKind::kChar, offsetof(OpcSettings, DotReplacement), 0, true},
    {"Settings/Identity", "HTTPPort", OpcKeyKind::kInt, offsetof(OpcSettings, HTTPPort), 0, true},
    {"Settings/Identity", "AdministratorPassword", OpcKeyKind::kText, offsetof(OpcSettings, AdministratorPassword), kPathSize, true},
    {"Settings/Identity", "OperatorPassword", OpcKeyKind::kText, offsetof(OpcSettings, OperatorPassword), kPathSize, true},
    {"Settings/Identity", "TunnelIPPort", OpcKeyKind::kInt, offsetof(OpcSettings, TunnelIPPort), 0, true},
    {"Settings/Identity", "TunnelUserName", OpcKeyKind::kText, offsetof(OpcSettings, TunnelUserName), kPathSize, true},
    {"Settings/Identity", "TunnelPassword", OpcKeyKind::kText, offsetof(OpcSettings, TunnelPassword), kPathSize, true},
    {"Settings/Identity", "UseSecondIdentity", OpcKeyKind::kFlag, offsetof(OpcSettings, UseSecondIdentity), 0, false},
    {"Settings/SystemItems", "ProvideSystemItems", OpcKeyKind::kFlag, offsetof(OpcSettings, ProvideSystemItems), 0, true},
    {"Settings/AliasFile", "Path", OpcKeyKind::kText, offsetof(OpcSettings, AliasFile), kPathSize, true},
    {"Settings/Server", "URL", OpcKeyKind::kText, offsetof(OpcSettings, ServerURL), kPathSize, false},
};

// On the Device element (DevNr is its number, not a value).
constexpr OpcKey kMonitorKeys[] = {
    {"", "ScanBus", OpcKeyKind::kFlag, offsetof(OpcDeviceMonitor, ScanBus), 0, false},
    {"", "MonOn", OpcKeyKind::kFlag, offsetof(OpcDeviceMonitor, MonOn), 0, true},
    {"", "MonReconnectTimeout", OpcKeyKind::kInt, offsetof(OpcDeviceMonitor, MonReconnectTimeout), 0, true},
};

// On the PLC element (PLCNr is its number).
constexpr OpcKey kPlcKeys[] = {
    {"", "Name", OpcKeyKind::kText, offsetof(OpcConnRecord, Name), kNameSize, true},
    {"", "RackNr", OpcKeyKind::kRackSlot, offsetof(OpcConnRecord, RackNr), 0, true},
    {"", "Primary", OpcKeyKind::kFlag, offsetof(OpcConnRecord, Primary), 0, true},
    {"", "TimeSYNC", OpcKeyKind::kInt, offsetof(OpcConnRecord, TimeSYNC), 0, true},
    {"AliasFile", "Path", OpcKeyKind::kText, offsetof(OpcConnRecord, AliasFile), kPathSize, true},
    {"STEP7Project", "Path", OpcKeyKind::kText, offsetof(OpcConnRecord, ProjectPath), kPathSize, true},
    {"STEP7Project", "Program", OpcKeyKind::kText, offsetof(OpcConnRecord, ProjectProgram), kPathSize, true},
    {"Redundancy", "PrimaryPLC", OpcKeyKind::kText, offsetof(OpcConnRecord, PrimaryPLC), kNameSize, true},
    {"Options", "MaxCacheAge", OpcKeyKind::kInt, offsetof(OpcConnRecord, MaxCacheAge), 0, true},
    {"Options", "MaxReadReqGap", OpcKeyKind::kInt, offsetof(OpcConnRecord, MaxReadReqGap), 0, true},
};
// The tables name only RackNr; the slot is reached as the next four bytes. This stops the build if
// the two members are ever moved apart.
static_assert(offsetof(OpcConnRecord, SlotNr) == offsetof(OpcConnRecord, RackNr) + sizeof(std::int32_t));
constexpr const char* kSlotName = "SlotNr";

// The element at the path below parent (parent itself for ""); null when a
// step is missing.
const TiXmlElement* FindPath(const TiXmlElement* parent, const char* path) {
  // "Trace/TraceFile" is taken in two steps, first "Trace", then "TraceFile" below it. After the
  // last step p stands on the end mark, which ends the loop; an empty path never enters it and
  // returns the parent.
  const TiXmlElement* e = parent;
  for (const char* p = path; e != nullptr && *p != '\0';) {
    const char* end = std::strchr(p, '/');
    const std::string step = end == nullptr ? std::string(p) : std::string(p, end);
    e = e->FirstChildElement(step.c_str());
    p = end == nullptr ? p + step.size() : end + 1;
  }
  return e;
}

// The same, each missing step appended; null only when that fails.
TiXmlElement* MakePath(TiXmlElement* parent, const char* path) {
  TiXmlElement* e = parent;
  for (const char* p = path; e != nullptr && *p != '\0';) {
    const char* end = std::strchr(p, '/');
    const std::string step = end == nullptr ? std::string(p) : std::string(p, end);
    e = Child(e, step.c_str());
    p = end == nullptr ? p + step.size() : end + 1;
  }
  return e;
}

// The caller must pass the record type the offset was taken from and the type of the member there.
template <typename T>
T& Field(void* record, std::size_t offset) {
  return *reinterpret_cast<T*>(static_cast<char*>(record) + offset);
}

template <typename T>
const T& Field(const void* record, std::size_t offset) {
  return *reinterpret_cast<const T*>(static_cast<const char*>(record) + offset);
}

void ReadTextField(const TiXmlElement* e, const char* name, char* field, std::size_t size) {
  const char* v = e == nullptr ? nullptr : e->Attribute(name);
  // snprintf cuts the text to the field and still ends it with a zero. Texts are not trimmed,
  // unlike flags and numbers, and an attribute that is present but empty clears the field.
  if (v != nullptr) std::snprintf(field, size, "%s", v);
}

// The parent may be null, as with an empty document: then no element is found, each reader leaves
// its field alone and the record keeps its defaults.
void ReadKeys(const TiXmlElement* parent, const OpcKey* keys, std::size_t count, void* record) {
  for (std::size_t k = 0; k < count; ++k) {
    const OpcKey& key = keys[k];
    const TiXmlElement* e = FindPath(parent, key.element);
    switch (key.kind) {
      case OpcKeyKind::kFlag: ReadFlag(e, key.name, Field<std::uint8_t>(record, key.offset)); break;
      case OpcKeyKind::kInt: ReadInt(e, key.name, Field<std::int32_t>(record, key.offset)); break;
      case OpcKeyKind::kUnsigned:
        ReadUnsigned(e, key.name, Field<std::uint32_t>(record, key.offset));
        break;
      case OpcKeyKind::kChar: ReadChar(e, key.name, Field<std::int32_t>(record, key.offset)); break;
      case OpcKeyKind::kText:
        ReadTextField(e, key.name, &Field<char>(record, key.offset), key.size);
        break;
      case OpcKeyKind::kRackSlot:
        // Rack and slot are read independently, so a file with only one of them leaves the other
        // at its default.
        ReadInt(e, key.name, Field<std::int32_t>(record, key.offset));
        ReadInt(e, kSlotName, Field<std::int32_t>(record, key.offset + sizeof(std::int32_t)));
        break;
    }
  }
}

// Whether the key holds the same value in both records.
bool SameValue(const OpcKey& key, const void* a, const void* b) {
  switch (key.kind) {
    case OpcKeyKind::kFlag: return Field<std::uint8_t>(a, key.offset) == Field<std::uint8_t>(b, key.offset);
    case OpcKeyKind::kInt:
    case OpcKeyKind::kChar: return Field<std::int32_t>(a, key.offset) == Field<std::int32_t>(b, key.offset);
    case OpcKeyKind::kUnsigned:
      return Field<std::uint32_t>(a, key.offset) == Field<std::uint32_t>(b, key.offset);
    // Texts are compared up to their end marks, so leftover bytes behind them do not count. The
    // field size bounds the search if there is no end mark.
    case OpcKeyKind::kText: {
      const char* x = &Field<char>(a, key.offset);
      const char* y = &Field<char>(b, key.offset);
      return std::string(x, strnlen(x, key.size)) == std::string(y, strnlen(y, key.size));
    }
    case OpcKeyKind::kRackSlot:
      return std::memcmp(&Field<char>(a, key.offset), &Field<char>(b, key.offset),
                         2 * sizeof(std::int32_t)) == 0;
  }
  return false;
}

// False when an element cannot be had. With the record as the file reads
// (read), a key of the same value is left as the file has it: a text the
// reading took as the default, or cut to the field's bounds, stays as it
// was written. Without it (an element new to the file) every key is
// written.
bool WriteKeys(TiXmlElement* parent, const OpcKey* keys, std::size_t count, const void* record,
               const void* read) {
  for (std::size_t k = 0; k < count; ++k) {
    const OpcKey& key = keys[k];
    // Some keys are only read, such as the server's URL and ScanBus. The file keeps them as they
    // are, and a change in memory never reaches it.
    if (!key.written) continue;
    if (read != nullptr && SameValue(key, record, read)) continue;
    // The path is created only once the key is known to need writing, so unchanged keys add no
    // elements. For an element new to the file the sub-elements appear even if the text written
    // into them is empty.
    TiXmlElement* e = MakePath(parent, key.element);
    if (e == nullptr) return false;
    switch (key.kind) {
      case OpcKeyKind::kFlag: WriteFlag(e, key.name, Field<std::uint8_t>(record, key.offset)); break;
      case OpcKeyKind::kInt: WriteInt(e, key.name, Field<std::int32_t>(record, key.offset)); break;
      case OpcKeyKind::kUnsigned:
        WriteUnsigned(e, key.name, Field<std::uint32_t>(record, key.offset));
        break;
      case OpcKeyKind::kChar: WriteChar(e, key.name, Field<std::int32_t>(record, key.offset)); break;
      case OpcKeyKind::kText: {
        const char* field = &Field<char>(record, key.offset);
        // The temporary string adds an end mark in case the field is full; it lives until the call
        // has returned.
        WriteText(e, key.name, std::string(field, strnlen(field, key.size)).c_str());
        break;
      }
      case OpcKeyKind::kRackSlot: {
        const std::int32_t rack = Field<std::int32_t>(record, key.offset);
        const std::int32_t slot = Field<std::int32_t>(record, key.offset + sizeof(std::int32_t));
        // Only the pair counts: rack 0 with slot -1 is written as both numbers, while -1 and -1
        // remove both attributes.
        if (rack == kDefaultRackSlot && slot == kDefaultRackSlot) {
          e->RemoveAttribute(key.name);
          e->RemoveAttribute(kSlotName);
        } else {
          WriteInt(e, key.name, rack);
          WriteInt(e, kSlotName, slot);
        }
        break;
      }
    }
  }
  return true;
}

// The array bound is deduced from the table, so the count passed on cannot disagree with the rows.
template <std::size_t N>
void ReadKeys(const TiXmlElement* parent, const OpcKey (&keys)[N], void* record) {
  ReadKeys(parent, keys, N, record);
}

template <std::size_t N>
bool WriteKeys(TiXmlElement* parent, const OpcKey (&keys)[N], const void* record,
               const void* read) {
  return WriteKeys(parent, keys, N, record, read);
}

// Renders the whole tree as text, which lets WriteOpcConfigFile compare two states of a document.
std::string Printed(const TiXmlDocument& doc) {
  TiXmlPrinter printer;
  doc.Accept(&printer);
  return printer.Str();
}

}  // namespace

OpcData::OpcData(bool opcMode, OpcUtility& utility, const Translator& texts,
                 MessageSink& messages)
    : m_OpcMode(opcMode), m_Utility(utility), m_Texts(texts), m_Messages(messages) {}

OpcData::~OpcData() = default;

// Clearing the bytes first matters, because the settings are later compared with memcmp. Fields
// not set below are 0 or empty. The trace levels are translated words, so their defaults depend on
// the language in use.
void OpcData::SetDefaultSettings(OpcSettings& s) const {
  std::memset(&s, 0, sizeof(s));
  s.CreateItemsFromSyntax = 1;
  s.ProvideDefaultItems = 1;
  s.OldArraySymbolSyntax = 1;
  s.NamespaceDelimiter = '/';
  s.DotReplacement = '.';
  s.HTTPPort = kDefaultHttpPort;
  std::snprintf(s.TraceError, sizeof(s.TraceError), "%s",
                m_Texts.Translate("opc_trace_opt_all").c_str());
  std::snprintf(s.TraceWarning, sizeof(s.TraceWarning), "%s",
                m_Texts.Translate("opc_trace_opt_all").c_str());
  std::snprintf(s.TraceInfo, sizeof(s.TraceInfo), "%s",
                m_Texts.Translate("opc_trace_opt_nothing").c_str());
  std::snprintf(s.TraceDebug, sizeof(s.TraceDebug), "%s",
                m_Texts.Translate("opc_trace_opt_nothing").c_str());
  s.TraceFileMaxSize = kDefaultTraceMaxSize;
  s.TraceFileMaxBackups = kDefaultTraceBackups;
}

// Outside OPC mode this succeeds without allocating anything. Otherwise the old data goes first,
// so a failing call leaves no data behind and never the previous set. Each device gets
// kOpcPlcsPerDevice records, used or not, which makes the index arithmetic below possible.
bool OpcData::AllocOpcData(std::int32_t deviceCount) {
  if (!m_OpcMode) return true;
  FreeOpcData();
  if (deviceCount < 1) return false;
  try {
    const auto records = static_cast<std::size_t>(deviceCount) * kOpcPlcsPerDevice;
    m_Conns.assign(records, OpcConnRecord{});
    m_SavedConns.assign(records, OpcConnRecord{});
    OpcDeviceMonitor monitor;
    DefaultMonitor(monitor);
    m_Monitors.assign(static_cast<std::size_t>(deviceCount), monitor);
    m_SavedMonitors = m_Monitors;
  } catch (const std::bad_alloc&) {
    // Some lists may already have their size when memory runs out; clearing them all keeps their
    // sizes and m_Count in step.
    FreeOpcData();
    return false;
  }
  // Copying a struct need not carry its padding, so the bytes are cleared in place. Otherwise
  // fresh records could count as changed.
  for (auto* list : {&m_Conns, &m_SavedConns})
    for (OpcConnRecord& r : *list) std::memset(&r, 0, sizeof(r));
  SetDefaultSettings(m_Settings);
  m_SavedSettings = m_Settings;
  m_FileSettings = m_Settings;
  m_Count = deviceCount;
  return true;
}

// Document and directory are dropped together with the records, so the next reload reads the file
// again. The settings and the brand are not touched here.
void OpcData::FreeOpcData() {
  m_Conns.clear();
  m_SavedConns.clear();
  m_Monitors.clear();
  m_SavedMonitors.clear();
  m_Items.clear();
  m_Count = 0;
  m_Doc.reset();
  m_DocDir.clear();
  m_DocPath.clear();
  m_DocDamaged = false;
}

// Records lie device by device: device 2, PLC 1 is at 2 * kOpcPlcsPerDevice + 1. The result is -1
// when either number is out of range, and GetOpcConnAt turns that into null. OpcConnDevice and
// OpcConnPlc reverse the calculation.
std::int32_t OpcData::OpcConnIndex(std::int32_t device, std::int32_t plc) const {
  if (device < 0 || device >= m_Count || plc < 0 || plc >= kOpcPlcsPerDevice) return -1;
  return device * kOpcPlcsPerDevice + plc;
}

std::int32_t OpcData::OpcConnDevice(std::int32_t index) const {
  if (index < 0) return -1;
  const std::int32_t device = index / kOpcPlcsPerDevice;
  return device < m_Count ? device : -1;
}

std::int32_t OpcData::OpcConnPlc(std::int32_t index) const {
  return index < 0 ? -1 : index % kOpcPlcsPerDevice;
}

// The pointer goes into m_Conns and must not be used after AllocOpcData or FreeOpcData.
OpcConnRecord* OpcData::GetOpcConnAt(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= m_Conns.size()) return nullptr;
  return &m_Conns[static_cast<std::size_t>(index)];
}

const OpcConnRecord* OpcData::GetOpcConnAt(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_Conns.size()) return nullptr;
  return &m_Conns[static_cast<std::size_t>(index)];
}

OpcConnRecord* OpcData::GetOpcConn(std::int32_t device, std::int32_t plc) {
  return GetOpcConnAt(OpcConnIndex(device, plc));
}

bool OpcData::SetOpcConnAt(std::int32_t index, const OpcConnRecord& record) {
  OpcConnRecord* r = GetOpcConnAt(index);
  if (r == nullptr) return false;
  std::memcpy(r, &record, sizeof(record));
  // At most one connection is to be the primary one, so a record that brings the mark takes it
  // from all others. A record that loses it then differs from its saved copy, and the next save
  // writes it as well.
  if (record.Primary != 0)
    for (std::size_t i = 0; i < m_Conns.size(); ++i)
      if (static_cast<std::int32_t>(i) != index) m_Conns[i].Primary = 0;
  return true;
}

bool OpcData::SetOpcConnState(std::int32_t index, bool isNew, bool deleted) {
  OpcConnRecord* r = GetOpcConnAt(index);
  if (r == nullptr) return false;
  r->New = isNew ? 1 : 0;
  r->Deleted = deleted ? 1 : 0;
  // A deleted record no longer counts as in use unless it is also marked new, so it drops out of
  // labels and searches at once. Its element in the file goes only at the next save.
  if (deleted) r->Stored = 0;
  return true;
}

bool OpcData::SetOpcConnPrimaryPlc(std::int32_t index, const char* text) {
  OpcConnRecord* r = GetOpcConnAt(index);
  if (r == nullptr) return false;
  std::snprintf(r->PrimaryPLC, sizeof(r->PrimaryPLC), "%s", text == nullptr ? "" : text);
  return true;
}

// Accepts "2.1" with blanks around it and refuses "2.", ".1" and "2.1x". The outputs are set only
// on success. Whether the device exists is not tested here; OpcConnIndex does that.
bool OpcData::ParseDevicePlc(const char* text, std::int32_t& device, std::int32_t& plc) {
  if (text == nullptr) return false;
  auto number = [](const char*& p, std::int32_t& out) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      v = v * 10 + (*p++ - '0');
      // Tested after every digit, so that v stays far below the limit of long long however many
      // digits follow.
      if (v > INT32_MAX) return false;
    }
    out = static_cast<std::int32_t>(v);
    return true;
  };
  const char* p = text;
  while (*p == ' ') ++p;
  std::int32_t d = 0, n = 0;
  if (!number(p, d) || *p++ != '.' || !number(p, n)) return false;
  while (*p == ' ') ++p;
  if (*p != '\0') return false;
  device = d;
  plc = n;
  return true;
}

OpcSettings* OpcData::GetOpcSettings() { return IsAllocated() ? &m_Settings : nullptr; }

// The working and the saved settings are capped alike, so the cap alone does not count as a
// change. m_FileSettings keeps the number the file gave, and therefore the next save of changed
// settings writes the lower one.
void OpcData::CapTraceBackups(std::uint32_t max) {
  for (OpcSettings* s : {&m_Settings, &m_SavedSettings})
    s->TraceFileMaxBackups = std::min(s->TraceFileMaxBackups, max);
}

OpcDeviceMonitor* OpcData::GetOpcDeviceMonitor(std::int32_t device) {
  if (device < 0 || device >= m_Count) return nullptr;
  return &m_Monitors[static_cast<std::size_t>(device)];
}

bool OpcData::InUse(std::int32_t index) const {
  const OpcConnRecord* r = GetOpcConnAt(index);
  return r != nullptr && (r->New != 0 || r->Stored != 0);
}

// The label is the connection's name, or "device.plc" when it has none. An empty result means the
// record is not in use or, if asked for, already has a partner.
std::string OpcData::GetOpcConnLabel(std::int32_t index, bool onlyWithoutPartner) const {
  if (!InUse(index)) return {};
  const OpcConnRecord& r = *GetOpcConnAt(index);
  if (onlyWithoutPartner && r.PrimaryPLC[0] != '\0') return {};
  const std::string name(r.Name, strnlen(r.Name, sizeof(r.Name)));
  return name.empty() ? DeviceLabel(OpcConnDevice(index), OpcConnPlc(index)) : name;
}

std::string OpcData::GetOpcConnPrimaryPlc(std::int32_t index) const {
  if (!InUse(index)) return {};
  const OpcConnRecord& r = *GetOpcConnAt(index);
  return std::string(r.PrimaryPLC, strnlen(r.PrimaryPLC, sizeof(r.PrimaryPLC)));
}

// Indexes start at 0, so passing -1 as the exception leaves out no record.
void OpcData::ListOpcConnLabels(std::int32_t except, std::vector<std::string>& list,
                                bool onlyWithoutPartner) const {
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(m_Conns.size()); ++i) {
    if (i == except) continue;
    std::string label = GetOpcConnLabel(i, onlyWithoutPartner);
    if (!label.empty()) list.push_back(std::move(label));
  }
}

std::int32_t OpcData::FindBy(const std::string& text, std::int32_t except1,
                             std::int32_t except2, bool byPrimary) const {
  // Unused records yield an empty text, so an empty search text would match the first of them.
  if (text.empty()) return -1;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(m_Conns.size()); ++i) {
    if (i == except1 || i == except2) continue;
    if ((byPrimary ? GetOpcConnPrimaryPlc(i) : GetOpcConnLabel(i, false)) == text) return i;
  }
  return -1;
}

std::int32_t OpcData::FindOpcConnByLabel(const std::string& text, std::int32_t except1,
                                         std::int32_t except2) const {
  return FindBy(text, except1, except2, false);
}

std::int32_t OpcData::FindOpcConnByPrimaryPlc(const std::string& text, std::int32_t except1,
                                              std::int32_t except2) const {
  return FindBy(text, except1, except2, true);
}

bool OpcData::IsOpcSettingsChanged() const {
  return IsAllocated() && !Same(m_Settings, m_SavedSettings);
}

bool OpcData::IsOpcConnChanged(std::int32_t device, std::int32_t plc) const {
  const std::int32_t i = OpcConnIndex(device, plc);
  if (i < 0) return false;
  return !Same(m_Conns[static_cast<std::size_t>(i)], m_SavedConns[static_cast<std::size_t>(i)]);
}

// A device out of range gets index -1 for each of its PLCs and so counts as unchanged.
bool OpcData::IsOpcDeviceConnsChanged(std::int32_t device) const {
  for (std::int32_t p = 0; p < kOpcPlcsPerDevice; ++p)
    if (IsOpcConnChanged(device, p)) return true;
  return false;
}

bool OpcData::IsOpcDeviceMonitorChanged(std::int32_t device) const {
  if (device < 0 || device >= m_Count) return false;
  const auto d = static_cast<std::size_t>(device);
  return !Same(m_Monitors[d], m_SavedMonitors[d]);
}

bool OpcData::IsOpcConnsChanged() const {
  for (std::int32_t d = 0; d < m_Count; ++d)
    if (IsOpcDeviceConnsChanged(d)) return true;
  return false;
}

bool OpcData::IsOpcMonitorChanged() const {
  for (std::int32_t d = 0; d < m_Count; ++d)
    if (IsOpcDeviceMonitorChanged(d)) return true;
  return false;
}

bool OpcData::IsOpcDataChanged() const {
  return m_OpcMode && (IsOpcSettingsChanged() || IsOpcConnsChanged() || IsOpcMonitorChanged());
}

bool OpcData::LoadOpcConfigDocument(const std::string& paraDir) {
  // The same directory is not read from disk again; the document in memory stands until
  // FreeOpcData drops it.
  if (m_Doc && paraDir == m_DocDir) return true;
  m_DocDir = paraDir;
  m_DocPath = platform::JoinPath(paraDir, kOpcConfigFileName);
  m_Doc = std::make_unique<TiXmlDocument>();
  m_DocDamaged = false;
  // The nesting depth is checked before the parser runs, since TinyXML descends into child
  // elements recursively and very deep nesting could exhaust the stack.
  const bool nested = xmlscan::FileNestingWithin(m_DocPath);
  if (nested && m_Doc->LoadFile(m_DocPath.c_str())) return true;
  std::error_code ec;
  // This test must come before the one for existence: a folder exists too and would otherwise be
  // moved aside as a damaged file.
  if (IsFolderAt(m_DocPath)) {
    // No damaged file: a folder is neither moved aside nor written into.
    m_Messages.Show(m_Texts.Translate(kFolderKey) + "\n" + platform::NarrowToUtf8(m_DocPath),
                    m_Texts.Translate(kCaptionErrorKey), MessageKind::Error);
    // Drops whatever a failed load left behind. With an empty document ReadDocument finds no root,
    // and the values in memory stay.
    m_Doc = std::make_unique<TiXmlDocument>();
    return false;
  }
  if (fs::exists(platform::PathFromNarrow(m_DocPath), ec)) {
    // A damaged file is kept beside, never overwritten by the defaults.
    const std::string aside = MoveDamagedAside(m_DocPath);
    if (aside.empty()) {
      m_Messages.Show(m_Texts.Translate(kDamagedKeptKey) + "\n" + platform::NarrowToUtf8(m_DocPath),
                      m_Texts.Translate(kCaptionErrorKey), MessageKind::Error);
      m_Doc = std::make_unique<TiXmlDocument>();
      // WriteOpcConfigFile checks this mark and then refuses to write over the file that could not
      // be moved.
      m_DocDamaged = true;
      return false;
    }
    m_Messages.Show(m_Texts.Translate("opc_para_file_damaged_moved") + "\n" + platform::NarrowToUtf8(aside),
                    m_Texts.Translate(kCaptionErrorKey), MessageKind::Error);
  }
  // Reached when there was no file or the damaged one has been moved away. The defaults are
  // written out and read back; if no file comes of it, the document stays empty and the defaults
  // set at allocation apply.
  if (!m_Utility.WriteDefaults2XML(m_DocPath.c_str()))
    m_Messages.Show(m_Texts.Translate("gantreutil_error_write_defaults"),
                    m_Texts.Translate(kCaptionErrorKey), MessageKind::Error);
  m_Doc = std::make_unique<TiXmlDocument>();
  if (xmlscan::FileNestingWithin(m_DocPath)) m_Doc->LoadFile(m_DocPath.c_str());
  return true;
}

// Reads over what the records already hold, so allocation or defaults must come first: anything
// the document does not mention keeps its value.
void OpcData::ReadDocument() {
  const TiXmlElement* root = m_Doc->FirstChildElement("Telvar");
  ReadKeys(root, kSettingsKeys, &m_Settings);
  // An address that matches none of the brands leaves m_Brand as it was.
  for (int b = 0; b < kOpcBrandCount; ++b)
    if (EqualNoCase(m_Settings.ServerURL, kBrandServerUrls[b])) m_Brand = b;
  const TiXmlElement* settings = Find(root, "Settings");
  for (const TiXmlElement* item = settings == nullptr ? nullptr : settings->FirstChildElement("Item");
       item != nullptr; item = item->NextSiblingElement("Item")) {
    const char* id = item->Attribute("ID");
    if (id != nullptr && *id != '\0') m_Items.emplace_back(id);
  }
  // Of several Device elements with one number (and PLC elements with one
  // number), the first counts: the one the save finds and rewrites.
  std::vector<bool> deviceSeen(static_cast<std::size_t>(m_Count), false);
  const TiXmlElement* devices = Find(root, "Devices");
  for (const TiXmlElement* dev = devices == nullptr ? nullptr : devices->FirstChildElement("Device");
       dev != nullptr; dev = dev->NextSiblingElement("Device")) {
    std::int32_t devNr = -1;
    ReadInt(dev, "DevNr", devNr);
    // The range is tested before the number is used as an index. A missing or unreadable DevNr
    // stays -1 and is passed over.
    if (devNr < 0 || devNr >= m_Count || deviceSeen[static_cast<std::size_t>(devNr)]) continue;
    deviceSeen[static_cast<std::size_t>(devNr)] = true;
    ReadKeys(dev, kMonitorKeys, &m_Monitors[static_cast<std::size_t>(devNr)]);
    std::vector<bool> plcSeen(kOpcPlcsPerDevice, false);
    const TiXmlElement* plcs = Find(dev, "PLCs");
    for (const TiXmlElement* plc = plcs == nullptr ? nullptr : plcs->FirstChildElement("PLC");
         plc != nullptr; plc = plc->NextSiblingElement("PLC")) {
      std::int32_t plcNr = -1;
      ReadInt(plc, "PLCNr", plcNr);
      OpcConnRecord* r = GetOpcConn(devNr, plcNr);
      // GetOpcConn gives null for a PLC number out of range, so that test must come before plcSeen
      // is indexed.
      if (r == nullptr || plcSeen[static_cast<std::size_t>(plcNr)]) continue;
      plcSeen[static_cast<std::size_t>(plcNr)] = true;
      // The defaults clear the whole record, so Stored must be set last.
      DefaultRecord(*r);
      ReadKeys(plc, kPlcKeys, r);
      r->Stored = 1;
    }
  }
}

bool OpcData::ReloadOpcConfigFile(const std::string& paraDir) {
  if (!m_OpcMode) return true;
  if (!IsAllocated()) return false;
  // The data is rebuilt from the defaults here, so that nothing of the former directory shows
  // through. The device count is copied first, because FreeOpcData sets m_Count to 0.
  if (!m_Doc || paraDir != m_DocDir) {
    // Another directory: its own file, read over the defaults.
    const std::int32_t count = m_Count;
    const int brand = m_Brand;
    FreeOpcData();
    if (!AllocOpcData(count)) return false;
    m_Brand = brand;
  }
  // The result is not needed: after a failed load the document is empty, reading it changes
  // nothing, and the user has already been told.
  LoadOpcConfigDocument(paraDir);
  ReadDocument();
  // From here on nothing counts as changed. The settings have two copies: the saved one answers
  // the change check and may be capped, the other keeps what the file really gave.
  m_SavedConns = m_Conns;
  m_SavedMonitors = m_Monitors;
  m_SavedSettings = m_Settings;
  m_FileSettings = m_Settings;
  return true;
}

bool OpcData::WriteOpcConfigFile() {
  if (!m_OpcMode) return true;
  // Needs a reload first, since only that provides the document the changes are put into.
  if (!IsAllocated() || !m_Doc) return false;
  // Changes go into a copy, which replaces the document only once saved.
  TiXmlDocument doc(*m_Doc);
  bool ok = true;
  bool hasDeclaration = false;
  for (const TiXmlNode* n = doc.FirstChild(); n != nullptr; n = n->NextSibling())
    hasDeclaration = hasDeclaration || n->ToDeclaration() != nullptr;
  TiXmlElement* root = doc.FirstChildElement("Telvar");
  if (root == nullptr) {
    // A declaration must stand first in an XML file, so it is added before the root, and only if
    // the document has none.
    if (!hasDeclaration) doc.InsertEndChild(TiXmlDeclaration("1.0", "ISO-8859-1", "yes"));
    root = Child(&doc, "Telvar");
  }
  // A damaged file that could not be moved aside is never saved over, and
  // a folder at the file's name is no file to write; the box says which.
  const char* blocked = IsFolderAt(m_DocPath) ? kFolderKey
                        : m_DocDamaged        ? kDamagedKeptKey
                                              : nullptr;
  if (root == nullptr) ok = false;
  // What the document holds before the changes: a save that changes none
  // of it writes nothing, so the file stays as it is, byte for byte.
  const std::string unchanged = ok ? Printed(doc) : std::string();

  // Compared with the values the file gave and not with the saved ones, so that a number lowered
  // by CapTraceBackups is written too.
  if (ok && IsOpcSettingsChanged()) ok = WriteKeys(root, kSettingsKeys, &m_Settings, &m_FileSettings);

  // The records as they will be once the file is saved.
  std::vector<OpcConnRecord> after = m_Conns;
  for (std::int32_t d = 0; ok && d < m_Count; ++d) {
    const bool monitorChanged = IsOpcDeviceMonitorChanged(d);
    const bool connsChanged = IsOpcDeviceConnsChanged(d);
    // Devices without changes are skipped, so their elements keep unknown attributes and odd
    // spellings.
    if (!monitorChanged && !connsChanged) continue;
    TiXmlElement* devices = Child(root, "Devices");
    if (devices == nullptr) {
      ok = false;
      break;
    }
    TiXmlElement* dev = FindNumbered(devices, "Device", "DevNr", d);
    // Only an element that was already there has values to compare with; for a new one each
    // writable key is written.
    const bool devRead = dev != nullptr;
    if (dev == nullptr) {
      TiXmlNode* added = devices->InsertEndChild(TiXmlElement("Device"));
      dev = added == nullptr ? nullptr : added->ToElement();
      if (dev == nullptr) {
        ok = false;
        break;
      }
      // The number is in no key table, so it is written here; without it neither FindNumbered nor
      // ReadDocument would recognise the element.
      WriteInt(dev, "DevNr", d);
    }
    const auto dd = static_cast<std::size_t>(d);
    if (monitorChanged &&
        !WriteKeys(dev, kMonitorKeys, &m_Monitors[dd], devRead ? &m_SavedMonitors[dd] : nullptr)) {
      ok = false;
      break;
    }
    // Leaving here keeps a change of monitor values alone from adding an empty PLCs element.
    if (!connsChanged) continue;
    TiXmlElement* plcs = Child(dev, "PLCs");
    if (plcs == nullptr) {
      ok = false;
      break;
    }
    for (std::int32_t p = 0; ok && p < kOpcPlcsPerDevice; ++p) {
      if (!IsOpcConnChanged(d, p)) continue;
      const auto i = static_cast<std::size_t>(OpcConnIndex(d, p));
      const OpcConnRecord& r = m_Conns[i];
      TiXmlElement* plc = FindNumbered(plcs, "PLC", "PLCNr", p);
      // The saved record tells what the element holds only if it came from the file or an earlier
      // save, which Stored shows. In any other case all writable keys are written, even into an
      // existing element.
      const OpcConnRecord* read =
          plc != nullptr && m_SavedConns[i].Stored != 0 ? &m_SavedConns[i] : nullptr;
      if (r.Deleted != 0) {
        // Every element of the number goes, so that no second one comes back.
        for (; plc != nullptr; plc = FindNumbered(plcs, "PLC", "PLCNr", p)) plcs->RemoveChild(plc);
        // The marks change only in the copy. If a later step or the save fails, m_Conns still has
        // the record marked as deleted and the next attempt removes it again.
        after[i].New = after[i].Deleted = after[i].Stored = 0;
        continue;
      }
      if (plc == nullptr) {
        TiXmlNode* added = plcs->InsertEndChild(TiXmlElement("PLC"));
        plc = added == nullptr ? nullptr : added->ToElement();
        if (plc == nullptr) {
          ok = false;
          break;
        }
        WriteInt(plc, "PLCNr", p);
      }
      if (!WriteKeys(plc, kPlcKeys, &r, read)) {
        ok = false;
        break;
      }
      // The element now exists, so once the save succeeds the record counts as stored and no
      // longer as new.
      after[i].New = after[i].Deleted = 0;
      after[i].Stored = 1;
    }
  }

  // A blocked path matters only if the text differs. A changed ScanBus of a device already in the
  // file, for example, alters no text, so the call succeeds without touching the disk.
  if (ok && Printed(doc) != unchanged) ok = blocked == nullptr && Tarlin_Xml_SaveWhole(doc, m_DocPath);
  // Up to here only local copies were changed. On failure the document, the records and their
  // saved copies stay as they were, so the changes remain pending for another attempt.
  if (!ok) {
    std::string text = m_Texts.Translate("opc_para_error_write_failed");
    if (blocked != nullptr)
      text += "\n" + m_Texts.Translate(blocked) + "\n" + platform::NarrowToUtf8(m_DocPath);
    else
      text += WriteFailureLines(m_DocPath, m_Texts.Translate("save_error_reason_unknown"));
    m_Messages.Show(text, m_Texts.Translate(kCaptionErrorKey), MessageKind::Error);
    return false;
  }
  *m_Doc = doc;
  // The records take over their new marks before the saved copy is made from them; in the other
  // order, records just saved would count as changed again.
  m_Conns = after;
  m_SavedConns = m_Conns;
  m_SavedMonitors = m_Monitors;
  m_SavedSettings = m_Settings;
  m_FileSettings = m_Settings;
  return true;
}

bool OpcData::IsDemoClientInstalled(const std::string& programDir) {
  // Negative means not searched yet, 0 not found, 1 found. The first answer is kept, so a
  // different programDir in a later call has no effect.
  if (m_DemoClientKnown >= 0) return m_DemoClientKnown == 1;
  m_DemoClient.clear();
  const std::string demoDir = InstDir(kDemoClientKeys[m_Brand]);
  // A registered demo client folder is the only place searched, even if the program is not in it.
  // Without one, the server's folder is tried, or programDir when that is not registered either.
  if (!demoDir.empty()) {
    const std::string p = platform::JoinPath(demoDir, kDemoClientProgram);
    if (IsFile(p)) m_DemoClient = p;
  } else {
    std::string serverDir = InstDir(kOpcServerKeys[m_Brand]);
    if (serverDir.empty()) serverDir = programDir;
    // The server's folder itself comes before its OPCDemoClient subfolder; the first hit is kept.
    for (const std::string& p :
         {platform::JoinPath(serverDir, kDemoClientProgram),
          platform::JoinPath(platform::JoinPath(serverDir, "OPCDemoClient"), kDemoClientProgram)})
      if (m_DemoClient.empty() && IsFile(p)) m_DemoClient = p;
  }
  m_DemoClientKnown = m_DemoClient.empty() ? 0 : 1;
  return m_DemoClientKnown == 1;
}

bool OpcData::StartDemoClient(const std::string& programDir,
                              const std::vector<std::string>& args) {
  // The check must run first, because it fills in m_DemoClient, the program to start.
  return IsDemoClientInstalled(programDir) && platform::StartDetached(m_DemoClient, args);
}

namespace {
std::string ProgramVersion(const std::string& folder, const char* program,
                           const Translator& texts) {
  const std::string file = platform::JoinPath(folder, program);
  if (IsFile(file))
    if (const auto v = platform::FixedFileVersion(file)) {
      char text[32];
      std::snprintf(text, sizeof(text), "%d.%d.%d.%d", (*v)[0], (*v)[1], (*v)[2], (*v)[3]);
      return text;
    }
  return texts.Translate("version_nicht_feststellbar");
}
}  // namespace

std::string OpcData::GetOpcServerVersion(const std::string& programDir) {
  // Empty means not determined yet. Whatever ProgramVersion returns is kept, the translated
  // fallback included, so the file is looked at again only while the text is empty.
  if (m_ServerVersion.empty()) {
    std::string dir = InstDir(kOpcServerKeys[m_Brand]);
    m_ServerVersion = ProgramVersion(dir.empty() ? programDir : dir, kOpcServerProgram, m_Texts);
  }
  return m_ServerVersion;
}

std::string OpcData::GetOpcServiceVersion(const std::string& programDir) {
  if (m_ServiceVersion.empty()) {
    std::string dir = InstDir(kOpcServerKeys[m_Brand]);
    m_ServiceVersion = ProgramVersion(dir.empty() ? programDir : dir, kOpcServiceProgram, m_Texts);
  }
  return m_ServiceVersion;
}

std::unique_ptr<TiXmlDocument> OpcData::DemoClientDocument() const {
  auto doc = std::make_unique<TiXmlDocument>();
  doc->InsertEndChild(TiXmlDeclaration("1.0", "ISO-8859-1", "yes"));
  TiXmlElement* root = Child(doc.get(), "OPCToolboxDemoClient");
  // Child passes null on, so one check of the innermost element covers the whole chain; the same
  // holds for the items below.
  TiXmlElement* session = Child(Child(root, "Sessions"), "Session");
  if (session == nullptr) return nullptr;
  const std::string url(m_Settings.ServerURL, strnlen(m_Settings.ServerURL, kOpcPathSize));
  session->SetAttribute("URL", url.c_str());
  TiXmlElement* items = Child(Child(Child(session, "Subscriptions"), "Subscription"), "Items");
  if (items == nullptr) return nullptr;
  // The identifiers already listed: one that comes again (the same item
  // twice, or a connection named like another's numbers) is listed once.
  std::unordered_set<std::string> listed;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(m_Conns.size()); ++i) {
    if (!InUse(i)) continue;
    // Connection "2.1" with the item "Temp" is listed as "2.1/Temp"; each connection in use is
    // combined with each item from the settings.
    const std::string prefix = GetOpcConnLabel(i, false) + "/";
    for (const std::string& id : m_Items) {
      const std::string full = prefix + id;
      // insert reports false when the identifier was there before.
      if (!listed.insert(full).second) continue;
      TiXmlElement item("Item");
      item.SetAttribute("ID", full.c_str());
      // The element is copied into the tree, so the local one may go at the end of the loop.
      items->InsertEndChild(item);
    }
  }
  return doc;
}

bool OpcData::WriteDemoClientFile(const std::string& path) const {
  const std::unique_ptr<TiXmlDocument> doc = DemoClientDocument();
  return doc != nullptr && Tarlin_Xml_SaveWhole(*doc, path);
}

// Writes to a stream the caller has opened and still has to close.
bool OpcData::WriteDemoClientFile(std::FILE* file) const {
  if (file == nullptr) return false;
  const std::unique_ptr<TiXmlDocument> doc = DemoClientDocument();
  if (doc == nullptr) return false;
  // The document's own save reports no write error: the stream tells.
  doc->Print(file);
  // The flush comes first, so that an error in data still buffered shows up before the stream is
  // asked.
  return std::fflush(file) == 0 && std::ferror(file) == 0;
}

}  // namespace config
