/*
 * Runs the adapter search and property dialogs modally on behalf of a parent window and reports
 * whether the user accepted. Each function builds its dialog as a local, sets its input fields
 * before showing it, and copies the result out before the dialog is destroyed. The output
 * parameter is written only when the function returns true. The edit functions read the adapter
 * first and show an error instead of the dialog when that fails.
 */
#include "config/adapters/adapter_openers.h"

#include <wx/utils.h>

#include "config/adapters/wdlg_zv_para.h"
#include "config/adapters/wdlg_zv_pro_para.h"
#include "config/adapters/wdlg_zv_pro_search.h"
#include "config/adapters/wdlg_zv_search.h"
#include "config/adapters/zv_pro_error_text.h"
#include "config/frame/control_functions.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

// The id the adapter dialogs get from the panels that open them.
constexpr wxWindowID kOpenerId = 1;
// The style the classic panels give their dialogs.
constexpr long kClassicDialogStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;

}  // namespace

bool SearchProAdapter(ProgramData& data, wxWindow* parent, wxString* address) {
  wDlgZVProSearch dialog(data, parent, kOpenerId, Tr("angeschlossene_zuvalons"));
  parent->SetCursor(*wxHOURGLASS_CURSOR);
  const int result = dialog.ShowModal();
  // wxNullCursor gives the parent its default cursor back, whichever way the dialog ended.
  parent->SetCursor(wxNullCursor);
  if (result != wDlgZVProSearch::kResultTake) return false;
  *address = dialog.m_SelectedAddress;
  return true;
}

bool EditProAdapter(ProgramData& data, wxWindow* parent, std::uint32_t ipAddress,
                    std::uint16_t port, adapterclients::pro::ProAdapterRecord* record) {
  wDlgZVProPara dialog(data, parent, kOpenerId, Tr(wDlgZVProPara::kOpenerTitle));
  // ReadAdapter takes no arguments here, so address and port must be in the dialog before the
  // call.
  dialog.m_IpAddress = ipAddress;
  dialog.m_TcpPort = port;
  const int result = dialog.ReadAdapter();
  if (result != 0) {
    ShowErrorMessage(ZVProErrorText(result), parent);
    return false;
  }
  if (dialog.ShowModal() != wDlgZVProPara::kResultTake) return false;
  *record = dialog.m_Record;
  return true;
}

bool SearchClassicAdapter(ProgramData& data, wxWindow* parent, bool variant50, wxString* address) {
  wDlgZVSearch dialog(data, parent, kOpenerId, Tr("angeschlossene_zuvalons"), wxDefaultPosition,
                      wxDefaultSize, kClassicDialogStyle);
  // Exactly one of the two flags is set: variant50 true gives m_AllowZV false and m_AllowZV50
  // true.
  dialog.m_AllowZV = !variant50;
  dialog.m_AllowZV50 = variant50;
  parent->SetCursor(*wxHOURGLASS_CURSOR);
  const int result = dialog.ShowModal();
  parent->SetCursor(wxNullCursor);
  if (result != wDlgZVSearch::kResultTake) return false;
  *address = dialog.m_SelectedAddress;
  return true;
}

bool EditClassicAdapter(ProgramData& data, wxWindow* parent, std::uint32_t address,
                        std::uint16_t port, bool variant50,
                        adapterclients::classic::ZVAdapterParas* paras) {
  wDlgZVPara dialog(data, parent, kOpenerId, Tr("zuvalon_eigenschaften"), wxDefaultPosition,
                    wxDefaultSize, kClassicDialogStyle);
  dialog.m_Port = port;
  dialog.m_bOpenedForZV = !variant50;
  dialog.m_bOpenedForZV50 = variant50;
  // Unlike the Pro dialog, this read takes the address as an argument and returns only success or
  // failure, hence the one fixed error text.
  if (!dialog.ReadAdapter(address)) {
    ShowErrorMessage(Tr("zv_err_read_paras"), parent);
    return false;
  }
  if (dialog.ShowModal() != wDlgZVPara::kResultTakeOver) return false;
  *paras = dialog.m_Paras;
  return true;
}

}  // namespace config
