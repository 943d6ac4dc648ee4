// The settings tool's calls into a properties DLL given by its full path.
#include <windows.h>

#include <cstdio>
#include <string>

#include "standins/pgpc/settings_tool.h"

#include "standins/pgpc/pgpc.h"

namespace pgpc {

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// rundll32 runs Create and Delete; a registration is done well inside this.
constexpr DWORD kRundll32WaitMs = 120000;
// What the settings tool passes as the language of Install and Deinstall.
constexpr char kLanguage[] = "A";

using InstallFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, HWND);
using DeinstallFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, HWND, LPCSTR);
using SheetFn = int(WINAPI*)(HWND, LPCSTR, LPCSTR);

template <typename Fn>
Fn ProcAs(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

// A type word of the exports' names: letters only, so that it cannot
// carry anything else into a command line or an export name.
bool TypeWord(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// A full path: drive and separator, or a share.
bool FullPath(const std::string& path) {
  return (path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) || path.rfind("\\\\", 0) == 0;
}

int Usage() {
  std::fputs(
      "settings tool calls (DLL: the properties DLL's full path, TYPE: ZV, ZVPro, ZVUsb, Tvx, PrB, TRL, Saia):\n"
      "  install DLL TYPE DEVICEID        OrvixPlexon<TYPE>Install\n"
      "  deinstall DLL TYPE DEVICEID      OrvixPlexon<TYPE>Deinstall\n"
      "  settings DLL TYPE LOGDEVICE [TITLE] [--no-window]\n"
      "  diag DLL TYPE LOGDEVICE [TITLE]\n"
      "  register DLL TYPE                rundll32 DLL,OrvixPlexon<TYPE>Create\n"
      "  unregister DLL TYPE              rundll32 DLL,OrvixPlexon<TYPE>Delete\n",
      stderr);
  return kUsage;
}

int RunDll32(const std::string& dll, const std::string& entry) {
  char system[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryA(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return kFailed;
  const std::string program = std::string(system, n) + "\\rundll32.exe";
  std::string command = "\"" + program + "\" " + dll + "," + entry;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "pgpc_standin: rundll32 cannot be started (%lu)\n", GetLastError());
    return kFailed;
  }
  CloseHandle(process.hThread);
  DWORD code = 1;
  const DWORD waited = WaitForSingleObject(process.hProcess, kRundll32WaitMs);
  if (waited == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  if (waited != WAIT_OBJECT_0) {
    std::fprintf(stderr, "pgpc_standin: rundll32 %s did not end in time\n", entry.c_str());
    return kFailed;
  }
  std::printf("rundll32 %s: exit code %lu\n", entry.c_str(), code);
  return code == 0 ? kOk : kFailed;
}

// Loads the DLL by its path and calls one export of the type.
int CallExport(const std::string& command, const std::vector<std::string>& args) {
  const std::string& dll = args[0];
  const std::string& word = args[1];
  const std::string& subject = args[2];
  // The DLL finds the logical devices where this program's create puts them.
  EnsureDataFolderVariable();
  HMODULE module = LoadLibraryA(dll.c_str());
  if (module == nullptr) {
    std::fprintf(stderr, "pgpc_standin: %s cannot be loaded (%lu)\n", dll.c_str(), GetLastError());
    return kFailed;
  }
  const char* operation = command == "install"     ? "Install"
                          : command == "deinstall" ? "Deinstall"
                          : command == "settings"  ? "Settings"
                                                   : "Diag";
  const std::string name = "OrvixPlexon" + word + operation;
  FARPROC proc = GetProcAddress(module, name.c_str());
  int code = kFailed;
  if (proc == nullptr) {
    std::fprintf(stderr, "pgpc_standin: %s has no export %s\n", dll.c_str(), name.c_str());
  } else if (command == "install") {
    const BOOL ok = ProcAs<InstallFn>(proc)(subject.c_str(), subject.c_str(), kLanguage, nullptr);
    std::printf("%s: %d\n", name.c_str(), ok);
    code = ok ? kOk : kFailed;
  } else if (command == "deinstall") {
    const BOOL ok = ProcAs<DeinstallFn>(proc)(subject.c_str(), subject.c_str(), kLanguage, nullptr, "");
    std::printf("%s: %d\n", name.c_str(), ok);
    code = ok ? kOk : kFailed;
  } else {
    bool withWindow = true;
    std::string title = subject;
    for (std::size_t i = 3; i < args.size(); ++i) {
      if (args[i] == "--no-window") {
        withWindow = false;
      } else {
        title = args[i];
      }
    }
    // The settings tool owns its sheets; without a window of its own here,
    // the desktop stands for it.
    HWND owner = withWindow ? GetDesktopWindow() : nullptr;
    const int result = command == "settings" ? ProcAs<SheetFn>(proc)(owner, subject.c_str(), title.c_str())
                                             : ProcAs<SheetFn>(proc)(owner, title.c_str(), subject.c_str());
    std::printf("%s: %d\n", name.c_str(), result);
    code = kOk;
  }
  FreeLibrary(module);
  return code;
}

}  // namespace

bool IsSettingsToolCommand(const std::string& command) {
  return command == "install" || command == "deinstall" || command == "settings" || command == "diag" ||
         command == "register" || command == "unregister";
}

int RunSettingsToolCommand(const std::string& command, const std::vector<std::string>& args) {
  const bool rundll = command == "register" || command == "unregister";
  if (args.size() < (rundll ? 2u : 3u) || (rundll && args.size() != 2) ||
      ((command == "install" || command == "deinstall") && args.size() != 3)) {
    return Usage();
  }
  if (!FullPath(args[0])) {
    std::fprintf(stderr, "pgpc_standin: the properties DLL is given by its full path\n");
    return kUsage;
  }
  if (!TypeWord(args[1])) return Usage();
  if (rundll) {
    // rundll32 takes the path up to the comma: one without blanks or commas.
    if (args[0].find_first_of(" ,\"") != std::string::npos) {
      std::fprintf(stderr, "pgpc_standin: rundll32 needs a DLL path without blanks, commas or quotes\n");
      return kUsage;
    }
    return RunDll32(args[0], "OrvixPlexon" + args[1] + (command == "register" ? "Create" : "Delete"));
  }
  return CallExport(command, args);
}

}  // namespace pgpc
