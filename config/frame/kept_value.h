// A block value whose control may not be able to show it (a code its list
// lacks, a port beyond the list, an address the spin range cuts): the
// panels remember what the load found and what the control then showed,
// and a store writes the found value back while the user has not changed
// the control, so that viewing a device never changes it. The user's change
// is seen on the control's change event (WatchChanges), so that choosing
// the value shown on purpose stores that value.
#pragma once

#include <cstdint>

class wxCheckBox;
class wxComboBox;
class wxWindow;

namespace config {

class KeptValue {
 public:
  // After a load: the block's value and the value the control now yields.
  void Loaded(std::int32_t stored, std::int32_t shown) {
    m_Stored = stored;
    m_Shown = shown;
    m_Loaded = true;
    m_Overridden = false;
  }
  // The user changed the control since the load.
  void Override() { m_Overridden = true; }
  bool Overridden() const { return m_Overridden; }
  // The value a store writes for what the control yields now.
  std::int32_t Take(std::int32_t current) const { return Unchanged(current) ? m_Stored : current; }
  // The block's value while the control shows what the load left it and the
  // user has not touched it (a change by the program shows as another value).
  bool Unchanged(std::int32_t current) const {
    return m_Loaded && !m_Overridden && current == m_Shown;
  }
  std::int32_t Stored() const { return m_Stored; }

  // The control whose change events mark this value (WatchChanges).
  const void* Watched() const { return m_Watched; }
  void SetWatched(const void* control) { m_Watched = control; }

 private:
  std::int32_t m_Stored = 0;
  std::int32_t m_Shown = 0;
  bool m_Loaded = false;
  bool m_Overridden = false;
  const void* m_Watched = nullptr;
};

// Binds the user's change events of the control (selection of a combo box,
// click of a check box, spin and typing of a spin or text field) to mark the
// value overridden; once per control. The value must live as long as the
// control (both belong to the same window).
void WatchChanges(wxWindow* control, KeptValue& kept);

// A code list's select and read functions (choice_lists, control_functions).
using ChoiceSelect = bool (*)(wxComboBox*, std::int32_t);
using ChoiceRead = bool (*)(wxComboBox*, std::int32_t*);

// The code of the selected item; -1 without a selection or a code.
std::int32_t ReadChoice(wxComboBox* combo, ChoiceRead read);
// Selects the stored code, or nothing when the list lacks it (never the
// previous device's choice), and remembers both for the store.
void LoadChoice(wxComboBox* combo, KeptValue& kept, std::int32_t stored, ChoiceSelect select,
                ChoiceRead read);
// What the store writes: the stored code while the list shows what the load
// left it, else the selected code.
std::int32_t StoreChoice(wxComboBox* combo, const KeptValue& kept, ChoiceRead read);

// The same for a check box (checked for any value but 0; a store writes 1
// or 0 once the user clicked it).
void LoadCheck(wxCheckBox* box, KeptValue& kept, std::int32_t stored);
std::int32_t StoreCheck(wxCheckBox* box, const KeptValue& kept);

}  // namespace config
