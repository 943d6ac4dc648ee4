/*
 * Supplies the board panel of the base class with the fields of block5 and adds the button that
 * starts the applet.
 */
#include "config/panels/wdlg_softing.h"

#include "config/frame/panel_build.h"
#include "config/panels/softing_applet.h"

namespace config {

// A missing or wrong shape stops the build here, which is why the constructor can dereference the
// result without a check.
static_assert(BoardPanelShapeOf(wDlgSofting::kDeviceType)->deviceType == wDlgSofting::kDeviceType);

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgSofting, wDlgBoard)
  EVT_BUTTON(kBoardAppletButton, wDlgSofting::OnSoftingDevice)
wxEND_EVENT_TABLE()
// clang-format on

wDlgSofting::wDlgSofting(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style)
    : wDlgBoard(data, parent, id, title, pos, size, style, *BoardPanelShapeOf(kDeviceType)) {}

wDlgSofting::~wDlgSofting() = default;

BoardFields wDlgSofting::Fields(std::int32_t device) {
  DeviceEntry* entry = PanelDeviceEntry(device);
  if (entry == nullptr) return {};
  // The pointers lead into the device entry itself; the third field is left null for this board.
  return {&entry->block5.Bus, &entry->block5.BoardNr, nullptr};
}

void wDlgSofting::OnSoftingDevice(wxCommandEvent&) { RunSoftingApplet(this); }

}  // namespace config
