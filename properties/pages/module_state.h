// Process-wide state of the properties DLL: its folder and names, the
// resource library of the display language, the XML folder and the 64-bit
// flag, with the text access and the display-language setting. Set up by the
// DLL's entry point; read by every export, page, dialog and the data layer.
#pragma once

#include <windows.h>

#include <string>

namespace props {

// Display language: follow the engineering software, German or English.
inline constexpr DWORD kLangFollowEngineering = 0;
inline constexpr DWORD kLangGerman = 1;
inline constexpr DWORD kLangEnglish = 2;

// The state is process-wide and unlocked: the DLL's functions run on the
// caller's user-interface thread.
struct ModuleState {
  HINSTANCE ownModule = nullptr;
  // Source of every text and dialog template; none until SetLanguageRes
  // succeeds, the own module after a failed first load. Libraries are
  // mapped as data files, so their handles serve resources only.
  HMODULE resourceLibrary = nullptr;
  std::string moduleFolder;    // drive and folder, ending in a separator
  std::string baseName;        // "QZPlexon02" for QZPlexon02X.dll
  std::string appName;         // the base name without a trailing "_x64"
  std::string languageLetter;  // "A", "B", ...; empty while the own module serves
  std::string helpFile;        // folder, base name, letter, ".hlp"
  DWORD displayLanguage = kLangFollowEngineering;
  std::string xmlFolder;       // Common AppData\<text 345>\, or empty
  DWORD is64BitOs = 0;
};

extern ModuleState g_Module;

// Folder, base name and application name derived from the DLL's own path.
struct ModuleNames {
  std::string folder;
  std::string baseName;
  std::string appName;
};
// False for an empty path or one that names no file.
bool SplitModulePath(const std::string& path, ModuleNames& names);

// The start-up of the DLL for the module at modulePath (its own file; null
// when it could not be read): names, trace, resource library, common
// controls, XML folder, 64-bit flag. FALSE makes the load fail.
BOOL OnProcessAttach(HINSTANCE ownModule, const char* modulePath);
// Ends the trace; a DLL unloaded before process exit also releases its
// resource library.
void OnProcessDetach(bool processEnding);

// Text `id` of the resource library, or "Error: <id>" when it has none. Each
// call returns its own text, so a caption and a message never share storage.
std::string LoadResString(UINT id);
// The same into the caller's buffer (at most length characters with the
// terminator); returns the buffer. Without a buffer the text goes into one
// of 256 characters that the calling thread owns, valid until its next call
// without buffer; length is then not looked at.
const char* LoadResString(UINT id, char* buffer, int length);

// Chooses and installs the resource library of the display language; 1, or
// 0 (after a message box) when no library is acceptable.
int SetLanguageRes();
// The library "<folder><base name><letter>.dll", mapped as a data file and
// accepted only when its text 301 equals the own module's; else null.
HMODULE LoadLanguageDll(const char* letter);

// Display language from HKCU (0-2), else HKLM (any value), else 0; stored
// in the module state.
DWORD ReadDisplayLanguage();
// Stores the display language for the current user.
void WriteDisplayLanguage(DWORD language);
// "Software\KORVALINDE\<base name>" (HKCU) and the machine-wide key
// (HKLM), which both bitnesses of a family share.
std::string DisplayLanguageUserKey();
std::string DisplayLanguageMachineKey();

// 1 when comctl32.dll is version 4.72 or later; else 0 after a message box.
int CheckComCtl();
bool ComCtlVersionAccepted(DWORD major, DWORD minor);

// Windows version as (major << 8) | minor; the 64-bit build reports 0x601.
DWORD GetVersionOS();
// 1 on 64-bit Windows.
DWORD Is64BitOs();
// Creates a folder with every missing level; 1 when it exists afterwards.
int CreateXmlFolder(const char* path);

}  // namespace props
