/*
 * Starts the configuration program, holds the data its windows share and takes it down again.
 * OnInit counts the instance, lets the toolkit parse the command line through OnInitCmdLine and
 * OnCmdLineParsed, then hands the program path to StartUp, which builds options, catalogue,
 * library, tables, devices and OPC data in that order. Later stages read what earlier ones left in
 * the members, so a failed stage calls ReleaseAll and returns false. OnExit uses ReleaseAll too,
 * which tolerates members already gone. The dialog openers at the end pass this object as program
 * data to free functions of the same names.
 */
#include "config/app/tarlin_config_app.h"

#include <wx/cmdline.h>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/translation.h>
#include <wx/log.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/model/device_table.h"
#include "config/model/gantre_util_library.h"
#include "config/model/library_function_table.h"
#include "config/model/opc_data.h"
#include "config/model/program_options.h"
#include "config/model/shared_instance_data.h"
#include "config/model/text_tables.h"
#include "config/dialogs/wdlg_para_path.h"
#include "config/app/wfrm_main.h"
#include "config/frame/wx_texts.h"
#include "config/adapters/adapter_openers.h"
#include "config/adapters/wdlg_zv_search.h"
#include "config/dialogs/entry_openers.h"
#include "config/panels/install_panels.h"
#include "params/param_store.h"
#include "platform/file_version.h"
#include "platform/module.h"
#include "platform/narrow_text.h"

#ifdef __WXMSW__
#include <wx/msw/helpchm.h>
#include <wx/msw/helpwin.h>
#include <windows.h>
#endif

// The cast is unchecked: it holds as long as the process's application object is a
// TarlinConfigApp.
config::TarlinConfigApp& wxGetApp() {
  return *static_cast<config::TarlinConfigApp*>(wxApp::GetInstance());
}

