#include "config/panels/wdlg_ts_at.h"

#include <wx/combobox.h>
#include <wx/textctrl.h>

#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/frame/device_table.h"
#include "config/frame/tarlin_config_app.h"
#include "config/panels/panel_values.h"

namespace config {
namespace {

constexpr int kPortId = 1146;
constexpr int kMaxBaudId = 1164;
constexpr int kDataBitsId = 1168;
constexpr int kParityId = 1171;
constexpr int kStopBitsId = 1174;
constexpr int kHandshakeId = 1177;
constexpr int kInitIds[params::kTsInitCount] = {1193, 1196, 1199, 1201};
constexpr int kDialTypeId = 1191;
constexpr int kDialToneId = 1209;
constexpr int kDataBitsMin = 7, kDataBitsMax = 8;
constexpr int kStopBitsMin = 1, kStopBitsMax = 2;

using K = PanelCtrlKind;
constexpr int kLabelX = 20, kFieldX = 220, kComboW = 200;
constexpr PanelCtrl kInterfacePage[] = {
    {1002, K::Page, "panel", "ts1_schnittstelle", 0, 0, 0, 0},
    {1144, K::Group, "groupBox", "lokaler_anschluss", 8, 4, 480, 166},
    {1145, K::Label, nullptr, "port", kLabelX, 24, 0, 0},
    {kPortId, K::Combo, "m_cbPort", nullptr, kFieldX, 20, kComboW, 0},
    {1147, K::Label, nullptr, "max_uebertragungsgeschw", kLabelX, 48, 0, 0},
    {kMaxBaudId, K::Combo, "m_cbMaxBaud", nullptr, kFieldX, 44, kComboW, 0},
    {1167, K::Label, nullptr, "datenbits", kLabelX, 72, 0, 0},
    {kDataBitsId, K::Combo, "m_cbDatabits", nullptr, kFieldX, 68, kComboW, 0},
    {1170, K::Label, nullptr, "paritaet", kLabelX, 96, 0, 0},
    {kParityId, K::Combo, "m_cbParity", nullptr, kFieldX, 92, kComboW, 0},
    {1173, K::Label, nullptr, "stoppbits", kLabelX, 120, 0, 0},
    {kStopBitsId, K::Combo, "m_cbStoppbits", nullptr, kFieldX, 116, kComboW, 0},
    {1176, K::Label, nullptr, "handshake", kLabelX, 144, 0, 0},
    {kHandshakeId, K::Combo, "m_cbHandshake", nullptr, kFieldX, 140, kComboW, 0},
    {1123, K::Group, "groupBox", "stationsbezogen", 8, 174, 480, 46},
    {1159, K::Label, nullptr, "timeout", kLabelX, 194, 0, 0},
    {1163, K::Numeric, "m_ebTimeout", nullptr, kFieldX, 190, kComboW, 0},
    {1266, K::Group, "groupBox", "verbindungsbezogen", 8, 224, 480, 46},
    {1267, K::Label, nullptr, "verbindungsart", kLabelX, 244, 0, 0},
    {1268, K::Combo, "m_cbConn", nullptr, kFieldX, 240, kComboW, 0},
};

constexpr PanelCtrl kModemPage[] = {
    {1178, K::Page, "panel", "ts2_modem", 0, 0, 0, 0},
    {1189, K::Group, "groupBox", "modemparameter", 8, 4, 480, 142},
    {1192, K::Label, nullptr, "modem_initstring1", kLabelX, 24, 0, 0},
    {1193, K::Text, "m_ebModemInit1", nullptr, 170, 20, 300, 0},
    {1195, K::Label, nullptr, "modem_initstring2", kLabelX, 48, 0, 0},
    {1196, K::Text, "m_ebModemInit2", nullptr, 170, 44, 300, 0},
    {1198, K::Label, nullptr, "modem_initstring3", kLabelX, 72, 0, 0},
    {1199, K::Text, "m_ebModemInit3", nullptr, 170, 68, 300, 0},
    {1202, K::Label, nullptr, "modem_initstring4", kLabelX, 96, 0, 0},
    {1201, K::Text, "m_ebModemInit4", nullptr, 170, 92, 300, 0},
    {1190, K::Label, nullptr, "wahlverfahren", kLabelX, 120, 0, 0},
    {kDialTypeId, K::Combo, "m_cbDial", nullptr, 130, 116, 110, 0},
    {1204, K::Label, nullptr, "klingelzeichen", 250, 120, 0, 0},
    {1205, K::Combo, "m_cbRing", nullptr, 360, 116, 110, 0},
    {1206, K::Group, "groupBox", "rufeinstellungen", 8, 150, 480, 118},
    {1208, K::Label, nullptr, "warten_freizeichen", kLabelX, 170, 0, 0},
    {kDialToneId, K::Combo, "m_cbWaitDialtone", nullptr, kFieldX, 166, kComboW, 0},
    {1211, K::Label, nullptr, "anzahl_wahlwiederholungen", kLabelX, 194, 0, 0},
    {1212, K::Numeric, "m_ebRetries", nullptr, kFieldX, 190, 100, 0},
    {1214, K::Label, nullptr, "wahlwiederholung", kLabelX, 218, 0, 0},
    {1215, K::Numeric, "m_ebRetryDelay", nullptr, kFieldX, 214, 100, 0},
    {1270, K::Label, nullptr, "min_timeout_anwahl", kLabelX, 242, 0, 0},
    {1271, K::Numeric, "m_ebMinTimeoutDialup", nullptr, kFieldX, 238, 100, 0},
};

S7_TS_AT_PARAS* Block(std::int32_t device) {
  DeviceTable* devices = wxGetApp().Devices();
  DeviceEntry* entry = devices != nullptr ? devices->GetDeviceEntry(device) : nullptr;
  return entry != nullptr ? &entry->block9 : nullptr;
}

}  // namespace

wDlgTsAT::wDlgTsAT(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style)
    : wDlgTeleservice(parent, id, title, pos, size, style) {
  Freeze();
  CreateControls();
  Thaw();
}

wDlgTsAT::~wDlgTsAT() = default;

void wDlgTsAT::CreateControls() {
  CreatePages(kInterfacePage, std::size(kInterfacePage), kModemPage, std::size(kModemPage));
  FillComPortCombo(Combo(kPortId));
  FillComBaudCombo(Combo(kMaxBaudId));
  FillNumberRangeCombo(Combo(kDataBitsId), kDataBitsMin, kDataBitsMax);
  FillParityCombo(Combo(kParityId));
  FillNumberRangeCombo(Combo(kStopBitsId), kStopBitsMin, kStopBitsMax);
  FillHandshakeCombo(Combo(kHandshakeId));
  FillDialTypeCombo(Combo(kDialTypeId));
  FillDialToneCombo(Combo(kDialToneId));
}

bool wDlgTsAT::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  S7_TS_AT_PARAS* b = Block(device);
  if (b == nullptr) return false;
  // Each list first shows nothing: a stored value it lacks stays unshown.
  for (int id : {kPortId, kMaxBaudId, kDataBitsId, kParityId, kStopBitsId, kHandshakeId,
                 kDialTypeId, kDialToneId})
    ClearChoice(Combo(id));
  SelectComPort(Combo(kPortId), b->PortNr);
  SelectComBaud(Combo(kMaxBaudId), b->MaxBaud);
  SelectComboNumber(Combo(kDataBitsId), b->DataBits);
  SelectParity(Combo(kParityId), b->Parity);
  SelectComboNumber(Combo(kStopBitsId), b->StopBits);
  SelectHandshake(Combo(kHandshakeId), b->Handshake);
  for (std::size_t i = 0; i < params::kTsInitCount; ++i)
    ShowText(Text(kInitIds[i]), b->Init[i], params::kTsInitSize);
  SelectDialType(Combo(kDialTypeId), static_cast<std::int8_t>(b->DialType));
  SelectDialTone(Combo(kDialToneId), static_cast<std::int8_t>(b->WaitForDialTone));
  LoadShared({b->Head, b->AutoAnswer, b->Dialing, b->Numbers});
  return true;
}

bool wDlgTsAT::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  S7_TS_AT_PARAS* b = Block(device);
  if (b == nullptr) return false;
  StoreChoice(Combo(kPortId), &GetSelectedComPort, b->PortNr);
  StoreChoice(Combo(kMaxBaudId), &GetSelectedComBaud, b->MaxBaud);
  StoreChoice(Combo(kDataBitsId), &GetComboNumber, b->DataBits);
  StoreChoice(Combo(kParityId), &GetSelectedParity, b->Parity);
  StoreChoice(Combo(kStopBitsId), &GetComboNumber, b->StopBits);
  StoreChoice(Combo(kHandshakeId), &GetSelectedHandshake, b->Handshake);
  for (std::size_t i = 0; i < params::kTsInitCount; ++i)
    StoreText(Text(kInitIds[i]), b->Init[i], params::kTsInitSize);
  StoreChoice(Combo(kDialTypeId), &GetSelectedDialType, b->DialType);
  StoreChoice(Combo(kDialToneId), &GetSelectedDialTone, b->WaitForDialTone);
  StoreShared({b->Head, b->AutoAnswer, b->Dialing, b->Numbers});
  return true;
}

}  // namespace config
