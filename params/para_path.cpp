/*
 * Turns a device file name into a full path and keeps the two strings this depends on, the
 * parameter path and the module path. TRL_SetParaPath checks and normalises a path before storing
 * it under the XML lock. An empty string means "not set", and the getters then fall back to the
 * common documents folder or the current module. Path_ResolveDeviceFile chooses between the two
 * folders, and both lookups build their candidate with Join.
 */
#include "params/para_path.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "base/trace.h"
#include "params/device_slots.h"
#include "params/store_build.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "platform/narrow_text.h"

namespace {

constexpr std::size_t kMaxParaPath = 259;
constexpr const char* kCompanyFolder = "KORVALINDE";
constexpr const char* kProductFolder = "ORVIX-Tarlin";

// Guarded by the XML lock.
std::string g_ParaPath;
// Written by the start-up only.
std::string g_ModulePath;

// The separators: '/', and on Windows '\\' too.
std::string Separators() { return std::string("/") + platform::PathSeparator(); }

// Where the last separator lies, or npos (read whole characters at a time).
std::size_t LastSeparator(const std::string& path) { return platform::FindLastPathChar(path, Separators()); }

// The empty test must come first: for an empty path size() - 1 wraps round to npos, which
// LastSeparator gives as well, and the two would match.
bool EndsInSeparator(const std::string& path) { return !path.empty() && LastSeparator(path) == path.size() - 1; }

// folder, a separator, name (a separator is not doubled).
std::string Join(const std::string& folder, const std::string& name) {
  if (EndsInSeparator(folder)) return folder + name;
  return folder + platform::PathSeparator() + name;
}

}  // namespace

trl::Result TRL_SetParaPath(const char* dirName) {
  if constexpr (params::kCommBuild) {
    trace::DevLine(trace::kNoDevice, trace::kAllMasks, trace::kLevelApiEntry,
                   "TRL_SetParaPath( DirName=%s )", dirName == nullptr ? "NULL" : dirName);
  }
  return params::NoThrow([&] {
    if (dirName == nullptr || !Path_IsAbsolute(dirName)) return trl::TRL_ERR_BAD_PARAM;
    std::string path(dirName);
    // A cut path would name another folder: refuse it instead.
    if (path.size() > kMaxParaPath) return trl::TRL_ERR_BAD_PARAM;
    // Swaps one character for one, so the length checked above still holds.
    for (char& c : path)
      if (c == '/') c = platform::PathSeparator();
    if (!params::DeviceSlotsExist()) return trl::TRL_ERR_NOT_INITIALISED;
    params::XmlLockGuard lock;
    g_ParaPath = path;
    return trl::TRL40_SUCCESS;
  });
}

std::string Path_ResolveDeviceFile(const std::string& name) {
  std::string out;
  if (!g_ParaPath.empty()) {
    // The result is not looked at: once a parameter path is set, the module folder is not
    // searched, even when the file is missing here.
    Path_InParaPath(name, out);
    return out;
  }
  if (Path_InModuleFolder(name, out)) return out;
  Path_InParaPath(name, out);
  return out;
}

// Fills out even when it returns false; Path_ResolveDeviceFile hands that path on for a file that
// does not exist.
bool Path_InParaPath(const std::string& name, std::string& out) {
  out = Path_IsAbsolute(name) ? name : Join(Path_ParaPath(), name);
  return Path_IsFile(out);
}

bool Path_InModuleFolder(const std::string& name, std::string& out) {
  out = Path_IsAbsolute(name) ? name : Join(Path_ModuleFolder(), name);
  return Path_IsFile(out);
}

std::string Path_ParaPath() { return g_ParaPath.empty() ? Path_DefaultParaPath() : g_ParaPath; }

std::string Path_DefaultParaPath() { return Path_CommonDocumentsFolder(); }

std::string Path_CommonDocumentsFolder(const char* company, const char* product) {
  const std::string documents = platform::GetKnownFolder(platform::KnownFolder::CommonDocuments);
  // Join would put a separator after an empty folder and so name a path at the root.
  if (documents.empty()) return {};
  return Join(Join(documents, company != nullptr ? company : kCompanyFolder),
              product != nullptr ? product : kProductFolder);
}

std::string Path_ModuleFolder() {
  const std::string& path = g_ModulePath;
  return Path_FolderOf(path.empty() ? platform::CurrentModulePath() : path);
}

std::string Path_FolderOf(const std::string& path) {
  const std::size_t cut = LastSeparator(path);
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// The backslash counts as a leading separator on every platform, unlike in Separators(). The cast
// keeps isalpha defined for bytes above 127.
bool Path_IsAbsolute(const std::string& path) {
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
    return true;
  return !path.empty() && (path[0] == '\\' || path[0] == '/');
}

bool Path_IsFile(const std::string& path) {
  // With an error code the query does not throw on a file system error; it answers false.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(platform::PathFromNarrow(path), ec);
}

bool Path_IsFolder(const std::string& path) {
  std::string p = path;
  if (EndsInSeparator(p)) p.pop_back();
  if (p.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_directory(platform::PathFromNarrow(p), ec);
}

// Creates parents first: for /a/b/c with only /a present, the inner call creates /a/b, then this
// one creates c in it.
bool Path_CreateFolders(const std::string& path) {
  const std::size_t cut = LastSeparator(path);
  // Ends the recursion: a bare name such as the drive "C:" counts as present.
  if (cut == std::string::npos) return true;
  const std::string parent = path.substr(0, cut);
  // An empty parent is the root of a path like "/x": it exists.
  if (!parent.empty() && !Path_IsFolder(parent) && !Path_CreateFolders(parent)) return false;
  std::error_code ec;
  return std::filesystem::create_directory(platform::PathFromNarrow(path), ec);
}

void Path_SetModulePath(const std::string& modulePath) { g_ModulePath = modulePath; }

void Path_Reset() {
  g_ParaPath.clear();
  g_ModulePath.clear();
}
