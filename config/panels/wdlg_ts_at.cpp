/*
 * Fills the two pages that the AT modem panel adds to the shared notebook and exchanges their
 * values with block9 of a device entry. The constructor has CreatePages build the controls and
 * then fills the lists. LoadDevice selects the stored codes and records them in one KeptValue per
 * combo; StoreDevice hands the same KeptValue back when it reads that combo. Both finish with the
 * shared part of the base class, to which they pass references into the same block.
 */
#include "config/panels/wdlg_ts_at.h"

#include <wx/combobox.h>
#include <wx/textctrl.h>

#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/frame/panel_texts.h"

namespace config {
namespace {

// Index i belongs to b.Init[i]. The ids are not evenly spaced (1193, 1196, 1199, 1201), so they
// cannot be computed from the first one.
constexpr int kInitIds[params::kTsInitCount] = {wDlgTsAT::ID_INIT1, wDlgTsAT::ID_INIT2,
                                                wDlgTsAT::ID_INIT3, wDlgTsAT::ID_INIT4};

using K = PanelCtrlKind;
using A = wDlgTsAT;
using namespace panel_layout;
// Positions are fixed numbers: rows are 24 apart, a label lies 4 below the top of its field, and a
// group is 22 plus 24 per row high. The first group has six rows, 22 + 6 * 24 = 166; it ends at 4
// + 166 = 170 and the next one starts at 174. A new row therefore means raising its group's height
// and moving everything below by 24.
constexpr PanelCtrl kInterfacePage[] = {
    {1144, K::Group, "groupBox", "lokaler_anschluss", kGroupX, 4, kGroupWidth, 166},
    {1145, K::Label, nullptr, "port", kLabelX, 24, 0, 0},
    {A::ID_PORT, K::Combo, "m_cbPort", nullptr, kFieldX, 20, kComboWidth, 0},
    {1147, K::Label, nullptr, "max_uebertragungsgeschw", kLabelX, 48, 0, 0},
    {A::ID_MAX_BAUD, K::Combo, "m_cbMaxBaud", nullptr, kFieldX, 44, kComboWidth, 0},
    {1167, K::Label, nullptr, "datenbits", kLabelX, 72, 0, 0},
    {A::ID_DATA_BITS, K::Combo, "m_cbDatabits", nullptr, kFieldX, 68, kComboWidth, 0},
    {1170, K::Label, nullptr, "paritaet", kLabelX, 96, 0, 0},
    {A::ID_PARITY, K::Combo, "m_cbParity", nullptr, kFieldX, 92, kComboWidth, 0},
    {1173, K::Label, nullptr, "stoppbits", kLabelX, 120, 0, 0},
    {A::ID_STOP_BITS, K::Combo, "m_cbStoppbits", nullptr, kFieldX, 116, kComboWidth, 0},
    {1176, K::Label, nullptr, "handshake", kLabelX, 144, 0, 0},
    {A::ID_HANDSHAKE, K::Combo, "m_cbHandshake", nullptr, kFieldX, 140, kComboWidth, 0},
    {1123, K::Group, "groupBox", "stationsbezogen", kGroupX, 174, kGroupWidth, 46},
    {1159, K::Label, nullptr, "timeout", kLabelX, 194, 0, 0},
    {A::ID_TIMEOUT, K::NumericText, "m_ebTimeout", nullptr, kFieldX, 190, kComboWidth, 0},
    {1266, K::Group, "groupBox", "verbindungsbezogen", kGroupX, 224, kGroupWidth, 46},
    {1267, K::Label, nullptr, "verbindungsart", kLabelX, 244, 0, 0},
    {A::ID_CONN, K::Combo, "m_cbConn", nullptr, kFieldX, 240, kComboWidth, 0},
};

// The same grid as the interface page. The fifth row holds two pairs: the dial combo ends at 130 +
// 110 = 240, the ring label starts at 250, and the ring combo ends at 356 + 110 = 466, in line
// with the init fields at 170 + 296.
constexpr PanelCtrl kModemPage[] = {
    {1189, K::Group, "groupBox", "modemparameter", kGroupX, 4, kGroupWidth, 142},
    {1192, K::Label, nullptr, "modem_initstring1", kLabelX, 24, 0, 0},
    {A::ID_INIT1, K::Text, "m_ebModemInit1", nullptr, 170, 20, 296, 0},
    {1195, K::Label, nullptr, "modem_initstring2", kLabelX, 48, 0, 0},
    {A::ID_INIT2, K::Text, "m_ebModemInit2", nullptr, 170, 44, 296, 0},
    {1198, K::Label, nullptr, "modem_initstring3", kLabelX, 72, 0, 0},
    {A::ID_INIT3, K::Text, "m_ebModemInit3", nullptr, 170, 68, 296, 0},
    {1202, K::Label, nullptr, "modem_initstring4", kLabelX, 96, 0, 0},
    {A::ID_INIT4, K::Text, "m_ebModemInit4", nullptr, 170, 92, 296, 0},
    {1190, K::Label, nullptr, "wahlverfahren", kLabelX, 120, 0, 0},
    {A::ID_DIAL_TYPE, K::Combo, "m_cbDial", nullptr, 130, 116, 110, 0},
    {1204, K::Label, nullptr, "klingelzeichen", 250, 120, 0, 0},
    {A::ID_RING, K::Combo, "m_cbRing", nullptr, 356, 116, 110, 0},
    {1206, K::Group, "groupBox", "rufeinstellungen", kGroupX, 150, kGroupWidth, 118},
    {1208, K::Label, nullptr, "warten_freizeichen", kLabelX, 170, 0, 0},
    {A::ID_DIAL_TONE, K::Combo, "m_cbWaitDialtone", nullptr, kFieldX, 166, kComboWidth, 0},
    {1211, K::Label, nullptr, "anzahl_wahlwiederholungen", kLabelX, 194, 0, 0},
    {A::ID_RETRIES, K::NumericText, "m_ebRetries", nullptr, kFieldX, 190, kShortWidth, 0},
    {1214, K::Label, nullptr, "wahlwiederholung", kLabelX, 218, 0, 0},
    {A::ID_RETRY_DELAY, K::NumericText, "m_ebRetryDelay", nullptr, kFieldX, 214, kShortWidth, 0},
    {1270, K::Label, nullptr, "min_timeout_anwahl", kLabelX, 242, 0, 0},
    {A::ID_MIN_TIMEOUT, K::NumericText, "m_ebMinTimeoutDialup", nullptr, kFieldX, 238, kShortWidth, 0},
};

}  // namespace

wDlgTsAT::wDlgTsAT(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style)
    : wDlgTeleservice(data, parent, id, title, pos, size, style) {
  PanelBuild build(*this);
  // Has to precede the fills below, which find their combos by id. The table lengths are deduced
  // from the arrays, so rows can be added without keeping a count.
  CreatePages(build, size, kInterfacePage, kModemPage);
  FillComPortCombo(Combo(ID_PORT));
  FillComBaudCombo(Combo(ID_MAX_BAUD));
  // Data bits and stop bits are listed as plain numbers within the given rows, which is why load
  // and store use SelectComboNumber and GetComboNumber for them instead of a code mapping.
  FillNumberRangeCombo(Combo(ID_DATA_BITS), kTsDataBitsRows.first, kTsDataBitsRows.last);
  FillParityCombo(Combo(ID_PARITY));
  FillNumberRangeCombo(Combo(ID_STOP_BITS), kTsStopBitsRows.first, kTsStopBitsRows.last);
  FillHandshakeCombo(Combo(ID_HANDSHAKE));
  FillDialTypeCombo(Combo(ID_DIAL_TYPE));
  FillDialToneCombo(Combo(ID_DIAL_TONE));
}

wDlgTsAT::~wDlgTsAT() = default;

// Runs the base load first, then copies block9 into the controls. Without an entry for the device
// it returns false and leaves this panel's own controls showing what they did before.
bool wDlgTsAT::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  DeviceEntry* entry = PanelDeviceEntry(device);
  if (entry == nullptr) return false;
  S7_TS_AT_PARAS& b = entry->block9;
  // Each KeptValue belongs to one combo and one field. The store below must name the same pair, or
  // a combo would be judged by another field's loaded value.
  LoadChoice(Combo(ID_PORT), m_PortNr, b.PortNr, &SelectComPort, &GetSelectedComPort);
  LoadChoice(Combo(ID_MAX_BAUD), m_MaxBaud, b.MaxBaud, &SelectComBaud, &GetSelectedComBaud);
  LoadChoice(Combo(ID_DATA_BITS), m_DataBits, b.DataBits, &SelectComboNumber, &GetComboNumber);
  LoadChoice(Combo(ID_PARITY), m_Parity, b.Parity, &SelectParity, &GetSelectedParity);
  LoadChoice(Combo(ID_STOP_BITS), m_StopBits, b.StopBits, &SelectComboNumber, &GetComboNumber);
  LoadChoice(Combo(ID_HANDSHAKE), m_Handshake, b.Handshake, &SelectHandshake,
             &GetSelectedHandshake);
  for (std::size_t i = 0; i < params::kTsInitCount; ++i)
    ShowBoundedText(Text(kInitIds[i]), b.Init[i], params::kTsInitSize);
  // Dial type and dial tone are one-byte codes in the block, hence the SelectByteCode adapter here
  // and ModemByteOfCode in StoreDevice.
  LoadChoice(Combo(ID_DIAL_TYPE), m_DialType, b.DialType, &SelectByteCode<&SelectDialType>,
             &GetSelectedDialType);
  LoadChoice(Combo(ID_DIAL_TONE), m_DialTone, b.WaitForDialTone,
             &SelectByteCode<&SelectDialTone>, &GetSelectedDialTone);
  // The braces fill SharedFields by position, so the order must stay that of its members: head,
  // ring count, dialing, numbers.
  LoadShared({b.Head, b.AutoAnswer, b.Dialing, b.Numbers});
  return true;
}

