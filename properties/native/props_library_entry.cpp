// Start-up of the properties library's native build (libOrvixPlexonX.so),
// which carries only the data exports, at load: what the Windows DLL's start-up sets
// for the data layer, without resource library or pages. Logical devices
// live in XML files as on 64-bit Windows.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <string>

#include "platform/known_folders.h"
#include "platform/module.h"
#include "platform/narrow_text.h"
#include "properties/records/data_lock.h"
#include "properties/records/page_services.h"
#include "res_texts.inc"

namespace {

constexpr std::uint32_t kXmlSubfolderId = 345;

// The English text of a string id, "Error: %d" as the Windows DLL gives for
// an id its resource library lacks.
std::string EnglishText(std::uint32_t id) {
  for (const auto& t : kResTexts)
    if (t.id == id) return t.text;
  return "Error: " + std::to_string(id);
}

std::string BaseNameWithoutX() {
  std::string base = platform::ModuleBaseName(platform::CurrentModulePath());
  if (!base.empty() && (base.back() == 'X' || base.back() == 'x')) base.pop_back();
  return base;
}

void StartUp() {
  try {
    records::PageServices services;
    const std::string appData = platform::GetKnownFolder(platform::KnownFolder::CommonAppData);
    if (!appData.empty()) {
      std::string sub = EnglishText(kXmlSubfolderId);
      std::replace(sub.begin(), sub.end(), '\\', platform::PathSeparator());
      const std::string folder = platform::JoinPath(appData, sub);
      std::error_code ec;
      std::filesystem::create_directories(platform::PathFromNarrow(folder), ec);  // as the DLL's start-up does
      services.xmlFolder = folder + platform::PathSeparator();
    }
    services.is64BitOs = 1;
    services.moduleBaseName = BaseNameWithoutX();
    services.loadResString = EnglishText;
    auto lock = records::LockDataLayer();
    records::SetPageServices(std::move(services));
  } catch (...) {
  }
}

// The data layer keeps its services in a function-local object, so setting
// them from this file's static initialisation is safe in any order.
struct LoadTimeStartUp {
  LoadTimeStartUp() { StartUp(); }
} g_StartUp;

}  // namespace
