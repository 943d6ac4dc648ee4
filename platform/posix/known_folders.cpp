/*
 * Maps each known folder to a fixed place below one root, except the module folder, which needs no
 * root. The root is looked up on each request: first the one given to SetKnownFolderRoot, then
 * ZUVALON_ROOT, then a folder under HOME. With none of these the result is an empty string. Paths
 * are only put together here; no folder is created.
 */
#include "platform/known_folders.h"

#include <mutex>

#include "platform/env.h"
#include "platform/module.h"

namespace platform {

namespace {

struct RootSetting {
  std::mutex mutex;
  std::string root;  // empty: use the default
};

RootSetting& Setting() {
  static RootSetting setting;
  return setting;
}

// A lone slash stays, so the file system root survives: "/data//" becomes "/data" and "//" becomes
// "/".
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string Root() {
  {
    RootSetting& s = Setting();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.root.empty()) return s.root;
  }
  if (auto root = GetEnv("ZUVALON_ROOT"); root && !root->empty())
    return WithoutTrailingSlashes(*root);
  if (auto home = GetEnv("HOME"); home && !home->empty())
    return JoinPath(WithoutTrailingSlashes(*home), ".local/share/zuvalon");
  return {};
}

}  // namespace

std::string GetKnownFolder(KnownFolder folder) {
  if (folder == KnownFolder::ModuleFolder) return CurrentModuleFolder();
  const std::string root = Root();
  if (root.empty()) return {};
  switch (folder) {
    case KnownFolder::CommonDocuments: return JoinPath(root, "Documents");
    case KnownFolder::CommonAppData: return JoinPath(root, "ProgramData");
    case KnownFolder::DebugLog: return JoinPath(root, "tmp");
    case KnownFolder::RegistryStore: return JoinPath(root, "Registry");
    case KnownFolder::PortLinks: return JoinPath(root, "dosdevices");
    case KnownFolder::SystemFolder: return JoinPath(root, "Windows/System32");
    case KnownFolder::DeviceFiles: return JoinPath(root, "Devices");
    case KnownFolder::ModuleFolder: break;
  }
  return {};
}

void SetKnownFolderRoot(const std::string& root) {
  // An empty root stays empty, which brings the environment's choice back.
  std::string value = WithoutTrailingSlashes(root);
  RootSetting& s = Setting();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.root = std::move(value);
}

}  // namespace platform
