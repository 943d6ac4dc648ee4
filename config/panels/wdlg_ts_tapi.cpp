/*
 * Lets the user choose a TAPI modem by name and exchanges the panel's values with block10 of a
 * device entry. The constructor builds the pages and fills the modem list, LoadDevice selects the
 * stored name and remembers which line was shown, and StoreDevice replaces the name only if
 * another line is selected by then. The remaining fields go through LoadShared and StoreShared of
 * the base class.
 */
#include "config/panels/wdlg_ts_tapi.h"

#include <wx/combobox.h>

#include <cstring>

#include "config/frame/choice_lists.h"

namespace config {
namespace {

using K = PanelCtrlKind;
using P = wDlgTsTAPI;
using namespace panel_layout;
// The modem combo starts further left than the other fields and is wider, ending at 120 + 346 =
// 466.
constexpr PanelCtrl kInterfacePage[] = {
    {1144, K::Group, "groupBox", "lokaler_anschluss", kGroupX, 4, kGroupWidth, 46},
    {1145, K::Label, nullptr, "modem_name", kLabelX, 24, 0, 0},
    {P::ID_MODEM, K::Combo, "m_cbModem", nullptr, 120, 20, 346, 0},
    {1123, K::Group, "groupBox", "stationsbezogen", kGroupX, 54, kGroupWidth, 46},
    {1159, K::Label, nullptr, "timeout", kLabelX, 74, 0, 0},
    {P::ID_TIMEOUT, K::NumericText, "m_ebTimeout", nullptr, kFieldX, 70, kComboWidth, 0},
    {1266, K::Group, "groupBox", "verbindungsbezogen", kGroupX, 104, kGroupWidth, 46},
    {1267, K::Label, nullptr, "verbindungsart", kLabelX, 124, 0, 0},
    {P::ID_CONN, K::Combo, "m_cbConn", nullptr, kFieldX, 120, kComboWidth, 0},
};

constexpr PanelCtrl kModemPage[] = {
    {1189, K::Group, "groupBox", "modemparameter", kGroupX, 4, kGroupWidth, 46},
    {1204, K::Label, nullptr, "klingelzeichen", kLabelX, 24, 0, 0},
    {P::ID_RING, K::Combo, "m_cbRing", nullptr, kFieldX, 20, kComboWidth, 0},
    {1206, K::Group, "groupBox", "rufeinstellungen", kGroupX, 54, kGroupWidth, 94},
    {1211, K::Label, nullptr, "anzahl_wahlwiederholungen", kLabelX, 74, 0, 0},
    {P::ID_RETRIES, K::NumericText, "m_ebRetries", nullptr, kFieldX, 70, kShortWidth, 0},
    {1214, K::Label, nullptr, "wahlwiederholung", kLabelX, 98, 0, 0},
    {P::ID_RETRY_DELAY, K::NumericText, "m_ebRetryDelay", nullptr, kFieldX, 94, kShortWidth, 0},
    {1270, K::Label, nullptr, "min_timeout_anwahl", kLabelX, 122, 0, 0},
    {P::ID_MIN_TIMEOUT, K::NumericText, "m_ebMinTimeoutDialup", nullptr, kFieldX, 118, kShortWidth, 0},
};

}  // namespace

wDlgTsTAPI::wDlgTsTAPI(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                       const wxPoint& pos, const wxSize& size, long style)
    : wDlgTeleservice(data, parent, id, title, pos, size, style) {
  PanelBuild build(*this);
  CreatePages(build, size, kInterfacePage, kModemPage);
  // Needs the combo that CreatePages has just made, and must be done before LoadDevice can select
  // a name.
  FillModemCombo(Combo(ID_MODEM));
}

wDlgTsTAPI::~wDlgTsTAPI() = default;

bool wDlgTsTAPI::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  DeviceEntry* entry = PanelDeviceEntry(device);
  if (entry == nullptr) return false;
  S7_TS_TAPI_PARAS& b = entry->block10;
  // Without lines the combo is empty and disabled; a name this machine
  // lacks shows no line.
  wxComboBox* modem = Combo(ID_MODEM);
  SelectModem(modem, TapiModemName(b.ModemName).c_str());
  // Keeps the index of the line shown, not the name. StoreDevice asks only whether that index has
  // changed, so the stored value is given as a plain 0.
  m_ModemShown.Loaded(0, modem != nullptr ? modem->GetSelection() : wxNOT_FOUND);
  LoadShared({b.Head, b.AutoAnswer, b.Dialing, b.Numbers});
  return true;
}

bool wDlgTsTAPI::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  DeviceEntry* entry = PanelDeviceEntry(device);
  if (entry == nullptr) return false;
  S7_TS_TAPI_PARAS& b = entry->block10;
  // The stored name stays (also when the list spells it in another case)
  // until the user picks a line.
  wxComboBox* modem = Combo(ID_MODEM);
  const int picked = modem != nullptr ? modem->GetSelection() : wxNOT_FOUND;
  if (picked != wxNOT_FOUND && !m_ModemShown.Unchanged(picked)) {
    // The buffer starts as zeros and is copied at full length, so no tail of a longer old name
    // stays behind a shorter new one. If GetSelectedModem fails, the block keeps its name.
    char name[params::kTsModemNameSize] = {};
    if (GetSelectedModem(modem, name, sizeof name)) std::memcpy(b.ModemName, name, sizeof name);
  }
  StoreShared({b.Head, b.AutoAnswer, b.Dialing, b.Numbers});
  return true;
}

}  // namespace config
