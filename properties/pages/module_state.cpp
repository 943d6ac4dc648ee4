#include "properties/pages/module_state.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/trace.h"
#include "platform/module.h"
#include "properties/records/page_services.h"
#include "properties/records/working_records.h"
#include "resource_ids.h"

namespace props {

ModuleState g_Module;

namespace {

// Traces of the start-up: device mask 1, module mask 1; errors of the
// display-language functions at level 2.
constexpr std::uint32_t kTrcDev = 1;
constexpr std::uint32_t kTrcMod = 1;
constexpr std::uint32_t kTrcInfo = 1;
constexpr std::uint32_t kTrcError = 2;

constexpr char kLanguageRoot[] = "Software\\KORVALINDE";
constexpr char kLanguageValue[] = "Language";
constexpr char kStep7LanguagesKey[] = "Software\\SIEMENS\\STEP7\\2.0\\General\\Languages";
constexpr char kStep7LangExtensionsKey[] = "Software\\SIEMENS\\STEP7\\2.0\\General\\LangExtensions";
constexpr char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr char kCommonAppDataValue[] = "Common AppData";
constexpr char kEnglishLetter[] = "B";
constexpr char kGermanLetter[] = "A";

// Room for a path of the shell folder value, as the registry gives it.
constexpr DWORD kShellFolderBytes = 260;
// "Current" holds a language name of at most 32 bytes; its extension one
// letter and the terminator.
constexpr DWORD kLanguageNameBytes = 32;
constexpr DWORD kLanguageLetterBytes = 2;
// Both release texts are compared in buffers of this many characters.
constexpr int kReleaseTextChars = 16;

constexpr DWORD kCommonControlClasses =
    ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS | ICC_UPDOWN_CLASS;

// Function pointers from GetProcAddress pass through the generic function
// type, which the compiler accepts as a cast between function types.
template <typename Fn>
Fn ProcAs(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

// Text `id` of a module (also of one mapped as a data file), converted to
// the ANSI code page; false when the module lacks it.
bool ModuleString(HMODULE module, UINT id, std::string& text) {
  if (module == nullptr) {
    return false;
  }
  const wchar_t* wide = nullptr;
  // A length of 0 returns a pointer to the text inside the resource.
  int count = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&wide), 0);
  if (count <= 0 || wide == nullptr) {
    return false;
  }
  int bytes = WideCharToMultiByte(CP_ACP, 0, wide, count, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) {
    return false;
  }
  text.assign(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, count, text.data(), bytes, nullptr, nullptr);
  return true;
}

std::string MissingText(UINT id) {
  char text[32];
  std::snprintf(text, sizeof text, "Error: %d", static_cast<int>(id));
  return text;
}

// The text buffer of LoadResString for callers without one of their own.
// One per thread, so that a page's text is not replaced by another thread's
// call; it holds the text until the same thread's next such call.
constexpr int kTextBufferChars = 256;
thread_local char t_TextBuffer[kTextBufferChars];

void CopyTruncated(const std::string& text, char* buffer, int length) {
  std::size_t n = text.size();
  if (n > static_cast<std::size_t>(length - 1)) {
    n = static_cast<std::size_t>(length - 1);
  }
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// A REG_DWORD value of exactly four bytes.
bool ReadDword(HKEY key, const char* name, DWORD& value) {
  DWORD type = 0;
  DWORD data = 0;
  DWORD size = sizeof data;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof data) {
    return false;
  }
  value = data;
  return true;
}

// A non-empty REG_SZ value of at most maxBytes bytes; the registry need not
// store the terminator, so the text ends at the bytes read.
bool ReadShortString(HKEY root, const char* path, const char* name, DWORD maxBytes,
                     std::string& text) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  char buffer[64] = {};
  DWORD type = 0;
  DWORD size = maxBytes;
  LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ || size == 0 || size > maxBytes) {
    return false;
  }
  text.assign(buffer, strnlen(buffer, size));
  return !text.empty();
}

// The letter of the engineering software's language: its current language
// name, looked up among its language extensions.
bool EngineeringLanguageLetter(std::string& letter) {
  std::string language;
  if (!ReadShortString(HKEY_LOCAL_MACHINE, kStep7LanguagesKey, "Current", kLanguageNameBytes,
                       language)) {
    return false;
  }
  std::string found;
  if (!ReadShortString(HKEY_LOCAL_MACHINE, kStep7LangExtensionsKey, language.c_str(),
                       kLanguageLetterBytes, found) ||
      found.size() != 1) {
    return false;
  }
  letter = found;
  return true;
}

void InstallResourceLibrary(HMODULE library, const std::string& letter) {
  HMODULE previous = g_Module.resourceLibrary;
  if (previous != nullptr && previous != g_Module.ownModule) {
    FreeLibrary(previous);
  }
  g_Module.resourceLibrary = library;
  g_Module.languageLetter = letter;
  g_Module.helpFile = g_Module.moduleFolder + g_Module.baseName + letter + ".hlp";
}

