// The PRO adapter parameter dialog's and its password dialogs' pictures: a
// record as an adapter reports it, DHCP on.
#include <cstring>

#include "adapterclients/pro_adapter_protocol.h"
#include "base/byte_order.h"
#include "config/adapters/wdlg_new_password.h"
#include "config/adapters/wdlg_zv_pro_para.h"
#include "config/adapters/wdlg_zv_pro_password.h"
#include "config/app/tarlin_config_app.h"
#include "shots/config/adapter_shots.h"

namespace {

using config::wDlgZVProPara;
constexpr long kDialogStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
constexpr std::uint16_t kSampleTimeout = 300;

void Address(std::uint32_t& field, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t bytes[4] = {a, b, c, d};
  std::memcpy(&field, bytes, sizeof bytes);
}

// Fills the dialog's own record after construction and before the picture program shows it, so no
// adapter has to answer.
wxDialog* MakePara(wxWindow* parent) {
  auto* d = new wDlgZVProPara(wxGetApp(), parent, wDlgZVProPara::kOpenerId, wDlgZVProPara::kOpenerTitle,
                              wxDefaultPosition, wxDefaultSize, kDialogStyle);
  adapterclients::pro::ProAdapterRecord& r = d->m_Record;
  adapterclients::pro::SetRecordVersion(r, 3);
  Address(r.ipAddress, 192, 168, 0, 20);
  Address(r.subnetMask, 255, 255, 255, 0);
  Address(r.gateway, 192, 168, 0, 1);
  std::strcpy(r.serialNumber, "PR004020");
  std::strcpy(r.deviceName, "Presse Halle 2");
  r.dhcp = 1;
  // The timeout is kept big-endian in the record: 300 is 0x012C and is stored as the bytes 01 2C.
  bytes::StoreBE16(r.dhcpTimeout, kSampleTimeout);
  r.webInterface = 1;
  // The static set repeats the current addresses above.
  Address(r.staticIpAddress, 192, 168, 0, 20);
  Address(r.staticSubnetMask, 255, 255, 255, 0);
  Address(r.staticGateway, 192, 168, 0, 1);
  return d;
}

// Returned just as constructed, with no sample content.
wxDialog* MakePrompt(wxWindow* parent) {
  return new config::wDlgZVProPassword(wxGetApp(), parent, config::wDlgZVProPassword::kOpenerId, "passwort",
                                       wxDefaultPosition, wxDefaultSize, kDialogStyle);
}

wxDialog* MakeChange(wxWindow* parent) {
  return new config::wDlgNewPassword(wxGetApp(), parent, config::wDlgNewPassword::kOpenerId,
                                     "passwort_aendern", wxDefaultPosition, wxDefaultSize,
                                     kDialogStyle);
}

// Initializing this constant registers the makers before main runs. The list is a function-local
// static, created on first use, so the order in which the shot files initialize does not matter.
[[maybe_unused]] const bool kProShots = configtest::AddAdapterShots({
    {"pro-para", &MakePara},
    {"pro-password", &MakePrompt},
    {"pro-new-password", &MakeChange},
});

}  // namespace
