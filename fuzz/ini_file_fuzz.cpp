// Feeds arbitrary bytes as an INAT configuration file: the sections and
// entries are read and every section looked up by its name. Nothing may
// read outside the text, whatever it holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/model/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  config::IniFile ini;
  ini.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const config::IniSection& s : ini.Sections()) {
    const config::IniSection* found = ini.Find(s.name);
    if (found == nullptr) __builtin_trap();
    for (const config::IniEntry& e : s.entries)
      if (e.key.empty() || e.value.empty()) __builtin_trap();
  }
  return 0;
}
