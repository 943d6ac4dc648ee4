/*
 * Edits one routing entry through m_pRoute, which must be set before LoadEntry, as a null pointer
 * makes loading and storing return false. The subnet ID and target address are held as numbers and
 * bytes but edited as text, so LoadEntry formats them, CheckEntry parses them for validity, and
 * StoreEntry parses them again for the values. In IP or MAC mode the bus address goes in and out
 * through m_strAddress, and the entry's PLC number is left alone.
 */
#include "config/dialogs/wpage_s7_route.h"

#include <wx/combobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>

#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/model/route_address.h"
#include "config/frame/wx_texts.h"
#include "params/ethernet_blocks.h"

namespace config {
namespace {

constexpr std::uint16_t kDefaultPort = 102;
// The connection type an entry has while nothing else is filled in. IsEmpty compares with it
// because 0 would not match such an entry.
constexpr std::uint8_t kEmptyConnType = 1;
// The longest IP or MAC address text the connection lists hold.
constexpr std::size_t kAddressChars = params::kEthAddressSize - 1;

using K = CtrlKind;
using F = CtrlFilter;
// IDs must match the enum in the header, by which the constructor looks the controls up. The bus
// address starts with the numeric filter, which suits a PLC number; ApplyModes replaces it for a
// MAC address.
constexpr CtrlSpec kCtrls[] = {
    {1145, K::Label, "m_stBusAdresse", "bus_adresse", 11, 12, 0, 17, F::None},
    {1146, K::Text, "m_ebBusAddress", nullptr, 148, 9, 150, 21, F::Numeric},
    {1194, K::Label, "m_stPortNr", "port_nummer", 11, 41, 0, 17, F::None},
    {1195, K::Text, "m_ebPortNr", nullptr, 148, 38, 150, 21, F::Numeric},
    {1197, K::Label, "m_stIPAddressLocal", "ip_adresse_lokal", 11, 70, 0, 17, F::None},
    {1198, K::Text, "m_ebIPAddressLocal", nullptr, 148, 67, 151, 21, F::None},
    {1018, K::Label, "subnetz_id", "subnetz_id", 11, 99, 0, 17, F::None},
    {1021, K::Text, "m_ebSubnet", nullptr, 148, 96, 151, 21, F::None},
    {1185, K::Label, "m_stZielAdresse", "ziel_adresse", 11, 128, 0, 17, F::None},
    {1186, K::Text, "m_ebDestAddress", nullptr, 148, 125, 151, 21, F::None},
    {1141, K::Label, "rack_nummer", "rack_nummer", 11, 158, 0, 17, F::None},
    {1142, K::Text, "m_ebRack", nullptr, 148, 154, 150, 21, F::Numeric},
    {1143, K::Label, "slot_nummer", "slot_nummer", 11, 186, 0, 17, F::None},
    {1144, K::Text, "m_ebSlot", nullptr, 148, 183, 150, 21, F::Numeric},
    {1182, K::Label, "verbindungsart", "verbindungsart", 11, 215, 0, 17, F::None},
    {1183, K::Combo, "m_cbConn", nullptr, 148, 212, 150, 21, F::None},
};

// Title, panel id and size, controls, the buttons' row and columns.
// clang-format off
constexpr EntryLayout kLayout{"verbindung_agnr", 1001, 309, 279, kCtrls, std::size(kCtrls), 244, {9, 117, 225}};
// clang-format on

bool IsEmpty(const params::RouteEntry& e) {
  // The address bytes need no test of their own, since a length of 0 means there is no target. Any
  // connection type other than 1 makes the entry count as filled.
  return e.lPlcNr == 0 && e.dwProjectID == 0 && e.dwSubnetID == 0 && e.nAddressLen == 0 &&
         e.bRackNr == 0 && e.bSlotNr == 0 && e.bConnType == kEmptyConnType;
}

}  // namespace

wxIMPLEMENT_CLASS(wPageS7Route, wConnEntryDialog);

// Fills the connection type list only. The selection waits for LoadEntry, because m_pRoute is
// still null during construction.
wPageS7Route::wPageS7Route(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos, const wxSize& size, long style)
    : wConnEntryDialog(data, parent, id, title, pos, size, style, kLayout) {
  m_stBusAdresse = Label(ID_ST_BUS);
  m_ebBusAddress = Text(ID_BUS);
  m_ebPortNr = Text(ID_PORT);
  m_ebIPAddressLocal = Text(ID_LOCAL_IP);
  m_ebSubnet = Text(ID_SUBNET);
  m_ebDestAddress = Text(ID_DEST);
  m_ebRack = Text(ID_RACK);
  m_ebSlot = Text(ID_SLOT);
  m_cbConn = Combo(ID_CONN);
  FillConnTypeCombo(m_cbConn, false, false);
}

wPageS7Route::~wPageS7Route() = default;

bool wPageS7Route::LoadEntry() {
  if (m_pRoute == nullptr) return false;
  const params::RouteEntry& e = *m_pRoute;
  // For an empty entry the fields are left alone rather than filled with zeros. The connection
  // type is selected further down in either case.
  if (!IsEmpty(e)) {
    SetCtrlLong(m_ebBusAddress, e.lPlcNr);
    SetCtrlInt(m_ebRack, e.bRackNr);
    SetCtrlInt(m_ebSlot, e.bSlotNr);
    if (e.dwProjectID != 0 || e.dwSubnetID != 0) {
      SetCtrlValue(m_ebSubnet, FromUtf8(FormatSubnetText(e.dwProjectID, e.dwSubnetID)));
      std::string dest;
      FormatRouteAddress(dest, e.nAddressLen, e.abAddress);
      SetCtrlValue(m_ebDestAddress, FromUtf8(dest));
    }
  }
  // Comes after the entry's own values, so the address text overwrites the PLC number in the
  // shared field.
  if (m_bIpMode || m_bMacMode) {
    SetCtrlValue(m_ebBusAddress, m_strAddress);
    SetCtrlValue(m_ebIPAddressLocal, m_strLocalIP);
  }
  // Only a port that differs from the default is shown, for example 2000. For 102 or 0 the field
  // is left alone, and StoreEntry falls back to 102.
  if (m_bShowPort && m_nPortNr != 0 && m_nPortNr != kDefaultPort) SetCtrlInt(m_ebPortNr, m_nPortNr);
  SelectConnType(m_cbConn, e.bConnType);
  return true;
}

void wPageS7Route::ApplyModes() {
  if (m_bIpMode) {
    m_stBusAdresse->SetLabel(Tr("bus_ip_adresse"));
  } else if (m_bMacMode) {
    m_stBusAdresse->SetLabel(Tr("bus_mac_adresse"));
    // MAC addresses contain letters, so the numeric filter from the control table has to go.
    m_ebBusAddress->SetValidator(wxIsoValidator());
  }
  // Flags pair with rows by position. Just the first three rows get one, as the rows from the
  // subnet down do not depend on a mode. Port and own address are shown or collapsed together.
  CollapseRows({{ID_ST_BUS, ID_BUS},
                {ID_ST_PORT, ID_PORT},
                {ID_ST_LOCAL_IP, ID_LOCAL_IP},
                {ID_ST_SUBNET, ID_SUBNET},
                {ID_ST_DEST, ID_DEST},
                {ID_ST_RACK, ID_RACK},
                {ID_ST_SLOT, ID_SLOT},
                {ID_ST_CONN, ID_CONN}},
               {false, !m_bShowPort, !m_bShowPort});
}

bool wPageS7Route::CheckEntry() {
  // With no entry there is nothing to refuse; StoreEntry is the one that then reports failure.
  if (m_pRoute == nullptr) return true;
  if (!m_bIpMode && !m_bMacMode && !CheckNumber(ID_BUS, ID_ST_BUS, kInt32Range, NumberReading::Trimmed)) return false;
  // An IP or MAC address text goes into the list's address field: refused
  // when longer, never cut; an IP address as the library is to read it.
  if (m_bIpMode && !CheckHostAddress(ID_BUS, ID_ST_BUS, kAddressChars)) return false;
  if (!m_bIpMode && m_bMacMode && !CheckLength(ID_BUS, ID_ST_BUS, kAddressChars)) return false;
  if (m_bShowPort && !CheckNumber(ID_PORT, ID_ST_PORT, kWordRange)) return false;
  // The own address is read as four bytes later: a text that is none would
  // go out as 0.0.0.0.
  if ((m_bIpMode || m_bMacMode) && !CheckIpAddress(ID_LOCAL_IP, ID_ST_LOCAL_IP)) return false;
  // Null outputs ask for the verdict alone. The numbers are fetched by the second parse in
  // StoreEntry.
  if (ParseSubnetText(ToUtf8(m_ebSubnet->GetValue()), nullptr, nullptr) != SubnetText::Ok)
    return Refuse(ID_SUBNET, Tr("subnetz_id_zu_lang"));
  // The target goes into the entry as its bytes: a text that is none of the
  // address forms would drop the target.
  std::uint8_t target[kRouteAddressBytes] = {};
  // The parser gets a scratch buffer here, and its contents are dropped.
  if (!ParseRouteAddress(ToUtf8(m_ebDestAddress->GetValue()), nullptr, target))
    return Refuse(ID_DEST, TrFormat("ziel_adresse_ungueltig", LabelText(ID_ST_DEST)));
  return CheckNumber(ID_RACK, ID_ST_RACK, kByteRange) &&
         CheckNumber(ID_SLOT, ID_ST_SLOT, kByteRange);
}

bool wPageS7Route::StoreEntry() {
  if (m_pRoute == nullptr) return false;
  params::RouteEntry& e = *m_pRoute;
  if (m_bIpMode || m_bMacMode) {
    if (m_bIpMode)
      StoreHostAddress(ID_BUS, m_strAddress);
    else
      GetCtrlText(m_ebBusAddress, &m_strAddress);
    GetCtrlText(m_ebIPAddressLocal, &m_strLocalIP);
  } else {
    // Zeroed before the read, so no old number survives if the field yields none.
    e.lPlcNr = 0;
    StoreNumber(ID_BUS, e.lPlcNr);
  }
  if (m_bShowPort) {
    // The fallback for a field without a number; a hidden port row leaves m_nPortNr unchanged.
    m_nPortNr = kDefaultPort;
    StoreNumber(ID_PORT, m_nPortNr);
  }
  e.bRackNr = e.bSlotNr = 0;
  StoreNumber(ID_RACK, e.bRackNr);
  StoreNumber(ID_SLOT, e.bSlotNr);
  e.dwProjectID = e.dwSubnetID = 0;
  // The parser delivers 16-bit numbers, which are widened into the entry's fields. Those were
  // cleared just before, so a failed parse leaves both IDs 0.
  std::uint16_t project = 0, subnet = 0;
  if (ParseSubnetText(ToUtf8(m_ebSubnet->GetValue()), &project, &subnet) == SubnetText::Ok) {
    e.dwProjectID = project;
    e.dwSubnetID = subnet;
  }
  // Starts zeroed and is copied whole, so bytes the parser does not set become 0 instead of
  // keeping parts of the previous target.
  std::uint8_t bytes[kRouteAddressBytes] = {};
  std::int32_t length = 0;
  // CheckEntry has refused a text that is no target address.
  if (!ParseRouteAddress(ToUtf8(m_ebDestAddress->GetValue()), &length, bytes)) length = 0;
  // The copy below takes its size from the local buffer. If either array changes length, the build
  // stops here instead of the copy running past the field or filling only part of it.
  static_assert(sizeof e.abAddress == sizeof bytes);
  std::memcpy(e.abAddress, bytes, sizeof bytes);
  e.nAddressLen = length;
  // A type the list does not offer (project, routing) stays unless one is
  // picked.
  std::int32_t type = -1;
  // The order matters: the list is read only when something is selected, and the preset -1 is
  // filtered out before the cast, which would turn it into 255.
  if (m_cbConn->GetSelection() != wxNOT_FOUND && GetSelectedConnType(m_cbConn, &type) && type >= 0)
    e.bConnType = static_cast<std::uint8_t>(type);
  return true;
}

}  // namespace config