namespace config {
namespace {

constexpr const char* kGermanCode = "de";
// This key is used twice: its translation decides which error file the library loads, and
// SelectLanguage compares a chosen name with it.
constexpr const char* kEnglishKey = "language_en";
constexpr const char* kErrorFileEnglish = "Tarlin40_Error.eng";
constexpr const char* kErrorFileOther = "Tarlin40_Error.txt";
// Canonical names such as "de_DE" are cut to this length, giving "de", the form used in catalogue
// file names and in the Language setting.
constexpr int kCodeLength = 2;
constexpr const char* kMainWindowTitle = "Tarlin Config";

// Shown when neither the wanted catalogue nor the German one loads, so no translation exists and
// the text carries both languages itself.
constexpr const char* kNoCatalogueText =
    "Sprachdateien nicht gefunden. Programm wird beendet.\n\n"
    "Could not find language files. Aborting program.";
// Shown in step 5, before step 7 loads a catalogue, hence also in both languages.
constexpr const char* kDataFileText =
    "Programmdatendatei ung\xC3\xBCltig (Wurzelelement oder Settings fehlen). Programm wird "
    "beendet.\n\nProgram data file invalid (root element or Settings missing). Aborting program.";
constexpr const char* kGantreUtilText =
    "Bibliothek \"GantreUtil\" nicht gefunden oder unvollst\xC3\xA4ndig. Programm wird beendet.\n\n"
    "Library \"GantreUtil\" missing or incomplete. Aborting program.";

// Message boxes of the data code, shown over the top window.
class WindowMessages : public MessageSink {
 public:
  // A kind other than Error gets the information box. Texts arrive as UTF-8, and no parent is
  // given because messages can come before the first window exists.
  void Show(const std::string& text, const std::string& caption, MessageKind kind) override {
    const wxString t = FromUtf8(text), c = FromUtf8(caption);
    if (kind == MessageKind::Error) ShowErrorBox(t, c, nullptr);
    else ShowInfoBox(t, c, nullptr);
  }
};

// With one kind of separator StartUp can split a path at '/' alone: "C:\Tools\Config.exe" becomes
// "C:/Tools/Config.exe".
std::string SlashForm(const std::string& path) { return platform::ReplacePathChar(path, '\\', '/'); }

// With the error code passed in, a current folder that cannot be read yields an empty path instead
// of an exception.
std::string CurrentDir() {
  std::error_code ec;
  return SlashForm(platform::NarrowPath(std::filesystem::current_path(ec)));
}

// Null for an empty or unknown code, so that callers can fall back. The entry belongs to the
// toolkit's language table and must not be deleted.
const wxLanguageInfo* LanguageOfCode(const std::string& code) {
  return code.empty() ? nullptr : wxLocale::FindLanguageInfo(FromUtf8(code));
}

}  // namespace

// The message sink is made here and not in StartUp: the options, devices and OPC data are built
// with a reference to it, and ReleaseAll leaves it in place, so Messages can dereference it at any
// time.
TarlinConfigApp::TarlinConfigApp() : m_Messages(std::make_unique<WindowMessages>()) {}

// StartUp registered the address of m_Catalogue as the translator of window texts. The member dies
// with this object, so the registration is withdrawn first.
TarlinConfigApp::~TarlinConfigApp() { SetWindowTranslator(nullptr); }

MessageSink& TarlinConfigApp::Messages() { return *m_Messages; }

// StartUp makes this object in every mode but binds its library in OPC mode alone, so a non-null
// result does not mean the library is loaded. ReleaseAll keeps it.
OpcUtility* TarlinConfigApp::Utility() { return m_Gantre.get(); }

// False until StartUp has made the options, and again after ReleaseAll.
bool TarlinConfigApp::IsOpcConfig() const { return m_Options && m_Options->IsOpcConfig(); }

// The instance has to be counted before StartUp, whose single-instance check reads the count with
// this process included: the first OPC instance sees 1, a second one sees 2 and ends.
bool TarlinConfigApp::OnInit() {
  std::string path = platform::ProcessImagePath();
  // The first command line argument stands in where the platform gives no path for the running
  // image.
  if (path.empty() && argc > 0) ToNarrow(argv[0], path);
  m_Shared = std::make_unique<SharedInstanceData>(SharedInstanceName(path));
  m_Counted = m_Shared->Increment();
  InstallPanels();
  // The base call parses the command line and so runs the two handlers below. It returns false for
  // a line it refuses or one that asks for the usage text; OnExit then takes back the count made
  // above.
  if (!wxApp::OnInit()) {
    OnExit();
    return false;
  }
  return StartUp(path);
}

// The base class adds the toolkit's standard switches first. The program's own entries follow from
// the table, with empty descriptions.
void TarlinConfigApp::OnInitCmdLine(wxCmdLineParser& parser) {
  wxApp::OnInitCmdLine(parser);
  for (const CommandLineEntry& e : kCommandLineTable) {
    if (e.kind == CommandLineKind::Switch) {
      parser.AddSwitch(e.shortName, e.longName, wxString());
    } else {
      parser.AddOption(e.shortName, e.longName, wxString(),
                       e.value == CommandLineValue::Number ? wxCMD_LINE_VAL_NUMBER
                                                           : wxCMD_LINE_VAL_STRING);
    }
  }
}

// Entries are read by their position in kCommandLineTable: 0 must be the option with a number, 1
// the one with a text, 2 the switch. Reordering the table means changing the indexes here.
bool TarlinConfigApp::OnCmdLineParsed(wxCmdLineParser& parser) {
  wxApp::OnCmdLineParsed(parser);
  CommandLineValues values;
  long number = 0;
  if (parser.Found(kCommandLineTable[0].longName, &number)) values.device = number;
  wxString text;
  // A folder the narrow encoding cannot name is no folder the store can
  // use: the program tells so and asks for one as without the option.
  std::string narrow;
  if (parser.Found(kCommandLineTable[1].longName, &text)) {
    if (ToNarrow(text, narrow))
      values.paraPath = narrow;
    else
      values.refusedParaPath = ToUtf8(text);
  }
  values.fixed = parser.Found(kCommandLineTable[2].longName);
  ApplyCommandLineValues(values);
  return true;
}

// The values are kept beside the selection they produce because step 9 still has to report a
// refused folder. While the command line is parsed no options exist, so kMaxDevices is the count
// handed on; step 10 compares the device again with the count in effect.
void TarlinConfigApp::ApplyCommandLineValues(const CommandLineValues& values) {
  m_CommandLine = values;
  m_Selection = StartSelection{};
  const std::int32_t count = m_Options ? m_Options->DeviceCountInEffect : kMaxDevices;
  ApplyCommandLine(values, count, CurrentDir(), m_Selection);
}

// The caption is a constant in both languages, not a translated key, because this box can appear
// before a catalogue is loaded.
void TarlinConfigApp::ShowBilingualError(const char* text) {
  ShowErrorBox(FromUtf8(text), kBilingualErrorCaption, nullptr);
}

// The order of the steps is a chain of needs: the options give the language and the OPC mode, the
// catalogue gives the texts of later messages, and the device table is built from library, options
// and text tables. A new step has to call ReleaseAll before it returns false, as the others do.
bool TarlinConfigApp::StartUp(const std::string& programPath) {
  // 3. The program's own folder and name.
  m_ProgramPath = programPath;
  const std::string slashed = SlashForm(programPath);
  const std::size_t slash = slashed.rfind('/');
  // "C:/Tools/Config40.exe" gives the folder "C:/Tools/" and, below, the base name "Config40". The
  // closing slash stays because file names are appended to the folder directly. A bare file name
  // gives "./".
  m_ProgramDir = slash == std::string::npos ? "./" : slashed.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? slashed : slashed.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  // The cut is at the last dot, so "Config.v4.exe" keeps "Config.v4" as its base name.
  m_BaseName = dot == std::string::npos ? file : file.substr(0, dot);
  SetAppName(FromNarrow(m_BaseName));
  // The catalogue is still empty here; registering its address is enough, and the texts translate
  // once step 7 has loaded it.
  SetWindowTranslator(&m_Catalogue);

  // 4, 5. The program configuration file and the program data file.
  m_Options = std::make_unique<ProgramOptions>(m_ProgramDir, m_BaseName, m_Selection.pathFixed,
                                               m_Catalogue, *m_Messages);
  if (!m_Options->CheckProgramConfigFile()) {
    ReleaseAll();
    return false;
  }
  if (!m_Options->LoadUserDataFile()) {
    ShowBilingualError(kDataFileText);
    ReleaseAll();
    return false;
  }

  // 6. The OPC configuration mode runs once.
  if (m_Options->IsOpcConfig() && m_Shared && m_Shared->InstanceCount() > 1) {
    // The first instance's window comes forward where a window handle is
    // valid in another process (Windows; natively it stays where it is).
#ifdef __WXMSW__
    HWND first = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(m_Shared->GetMainWindow()));
    // The handle comes from another process and may be null or no longer a window, so it is
    // checked before use. A minimised window is restored first, since bringing it to the
    // foreground alone would leave it minimised.
    if (first != nullptr && ::IsWindow(first)) {
      if (::IsIconic(first)) ::ShowWindow(first, SW_RESTORE);
      ::SetForegroundWindow(first);
    }
#endif
    ReleaseAll();
    return false;
  }

