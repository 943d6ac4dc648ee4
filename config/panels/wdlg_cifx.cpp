#include "config/panels/wdlg_cifx.h"

#include "config/panels/panel_build.h"

namespace config {
namespace {

constexpr int kCifxBoardCount = 16;

S7_CIFX_PARAS* Block(std::int32_t device) {
  DeviceEntry* entry = PanelDeviceEntry(device);
  return entry != nullptr ? &entry->block18 : nullptr;
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgCifX, wDlgBase)
  EVT_SIZE(wDlgCifX::OnSize)
  EVT_COMBOBOX(kBoardConn, wDlgCifX::OnConnType)
  EVT_BUTTON(kBoardBusPara, wDlgCifX::OnBusPara)
  EVT_COMBOBOX(kBoardProfile, wDlgCifX::OnProfile)
  EVT_COMBOBOX(kBoardHsa, wDlgCifX::OnHsa)
  EVT_CHECKBOX(kBoardKeepCard, wDlgCifX::OnFlashParas)
wxEND_EVENT_TABLE()
// clang-format on

wDlgCifX::wDlgCifX(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style)
    : wDlgBase(parent, id, title, pos, size, style),
      m_Parts({kDeviceType, "cifx", kCifxBoardCount, true, true, false}) {
  m_Parts.Build(*this, size);
}

wDlgCifX::~wDlgCifX() = default;

bool wDlgCifX::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  S7_CIFX_PARAS* block = Block(device);
  if (block == nullptr) return false;
  m_Parts.Load(*this, block->Bus, block->BoardNr, &block->ChannelNr);
  return true;
}

bool wDlgCifX::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  S7_CIFX_PARAS* block = Block(device);
  if (block == nullptr) return false;
  m_Parts.Store(block->Bus, block->BoardNr, &block->ChannelNr);
  return true;
}

void wDlgCifX::OnSize(wxSizeEvent& event) { m_Parts.OnSize(event.GetSize()); }
void wDlgCifX::OnConnType(wxCommandEvent&) { m_Parts.OnConnType(*this); }
void wDlgCifX::OnBusPara(wxCommandEvent&) { m_Parts.Bus().OnBusPara(this); }
void wDlgCifX::OnProfile(wxCommandEvent&) { m_Parts.Bus().OnProfile(); }
void wDlgCifX::OnHsa(wxCommandEvent&) { m_Parts.Bus().OnHsa(); }
void wDlgCifX::OnFlashParas(wxCommandEvent&) { m_Parts.Bus().OnGroupOff(); }

}  // namespace config
