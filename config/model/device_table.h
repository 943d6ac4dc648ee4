// The configuration program's devices: a working table that the panels and
// pages edit in place and a saved table holding the state of the device
// files, both read and written through the library function table. Start-up
// loads it, the main window saves the devices that differ.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/model/device_entry.h"
#include "config/model/user_texts.h"

namespace config {

class LibraryFunctionTable;
class ProgramOptions;
class TextTables;

class DeviceTable {
 public:
  DeviceTable(LibraryFunctionTable& library, ProgramOptions& options, const TextTables& types,
              const Translator& texts, MessageSink& messages);
  ~DeviceTable();
  DeviceTable(const DeviceTable&) = delete;
  DeviceTable& operator=(const DeviceTable&) = delete;

  std::int32_t GetDeviceCount() const;
  DeviceEntry* GetDeviceEntry(std::int32_t device);
  const DeviceEntry* GetSavedEntry(std::int32_t device) const;
  // -1 for a bad index; the entry's type when offered, else -2.
  std::int32_t GetDeviceType(std::int32_t device) const;
  // -1 for a bad index; stores the type (below -1 becomes -1), returns the
  // previous one.
  std::int32_t SetDeviceType(std::int32_t device, std::int32_t type);
  ProjectedConnEntry* GetProjConnList(std::int32_t device);
  RouteEntry* GetRoutingList(std::int32_t device);

  bool AllocDeviceTables();
  void FreeDeviceTables();
  bool LoadDeviceEntry(std::int32_t device);
  // Makes the directory the store's (and, when bound, the library's). False,
  // with a message naming it, when the store refuses it (a relative or
  // over-long path): the devices would otherwise go to another folder.
  bool SetParaPath(const std::string& paraPath);
  // Loads every device from the parameter directory given (the store's and,
  // when bound, the library's) and makes it the saved state. The files that
  // are there but cannot be read are named, with their faults, in one
  // message.
  bool LoadAllDevices(const std::string& paraPath);
  bool StoreDeviceEntry(std::int32_t device);
  bool IsDevicesChanged() const;
  // Stores every device that differs from its saved entry; the saved table
  // follows only when all succeeded, so a failed save is retried. A damaged
  // file is first moved aside (MoveDamagedAside, said in a message); when
  // that fails its device is not saved.
  bool WriteChangedDevices();

 private:
  bool ValidIndex(std::int32_t device) const;
  bool Differs(std::int32_t device) const;
  static std::string DeviceFilePath(std::int32_t device);

  LibraryFunctionTable& m_Library;
  ProgramOptions& m_Options;
  const TextTables& m_Types;
  const Translator& m_Texts;
  MessageSink& m_Messages;
  std::unique_ptr<DeviceEntry[]> m_Working;
  std::unique_ptr<DeviceEntry[]> m_Saved;
  std::int32_t m_Allocated = 0;
  // Per device the path of its file when that could not be read, else empty.
  std::vector<std::string> m_DamagedFiles;
  // The faults found while loading, for the one message.
  std::string m_LoadFaults;
};

}  // namespace config