  // 7. The catalogue of the configured language, else German.
  if (!SetUpLocale(0) && !SetUpLocale(wxLANGUAGE_GERMAN)) {
    ShowBilingualError(kNoCatalogueText);
    ReleaseAll();
    return false;
  }

  // Without a configured language the locale's language is the one in use
  // (step 7 took it as read): choosing it again needs no restart.
  m_LanguageRead = m_Options->Language.read;
  // A damaged data file, found in step 5, is told now that texts translate.
  m_Options->ReportDamagedDataFile();

  // 8. Languages, title, help.
  FillLanguageList();
  m_Options->ReadTitleAndHelp();
  SetUpHelp();

  // 9. The parameter directory.
  const bool adapterMode = m_Options->IsZVConfig() || m_Options->IsZVProConfig();
  if (!adapterMode) {
    if (!m_CommandLine.refusedParaPath.empty())
      m_Messages->Show(m_Catalogue.Translate("name_outside_code_page") + "\n" +
                           m_CommandLine.refusedParaPath,
                       m_Catalogue.Translate(kCaptionErrorKey), MessageKind::Error);
    // A folder from the command line goes before the stored one. The stored one is taken without
    // asking when UseLastPath is set and it is not empty; otherwise the user is asked, and
    // cancelling ends the start.
    if (!m_Selection.paraPath.empty()) {
      m_Options->LastPath.Set(m_Selection.paraPath);
    } else if (!m_Options->UseLastPath.value || m_Options->LastPath.value.empty()) {
      std::string chosen;
      if (!AskParameterDirectory(*m_Options, chosen)) {
        ReleaseAll();
        return false;
      }
    }
    // Whichever branch ran, the folder in effect is what LastPath now holds.
    m_Selection.paraPath = m_Options->LastPath.value;
  } else {
    m_Selection.paraPath.clear();
  }

