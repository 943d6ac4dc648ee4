// What the data layer takes from the properties DLL that hosts it: the XML
// folder, the 64-bit-OS flag, the resource texts and the name of the loaded
// type's station/mapping file, set by the DLL's start-up and registration
// (and by tests); plus the dotted-address helper the pages and data layer share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace records {

struct PageServices {
  // The DLL's XML folder, ending in a separator; empty when it could not be
  // determined, which leaves the station files relative to the current folder.
  std::string xmlFolder;
  // 1 on 64-bit Windows (every 64-bit build): logical devices live in XML
  // files; 0: in the registry.
  std::uint32_t is64BitOs = 0;
  // Text `id` of the resource library of the display language.
  std::function<std::string(std::uint32_t id)> loadResString;
  // The PROFIBUS default logical device of the loaded interface type, which
  // names the station/mapping file.
  std::string stationMapLogDevice;
  // The DLL's file name without folder, extension and trailing "X"
  // ("QZPlexon02"): the base of the registration's entry-point strings.
  std::string moduleBaseName;
  // Refreshes the display language from the settings (every record read)
  // and stores the current one for the user (every record write); either
  // may be empty, where no language settings exist.
  std::function<void()> readDisplayLanguage;
  std::function<void()> storeDisplayLanguage;
};

// Process-wide. Set at start-up (and by tests) under the data layer's lock
// (data_lock.h), which the exports hold while they read it.
void SetPageServices(PageServices services);
const PageServices& GetPageServices();
void SetStationMapLogDevice(const std::string& name);

std::uint32_t Is64BitOs();
std::string LoadResString(std::uint32_t id);

}  // namespace records
