/*
 * Lists the access points and finds the protocol code of one, with a pair of functions for each
 * store, registry and XML. Both stores have the same shape: an access point's entry gives a class
 * and a logical device, and the device's own entry gives the layer-4 protocol. A listing filters
 * the entries by class and protocol and has NameList pack the rest into the caller's buffer. A
 * protocol query opens one entry and decides by its class, turning to the device's protocol for L2
 * and H1. The public entry points ask Chosen, which keeps the store choice in a shared atomic
 * until it is reset.
 */
#include "config/model/access_points.h"

#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/result_codes.h"
#include "base/xml_nesting.h"
#include "platform/env.h"
#include "platform/module.h"
#include "platform/narrow_text.h"
#include "platform/registry.h"
#include "platform/wow64.h"

namespace config {
namespace {

namespace fs = std::filesystem;
using platform::RegKey;
using platform::RegStatus;

// Each subkey is one access point; its LogDevice value names the subkey of LogDevices that
// describes the device.
constexpr const char* kLogNamesKey = "SOFTWARE\\SIEMENS\\SINEC\\LogNames";
constexpr const char* kLogDevicesKey = "SOFTWARE\\SIEMENS\\SINEC\\LogDevices";
constexpr const char* kDataVariable = "Simatic_OAM_DATA";
constexpr std::size_t kDataFolderChars = 260;
// The limits count an ending NUL: a class or protocol keeps at most 127 characters, a device name
// 255.
constexpr std::size_t kClassBytes = 128;
constexpr std::size_t kLogDeviceBytes = 256;
constexpr std::size_t kProtocolBytes = 128;
constexpr char kNameSeparator = '\t';
const trl::Result kNoDataFolder = trl::TRL_ERR_BOARD;  // 0xFFF0000E

// 0xFFF0000E comes out as -1048562, so it cannot be taken for a byte count, which is never
// negative, or for kProtocolUnknown (-1).
std::int32_t AsResult(trl::Result r) { return static_cast<std::int32_t>(r); }

// Class names and protocols compare with case ignored for letters of their
// own, not for the trail byte of a double-byte character.
std::string Folded(const std::string& s) { return platform::LowerPathLetters(s); }

bool EqualNoCase(const std::string& a, const char* b) { return Folded(a) == Folded(b); }

// What a class asks of an access point before it is listed: Skip drops it, Counts takes it by its
// class, ProtocolTest also wants an admitted layer-4 protocol. The last two both need a logical
// device that exists.
enum class ClassTest { Skip, Counts, ProtocolTest };

ClassTest TestClass(const std::string& cpType) {
  const std::string c = Folded(cpType);
  if (c == "l2") return ClassTest::ProtocolTest;
  // The four names must match as a whole, but "mpi" may stand anywhere in the class.
  if (c == "h1" || c == "ppi" || c == "auto_pro" || c == "kbus" ||
      platform::FindPathText(c, "mpi") != std::string::npos)
    return ClassTest::Counts;
  return ClassTest::Skip;
}

// Keep in step with ProtocolCode: a name admitted here but unknown there would list an L2 access
// point whose code is kProtocolOther.
bool AdmittedProtocol(const std::string& l4) {
  return EqualNoCase(l4, "S7") || EqualNoCase(l4, "ISO") || EqualNoCase(l4, "TCPIP");
}

std::int32_t ProtocolCode(const std::string& l4) {
  if (EqualNoCase(l4, "S7")) return kProtocolS7;
  if (EqualNoCase(l4, "ISO")) return kProtocolIso;
  if (EqualNoCase(l4, "TCPIP")) return kProtocolTcpip;
  return kProtocolOther;
}

// These classes fix their protocol without a device lookup. L2 and H1 do not, so the callers
// handle them first; here they would give kProtocolUnknown.
std::int32_t ProtocolOfClass(const std::string& cpType) {
  const std::string c = Folded(cpType);
  if (platform::FindPathText(c, "mpi") != std::string::npos || c == "auto_pro" || c == "kbus") return kProtocolS7;
  if (c == "ppi") return kProtocolPpi;
  return kProtocolUnknown;
}

// A name that may become one key name or one file name: not empty, no
// separator, not "." or "..".
bool PlainComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         platform::FindPathChar(name, "\\/") == std::string::npos;
}

// A name that may become one registry key name: not empty, no "\\" (a
// "/" is an ordinary character there).
bool KeyName(const std::string& name) {
  return !name.empty() && platform::FindPathChar(name, "\\") == std::string::npos;
}

// The list the callers' buffer receives.
class NameList {
 public:
  // The caller must already have refused a null buffer and a size below 1: a negative size would
  // become a huge count in memset.
  NameList(char* buffer, std::int32_t size) : m_Buffer(buffer), m_Size(size) {
    std::memset(buffer, 0, static_cast<std::size_t>(size));
  }
  void Append(const std::string& name, const std::string& device) {
    const std::string entry = name + kNameSeparator + device;
    const auto len = static_cast<std::int64_t>(entry.size());
    // The 1 is the entry's NUL, and >= keeps one more zero byte free, so the list ends in an empty
    // string. With size 10 and entries of 3 characters, two go in (4 and 8 are below 10) and the
    // third, needing 12, is dropped. A later, shorter entry is still tried.
    if (len + m_Used + 1 >= m_Size) return;
    std::memcpy(m_Buffer + m_Used, entry.c_str(), entry.size() + 1);
    m_Used += static_cast<std::int32_t>(len) + 1;
  }
  std::int32_t Used() const { return m_Used; }

