/*
 * Edits one S5 TCP/IP connection, with an address, a timeout, four TSAPs and two ports. The
 * checkbox for going without RFC 1006 decides which part can be edited: the ports when it is
 * checked, the TSAPs when it is not. The TSAP work runs over kTsapRows, whose row number also
 * selects the matching length and bytes in the record through Tsap. LoadEntry fills the fields
 * before it sets m_bLoaded, and from then on typing in an ASCII or hex field updates its partner.
 */
#include "config/dialogs/wpage_s5_tcpip.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <cstring>

#include "config/dialogs/tsap_fields.h"
#include "config/frame/control_functions.h"

namespace config {
namespace {

// Enough for 65535, the largest port.
constexpr unsigned long kPortMaxChars = 5;
// Taken from the record's own array, less one for the closing zero, so the limit follows if the
// array changes size.
constexpr std::size_t kAddressChars = sizeof(params::S5TcpipConnEntry::Address) - 1;

using K = CtrlKind;
using F = CtrlFilter;
constexpr CtrlSpec kCtrls[] = {
    {1017, K::Group, "groupBox", "verbindungseinstellungen", 9, 6, 347, 65, F::None},
    {1018, K::Label, "ip_adresse", "ip_adresse", 19, 26, 55, 17, F::None},
    {1021, K::Text, "m_ebIPAddress", nullptr, 176, 23, 171, 21, F::None},
    {1020, K::Check, "m_ckNoRfc", "rfc1006_nicht_verwenden", 20, 47, 172, 17, F::None},
    {1128, K::Group, "groupBox", "stationsbezogen", 9, 73, 347, 44, F::None},
    {1019, K::Label, "timeout", "timeout", 19, 93, 38, 17, F::None},
    {1022, K::Text, "m_ebTimeout", nullptr, 176, 90, 171, 21, F::Numeric},
    {1059, K::Group, "groupBox", "tsaps_senden", 9, 119, 347, 88, F::None},
    {1060, K::Label, "m_stAscSend", "ascii", 77, 134, 25, 17, F::None},
    {1061, K::Label, "m_stHexSend", "hex", 177, 134, 21, 17, F::None},
    {1062, K::Label, "m_stLocSend", "ts_lokal", 19, 155, 40, 17, F::None},
    {1063, K::Text, "m_ebLocSendAsc", nullptr, 76, 152, 96, 21, F::None},
    {1064, K::Text, "m_ebLocSendHex", nullptr, 176, 152, 171, 21, F::None},
    {1065, K::Label, "m_stRemSend", "ts_entfernt", 19, 180, 54, 17, F::None},
    {1066, K::Text, "m_ebRemSendAsc", nullptr, 76, 177, 96, 21, F::None},
    {1067, K::Text, "m_ebRemSendHex", nullptr, 176, 177, 171, 21, F::None},
    {1104, K::Group, "groupBox", "tsaps_empfangen", 9, 209, 347, 88, F::None},
    {1105, K::Label, "m_stAscRecv", "ascii", 77, 224, 25, 17, F::None},
    {1106, K::Label, "m_stHexRecv", "hex", 177, 224, 21, 17, F::None},
    {1107, K::Label, "m_stLocRecv", "ts_lokal", 19, 245, 40, 17, F::None},
    {1108, K::Text, "m_ebLocRecvAsc", nullptr, 76, 242, 96, 21, F::None},
    {1109, K::Text, "m_ebLocRecvHex", nullptr, 176, 242, 171, 21, F::None},
    {1110, K::Label, "m_stRemRecv", "ts_entfernt", 19, 270, 54, 17, F::None},
    {1111, K::Text, "m_ebRemRecvAsc", nullptr, 76, 267, 96, 21, F::None},
    {1112, K::Text, "m_ebRemRecvHex", nullptr, 176, 267, 171, 21, F::None},
    {1123, K::Group, "groupBox", "portnummern", 9, 299, 347, 73, F::None},
    {1124, K::Label, "m_stPortSend", "sendeportnummer", 19, 319, 88, 17, F::None},
    {1126, K::Text, "m_ebPortSend", nullptr, 176, 316, 171, 21, F::None},
    {1125, K::Label, "m_stPortRecv", "empfangsportnummer", 19, 344, 105, 17, F::None},
    {1127, K::Text, "m_ebPortRecv", nullptr, 176, 341, 171, 21, F::None},
};

// Title, panel id and size, controls, the buttons' row and columns.
// clang-format off
constexpr EntryLayout kLayout{"verbindung_agnr", 1001, 365, 418, kCtrls, std::size(kCtrls), 383, {9, 145, 281}};
// clang-format on

// One TSAP row: its label, ASCII and hex field.
struct TsapRow {
  // The label is the one CheckEntry passes along when it tests the row's two fields.
  int label, ascii, hex;
};
// The order is fixed by Tsap: send local, send remote, receive local, receive remote.
constexpr TsapRow kTsapRows[] = {
    {1062, 1063, 1064}, {1065, 1066, 1067}, {1107, 1108, 1109}, {1110, 1111, 1112}};
// The TSAP boxes and labels, which ApplyNoRfc enables or disables. The text fields are not listed,
// as they are switched through SetCtrlEditable instead.
constexpr int kTsapStatics[] = {1059, 1060, 1061, 1062, 1065, 1104, 1105, 1106, 1107, 1110};
constexpr int kPortStatics[] = {1123, 1124, 1125};
constexpr int kPortFields[] = {1126, 1127};
// Runs parallel to kPortFields: the label at an index belongs to the field at the same index.
constexpr int kPortLabels[] = {1124, 1125};

// The record's TSAP of each row.
struct TsapRef {
  // Both pointers lead into the record, so a TsapRef must not outlive it. The array size is part
  // of the type of bytes, so a record array of another size would not compile.
  std::int32_t* length;
  std::uint8_t (*bytes)[kTsapMaxBytes];
};
// Gives the place in the record for a row of kTsapRows. Row 2, with fields 1108 and 1109, leads to
// Recv.LenLoc and Recv.Local. Any row above 2 ends in the default, so a fifth row would need a
// case of its own.
TsapRef Tsap(params::S5TcpipConnEntry& e, std::size_t row) {
  static_assert(sizeof e.Send.Local == kTsapMaxBytes);
  switch (row) {
    case 0:
      return {&e.Send.LenLoc, &e.Send.Local};
    case 1:
      return {&e.Send.LenRem, &e.Send.Rem};
    case 2:
      return {&e.Recv.LenLoc, &e.Recv.Local};
    default:
      return {&e.Recv.LenRem, &e.Recv.Rem};
  }
}

// Finds the row by either of its text fields: 1108 and 1109 both give the third row. A label's id
// or an unknown id gives null.
const TsapRow* RowOf(int id) {
  for (const TsapRow& r : kTsapRows)
    if (r.ascii == id || r.hex == id) return &r;
  return nullptr;
}

}  // namespace

wxIMPLEMENT_CLASS(wPageS5Tcpip, wConnEntryDialog);

wPageS5Tcpip::wPageS5Tcpip(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos, const wxSize& size, long style)
    : wConnEntryDialog(data, parent, id, title, pos, size, style, kLayout) {
  m_ebIPAddress = Text(ID_IP);
  m_ckNoRfc = Check(ID_NO_RFC);
  m_ebTimeout = Text(ID_TIMEOUT);
  m_ebPortSend = Text(ID_PORT_SEND);
  m_ebPortRecv = Text(ID_PORT_RECV);
  // Each handler serves all four rows and finds its row again from the event's id.
  for (const TsapRow& r : kTsapRows) {
    Bind(wxEVT_TEXT, &wPageS5Tcpip::OnAsciiChanged, this, r.ascii);
    Bind(wxEVT_TEXT, &wPageS5Tcpip::OnHexChanged, this, r.hex);
  }
  Bind(wxEVT_CHECKBOX, &wPageS5Tcpip::OnNoRfcClicked, this, ID_NO_RFC);
}

wPageS5Tcpip::~wPageS5Tcpip() = default;

bool wPageS5Tcpip::LoadEntry() {
  if (m_pS5Tcpip == nullptr) return false;
  params::S5TcpipConnEntry& e = *m_pS5Tcpip;
  // strnlen keeps the read inside the array when the address has no closing zero.
  SetCtrlTextN(m_ebIPAddress, e.Address, strnlen(e.Address, sizeof e.Address));
  SetCtrlLong(m_ebTimeout, e.lTimeOut);
  SetCheckBox(m_ckNoRfc, e.boNoRFC1006);
  for (std::size_t i = 0; i < std::size(kTsapRows); ++i) {
    const TsapRef t = Tsap(e, i);
    ShowTsap(*t.bytes, *t.length, Text(kTsapRows[i].ascii), Text(kTsapRows[i].hex));
  }
  SetCtrlInt(m_ebPortSend, e.Send.PortNr);
  SetCtrlInt(m_ebPortRecv, e.Recv.PortNr);
  for (const TsapRow& r : kTsapRows) LimitTsapFields(Text(r.ascii), Text(r.hex));
  m_ebPortSend->SetMaxLength(kPortMaxChars);
  m_ebPortRecv->SetMaxLength(kPortMaxChars);
  // Must come after the checkbox has been set from the record, since ApplyNoRfc reads the checkbox
  // and not the record.
  ApplyNoRfc();
  // Set last: until then the text handlers return at once, so filling the fields does not make
  // them rewrite each other.
  m_bLoaded = true;
  return true;
}

// Brings the controls in line with the checkbox, both at load and after each click. It changes
// only what can be edited; the texts stay, so switching back and forth loses no input.
void wPageS5Tcpip::ApplyNoRfc() {
  // Stays false, which leaves the TSAPs editable, if GetCtrlCheck writes nothing.
  bool noRfc = false;
  GetCtrlCheck(m_ckNoRfc, &noRfc);
  for (int id : kTsapStatics)
    if (wxWindow* w = Ctrl(id)) w->Enable(!noRfc);
  for (const TsapRow& r : kTsapRows) {
    SetCtrlEditable(Text(r.ascii), !noRfc);
    SetCtrlEditable(Text(r.hex), !noRfc);
  }
  for (int id : kPortStatics)
    if (wxWindow* w = Ctrl(id)) w->Enable(noRfc);
  for (int id : kPortFields) SetCtrlEditable(Text(id), noRfc);
}

void wPageS5Tcpip::OnNoRfcClicked(wxCommandEvent&) { ApplyNoRfc(); }

bool wPageS5Tcpip::CheckEntry() {
  if (m_pS5Tcpip == nullptr) return true;
  // The tests run from top to bottom and stop at the first refusal.
  if (!CheckHostAddress(ID_IP, ID_ST_IP, kAddressChars) ||
      !CheckNumber(ID_TIMEOUT, ID_ST_TIMEOUT, kNonNegativeInt32Range, NumberReading::Trimmed))
    return false;
  // The TSAPs are tested whatever the checkbox says, because StoreEntry stores them in both cases.
  for (const TsapRow& r : kTsapRows)
    if (!CheckLength(r.ascii, r.label, kTsapMaxBytes) || !CheckTsap(r.hex, r.label)) return false;
  // The ports are typed only without RFC 1006; with it they are not
  // editable and store 0.
  if (m_ckNoRfc->GetValue())
    for (std::size_t i = 0; i < std::size(kPortFields); ++i)
      if (!CheckNumber(kPortFields[i], kPortLabels[i], kWordRange)) return false;
  return true;
}

bool wPageS5Tcpip::StoreEntry() {
  if (m_pS5Tcpip == nullptr) return false;
  params::S5TcpipConnEntry& e = *m_pS5Tcpip;
  StoreHostAddress(ID_IP, e.Address, sizeof e.Address);
  StoreNumber(ID_TIMEOUT, e.lTimeOut);
  GetCheckBox(m_ckNoRfc, &e.boNoRFC1006);
  // Length and bytes are cleared before the hex field is read, so a new TSAP of two bytes keeps
  // nothing of a longer old one. The ASCII field is not read here, as the handlers carry typed
  // ASCII over to the hex field.
  for (std::size_t i = 0; i < std::size(kTsapRows); ++i) {
    const TsapRef t = Tsap(e, i);
    *t.length = 0;
    std::memset(*t.bytes, 0, kTsapMaxBytes);
    GetCtrlHexBytes(t.bytes, t.length, Text(kTsapRows[i].hex));
  }
  e.Send.PortNr = e.Recv.PortNr = 0;
  StoreNumber(kPortFields[0], e.Send.PortNr);
  StoreNumber(kPortFields[1], e.Recv.PortNr);
  return true;
}

void wPageS5Tcpip::OnAsciiChanged(wxCommandEvent& event) {
  // For an event from 1108, RowOf gives the third row, and the text goes on to hex field 1109.
  const TsapRow* row = RowOf(event.GetId());
  wxTextCtrl* ascii = row != nullptr ? Text(row->ascii) : nullptr;
  // The null test also covers an id without a row. The focus test lets only the field being typed
  // in drive its partner; otherwise the two handlers could keep setting each other off.
  if (!m_bLoaded || ascii == nullptr || wxWindow::FindFocus() != ascii) return;
  TsapAsciiChanged(ascii, Text(row->hex));
}

void wPageS5Tcpip::OnHexChanged(wxCommandEvent& event) {
  const TsapRow* row = RowOf(event.GetId());
  wxTextCtrl* hex = row != nullptr ? Text(row->hex) : nullptr;
  // The mirror of OnAsciiChanged: the hex field must have the focus, so a change that comes from
  // the ASCII side ends here.
  if (!m_bLoaded || hex == nullptr || wxWindow::FindFocus() != hex) return;
  TsapHexChanged(Text(row->ascii), hex);
}

}  // namespace config
