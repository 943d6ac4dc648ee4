/*
 * Builds the page of the serial adapter from a fixed table and moves its values between the
 * controls and the device's block7. The constructor creates the controls, finds them by id,
 * attaches the bus controls to m_Bus and fills the lists. LoadDevice and StoreDevice go through
 * the same fields in the same order. The kept values given to a load are passed in again on the
 * store, so a store belongs after a load of the same device.
 */
#include "config/panels/wdlg_mpi.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "config/frame/field_refusal.h"
#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/frame/panel_build.h"

namespace config {
namespace {

using K = PanelCtrlKind;
using namespace panel_layout;

// Columns for a second label and field in one row. The time-out uses them beside the PG address:
// both labels are at y 137 and both fields at y 131.
constexpr int kSecondLabelX = 270;
constexpr int kSecondFieldX = 350;

// clang-format off
constexpr PanelCtrl kPage[] = {
    {1144, K::Group, "groupBox", "lokaler_anschluss", kGroupX, 2, kGroupWidth, 88},
    {1145, K::Label, nullptr, "port", kLabelX, 22, 0, 0},
    {wDlgMPI::ID_PORT, K::Combo, "m_cbPort", nullptr, kFieldX, 17, kComboWidth, 0},
    {1147, K::Label, nullptr, "max_uebertragungsgeschw", kLabelX, 46, 0, 0},
    {wDlgMPI::ID_MAX_BAUD, K::Combo, "m_cbMaxBaud", nullptr, kFieldX, 40, kComboWidth, 0},
    {1148, K::Label, nullptr, "min_uebertragungsgeschw", kLabelX, 69, 0, 0},
    {wDlgMPI::ID_MIN_BAUD, K::Combo, "m_cbMinBaud", nullptr, kFieldX, 64, kComboWidth, 0},
    {1123, K::Group, "groupBox", "stationsbezogen", kGroupX, 93, kGroupWidth, 65},
    {wDlgMPI::ID_SINGLE_MASTER, K::Check, "m_ckSingleMaster", "pg_pc_ist_einziger_master_am_bus",
     kLabelX, 110, 0, 0},
    {1160, K::Label, nullptr, "pg_adresse", kLabelX, 137, 0, 0},
    {wDlgMPI::ID_PG_ADR, K::Spin, nullptr, nullptr, 130, 131, kSpinWidth, 0},
    {1159, K::Label, nullptr, "timeout", kSecondLabelX, 137, 0, 0},
    {wDlgMPI::ID_TIMEOUT, K::NumericText, "m_ebTimeout", nullptr, kSecondFieldX, 131, kShortWidth, 0},
    {1129, K::Group, "groupBox", "netzbezogen", kGroupX, 160, kGroupWidth, 88},
    {1130, K::Label, "m_stBaud", "uebertragungsgeschwindigkeit", kLabelX, 180, 0, 0},
    {wDlgMPI::ID_BAUD, K::Combo, "m_cbBaud", nullptr, kFieldX, 175, kComboWidth, 0},
    {1131, K::Label, "m_stHSA", "hoechste_teilnehmeradresse", kLabelX, 204, 0, 0},
    {wDlgMPI::ID_HSA, K::Combo, "m_cbHSA", nullptr, kFieldX, 198, kComboWidth, 0},
    {1132, K::Label, "m_stProfil", "profil", kLabelX, 227, 0, 0},
    {wDlgMPI::ID_PROFILE, K::Combo, "m_cbProfil", nullptr, kFieldX, 222, kComboWidth, 0},
    {1136, K::Group, "groupBox", "verbindungsbezogen", kGroupX, 251, kGroupWidth, 41},
    {1137, K::Label, nullptr, "verbindungsart", kLabelX, 271, 0, 0},
    {wDlgMPI::ID_CONN, K::Combo, "m_cbConn", nullptr, kFieldX, 265, kComboWidth, 0},
};
// clang-format on

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgMPI, wDlgBusPanel)
  EVT_SIZE(wDlgMPI::OnSize)
  EVT_COMBOBOX(wDlgMPI::ID_CONN, wDlgMPI::OnConnType)
  EVT_COMBOBOX(wDlgMPI::ID_HSA, wDlgMPI::OnHsa)
wxEND_EVENT_TABLE()
// clang-format on

wDlgMPI::wDlgMPI(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                 const wxSize& size, long style)
    : wDlgBusPanel(data, parent, id, title, pos, size, style, kDeviceType, BusBaudList::MpiFixed) {
  PanelBuild build(*this);
  // OwnPage makes the notebook along with the page, so NotebookCtrl can be asked only after it.
  m_Page = build.OwnPage(ID_NOTEBOOK, size, ID_PAGE, "mpi", kPage);
  m_Notebook = build.NotebookCtrl();
  build.Finish(size);

  m_cbPort = FindCtrl<wxComboBox>(m_Page, ID_PORT);
  m_cbMaxBaud = FindCtrl<wxComboBox>(m_Page, ID_MAX_BAUD);
  m_cbMinBaud = FindCtrl<wxComboBox>(m_Page, ID_MIN_BAUD);
  m_ckSingleMaster = FindCtrl<wxCheckBox>(m_Page, ID_SINGLE_MASTER);
  m_ebTimeout = FindCtrl<wxTextCtrl>(m_Page, ID_TIMEOUT);
  m_cbConn = FindCtrl<wxComboBox>(m_Page, ID_CONN);
  // This page has no bus button, advanced PPI box or keep-card box, so busPara, advancedPpi and
  // groupOff keep their defaults.
  BusGroupCtrls bus;
  bus.baud = FindCtrl<wxComboBox>(m_Page, ID_BAUD);
  bus.hsa = FindCtrl<wxComboBox>(m_Page, ID_HSA);
  bus.profile = FindCtrl<wxComboBox>(m_Page, ID_PROFILE);
  bus.pgAdr = FindCtrl<wxSpinCtrl>(m_Page, ID_PG_ADR);
  m_Bus.Attach(bus);

  FillComPortCombo(m_cbPort);
  FillComBaudCombo(m_cbMaxBaud);
  FillComBaudCombo(m_cbMinBaud);
  m_Bus.FillLists();
  FillPanelConnTypeCombo(m_Data, m_cbConn);
}

wDlgMPI::~wDlgMPI() = default;

bool wDlgMPI::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  auto* block = PanelBlock<&DeviceEntry::block7>(device);
  if (block == nullptr) return false;
  // LoadChoice gets both directions, the function that selects a value and the one that reads the
  // selection back, along with the kept value that the store uses later.
  LoadChoice(m_cbPort, m_PortNr, block->PortNr, &SelectComPort, &GetSelectedComPort);
  LoadChoice(m_cbMaxBaud, m_MaxBaud, block->MaxBaud, &SelectComBaud, &GetSelectedComBaud);
  LoadChoice(m_cbMinBaud, m_MinBaud, block->MinBaud, &SelectComBaud, &GetSelectedComBaud);
  LoadCheck(m_ckSingleMaster, m_SingleMaster, block->Bus.SingleMaster);
  SetCtrlLong(m_ebTimeout, block->Bus.lTimeOut);
  m_Bus.Load(block->Bus);
  LoadChoice(m_cbConn, m_ConnTyp, block->Bus.ConnTyp, &SelectConnType, &GetSelectedConnType);
  // The pages follow the block's field here, while OnConnType later reads the list.
  const std::int32_t conn = IsKnownConnType(block->Bus.ConnTyp);
  ShowListPages(conn);
  return true;
}

