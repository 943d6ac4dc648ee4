/*
 * Moves one connection between a parameter entry and the dialog's fields. LoadEntry fills the
 * fields, ApplyModes fits labels, validators and visible rows to the mode flags, CheckEntry
 * refuses bad input, and StoreEntry writes the fields back without reporting errors, so it relies
 * on a passed check. The opener sets m_pProjected or m_pConnIe beforehand; if both are set,
 * m_pProjected wins. For a projected connection in IP or MAC mode, the target and own address
 * travel through m_strAddress and m_strLocalIP instead of the entry.
 */
#include "config/dialogs/wpage_s7_proj.h"

#include <wx/combobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <cstring>

#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/model/device_table.h"
#include "config/frame/program_data.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

constexpr std::uint16_t kDefaultPort = 102;
constexpr const char* kEmptyConnIeAddress = "127.0.0.1";
constexpr std::int32_t kDeviceTypeS7Tcpip = 1;
constexpr std::uint32_t kAllFamilies = 15;
constexpr std::uint32_t kClassicFamilies = 3;
// One below the size constant, which leaves room for the terminating zero.
constexpr std::size_t kAddressChars = params::kEthAddressSize - 1;

using K = CtrlKind;
using F = CtrlFilter;
// The IDs must equal the enum in the header, because the constructor finds the controls by them.
// Fields lie 29 units apart (y 8, 37, 66, 95), and both groups keep that step (144, 173, 202 and
// 259, 288, 317). The address field has no filter here, since what it accepts depends on the mode.
constexpr CtrlSpec kCtrls[] = {
    {1182, K::Label, "m_stAddress", "ziel_adresse", 11, 11, 0, 17, F::None},
    {1183, K::Text, "m_ebAddress", nullptr, 148, 8, 160, 21, F::None},
    {1188, K::Label, "m_stPortNr", "port_nummer", 11, 40, 0, 17, F::None},
    {1189, K::Text, "m_ebPortNr", nullptr, 148, 37, 160, 21, F::Numeric},
    {1147, K::Label, "m_stTyp", "typ", 11, 69, 0, 17, F::None},
    {1148, K::Combo, "m_cbTyp", nullptr, 148, 66, 160, 21, F::None},
    {1192, K::Text, "m_ebIPAddressLocal", nullptr, 148, 95, 160, 21, F::None},
    {1191, K::Label, "m_stIPAddressLocal", "ip_adresse_lokal", 11, 98, 0, 17, F::None},
    {1152, K::Group, "groupBox", "lokal", 9, 126, 308, 110, F::None},
    {1018, K::Label, "m_stLRes", "ressource", 19, 147, 0, 17, F::None},
    {1021, K::Text, "m_ebLocRes", nullptr, 148, 144, 160, 21, F::Hex},
    {1141, K::Label, "m_stLRack", "rack_nummer", 19, 176, 0, 17, F::None},
    {1142, K::Text, "m_ebLocRack", nullptr, 148, 173, 160, 21, F::Numeric},
    {1143, K::Label, "m_stLSlot", "slot_nummer", 19, 205, 0, 17, F::None},
    {1144, K::Text, "m_ebLocSlot", nullptr, 148, 202, 160, 21, F::Numeric},
    {1174, K::Group, "groupBox", "entfernt", 9, 241, 308, 110, F::None},
    {1175, K::Label, "m_stRRes", "ressource", 19, 262, 0, 17, F::None},
    {1178, K::Text, "m_ebRemRes", nullptr, 148, 259, 160, 21, F::Hex},
    {1176, K::Label, "m_stRRack", "rack_nummer", 19, 291, 0, 17, F::None},
    {1179, K::Text, "m_ebRemRack", nullptr, 148, 288, 160, 21, F::Numeric},
    {1177, K::Label, "m_stRSlot", "slot_nummer", 19, 320, 0, 17, F::None},
    {1180, K::Text, "m_ebRemSlot", nullptr, 148, 317, 160, 21, F::Numeric},
};