  // 10. The communication library; the program runs on without it. A device
  // the command line selected beyond the count now in effect is dropped.
  m_Library = std::make_unique<LibraryFunctionTable>(m_ProgramPath);
  m_Library->BindLibrary(*m_Options);
  // The command line was applied with kMaxDevices as the count. With 8 devices in effect the valid
  // indexes are 0 to 7, so a selected device 8 falls back to 0 and is no longer fixed.
  if (m_Selection.selectedDevice >= m_Options->DeviceCountInEffect) {
    m_Selection.selectedDevice = 0;
    m_Selection.deviceFixed = false;
  }

  // 11. The library's error texts.
  if (m_Library->IsLibraryBound() && m_Library->LoadErrorFile != nullptr) {
    // The display names are compared, not the codes. English gets its own error file and all other
    // languages share kErrorFileOther.
    const bool english = GetLanguageName() == Tr(kEnglishKey);
    m_Library->LoadErrorFile(english ? kErrorFileEnglish : kErrorFileOther);
  }

  // 12. Device tables, OPC utility library, OPC data.
  m_Tables = std::make_unique<TextTables>();
  // The table is built over the library, the options and the text tables, so these have to outlive
  // it. ReleaseAll keeps to that order.
  m_Devices = std::make_unique<DeviceTable>(*m_Library, *m_Options, *m_Tables, m_Catalogue,
                                            *m_Messages);
  m_Gantre = std::make_unique<GantreUtilLibrary>();
  m_Opc = std::make_unique<OpcData>(m_Options->IsOpcConfig(), *m_Gantre, m_Catalogue, *m_Messages);
  if (!m_Devices->AllocDeviceTables()) {
    ReleaseAll();
    return false;
  }
  if (m_Options->IsOpcConfig() && !m_Gantre->Bind(m_ProgramPath)) {
    ShowBilingualError(kGantreUtilText);
    ReleaseAll();
    return false;
  }
  if (!m_Opc->AllocOpcData(m_Options->DeviceCountInEffect)) {
    ReleaseAll();
    return false;
  }

  // 13. Text tables.
  m_Tables->LoadTextTables(*m_Options, m_Catalogue, m_Library->GetAccessPointNames,
                           m_Library->GetAccessPointProtocol, &TRL_GetTapiModemNames);
  // The choice lists share these tables through a plain pointer. It has to be taken back before
  // the tables are deleted, as ReleaseAll does.
  SetChoiceTables(m_Tables.get());