// Without a block nothing on this page is written, although the base's store has already run.
bool wDlgMPI::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  auto* block = PanelBlock<&DeviceEntry::block7>(device);
  if (block == nullptr) return false;
  // A port list without a selection leaves the field as it is.
  const std::int32_t port = ReadChoice(m_cbPort, &GetSelectedComPort);
  // Only a negative code counts as no selection; a code of 0 is stored like the others.
  if (port >= 0) block->PortNr = m_PortNr.Take(port);
  block->MaxBaud = StoreChoice(m_cbMaxBaud, m_MaxBaud, &GetSelectedComBaud);
  block->MinBaud = StoreChoice(m_cbMinBaud, m_MinBaud, &GetSelectedComBaud);
  block->Bus.SingleMaster = StoreCheck(m_ckSingleMaster, m_SingleMaster);
  // The field is passed by address together with its permitted range, so what happens to a text
  // outside that range is decided in StorePanelNumber.
  StorePanelNumber(m_ebTimeout, &block->Bus.lTimeOut, kNonNegativeInt32Range,
                   NumberReading::Trimmed);
  m_Bus.Store(block->Bus, false);
  // Written after m_Bus.Store, which receives the whole bus head, so the choice in this list has
  // the last word on ConnTyp.
  block->Bus.ConnTyp = StoreChoice(m_cbConn, m_ConnTyp, &GetSelectedConnType);
  return true;
}

}  // namespace config
