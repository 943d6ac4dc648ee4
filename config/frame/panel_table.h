// The device-type panel classes that the main window's panel host creates:
// one row per class with the device type it edits and its constructor,
// null while the class is not built (its types then get the empty panel).
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>

class wxWindow;

namespace config {

class ProgramData;
class wDlgBase;

using PanelConstructor = wDlgBase* (*)(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                                       const wxPoint& pos, const wxSize& size, long style);

struct PanelClass {
  const char* name;
  std::int32_t deviceType;
  PanelConstructor create;
};

inline constexpr std::size_t kPanelClassCount = 20;

// The rows in the order in which all panels are created at once.
const PanelClass& PanelClassAt(std::size_t index);
// The row of the class that edits the type; -1 for a type without panel.
int PanelClassOfType(std::int32_t deviceType);
// Sets the constructor of the type's class (the panel classes, and tests
// with a panel of their own); false for a type without panel class.
bool SetPanelConstructor(std::int32_t deviceType, PanelConstructor create);

template <typename Panel>
wDlgBase* ConstructPanel(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style) {
  return new Panel(data, parent, id, title, pos, size, style);
}

}  // namespace config