  // The store must take the directory, or the devices would go to its
  // default folder: another is asked for, and cancelling ends the start.
  if (!adapterMode && !m_Devices->SetParaPath(m_Selection.paraPath) &&
      !AskUsableParameterDirectory(*m_Options, *m_Devices, m_Selection.paraPath)) {
    ReleaseAll();
    return false;
  }

  // 14. Devices and the OPC configuration. The adapter search modes settle
  // no parameter directory and show no device: nothing to load.
  if ((!adapterMode && !m_Devices->LoadAllDevices(m_Selection.paraPath)) ||
      (m_Options->IsOpcConfig() && !m_Opc->ReloadOpcConfigFile(m_Selection.paraPath))) {
    ReleaseAll();
    return false;
  }

  // 15. The first window.
  return OpenFirstWindow();
}

// Opens the adapter search dialog in the two search modes and the main window otherwise. The main
// window is held by no smart pointer because it destroys itself in its close handler.
bool TarlinConfigApp::OpenFirstWindow() {
  const wxString title = FromUtf8(m_Options->GetProgramTitle());
  wxTopLevelWindow* window = nullptr;
  if (m_Options->IsZVConfig() || m_Options->IsZVProConfig()) {
    // The classic dialog wins when both modes are set.
    constexpr long kSearchStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
    wxDialog* search = nullptr;
    if (m_Options->IsZVConfig())
      search = new wDlgZVSearch(*this, nullptr, 1, "angeschlossene_zuvalons", wxDefaultPosition,
                                wxDefaultSize, kSearchStyle);
    else
      search = new wDlgZVProSearch(*this, nullptr, 1, "angeschlossene_zuvalons", wxDefaultPosition,
                                   wxDefaultSize, kSearchStyle);
    // Without a configured title the search dialog keeps the one it was constructed with.
    if (!title.empty()) search->SetTitle(title);
    window = search;
  } else {
    auto* frame = new wFrmMain(*this, nullptr, 1, kMainWindowTitle, wxDefaultPosition, wxDefaultSize,
                               wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX);
    frame->SetTitle(!title.empty() ? title
                                   : Tr(m_Options->IsOpcConfig() ? "application_title_opcconfig"
                                                                  : "application_title_trlconfig"));
    // Published for a second OPC instance, which reads the handle in step 6 to bring this window
    // forward.
    if (m_Shared) m_Shared->SetMainWindow(reinterpret_cast<std::uintptr_t>(frame->GetHandle()));
    window = frame;
  }
  // Showing a dialog makes the toolkit send its init event, and wFrmMain builds its device rows
  // and loads its pages there. All that StartUp prepares must be in place by now.
  window->Show(true);
  SetTopWindow(window);
  return true;
}

// Contents are freed first and the library is unbound after the device tables are gone. Then the
// objects go in the reverse of their needs: OPC data and devices before the tables, library and
// options they were built from. Each pointer is tested, so the method can run after a start that
// stopped half way, and a second time.
void TarlinConfigApp::ReleaseAll() {
  if (m_Options) m_Options->FreeConfigDocuments();
  if (m_Devices) m_Devices->FreeDeviceTables();
  if (m_Opc) m_Opc->FreeOpcData();
  if (m_Library) {
    m_Library->UnbindLibrary();
    m_Library->UnbindSymbolFunctions();
  }
  m_Help.reset();
  m_HelpKind = HelpKind::None;
  m_Opc.reset();
  m_Devices.reset();
  SetChoiceTables(nullptr);
  m_Tables.reset();
  m_Library.reset();
  // The OPC utility library stays loaded until the process ends (it goes
  // with the application object).
  m_Options.reset();
  m_Catalogue.Clear();
  // The toolkit owns the translations object set by LoadToolkitCatalogue and deletes it here.
  wxTranslations::Set(nullptr);
}

// m_Counted makes the decrement match the increment: it happens if Increment reported success, and
// at most once even when this is called again.
int TarlinConfigApp::OnExit() {
  ReleaseAll();
  if (m_Shared && m_Counted) m_Shared->Decrement();
  m_Counted = false;
  return wxApp::OnExit();
}