void SettleXmlFolder() {
  g_Module.xmlFolder.clear();
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kShellFoldersKey, 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcInfo,
                     "DllMain (OrvixPlexonX): RegOpenKeyEx(HKLM\\%s,KEY_READ)=>0x%08x",
                     kShellFoldersKey, static_cast<unsigned>(rc));
  } else {
    char value[kShellFolderBytes + 1] = {};
    DWORD type = 0;
    DWORD size = kShellFolderBytes;
    rc = RegQueryValueExA(key, kCommonAppDataValue, nullptr, &type,
                          reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcInfo,
                     "DllMain (OrvixPlexonX): RegQueryValueEx(%s)=>0x%08x, "
                     "dwSizeBefore=%d,dwSize=%d,dwType=0x%x",
                     kCommonAppDataValue, static_cast<unsigned>(rc),
                     static_cast<int>(kShellFolderBytes), static_cast<int>(size),
                     static_cast<unsigned>(type));
    // On failure the size is what the value would need, not what was read.
    DWORD read = (rc == ERROR_SUCCESS && size <= kShellFolderBytes) ? size : 0;
    trace::TrcPrintBuffer(kTrcDev, kTrcMod, kTrcInfo, "Value", value, read);
    if (rc == ERROR_SUCCESS && type == REG_SZ && size >= 1) {
      std::string folder(value, strnlen(value, read));
      g_Module.xmlFolder = folder + "\\" + LoadResString(IDS_XML_SUBFOLDER) + "\\";
      CreateXmlFolder(g_Module.xmlFolder.c_str());
    }
  }
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcInfo, "DllMain (OrvixPlexonX): XML-Ordner '%s'",
                   g_Module.xmlFolder.c_str());
}

}  // namespace

bool SplitModulePath(const std::string& path, ModuleNames& names) {
  names = ModuleNames{};
  std::size_t separator = platform::FindLastPathChar(path, "\\/:");
  std::size_t fileStart = separator == std::string::npos ? 0 : separator + 1;
  std::string file = path.substr(fileStart);
  std::size_t dot = file.find_last_of('.');
  std::string base = dot == std::string::npos ? file : file.substr(0, dot);
  if (base.empty()) {
    return false;
  }
  // The name is read in whole characters: the trail byte of a double-byte
  // character may be 'X', 'x' or '_' and is none of them.
  if (platform::FindLastPathChar(base, "Xx") == base.size() - 1) {
    base.pop_back();
  }
  constexpr char kSuffix64[] = "_x64";
  constexpr std::size_t kSuffix64Len = sizeof kSuffix64 - 1;
  std::string app = base;
  if (app.size() >= kSuffix64Len && app.compare(app.size() - kSuffix64Len, kSuffix64Len, kSuffix64) == 0 &&
      platform::FindLastPathChar(app, "_") == app.size() - kSuffix64Len) {
    app.erase(app.size() - kSuffix64Len);
  }
  names.folder = path.substr(0, fileStart);
  names.baseName = base;
  names.appName = app;
  return true;
}

BOOL OnProcessAttach(HINSTANCE ownModule, const char* modulePath) {
  g_Module = ModuleState{};
  ModuleNames names;
  if (modulePath == nullptr || !SplitModulePath(modulePath, names)) {
    return FALSE;
  }
  g_Module.moduleFolder = names.folder;
  g_Module.baseName = names.baseName;
  g_Module.appName = names.appName;

  trace::TrcInit(g_Module.baseName.c_str());
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcInfo,
                   "DllMain (OrvixPlexonX): Dateiordner '%s' Dateiname '%s' Appname '%s'",
                   g_Module.moduleFolder.c_str(), g_Module.baseName.c_str(),
                   g_Module.appName.c_str());
  g_Module.ownModule = ownModule;
  records::InitWorkingRecords();

  if (SetLanguageRes() == 0) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcInfo,
                     "DllMain (OrvixPlexonX) mit Fehler beendet (SetLanguageRes).");
    return FALSE;
  }
  if (CheckComCtl() == 0) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcInfo,
                     "DllMain (OrvixPlexonX) mit Fehler beendet (CheckComCtl).");
    return FALSE;
  }
  INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), kCommonControlClasses};
  InitCommonControlsEx(&classes);

  SettleXmlFolder();

  g_Module.is64BitOs = Is64BitOs();
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcInfo, "DllMain (OrvixPlexonX): 64-Bit OS = %d",
                   static_cast<int>(g_Module.is64BitOs));

  // The data layer's view of the same start-up values; its texts come from
  // the resource library chosen at each call.
  records::PageServices services;
  services.xmlFolder = g_Module.xmlFolder;
  services.is64BitOs = g_Module.is64BitOs;
  services.loadResString = [](std::uint32_t id) { return LoadResString(static_cast<UINT>(id)); };
  services.moduleBaseName = g_Module.baseName;
  services.readDisplayLanguage = [] { ReadDisplayLanguage(); };
  services.storeDisplayLanguage = [] { WriteDisplayLanguage(g_Module.displayLanguage); };
  records::SetPageServices(std::move(services));
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcInfo, "DllMain (OrvixPlexonX) beendet.");
  return TRUE;
}

