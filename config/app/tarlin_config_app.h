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

#include "config/frame/program_data.h"
#include "config/frame/window_openers.h"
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

class TarlinConfigApp : public wxApp, public ProgramData, private WindowOpeners {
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

  const std::string& GetProgramDir() const override { return m_ProgramDir; }
  const std::string& GetProgramBaseName() const { return m_BaseName; }
  const std::string& GetParaPath() const { return m_Selection.paraPath; }
  bool SetParaPath(const std::string& path);
  std::int32_t GetSelectedDevice() const override { return m_Selection.selectedDevice; }
  std::int32_t SetSelectedDevice(std::int32_t device);
  bool IsDeviceFixed() const { return m_Selection.deviceFixed; }
  bool IsPathFixed() const { return m_Selection.pathFixed; }
  std::string GetProgramVersion() override;
  bool HasHelp() const override { return m_Help != nullptr; }
  HelpKind GetHelpKind() const { return m_HelpKind; }
  void ShowHelp(int page) override;
  void ShowHelpContext(int id);
  // A controller of the kind given (tests; the start makes its own).
  void SetHelpController(HelpKind kind, std::unique_ptr<HelpController> controller);
  const std::vector<wxString>& GetLanguageList() const { return m_Languages; }
  wxString GetLanguageName() const;
  bool SelectLanguage(const wxString& displayName);
  bool IsDeviceTestEnabled() const;
  bool SaveAll();

  ProgramOptions* Options() override { return m_Options.get(); }
  DeviceTable* Devices() override { return m_Devices.get(); }
  TextTables* Tables() override { return m_Tables.get(); }
  OpcData* Opc() override { return m_Opc.get(); }
  LibraryFunctionTable* Library() override { return m_Library.get(); }
  // The OPC utility library the OPC dialogs call; null before the start.
  OpcUtility* Utility() override;
  const Translator& Texts() const { return m_Catalogue; }
  MessageSink& Messages();
  bool IsOpcConfig() const override;
  WindowOpeners& Openers() override { return *this; }

 private:
  // The panels' dialogs, opened over this program's data.
  bool EditS7ConnIeEntry(wxWindow* parent, params::S7ConnIeEntry* entry, int row) override;
  bool EditS7TcpipEntry(wxWindow* parent, params::S7TcpipConnEntry* entry, int row, bool showType,
                        bool showPort) override;
  bool EditPccpTcpipPlc(wxWindow* parent, params::PccpPlcEntry* entry, int row,
                        bool showType) override;
  bool EditPccpIsoPlc(wxWindow* parent, params::PccpPlcEntry* entry, int row) override;
  bool EditS7TcpipTiaEntry(wxWindow* parent, params::S7TcpipTiaConnEntry* entry, int row,
                           bool showPort) override;
  bool EditRedConnEntry(wxWindow* parent, params::RedConnEntry* entry, int row) override;
  bool EditRfc1006Entry(wxWindow* parent, params::Rfc1006ConnEntry* entry, int row, bool showPort,
                        bool passive) override;
  bool EditS5TcpipEntry(wxWindow* parent, params::S5TcpipConnEntry* entry, int row) override;
  int EditProjectedConnRow(wxWindow* parent, params::ProjectedConnEntry* entry,
                           ConnEntryEdit& edit) override;
  int EditRouteEntryRow(wxWindow* parent, params::RouteEntry* entry,
                        ConnEntryEdit& edit) override;
  bool SearchProAdapter(wxWindow* parent, wxString* address) override;
  bool EditProAdapter(wxWindow* parent, std::uint32_t ipAddress, std::uint16_t port,
                      adapterclients::pro::ProAdapterRecord* record) override;
  bool SearchClassicAdapter(wxWindow* parent, bool variant50, wxString* address) override;
  bool EditClassicAdapter(wxWindow* parent, std::uint32_t address, std::uint16_t port,
                          bool variant50, adapterclients::classic::ZVAdapterParas* paras) override;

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
