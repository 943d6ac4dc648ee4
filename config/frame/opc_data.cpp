/*
 * Holds the OPC settings, the monitoring of each device and the connections of its PLCs in
 * fixed-size records, and moves them to and from an XML file. AllocOpcData comes first;
 * ReloadOpcConfigFile then reads the file over the presets, and WriteOpcConfigFile writes back the
 * parts that differ. The three groups each have a saved twin, taken at the last load or save, and
 * a bytewise comparison with it tells what changed. The parsed document stays in m_Doc, so
 * elements this code does not know survive a save. The brand found in the server address selects
 * the registry keys for the demo client and the versions.
 */
#include "config/frame/opc_data.h"

#include <tinyxml.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/xml_nesting.h"
#include "config/frame/opc_utility.h"
#include "platform/file_version.h"
#include "platform/registry.h"
#include "platform/spawn.h"

namespace config {
namespace {

namespace fs = std::filesystem;

// Both rack and slot at -1 mean that the file names neither: DefaultRecord sets them before a PLC
// is read, and the writer removes both attributes again while both are still -1.
constexpr std::int32_t kDefaultRackSlot = -1;
constexpr std::int32_t kDefaultMaxCacheAge = -1;
constexpr std::int32_t kDefaultMaxReadReqGap = 11;
constexpr std::int32_t kDefaultReconnectTimeout = 10000;
constexpr std::int32_t kDefaultHttpPort = 8088;
constexpr std::uint32_t kDefaultTraceMaxSize = 1000000;
constexpr std::uint32_t kDefaultTraceBackups = 1;
// Damaged files moved aside get a numbered name; this many are tried.
constexpr int kMaxAsideNames = 100;

// The brands of the OPC server, told apart by their OPC DA address.
constexpr const char* kBrandServerUrls[kOpcBrandCount] = {
    "opcda://localhost/Korvalinde.Gantre.DA.1", "opcda://localhost/Orvix.Gantre.DA.1",
    "opcda://localhost/Telvar.Gantre.DA.1"};

// A null pointer gives an empty string, as does a text of blanks only, so the readers can pass the
// result of Attribute, which is null for a missing attribute, without a test.
std::string Trim(const char* s) {
  std::string t = s == nullptr ? std::string() : std::string(s);
  const auto first = t.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return {};
  const auto last = t.find_last_not_of(" \t\r\n\v\f");
  return t.substr(first, last - first + 1);
}

// Compares byte by byte after the sizes match. The casts to unsigned char are needed because
// tolower is undefined for the negative values a plain char can have.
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
  // Anything but the two words, a missing attribute or "1" included, leaves the flag at its
  // preset.
  if (e == nullptr) return;
  const std::string v = Trim(e->Attribute(name));
  if (EqualNoCase(v, "true")) out = 1;
  if (EqualNoCase(v, "false")) out = 0;
}

// Leading blanks, automatic base; nothing may follow the number.
template <typename T, typename Conv>
void ReadWhole(const TiXmlElement* e, const char* name, T& out, Conv conv) {
  const char* text = e == nullptr ? nullptr : e->Attribute(name);
  if (text == nullptr) return;
  while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (*text == '\0') return;
  char* end = nullptr;
  // The conversion sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  const auto v = conv(text, &end);
  // With base 0 the prefix decides: "8088" and "0x1F98" both give 8088, while "010" gives 8. "12 "
  // is refused because a blank follows the number, and a refused text leaves the preset in place.
  if (end == text || *end != '\0' || errno == ERANGE) return;
  out = static_cast<T>(v);
}

void ReadInt(const TiXmlElement* e, const char* name, std::int32_t& out) {
  ReadWhole(e, name, out, [](const char* t, char** end) { return std::strtol(t, end, 0); });
}

void ReadUnsigned(const TiXmlElement* e, const char* name, std::uint32_t& out) {
  ReadWhole(e, name, out, [](const char* t, char** end) { return std::strtoul(t, end, 0); });
}

// Takes the first byte after trimming, so a blank cannot be read as a delimiter. The unsigned cast
// yields 128 to 255 for bytes above ASCII instead of a negative number; WriteChar casts back to
// the same byte.
void ReadChar(const TiXmlElement* e, const char* name, std::int32_t& out) {
  const std::string v = Trim(e == nullptr ? nullptr : e->Attribute(name));
  if (!v.empty()) out = static_cast<unsigned char>(v[0]);
}

// The array reference carries the field's size into N. A longer text is cut to N - 1 bytes and
// terminated; an empty attribute empties the field, while a missing one leaves its preset.
template <std::size_t N>
void ReadText(const TiXmlElement* e, const char* name, char (&field)[N]) {
  const char* v = e == nullptr ? nullptr : e->Attribute(name);
  if (v != nullptr) std::snprintf(field, N, "%s", v);
}

// ---- attribute writers ----

void WriteText(TiXmlElement* e, const char* name, const char* text) {
  // An empty text takes the attribute out instead of writing it empty. For the texts of a
  // connection this reads back the same, because DefaultRecord empties them before the attributes
  // are read.
  if (text == nullptr || *text == '\0')
    e->RemoveAttribute(name);
  else
    e->SetAttribute(name, text);
}

void WriteFlag(TiXmlElement* e, const char* name, std::uint8_t v) {
  e->SetAttribute(name, v != 0 ? "true" : "false");
}

void WriteInt(TiXmlElement* e, const char* name, std::int32_t v) {
  // The longest number, -2147483648, needs 11 characters and the terminator, so 16 bytes hold any
  // value.
  char text[16];
  std::snprintf(text, sizeof(text), "%ld", static_cast<long>(v));
  e->SetAttribute(name, text);
}

void WriteUnsigned(TiXmlElement* e, const char* name, std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof(text), "%lu", static_cast<unsigned long>(v));
  e->SetAttribute(name, text);
}

