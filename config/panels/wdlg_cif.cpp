/*
 * Gives the shared board panel the shape of its device type and pointers into block6; wDlgBoard
 * does the building, loading and storing.
 */
#include "config/panels/wdlg_cif.h"

#include "config/frame/panel_build.h"

namespace config {

static_assert(BoardPanelShapeOf(wDlgCif::kDeviceType)->deviceType == wDlgCif::kDeviceType);

wDlgCif::wDlgCif(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                 const wxSize& size, long style)
    : wDlgBoard(data, parent, id, title, pos, size, style, *BoardPanelShapeOf(kDeviceType)) {}

wDlgCif::~wDlgCif() = default;

BoardFields wDlgCif::Fields(std::int32_t device) {
  DeviceEntry* entry = PanelDeviceEntry(device);
  if (entry == nullptr) return {};
  // The null channel pointer tells wDlgBoard that there is no channel to load or store.
  return {&entry->block6.Bus, &entry->block6.BoardNr, nullptr};
}

}  // namespace config
