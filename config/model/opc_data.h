// The OPC server's configuration as the configuration program edits it in
// OPC configuration mode: connection records per device and PLC number,
// monitor records per device, server settings and item list, each with a
// saved copy, read from and written to "gantre.xml" in the parameter
// directory; also the demo client's import file. The main window and the
// OPC dialogs use it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config/model/opc_records.h"
#include "config/model/user_texts.h"

class TiXmlDocument;

namespace config {

class OpcUtility;

inline constexpr const char* kOpcConfigFileName = "gantre.xml";
inline constexpr int kOpcBrandCount = 3;
inline constexpr const char* kDemoClientProgram = "SOClient.exe";
inline constexpr const char* kOpcServerProgram = "GantreServer.exe";
inline constexpr const char* kOpcServiceProgram = "GantreService.exe";
// The brands' registry keys below HKLM, each with the text value "InstDir".
inline constexpr const char* kOpcServerKeys[kOpcBrandCount] = {
    "SOFTWARE\\Korvalinde\\Gantre", "SOFTWARE\\Orvix\\Gantre", "SOFTWARE\\Telvar\\Gantre"};
inline constexpr const char* kDemoClientKeys[kOpcBrandCount] = {
    "SOFTWARE\\Korvalinde\\Gantre\\DemoClient", "SOFTWARE\\Orvix\\Gantre\\DemoClient",
    "SOFTWARE\\Telvar\\Gantre\\DemoClient"};

class OpcData {
 public:
  // opcMode: the OpcConfig option; outside it nothing is allocated, read or
  // written.
  OpcData(bool opcMode, OpcUtility& utility, const Translator& texts, MessageSink& messages);
  ~OpcData();
  OpcData(const OpcData&) = delete;
  OpcData& operator=(const OpcData&) = delete;

  bool AllocOpcData(std::int32_t deviceCount);
  void FreeOpcData();

  std::int32_t OpcConnIndex(std::int32_t device, std::int32_t plc) const;
  std::int32_t OpcConnDevice(std::int32_t index) const;
  std::int32_t OpcConnPlc(std::int32_t index) const;
  OpcConnRecord* GetOpcConnAt(std::int32_t index);
  const OpcConnRecord* GetOpcConnAt(std::int32_t index) const;
  OpcConnRecord* GetOpcConn(std::int32_t device, std::int32_t plc);
  bool SetOpcConnAt(std::int32_t index, const OpcConnRecord& record);
  bool SetOpcConnState(std::int32_t index, bool isNew, bool deleted);
  bool SetOpcConnPrimaryPlc(std::int32_t index, const char* text);
  static bool ParseDevicePlc(const char* text, std::int32_t& device, std::int32_t& plc);
  OpcSettings* GetOpcSettings();
  // The program's own correction of more trace backups than the server
  // keeps: the working and the saved settings both take at most max, so
  // that the correction is no change the user is asked to save (a save of
  // other settings writes it).
  void CapTraceBackups(std::uint32_t max);
  OpcDeviceMonitor* GetOpcDeviceMonitor(std::int32_t device);

  std::string GetOpcConnLabel(std::int32_t index, bool onlyWithoutPartner) const;
  std::string GetOpcConnPrimaryPlc(std::int32_t index) const;
  void ListOpcConnLabels(std::int32_t except, std::vector<std::string>& list,
                         bool onlyWithoutPartner) const;
  std::int32_t FindOpcConnByLabel(const std::string& text, std::int32_t except1,
                                  std::int32_t except2) const;
  std::int32_t FindOpcConnByPrimaryPlc(const std::string& text, std::int32_t except1,
                                       std::int32_t except2) const;

  bool IsOpcDataChanged() const;
  bool IsOpcSettingsChanged() const;
  bool IsOpcConnsChanged() const;
  bool IsOpcMonitorChanged() const;
  bool IsOpcDeviceConnsChanged(std::int32_t device) const;
  bool IsOpcConnChanged(std::int32_t device, std::int32_t plc) const;
  bool IsOpcDeviceMonitorChanged(std::int32_t device) const;

  // Reads "gantre.xml" of the parameter directory and makes it the saved
  // state. Another directory than the last one starts from the defaults
  // and its own file.
  bool ReloadOpcConfigFile(const std::string& paraDir);
  // Writes what changed, key by key: a key of the value the file gave keeps
  // the file's text (also one the reading took as the default or cut to the
  // field's bounds); when nothing in the file changes, nothing is written.
  // Marks, removed connections and saved copies follow only a successful
  // save.
  bool WriteOpcConfigFile();
  bool WriteDemoClientFile(const std::string& path) const;
  // The same document through a stream the caller opened (and closes);
  // false when a write fails.
  bool WriteDemoClientFile(std::FILE* file) const;

  // The demo client program: by the brand's demo client key, else beside
  // the OPC server (or in the program directory); remembered after the
  // first call.
  bool IsDemoClientInstalled(const std::string& programDir);
  std::string DemoClientPath() const { return m_DemoClient; }
  // Starts it with the arguments as given, without waiting.
  bool StartDemoClient(const std::string& programDir, const std::vector<std::string>& args);

  // "%d.%d.%d.%d" of the OPC server's and the OPC service's program files
  // (in the server's folder, else the program directory), else the
  // translation of "version_nicht_feststellbar"; each found once.
  std::string GetOpcServerVersion(const std::string& programDir);
  std::string GetOpcServiceVersion(const std::string& programDir);

  const std::vector<std::string>& Items() const { return m_Items; }
  int Brand() const { return m_Brand; }
  std::string ConfigFilePath() const { return m_DocPath; }

 private:
  bool LoadOpcConfigDocument(const std::string& paraDir);
  std::unique_ptr<TiXmlDocument> DemoClientDocument() const;
  void SetDefaultSettings(OpcSettings& s) const;
  void ReadDocument();
  bool InUse(std::int32_t index) const;
  std::int32_t FindBy(const std::string& text, std::int32_t except1, std::int32_t except2,
                      bool byPrimary) const;
  bool IsAllocated() const { return m_Count > 0; }

  bool m_OpcMode;
  OpcUtility& m_Utility;
  const Translator& m_Texts;
  MessageSink& m_Messages;
  std::int32_t m_Count = 0;
  std::vector<OpcConnRecord> m_Conns, m_SavedConns;
  std::vector<OpcDeviceMonitor> m_Monitors, m_SavedMonitors;
  OpcSettings m_Settings{}, m_SavedSettings{};
  // The settings as the file reads them: the saved copy before the
  // program's own corrections. A save leaves a key of this value as the
  // file has it.
  OpcSettings m_FileSettings{};
  std::vector<std::string> m_Items;
  int m_Brand = kOpcBrandCount - 1;
  std::unique_ptr<TiXmlDocument> m_Doc;
  std::string m_DocDir;
  int m_DemoClientKnown = -1;  // -1 not looked for yet, else 0 or 1
  std::string m_DemoClient;
  std::string m_ServerVersion;
  std::string m_ServiceVersion;
  std::string m_DocPath;
  bool m_DocDamaged = false;  // the file did not parse and is still in its place
};

}  // namespace config