// The value 0 makes an empty text, for which WriteText removes the attribute.
void WriteChar(TiXmlElement* e, const char* name, std::int32_t v) {
  const char text[2] = {static_cast<char>(v), '\0'};
  WriteText(e, name, text);
}

// Finds the first child of that name or appends one. A null parent gives null, so calls can be
// nested and tested once at the end. InsertEndChild stores a copy of the element passed to it,
// which is why the returned node, not the temporary, must be used.
TiXmlElement* Child(TiXmlNode* parent, const char* name) {
  if (parent == nullptr) return nullptr;
  if (TiXmlElement* e = parent->FirstChildElement(name)) return e;
  TiXmlNode* added = parent->InsertEndChild(TiXmlElement(name));
  return added == nullptr ? nullptr : added->ToElement();
}

// The reading counterpart of Child: it adds nothing. A missing element gives null, which the next
// Find and the attribute readers accept, so a missing section leaves its presets untouched without
// a test at each level.
const TiXmlElement* Find(const TiXmlNode* parent, const char* name) {
  return parent == nullptr ? nullptr : parent->FirstChildElement(name);
}

// The child element whose attribute holds the number.
TiXmlElement* FindNumbered(TiXmlNode* parent, const char* name, const char* attribute,
                           std::int32_t number) {
  for (TiXmlElement* e = parent->FirstChildElement(name); e != nullptr;
       e = e->NextSiblingElement(name)) {
    // Reset for each element, so one without a readable number counts as -1 and matches no device
    // or PLC, whose numbers start at 0.
    std::int32_t v = -1;
    ReadInt(e, attribute, v);
    if (v == number) return e;
  }
  return nullptr;
}

// Compares all bytes, padding and whatever stands behind a text's terminator included. Records
// must therefore start out zeroed by memset and not just have their fields set, or two equal ones
// could differ. T must be a plain type that can be compared this way.
template <typename T>
bool Same(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Zeroing first also settles the padding for Same and leaves all texts and flags empty; the fields
// whose preset is not 0 follow.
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
  // Registry text may carry its terminator, or more bytes behind it, in the data. The text is cut
  // at the first zero byte; without one, find gives npos and substr keeps it whole.
  return s.substr(0, s.find('\0'));
}

bool IsFile(const fs::path& p) {
  // The overload with an error code does not throw for a missing or unreadable path; it just
  // answers false.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

OpcData::OpcData(bool opcMode, OpcUtility& utility, const Translator& texts,
                 MessageSink& messages)
    : m_OpcMode(opcMode), m_Utility(utility), m_Texts(texts), m_Messages(messages) {}

// Defined here because TiXmlDocument is a complete type in this file, which deleting the document
// held by m_Doc needs.
OpcData::~OpcData() = default;

// Clears the whole block first, padding included, as Same compares it bytewise. The four trace
// presets are translated words, so they depend on the language of the texts; the file's own words
// replace them in ReadDocument.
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

// Outside OPC mode this succeeds without allocating anything, and the index checks then turn
// callers away. In OPC mode the old data goes first, so a count below 1 or a lack of memory leaves
// the object empty, not with its former records.
bool OpcData::AllocOpcData(std::int32_t deviceCount) {
  if (!m_OpcMode) return true;
  FreeOpcData();
  if (deviceCount < 1) return false;
  try {
    // The cast comes before the multiplication, so the product is formed in size_t and cannot
    // overflow a 32-bit int.
    const auto records = static_cast<std::size_t>(deviceCount) * kOpcPlcsPerDevice;
    m_Conns.assign(records, OpcConnRecord{});
    m_SavedConns.assign(records, OpcConnRecord{});
    OpcDeviceMonitor monitor;
    DefaultMonitor(monitor);
    m_Monitors.assign(static_cast<std::size_t>(deviceCount), monitor);
    m_SavedMonitors = m_Monitors;
  } catch (const std::bad_alloc&) {
    FreeOpcData();
    return false;
  }
  // Value initialisation need not clear padding bytes; memset does, so that a fresh record and its
  // saved twin compare equal in Same. An all-zero record is a free slot, as InUse reads it.
  for (auto* list : {&m_Conns, &m_SavedConns})
    for (OpcConnRecord& r : *list) std::memset(&r, 0, sizeof(r));
  SetDefaultSettings(m_Settings);
  m_SavedSettings = m_Settings;
  m_Count = deviceCount;
  return true;
}

// Drops the document together with the records, so the next LoadOpcConfigDocument reads the file
// again even for the same directory. The settings keep their content until AllocOpcData presets
// them. Pointers handed out by GetOpcConnAt and GetOpcDeviceMonitor are invalid afterwards.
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
}

