/*
 * Reads the settings of the program from two XML files and writes changed ones back to the second.
 * CheckProgramConfigFile comes first: its file gives the start values and the folder name from
 * which LoadUserDataFile builds its path, and what the data file holds then replaces those values.
 * Each tracked setting keeps the value read beside the value in use, and their difference decides
 * whether WriteUserDataFile saves and which settings it puts into the document. A data file that
 * did not parse sets m_DataFileDamaged, which ReportDamagedDataFile and WriteUserDataFile both
 * work off before the file may be replaced.
 */
#include "config/model/program_options.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/whole_file.h"
#include "base/xml_nesting.h"
#include "config/model/command_line.h"
#include "config/model/damaged_file.h"
#include "params/device_file.h"
#include "params/xml_values.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "platform/narrow_text.h"
#include "platform/shared_files.h"

namespace config {
namespace {

constexpr const char* kSettings = "Settings";
constexpr const char* kPathList = "PathList";
constexpr const char* kPath = "Path";
constexpr const char* kHelp = "Help";
constexpr const char* kProgramTitle = "ProgramTitle";
// The header gives m_ProgDataDir and m_ProductDir these same names as start values; change both
// places together.
constexpr const char* kDefaultProgDataDir = "KORVALINDE";
constexpr const char* kDefaultProductDir = "ORVIX-Tarlin";
constexpr const char* kErrorCaption = "Fehler / Error";
constexpr const char* kWriteFailedKey = "progconf_error_write_failed";
constexpr const char* kReasonUnknownKey = "save_error_reason_unknown";
constexpr const char* kDataFileMovedKey = "progconf_data_file_damaged_moved";
constexpr const char* kDataFileKeptKey = "progconf_data_file_damaged_kept";
constexpr const char* kDataFileFolderKey = "progconf_data_file_is_folder";

// Text limits of the settings, in characters.
constexpr std::size_t kLongText = 255;
constexpr std::size_t kLanguageText = 31;

// Loads a document, refusing one nested deeper than a settings file can be.
bool LoadDocument(TiXmlDocument& doc, const std::string& path) {
  // The nesting is checked before the parse because TinyXML descends recursively, one level of
  // calls per nested element. False does not tell a missing file from a broken one;
  // LoadUserDataFile has to look for itself.
  return xmlscan::FileNestingWithin(path) && doc.LoadFile(path.c_str());
}

// Any number other than 0 counts as true. Without a value out stays as it was, which lets callers
// pass a member that already holds its default.
bool ReadBool(const TiXmlElement* settings, const char* key, bool& out) {
  std::int32_t v = 0;
  if (Tarlin_Xml_GetInt(settings, key, &v) == nullptr) return false;
  out = v != 0;
  return true;
}

bool ReadNumber(const TiXmlElement* settings, const char* key, std::int32_t& out) {
  return Tarlin_Xml_GetInt(settings, key, &out) != nullptr;
}

// A device count below one cannot be edited: it counts as missing.
bool ReadDeviceCount(const TiXmlElement* settings, std::int32_t& out) {
  // Read into a local first, so that a refused count leaves out alone: with DeviceCount 0 in the
  // file, ConfiguredDeviceCount keeps its 16.
  std::int32_t v = 0;
  if (!ReadNumber(settings, "DeviceCount", v) || v < 1) return false;
  out = v;
  return true;
}

// The text of the first child of that name that holds one, cut to limit.
bool ReadText(const TiXmlElement* element, const char* key, std::size_t limit, std::string& out) {
  // One byte more than the limit, for the terminator. Assigning from c_str() below drops the
  // unused zero bytes, which would otherwise become part of the string.
  std::string buffer(limit + 1, '\0');
  if (Tarlin_Xml_FindText(element, key, buffer.data(), buffer.size()) == nullptr) return false;
  out.assign(buffer.c_str());
  return true;
}

// A parameter directory as the store will take it: a relative one is made
// absolute against the working directory; one over the text's length is
// not cut (that would name another folder) but counts as missing, as does
// one the store could not take.
constexpr std::size_t kMaxParaPath = 259;

std::string UsablePath(const char* text) {
  if (text == nullptr || std::strlen(text) > kLongText) return {};
  // The slashes are turned for the test alone; an absolute path is returned with the separators it
  // came with.
  if (IsAbsoluteParaPath(platform::ReplacePathChar(text, '\\', '/'))) return text;
  std::error_code ec;
  const std::string current = platform::NarrowPath(std::filesystem::current_path(ec));
  // A working folder the narrow calls cannot name makes no usable path.
  if (ec || current.empty()) return {};
  const std::string absolute = NormaliseParaPath(text, current);
  return absolute.size() > kMaxParaPath ? std::string() : absolute;
}

bool ReadPath(const TiXmlElement* element, const char* key, std::string& out) {
  // Room for one character over the limit, so that a cut can be noticed: a path of 300 characters
  // arrives with 256, and UsablePath refuses it as longer than 255. With a buffer of kLongText + 1
  // it would arrive with 255 and pass as the path of another folder.
  std::string buffer(kLongText + 2, '\0');
  if (Tarlin_Xml_FindText(element, key, buffer.data(), buffer.size()) == nullptr) return false;
  out = UsablePath(buffer.c_str());
  return !out.empty();
}

void SetBool(TiXmlElement* settings, const char* key, bool value) {
  Tarlin_Xml_SetNumber(settings, key, value ? 1 : 0);
}

// An element already there is reused, so its other children survive a save. InsertEndChild stores
// a copy of the temporary and returns that copy, which the document owns; null means it could not
// be added.
TiXmlElement* FindOrAdd(TiXmlNode* parent, const char* name) {
  if (TiXmlElement* e = parent->FirstChildElement(name)) return e;
  TiXmlNode* added = parent->InsertEndChild(TiXmlElement(name));
  return added == nullptr ? nullptr : added->ToElement();
}

}  // namespace

// The translator and the message sink are held by reference and must outlive this object.
ProgramOptions::ProgramOptions(std::string programDir, std::string baseName, bool fixedPath,
                               const Translator& texts, MessageSink& messages)
    : m_ProgramDir(std::move(programDir)),
      m_BaseName(std::move(baseName)),
      m_FixedPath(fixedPath),
      m_Texts(texts),
      m_Messages(messages) {
  // Set fills both the value and the value read. Assigning the value alone would make this default
  // count as a change and cause a save.
  AskSaveCancel.Set(true);
}

// Defined here because the header only declares TiXmlDocument, and the unique_ptr members need the
// complete type to delete it.
ProgramOptions::~ProgramOptions() = default;

std::string ProgramOptions::ProgramConfigFilePath() const {
  return platform::JoinPath(m_ProgramDir, m_BaseName + ".xml");
}

std::string ProgramOptions::DataFolder() const {
  const std::string dir = m_ProgDataDir.empty() ? kDefaultProgDataDir : m_ProgDataDir;
  // An absolute folder ("D:\Daten") is taken as given, a relative one lies
  // in the common application data.
  const std::filesystem::path appData =
      platform::PathFromNarrow(platform::GetKnownFolder(platform::KnownFolder::CommonAppData));
  // The path operator / gives both cases: it drops the left side when the right one is absolute,
  // and otherwise joins the two, so "KORVALINDE" becomes a folder below the application data.
  return platform::NarrowPath(appData / platform::PathFromNarrow(dir));
}

std::string ProgramOptions::DataFilePath() const {
  return platform::JoinPath(DataFolder(), m_BaseName + "_Data_V2.xml");
}

std::string ProgramOptions::OldDataFilePath() const {
  return platform::JoinPath(DataFolder(), m_BaseName + "_Data.xml");
}

bool ProgramOptions::CheckProgramConfigFile() {
  if (m_ConfigDoc) return true;
  auto doc = std::make_unique<TiXmlDocument>();
  const std::string path = ProgramConfigFilePath();
  if (!LoadDocument(*doc, path)) {
    // Both languages stand in the text because the language setting is itself read from this file.
    // The sink is given UTF-8: the umlaut is written as its two bytes, and the narrow path is
    // converted to match.
    m_Messages.Show(
        "Programmkonfigurationsdatei nicht gefunden oder ung\xC3\xBCltig. Programm wird beendet.\n\n"
        "Program configuration file invalid or not found. Aborting program.\n\n"
        "Dateiname / File name : " + platform::NarrowToUtf8(path),
        kErrorCaption, MessageKind::Error);
    return false;
  }
  m_ConfigDoc = std::move(doc);
  if (!ReadProgramOptions()) {
    m_Messages.Show(
        "Programmkonfigurationsdatei muss folgende Abschnitte enthalten:\n"
        "Program configuration file must contain the following sections:\n\n<" +
            platform::NarrowToUtf8(m_BaseName) +
            ">, <" + kSettings + ">\n\nProgramm wird beendet.\nAborting program.",
        kErrorCaption, MessageKind::Error);
    return false;
  }
  return true;
}

// Fails only when the root named like the program or its Settings section is absent. A missing key
// is no error and leaves the default in place. Tracked settings go through Set, so values from
// this file never count as changes.
bool ProgramOptions::ReadProgramOptions() {
  const TiXmlElement* root = m_ConfigDoc->FirstChildElement(m_BaseName.c_str());
  const TiXmlElement* s = root == nullptr ? nullptr : root->FirstChildElement(kSettings);
  if (s == nullptr) return false;
  ReadBool(s, "OpcConfig", m_OpcConfig);
  ReadBool(s, "ZVConfig", m_ZVConfig);
  ReadBool(s, "ZVProConfig", m_ZVProConfig);
  ReadBool(s, "ZVScan", m_ZVScan);
  ReadNumber(s, "ZVScanTime", m_ZVScanTime);
  ReadBool(s, "UseS7200", m_UseS7200);
  ReadBool(s, "UseS71200", m_UseS71200);
  ReadBool(s, "UseS7LOGO", m_UseS7LOGO);
  ReadBool(s, "UseProjConn", m_UseProjConn);
  ReadBool(s, "UseRouting", m_UseRouting);
  ReadBool(s, "UseTSInet", m_UseTSInet);
  ReadBool(s, "CreateAllPages", CreateAllPages);
  ReadBool(s, "DeviceTest", DeviceTest);
  ReadDeviceCount(s, ConfiguredDeviceCount);
  // Done even when DeviceCount is missing: the default 16 then replaces the initial 256. Left at
  // 256, the difference would look like an edit to IsSettingsChanged.
  DeviceCountInEffect = ConfiguredDeviceCount;
  ReadText(s, "DeviceList", kLongText, m_DeviceList);
  std::string text;
  if (ReadText(s, "Language", kLanguageText, text)) Language.Set(text);
  // Shared by several reads below, and used only after a read that succeeded, so no value is
  // carried from one key to the next.
  bool flag = false;
  if (ReadBool(s, "AskSaveCancel", flag)) AskSaveCancel.Set(flag);
  if (ReadBool(s, "Redundancy", flag)) Redundancy.Set(flag);
  if (ReadBool(s, "PLCOptimization", flag)) PLCOptimization.Set(flag);
  ReadBool(s, "EditOPCItems", EditOPCItems);
  ReadBool(s, "EditAliasFile", EditAliasFile);
  ReadText(s, "ProgDataDir", kLongText, m_ProgDataDir);
  ReadText(s, "ProductDir", kLongText, m_ProductDir);
  if (ReadPath(s, "LastPath", text)) LastPath.Set(text);
  bool changePath = true;
  ReadBool(s, "ChangePath", changePath);
  // The file can forbid changing the path, but it cannot allow it against the switch: ChangePath 1
  // together with m_FixedPath gives false. A missing key counts as allowed.
  ChangePath = changePath && !m_FixedPath;
  if (ReadBool(s, "UseLastPath", flag)) UseLastPath.Set(flag);
  return true;
}

// Needs the document of CheckProgramConfigFile, so it must run before FreeConfigDocuments. The
// language in use is the name of the element looked up; call it after LoadUserDataFile if the
// user's language is to decide. The result only tells whether there is a Help section: a missing
// title, or a missing text for the language, is no failure.
bool ProgramOptions::ReadTitleAndHelp() {
  if (!m_ConfigDoc) return false;
  const TiXmlElement* root = m_ConfigDoc->FirstChildElement(m_BaseName.c_str());
  if (root == nullptr) return false;
  const std::string& lang = Language.value;
  if (const TiXmlElement* title = root->FirstChildElement(kProgramTitle); title && !lang.empty())
    ReadText(title, lang.c_str(), kLongText, m_ProgramTitle);
  const TiXmlElement* help = root->FirstChildElement(kHelp);
  if (help == nullptr) return false;
  if (!lang.empty()) ReadText(help, lang.c_str(), kLongText, m_Help);
  return true;
}

bool ProgramOptions::LoadUserDataFile() {
  // Empty names are replaced before DataFilePath is first used, so the getters return the folder
  // name that is really in effect.
  if (m_ProgDataDir.empty()) m_ProgDataDir = kDefaultProgDataDir;
  if (m_ProductDir.empty()) m_ProductDir = kDefaultProductDir;
  auto doc = std::make_unique<TiXmlDocument>();
  std::error_code ec;
  m_DataFileDamaged = false;
  if (!LoadDocument(*doc, DataFilePath())) {
    // A missing file is the normal case of a first start and not damage; neither is a folder of
    // that name, which is checked for separately. The flag stays set even if the old file loads
    // below, because the broken file still occupies the place a save writes to.
    m_DataFileDamaged = std::filesystem::exists(platform::PathFromNarrow(DataFilePath()), ec) &&
                        !IsFolderAt(DataFilePath());
    // A new document, so that nothing of the failed parse is carried into the second attempt.
    doc = std::make_unique<TiXmlDocument>();
    if (!LoadDocument(*doc, OldDataFilePath())) {
      // With neither file readable the values of the program configuration stay in use, and the
      // start goes on. WriteUserDataFile later builds declaration, root and section in this empty
      // document.
      m_DataDoc = std::make_unique<TiXmlDocument>();
      return true;
    }
  }
  m_DataDoc = std::move(doc);
  return ReadUserSettings();
}

// Runs over values already set from the program configuration: a key present here wins, a missing
// one leaves the earlier value.
bool ProgramOptions::ReadUserSettings() {
  const TiXmlElement* root = m_DataDoc->FirstChildElement(m_BaseName.c_str());
  const TiXmlElement* s = root == nullptr ? nullptr : root->FirstChildElement(kSettings);
  if (s == nullptr) return false;
  std::string text;
  if (ReadText(s, "Language", kLanguageText, text)) Language.Set(text);
  bool flag = false;
  if (ReadBool(s, "AskSaveCancel", flag)) AskSaveCancel.Set(flag);
  if (ReadBool(s, "Redundancy", flag)) Redundancy.Set(flag);
  if (ReadBool(s, "PLCOptimization", flag)) PLCOptimization.Set(flag);
  // A count from this file moves both numbers, so reading it is no change. Without a usable one
  // both keep what the program configuration gave.
  if (ReadDeviceCount(s, ConfiguredDeviceCount)) DeviceCountInEffect = ConfiguredDeviceCount;
  if (const TiXmlElement* list = s->FirstChildElement(kPathList)) {
    // Paths from the file go behind those already in the list, and Set then makes the whole list
    // count as read. UsablePath returns an empty text for an entry without text or with an
    // unusable path, and such entries are skipped.
    std::vector<std::string> paths = PathList.value;
    for (const TiXmlElement* p = list->FirstChildElement(kPath); p != nullptr;
         p = p->NextSiblingElement(kPath)) {
      const std::string path = UsablePath(p->GetText());
      if (!path.empty()) paths.push_back(path);
    }
    PathList.Set(paths);
  }
  if (ReadPath(s, "LastPath", text)) LastPath.Set(text);
  if (ReadBool(s, "UseLastPath", flag)) UseLastPath.Set(flag);
  return true;
}

// The device count has no value read of its own and is compared with the count in effect: 16 in
// effect and 32 entered counts as changed.
bool ProgramOptions::IsSettingsChanged() const {
  return Language.Changed() || AskSaveCancel.Changed() || Redundancy.Changed() ||
         PLCOptimization.Changed() || LastPath.Changed() || PathList.Changed() ||
         UseLastPath.Changed() || ConfiguredDeviceCount != DeviceCountInEffect;
}

void ProgramOptions::ShowWriteFailure(const std::string& path) {
  m_Messages.Show(m_Texts.Translate(kWriteFailedKey) +
                      WriteFailureLines(path, m_Texts.Translate(kReasonUnknownKey)),
                  m_Texts.Translate(kCaptionErrorKey), MessageKind::Error);
}

void ProgramOptions::ShowWriteFailure(const char* reasonKey, const std::string& path) {
  m_Messages.Show(m_Texts.Translate(kWriteFailedKey) + "\n" + m_Texts.Translate(reasonKey) + "\n" +
                      platform::NarrowToUtf8(path),
                  m_Texts.Translate(kCaptionErrorKey), MessageKind::Error);
}

void ProgramOptions::ShowFileError(const char* key, const std::string& path) {
  m_Messages.Show(m_Texts.Translate(key) + "\n" + platform::NarrowToUtf8(path),
                  m_Texts.Translate(kCaptionErrorKey), MessageKind::Error);
}

void ProgramOptions::ReportDamagedDataFile() {
  const std::string file = DataFilePath();
  // Asked first because a folder at this place never sets m_DataFileDamaged and would otherwise go
  // unreported.
  if (IsFolderAt(file)) {
    ShowFileError(kDataFileFolderKey, file);
    return;
  }
  if (!m_DataFileDamaged) return;
  const std::string aside = MoveDamagedAside(file);
  // The flag stays set when the move fails, so a later save tries the move again instead of
  // replacing the file.
  if (aside.empty()) {
    ShowFileError(kDataFileKeptKey, file);
    return;
  }
  m_DataFileDamaged = false;
  ShowFileError(kDataFileMovedKey, aside);
}

bool ProgramOptions::WriteUserDataFile() {
  if (!IsSettingsChanged()) return true;
  if (!m_DataDoc) m_DataDoc = std::make_unique<TiXmlDocument>();
  TiXmlDocument& doc = *m_DataDoc;
  bool hasDeclaration = false;
  // The whole top level is searched, so that a loaded file does not get a second declaration.
  for (const TiXmlNode* n = doc.FirstChild(); n != nullptr; n = n->NextSibling())
    hasDeclaration = hasDeclaration || n->ToDeclaration() != nullptr;
  if (!hasDeclaration) {
    const TiXmlDeclaration declaration("1.0", "ISO-8859-1", "yes");
    // XML wants the declaration before the root element. An empty document has no child to insert
    // before, hence the other call.
    if (doc.FirstChild() != nullptr)
      doc.InsertBeforeChild(doc.FirstChild(), declaration);
    else
      doc.InsertEndChild(declaration);
  }
  TiXmlElement* root = FindOrAdd(&doc, m_BaseName.c_str());
  TiXmlElement* s = root == nullptr ? nullptr : FindOrAdd(root, kSettings);
  if (s == nullptr) {
    ShowWriteFailure(DataFilePath());
    return false;
  }
  // Only changed settings go into the document. A value that came from the program configuration
  // is not copied here, so a later change of it there still takes effect.
  if (Language.Changed()) Tarlin_Xml_SetString(s, "Language", Language.value.c_str());
  if (AskSaveCancel.Changed()) SetBool(s, "AskSaveCancel", AskSaveCancel.value);
  if (Redundancy.Changed()) SetBool(s, "Redundancy", Redundancy.value);
  if (PLCOptimization.Changed()) SetBool(s, "PLCOptimization", PLCOptimization.value);
  if (ConfiguredDeviceCount != DeviceCountInEffect)
    Tarlin_Xml_SetNumber(s, "DeviceCount", ConfiguredDeviceCount);
  if (PathList.Changed()) {
    TiXmlElement* list = FindOrAdd(s, kPathList);
    if (list != nullptr) {
      // The list is replaced as a whole; without this, paths the user removed would come back at
      // the next start.
      list->Clear();
      for (const std::string& p : PathList.value) {
        TiXmlElement path(kPath);
        path.InsertEndChild(TiXmlText(p.c_str()));
        list->InsertEndChild(path);
      }
    }
  }
  if (LastPath.Changed()) Tarlin_Xml_SetString(s, "LastPath", LastPath.value.c_str());
  if (UseLastPath.Changed()) SetBool(s, "UseLastPath", UseLastPath.value);

  const std::string file = DataFilePath();
  // What blocks the save is said each time, so that the user can clear it.
  if (IsFolderAt(file)) {
    ShowWriteFailure(kDataFileFolderKey, file);
    return false;
  }
  // The broken file may still hold settings worth rescuing, so it is moved away before the save.
  // If that fails, nothing is written and the settings still count as changed.
  if (m_DataFileDamaged) {
    const std::string aside = MoveDamagedAside(file);
    if (aside.empty()) {
      ShowWriteFailure(kDataFileKeptKey, file);
      return false;
    }
    m_DataFileDamaged = false;
    ShowFileError(kDataFileMovedKey, aside);
  }
  // The temporary file is made new with the shared access, and the move
  // carries that over to the data file; a failed write leaves no empty or
  // cut file behind.
  const bool written = platform::CreateSharedFolder(DataFolder()) &&
                       Tarlin_Xml_SaveWhole(doc, file, platform::NewFileAccess::Shared);
  if (!written) {
    // The values read stay as they were, so the settings still count as
    // changed and the next save tries again.
    ShowWriteFailure(file);
    return false;
  }
  // Only after a successful write do the values in use become the values read, which ends their
  // being changed.
  Language.read = Language.value;
  AskSaveCancel.read = AskSaveCancel.value;
  Redundancy.read = Redundancy.value;
  PLCOptimization.read = PLCOptimization.value;
  LastPath.read = LastPath.value;
  PathList.read = PathList.value;
  UseLastPath.read = UseLastPath.value;
  return true;
}

// Releases the documents, not the settings read from them. ReadTitleAndHelp returns false from
// here on, until CheckProgramConfigFile loads its file again.
void ProgramOptions::FreeConfigDocuments() {
  m_ConfigDoc.reset();
  m_DataDoc.reset();
}

}  // namespace config