// Title, panel id and size, controls, the buttons' row and columns.
// clang-format off
constexpr EntryLayout kLayout{"verbindung_agnr", 1001, 326, 398, kCtrls, std::size(kCtrls), 362, {9, 126, 242}};
// clang-format on

bool IsEmpty(const params::ProjectedConnEntry& e) {
  // The CPU family is left out of the test because LoadEntry selects it for an empty entry too.
  // Only the number and byte fields stay unfilled.
  return e.lPlcNr == 0 && e.bRemResource == 0 && e.bRemRackNr == 0 && e.bRemSlotNr == 0 &&
         e.bLocResource == 0 && e.bLocRackNr == 0 && e.bLocSlotNr == 0;
}

bool IsEmpty(const params::S7ConnIeEntry& e) {
  return std::strncmp(e.Address, kEmptyConnIeAddress, sizeof e.Address) == 0 &&
         e.bRemResource == 0 && e.bRemRackNr == 0 && e.bRemSlotNr == 0 && e.bLocResource == 0 &&
         e.bLocRackNr == 0 && e.bLocSlotNr == 0;
}

// Without a device table the result is -1, which differs from kDeviceTypeS7Tcpip, so the
// constructor offers the classic families.
std::int32_t SelectedDeviceType(ProgramData& app) {
  return app.Devices() != nullptr ? app.Devices()->GetDeviceType(app.GetSelectedDevice()) : -1;
}

}  // namespace

// Belongs to wxDECLARE_CLASS in the header. This macro gives run-time type information without
// creation by name, which suits a class that has no default constructor.
wxIMPLEMENT_CLASS(wPageS7Proj, wConnEntryDialog);

// The base receives kLayout before the body looks up the controls. The pointers are borrowed:
// wxWidgets destroys child windows with their parent. The combo only gets its choices here;
// LoadEntry makes the selection.
wPageS7Proj::wPageS7Proj(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style)
    : wConnEntryDialog(data, parent, id, title, pos, size, style, kLayout) {
  m_stAddress = Label(ID_ST_ADDRESS);
  m_ebAddress = Text(ID_ADDRESS);
  m_ebPortNr = Text(ID_PORT);
  m_cbTyp = Combo(ID_TYP);
  m_ebIPAddressLocal = Text(ID_LOCAL_IP);
  m_ebLocRes = Text(ID_LRES);
  m_ebLocRack = Text(ID_LRACK);
  m_ebLocSlot = Text(ID_LSLOT);
  m_ebRemRes = Text(ID_RRES);
  m_ebRemRack = Text(ID_RRACK);
  m_ebRemSlot = Text(ID_RSLOT);
  FillCpuFamilyCombo(m_cbTyp,
                     SelectedDeviceType(m_Data) == kDeviceTypeS7Tcpip ? kAllFamilies : kClassicFamilies);
}

wPageS7Proj::~wPageS7Proj() = default;

// Resources are shown in hex, racks and slots in decimal: a byte of 16 reads as 10 in a resource
// field and as 16 in a rack field.
void wPageS7Proj::LoadBytes(std::uint8_t locRes, std::uint8_t locRack, std::uint8_t locSlot,
                            std::uint8_t remRes, std::uint8_t remRack, std::uint8_t remSlot) {
  SetCtrlHexByte(m_ebLocRes, locRes);
  SetCtrlInt(m_ebLocRack, locRack);
  SetCtrlInt(m_ebLocSlot, locSlot);
  SetCtrlHexByte(m_ebRemRes, remRes);
  SetCtrlInt(m_ebRemRack, remRack);
  SetCtrlInt(m_ebRemSlot, remSlot);
}