// The connections of a device lie side by side in m_Conns. If a device had 32 PLCs, device 2 and
// PLC 3 would give 2 * 32 + 3 = 67, and the division and remainder below turn 67 back into 2 and
// 3. A number out of range gives -1.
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
  // Tests only for a negative index, not for the end of the list; OpcConnDevice is the one that
  // gives -1 for an index behind the last device.
  return index < 0 ? -1 : index % kOpcPlcsPerDevice;
}

// An index out of range gives null, the -1 of OpcConnIndex included, which lets GetOpcConn chain
// the two without a test of its own.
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
  // The record is copied byte for byte, so its padding and the bytes behind its texts take part in
  // the change test as well.
  std::memcpy(r, &record, sizeof(record));
  // At most one connection stays primary after a primary record is set. The flag is cleared in the
  // others, which then differ from their saved twins and are written with the next save too.
  if (record.Primary != 0)
    for (std::size_t i = 0; i < m_Conns.size(); ++i)
      if (static_cast<std::int32_t>(i) != index) m_Conns[i].Primary = 0;
  return true;
}

// A deletion is only marked here. Clearing Stored takes the slot out of InUse as long as isNew is
// false, while Deleted makes it differ from its saved twin and tells WriteOpcConfigFile to remove
// the PLC element.
bool OpcData::SetOpcConnState(std::int32_t index, bool isNew, bool deleted) {
  OpcConnRecord* r = GetOpcConnAt(index);
  if (r == nullptr) return false;
  r->New = isNew ? 1 : 0;
  r->Deleted = deleted ? 1 : 0;
  if (deleted) r->Stored = 0;
  return true;
}

bool OpcData::SetOpcConnPrimaryPlc(std::int32_t index, const char* text) {
  OpcConnRecord* r = GetOpcConnAt(index);
  if (r == nullptr) return false;
  std::snprintf(r->PrimaryPLC, sizeof(r->PrimaryPLC), "%s", text == nullptr ? "" : text);
  return true;
}

// Reads the form that DeviceLabel writes: "2.3" gives 2 and 3, and blanks behind it are allowed.
// "2.", " 2.3" and "-1.0" are refused. The outputs are set only when the whole text fits, and no
// check against the device count is made here.
bool OpcData::ParseDevicePlc(const char* text, std::int32_t& device, std::int32_t& plc) {
  if (text == nullptr) return false;
  auto number = [](const char*& p, std::int32_t& out) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      v = v * 10 + (*p++ - '0');
      // Tested after each digit, so v is at most ten times INT32_MAX plus 9 before the loop ends
      // and the long long cannot overflow, however long the text.
      if (v > INT32_MAX) return false;
    }
    out = static_cast<std::int32_t>(v);
    return true;
  };
  const char* p = text;
  std::int32_t d = 0, n = 0;
  // The order of the tests matters: the step over the dot happens within the comparison. When the
  // text ends after the first number, the comparison fails on the terminator and nothing behind it
  // is read.
  if (!number(p, d) || *p++ != '.' || !number(p, n)) return false;
  while (*p == ' ') ++p;
  if (*p != '\0') return false;
  device = d;
  plc = n;
  return true;
}

OpcSettings* OpcData::GetOpcSettings() { return IsAllocated() ? &m_Settings : nullptr; }

OpcDeviceMonitor* OpcData::GetOpcDeviceMonitor(std::int32_t device) {
  if (device < 0 || device >= m_Count) return nullptr;
  return &m_Monitors[static_cast<std::size_t>(device)];
}

// A slot is occupied when it was entered since the last save (New) or came from the file or a save
// (Stored). The labels, the searches and the demo client's list leave out all other slots.
bool OpcData::InUse(std::int32_t index) const {
  const OpcConnRecord* r = GetOpcConnAt(index);
  return r != nullptr && (r->New != 0 || r->Stored != 0);
}

