/*
 * Serves three kinds of entry with one set of fields: an S7 TCP/IP connection, or a PLC from the
 * TCP/IP or ISO list. The one pointer the opener sets decides the path through loading, checking
 * and storing; they are tested in the order m_pS7Tcpip, m_pPlcTcpip, m_pPlcIso. Port and own
 * address are loaded and stored for the first kind only, and the ISO kind takes a MAC address and
 * leaves the CPU family alone. StoreEntry reports no bad input, so CheckEntry has to pass first.
 */
#include "config/dialogs/wpage_s7_tcpip.h"

#include <wx/combobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>

#include "config/dialogs/own_address.h"
#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

constexpr std::uint16_t kDefaultPort = 102;
constexpr std::uint32_t kAllFamilies = 15;
constexpr std::size_t kAddressChars = params::kEthAddressSize - 1;

using K = CtrlKind;
using F = CtrlFilter;
// The constructor finds the controls by these IDs, so they must agree with the enum in the header.
// The address field carries no filter, as it takes either an IP or a MAC address.
constexpr CtrlSpec kCtrls[] = {
    {1145, K::Label, "m_stAGNr", "virt_mpi_nr", 11, 12, 0, 17, F::None},
    {1146, K::Text, "m_ebAGNr", nullptr, 148, 9, 150, 21, F::Numeric},
    {1018, K::Label, "m_stIpAddress", "ip_adresse", 11, 41, 0, 17, F::None},
    {1021, K::Text, "m_ebIPAddressRemote", nullptr, 148, 38, 151, 21, F::None},
    {1141, K::Label, "m_stRackNr", "rack_nummer", 11, 70, 0, 17, F::None},
    {1142, K::Text, "m_ebRackNr", nullptr, 148, 67, 150, 21, F::Numeric},
    {1143, K::Label, "m_stSlotNr", "slot_nummer", 11, 99, 0, 17, F::None},
    {1144, K::Text, "m_ebSlotNr", nullptr, 148, 96, 150, 21, F::Numeric},
    {1147, K::Label, "m_stTyp", "typ", 11, 128, 0, 17, F::None},
    {1148, K::Combo, "m_cbTyp", nullptr, 148, 125, 150, 21, F::None},
    {1150, K::Label, "m_stPortNr", "port_nummer", 11, 157, 0, 17, F::None},
    {1151, K::Text, "m_ebPortNr", nullptr, 148, 154, 150, 21, F::Numeric},
    {1153, K::Label, "m_stIPAddressLocal", "ip_adresse_lokal", 11, 186, 0, 17, F::None},
    {1154, K::Text, "m_ebIPAddressLocal", nullptr, 148, 183, 151, 21, F::None},
};

// Title, panel id and size, controls, the buttons' row and columns.
// clang-format off
constexpr EntryLayout kLayout{"verbindung_nr", 1001, 309, 254, kCtrls, std::size(kCtrls), 218, {9, 117, 225}};
// clang-format on

template <typename E>
bool IsEmpty(const E& e) {
  // A template because both entry types use these field names. The port cannot count: StoreEntry
  // writes 102 for a field without a number, so an entry saved from blank fields would otherwise
  // look filled.
  return e.wPlcNr == 0 && e.Address[0] == '\0' && e.bRemRackNr == 0 && e.bRemSlotNr == 0;
}

}  // namespace

wxIMPLEMENT_CLASS(wPageS7Tcpip, wConnEntryDialog);

wPageS7Tcpip::wPageS7Tcpip(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos, const wxSize& size, long style)
    : wConnEntryDialog(data, parent, id, title, pos, size, style, kLayout) {
  m_stIpAddress = Label(ID_ST_IP);
  m_ebAGNr = Text(ID_AGNR);
  m_ebIPAddressRemote = Text(ID_IP);
  m_ebRackNr = Text(ID_RACK);
  m_ebSlotNr = Text(ID_SLOT);
  m_cbTyp = Combo(ID_TYP);
  m_ebPortNr = Text(ID_PORT);
  m_ebIPAddressLocal = Text(ID_LOCAL_IP);
  // All families are offered whatever the device type, unlike in the projected connection dialog.
  FillCpuFamilyCombo(m_cbTyp, kAllFamilies);
}

wPageS7Tcpip::~wPageS7Tcpip() = default;

bool wPageS7Tcpip::LoadEntry() {
  // Generic, so that one body serves both entry types.
  auto loadCommon = [this](const auto& e) {
    // The length is limited to the array, so an address that fills it without a terminator is not
    // read beyond its end.
    SetCtrlTextN(m_ebIPAddressRemote, e.Address, strnlen(e.Address, sizeof e.Address));
    // Rack and slot are shown as a pair: rack 0 with slot 2 displays both numbers, while 0 and 0
    // leaves both fields unfilled.
    if (e.bRemRackNr != 0 || e.bRemSlotNr != 0) {
      SetCtrlInt(m_ebRackNr, e.bRemRackNr);
      SetCtrlInt(m_ebSlotNr, e.bRemSlotNr);
    }
  };
  if (m_pS7Tcpip != nullptr) {
    const params::S7TcpipConnEntry& e = *m_pS7Tcpip;
    if (!IsEmpty(e)) {
      SetCtrlInt(m_ebAGNr, e.wPlcNr);
      loadCommon(e);
      // The default port is not displayed; StoreEntry supplies 102 again when the field holds no
      // number.
      if (e.PortNr != 0 && e.PortNr != kDefaultPort) SetCtrlInt(m_ebPortNr, e.PortNr);
      ShowOwnAddress(m_ebIPAddressLocal, e.OwnAddress);
    }
    // Outside the empty test, so a new entry also gets a family selected.
    SelectCpuFamily(m_cbTyp, e.bIs200);
  } else if (m_pPlcTcpip != nullptr) {
    const params::PccpPlcEntry& e = *m_pPlcTcpip;
    if (!IsEmpty(e)) {
      SetCtrlLong(m_ebAGNr, e.wPlcNr);
      loadCommon(e);
    }
    SelectCpuFamily(m_cbTyp, e.bIs200);
  } else if (m_pPlcIso != nullptr) {
    const params::PccpPlcEntry& e = *m_pPlcIso;
    if (!IsEmpty(e)) {
      SetCtrlLong(m_ebAGNr, e.wPlcNr);
      loadCommon(e);
    }
  }
  return true;
}

