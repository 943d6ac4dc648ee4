// The configuration program's settings: the program configuration file
// beside the program (read only) and the program data file shared by all
// users (the settings changed in the program). Start-up, the main window,
// the OPC dialogs and the device table read and change them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/model/user_texts.h"

class TiXmlDocument;

namespace config {

// A setting of the data file: the value in use and the value read, to tell
// changes.
template <typename T>
struct TrackedSetting {
  T value{};
  T read{};
  void Set(const T& v) { value = v; read = v; }
  bool Changed() const { return !(value == read); }
};

inline constexpr std::int32_t kMaxDevices = 256;

class ProgramOptions {
 public:
  // programDir: the folder of the program file; baseName: its name without
  // extension; fixedPath: the command line carried the switch "fixed".
  ProgramOptions(std::string programDir, std::string baseName, bool fixedPath,
                 const Translator& texts, MessageSink& messages);
  ~ProgramOptions();
  ProgramOptions(const ProgramOptions&) = delete;
  ProgramOptions& operator=(const ProgramOptions&) = delete;

  bool CheckProgramConfigFile();
  bool ReadTitleAndHelp();
  bool LoadUserDataFile();
  // Once the start's catalogue is set up: a data file that did not parse
  // is moved aside and the user told where, or told that it stays (no save
  // then replaces it).
  void ReportDamagedDataFile();
  bool IsSettingsChanged() const;
  bool WriteUserDataFile();
  void FreeConfigDocuments();

  std::string ProgramConfigFilePath() const;
  // The folder of the data file: ProgDataDir in the common application
  // data, or ProgDataDir itself when it names a whole folder.
  std::string DataFolder() const;
  std::string DataFilePath() const;     // the "_V2" name, always written
  std::string OldDataFilePath() const;  // the earlier version's name

  bool IsOpcConfig() const { return m_OpcConfig; }
  bool IsZVConfig() const { return m_ZVConfig; }
  bool IsZVProConfig() const { return m_ZVProConfig; }
  bool IsZVScan() const { return m_ZVScan; }
  std::int32_t GetZVScanTime() const { return m_ZVScanTime; }
  bool IsUseS7200() const { return m_UseS7200; }
  bool IsUseS71200() const { return m_UseS71200; }
  bool IsUseS7LOGO() const { return m_UseS7LOGO; }
  bool IsUseProjConn() const { return m_UseProjConn; }
  bool IsUseRouting() const { return m_UseRouting; }
  bool IsUseTSInet() const { return m_UseTSInet; }
  const std::string& GetDeviceListOption() const { return m_DeviceList; }
  const std::string& GetProgDataDir() const { return m_ProgDataDir; }
  const std::string& GetProductDir() const { return m_ProductDir; }
  const std::string& GetHelpFile() const { return m_Help; }
  const std::string& GetProgramTitle() const { return m_ProgramTitle; }

  // Values the main window and the OPC dialogs read and change directly.
  TrackedSetting<std::string> Language;
  TrackedSetting<bool> AskSaveCancel;
  TrackedSetting<bool> Redundancy;
  TrackedSetting<bool> PLCOptimization;
  TrackedSetting<std::string> LastPath;
  TrackedSetting<bool> UseLastPath;
  TrackedSetting<std::vector<std::string>> PathList;
  std::int32_t ConfiguredDeviceCount = 16;
  // Starts at 256; the configured count once the files are read, lowered by
  // the library binding.
  std::int32_t DeviceCountInEffect = kMaxDevices;
  bool CreateAllPages = false;
  bool DeviceTest = false;
  bool EditOPCItems = true;
  bool EditAliasFile = true;
  bool ChangePath = true;

 private:
  bool ReadProgramOptions();
  bool ReadUserSettings();
  // The write failure, with the reason the system gives for the narrow
  // path and the path below it.
  void ShowWriteFailure(const std::string& path);
  // The write failure, with the reason's text and the narrow path below it.
  void ShowWriteFailure(const char* reasonKey, const std::string& path);
  // An error box of the key's text and the narrow path below it.
  void ShowFileError(const char* key, const std::string& path);

  std::string m_ProgramDir;
  std::string m_BaseName;
  bool m_FixedPath;
  const Translator& m_Texts;
  MessageSink& m_Messages;
  std::unique_ptr<TiXmlDocument> m_ConfigDoc;
  std::unique_ptr<TiXmlDocument> m_DataDoc;
  // The data file did not parse and is not yet moved aside: no save takes
  // its place until it is.
  bool m_DataFileDamaged = false;

  bool m_OpcConfig = false;
  bool m_ZVConfig = false;
  bool m_ZVProConfig = false;
  bool m_ZVScan = true;
  std::int32_t m_ZVScanTime = 10000;
  bool m_UseS7200 = true;
  bool m_UseS71200 = false;
  bool m_UseS7LOGO = false;
  bool m_UseProjConn = false;
  bool m_UseRouting = false;
  bool m_UseTSInet = false;
  std::string m_DeviceList;
  std::string m_ProgDataDir = "KORVALINDE";
  std::string m_ProductDir = "ORVIX-Tarlin";
  std::string m_Help;
  std::string m_ProgramTitle;
};

}  // namespace config