// Takes the six bytes in the same order as LoadBytes. They share one type, so swapped arguments
// would still compile.
void wPageS7Proj::StoreBytes(std::uint8_t& locRes, std::uint8_t& locRack, std::uint8_t& locSlot,
                             std::uint8_t& remRes, std::uint8_t& remRack, std::uint8_t& remSlot) {
  // Cleared first, so a field whose read writes nothing ends as 0 and not as the entry's old
  // value.
  locRes = locRack = locSlot = remRes = remRack = remSlot = 0;
  GetCtrlHexByte(m_ebLocRes, &locRes);
  StoreNumber(ID_LRACK, locRack);
  StoreNumber(ID_LSLOT, locSlot);
  GetCtrlHexByte(m_ebRemRes, &remRes);
  StoreNumber(ID_RRACK, remRack);
  StoreNumber(ID_RSLOT, remSlot);
}

bool wPageS7Proj::LoadEntry() {
  if (m_pProjected != nullptr) {
    const params::ProjectedConnEntry& e = *m_pProjected;
    if (!IsEmpty(e)) {
      SetCtrlLong(m_ebAddress, e.lPlcNr);
      LoadBytes(e.bLocResource, e.bLocRackNr, e.bLocSlotNr, e.bRemResource, e.bRemRackNr,
                e.bRemSlotNr);
    }
    // Must follow the block above: the text handed in replaces the PLC number just written to the
    // same field.
    if (m_bIpMode || m_bMacMode) {
      SetCtrlValue(m_ebAddress, m_strAddress);
      SetCtrlValue(m_ebIPAddressLocal, m_strLocalIP);
    }
    // The default port is not written to the field. Port 2000 is shown, while 0 and 102 leave it
    // alone; StoreEntry turns a field without a number back into 102.
    if (m_bShowPort && m_nPortNr != 0 && m_nPortNr != kDefaultPort)
      SetCtrlInt(m_ebPortNr, m_nPortNr);
    SelectCpuFamily(m_cbTyp, e.bIs200);
  } else if (m_pConnIe != nullptr) {
    const params::S7ConnIeEntry& e = *m_pConnIe;
    if (!IsEmpty(e)) {
      SetCtrlTextN(m_ebAddress, e.Address, strnlen(e.Address, sizeof e.Address));
      LoadBytes(e.bLocResource, e.bLocRackNr, e.bLocSlotNr, e.bRemResource, e.bRemRackNr,
                e.bRemSlotNr);
    }
  }
  return true;
}

void wPageS7Proj::ApplyModes() {
  // An industrial Ethernet entry has an IP target and no family to edit, so its mode is forced
  // whatever flags the opener set.
  if (m_pProjected == nullptr && m_pConnIe != nullptr) {
    m_bIpMode = true;
    m_bShowType = false;
  }
  if (m_bIpMode) {
    m_stAddress->SetLabel(Tr("ziel_ip_adresse"));
  } else if (m_bMacMode) {
    m_stAddress->SetLabel(Tr("ziel_mac_adresse"));
    // SetValidator keeps its own clone, so passing a temporary is fine.
    m_ebAddress->SetValidator(wxIsoValidator());
  } else {
    m_ebAddress->SetValidator(wxTextValidator(wxFILTER_NUMERIC));
  }
  // The flags match the rows by position, and true collapses the row. The own address shares
  // m_bShowPort with the port, so the two appear together.
  CollapseRows(
      {{ID_ST_ADDRESS, ID_ADDRESS},
       {ID_ST_PORT, ID_PORT},
       {ID_ST_TYP, ID_TYP},
       {ID_LOCAL_IP, ID_ST_LOCAL_IP},
       {ID_GROUP_LOCAL, ID_ST_LRES, ID_LRES, ID_ST_LRACK, ID_LRACK, ID_ST_LSLOT, ID_LSLOT},
       {ID_GROUP_REMOTE, ID_ST_RRES, ID_RRES, ID_ST_RRACK, ID_RRACK, ID_ST_RSLOT, ID_RSLOT}},
      {false, !m_bShowPort, !m_bShowType, !m_bShowPort, false, false});
}