std::string OpcData::GetOpcConnLabel(std::int32_t index, bool onlyWithoutPartner) const {
  if (!InUse(index)) return {};
  const OpcConnRecord& r = *GetOpcConnAt(index);
  if (onlyWithoutPartner && r.PrimaryPLC[0] != '\0') return {};
  const std::string name(r.Name, strnlen(r.Name, sizeof(r.Name)));
  // strnlen stops at the field's end, since a record copied in by SetOpcConnAt may fill a text to
  // its last byte. An unnamed connection of device 2 and PLC 3 gets the label "2.3".
  return name.empty() ? DeviceLabel(OpcConnDevice(index), OpcConnPlc(index)) : name;
}

std::string OpcData::GetOpcConnPrimaryPlc(std::int32_t index) const {
  if (!InUse(index)) return {};
  const OpcConnRecord& r = *GetOpcConnAt(index);
  return std::string(r.PrimaryPLC, strnlen(r.PrimaryPLC, sizeof(r.PrimaryPLC)));
}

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
  // Free slots yield an empty text for both kinds of search, so an empty search text would find
  // the first of them instead of nothing.
  if (text.empty()) return -1;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(m_Conns.size()); ++i) {
    // Callers can leave out two slots, such as the one being edited; -1 leaves out none, as the
    // indexes start at 0.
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

// A pair out of range counts as unchanged, so the loops over devices and PLCs need no error path.
bool OpcData::IsOpcConnChanged(std::int32_t device, std::int32_t plc) const {
  const std::int32_t i = OpcConnIndex(device, plc);
  if (i < 0) return false;
  return !Same(m_Conns[static_cast<std::size_t>(i)], m_SavedConns[static_cast<std::size_t>(i)]);
}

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
  // The same directory keeps the document in memory, and a file changed on disk meanwhile is not
  // read again. The comparison is by text: another spelling of the same directory loads it anew.
  if (m_Doc && paraDir == m_DocDir) return true;
  m_DocDir = paraDir;
  m_DocPath = (fs::path(paraDir) / kOpcConfigFileName).string();
  m_Doc = std::make_unique<TiXmlDocument>();
  // The nesting is checked before the parse because TinyXML descends recursively, and a very
  // deeply nested file could exhaust the stack. A file that fails the check goes the same way as
  // one that does not parse.
  const bool nested = xmlscan::FileNestingWithin(m_DocPath);
  if (nested && m_Doc->LoadFile(m_DocPath.c_str())) return true;
  std::error_code ec;
  if (fs::exists(m_DocPath, ec)) {
    // A damaged file is kept beside, never overwritten by the defaults.
    std::string aside;
    // The names tried are the path with ".damaged", then ".damaged2" and so on up to
    // ".damaged100"; the first one not taken ends the loop.
    for (int n = 1; n <= kMaxAsideNames && aside.empty(); ++n) {
      const std::string candidate = m_DocPath + ".damaged" + (n > 1 ? std::to_string(n) : "");
      if (!fs::exists(candidate, ec)) aside = candidate;
    }
    // The comma runs the rename and then tests ec, as the rename itself returns nothing. With no
    // free name the rename is not tried. In both cases the damaged file stays in place and no
    // defaults are written.
    if (aside.empty() || (fs::rename(m_DocPath, aside, ec), ec)) {
      m_Messages.Show(m_Texts.Translate("gantreutil_error_write_defaults"),
                      m_Texts.Translate(kCaptionErrorKey), MessageKind::Error);
      // A document that failed to load may hold a part of the file. The empty one in its place
      // makes ReadDocument find no root and leave the presets.
      m_Doc = std::make_unique<TiXmlDocument>();
      return false;
    }
    m_Messages.Show(m_Texts.Translate("opc_para_file_damaged_moved") + "\n" + aside,
                    m_Texts.Translate(kCaptionErrorKey), MessageKind::Error);
  }
  if (!m_Utility.WriteDefaults2XML(m_DocPath.c_str()))
    m_Messages.Show(m_Texts.Translate("gantreutil_error_write_defaults"),
                    m_Texts.Translate(kCaptionErrorKey), MessageKind::Error);
  m_Doc = std::make_unique<TiXmlDocument>();
  // If the defaults could not be written or read, the document stays empty and the function still
  // returns true; the presets of AllocOpcData then stand.
  if (xmlscan::FileNestingWithin(m_DocPath)) m_Doc->LoadFile(m_DocPath.c_str());
  return true;
}