// True tells the caller that the folder differs and that the data has to be loaded from it.
// Nothing is loaded here.
bool TarlinConfigApp::SetParaPath(const std::string& path) {
  if (path == m_Selection.paraPath) return false;
  m_Selection.paraPath = path;
  return true;
}

// Hands back the device selected before. The index is not checked here.
std::int32_t TarlinConfigApp::SetSelectedDevice(std::int32_t device) {
  const std::int32_t old = m_Selection.selectedDevice;
  m_Selection.selectedDevice = device;
  return old;
}

// Language 0 means the configured language, or the system's when the setting is empty or unknown.
// False, when the toolkit has no entry or the catalogue does not load, lets StartUp try German
// next.
bool TarlinConfigApp::SetUpLocale(int language) {
  const wxLanguageInfo* info = nullptr;
  if (language == 0) {
    info = LanguageOfCode(m_Options->Language.value);
    if (info == nullptr) info = wxLocale::GetLanguageInfo(wxLocale::GetSystemLanguage());
  } else {
    info = wxLocale::GetLanguageInfo(language);
  }
  if (info == nullptr) return false;
  const std::string code = ToUtf8(info->CanonicalName.Left(kCodeLength));
  const std::string file = CatalogueFilePath(m_ProgramDir, m_BaseName, code);
  // The catalogue is ours: the process locale is left as it is, so that
  // numbers in files keep their form whatever the language.
  if (!m_Catalogue.LoadFile(file)) return false;
  // An empty setting takes the code just loaded. A configured code stays as it is, even when
  // German had to be loaded in its place.
  if (m_Options->Language.value.empty()) m_Options->Language.Set(code);
  LoadToolkitCatalogue(code);
  return true;
}

void TarlinConfigApp::LoadToolkitCatalogue(const std::string& code) {
  // The toolkit's own texts (the buttons of its message boxes and standard
  // dialogs) in the program's language: its catalogue "wxstd.mo" in the
  // folder of the language code beside the program.
  wxFileTranslationsLoader::AddCatalogLookupPathPrefix(FromNarrow(m_ProgramDir));
  // Set takes ownership of this object, so it is not deleted here. The search folder has to be
  // added before AddStdCatalog, which looks for the file at once.
  auto* translations = new wxTranslations;
  translations->SetLanguage(FromUtf8(code));
  translations->AddStdCatalog();
  wxTranslations::Set(translations);
}

// A language is named by the catalogue's "language_" text, else by the toolkit's description. A
// code that neither knows is left out of the list.
void TarlinConfigApp::FillLanguageList() {
  m_Languages.clear();
  for (const std::string& code : FindCatalogueCodes(m_ProgramDir, m_BaseName)) {
    const std::string key = "language_" + code;
    if (m_Catalogue.HasTranslation(key)) {
      m_Languages.push_back(Tr(key));
    } else if (const wxLanguageInfo* info = LanguageOfCode(code)) {
      m_Languages.push_back(info->Description);
    }
  }
}

// Follows the same rule as FillLanguageList, so that the program options page finds this name in
// its language list by exact comparison.
wxString TarlinConfigApp::GetLanguageName() const {
  if (!m_Options) return wxString();
  const std::string& code = m_Options->Language.value;
  const std::string key = "language_" + code;
  if (m_Catalogue.HasTranslation(key)) return Tr(key);
  if (const wxLanguageInfo* info = LanguageOfCode(code)) return info->Description;
  return wxString();
}

