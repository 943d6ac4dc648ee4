/*
 * Shows one TIA connection in a dialog and writes the edited values back to it. The base class
 * gets the control table through kLayout; the constructor then fetches the input controls by id
 * and fills the CPU family list. LoadEntry, ApplyModes, CheckEntry and StoreEntry override the
 * base's steps and work on the entry that m_pTia points to, so the opener has to set that pointer
 * and m_bShowPort before those steps run.
 */
#include "config/dialogs/wpage_s7_tcpip_tia.h"

#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <cstring>

#include "config/dialogs/own_address.h"
#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"

namespace config {
namespace {

constexpr std::uint16_t kDefaultPort = 102;
constexpr std::uint32_t kTiaFamilies = 64;
// One byte of the size is kept back for the terminating zero.
constexpr std::size_t kAddressChars = params::kEthAddressSize - 1;

using K = CtrlKind;
using F = CtrlFilter;
// The ids must stay equal to the header's enum, through which the controls are looked up. Rows lie
// 29 apart: the fourth label stands at 12 + 3 x 29 = 99.
constexpr CtrlSpec kCtrls[] = {
    {1145, K::Label, "m_stAGNr", "virt_mpi_nr", 11, 12, 0, 17, F::None},
    {1146, K::Text, "m_ebAGNr", nullptr, 148, 9, 150, 21, F::Numeric},
    {1018, K::Label, "m_stIpAddress", "ip_adresse", 11, 41, 0, 17, F::None},
    {1021, K::Text, "m_ebIPAddressRemote", nullptr, 148, 38, 151, 21, F::None},
    {1147, K::Label, "m_stTyp", "typ", 11, 70, 0, 17, F::None},
    {1148, K::Combo, "m_cbTyp", nullptr, 148, 67, 150, 21, F::None},
    {1150, K::Label, "m_stPortNr", "port_nummer", 11, 99, 0, 17, F::None},
    {1151, K::Text, "m_ebPortNr", nullptr, 148, 96, 150, 21, F::Numeric},
    {1153, K::Label, "m_stIPAddressLocal", "ip_adresse_lokal", 11, 128, 0, 17, F::None},
    {1154, K::Text, "m_ebIPAddressLocal", nullptr, 148, 125, 151, 21, F::None},
};

// Title, panel id and size, controls, the buttons' row and columns.
// clang-format off
constexpr EntryLayout kLayout{"verbindung_nr", 1001, 309, 193, kCtrls, std::size(kCtrls), 157, {8, 116, 224}};
// clang-format on

}  // namespace

wxIMPLEMENT_CLASS(wPageS7TcpipTIA, wConnEntryDialog);

wPageS7TcpipTIA::wPageS7TcpipTIA(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& pos, const wxSize& size, long style)
    : wConnEntryDialog(data, parent, id, title, pos, size, style, kLayout) {
  m_ebAGNr = Text(ID_AGNR);
  m_ebIPAddressRemote = Text(ID_IP);
  m_cbTyp = Combo(ID_TYP);
  m_ebPortNr = Text(ID_PORT);
  m_ebIPAddressLocal = Text(ID_LOCAL_IP);
  // The list has to be filled before LoadEntry runs, because SelectCpuFamily looks for the
  // family's text among its rows.
  FillCpuFamilyCombo(m_cbTyp, kTiaFamilies);
}

wPageS7TcpipTIA::~wPageS7TcpipTIA() = default;

// An entry with number 0 and an empty address counts as new: its text fields are left alone and
// just the family is selected.
bool wPageS7TcpipTIA::LoadEntry() {
  if (m_pTia == nullptr) return true;
  const params::S7TcpipTiaConnEntry& e = *m_pTia;
  if (e.wPlcNr != 0 || e.Address[0] != '\0') {
    SetCtrlInt(m_ebAGNr, e.wPlcNr);
    // The length is bounded by the field's size, so an address that fills the field without a
    // terminating zero is not read past its end.
    SetCtrlTextN(m_ebIPAddressRemote, e.Address, strnlen(e.Address, sizeof e.Address));
    // Port 0 and the default port are not written to the field. StoreEntry sets 102 before it
    // reads that field.
    if (e.PortNr != 0 && e.PortNr != kDefaultPort) SetCtrlInt(m_ebPortNr, e.PortNr);
    ShowOwnAddress(m_ebIPAddressLocal, e.OwnAddress);
  }
  SelectCpuFamily(m_cbTyp, e.bPLCClassEx);
  return true;
}

void wPageS7TcpipTIA::ApplyModes() {
  // The flags belong to the rows by position, so both lists must keep the same order. Port and
  // local address are collapsed together.
  CollapseRows({{ID_ST_AGNR, ID_AGNR},
                {ID_ST_IP, ID_IP},
                {ID_ST_TYP, ID_TYP},
                {ID_ST_PORT, ID_PORT},
                {ID_ST_LOCAL_IP, ID_LOCAL_IP}},
               {false, false, false, !m_bShowPort, !m_bShowPort});
}

bool wPageS7TcpipTIA::CheckEntry() {
  if (m_pTia == nullptr) return true;
  // The checks run from top to bottom and stop at the first that fails.
  return CheckNumber(ID_AGNR, ID_ST_AGNR, kWordRange) &&
         CheckHostAddress(ID_IP, ID_ST_IP, kAddressChars) &&
         CheckNumber(ID_PORT, ID_ST_PORT, kWordRange) && CheckIpAddress(ID_LOCAL_IP, ID_ST_LOCAL_IP);
}

bool wPageS7TcpipTIA::StoreEntry() {
  if (m_pTia == nullptr) return false;
  params::S7TcpipTiaConnEntry& e = *m_pTia;
  // Both numbers are preset before the fields are read, so the entry's earlier values cannot
  // remain.
  e.wPlcNr = 0;
  e.PortNr = kDefaultPort;
  StoreNumber(ID_AGNR, e.wPlcNr);
  StoreHostAddress(ID_IP, e.Address, sizeof e.Address);
  StoreNumber(ID_PORT, e.PortNr);
  ReadOwnAddress(m_ebIPAddressLocal, &e.OwnAddress);
  StoreSelectedFamily(m_cbTyp, e.bPLCClassEx);
  return true;
}

}  // namespace config