void wPageS7Tcpip::ApplyModes() {
  // One flag per row, in row order; true collapses it. The last two rows share m_bShowPort.
  CollapseRows({{ID_ST_AGNR, ID_AGNR},
                {ID_ST_IP, ID_IP},
                {ID_ST_RACK, ID_RACK},
                {ID_ST_SLOT, ID_SLOT},
                {ID_ST_TYP, ID_TYP},
                {ID_ST_PORT, ID_PORT},
                {ID_ST_LOCAL_IP, ID_LOCAL_IP}},
               {false, false, false, false, !m_bShowType, !m_bShowPort, !m_bShowPort});
  if (m_pPlcIso != nullptr) {
    m_stIpAddress->SetLabel(Tr("mac_adresse"));
    m_ebIPAddressRemote->SetValidator(wxIsoValidator());
  }
}

// Checks the number by entry type: a word for the S7 connection, the 32-bit range for both PLC
// lists. With no entry set, the input passes unchecked.
bool wPageS7Tcpip::CheckEntry() {
  if (m_pS7Tcpip != nullptr) {
    if (!CheckNumber(ID_AGNR, ID_ST_AGNR, kWordRange) ||
        !CheckNumber(ID_PORT, ID_ST_PORT, kWordRange))
      return false;
  } else if (m_pPlcTcpip != nullptr || m_pPlcIso != nullptr) {
    if (!CheckNumber(ID_AGNR, ID_ST_AGNR, kInt32Range, NumberReading::Trimmed)) return false;
  } else {
    return true;
  }
  // The ISO list's address is a MAC address; the others the library resolves.
  const bool host = m_pPlcIso == nullptr;
  // The parentheses are needed because ?: binds more weakly than &&. Without them a valid host
  // address would end the check, and rack, slot and own address would be tested for ISO entries
  // only.
  return (host ? CheckHostAddress(ID_IP, ID_ST_IP, kAddressChars)
               : CheckLength(ID_IP, ID_ST_IP, kAddressChars)) &&
         CheckNumber(ID_RACK, ID_ST_RACK, kByteRange) &&
         CheckNumber(ID_SLOT, ID_ST_SLOT, kByteRange) &&
         (m_pS7Tcpip == nullptr || CheckIpAddress(ID_LOCAL_IP, ID_ST_LOCAL_IP));
}

bool wPageS7Tcpip::StoreEntry() {
  if (m_pS7Tcpip != nullptr) {
    params::S7TcpipConnEntry& e = *m_pS7Tcpip;
    // The numeric fields get their fallback before the reads: 0 for number, rack and slot, 102 for
    // the port. A field that yields nothing thus does not keep the old value.
    e.wPlcNr = 0;
    e.bRemRackNr = e.bRemSlotNr = 0;
    e.PortNr = kDefaultPort;
    StoreNumber(ID_AGNR, e.wPlcNr);
    StoreHostAddress(ID_IP, e.Address, sizeof e.Address);
    StoreNumber(ID_RACK, e.bRemRackNr);
    StoreNumber(ID_SLOT, e.bRemSlotNr);
    StoreNumber(ID_PORT, e.PortNr);
    ReadOwnAddress(m_ebIPAddressLocal, &e.OwnAddress);
    StoreSelectedFamily(m_cbTyp, e.bIs200);
  } else if (params::PccpPlcEntry* plc = m_pPlcTcpip != nullptr ? m_pPlcTcpip : m_pPlcIso) {
    // From here on plc stands for whichever list entry is set, and comparing it with m_pPlcTcpip
    // tells the two lists apart.
    plc->wPlcNr = 0;
    plc->bRemRackNr = plc->bRemSlotNr = 0;
    StoreNumber(ID_AGNR, plc->wPlcNr);
    if (plc == m_pPlcTcpip)
      StoreHostAddress(ID_IP, plc->Address, sizeof plc->Address);
    else
      GetCtrlTextBuf(m_ebIPAddressRemote, plc->Address, sizeof plc->Address);
    StoreNumber(ID_RACK, plc->bRemRackNr);
    StoreNumber(ID_SLOT, plc->bRemSlotNr);
    // An ISO entry keeps its stored family, matching LoadEntry, which selects none for it.
    if (plc == m_pPlcTcpip) StoreSelectedFamily(m_cbTyp, plc->bIs200);
  }
  return true;
}

}  // namespace config
