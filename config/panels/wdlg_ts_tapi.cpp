#include "config/panels/wdlg_ts_tapi.h"

#include <wx/combobox.h>

#include <cstring>
#include <string>

#include "config/frame/choice_lists.h"
#include "config/frame/device_table.h"
#include "config/frame/tarlin_config_app.h"
#include "config/panels/panel_values.h"

namespace config {
namespace {

constexpr int kModemId = 1146;

using K = PanelCtrlKind;
constexpr int kLabelX = 20, kFieldX = 220, kComboW = 200;
constexpr PanelCtrl kInterfacePage[] = {
    {1002, K::Page, "panel", "ts1_schnittstelle", 0, 0, 0, 0},
    {1144, K::Group, "groupBox", "lokaler_anschluss", 8, 4, 480, 46},
    {1145, K::Label, nullptr, "modem_name", kLabelX, 24, 0, 0},
    {kModemId, K::Combo, "m_cbModem", nullptr, 120, 20, 360, 0},
    {1123, K::Group, "groupBox", "stationsbezogen", 8, 54, 480, 46},
    {1159, K::Label, nullptr, "timeout", kLabelX, 74, 0, 0},
    {1163, K::Numeric, "m_ebTimeout", nullptr, kFieldX, 70, kComboW, 0},
    {1266, K::Group, "groupBox", "verbindungsbezogen", 8, 104, 480, 46},
    {1267, K::Label, nullptr, "verbindungsart", kLabelX, 124, 0, 0},
    {1268, K::Combo, "m_cbConn", nullptr, kFieldX, 120, kComboW, 0},
};

constexpr PanelCtrl kModemPage[] = {
    {1178, K::Page, "panel", "ts2_modem", 0, 0, 0, 0},
    {1189, K::Group, "groupBox", "modemparameter", 8, 4, 480, 46},
    {1204, K::Label, nullptr, "klingelzeichen", kLabelX, 24, 0, 0},
    {1205, K::Combo, "m_cbRing", nullptr, kFieldX, 20, kComboW, 0},
    {1206, K::Group, "groupBox", "rufeinstellungen", 8, 54, 480, 94},
    {1211, K::Label, nullptr, "anzahl_wahlwiederholungen", kLabelX, 74, 0, 0},
    {1212, K::Numeric, "m_ebRetries", nullptr, kFieldX, 70, 100, 0},
    {1214, K::Label, nullptr, "wahlwiederholung", kLabelX, 98, 0, 0},
    {1215, K::Numeric, "m_ebRetryDelay", nullptr, kFieldX, 94, 100, 0},
    {1270, K::Label, nullptr, "min_timeout_anwahl", kLabelX, 122, 0, 0},
    {1271, K::Numeric, "m_ebMinTimeoutDialup", nullptr, kFieldX, 118, 100, 0},
};

S7_TS_TAPI_PARAS* Block(std::int32_t device) {
  DeviceTable* devices = wxGetApp().Devices();
  DeviceEntry* entry = devices != nullptr ? devices->GetDeviceEntry(device) : nullptr;
  return entry != nullptr ? &entry->block10 : nullptr;
}

std::string StoredName(const char (&field)[params::kTsModemNameSize]) {
  return std::string(field, strnlen(field, sizeof field));
}

}  // namespace

wDlgTsTAPI::wDlgTsTAPI(wxWindow* parent, wxWindowID id, const wxString& title,
                       const wxPoint& pos, const wxSize& size, long style)
    : wDlgTeleservice(parent, id, title, pos, size, style) {
  Freeze();
  CreateControls();
  Thaw();
}

wDlgTsTAPI::~wDlgTsTAPI() = default;

void wDlgTsTAPI::CreateControls() {
  CreatePages(kInterfacePage, std::size(kInterfacePage), kModemPage, std::size(kModemPage));
  FillModemCombo(Combo(kModemId));
}

bool wDlgTsTAPI::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  S7_TS_TAPI_PARAS* b = Block(device);
  if (b == nullptr) return false;
  // Without modems the combo is empty and disabled; a name this machine
  // lacks shows no item.
  SelectModem(Combo(kModemId), StoredName(b->ModemName).c_str());
  LoadShared({b->Head, b->AutoAnswer, b->Dialing, b->Numbers});
  return true;
}

bool wDlgTsTAPI::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  S7_TS_TAPI_PARAS* b = Block(device);
  if (b == nullptr) return false;
  // The name stays as stored unless the user picked another line: also when
  // it differs from the list's spelling in case only.
  wxComboBox* modem = Combo(kModemId);
  if (HasChoice(modem) && FindModem(StoredName(b->ModemName).c_str()) != modem->GetSelection()) {
    char picked[params::kTsModemNameSize] = {};
    if (GetSelectedModem(modem, picked, sizeof picked))
      std::memcpy(b->ModemName, picked, sizeof picked);
  }
  StoreShared({b->Head, b->AutoAnswer, b->Dialing, b->Numbers});
  return true;
}

}  // namespace config
