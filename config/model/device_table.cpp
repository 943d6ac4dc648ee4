#include "config/model/device_table.h"

#include <cstring>
#include <new>

#include "base/result_codes.h"
#include "params/device_file.h"
#include "params/para_path.h"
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
  m_Allocated = count;
  return true;
}

void DeviceTable::FreeDeviceTables() {
  m_Working.reset();
  m_Saved.reset();
  m_Allocated = 0;
}

bool DeviceTable::LoadDeviceEntry(std::int32_t device) {
  DeviceEntry* entry = GetDeviceEntry(device);
  if (entry == nullptr || m_Library.ReadDevice == nullptr) return true;
  // Read the file once, then serve the following calls from memory.
  Tarlin_Xml_SetFileMode(device, true);
  m_Library.ReadDevice(device);
  Tarlin_Xml_SetFileMode(device, false);
  entry->type = m_Library.GetDevType(device);
  for (const EntryBlock& b : kEntryBlocks)
    m_Library.GetParas(device, b.paraType, BlockBytes(*entry, b), b.size);
  return true;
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
  for (std::int32_t d = 0; d < GetDeviceCount(); ++d) LoadDeviceEntry(d);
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
  for (std::int32_t d = 0; d < GetDeviceCount(); ++d)
    if (Differs(d) && !StoreDeviceEntry(d)) {
      failed = true;
      // Each file that was not written, with what keeps it from being so.
      text += WriteFailureLines(Path_ResolveDeviceFile(Tarlin_Xml_DefaultFileName(d)),
                                m_Texts.Translate(kReasonUnknownKey));
    }
  if (failed) {
    m_Messages.Show(text, m_Texts.Translate(kCaptionErrorKey), MessageKind::Error);
    return false;
  }
  std::memcpy(static_cast<void*>(m_Saved.get()), m_Working.get(),
              sizeof(DeviceEntry) * static_cast<std::size_t>(GetDeviceCount()));
  return true;
}

}  // namespace config
