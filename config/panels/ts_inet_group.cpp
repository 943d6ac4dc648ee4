/*
 * Carries the remote-maintenance flags, port and own address between a device block and the
 * controls given to Attach, and turns typed addresses into address words. Load fills the controls
 * and remembers the address and its flag as found; Store compares with these, so what the user did
 * not edit goes back unchanged. CheckLocalAddress belongs before Store. With the program option
 * off, or before Attach, Load and Store do nothing.
 */
#include "config/panels/ts_inet_group.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstring>
#include <string>

#include "base/host_address.h"

#include "config/frame/control_functions.h"
#include "config/frame/field_refusal.h"
#include "config/frame/wx_texts.h"
#include "config/panels/conn_list.h"
#include "config/frame/program_data.h"
#include "platform/shell_open.h"

namespace config {
namespace {

constexpr char kWebPrefix[] = "http://";

void EnableWindow(wxWindow* w, bool on) {
  if (w != nullptr) w->Enable(on);
}

}  // namespace

namespace {

std::uint32_t WordOfBytes(const std::uint8_t (&bytes)[4]) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

std::uint32_t CtrlIpWord(wxTextCtrl* ctrl) {
  std::uint8_t bytes[4] = {};
  if (!GetCtrlIpAddress(ctrl, &bytes)) return kNoOwnAddress;
  return WordOfBytes(bytes);
}

std::uint32_t IpWordOf(std::uint32_t networkOrder) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &networkOrder, sizeof bytes);  // the first part first
  return WordOfBytes(bytes);
}

void TsInetGroup::Attach(ProgramData& data, const TsInetCtrls& ctrls) {
  m_Data = &data;
  m_Ctrls = ctrls;
}

bool TsInetGroup::UseTsInet() const {
  return ConnRemoteMaintenanceOffered(m_Data != nullptr ? m_Data->Options() : nullptr);
}

void TsInetGroup::Load(std::uint32_t flags, std::uint16_t portNr, std::uint32_t ownAddress) {
  if (!UseTsInet()) return;
  const TsInetView view = TsInetViewOf(flags, portNr, ownAddress);
  SetCheckBox(m_Ctrls.box, view.ticked ? 1 : 0);
  SetCtrlValue(m_Ctrls.port, FromUtf8(view.port));
  if (m_Ctrls.local == nullptr) return;
  // The kept value hears of edits from here on; it is loaded only after the text was filled, so
  // that the filling does not count as the user's edit.
  WatchChanges(m_Ctrls.local, m_OwnAddress);
  if (view.showOwnAddress) {
    SetCtrlIpAddress(m_Ctrls.local, ownAddress);
  } else {
    SetCtrlValue(m_Ctrls.local, wxString());
  }
  m_OwnAddress.Loaded(static_cast<std::int32_t>(ownAddress), 0);
  m_OwnAddressFlag = flags & kOwnAddressFlag;
}

void TsInetGroup::Store(std::uint32_t& flags, std::uint16_t& portNr,
                        std::uint32_t* ownAddress) const {
  if (!UseTsInet()) return;
  // An empty port text is port 0: none, remote maintenance on the default
  // port. Anything else must be a port number, or it is refused and the
  // block keeps its port.
  if (m_Ctrls.port != nullptr) {
    std::int32_t port = 0;
    if (m_Ctrls.port->GetValue().empty() ||
        StorePanelNumber(m_Ctrls.port, &port, kWordRange, NumberReading::Whole))
      portNr = static_cast<std::uint16_t>(port);
  }
  const bool hasLocal = ownAddress != nullptr && m_Ctrls.local != nullptr;
  const bool untouched = hasLocal && m_OwnAddress.Unchanged(0);
  // The address is written before the flags, because the flag rule below takes the address as just
  // stored.
  if (hasLocal)
    *ownAddress = untouched ? static_cast<std::uint32_t>(m_OwnAddress.Stored())
                            : CtrlIpWord(m_Ctrls.local);
  flags = TsInetStoredFlags(flags, Ticked(), hasLocal, untouched, m_OwnAddressFlag,
                            hasLocal ? *ownAddress : kNoOwnAddress);
}

// Store would turn a mistyped address into kNoOwnAddress and lose the old one, so the typing is
// tested beforehand. An unedited text passes without a look.
bool TsInetGroup::CheckLocalAddress() const {
  if (!UseTsInet() || m_Ctrls.local == nullptr || m_OwnAddress.Unchanged(0)) return true;
  return CheckPanelIpAddress(m_Ctrls.local);
}

void TsInetGroup::EnableTsInetGroup(bool on) {
  if (!UseTsInet()) {
    EnableWindow(m_Ctrls.box, false);
    // The call goes on with false instead of returning, so that the labels and texts are disabled
    // along with the box.
    on = false;
  }
  EnableWindow(m_Ctrls.portLabel, on);
  EnableWindow(m_Ctrls.port, on);
  EnableWindow(m_Ctrls.localLabel, on);
  EnableWindow(m_Ctrls.local, on);
}

void TsInetGroup::OnTsInet() { EnableTsInetGroup(Ticked()); }

bool TsInetGroup::Ticked() const { return m_Ctrls.box != nullptr && m_Ctrls.box->GetValue(); }

std::uint16_t TsInetGroup::PropertiesPort(std::uint16_t defaultPort) const {
  if (m_Ctrls.port == nullptr) return defaultPort;
  return PropertiesPortOf(Ticked(), ToUtf8(m_Ctrls.port->GetValue()), defaultPort);
}

void OpenAdapterWeb(wxWindow* panel, const std::string& hostText) {
  std::string host = hostText;
  std::uint32_t reached = 0;
  if (base::ReadDottedAddress(host.c_str(), &reached)) host = base::DottedAddressText(reached);
  if (panel != nullptr) panel->SetCursor(*wxHOURGLASS_CURSOR);
  platform::ShellOpen(kWebPrefix + host);
  // wxNullCursor gives the panel its default cursor back, not one that was set on it before.
  if (panel != nullptr) panel->SetCursor(wxNullCursor);
}

}  // namespace config
