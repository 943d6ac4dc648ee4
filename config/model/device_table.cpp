#include "config/model/device_table.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "base/result_codes.h"
#include "base/xml_nesting.h"
#include "params/device_file.h"
#include "params/para_path.h"
#include "params/para_types.h"
#include "params/xml_values.h"
#include "config/model/damaged_file.h"
#include "config/model/library_function_table.h"
#include "config/model/program_options.h"
#include "config/model/text_tables.h"
#include "platform/narrow_text.h"

namespace config {
namespace {

constexpr const char* kWriteFailedKey = "tarlin_para_error_write_failed";
constexpr const char* kReasonUnknownKey = "save_error_reason_unknown";
constexpr const char* kParaPathRefusedKey = "progconf_para_path_refused";
constexpr const char* kDamagedFilesKey = "tarlin_para_file_damaged";
constexpr const char* kDamagedMovedKey = "tarlin_para_file_damaged_moved";
constexpr const char* kDamagedKeptKey = "tarlin_para_file_damaged_kept";

// Why the store cannot read a device file: a key of the catalogues, and for
// an unknown device type the name the file gives.
struct FileFault {
  const char* key = nullptr;
  std::string detail;
};

// True when the file starts with a UTF-16 byte-order mark or holds a zero
// byte early on: a text of two-byte characters rather than a cut or broken
// one.
bool LooksLikeUtf16(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[512];
  in.read(head, sizeof head);
  const auto n = static_cast<std::size_t>(in.gcount());
  if (n >= 2 && ((head[0] == '\xFF' && head[1] == '\xFE') || (head[0] == '\xFE' && head[1] == '\xFF')))
    return true;
  return std::find(head, head + n, '\0') != head + n;
}

// The device type name of a file, fit for a message: printable ASCII only.
std::string ShownName(const char* text) {
  std::string shown;
  for (const char* c = text; *c != '\0'; ++c)
    shown += *c >= 0x20 && *c < 0x7F ? *c : '?';
  return shown;
}

// Reads the file as the store does (ReadDevice) and tells why it cannot:
// no key for a file it reads, and none for a missing file or a folder,
// which hold nothing to lose.
FileFault DeviceFileFault(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path file = platform::PathFromNarrow(path);
  if (!fs::is_regular_file(file, ec)) return {};
  if (!std::ifstream(file, std::ios::binary)) return {"tarlin_para_fault_unreadable", {}};
  TiXmlDocument doc;
  if (!xmlscan::FileNestingWithin(path) || !doc.LoadFile(path.c_str()))
    return {LooksLikeUtf16(file) ? "tarlin_para_fault_encoding" : "tarlin_para_fault_not_xml", {}};
  const TiXmlElement* root = doc.FirstChildElement("Tarlin");
  const TiXmlElement* device = root == nullptr ? nullptr : root->FirstChildElement("Device");
  if (device == nullptr) return {"tarlin_para_fault_no_device", {}};
  char name[260];
  if (Tarlin_Xml_GetString(device, "DevType", name, sizeof name) == nullptr)
    return {"tarlin_para_fault_no_devtype", {}};
  // "UNKNOWN" is what the store writes for a device without a type.
  if (Tarlin_Xml_DevTypeCode(name) < 0 &&
      Tarlin_Xml_CompareTrimmed(name, Tarlin_Xml_DevTypeName(kDeviceTypeNone), true) != 0)
    return {"tarlin_para_fault_unknown_devtype", ShownName(name)};
  return {};
}

std::uint8_t* BlockBytes(DeviceEntry& entry, const EntryBlock& block) {
  return reinterpret_cast<std::uint8_t*>(&entry) + block.offset;
}

// Where the project connection and routing lists lie in a type's block.
struct ListPlace {
  std::int32_t type;
  std::size_t projConn;
  std::size_t routing;
};
constexpr ListPlace kListPlaces[] = {
    {1, 2048, 2560}, {2, 176, 688},   {3, 176, 688},   {4, 176, 688},  {17, 176, 688},
    {5, 120, 632},   {6, 120, 632},   {7, 120, 632},   {18, 120, 632}, {9, 916, 1428},
    {10, 768, 1280}, {11, 4208, 4720}};
constexpr std::size_t kListBytes = 16 * sizeof(ProjectedConnEntry) + 16 * sizeof(RouteEntry);

const EntryBlock* BlockOfType(std::int32_t type) {
  for (const EntryBlock& b : kEntryBlocks)
    if (b.paraType == type) return &b;
  return nullptr;
}

const ListPlace* ListsOfType(std::int32_t type) {
  for (const ListPlace& p : kListPlaces)
    if (p.type == type) {
      const EntryBlock* b = BlockOfType(type);
      if (b == nullptr || p.projConn + kListBytes > static_cast<std::size_t>(b->size))
        return nullptr;
      return &p;
    }
  return nullptr;
}

}  // namespace

DeviceTable::DeviceTable(LibraryFunctionTable& library, ProgramOptions& options,
                         const TextTables& types, const Translator& texts, MessageSink& messages)
    : m_Library(library), m_Options(options), m_Types(types), m_Texts(texts),
      m_Messages(messages) {}

DeviceTable::~DeviceTable() = default;

std::int32_t DeviceTable::GetDeviceCount() const {
  // Never more than the tables hold.
  return m_Options.DeviceCountInEffect < m_Allocated ? m_Options.DeviceCountInEffect
                                                     : m_Allocated;
}

bool DeviceTable::ValidIndex(std::int32_t device) const {
  return device >= 0 && device < GetDeviceCount();
}

DeviceEntry* DeviceTable::GetDeviceEntry(std::int32_t device) {
  return ValidIndex(device) ? &m_Working[static_cast<std::size_t>(device)] : nullptr;
}

const DeviceEntry* DeviceTable::GetSavedEntry(std::int32_t device) const {
  return ValidIndex(device) ? &m_Saved[static_cast<std::size_t>(device)] : nullptr;
}

std::int32_t DeviceTable::GetDeviceType(std::int32_t device) const {
  if (!ValidIndex(device)) return kDeviceTypeNone;
  return m_Types.IsKnownDeviceType(m_Working[static_cast<std::size_t>(device)].type);
}

std::int32_t DeviceTable::SetDeviceType(std::int32_t device, std::int32_t type) {
  DeviceEntry* entry = GetDeviceEntry(device);
  if (entry == nullptr) return kDeviceTypeNone;
  const std::int32_t previous = entry->type;
  entry->type = type < kDeviceTypeNone ? kDeviceTypeNone : type;
  return previous;
}

ProjectedConnEntry* DeviceTable::GetProjConnList(std::int32_t device) {
  DeviceEntry* entry = GetDeviceEntry(device);
  const ListPlace* place = entry == nullptr ? nullptr : ListsOfType(entry->type);
  if (place == nullptr) return nullptr;
  return reinterpret_cast<ProjectedConnEntry*>(BlockBytes(*entry, *BlockOfType(entry->type)) +
                                               place->projConn);
}

RouteEntry* DeviceTable::GetRoutingList(std::int32_t device) {
  DeviceEntry* entry = GetDeviceEntry(device);
  const ListPlace* place = entry == nullptr ? nullptr : ListsOfType(entry->type);
  if (place == nullptr) return nullptr;
  return reinterpret_cast<RouteEntry*>(BlockBytes(*entry, *BlockOfType(entry->type)) +
                                       place->routing);
}

bool DeviceTable::AllocDeviceTables() {
  FreeDeviceTables();
  const std::int32_t count = m_Options.DeviceCountInEffect;
  if (count < 1) return false;
  const auto n = static_cast<std::size_t>(count);
  m_Working.reset(new (std::nothrow) DeviceEntry[n]());
  m_Saved.reset(new (std::nothrow) DeviceEntry[n]());
  if (!m_Working || !m_Saved) {
    FreeDeviceTables();
    return false;
  }
  m_DamagedFiles.assign(n, std::string());
  m_Allocated = count;
  return true;
}

void DeviceTable::FreeDeviceTables() {
  m_Working.reset();
  m_Saved.reset();
  m_DamagedFiles.clear();
  m_Allocated = 0;
}

bool DeviceTable::LoadDeviceEntry(std::int32_t device) {
  DeviceEntry* entry = GetDeviceEntry(device);
  if (entry == nullptr || m_Library.ReadDevice == nullptr) return true;
  // Read the file once, then serve the following calls from memory.
  Tarlin_Xml_SetFileMode(device, true);
  const trl::Result read = m_Library.ReadDevice(device);
  Tarlin_Xml_SetFileMode(device, false);
  entry->type = m_Library.GetDevType(device);
  for (const EntryBlock& b : kEntryBlocks)
    m_Library.GetParas(device, b.paraType, BlockBytes(*entry, b), b.size);
  // A file that was there but not read is remembered with its fault: it
  // is named to the user and kept before anything is saved over it.
  std::string& damaged = m_DamagedFiles[static_cast<std::size_t>(device)];
  damaged.clear();
  if (read != trl::TRL40_SUCCESS || entry->type == kDeviceTypeNone) {
    const std::string path = DeviceFilePath(device);
    const FileFault fault = DeviceFileFault(path);
    if (fault.key != nullptr) {
      damaged = path;
      m_LoadFaults += "\n\n" + platform::NarrowToUtf8(path) + "\n" + m_Texts.Translate(fault.key) +
                      (fault.detail.empty() ? std::string() : " \"" + fault.detail + "\"");
    }
  }
  return true;
}

std::string DeviceTable::DeviceFilePath(std::int32_t device) {
  return Path_ResolveDeviceFile(Tarlin_Xml_DefaultFileName(device));
}

bool DeviceTable::SetParaPath(const std::string& paraPath) {
  if (TRL_SetParaPath(paraPath.c_str()) == trl::TRL_ERR_BAD_PARAM) {
    m_Messages.Show(m_Texts.Translate(kParaPathRefusedKey) + "\n" + platform::NarrowToUtf8(paraPath),
                    m_Texts.Translate(kCaptionErrorKey), MessageKind::Error);
    return false;
  }
  if (m_Library.SetParaPath != nullptr) m_Library.SetParaPath(paraPath.c_str());
  return true;
}

bool DeviceTable::LoadAllDevices(const std::string& paraPath) {
  if (!m_Working || m_Library.ReadDevice == nullptr) return true;
  // The callers had the directory accepted (SetParaPath) before.
  TRL_SetParaPath(paraPath.c_str());
  if (m_Library.SetParaPath != nullptr) m_Library.SetParaPath(paraPath.c_str());
  m_LoadFaults.clear();
  for (std::int32_t d = 0; d < GetDeviceCount(); ++d) LoadDeviceEntry(d);
  // One message for all the files that could not be read.
  if (!m_LoadFaults.empty())
    m_Messages.Show(m_Texts.Translate(kDamagedFilesKey) + m_LoadFaults,
                    m_Texts.Translate(kCaptionErrorKey), MessageKind::Error);
  m_LoadFaults.clear();
  std::memcpy(static_cast<void*>(m_Saved.get()), m_Working.get(),
              sizeof(DeviceEntry) * static_cast<std::size_t>(GetDeviceCount()));
  return true;
}

bool DeviceTable::StoreDeviceEntry(std::int32_t device) {
  DeviceEntry* entry = GetDeviceEntry(device);
  if (entry == nullptr || m_Library.WriteDevice == nullptr) return false;
  m_Library.SetDevType(device, entry->type);
  for (const EntryBlock& b : kEntryBlocks)
    m_Library.SetParas(device, b.paraType, BlockBytes(*entry, b), b.size);
  return m_Library.WriteDevice(device) == trl::TRL40_SUCCESS;
}

bool DeviceTable::Differs(std::int32_t device) const {
  const auto i = static_cast<std::size_t>(device);
  return std::memcmp(&m_Working[i], &m_Saved[i], sizeof(DeviceEntry)) != 0;
}

bool DeviceTable::IsDevicesChanged() const {
  for (std::int32_t d = 0; d < GetDeviceCount(); ++d)
    if (Differs(d)) return true;
  return false;
}

bool DeviceTable::WriteChangedDevices() {
  bool failed = false;
  std::string text = m_Texts.Translate(kWriteFailedKey);
  std::string moved;
  for (std::int32_t d = 0; d < GetDeviceCount(); ++d) {
    if (!Differs(d)) continue;
    // A file that could not be read is kept under another name before
    // its device is saved; one that cannot be moved is not saved over.
    std::string& damaged = m_DamagedFiles[static_cast<std::size_t>(d)];
    if (!damaged.empty()) {
      const std::string aside = MoveDamagedAside(damaged);
      if (aside.empty()) {
        failed = true;
        text += "\n" + m_Texts.Translate(kDamagedKeptKey) + "\n" + platform::NarrowToUtf8(damaged);
        continue;
      }
      moved += "\n" + platform::NarrowToUtf8(aside);
      damaged.clear();
    }
    if (!StoreDeviceEntry(d)) {
      failed = true;
      // Each file that was not written, with what keeps it from being so.
      text += WriteFailureLines(DeviceFilePath(d), m_Texts.Translate(kReasonUnknownKey));
    }
  }
  if (!moved.empty())
    m_Messages.Show(m_Texts.Translate(kDamagedMovedKey) + moved,
                    m_Texts.Translate(kCaptionErrorKey), MessageKind::Error);
  if (failed) {
    m_Messages.Show(text, m_Texts.Translate(kCaptionErrorKey), MessageKind::Error);
    return false;
  }
  std::memcpy(static_cast<void*>(m_Saved.get()), m_Working.get(),
              sizeof(DeviceEntry) * static_cast<std::size_t>(GetDeviceCount()));
  return true;
}

}  // namespace config