// Turns a name from the list back into a code: German and English by their translated names,
// others by the toolkit's description. An unknown name changes nothing. True means a restart is
// needed: with "de" read at the start, choosing English gives true and choosing German again gives
// false.
bool TarlinConfigApp::SelectLanguage(const wxString& displayName) {
  if (!m_Options) return false;
  std::string code;
  if (displayName == Tr("language_de")) {
    code = kGermanCode;
  } else if (displayName == Tr(kEnglishKey)) {
    code = "en";
  } else {
    for (int lang = wxLANGUAGE_UNKNOWN + 1; lang < wxLANGUAGE_USER_DEFINED && code.empty(); ++lang) {
      const wxLanguageInfo* info = wxLocale::GetLanguageInfo(lang);
      if (info != nullptr && info->Description == displayName)
        code = ToUtf8(info->CanonicalName.Left(kCodeLength));
    }
    if (code.empty()) return false;
  }
  m_Options->Language.value = code;
  return code != m_LanguageRead;
}

// Leaves HasHelp false when no help file is configured, the file does not exist or its viewer does
// not initialise. The windows then disable their help button.
void TarlinConfigApp::SetUpHelp() {
  m_Help.reset();
  m_HelpKind = HelpKind::None;
  const std::string& name = m_Options->GetHelpFile();
  if (name.empty() || !wxFileExists(FromNarrow(m_ProgramDir + name))) return;
  // Compiled HTML and WinHelp viewers exist on Windows only; natively no
  // controller is made and HasHelp stays false.
#ifdef __WXMSW__
  const HelpKind kind = HelpKindForFile(name);
  std::unique_ptr<wxHelpControllerBase> toolkit;
  // A kind other than compiled HTML is opened with the WinHelp viewer.
  if (kind == HelpKind::CompiledHtml) toolkit = std::make_unique<wxCHMHelpController>();
  else toolkit = std::make_unique<wxWinHelpController>();
  if (!toolkit->Initialize(FromNarrow(m_ProgramDir + name))) return;
  // Fits the toolkit's controller to the program's HelpController interface. Its destructor quits
  // the viewer, so resetting m_Help ends the help as well.
  class ToolkitHelp : public HelpController {
   public:
    explicit ToolkitHelp(std::unique_ptr<wxHelpControllerBase> help) : m_Help(std::move(help)) {}
    ~ToolkitHelp() override { m_Help->Quit(); }
    void DisplayContents() override { m_Help->DisplayContents(); }
    void DisplaySection(int id) override { m_Help->DisplaySection(id); }

   private:
    std::unique_ptr<wxHelpControllerBase> m_Help;
  };
  SetHelpController(kind, std::make_unique<ToolkitHelp>(std::move(toolkit)));
#endif
}

// A null controller forces the kind to None, which keeps HasHelp and GetHelpKind in agreement.
void TarlinConfigApp::SetHelpController(HelpKind kind, std::unique_ptr<HelpController> controller) {
  m_Help = std::move(controller);
  m_HelpKind = m_Help ? kind : HelpKind::None;
}

// The same page index leads to different help ids depending on the kind of the help file.
void TarlinConfigApp::ShowHelp(int page) { ShowHelpContext(HelpIdForPage(m_HelpKind, page)); }

// Id 0 stands for the table of contents. Without a help controller nothing happens.
void TarlinConfigApp::ShowHelpContext(int id) {
  if (!m_Help) return;
  if (id == 0) m_Help->DisplayContents();
  else m_Help->DisplaySection(id);
}

std::string TarlinConfigApp::GetProgramVersion() {
  if (m_Version.empty()) {
    const auto v = platform::FixedFileVersion(m_ProgramPath);
    m_Version = v ? wxString::Format("%d.%d.%d.%d", (*v)[0], (*v)[1], (*v)[2], (*v)[3]).ToStdString()
                  : kDefaultProgramVersion;
  }
  return m_Version;
}

// The test needs both the option and a bound library. The main window asks here whether to size,
// fill or remove its test page, so the answer should stay the same while the window is built.
bool TarlinConfigApp::IsDeviceTestEnabled() const {
  return m_Options && m_Options->DeviceTest && m_Library && m_Library->IsLibraryBound();
}