// Needs m_Doc and the allocated records. The values are read over what the records hold, so an
// absent or unreadable attribute keeps its preset. Nothing is compared or marked as saved here;
// ReloadOpcConfigFile does that afterwards.
void OpcData::ReadDocument() {
  const TiXmlElement* root = m_Doc->FirstChildElement("Telvar");
  const TiXmlElement* trace = Find(root, "Trace");
  OpcSettings& s = m_Settings;
  ReadText(trace, "Error", s.TraceError);
  ReadText(trace, "Warning", s.TraceWarning);
  ReadText(trace, "Info", s.TraceInfo);
  ReadText(trace, "Debug", s.TraceDebug);
  const TiXmlElement* traceFile = Find(trace, "TraceFile");
  ReadFlag(traceFile, "Enable", s.TraceFileEnable);
  ReadText(traceFile, "Name1", s.TraceFileName);
  ReadUnsigned(traceFile, "MaxSize", s.TraceFileMaxSize);
  ReadUnsigned(traceFile, "MaxBackups", s.TraceFileMaxBackups);
  const TiXmlElement* settings = Find(root, "Settings");
  ReadFlag(settings, "CreateItemsFromSyntax", s.CreateItemsFromSyntax);
  ReadFlag(settings, "ProvideDefaultItems", s.ProvideDefaultItems);
  ReadFlag(settings, "AllowChangeOpState", s.AllowChangeOpState);
  ReadFlag(settings, "OldArraySymbolSyntax", s.OldArraySymbolSyntax);
  ReadChar(settings, "NamespaceDelimiter", s.NamespaceDelimiter);
  ReadChar(settings, "DotReplacement", s.DotReplacement);
  const TiXmlElement* identity = Find(settings, "Identity");
  ReadInt(identity, "HTTPPort", s.HTTPPort);
  ReadText(identity, "AdministratorPassword", s.AdministratorPassword);
  ReadText(identity, "OperatorPassword", s.OperatorPassword);
  ReadInt(identity, "TunnelIPPort", s.TunnelIPPort);
  ReadText(identity, "TunnelUserName", s.TunnelUserName);
  ReadText(identity, "TunnelPassword", s.TunnelPassword);
  ReadFlag(identity, "UseSecondIdentity", s.UseSecondIdentity);
  ReadFlag(Find(settings, "SystemItems"), "ProvideSystemItems", s.ProvideSystemItems);
  ReadText(Find(settings, "AliasFile"), "Path", s.AliasFile);
  ReadText(Find(settings, "Server"), "URL", s.ServerURL);
  // m_Brand is an index into the registry key tables used further down. An address that matches
  // none of the three leaves the brand as it was.
  for (int b = 0; b < kOpcBrandCount; ++b)
    if (EqualNoCase(s.ServerURL, kBrandServerUrls[b])) m_Brand = b;
  for (const TiXmlElement* item = settings == nullptr ? nullptr : settings->FirstChildElement("Item");
       item != nullptr; item = item->NextSiblingElement("Item")) {
    const char* id = item->Attribute("ID");
    if (id != nullptr && *id != '\0') m_Items.emplace_back(id);
  }
  const TiXmlElement* devices = Find(root, "Devices");
  for (const TiXmlElement* dev = devices == nullptr ? nullptr : devices->FirstChildElement("Device");
       dev != nullptr; dev = dev->NextSiblingElement("Device")) {
    std::int32_t devNr = -1;
    ReadInt(dev, "DevNr", devNr);
    // The preset -1 also turns away a device without a readable number. Devices beyond the
    // allocated count are not loaded, but their elements remain in m_Doc and are written back
    // unchanged.
    if (devNr < 0 || devNr >= m_Count) continue;
    OpcDeviceMonitor& m = m_Monitors[static_cast<std::size_t>(devNr)];
    ReadFlag(dev, "ScanBus", m.ScanBus);
    ReadFlag(dev, "MonOn", m.MonOn);
    ReadInt(dev, "MonReconnectTimeout", m.MonReconnectTimeout);
    const TiXmlElement* plcs = Find(dev, "PLCs");
    for (const TiXmlElement* plc = plcs == nullptr ? nullptr : plcs->FirstChildElement("PLC");
         plc != nullptr; plc = plc->NextSiblingElement("PLC")) {
      std::int32_t plcNr = -1;
      ReadInt(plc, "PLCNr", plcNr);
      OpcConnRecord* r = GetOpcConn(devNr, plcNr);
      if (r == nullptr) continue;
      // Starts from the presets and not from the slot's former content, so an attribute missing
      // from this PLC element cannot keep an older value.
      DefaultRecord(*r);
      ReadText(plc, "Name", r->Name);
      ReadInt(plc, "RackNr", r->RackNr);
      ReadInt(plc, "SlotNr", r->SlotNr);
      ReadFlag(plc, "Primary", r->Primary);
      ReadInt(plc, "TimeSYNC", r->TimeSYNC);
      ReadText(Find(plc, "AliasFile"), "Path", r->AliasFile);
      const TiXmlElement* project = Find(plc, "STEP7Project");
      ReadText(project, "Path", r->ProjectPath);
      ReadText(project, "Program", r->ProjectProgram);
      ReadText(Find(plc, "Redundancy"), "PrimaryPLC", r->PrimaryPLC);
      const TiXmlElement* options = Find(plc, "Options");
      ReadInt(options, "MaxCacheAge", r->MaxCacheAge);
      ReadInt(options, "MaxReadReqGap", r->MaxReadReqGap);
      // Set last, once the entry is read: from here on InUse counts the slot, which was free
      // before.
      r->Stored = 1;
    }
  }
}

