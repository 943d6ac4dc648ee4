/*
 * Edits one RFC 1006 connection in a dialog whose shape depends on m_bShowPort and m_bPassive, so
 * both must be set before the entry is loaded. LoadEntry fills the fields, ApplyModes hides unused
 * rows and closes the gaps, CheckEntry tests the input and StoreEntry writes it back, all
 * following the same two flags. Each TSAP appears as ASCII and as hex; typing in one field updates
 * the other, and the hex field is the one stored.
 */
#include "config/dialogs/wpage_rfc1006.h"

#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>

#include "config/dialogs/own_address.h"
#include "config/dialogs/tsap_fields.h"
#include "config/frame/control_functions.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

// The port registered for RFC 1006. LoadEntry does not fill it in, and StoreEntry sets it before
// reading the field.
constexpr std::uint16_t kDefaultPort = 102;
// Enough for 65535, the largest port.
constexpr unsigned long kPortMaxChars = 5;
// One less than the record's array, which leaves room for the closing zero.
constexpr std::size_t kAddressChars = params::kEthAddressSize - 1;

using K = CtrlKind;
using F = CtrlFilter;
constexpr CtrlSpec kCtrls[] = {
    {1017, K::Group, "groupBox", "verbindungseinstellungen", 9, 6, 347, 105, F::None},
    {1018, K::Label, "m_stIPAddressRemote", "ip_adresse_entfernt", 19, 26, 97, 17, F::None},
    {1021, K::Text, "m_ebIPAddressRemote", nullptr, 176, 23, 171, 21, F::None},
    {1124, K::Label, "m_stPort", "port_nummer_entfernt", 19, 53, 107, 17, F::None},
    {1126, K::Text, "m_ebPort", nullptr, 176, 50, 171, 21, F::None},
    {1136, K::Label, "m_stIPAddressLocal", "ip_adresse_lokal", 19, 82, 83, 17, F::None},
    {1137, K::Text, "m_ebIPAddressLocal", nullptr, 176, 79, 171, 21, F::None},
    {1059, K::Group, "groupBox", "tsaps", 9, 116, 347, 88, F::None},
    {1060, K::Label, "m_stAscSend", "ascii", 77, 131, 25, 17, F::None},
    {1061, K::Label, "m_stHexSend", "hex", 177, 131, 21, 17, F::None},
    {1062, K::Label, "m_stLocSend", "ts_lokal", 19, 152, 40, 17, F::None},
    {1063, K::Text, "m_ebLocSendAsc", nullptr, 76, 149, 96, 21, F::None},
    {1064, K::Text, "m_ebLocSendHex", nullptr, 176, 149, 171, 21, F::None},
    {1065, K::Label, "m_stRemSend", "ts_entfernt", 19, 177, 54, 17, F::None},
    {1066, K::Text, "m_ebRemSendAsc", nullptr, 76, 174, 96, 21, F::None},
    {1067, K::Text, "m_ebRemSendHex", nullptr, 176, 174, 171, 21, F::None},
};

// Title, panel id and size, controls, the buttons' row and columns.
// clang-format off
constexpr EntryLayout kLayout{"verbindung_agnr", 1001, 365, 252, kCtrls, std::size(kCtrls), 216, {8, 144, 280}};
// clang-format on

const std::vector<int> kRemoteRow{1018, 1021};
const std::vector<int> kPortRow{1124, 1126};
const std::vector<int> kLocalRow{1136, 1137};
// The group box 1059 is part of the row, so the frame is moved and hidden together with its
// contents.
const std::vector<int> kTsapRows{1059, 1060, 1061, 1062, 1063, 1064, 1065, 1066, 1067};

}  // namespace

wxIMPLEMENT_CLASS(wPageRfc1006, wConnEntryDialog);

