/*
 * Reads combo and check boxes into codes and passes them through KeptValue, so load and store
 * compare the same kind of reading.
 */
#include "config/panels/kept_value.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>

#include "config/frame/control_functions.h"

namespace config {
namespace {

constexpr std::int32_t kNoCode = -1;

}  // namespace

std::int32_t ReadChoice(wxComboBox* combo, ChoiceRead read) {
  std::int32_t code = kNoCode;
  if (combo == nullptr || combo->GetSelection() == wxNOT_FOUND || !read(combo, &code))
    return kNoCode;
  return code;
}

// With stored code 7 missing from the list, the reading is -1; a store that reads -1 again returns
// 7.
void LoadChoice(wxComboBox* combo, KeptValue& kept, std::int32_t stored, ChoiceSelect select,
                ChoiceRead read) {
  if (combo != nullptr) {
    combo->SetSelection(wxNOT_FOUND);
    select(combo, stored);
  }
  kept.Loaded(stored, ReadChoice(combo, read));
}

std::int32_t StoreChoice(wxComboBox* combo, const KeptValue& kept, ChoiceRead read) {
  return kept.Take(ReadChoice(combo, read));
}

// A stored 5 shows as 1 and is stored as 5 again; once unticked, it is stored as 0.
void LoadCheck(wxCheckBox* box, KeptValue& kept, std::int32_t stored) {
  SetCheckBox(box, stored);
  std::int32_t shown = 0;
  GetCheckBox(box, &shown);
  kept.Loaded(stored, shown);
}

std::int32_t StoreCheck(wxCheckBox* box, const KeptValue& kept) {
  std::int32_t shown = 0;
  GetCheckBox(box, &shown);
  return kept.Take(shown);
}

}  // namespace config