bool OpcData::ReloadOpcConfigFile(const std::string& paraDir) {
  if (!m_OpcMode) return true;
  if (!IsAllocated()) return false;
  if (!m_Doc || paraDir != m_DocDir) {
    // Another directory: its own file, read over the defaults.
    const std::int32_t count = m_Count;
    const int brand = m_Brand;
    FreeOpcData();
    if (!AllocOpcData(count)) return false;
    m_Brand = brand;
  }
  // The result can be left aside because m_Doc is set in either case: after a failure it is an
  // empty document, and ReadDocument then changes nothing.
  LoadOpcConfigDocument(paraDir);
  ReadDocument();
  // The twins are taken after the read, so that nothing counts as changed right after a load.
  m_SavedConns = m_Conns;
  m_SavedMonitors = m_Monitors;
  m_SavedSettings = m_Settings;
  return true;
}

bool OpcData::WriteOpcConfigFile() {
  if (!m_OpcMode) return true;
  if (!IsAllocated() || !m_Doc) return false;
  // Changes go into a copy, which replaces the document only once saved.
  TiXmlDocument doc(*m_Doc);
  bool ok = true;
  bool hasDeclaration = false;
  // A declaration belongs before the root element, and InsertEndChild only appends. It is
  // therefore added only when the root is missing as well and no declaration is there yet.
  for (const TiXmlNode* n = doc.FirstChild(); n != nullptr; n = n->NextSibling())
    hasDeclaration = hasDeclaration || n->ToDeclaration() != nullptr;
  TiXmlElement* root = doc.FirstChildElement("Telvar");
  if (root == nullptr) {
    if (!hasDeclaration) doc.InsertEndChild(TiXmlDeclaration("1.0", "ISO-8859-1", "yes"));
    root = Child(&doc, "Telvar");
  }
  if (root == nullptr) ok = false;

  // The settings are written as one group when any byte of them differs. Child creates the missing
  // elements first, and no attribute is touched unless all six are there.
  if (ok && IsOpcSettingsChanged()) {
    const OpcSettings& s = m_Settings;
    TiXmlElement* trace = Child(root, "Trace");
    TiXmlElement* traceFile = Child(trace, "TraceFile");
    TiXmlElement* settings = Child(root, "Settings");
    TiXmlElement* identity = Child(settings, "Identity");
    TiXmlElement* systemItems = Child(settings, "SystemItems");
    TiXmlElement* alias = Child(settings, "AliasFile");
    if (trace == nullptr || traceFile == nullptr || settings == nullptr || identity == nullptr ||
        systemItems == nullptr || alias == nullptr) {
      ok = false;
    } else {
      WriteText(trace, "Error", s.TraceError);
      WriteText(trace, "Warning", s.TraceWarning);
      WriteText(trace, "Info", s.TraceInfo);
      WriteText(trace, "Debug", s.TraceDebug);
      WriteFlag(traceFile, "Enable", s.TraceFileEnable);
      WriteText(traceFile, "Name1", s.TraceFileName);
      WriteUnsigned(traceFile, "MaxSize", s.TraceFileMaxSize);
      WriteUnsigned(traceFile, "MaxBackups", s.TraceFileMaxBackups);
      WriteFlag(settings, "CreateItemsFromSyntax", s.CreateItemsFromSyntax);
      WriteFlag(settings, "ProvideDefaultItems", s.ProvideDefaultItems);
      WriteFlag(settings, "AllowChangeOpState", s.AllowChangeOpState);
      WriteFlag(settings, "OldArraySymbolSyntax", s.OldArraySymbolSyntax);
      WriteChar(settings, "NamespaceDelimiter", s.NamespaceDelimiter);
      WriteChar(settings, "DotReplacement", s.DotReplacement);
      WriteInt(identity, "HTTPPort", s.HTTPPort);
      WriteText(identity, "AdministratorPassword", s.AdministratorPassword);
      WriteText(identity, "OperatorPassword", s.OperatorPassword);
      WriteInt(identity, "TunnelIPPort", s.TunnelIPPort);
      WriteText(identity, "TunnelUserName", s.TunnelUserName);
      WriteText(identity, "TunnelPassword", s.TunnelPassword);
      WriteFlag(systemItems, "ProvideSystemItems", s.ProvideSystemItems);
      WriteText(alias, "Path", s.AliasFile);
    }
  }

  // The records as they will be once the file is saved.
  std::vector<OpcConnRecord> after = m_Conns;
  for (std::int32_t d = 0; ok && d < m_Count; ++d) {
    const bool monitorChanged = IsOpcDeviceMonitorChanged(d);
    const bool connsChanged = IsOpcDeviceConnsChanged(d);
    // A device without changes is skipped before any element is created for it, so its part of the
    // file stays as it was read.
    if (!monitorChanged && !connsChanged) continue;
    TiXmlElement* devices = Child(root, "Devices");
    if (devices == nullptr) {
      ok = false;
      break;
    }
    TiXmlElement* dev = FindNumbered(devices, "Device", "DevNr", d);
    if (dev == nullptr) {
      TiXmlNode* added = devices->InsertEndChild(TiXmlElement("Device"));
      dev = added == nullptr ? nullptr : added->ToElement();
      if (dev == nullptr) {
        ok = false;
        break;
      }
      // A new element needs its number at once: FindNumbered and the next load recognise the
      // device by it.
      WriteInt(dev, "DevNr", d);
    }
    if (monitorChanged) {
      const OpcDeviceMonitor& m = m_Monitors[static_cast<std::size_t>(d)];
      WriteFlag(dev, "MonOn", m.MonOn);
      WriteInt(dev, "MonReconnectTimeout", m.MonReconnectTimeout);
    }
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
      if (r.Deleted != 0) {
        // The element is missing when a connection was entered and deleted again before a save;
        // then only the marks remain to be cleared. With all three at 0 the slot is free again.
        if (plc != nullptr) plcs->RemoveChild(plc);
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
      const std::string name(r.Name, strnlen(r.Name, sizeof(r.Name)));
      WriteText(plc, "Name", name.c_str());
      // The attributes go only when both numbers are -1. With rack 0 and slot -1 both are written,
      // the -1 included.
      if (r.RackNr == kDefaultRackSlot && r.SlotNr == kDefaultRackSlot) {
        plc->RemoveAttribute("RackNr");
        plc->RemoveAttribute("SlotNr");
      } else {
        WriteInt(plc, "RackNr", r.RackNr);
        WriteInt(plc, "SlotNr", r.SlotNr);
      }
      WriteFlag(plc, "Primary", r.Primary);
      WriteInt(plc, "TimeSYNC", r.TimeSYNC);
      TiXmlElement* alias = Child(plc, "AliasFile");
      TiXmlElement* project = Child(plc, "STEP7Project");
      TiXmlElement* redundancy = Child(plc, "Redundancy");
      TiXmlElement* options = Child(plc, "Options");
      if (alias == nullptr || project == nullptr || redundancy == nullptr || options == nullptr) {
        ok = false;
        break;
      }
      char text[kOpcPathSize + 1];
      // The precision limits the read to the field's size, so a text without terminator is cut at
      // its end. Each call overwrites the same buffer; the result must go into its attribute,
      // which keeps a copy, before the next call.
      auto field = [&text](const char* f, std::size_t size) {
        std::snprintf(text, sizeof(text), "%.*s", static_cast<int>(size), f);
        return text;
      };
      WriteText(alias, "Path", field(r.AliasFile, sizeof(r.AliasFile)));
      WriteText(project, "Path", field(r.ProjectPath, sizeof(r.ProjectPath)));
      WriteText(project, "Program", field(r.ProjectProgram, sizeof(r.ProjectProgram)));
      WriteText(redundancy, "PrimaryPLC", field(r.PrimaryPLC, sizeof(r.PrimaryPLC)));
      WriteInt(options, "MaxCacheAge", r.MaxCacheAge);
      WriteInt(options, "MaxReadReqGap", r.MaxReadReqGap);
      // The marks change in the copy only. If a later step or the save fails, m_Conns still shows
      // which connections are new or deleted.
      after[i].New = after[i].Deleted = 0;
      after[i].Stored = 1;
    }
  }

  if (ok) ok = doc.SaveFile(m_DocPath.c_str());
  // On failure the document, the records and their twins are all left as they were, so everything
  // still counts as changed and the next call tries the same changes again.
  if (!ok) {
    m_Messages.Show(m_Texts.Translate("opc_para_error_write_failed"),
                    m_Texts.Translate(kCaptionErrorKey), MessageKind::Error);
    return false;
  }
  *m_Doc = doc;
  // The records take over the cleared marks before the twin is copied from them; the other way
  // round, the connections just written would count as changed.
  m_Conns = after;
  m_SavedConns = m_Conns;
  m_SavedMonitors = m_Monitors;
  m_SavedSettings = m_Settings;
  return true;
}

