#include "params/store_startup.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/device_table.h"
#include "base/trace.h"
#include "params/device_slots.h"
#include "params/para_path.h"
#include "params/store_build.h"
#include "platform/module.h"
#include "platform/narrow_text.h"

namespace {

// "Tarlin40CfgDev????.xml", compared without regard to case as the Windows
// file search does.
bool IsDeviceFileName(const std::string& name) {
  static constexpr char kPattern[] = "tarlin40cfgdev????.xml";
  if (name.size() != sizeof kPattern - 1) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (kPattern[i] == '?') continue;
    if (std::tolower(static_cast<unsigned char>(name[i])) != kPattern[i]) return false;
  }
  return true;
}

bool FolderHoldsDeviceFile(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  std::filesystem::directory_iterator it(platform::PathFromNarrow(folder), ec);
  if (ec) return false;
  for (const auto& entry : it) {
    std::error_code fileEc;
    if (entry.is_regular_file(fileEc) && IsDeviceFileName(platform::NarrowPath(entry.path().filename())))
      return true;
  }
  return false;
}

}  // namespace

bool Paras_LibraryInit(const char* modulePath) {
  try {
    base::StartUpDeviceTable();
    if (!params::CreateDeviceSlots()) return false;
    Path_SetModulePath(modulePath != nullptr ? modulePath : platform::CurrentModulePath());

    // The configuration program has no trace facility: its store never traces.
    if constexpr (params::kCommBuild) trace::TraceStartUp();

    const std::string folder = Path_ModuleFolder();
    if (FolderHoldsDeviceFile(folder)) TRL_SetParaPath(folder.c_str());
    return true;
  } catch (...) {
    // Out of memory for a path: the store stays usable without a module
    // folder as parameter path when its slots exist.
    return params::DeviceSlotsExist();
  }
}

void Paras_Cleanup() {
  bool stackLeft = false;
  if (base::DeviceTableStarted())
    for (std::uint32_t dev = 0; dev < base::kDeviceCount; ++dev)
      stackLeft = stackLeft || base::DeviceStack(dev) != nullptr;
  params::DestroyDeviceSlots();
  if (!stackLeft) base::CleanUpDeviceTable();
  Path_Reset();
  if constexpr (params::kCommBuild) trace::TraceCleanUp();
}
