#include "config/panels/wdlg_cif.h"

#include "config/panels/panel_build.h"

namespace config {
namespace {

constexpr int kCifBoardCount = 4;

S7_CIF_PARAS* Block(std::int32_t device) {
  DeviceEntry* entry = PanelDeviceEntry(device);
  return entry != nullptr ? &entry->block6 : nullptr;
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgCif, wDlgBase)
  EVT_SIZE(wDlgCif::OnSize)
  EVT_COMBOBOX(kBoardConn, wDlgCif::OnConnType)
  EVT_BUTTON(kBoardBusPara, wDlgCif::OnBusPara)
  EVT_COMBOBOX(kBoardProfile, wDlgCif::OnProfile)
  EVT_COMBOBOX(kBoardHsa, wDlgCif::OnHsa)
  EVT_CHECKBOX(kBoardKeepCard, wDlgCif::OnFlashParas)
wxEND_EVENT_TABLE()
// clang-format on

wDlgCif::wDlgCif(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                 const wxSize& size, long style)
    : wDlgBase(parent, id, title, pos, size, style),
      m_Parts({kDeviceType, "cif", kCifBoardCount, false, true, false}) {
  m_Parts.Build(*this, size);
}

wDlgCif::~wDlgCif() = default;

bool wDlgCif::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  S7_CIF_PARAS* block = Block(device);
  if (block == nullptr) return false;
  m_Parts.Load(*this, block->Bus, block->BoardNr, nullptr);
  return true;
}

bool wDlgCif::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  S7_CIF_PARAS* block = Block(device);
  if (block == nullptr) return false;
  m_Parts.Store(block->Bus, block->BoardNr, nullptr);
  return true;
}

void wDlgCif::OnSize(wxSizeEvent& event) { m_Parts.OnSize(event.GetSize()); }
void wDlgCif::OnConnType(wxCommandEvent&) { m_Parts.OnConnType(*this); }
void wDlgCif::OnBusPara(wxCommandEvent&) { m_Parts.Bus().OnBusPara(this); }
void wDlgCif::OnProfile(wxCommandEvent&) { m_Parts.Bus().OnProfile(); }
void wDlgCif::OnHsa(wxCommandEvent&) { m_Parts.Bus().OnHsa(); }
void wDlgCif::OnFlashParas(wxCommandEvent&) { m_Parts.Bus().OnGroupOff(); }

}  // namespace config