// The answer is worked out once: m_DemoClientKnown is negative while unknown, then 0 or 1, and a
// later installation is not noticed. The configuration should be loaded before the first call, as
// m_Brand selects the registry keys.
bool OpcData::IsDemoClientInstalled(const std::string& programDir) {
  if (m_DemoClientKnown >= 0) return m_DemoClientKnown == 1;
  m_DemoClient.clear();
  const std::string demoDir = InstDir(kDemoClientKeys[m_Brand]);
  // When the demo client has its own registry entry, only that directory is searched. The server's
  // directory, or programDir if the server has no entry either, serves only when there is none.
  if (!demoDir.empty()) {
    const fs::path p = fs::path(demoDir) / kDemoClientProgram;
    if (IsFile(p)) m_DemoClient = p.string();
  } else {
    std::string serverDir = InstDir(kOpcServerKeys[m_Brand]);
    if (serverDir.empty()) serverDir = programDir;
    for (const fs::path& p : {fs::path(serverDir) / kDemoClientProgram,
                              fs::path(serverDir) / "OPCDemoClient" / kDemoClientProgram})
      if (m_DemoClient.empty() && IsFile(p)) m_DemoClient = p.string();
  }
  m_DemoClientKnown = m_DemoClient.empty() ? 0 : 1;
  return m_DemoClientKnown == 1;
}