// Mirrors LoadDevice field by field and writes directly into the entry. It relies on the values
// kept by the last load, so the device stored must be the one last loaded. It returns false, with
// none of these fields written, when the device has no entry.
bool wDlgTsAT::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  DeviceEntry* entry = PanelDeviceEntry(device);
  if (entry == nullptr) return false;
  S7_TS_AT_PARAS& b = entry->block9;
  b.PortNr = StoreChoice(Combo(ID_PORT), m_PortNr, &GetSelectedComPort);
  b.MaxBaud = StoreChoice(Combo(ID_MAX_BAUD), m_MaxBaud, &GetSelectedComBaud);
  b.DataBits = StoreChoice(Combo(ID_DATA_BITS), m_DataBits, &GetComboNumber);
  b.Parity = StoreChoice(Combo(ID_PARITY), m_Parity, &GetSelectedParity);
  b.StopBits = StoreChoice(Combo(ID_STOP_BITS), m_StopBits, &GetComboNumber);
  b.Handshake = StoreChoice(Combo(ID_HANDSHAKE), m_Handshake, &GetSelectedHandshake);
  // StoreText gets the size of one init string, as each b.Init[i] is a separate buffer of
  // kTsInitSize.
  for (std::size_t i = 0; i < params::kTsInitCount; ++i)
    StoreText(Text(kInitIds[i]), b.Init[i], params::kTsInitSize);
  b.DialType = ModemByteOfCode(StoreChoice(Combo(ID_DIAL_TYPE), m_DialType, &GetSelectedDialType));
  b.WaitForDialTone =
      ModemByteOfCode(StoreChoice(Combo(ID_DIAL_TONE), m_DialTone, &GetSelectedDialTone));
  // The members are references, so StoreShared changes this block itself and nothing has to be
  // copied back.
  StoreShared({b.Head, b.AutoAnswer, b.Dialing, b.Numbers});
  return true;
}

}  // namespace config