void OnProcessDetach(bool processEnding) {
  trace::TrcExit();
  // At process exit the mapping goes with the process; freeing libraries
  // then is neither needed nor safe.
  if (!processEnding) {
    HMODULE library = g_Module.resourceLibrary;
    if (library != nullptr && library != g_Module.ownModule) {
      FreeLibrary(library);
    }
    g_Module.resourceLibrary = nullptr;
  }
}

std::string LoadResString(UINT id) {
  std::string text;
  if (!ModuleString(g_Module.resourceLibrary, id, text)) {
    return MissingText(id);
  }
  return text;
}

const char* LoadResString(UINT id, char* buffer, int length) {
  if (buffer == nullptr) {
    buffer = t_TextBuffer;
    length = kTextBufferChars;
  }
  if (length <= 0) {
    return "";
  }
  CopyTruncated(LoadResString(id), buffer, length);
  return buffer;
}

HMODULE LoadLanguageDll(const char* letter) {
  std::string path = g_Module.moduleFolder + g_Module.baseName + letter + ".dll";
  // Mapped as an image of resources only: none of its code runs, which
  // matters under the loader lock of the entry point.
  HMODULE library = LoadLibraryExA(path.c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (library == nullptr) {
    return nullptr;
  }
  std::string own;
  std::string theirs;
  if (!ModuleString(g_Module.ownModule, IDS_RELEASE, own)) {
    own = MissingText(IDS_RELEASE);
  }
  if (!ModuleString(library, IDS_RELEASE, theirs)) {
    theirs = MissingText(IDS_RELEASE);
  }
  // Compared as the fixed-size buffers that hold them.
  own.resize(std::min<std::size_t>(own.size(), kReleaseTextChars - 1));
  theirs.resize(std::min<std::size_t>(theirs.size(), kReleaseTextChars - 1));
  if (own.empty() || own[0] == 'E' || own != theirs) {
    FreeLibrary(library);
    return nullptr;
  }
  return library;
}

int SetLanguageRes() {
  DWORD language = ReadDisplayLanguage();
  std::string letter;
  bool chosen = false;
  if (language == kLangGerman) {
    letter = kGermanLetter;
    chosen = true;
  } else if (language == kLangEnglish) {
    letter = kEnglishLetter;
    chosen = true;
  } else if (language == kLangFollowEngineering) {
    chosen = EngineeringLanguageLetter(letter);
  }
  HMODULE library = chosen ? LoadLanguageDll(letter.c_str()) : nullptr;
  if (library == nullptr) {
    letter = kEnglishLetter;
    library = LoadLanguageDll(letter.c_str());
  }
  if (library == nullptr) {
    if (g_Module.resourceLibrary != nullptr) {
      return 1;
    }
    InstallResourceLibrary(g_Module.ownModule, "");
    MessageBoxA(nullptr, "Failed to load the language resources!\n\nFehler beim Laden der Sprachdateien!",
                "Error / Fehler", MB_OK | MB_ICONERROR);
    return 0;
  }
  InstallResourceLibrary(library, letter);
  return 1;
}

std::string DisplayLanguageUserKey() {
  return std::string(kLanguageRoot) + "\\" + g_Module.baseName;
}

std::string DisplayLanguageMachineKey() {
  // Built from the application name, so that the 32-bit and the 64-bit DLL
  // of a family read the same key; then the family number goes.
  std::string key = std::string(kLanguageRoot) + "\\" + g_Module.appName;
  for (int i = 0; i < 2 && !key.empty() && key.back() >= '0' && key.back() <= '9'; ++i) {
    key.pop_back();
  }
  return key;
}

DWORD ReadDisplayLanguage() {
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcInfo, "ReadDisplayLanguage");
  std::string userKey = DisplayLanguageUserKey();
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, userKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "ReadDisplayLanguage: FEHLER Schlüssel HKCU\\%s konnte nicht geöffnet werden!",
                     userKey.c_str());
  } else {
    DWORD value = 0;
    bool read = ReadDword(key, kLanguageValue, value);
    RegCloseKey(key);
    if (!read) {
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                       "ReadDisplayLanguage: FEHLER Wert HKCU\\%s\\%s konnte nicht gelesen werden!",
                       userKey.c_str(), kLanguageValue);
    } else if (value <= kLangEnglish) {
      g_Module.displayLanguage = value;
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcInfo, "ReadDisplayLanguage: Ermittelte Sprache %d",
                       static_cast<int>(value));
      return value;
    }
  }

  std::string machineKey = DisplayLanguageMachineKey();
  DWORD language = kLangFollowEngineering;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, machineKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "ReadDisplayLanguage: FEHLER Schlüssel HKLM\\%s konnte nicht geöffnet werden!",
                     machineKey.c_str());
  } else {
    DWORD value = 0;
    if (ReadDword(key, kLanguageValue, value)) {
      language = value;
    } else {
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                       "ReadDisplayLanguage: FEHLER Wert HKLM\\%s\\%s konnte nicht gelesen werden!",
                       machineKey.c_str(), kLanguageValue);
    }
    RegCloseKey(key);
  }
  g_Module.displayLanguage = language;
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcInfo, "ReadDisplayLanguage: Ermittelte Sprache %d",
                   static_cast<int>(language));
  return language;
}

