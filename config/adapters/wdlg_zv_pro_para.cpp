/*
 * Shows and edits the network settings, name and web interface switch of one adapter, and changes
 * its password. Everything turns on m_Record: a read fills it, RecordToControls shows it,
 * ControlsToRecord checks the fields and copies them back, and WriteRecord sends it. Saving and
 * taking over both need a record that an adapter has reported, so a successful read comes first.
 * The password is asked for at each save, put into the record for that one write and wiped
 * afterwards. Client calls return result codes, which the calling step turns into a message for
 * the user.
 */
#include "config/adapters/wdlg_zv_pro_para.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/valtext.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <cstring>
#include <string>

#include "adapterclients/adapter_transport.h"
#include "base/byte_order.h"
#include "config/adapters/pro_client_use.h"
#include "config/adapters/wdlg_new_password.h"
#include "config/adapters/wdlg_zv_pro_password.h"
#include "config/adapters/zv_pro_error_text.h"
#include "config/frame/field_refusal.h"
#include "config/frame/control_functions.h"
#include "config/model/field_checks.h"
#include "config/model/opc_password.h"
#include "config/frame/program_data.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"
#include "config/frame/panel_build.h"
#include "config/frame/panel_texts.h"

namespace config {
namespace {

namespace pro = adapterclients::pro;

constexpr int kHelpPage = 0;
// The prompts' opener titles (the prompts show their own).
constexpr const char* kPasswordTitle = "passwort";
constexpr const char* kChangeTitle = "passwort_aendern";
// The address that makes the client send a write as a broadcast.
constexpr std::uint32_t kWriteByBroadcast = 0;

// Layout in table units (y stretched by the toolkit's field height).
constexpr int kMargin = 10;
constexpr int kGroupX = 6;
constexpr int kPanelWidth = 580;
// The same gap on both sides: 580 - 2 * 6 = 568. Build widens the groups later when the button row
// needs a wider window.
constexpr int kGroupWidth = kPanelWidth - 2 * kGroupX;
constexpr int kLabelX = 20;
constexpr int kLabelOffset = 5;
constexpr int kStaticX = 200;
constexpr int kCurrentX = 380;
constexpr int kAddressWidth = 170;
constexpr int kTimeoutLabelX = 40;
constexpr int kTimeoutWidth = 90;
constexpr int kIpGroupY = 6;
constexpr int kDhcpY = 28;
constexpr int kTimeoutY = 54;
constexpr int kHeadingY = 86;
constexpr int kFirstRowY = 106;
constexpr int kRowHeight = 28;
constexpr int kIpGroupHeight = 196;
// Each block starts from the end of the one above, so a changed group height moves all that
// follows: 6 + 196 + 6 = 208 here, the name row at 230, the web row at 262 and the buttons at 208
// + 92 + 10 = 310.
constexpr int kProGroupY = kIpGroupY + kIpGroupHeight + 6;
constexpr int kNameY = kProGroupY + 22;
constexpr int kNameWidth = 200;
constexpr int kWebY = kNameY + 32;
constexpr int kPasswordX = 380;
constexpr int kPasswordWidth = 170;
constexpr int kProGroupHeight = 92;
constexpr int kButtonY = kProGroupY + kProGroupHeight + kMargin;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 8;

// The field's address, as ControlsToRecord checked it.
std::uint32_t ReadAddress(wxTextCtrl* field) {
  // Starts at 0 because the result of the read is not looked at; the caller must have passed the
  // field through the address check first.
  std::uint32_t address = 0;
  ReadAdapterAddress(field, &address);
  return address;
}

// Clears the password alone and leaves the other fields usable, so it can run on a record that is
// still shown or taken over.
void WipeRecordPassword(pro::ProAdapterRecord& record) {
  adapterclients::WipeBytes(record.password, sizeof record.password);
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgZVProPara, wxDialog)
  EVT_INIT_DIALOG(wDlgZVProPara::OnInit)
  EVT_BUTTON(wDlgZVProPara::ID_HELP, wDlgZVProPara::OnHelp)
  EVT_BUTTON(wDlgZVProPara::ID_LOAD, wDlgZVProPara::OnLoad)
  EVT_BUTTON(wDlgZVProPara::ID_SAVE, wDlgZVProPara::OnSave)
  EVT_BUTTON(wDlgZVProPara::ID_TAKE, wDlgZVProPara::OnTake)
  EVT_BUTTON(wDlgZVProPara::ID_PASSWORD, wDlgZVProPara::OnPassword)
  EVT_CHECKBOX(wDlgZVProPara::ID_DHCP, wDlgZVProPara::OnDhcpClicked)
wxEND_EVENT_TABLE()
// clang-format on

wDlgZVProPara::wDlgZVProPara(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& /*title*/,
                             const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, Tr(kOpenerTitle), pos, size, style, "dialog"), m_Data(data) {
  // The order below matters: Build creates m_btHelp before it is enabled, and the texts are fitted
  // before centring, which needs the final size.
  Bind(wxEVT_CLOSE_WINDOW, &config::OnCloseWindow);
  Build();
  FitLabelsToText(this);
  const bool help = m_Data.HasHelp();
  AddHelpAccelerator(this, ID_HELP, help);
  m_btHelp->Enable(help);
  FitWindowToTexts(this);
  Centre(wxBOTH);
}

// The last wipe, for a password still in the record when the dialog goes away.
wDlgZVProPara::~wDlgZVProPara() { WipeRecordPassword(m_Record); }

// Controls are created in the order the Tab key visits them, so moving a line here also changes
// the keyboard path.
void wDlgZVProPara::Build() {
  auto* panel = new wxPanel(this, ID_PANEL, wxPoint(0, 0), wxDefaultSize,
                            wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  const double scale = FieldHeightScale(panel);
  // Heights and rows go through this scaling, x positions and widths do not: at a scale of 1.25
  // the DHCP row at 28 lands on 35, while its x stays 20.
  auto y = [scale](int units) { return static_cast<int>(std::lround(units * scale)); };
  auto group = [&](int gid, const char* key, int top, int height) {
    new wxStaticBox(panel, gid, Tr(key), wxPoint(kGroupX, y(top)), wxSize(kGroupWidth, y(height)),
                    0, "groupBox");
  };
  // The offset is added after scaling and lowers the text to line up with the field beside it,
  // which starts at the unshifted top.
  auto label = [&](int lid, const char* key, int x, int top, const char* name) {
    return new wxStaticText(panel, lid, Tr(key), wxPoint(x, y(top) + kLabelOffset), wxDefaultSize,
                            0, name);
  };
  auto field = [&](int fid, int x, int top, int width, const char* name, long style = 0,
                   const wxValidator& validator = wxDefaultValidator) {
    return new wxTextCtrl(panel, fid, wxString(), wxPoint(x, y(top)),
                          wxSize(width, wxDefaultCoord), style, validator, name);
  };
  // The adapter's present values are for display: read-only and disabled, they also drop out of
  // the Tab order. ControlsToRecord does not read them back.
  auto current = [&](int fid, int top, const char* name) {
    wxTextCtrl* f = field(fid, kCurrentX, top, kAddressWidth, name, wxTE_READONLY);
    f->Disable();
    return f;
  };

  group(ID_GROUP_IP, "ip_adresseinstellungen", kIpGroupY, kIpGroupHeight);
  m_ckDhcp = new wxCheckBox(panel, ID_DHCP, Tr("ip_adresse_automatisch_beziehen"),
                            wxPoint(kLabelX, y(kDhcpY)), wxDefaultSize, 0, wxDefaultValidator,
                            "m_ckDhcp");
  m_stTimeout = label(ID_TIMEOUT_LABEL, "dhcp_timeout_s", kTimeoutLabelX, kTimeoutY, "m_stTimeout");
  // The validator filters keystrokes down to numeric characters; whether the number fits the
  // record is checked in ControlsToRecord.
  m_ebTimeout = field(ID_TIMEOUT, kStaticX, kTimeoutY, kTimeoutWidth, "m_ebTimeout", 0,
                      wxTextValidator(wxFILTER_NUMERIC));
  label(ID_STATIC_HEADING, "statische_werte", kStaticX, kHeadingY, "statische_werte");
  const int row1 = kFirstRowY, row2 = kFirstRowY + kRowHeight, row3 = kFirstRowY + 2 * kRowHeight;
  m_ebStatIpAddress = field(ID_STAT_IP, kStaticX, row1, kAddressWidth, "m_ebStatIpAddress");
  m_ebCurrIpAddress = current(ID_CURR_IP, row1, "m_ebCurrIpAddress");
  label(ID_CURRENT_HEADING, "aktuelle_werte", kCurrentX, kHeadingY, "aktuelle_werte");
  label(ID_IP_LABEL, "zuvalon_ip_adresse", kLabelX, row1, "zuvalon_ip_adresse");
  label(ID_SUBNET_LABEL, "subnetzmaske", kLabelX, row2, "subnetzmaske");
  m_ebStatSubnet = field(ID_STAT_SUBNET, kStaticX, row2, kAddressWidth, "m_ebStatSubnet");
  m_ebCurrSubnet = current(ID_CURR_SUBNET, row2, "m_ebCurrSubnet");
  label(ID_GATEWAY_LABEL, "gateway", kLabelX, row3, "gateway");
  m_ebStatGateway = field(ID_STAT_GATEWAY, kStaticX, row3, kAddressWidth, "m_ebStatGateway");
  m_ebCurrGateway = current(ID_CURR_GATEWAY, row3, "m_ebCurrGateway");

  group(ID_GROUP_PRO, "zuvalon_pro_einstellungen", kProGroupY, kProGroupHeight);
  m_stName = label(ID_NAME_LABEL, "zuvalon_name", kLabelX, kNameY, "zuvalon_name");
  m_ebZuvalonName = field(ID_NAME, kStaticX, kNameY, kNameWidth, "m_ebZuvalonName");
  m_ckWebIntf = new wxCheckBox(panel, ID_WEB, Tr("web_interface_aktiv"), wxPoint(kLabelX, y(kWebY)),
                               wxDefaultSize, 0, wxDefaultValidator, "m_ckWebIntf");
  // The scale may enlarge the buttons but not shrink them below 25.
  const wxSize bs(kButtonWidth, std::max(kButtonHeight, y(kButtonHeight)));
  new wxButton(panel, ID_PASSWORD, Tr("passwort_aendern"), wxPoint(kPasswordX, y(kWebY)),
               wxSize(kPasswordWidth, bs.y), 0, wxDefaultValidator, "m_btPassword");

  // The buttons' texts differ much in length between the languages: each
  // button is as wide as its text needs, and the row sets the width.
  const int by = y(kButtonY);
  // Running left edge of the next button; the lambda moves it on by the real width plus the gap.
  int bx = kMargin;
  auto button = [&](int bid, const char* key, const char* name) {
    auto* b = new wxButton(panel, bid, Tr(key), wxPoint(bx, by), bs, 0, wxDefaultValidator, name);
    const int width = std::max(kButtonWidth, b->GetBestSize().x);
    b->SetSize(width, bs.y);
    bx += width + kButtonGap;
    return b;
  };
  button(ID_CLOSE, "schliessen", "m_btClose");
  m_btOK = button(ID_TAKE, "uebernehmen", "m_btOK");
  m_btSave = button(ID_SAVE, "im_zuvalon_pro_speichern", "m_btSave");
  button(ID_LOAD, "aus_zuvalon_pro_laden", "m_btLoad");
  m_btHelp = button(ID_HELP, "hilfe (f1)", "m_btHelp");
  // The close button has no entry in the event table: as the escape id, wxDialog itself ends the
  // dialog for it, for the Escape key as well.
  SetEscapeId(ID_CLOSE);

  // After the last button bx still includes one gap, which is swapped for the margin. Five buttons
  // of 90 give bx = 10 + 5 * 98 = 500, so 502, and the panel width of 580 wins; texts adding up to
  // 620 give 670 and a client width of 672.
  const wxSize client(std::max(kPanelWidth, bx - kButtonGap + kMargin), by + bs.y + y(kMargin));
  // The groups were made for the standard width; here they follow the final one, keeping 6 on each
  // side.
  for (int gid : {ID_GROUP_IP, ID_GROUP_PRO})
    if (wxWindow* box = panel->FindWindow(gid)) box->SetSize(client.x - 2 * kGroupX, wxDefaultCoord);
  panel->SetSize(client);
  SetClientSize(client);
}

// One non-zero value among these is enough. None of them is written by ControlsToRecord, so typing
// into the fields cannot make an unread record pass.
bool wDlgZVProPara::HasRecord() const {
  // An adapter always reports its version and identity; a record of zeros
  // there was never read.
  const pro::ProAdapterRecord& r = m_Record;
  const bool zeroMac = std::all_of(std::begin(r.mac), std::end(r.mac), [](std::uint8_t b) { return b == 0; });
  return r.version[0] != 0 || r.version[1] != 0 || r.deviceType != 0 || !zeroMac ||
         r.serialNumber[0] != '\0';
}

// Loading stays possible without a record, since it is the way to get one.
void wDlgZVProPara::EnableRecordButtons() {
  const bool record = HasRecord();
  m_btSave->Enable(record);
  m_btOK->Enable(record);
}

void wDlgZVProPara::RecordToControls() {
  SetCheckBox(m_ckDhcp, m_Record.dhcp);
  // The record keeps the timeout as two bytes, high byte first: 0x01 0x2C shows as 300.
  SetCtrlInt(m_ebTimeout, bytes::LoadBE16(m_Record.dhcpTimeout));
  SetCtrlIpAddress(m_ebStatIpAddress, m_Record.staticIpAddress);
  SetCtrlIpAddress(m_ebStatSubnet, m_Record.staticSubnetMask);
  SetCtrlIpAddress(m_ebStatGateway, m_Record.staticGateway);
  SetCtrlIpAddress(m_ebCurrIpAddress, m_Record.ipAddress);
  SetCtrlIpAddress(m_ebCurrSubnet, m_Record.subnetMask);
  SetCtrlIpAddress(m_ebCurrGateway, m_Record.gateway);
  ShowText(m_ebZuvalonName, m_Record.deviceName, sizeof m_Record.deviceName);
  SetCheckBox(m_ckWebIntf, m_Record.webInterface);
  // Called directly because setting a wxCheckBox from code sends no click event; without it the
  // timeout field would keep its former enabled state.
  OnDhcp();
  EnableRecordButtons();
  // What the adapter holds is kept while untouched.
  RememberLoadedText(m_ebTimeout);
}

// Works in two halves: all checks run first, then the values are stored. A refusal therefore
// returns false with m_Record unchanged. The timeout is checked even with DHCP off, because it is
// stored in that case too.
bool wDlgZVProPara::ControlsToRecord() {
  // A value the record cannot hold is refused, not cut.
  // The number checked is the number stored.
  std::int64_t timeout = 0;
  if (!CheckNumberField(this, m_ebTimeout, FieldLabelText(m_stTimeout), kWordRange,
                        NumberReading::Whole, false, &timeout))
    return false;
  if (!CheckLengthField(this, m_ebZuvalonName, FieldLabelText(m_stName), kNameChars)) return false;
  // Nor is an address that is none turned into 0.0.0.0.
  const std::pair<wxTextCtrl*, int> addresses[] = {{m_ebStatIpAddress, ID_IP_LABEL},
                                                   {m_ebStatSubnet, ID_SUBNET_LABEL},
                                                   {m_ebStatGateway, ID_GATEWAY_LABEL}};
  // These labels have no member of their own, so they are found by id to name the refused field in
  // the message.
  for (const auto& [field, labelId] : addresses)
    if (!CheckAdapterAddressField(this, field, FieldLabelText(FindWindow(labelId)), nullptr)) return false;

  bool on = false;
  GetCtrlCheck(m_ckDhcp, &on);
  m_Record.dhcp = on ? 1 : 0;
  // The cast to 16 bits relies on the range check above. 300 is stored as 0x01 0x2C, the form
  // RecordToControls reads.
  bytes::StoreBE16(m_Record.dhcpTimeout, static_cast<std::uint16_t>(timeout));
  m_Record.staticIpAddress = ReadAddress(m_ebStatIpAddress);
  m_Record.staticSubnetMask = ReadAddress(m_ebStatSubnet);
  m_Record.staticGateway = ReadAddress(m_ebStatGateway);
  GetCtrlTextBuf(m_ebZuvalonName, m_Record.deviceName, sizeof m_Record.deviceName);
  bool web = false;
  GetCtrlCheck(m_ckWebIntf, &web);
  m_Record.webInterface = web ? 1 : 0;
  return true;
}

// Shared by the click handler and RecordToControls. The static address fields stay editable either
// way, as they are stored with DHCP on too.
void wDlgZVProPara::OnDhcp() {
  const bool on = m_ckDhcp->GetValue();
  m_stTimeout->Enable(on);
  m_ebTimeout->Enable(on);
}

// Fills m_Record but leaves the controls alone; the caller shows the new values or reports the
// returned code.
int wDlgZVProPara::ReadAdapter() {
  wxBusyCursor busy;
  // There is no adapter at 0.0.0.0; some systems would connect to this host.
  if (m_IpAddress == 0) return pro::kErrTimeout;
  ProClientUse client;
  // Into a record of its own: a failed read keeps the last good record.
  pro::ProAdapterRecord read{};
  const int result = client.ReadParas(m_IpAddress, m_TcpPort, read);
  if (result == pro::kResultOk) m_Record = read;
  // The local copy is wiped whole, whatever the result, and then the password that the assignment
  // may have carried into m_Record.
  adapterclients::WipeBytes(&read, sizeof read);
  WipeRecordPassword(m_Record);
  return result;
}

// A success overwrites edits not yet saved; a failure leaves both the fields and the record as
// they were.
void wDlgZVProPara::LoadFromAdapter() {
  const int result = ReadAdapter();
  if (result == pro::kResultOk) RecordToControls();
  else ShowErrorMessage(ZVProErrorText(result), this);
}

// Expects the password already in m_Record and leaves wiping it to the caller, since both attempts
// need it.
int wDlgZVProPara::WriteRecord() {
  ProClientUse client;
  if (!client.IsOpen()) return pro::kErrUnknownAnswer;
  int result = client.WriteParas(m_IpAddress, m_TcpPort, m_Record);
  // No connection or no answer over TCP: the adapter may be outside this
  // network; the broadcast reaches it by its serial number.
  if (result == pro::kErrTimeout) result = client.WriteParas(kWriteByBroadcast, m_TcpPort, m_Record);
  return result;
}

// Checks come before the password prompt, so nobody types a password for settings that are
// refused. Once ControlsToRecord has succeeded, m_Record holds the edited values even if a later
// step ends the save.
void wDlgZVProPara::SaveToAdapter() {
  if (!HasRecord()) return;
  if (!ControlsToRecord()) return;
  // The static settings by the adapter rule wherever the record carries
  // them, DHCP on or off (the reason in CarriesStaticSettings).
  if (pro::CarriesStaticSettings(m_Record)) {
    const base::AdapterIpFault fault = base::CheckAdapterIpSettings(
        {m_Record.staticIpAddress, m_Record.staticSubnetMask, m_Record.staticGateway});
    if (fault.fault != base::AddressFault::kNone) {
      // Leads from the faulty part to its field and label; a fault in neither mask nor gateway is
      // shown at the static IP address.
      const std::pair<wxTextCtrl*, int> at = fault.field == base::AdapterIpField::kMask
                                                 ? std::pair{m_ebStatSubnet, int{ID_SUBNET_LABEL}}
                                             : fault.field == base::AdapterIpField::kGateway
                                                 ? std::pair{m_ebStatGateway, int{ID_GATEWAY_LABEL}}
                                                 : std::pair{m_ebStatIpAddress, int{ID_IP_LABEL}};
      RefuseField(this, at.first, HostAddressText(FieldLabelText(FindWindow(at.second)), fault.fault));
      return;
    }
  }
  wDlgZVProPassword prompt(m_Data, this, wDlgZVProPassword::kOpenerId, kPasswordTitle);
  if (prompt.ShowModal() != wDlgZVProPassword::kResultOk) return;
  std::string typed = ToCodePage(prompt.m_Password);
  prompt.WipePassword();
  // The whole field is cleared before the copy, so a short password is not followed by the end of
  // a longer one. At most kPasswordLength bytes are copied, and no terminator is added.
  WipeRecordPassword(m_Record);
  std::memcpy(m_Record.password, typed.data(), std::min(typed.size(), pro::kPasswordLength));
  WipeText(typed);

  int result = 0;
  {
    // The inner block ends the busy cursor before a message opens, and the password is gone from
    // the record by then.
    wxBusyCursor busy;
    result = WriteRecord();
    WipeRecordPassword(m_Record);
  }
  if (result == pro::kResultOk) ShowInfoMessage(Tr("zvpro_msg_param_success"), this);
  else ShowErrorMessage(ZVProErrorText(result), this);
}

// Does not touch m_Record: both passwords travel in local strings, which stay alive until the call
// returns because the client gets pointers into them.
void wDlgZVProPara::ChangePassword() {
  wDlgNewPassword change(m_Data, this, wDlgNewPassword::kOpenerId, kChangeTitle);
  if (change.ShowModal() != wDlgNewPassword::kResultOk) return;
  std::string oldPassword = ToCodePage(change.m_OldPassword);
  std::string newPassword = ToCodePage(change.m_NewPassword);
  change.WipePasswords();
  int result = pro::kErrUnknownAnswer;
  {
    wxBusyCursor busy;
    // Address 0 is reported as a timeout without a call, as in ReadAdapter; unlike saving, there
    // is no broadcast attempt.
    if (m_IpAddress == 0) {
      result = pro::kErrTimeout;
    } else {
      ProClientUse client;
      result = client.SetPassword(m_IpAddress, m_TcpPort, oldPassword.c_str(), newPassword.c_str());
    }
  }
  WipeText(oldPassword);
  WipeText(newPassword);
  if (result == pro::kResultOk) ShowInfoMessage(Tr("zvpro_msg_password_set"), this);
  else ShowErrorMessage(ZVProErrorText(result), this);
}

// Runs when the dialog is shown, so a record read before that appears at once. With none, the save
// and take-over buttons start disabled.
void wDlgZVProPara::OnInit(wxInitDialogEvent&) { RecordToControls(); }

void wDlgZVProPara::OnHelp(wxCommandEvent&) {
  m_Data.ShowHelp(kHelpPage);
}

void wDlgZVProPara::OnLoad(wxCommandEvent&) { LoadFromAdapter(); }

void wDlgZVProPara::OnSave(wxCommandEvent&) { SaveToAdapter(); }

void wDlgZVProPara::OnTake(wxCommandEvent&) {
  // The openers take the record's current address: never from a record
  // that no adapter reported.
  if (!HasRecord()) return;
  // Hands over the record as last read or stored; edits still in the controls are not copied into
  // it here.
  EndModal(kResultTake);
}

void wDlgZVProPara::OnPassword(wxCommandEvent&) { ChangePassword(); }

void wDlgZVProPara::OnDhcpClicked(wxCommandEvent&) { OnDhcp(); }

}  // namespace config
