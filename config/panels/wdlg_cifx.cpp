/*
 * Gives the shared board panel the shape of its device type and pointers into block18, with
 * wDlgBoard doing the rest.
 */
#include "config/panels/wdlg_cifx.h"

#include "config/frame/panel_build.h"

namespace config {

// Fails the build if the type has no shape, which the constructor dereferences without a test.
static_assert(BoardPanelShapeOf(wDlgCifX::kDeviceType)->deviceType == wDlgCifX::kDeviceType);

wDlgCifX::wDlgCifX(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style)
    : wDlgBoard(data, parent, id, title, pos, size, style, *BoardPanelShapeOf(kDeviceType)) {}

wDlgCifX::~wDlgCifX() = default;

BoardFields wDlgCifX::Fields(std::int32_t device) {
  DeviceEntry* entry = PanelDeviceEntry(device);
  if (entry == nullptr) return {};
  return {&entry->block18.Bus, &entry->block18.BoardNr, &entry->block18.ChannelNr};
}

}  // namespace config