void WriteDisplayLanguage(DWORD language) {
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcInfo, "WriteDisplayLanguage: dwLang=%d",
                   static_cast<int>(language));
  std::string userKey = DisplayLanguageUserKey();
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, userKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "WriteDisplayLanguage: FEHLER Schlüssel HKCU\\%s konnte nicht geöffnet werden!",
                     userKey.c_str());
    return;
  }
  RegSetValueExA(key, kLanguageValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&language),
                 sizeof language);
  RegCloseKey(key);
}

bool ComCtlVersionAccepted(DWORD major, DWORD minor) {
  return major > 4 || (major == 4 && minor >= 72);
}

int CheckComCtl() {
  char system[MAX_PATH] = {};
  UINT length = GetSystemDirectoryA(system, MAX_PATH);
  HMODULE library = nullptr;
  if (length > 0 && length < MAX_PATH) {
    library = LoadLibraryA((std::string(system, length) + "\\comctl32.dll").c_str());
  }
  bool versionKnown = false;
  DLLVERSIONINFO version{};
  version.cbSize = sizeof version;
  if (library != nullptr) {
    auto getVersion = ProcAs<DLLGETVERSIONPROC>(GetProcAddress(library, "DllGetVersion"));
    if (getVersion == nullptr) {
      version.dwMajorVersion = 4;
      version.dwMinorVersion = 0;
      versionKnown = true;
    } else {
      versionKnown = SUCCEEDED(getVersion(&version));
    }
    FreeLibrary(library);
  }
  if (!versionKnown) {
    MessageBoxA(nullptr, LoadResString(IDS_COMCTL_NO_VERSION).c_str(), nullptr, MB_OK);
    return 0;
  }
  if (!ComCtlVersionAccepted(version.dwMajorVersion, version.dwMinorVersion)) {
    MessageBoxA(nullptr, LoadResString(IDS_COMCTL_TOO_OLD).c_str(), nullptr, MB_OK);
    return 0;
  }
  return 1;
}

DWORD GetVersionOS() {
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcInfo, "GetVersionOS");
#if defined(_WIN64)
  DWORD version = 0x601;
#else
  // RtlGetVersion reports the true version, whatever the host's manifest
  // claims to support.
  DWORD version = 0;
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  auto rtlGetVersion =
      ntdll != nullptr ? ProcAs<RtlGetVersionFn>(GetProcAddress(ntdll, "RtlGetVersion")) : nullptr;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (rtlGetVersion != nullptr && rtlGetVersion(&info) == 0) {
    version = ((info.dwMajorVersion & 0xFF) << 8) | (info.dwMinorVersion & 0xFF);
  }
#endif
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcInfo, "GetVersionOS: Ermittelte Version %X",
                   static_cast<unsigned>(version));
  return version;
}

int CreateXmlFolder(const char* path) {
  if (path == nullptr) {
    return 0;
  }
  std::string folder = path;
  if (!folder.empty() && platform::FindLastPathChar(folder, "\\") == folder.size() - 1) {
    folder.pop_back();
  }
  if (folder.empty()) {
    return 0;
  }
  // Each level from the top; levels that exist (and the drive or share,
  // which cannot be created) simply fail.
  for (std::size_t i = platform::FindPathChar(folder, "\\/", 1); i != std::string::npos;
       i = platform::FindPathChar(folder, "\\/", i + 1)) {
    CreateDirectoryA(folder.substr(0, i).c_str(), nullptr);
  }
  CreateDirectoryA(folder.c_str(), nullptr);
  DWORD attributes = GetFileAttributesA(folder.c_str());
  return (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) ? 1 : 0;
}

}  // namespace props