// The three writes run one after the other into variables, not in one && expression, so a failed
// device file does not keep the OPC file or the user data from being written. The window closes on
// OK if all three succeeded.
bool TarlinConfigApp::SaveAll() {
  if (!m_Devices || !m_Opc || !m_Options) return false;
  const bool devices = m_Devices->WriteChangedDevices();
  const bool opc = m_Opc->WriteOpcConfigFile();
  const bool data = m_Options->WriteUserDataFile();
  return devices && opc && data;
}

// This and the following methods forward to free functions with this object as the program data.
// The "config::" is needed: the bare name would find the member itself and hide the free function.
bool TarlinConfigApp::EditS7ConnIeEntry(wxWindow* parent, params::S7ConnIeEntry* entry, int row) {
  return config::EditS7ConnIeEntry(*this, parent, entry, row);
}

bool TarlinConfigApp::EditS7TcpipEntry(wxWindow* parent, params::S7TcpipConnEntry* entry, int row,
                                       bool showType, bool showPort) {
  return config::EditS7TcpipEntry(*this, parent, entry, row, showType, showPort);
}

bool TarlinConfigApp::EditPccpTcpipPlc(wxWindow* parent, params::PccpPlcEntry* entry, int row,
                                       bool showType) {
  return config::EditPccpTcpipPlc(*this, parent, entry, row, showType);
}

bool TarlinConfigApp::EditPccpIsoPlc(wxWindow* parent, params::PccpPlcEntry* entry, int row) {
  return config::EditPccpIsoPlc(*this, parent, entry, row);
}

bool TarlinConfigApp::EditS7TcpipTiaEntry(wxWindow* parent, params::S7TcpipTiaConnEntry* entry,
                                          int row, bool showPort) {
  return config::EditS7TcpipTiaEntry(*this, parent, entry, row, showPort);
}

bool TarlinConfigApp::EditRedConnEntry(wxWindow* parent, params::RedConnEntry* entry, int row) {
  return config::EditRedConnEntry(*this, parent, entry, row);
}

bool TarlinConfigApp::EditRfc1006Entry(wxWindow* parent, params::Rfc1006ConnEntry* entry, int row,
                                       bool showPort, bool passive) {
  return config::EditRfc1006Entry(*this, parent, entry, row, showPort, passive);
}

bool TarlinConfigApp::EditS5TcpipEntry(wxWindow* parent, params::S5TcpipConnEntry* entry, int row) {
  return config::EditS5TcpipEntry(*this, parent, entry, row);
}

int TarlinConfigApp::EditProjectedConnRow(wxWindow* parent, params::ProjectedConnEntry* entry,
                                          ConnEntryEdit& edit) {
  return config::EditProjectedConnRow(*this, parent, entry, edit);
}

int TarlinConfigApp::EditRouteEntryRow(wxWindow* parent, params::RouteEntry* entry,
                                       ConnEntryEdit& edit) {
  return config::EditRouteEntryRow(*this, parent, entry, edit);
}

bool TarlinConfigApp::SearchProAdapter(wxWindow* parent, wxString* address) {
  return config::SearchProAdapter(*this, parent, address);
}

bool TarlinConfigApp::EditProAdapter(wxWindow* parent, std::uint32_t ipAddress, std::uint16_t port,
                                     adapterclients::pro::ProAdapterRecord* record) {
  return config::EditProAdapter(*this, parent, ipAddress, port, record);
}

bool TarlinConfigApp::SearchClassicAdapter(wxWindow* parent, bool variant50, wxString* address) {
  return config::SearchClassicAdapter(*this, parent, variant50, address);
}

bool TarlinConfigApp::EditClassicAdapter(wxWindow* parent, std::uint32_t address,
                                         std::uint16_t port, bool variant50,
                                         adapterclients::classic::ZVAdapterParas* paras) {
  return config::EditClassicAdapter(*this, parent, address, port, variant50, paras);
}

}  // namespace config