// The base class has built the controls from kLayout by now, so they can be looked up. m_pRfc1006
// is set later and must be there before LoadEntry.
wPageRfc1006::wPageRfc1006(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos, const wxSize& size, long style)
    : wConnEntryDialog(data, parent, id, title, pos, size, style, kLayout) {
  m_ebIPAddressRemote = Text(ID_REMOTE_IP);
  m_stPort = Label(ID_ST_PORT);
  m_ebPort = Text(ID_PORT);
  m_ebIPAddressLocal = Text(ID_LOCAL_IP);
  m_ebLocSendAsc = Text(ID_LOC_ASC);
  m_ebLocSendHex = Text(ID_LOC_HEX);
  m_ebRemSendAsc = Text(ID_REM_ASC);
  m_ebRemSendHex = Text(ID_REM_HEX);
  Bind(wxEVT_TEXT, &wPageRfc1006::OnAsciiChanged, this, ID_LOC_ASC);
  Bind(wxEVT_TEXT, &wPageRfc1006::OnAsciiChanged, this, ID_REM_ASC);
  Bind(wxEVT_TEXT, &wPageRfc1006::OnHexChanged, this, ID_LOC_HEX);
  Bind(wxEVT_TEXT, &wPageRfc1006::OnHexChanged, this, ID_REM_HEX);
}

wPageRfc1006::~wPageRfc1006() = default;

bool wPageRfc1006::LoadEntry() {
  if (m_pRfc1006 == nullptr) return false;
  const params::Rfc1006ConnEntry& e = *m_pRfc1006;
  ShowOwnAddress(m_ebIPAddressLocal, e.OwnAddress);
  // A passive connection does not load its partner address and TSAPs; CheckEntry and StoreEntry
  // skip them too, so the record keeps them.
  if (m_bPassive) {
    m_ebIPAddressLocal->Disable();
  } else {
    // strnlen stops at the end of the array if the address fills it without a closing zero.
    SetCtrlTextN(m_ebIPAddressRemote, e.Address, strnlen(e.Address, sizeof e.Address));
    ShowTsap(e.Local, e.LenLoc, m_ebLocSendAsc, m_ebLocSendHex);
    ShowTsap(e.Rem, e.LenRem, m_ebRemSendAsc, m_ebRemSendHex);
    LimitTsapFields(m_ebLocSendAsc, m_ebLocSendHex);
    LimitTsapFields(m_ebRemSendAsc, m_ebRemSendHex);
  }
  if (m_bShowPort) {
    const std::uint16_t port = m_bPassive ? e.OwnPortNr : e.PortNr;
    // Both 0 and 102 leave the field as it is, while a port such as 2000 is shown.
    if (port != 0 && port != kDefaultPort) SetCtrlInt(m_ebPort, port);
    m_ebPort->SetMaxLength(kPortMaxChars);
  }
  // Set last, so that text events raised while the fields are filled do not start the ASCII and
  // hex updates.
  m_bLoaded = true;
  return true;
}

// Adds up the height that falls away: groupShrink for the connection box, total for the buttons
// and the window. The moves are relative to the present positions, so running this twice could
// shrink the dialog twice.
void wPageRfc1006::ApplyModes() {
  const int remoteTop = RowTop(kRemoteRow);
  int total = 0;
  int groupShrink = 0;
  if (!m_bShowPort) {
    ShowRow(kPortRow, false);
    ShowRow(kLocalRow, false);
    // By the positions in kCtrls this is 79 - 23 = 56 pixels, the height of the port and local
    // address rows.
    const int twoRows = RowDistance(kRemoteRow, kLocalRow);
    groupShrink += twoRows;
    total += twoRows;
    // In passive mode the TSAP rows must stay put, because their distance to the OK button is
    // measured below; moved up, they would count the 56 pixels twice.
    if (!m_bPassive) MoveRow(kTsapRows, -twoRows);
  }
  if (m_bPassive) {
    m_stPort->SetLabel(Tr("port_nummer_lokal"));
    if (m_bShowPort) {
      const int oneRow = RowDistance(kRemoteRow, kPortRow);
      groupShrink += oneRow;
      total += oneRow;
    }
    ShowRow(kRemoteRow, false);
    // Undoes the hiding above when no port is shown: the local address takes the place of the
    // remote one in passive mode.
    ShowRow(kLocalRow, true);
    MoveRow(kLocalRow, remoteTop - RowTop(kLocalRow));
    // Label first, then field, each put right before the port label, so the tab order follows the
    // new order on screen.
    for (int id : kLocalRow)
      if (wxWindow* w = Ctrl(id)) w->MoveBeforeInTabOrder(Ctrl(ID_ST_PORT));
    ShowRow(kTsapRows, false);
    // By the table 216 - 116 = 100 pixels. A passive dialog with its port shown thus loses 27 +
    // 100 = 127 in all.
    total += RowDistance(kTsapRows, {kEntryResultOk});
  }
  ResizeWindowBy(Ctrl(ID_GROUP_CONN), 0, -groupShrink);
  MoveButtons(-total);
  ShrinkBy(total);
}

