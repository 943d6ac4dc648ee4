/*
 * Loads stored codes into combo boxes and check boxes and works out what a store writes back.
 * LoadChoice and LoadCheck bind the change events, set the control and record both the stored
 * value and what the control then yields. StoreChoice and StoreCheck read the control again and
 * let KeptValue pick between the two.
 */
#include "config/frame/kept_value.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "config/frame/control_functions.h"

namespace config {
namespace {

constexpr std::int32_t kNoCode = -1;

}  // namespace

void WatchChanges(wxWindow* control, KeptValue& kept) {
  if (control == nullptr || kept.Watched() == control) return;
  kept.SetWatched(control);
  auto mark = [&kept](wxCommandEvent& event) {
    kept.Override();
    // Skip passes the event on, so that other handlers of the window still get it.
    event.Skip();
  };
  if (dynamic_cast<wxComboBox*>(control) != nullptr) {
    control->Bind(wxEVT_COMBOBOX, mark);
  } else if (dynamic_cast<wxCheckBox*>(control) != nullptr) {
    control->Bind(wxEVT_CHECKBOX, mark);
  } else if (dynamic_cast<wxSpinCtrl*>(control) != nullptr) {
    control->Bind(wxEVT_SPINCTRL, [&kept](wxSpinEvent& event) {
      kept.Override();
      event.Skip();
    });
    control->Bind(wxEVT_TEXT, mark);
  } else if (dynamic_cast<wxTextCtrl*>(control) != nullptr) {
    control->Bind(wxEVT_TEXT, mark);
  }
}

std::int32_t ReadChoice(wxComboBox* combo, ChoiceRead read) {
  std::int32_t code = kNoCode;
  if (combo == nullptr || combo->GetSelection() == wxNOT_FOUND || !read(combo, &code))
    return kNoCode;
  return code;
}

void LoadChoice(wxComboBox* combo, KeptValue& kept, std::int32_t stored, ChoiceSelect select,
                ChoiceRead read) {
  WatchChanges(combo, kept);
  if (combo != nullptr) {
    combo->SetSelection(wxNOT_FOUND);
    select(combo, stored);
  }
  // This runs after the selection, because Loaded also clears an override mark raised while the
  // control was set. A stored 7 that the list lacks reads back as -1; the untouched list yields -1
  // again and the store writes 7.
  kept.Loaded(stored, ReadChoice(combo, read));
}

std::int32_t StoreChoice(wxComboBox* combo, const KeptValue& kept, ChoiceRead read) {
  return kept.Take(ReadChoice(combo, read));
}

void LoadCheck(wxCheckBox* box, KeptValue& kept, std::int32_t stored) {
  WatchChanges(box, kept);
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
