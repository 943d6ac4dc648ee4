// Stand-in for the outside trace library KVTrcTool, loaded by the trace
// facility. It appends every line it is given to the file named by
// $KVTRC_OUTPUT, tagged with the registering module and the three masks, and
// reports its settings from $KVTRC_DEVICES, $KVTRC_MODULES and $KVTRC_LEVELS.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/env.h"
#include "platform/export.h"

namespace {

std::mutex g_mutex;  // the library is called from many threads
std::map<std::int32_t, std::string> g_modules;
std::int32_t g_nextHandle = 1;

std::uint32_t SettingFromEnv(const char* name) {
  const auto value = platform::GetEnv(name);
  if (!value) return 0;
  return static_cast<std::uint32_t>(std::strtoul(value->c_str(), nullptr, 0));
}

std::string ModuleName(std::int32_t handle) {
  const auto it = g_modules.find(handle);
  return it != g_modules.end() ? it->second : std::string("?");
}

// Appends one line "<module> dev=.. mod=.. lvl=.. | <body>"; the caller holds
// g_mutex.
void AppendLine(std::int32_t handle, std::uint32_t devMask, std::uint32_t modMask,
                std::uint32_t levelMask, const std::string& body) {
  const auto path = platform::GetEnv("KVTRC_OUTPUT");
  if (!path || path->empty()) return;
  std::FILE* f = std::fopen(path->c_str(), "ab");
  if (f == nullptr) return;
  std::fprintf(f, "%s dev=%08X mod=%08X lvl=%08X | %s\n", ModuleName(handle).c_str(),
               static_cast<unsigned>(devMask), static_cast<unsigned>(modMask),
               static_cast<unsigned>(levelMask), body.c_str());
  std::fclose(f);
}

}  // namespace

PLATFORM_EXTERN_C PLATFORM_EXPORT std::int32_t PLATFORM_STDCALL KVTrcInit(const char* moduleName) {
  try {
    if (platform::GetEnv("KVTRC_INIT_FAIL")) return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    const std::int32_t handle = g_nextHandle++;
    g_modules[handle] = moduleName != nullptr ? moduleName : "";
    return handle;
  } catch (...) {
    return -1;
  }
}

PLATFORM_EXTERN_C PLATFORM_EXPORT void PLATFORM_STDCALL KVTrcExit(std::int32_t handle) {
  try {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_modules.erase(handle);
  } catch (...) {
  }
}

PLATFORM_EXTERN_C PLATFORM_EXPORT void PLATFORM_STDCALL KVTrcPrintText(
    std::int32_t handle, std::uint32_t devMask, std::uint32_t modMask, std::uint32_t levelMask,
    const char* text) {
  try {
    std::lock_guard<std::mutex> lock(g_mutex);
    AppendLine(handle, devMask, modMask, levelMask, text != nullptr ? text : "");
  } catch (...) {
  }
}

PLATFORM_EXTERN_C PLATFORM_EXPORT void PLATFORM_STDCALL KVTrcPrintBuffer(
    std::int32_t handle, std::uint32_t devMask, std::uint32_t modMask, std::uint32_t levelMask,
    const char* title, const void* data, std::uint32_t length) {
  try {
    std::string body = title != nullptr ? title : "";
    body += ":";
    if (data != nullptr) {
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      char hex[4];
      for (std::uint32_t i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned>(bytes[i]));
        body += hex;
      }
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    AppendLine(handle, devMask, modMask, levelMask, body);
  } catch (...) {
  }
}

PLATFORM_EXTERN_C PLATFORM_EXPORT void PLATFORM_STDCALL KVTrcPrintProcessData(
    std::int32_t /*handle*/, std::uint32_t /*devMask*/, std::uint32_t /*modMask*/,
    std::uint32_t /*levelMask*/, const void* /*data*/, std::uint32_t /*length*/) {}

PLATFORM_EXTERN_C PLATFORM_EXPORT std::int32_t PLATFORM_STDCALL KVTrcGetModuleLogState(
    std::int32_t /*handle*/) {
  return 0;
}

PLATFORM_EXTERN_C PLATFORM_EXPORT void PLATFORM_STDCALL KVTrcGetLogSettings(
    std::int32_t /*handle*/, std::uint32_t* enableWord, std::uint32_t* moduleMask,
    std::uint32_t* levelMask) {
  try {
    if (enableWord != nullptr) *enableWord = SettingFromEnv("KVTRC_DEVICES");
    if (moduleMask != nullptr) *moduleMask = SettingFromEnv("KVTRC_MODULES");
    if (levelMask != nullptr) *levelMask = SettingFromEnv("KVTRC_LEVELS");
  } catch (...) {
  }
}

#if !defined(KVTRC_WITHOUT_CONFIG_DIALOG)
// Settings come from the environment; there is nothing to configure.
PLATFORM_EXTERN_C PLATFORM_EXPORT std::int32_t PLATFORM_STDCALL KVTrcRunConfigDialog(
    void* /*parentWindow*/) {
  return 0;
}
#endif
