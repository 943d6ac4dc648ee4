// The samples the panels' pictures show (scripts/show-windows panels): one device
// of a type with a filled block and the program settings to start with.
// Each panel family registers its samples from a file of its own:
//   const bool kMySamples = configtest::AddPanelSamples({{"name", type, &Fill, ""}});
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "config/model/device_entry.h"

namespace configtest {

struct PanelSample {
  const char* name;      // the picture's name: panel-<name>.png
  std::int32_t type;     // device 0's type
  void (*fill)(config::DeviceEntry& entry);
  const char* settings;  // extra program settings, such as "<UseProjConn>1</UseProjConn>"
  int page = 0;          // the panel's notebook page shown
};

inline std::vector<PanelSample>& PanelSamples() {
  static std::vector<PanelSample> samples;
  return samples;
}

inline bool AddPanelSamples(std::initializer_list<PanelSample> samples) {
  PanelSamples().insert(PanelSamples().end(), samples);
  return true;
}

}  // namespace configtest
