#include "config/panels/wdlg_zv_pro.h"

#include <wx/textctrl.h>

#include "adapterclients/pro_adapter_protocol.h"
#include "config/adapters/wdlg_zv_pro_para.h"
#include "config/adapters/wdlg_zv_pro_search.h"
#include "config/adapters/zv_pro_error_text.h"
#include "config/frame/control_functions.h"
#include "config/frame/wx_texts.h"
#include "config/frame/panel_build.h"

namespace config {
namespace {

// The id the adapter dialogs get from the panels that open them.
constexpr wxWindowID kOpenerId = 1;

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgZVPro, wDlgAdapterPanel)
  EVT_BUTTON(kAdapterSearch, wDlgZVPro::OnSearch)
  EVT_BUTTON(kAdapterWeb, wDlgZVPro::OnWeb)
  EVT_BUTTON(kAdapterProperties, wDlgZVPro::OnProperties)
wxEND_EVENT_TABLE()
// clang-format on

wDlgZVPro::wDlgZVPro(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style)
    : wDlgAdapterPanel(parent, id, title, pos, size, style, {kDeviceType, "zuvalon_pro", true}) {}

wDlgZVPro::~wDlgZVPro() = default;

AdapterFields wDlgZVPro::Fields(std::int32_t device) {
  auto* block = PanelBlock<&DeviceEntry::block3>(device);
  if (block == nullptr) return {};
  return {&block->Bus, block->Address, &block->Flags, &block->PortNr, &block->OwnAddress};
}

void wDlgZVPro::SetAdapterAddress(const adapterclients::pro::ProAdapterRecord& record) {
  SetCtrlIpAddress(AdapterText(), record.ipAddress);
}

void wDlgZVPro::OnSearch(wxCommandEvent&) {
  wDlgZVProSearch dialog(this, kOpenerId, Tr("angeschlossene_zuvalons"));
  SetCursor(*wxHOURGLASS_CURSOR);
  const int result = dialog.ShowModal();
  SetCursor(wxNullCursor);
  if (result == wDlgZVProSearch::kResultTake) SetCtrlValue(AdapterText(), dialog.m_SelectedAddress);
}

void wDlgZVPro::OnProperties(wxCommandEvent&) {
  wDlgZVProPara dialog(this, kOpenerId, Tr(wDlgZVProPara::kOpenerTitle));
  dialog.m_IpAddress = CtrlIpWord(AdapterText());
  dialog.m_TcpPort = TsInet().PropertiesPort(kProParaPort);
  const int result = dialog.ReadAdapter();
  if (result != 0) {
    ShowErrorMessage(ZVProErrorText(result), this);
    return;
  }
  if (dialog.ShowModal() == wDlgZVProPara::kResultTake) SetAdapterAddress(dialog.m_Record);
}

void wDlgZVPro::OnWeb(wxCommandEvent&) { OpenAdapterWeb(this, AdapterText()); }

}  // namespace config