bool OpcData::StartDemoClient(const std::string& programDir,
                              const std::vector<std::string>& args) {
  // The check must come first, because it fills m_DemoClient with the path that is started.
  return IsDemoClientInstalled(programDir) && platform::StartDetached(m_DemoClient, args);
}

namespace {
// A missing file and a file without version information both give the translated text that the
// version cannot be found out, so callers get a text to show in either case.
std::string ProgramVersion(const std::string& folder, const char* program,
                           const Translator& texts) {
  const fs::path file = fs::path(folder) / program;
  if (IsFile(file))
    if (const auto v = platform::FixedFileVersion(file.string())) {
      char text[32];
      std::snprintf(text, sizeof(text), "%d.%d.%d.%d", (*v)[0], (*v)[1], (*v)[2], (*v)[3]);
      return text;
    }
  return texts.Translate("version_nicht_feststellbar");
}
}  // namespace

// The first result is kept, the text for an unknown version included, so later calls with another
// programDir do not search again. GetOpcServiceVersion works the same way for its own program in
// the same directory.
std::string OpcData::GetOpcServerVersion(const std::string& programDir) {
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

// Builds the file in memory for both WriteDemoClientFile overloads. Child passes null on, so one
// test after each chain covers all its levels, and null is returned when an element could not be
// created.
std::unique_ptr<TiXmlDocument> OpcData::DemoClientDocument() const {
  auto doc = std::make_unique<TiXmlDocument>();
  doc->InsertEndChild(TiXmlDeclaration("1.0", "ISO-8859-1", "yes"));
  TiXmlElement* root = Child(doc.get(), "OPCToolboxDemoClient");
  TiXmlElement* session = Child(Child(root, "Sessions"), "Session");
  if (session == nullptr) return nullptr;
  const std::string url(m_Settings.ServerURL, strnlen(m_Settings.ServerURL, kOpcPathSize));
  session->SetAttribute("URL", url.c_str());
  TiXmlElement* items = Child(Child(Child(session, "Subscriptions"), "Subscription"), "Items");
  if (items == nullptr) return nullptr;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(m_Conns.size()); ++i) {
    if (!InUse(i)) continue;
    // Each connection in use is combined with each item ID of the file: the label "Press" and the
    // ID "DB1" give "Press/DB1".
    const std::string prefix = GetOpcConnLabel(i, false) + "/";
    for (const std::string& id : m_Items) {
      const std::string full = prefix + id;
      bool found = false;
      for (const TiXmlElement* e = items->FirstChildElement("Item"); e != nullptr && !found;
           e = e->NextSiblingElement("Item"))
        found = e->Attribute("ID") != nullptr && full == e->Attribute("ID");
      // IDs already in the list are skipped, so a repeated item ID or two connections with the
      // same label yield a single entry.
      if (found) continue;
      TiXmlElement item("Item");
      item.SetAttribute("ID", full.c_str());
      items->InsertEndChild(item);
    }
  }
  return doc;
}

bool OpcData::WriteDemoClientFile(const std::string& path) const {
  const std::unique_ptr<TiXmlDocument> doc = DemoClientDocument();
  return doc != nullptr && doc->SaveFile(path.c_str());
}

bool OpcData::WriteDemoClientFile(std::FILE* file) const {
  if (file == nullptr) return false;
  const std::unique_ptr<TiXmlDocument> doc = DemoClientDocument();
  if (doc == nullptr) return false;
  // The document's own save reports no write error: the stream tells.
  doc->Print(file);
  // The flush comes first, as buffered data may fail only when it is really written; ferror then
  // also reports an error from an earlier write. The stream stays open and belongs to the caller.
  return std::fflush(file) == 0 && std::ferror(file) == 0;
}

}  // namespace config
