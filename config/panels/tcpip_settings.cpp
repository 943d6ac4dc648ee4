/*
 * Builds the settings page and the list page in one notebook and moves the time-out, the
 * connection type and the remote-maintenance switch between the controls and a connection entry.
 * Build has to run first, since it sets the control pointers and the data pointer that the option
 * test reads. A load leaves the type's code in m_ConnType, and the later store works from that
 * kept code, so the two belong together for the same device.
 */
#include "config/panels/tcpip_settings.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include "config/frame/field_refusal.h"
#include "config/frame/control_functions.h"
#include "config/frame/panel_build.h"
#include "config/frame/program_data.h"
#include "config/frame/wdlg_base.h"

namespace config {
namespace {

using K = PanelCtrlKind;
using T = TcpipSettings;
using namespace panel_layout;

// clang-format off
constexpr PanelCtrl kPage[] = {
    {T::ID_STATION_GROUP, K::Group, "groupBox", "stationsbezogen", kGroupX, 2, kGroupWidth, 41},
    {T::ID_TIMEOUT_LABEL, K::Label, nullptr, "timeout", kLabelX, 22, 0, 0},
    {T::ID_TIMEOUT, K::NumericText, "m_ebTimeout", nullptr, kFieldX, 17, kShortWidth, 0},
    {T::ID_CONN_GROUP, K::Group, "groupBox", "verbindungsbezogen", kGroupX, 48, kGroupWidth, 41},
    {T::ID_CONN_LABEL, K::Label, nullptr, "verbindungsart", kLabelX, 68, 0, 0},
    {T::ID_CONN, K::Combo, "m_cbConn", nullptr, kFieldX, 63, kComboWidth, 0},
    {T::ID_TS_INET_GROUP, K::Group, "groupBox", "internet_fernwartung_grp", kGroupX, 94, kGroupWidth, 41},
    {T::ID_TS_INET, K::Check, "m_ckTsInet", "internet_fernwartung", kLabelX, 111, 0, 0},
};
// clang-format on

// What the settings page leaves free to the notebook's right and bottom edges.
constexpr int kPageGap = 2;

}  // namespace

void TcpipSettings::Build(PanelBuild& build, const wxSize& size, const char* titleKey,
                          ConnList& list) {
  m_Page = build.OwnPage(ID_NOTEBOOK, size, ID_PAGE, titleKey, kPage);
  m_Notebook = build.NotebookCtrl();
  m_ListPage = build.Page(ID_LIST_PAGE, "verbindungen");
  m_Data = &build.Panel().Data();
  list.Create(*m_Data, m_ListPage, {ID_LIST, ID_EDIT, ID_DELETE, ID_ALIGN});
  m_ebTimeout = FindCtrl<wxTextCtrl>(m_Page, ID_TIMEOUT);
  m_cbConn = FindCtrl<wxComboBox>(m_Page, ID_CONN);
  m_TsGroup = FindCtrl<wxStaticBox>(m_Page, ID_TS_INET_GROUP);
  m_ckTsInet = FindCtrl<wxCheckBox>(m_Page, ID_TS_INET);
}

// This part of Load does not depend on the entry's type: the template hands over just the fields,
// so both kinds of entry share it.
void TcpipSettings::LoadCommon(std::int32_t timeout, std::uint32_t flags, std::uint8_t connType,
                               ChoiceSelect select, ChoiceRead read) {
  SetCtrlLong(m_ebTimeout, timeout);
  LoadChoice(m_cbConn, m_ConnType, connType, select, read);
  // Without UseTSInet the box shows nothing of the previous device.
  SetCheckBox(m_ckTsInet,
              ConnRemoteMaintenanceOffered(Options()) && (flags & kConnFlagRemoteMaintenance) != 0);
}

std::int32_t TcpipSettings::StoreTimeoutAndType(std::int32_t& timeout, std::uint8_t& connType,
                                                ChoiceRead read) {
  // The result is not looked at, so a refused time-out does not stop the connection type from
  // being stored.
  StorePanelNumber(m_ebTimeout, &timeout, kNonNegativeInt32Range, NumberReading::Trimmed);
  const std::int32_t code = StoreChoice(m_cbConn, m_ConnType, read);
  // The entry holds the type in one byte, while the caller gets the code at full width.
  connType = static_cast<std::uint8_t>(code);
  return code;
}

const ProgramOptions* TcpipSettings::Options() const {
  return m_Data != nullptr ? m_Data->Options() : nullptr;
}

bool TcpipSettings::ReadBox(bool* on) const { return GetCtrlCheck(m_ckTsInet, on); }

bool TcpipSettings::RemoteMaintenance() const {
  bool on = false;
  // The option is asked first: with it off the box is not read at all, and a box that cannot be
  // read counts as not ticked.
  return ConnRemoteMaintenanceOffered(Options()) && ReadBox(&on) && on;
}

// Callers go on with the returned value, not with the one they passed. With the option on, no
// control is touched here, so this does not enable again what an earlier call disabled.
bool TcpipSettings::EnableRemoteMaintenance(bool on) {
  if (ConnRemoteMaintenanceOffered(Options())) return on;
  if (m_TsGroup != nullptr) m_TsGroup->Disable();
  if (m_ckTsInet != nullptr) m_ckTsInet->Disable();
  return false;
}

void TcpipSettings::Fit(const wxSize& size) {
  if (m_Notebook == nullptr) return;
  m_Notebook->SetSize(size);
  // The page's position is read after the notebook has its new size. For a panel of 400 by 300 and
  // a page at (4, 24), the page becomes 394 by 274.
  const wxRect r = m_Page->GetRect();
  m_Page->SetSize(size.x - r.x - kPageGap, size.y - r.y - kPageGap);
}

}  // namespace config