bool wPageS7Proj::CheckEntry() {
  if (m_pProjected != nullptr) {
    if (!m_bIpMode && !m_bMacMode && !CheckNumber(ID_ADDRESS, ID_ST_ADDRESS, kInt32Range, NumberReading::Trimmed))
      return false;
    // An IP or MAC address text goes into the list's address field: refused
    // when longer, never cut; an IP address as the library is to read it.
    if (m_bIpMode && !CheckHostAddress(ID_ADDRESS, ID_ST_ADDRESS, kAddressChars)) return false;
    // IP mode takes precedence when both flags are set, here as in ApplyModes and StoreEntry.
    if (!m_bIpMode && m_bMacMode && !CheckLength(ID_ADDRESS, ID_ST_ADDRESS, kAddressChars))
      return false;
    if (m_bShowPort && !CheckNumber(ID_PORT, ID_ST_PORT, kWordRange)) return false;
    // The own address is read as four bytes later: a text that is none
    // would go out as 0.0.0.0.
    if ((m_bIpMode || m_bMacMode) && !CheckIpAddress(ID_LOCAL_IP, ID_ST_LOCAL_IP)) return false;
  } else if (m_pConnIe != nullptr) {
    if (!CheckHostAddress(ID_ADDRESS, ID_ST_ADDRESS, kAddressChars)) return false;
  } else {
    return true;
  }
  // The chain stops at the first refused field, so the user deals with one at a time.
  return CheckHexNumber(ID_LRES, ID_ST_LRES, kByteRange) &&
         CheckNumber(ID_LRACK, ID_ST_LRACK, kByteRange) &&
         CheckNumber(ID_LSLOT, ID_ST_LSLOT, kByteRange) &&
         CheckHexNumber(ID_RRES, ID_ST_RRES, kByteRange) &&
         CheckNumber(ID_RRACK, ID_ST_RRACK, kByteRange) &&
         CheckNumber(ID_RSLOT, ID_ST_RSLOT, kByteRange);
}

bool wPageS7Proj::StoreEntry() {
  if (m_pProjected != nullptr) {
    params::ProjectedConnEntry& e = *m_pProjected;
    if (m_bIpMode || m_bMacMode) {
      if (m_bIpMode)
        StoreHostAddress(ID_ADDRESS, m_strAddress);
      else
        GetCtrlText(m_ebAddress, &m_strAddress);
      GetCtrlText(m_ebIPAddressLocal, &m_strLocalIP);
    } else {
      // Touched in number mode only; with an IP or MAC target the entry keeps its previous number.
      e.lPlcNr = 0;
      StoreNumber(ID_ADDRESS, e.lPlcNr);
    }
    if (m_bShowPort) {
      // Preset for a field that yields no number. With the port row hidden, m_nPortNr stays as the
      // opener set it.
      m_nPortNr = kDefaultPort;
      StoreNumber(ID_PORT, m_nPortNr);
    }
    StoreBytes(e.bLocResource, e.bLocRackNr, e.bLocSlotNr, e.bRemResource, e.bRemRackNr,
               e.bRemSlotNr);
    StoreSelectedFamily(m_cbTyp, e.bIs200);
  } else if (m_pConnIe != nullptr) {
    params::S7ConnIeEntry& e = *m_pConnIe;
    StoreHostAddress(ID_ADDRESS, e.Address, sizeof e.Address);
    // Restores the address that IsEmpty expects. With all six bytes 0, the entry then opens with
    // unfilled fields again.
    if (e.Address[0] == '\0') CopyString(e.Address, kEmptyConnIeAddress, sizeof e.Address);
    StoreBytes(e.bLocResource, e.bLocRackNr, e.bLocSlotNr, e.bRemResource, e.bRemRackNr,
               e.bRemSlotNr);
  }
  return true;
}

}  // namespace config
