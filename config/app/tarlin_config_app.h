// The configuration program's application object: start-up in its fixed
// order (command line, program files, single OPC instance, catalogue, help,
// parameter directory, libraries, tables, devices, first window), the
// services every window uses, and the release at the end.
#pragma once

#include <wx/app.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/model/command_line.h"
#include "config/model/help_ids.h"
#include "config/model/mo_catalogue.h"
#include "config/model/user_texts.h"

class wxCmdLineParser;

namespace config {

class DeviceTable;
class GantreUtilLibrary;
class LibraryFunctionTable;
class OpcData;
class OpcUtility;
class ProgramOptions;
class SharedInstanceData;
class TextTables;

// The program version when the file has no version resource.
inline constexpr const char* kDefaultProgramVersion = "3.5.6.0";
inline constexpr const char* kBilingualErrorCaption = "Fehler / Error";

class TarlinConfigApp : public wxApp {
 public:
  TarlinConfigApp();
  ~TarlinConfigApp() override;

  bool OnInit() override;
  int OnExit() override;
  void OnInitCmdLine(wxCmdLineParser& parser) override;
  bool OnCmdLineParsed(wxCmdLineParser& parser) override;

  // Steps 3 to 15 of the start for the program file given; false after
  // releasing what was set up (the start ends).
  bool StartUp(const std::string& programPath);
  // What OnExit releases, without the instance count and the toolkit.
  void ReleaseAll();
  // The command line's effect, with the device count in effect now.
  void ApplyCommandLineValues(const CommandLineValues& values);

  const std::string& GetProgramDir() const { return m_ProgramDir; }
  const std::string& GetProgramBaseName() const { return m_BaseName; }
  const std::string& GetParaPath() const { return m_Selection.paraPath; }
  bool SetParaPath(const std::string& path);
  std::int32_t GetSelectedDevice() const { return m_Selection.selectedDevice; }
  std::int32_t SetSelectedDevice(std::int32_t device);
  bool IsDeviceFixed() const { return m_Selection.deviceFixed; }
  bool IsPathFixed() const { return m_Selection.pathFixed; }
  std::string GetProgramVersion();
  bool HasHelp() const { return m_Help != nullptr; }
  HelpKind GetHelpKind() const { return m_HelpKind; }
  void ShowHelp(int page);
  void ShowHelpContext(int id);
  // A controller of the kind given (tests; the start makes its own).
  void SetHelpController(HelpKind kind, std::unique_ptr<HelpController> controller);
  const std::vector<wxString>& GetLanguageList() const { return m_Languages; }
  wxString GetLanguageName() const;
  bool SelectLanguage(const wxString& displayName);
  bool IsDeviceTestEnabled() const;
  bool SaveAll();

  ProgramOptions* Options() { return m_Options.get(); }
  DeviceTable* Devices() { return m_Devices.get(); }
  TextTables* Tables() { return m_Tables.get(); }
  OpcData* Opc() { return m_Opc.get(); }
  LibraryFunctionTable* Library() { return m_Library.get(); }
  // The OPC utility library the OPC dialogs call; null before the start.
  OpcUtility* Utility();
  const Translator& Texts() const { return m_Catalogue; }
  MessageSink& Messages();
  bool IsOpcConfig() const;

 private:
  bool SetUpLocale(int language);
  void LoadToolkitCatalogue(const std::string& code);
  void FillLanguageList();
  void SetUpHelp();
  void ShowBilingualError(const char* text);
  bool OpenFirstWindow();

  std::unique_ptr<SharedInstanceData> m_Shared;
  bool m_Counted = false;
  std::string m_ProgramPath;
  std::string m_ProgramDir;
  std::string m_BaseName;
  StartSelection m_Selection;
  CommandLineValues m_CommandLine;
  std::string m_LanguageRead;
  MoCatalogue m_Catalogue;
  std::unique_ptr<MessageSink> m_Messages;
  std::unique_ptr<ProgramOptions> m_Options;
  std::unique_ptr<LibraryFunctionTable> m_Library;
  std::unique_ptr<TextTables> m_Tables;
  std::unique_ptr<DeviceTable> m_Devices;
  std::unique_ptr<GantreUtilLibrary> m_Gantre;
  std::unique_ptr<OpcData> m_Opc;
  std::unique_ptr<HelpController> m_Help;
  HelpKind m_HelpKind = HelpKind::None;
  std::vector<wxString> m_Languages;
  std::string m_Version;
};

}  // namespace config

wxDECLARE_APP(config::TarlinConfigApp);
