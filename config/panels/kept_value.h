// A block value whose control may not be able to show it (a code its list
// lacks, a port beyond the list, an address the spin range cuts): the
// panels remember what the load found and what the control then showed,
// and a store writes the found value back while the control still shows
// the same, so that viewing a device never changes it.
#pragma once

#include <cstdint>

class wxCheckBox;
class wxComboBox;

namespace config {

class KeptValue {
 public:
  // After a load: the block's value and the value the control now yields.
  void Loaded(std::int32_t stored, std::int32_t shown) {
    m_Stored = stored;
    m_Shown = shown;
    m_Loaded = true;
  }
  // The value a store writes for what the control yields now.
  std::int32_t Take(std::int32_t current) const {
    return m_Loaded && current == m_Shown ? m_Stored : current;
  }
  // The block's value while the control shows what the load left it.
  bool Unchanged(std::int32_t current) const { return m_Loaded && current == m_Shown; }
  std::int32_t Stored() const { return m_Stored; }

 private:
  std::int32_t m_Stored = 0;
  std::int32_t m_Shown = 0;
  bool m_Loaded = false;
};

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
