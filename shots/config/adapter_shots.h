// The samples the adapter dialogs' pictures show (scripts/show-windows adapter-dialogs):
// each dialog family registers its dialogs from a file of its own, built
// over the hidden main window of a program started without adapters:
//   const bool kMyShots = configtest::AddAdapterShots({{"name", &MakeMine}});
// The maker returns the dialog filled as the picture should show it, not
// yet shown; the picture program shows it modally, saves adapter-<name>.png
// and destroys it.
#pragma once

#include <wx/dialog.h>

#include <initializer_list>
#include <vector>

namespace configtest {

struct AdapterShot {
  const char* name;
  wxDialog* (*make)(wxWindow* parent);
};

inline std::vector<AdapterShot>& AdapterShots() {
  static std::vector<AdapterShot> shots;
  return shots;
}

inline bool AddAdapterShots(std::initializer_list<AdapterShot> shots) {
  AdapterShots().insert(AdapterShots().end(), shots);
  return true;
}

}  // namespace configtest