bool wPageRfc1006::CheckEntry() {
  if (m_pRfc1006 == nullptr) return true;
  if (!m_bPassive) {
    if (!CheckHostAddress(ID_REMOTE_IP, ID_ST_REMOTE_IP, kAddressChars) ||
        !CheckLength(ID_LOC_ASC, ID_ST_LOC, kTsapMaxBytes) || !CheckTsap(ID_LOC_HEX, ID_ST_LOC) ||
        !CheckLength(ID_REM_ASC, ID_ST_REM, kTsapMaxBytes) || !CheckTsap(ID_REM_HEX, ID_ST_REM) ||
        !CheckIpAddress(ID_LOCAL_IP, ID_ST_LOCAL_IP))
      return false;
  }
  return !m_bShowPort || CheckNumber(ID_PORT, ID_ST_PORT, kWordRange);
}

bool wPageRfc1006::StoreEntry() {
  if (m_pRfc1006 == nullptr) return false;
  params::Rfc1006ConnEntry& e = *m_pRfc1006;
  if (!m_bPassive) {
    StoreHostAddress(ID_REMOTE_IP, e.Address, sizeof e.Address);
    // Cleared first, so the address is 0 if ReadOwnAddress writes nothing.
    e.OwnAddress = 0;
    ReadOwnAddress(m_ebIPAddressLocal, &e.OwnAddress);
    e.LenLoc = e.LenRem = 0;
    // The bytes are cleared as well as the lengths, so a shorter TSAP leaves no rest of the old
    // one behind it.
    std::memset(e.Local, 0, sizeof e.Local);
    std::memset(e.Rem, 0, sizeof e.Rem);
    static_assert(sizeof e.Local == kTsapMaxBytes && sizeof e.Rem == kTsapMaxBytes);
    GetCtrlHexBytes(&e.Local, &e.LenLoc, m_ebLocSendHex);
    GetCtrlHexBytes(&e.Rem, &e.LenRem, m_ebRemSendHex);
  }
  if (m_bShowPort) {
    // The same choice as in LoadEntry; the other port of the record is not touched.
    std::uint16_t& port = m_bPassive ? e.OwnPortNr : e.PortNr;
    port = kDefaultPort;
    StoreNumber(ID_PORT, port);
  }
  return true;
}

void wPageRfc1006::OnAsciiChanged(wxCommandEvent& event) {
  auto* ascii = dynamic_cast<wxTextCtrl*>(event.GetEventObject());
  // Reacts only to typing: when the hex field's handler changes the ASCII text, the focus is in
  // the hex field and the update does not bounce back.
  if (!m_bLoaded || ascii == nullptr || wxWindow::FindFocus() != ascii) return;
  TsapAsciiChanged(ascii, event.GetId() == ID_LOC_ASC ? m_ebLocSendHex : m_ebRemSendHex);
}

void wPageRfc1006::OnHexChanged(wxCommandEvent& event) {
  auto* hex = dynamic_cast<wxTextCtrl*>(event.GetEventObject());
  if (!m_bLoaded || hex == nullptr || wxWindow::FindFocus() != hex) return;
  TsapHexChanged(event.GetId() == ID_LOC_HEX ? m_ebLocSendAsc : m_ebRemSendAsc, hex);
}

}  // namespace config