 private:
  char* m_Buffer;
  std::int32_t m_Size;
  std::int32_t m_Used = 0;
};

// ---- registry store ----

// A text value, up to its first NUL, cut to limit - 1 bytes; nullopt when
// missing.
std::optional<std::string> RegText(const RegKey& key, const char* name, std::size_t limit) {
  platform::RegValue v;
  if (key.GetValue(name, v) != RegStatus::Ok) return std::nullopt;
  std::string s(v.data.begin(), v.data.end());
  // Registry texts may be stored without their NUL; find then gives npos and substr keeps the
  // whole value.
  s = s.substr(0, s.find('\0'));
  // The limit must be at least 1, or the subtraction wraps around and nothing is cut.
  if (s.size() > limit - 1) s.resize(limit - 1);
  return s;
}

// A bad name, a missing key and a missing value all give nullopt; an empty value gives an empty
// text.
std::optional<std::string> RegL4Protocol(const std::string& device) {
  // The name becomes part of a key path: an empty one would lead to LogDevices itself, one with a
  // backslash to a key further down.
  if (!KeyName(device)) return std::nullopt;
  RegKey key;
  if (RegKey::Open(platform::RegRoot::LocalMachine, std::string(kLogDevicesKey) + "\\" + device,
                   platform::RegAccess::Read, key) != RegStatus::Ok)
    return std::nullopt;
  return RegText(key, "L4_Protocol", kProtocolBytes);
}

bool RegLogDeviceExists(const std::string& device) {
  if (!KeyName(device)) return false;
  RegKey key;
  return RegKey::Open(platform::RegRoot::LocalMachine,
                      std::string(kLogDevicesKey) + "\\" + device, platform::RegAccess::Read,
                      key) == RegStatus::Ok;
}

// ---- XML store ----

std::optional<std::string> DataFolder() {
  auto f = platform::GetEnv(kDataVariable);
  if (!f) return std::nullopt;
  if (f->size() > kDataFolderChars) f->resize(kDataFolderChars);
  return f;
}

bool LoadXml(TiXmlDocument& doc, const fs::path& path) {
  // The nesting check has to come before LoadFile: TinyXML parses nested elements by recursion, so
  // a very deep file could exhaust the stack.
  const std::string p = platform::NarrowPath(path);
  return !p.empty() && xmlscan::FileNestingWithin(p) && doc.LoadFile(p.c_str());
}

// The value of the first "Parameter" whose "Name" is the name (case
// ignored); "-" and a missing value are empty.
std::string Parameter(const TiXmlElement* element, const char* name, std::size_t limit) {
  // Accepting null lets callers chain their element lookups without testing the last one.
  if (element == nullptr) return {};
  for (const TiXmlElement* p = element->FirstChildElement("Parameter"); p != nullptr;
       p = p->NextSiblingElement("Parameter")) {
    const TiXmlElement* n = p->FirstChildElement("Name");
    const char* text = n == nullptr ? nullptr : n->GetText();
    // The first match ends the search even when its value is missing; a later parameter of the
    // same name is not looked at.
    if (text == nullptr || !EqualNoCase(text, name)) continue;
    const TiXmlElement* v = p->FirstChildElement("Value");
    const char* value = v == nullptr ? nullptr : v->GetText();
    std::string out = value == nullptr ? std::string() : std::string(value);
    if (out == "-") out.clear();
    if (out.size() > limit - 1) out.resize(limit - 1);
    return out;
  }
  return {};
}

// The file of a name in a store folder: ".XML", or ".xml" where names are
// case-sensitive and only that one exists.
fs::path StoreFile(const fs::path& folder, const std::string& encoded) {
  const fs::path upper = folder / platform::PathFromNarrow(encoded + ".XML");
  std::error_code ec;
  if (fs::exists(upper, ec)) return upper;
  const fs::path lower = folder / platform::PathFromNarrow(encoded + ".xml");
  // With neither file there the ".XML" path goes back; loading it then fails, which the callers
  // treat as a missing entry.
  return fs::exists(lower, ec) ? lower : upper;
}

struct XmlAccessPoint {
  std::string logDevice;
  std::string cpType;
};

// Reads the device and class from "Parameters" directly below the root. Both must be present,
// unlike in the registry listing, which still considers an entry without a class.
std::optional<XmlAccessPoint> ReadLogName(const fs::path& file) {
  TiXmlDocument doc;
  if (!LoadXml(doc, file)) return std::nullopt;
  const TiXmlElement* root = doc.RootElement();
  const TiXmlElement* params = root == nullptr ? nullptr : root->FirstChildElement("Parameters");
  if (params == nullptr) return std::nullopt;
  XmlAccessPoint ap{Parameter(params, "LogDevice", kLogDeviceBytes),
                    Parameter(params, "CP_TYPE", kClassBytes)};
  if (ap.logDevice.empty() || ap.cpType.empty()) return std::nullopt;
  return ap;
}

// Loads the logical device's file; nullopt when it does not load, else its
// layer-4 protocol (empty when none).
std::optional<std::string> XmlL4Protocol(const fs::path& dataFolder, const std::string& device) {
  const std::string encoded = EncodeAccessPointName(device);
  // Encoding leaves backslashes and dots as they are, so the encoded name still has to be tested
  // before it joins a path.
  if (!PlainComponent(encoded)) return std::nullopt;
  TiXmlDocument doc;
  if (!LoadXml(doc, StoreFile(dataFolder / "data" / "LogDevices", encoded))) return std::nullopt;
  const TiXmlElement* root = doc.RootElement();
  const TiXmlElement* bus = root == nullptr ? nullptr : root->FirstChildElement("Busparameter");
  const TiXmlElement* local = bus == nullptr ? nullptr : bus->FirstChildElement("LocalSettings");
  return Parameter(local, "L4_Protocol", kProtocolBytes);
}

bool HasXmlExtension(const fs::path& p) { return EqualNoCase(platform::NarrowPath(p.extension()), ".xml"); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class Variant { Unchosen, Registry, Xml };
std::atomic<Variant> g_Variant{Variant::Unchosen};

// Threads that meet in the first call work out the same answer, since a process does not change
// its WOW64 state, so storing it twice does no harm.
Variant Chosen() {
  Variant v = g_Variant;
  if (v == Variant::Unchosen) {
    v = platform::IsWow64() ? Variant::Xml : Variant::Registry;
    g_Variant = v;
  }
  return v;
}

}  // namespace

std::string EncodeAccessPointName(const std::string& name) {
  static constexpr const char* kEncoded = "%*/:<>?";
  std::string out;
  for (char c : name) {
    // strchr also finds the set's own ending NUL, so a NUL character has to be excluded first.
    if (c != '\0' && std::strchr(kEncoded, c) != nullptr) {
      // Room for "#", two digits and the NUL: ":" becomes "#3a", "%" becomes "#25".
      char hex[4];
      std::snprintf(hex, sizeof(hex), "#%02x", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string DecodeAccessPointFileName(const std::string& fileName) {
  std::string out;
  for (std::size_t i = 0; i < fileName.size(); ++i) {
    // A "#" without two hex digits behind it is copied as it stands. "A#2fB.XML" becomes "A/B.XML"
    // here and "A/B" once the extension is gone.
    if (fileName[i] == '#' && i + 2 < fileName.size() && HexValue(fileName[i + 1]) >= 0 &&
        HexValue(fileName[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(fileName[i + 1]) * 16 + HexValue(fileName[i + 2]));
      i += 2;
    } else {
      out += fileName[i];
    }
  }
  // Cutting at the last dot keeps dots inside the name: "A.B.XML" gives "A.B".
  const std::size_t dot = out.rfind('.');
  if (dot != std::string::npos) out.resize(dot);
  return out;
}

std::int32_t TRL_GetPCCPConnNames_Reg(char* buffer, std::int32_t size) {
  if (buffer == nullptr || size <= 0) return AsResult(trl::TRL_ERR_BAD_PARAM);
  NameList list(buffer, size);
  RegKey names;
  // A missing key counts as an empty list, whereas the XML listing reports a missing data folder
  // as an error.
  if (RegKey::Open(platform::RegRoot::LocalMachine, kLogNamesKey, platform::RegAccess::Read,
                   names) != RegStatus::Ok)
    return 0;
  std::string sub;
  // The index also moves on past skipped entries; the first status other than Ok ends the list.
  for (std::uint32_t i = 0; names.EnumSubKey(i, sub) == RegStatus::Ok; ++i) {
    RegKey ap;
    if (names.OpenSubKey(sub, platform::RegAccess::Read, ap) != RegStatus::Ok) continue;
    const auto cpType = RegText(ap, "CP_Type", kClassBytes);
    // An entry without a class is not dropped: like L2, it depends on its device's protocol.
    const ClassTest test = cpType ? TestClass(*cpType) : ClassTest::ProtocolTest;
    if (test == ClassTest::Skip) continue;
    const std::string device = RegText(ap, "LogDevice", kLogDeviceBytes).value_or("");
    if (device.empty() || !RegLogDeviceExists(device)) continue;
    if (test == ClassTest::ProtocolTest) {
      const auto l4 = RegL4Protocol(device);
      if (!l4 || !AdmittedProtocol(*l4)) continue;
    }
    list.Append(sub, device);
  }
  return list.Used();
}

std::int32_t TRL_GetPCCPProtocol_Reg(const char* name) {
  if (name == nullptr || *name == '\0') return AsResult(trl::TRL_ERR_BAD_PARAM);
  RegKey names, ap;
  if (RegKey::Open(platform::RegRoot::LocalMachine, kLogNamesKey, platform::RegAccess::Read,
                   names) != RegStatus::Ok ||
      !KeyName(name) || names.OpenSubKey(name, platform::RegAccess::Read, ap) != RegStatus::Ok)
    return kProtocolUnknown;
  const auto cpType = RegText(ap, "CP_Type", kClassBytes);
  // Stricter than the listing, so an access point listed without a class gives kProtocolUnknown
  // here.
  if (!cpType) return kProtocolUnknown;
  const std::string c = Folded(*cpType);
  if (c == "l2" || c == "h1") {
    // A missing LogDevice becomes an empty name, which RegL4Protocol refuses, so the result is
    // kProtocolUnknown.
    const auto l4 = RegL4Protocol(RegText(ap, "LogDevice", kLogDeviceBytes).value_or(""));
    return l4 ? ProtocolCode(*l4) : kProtocolUnknown;
  }
  return ProtocolOfClass(c);
}

std::int32_t TRL_GetPCCPConnNames_XML(char* buffer, std::int32_t size) {
  if (buffer == nullptr || size <= 0) return AsResult(trl::TRL_ERR_BAD_PARAM);
  NameList list(buffer, size);
  const auto folder = DataFolder();
  // The buffer is already zeroed here, so it holds an empty list beside the error code.
  if (!folder) return AsResult(kNoDataFolder);
  const fs::path data = platform::PathFromNarrow(*folder);
  std::vector<fs::path> files;
  std::error_code ec;
  // The error-code forms report a missing or unreadable folder without throwing; the files
  // gathered up to then are still listed.
  for (fs::directory_iterator it(data / "data" / "LogNames", ec), end; !ec && it != end;
       it.increment(ec))
    if (HasXmlExtension(it->path())) files.push_back(it->path());
  // Directory order is unspecified. Sorting makes the list's order repeatable, and with it the
  // choice of entries that fit a small buffer.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    // A name the code page cannot spell: no narrow call opens its file.
    const std::string fileName = platform::NarrowPath(file.filename());
    if (fileName.empty()) continue;
    const auto ap = ReadLogName(file);
    if (!ap) continue;
    const ClassTest test = TestClass(ap->cpType);
    if (test == ClassTest::Skip) continue;
    // Read for the Counts classes too: a device file that loads is the proof that the device
    // exists.
    const auto l4 = XmlL4Protocol(data, ap->logDevice);
    if (!l4) continue;
    if (test == ClassTest::ProtocolTest && !AdmittedProtocol(*l4)) continue;
    list.Append(DecodeAccessPointFileName(fileName), ap->logDevice);
  }
  return list.Used();
}

std::int32_t TRL_GetPCCPProtocol_XML(const char* name) {
  if (name == nullptr || *name == '\0') return AsResult(trl::TRL_ERR_BAD_PARAM);
  const auto folder = DataFolder();
  if (!folder) return AsResult(kNoDataFolder);
  const fs::path data = platform::PathFromNarrow(*folder);
  const std::string encoded = EncodeAccessPointName(name);
  if (!PlainComponent(encoded)) return kProtocolUnknown;
  const auto ap = ReadLogName(StoreFile(data / "data" / "LogNames", encoded));
  if (!ap) return kProtocolUnknown;
  const std::string c = Folded(ap->cpType);
  if (c == "l2" || c == "h1") {
    const auto l4 = XmlL4Protocol(data, ap->logDevice);
    // A device file without a protocol gives an empty text and so kProtocolOther; a missing
    // registry value gives kProtocolUnknown.
    return l4 ? ProtocolCode(*l4) : kProtocolUnknown;
  }
  return ProtocolOfClass(c);
}

std::int32_t GetAccessPointNames(char* buffer, std::int32_t size) {
  return Chosen() == Variant::Xml ? TRL_GetPCCPConnNames_XML(buffer, size)
                                  : TRL_GetPCCPConnNames_Reg(buffer, size);
}

std::int32_t GetAccessPointProtocol(const char* name) {
  return Chosen() == Variant::Xml ? TRL_GetPCCPProtocol_XML(name) : TRL_GetPCCPProtocol_Reg(name);
}

void ResetAccessPointStoreChoice() { g_Variant = Variant::Unchosen; }

}  // namespace config
