// Start-up of the properties library's native build (libOrvixPlexonX.so),
// which carries only the data exports: what the Windows DLL's start-up sets
// for the data layer, without resource library or pages. Logical devices
// live in XML files as on 64-bit Windows.
#include <string>

#include "platform/known_folders.h"
#include "platform/library_entry.h"
#include "platform/module.h"
#include "properties/records/data_lock.h"
#include "properties/records/page_services.h"

namespace {

constexpr char kXmlSubfolder[] = "Quendrix/QZPLEXON";

std::string BaseNameWithoutX() {
  std::string base = platform::ModuleBaseName(platform::CurrentModulePath());
  if (!base.empty() && (base.back() == 'X' || base.back() == 'x')) base.pop_back();
  return base;
}

}  // namespace

extern "C" void ZuvLibraryAttach() {
  try {
    records::PageServices services;
    const std::string appData = platform::GetKnownFolder(platform::KnownFolder::CommonAppData);
    if (!appData.empty())
      services.xmlFolder = platform::JoinPath(appData, kXmlSubfolder) + platform::PathSeparator();
    services.is64BitOs = 1;
    services.moduleBaseName = BaseNameWithoutX();
    services.loadResString = [](std::uint32_t) { return std::string(); };
    auto lock = records::LockDataLayer();
    records::SetPageServices(std::move(services));
  } catch (...) {
  }
}

extern "C" void ZuvLibraryDetach(bool /*processExit*/) {}
