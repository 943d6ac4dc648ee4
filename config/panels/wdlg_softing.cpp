#include "config/panels/wdlg_softing.h"

#include "config/panels/panel_build.h"
#include "config/panels/softing_applet.h"

namespace config {
namespace {

constexpr int kSoftingBoardCount = 10;

S7_SOFTING_PARAS* Block(std::int32_t device) {
  DeviceEntry* entry = PanelDeviceEntry(device);
  return entry != nullptr ? &entry->block5 : nullptr;
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgSofting, wDlgBase)
  EVT_SIZE(wDlgSofting::OnSize)
  EVT_BUTTON(kBoardAppletButton, wDlgSofting::OnSoftingDevice)
  EVT_COMBOBOX(kBoardConn, wDlgSofting::OnConnType)
  EVT_BUTTON(kBoardBusPara, wDlgSofting::OnBusPara)
  EVT_COMBOBOX(kBoardProfile, wDlgSofting::OnProfile)
  EVT_COMBOBOX(kBoardHsa, wDlgSofting::OnHsa)
wxEND_EVENT_TABLE()
// clang-format on

wDlgSofting::wDlgSofting(wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style)
    : wDlgBase(parent, id, title, pos, size, style),
      m_Parts({kDeviceType, "softing", kSoftingBoardCount, false, false, true}) {
  m_Parts.Build(*this, size);
}

wDlgSofting::~wDlgSofting() = default;

bool wDlgSofting::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  S7_SOFTING_PARAS* block = Block(device);
  if (block == nullptr) return false;
  m_Parts.Load(*this, block->Bus, block->BoardNr, nullptr);
  return true;
}

bool wDlgSofting::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  S7_SOFTING_PARAS* block = Block(device);
  if (block == nullptr) return false;
  m_Parts.Store(block->Bus, block->BoardNr, nullptr);
  return true;
}

void wDlgSofting::OnSize(wxSizeEvent& event) { m_Parts.OnSize(event.GetSize()); }
void wDlgSofting::OnSoftingDevice(wxCommandEvent&) { RunSoftingApplet(this); }
void wDlgSofting::OnConnType(wxCommandEvent&) { m_Parts.OnConnType(*this); }
void wDlgSofting::OnBusPara(wxCommandEvent&) { m_Parts.Bus().OnBusPara(this); }
void wDlgSofting::OnProfile(wxCommandEvent&) { m_Parts.Bus().OnProfile(); }
void wDlgSofting::OnHsa(wxCommandEvent&) { m_Parts.Bus().OnHsa(); }

}  // namespace config
