/*
 * Shows and changes the settings and firmware of one classic adapter. The opener sets the port and
 * the permitted kind and calls ReadAdapter, which fills m_Info, m_Paras and m_Kind; ShowParas then
 * spreads these over the controls. Saving goes the other way: CheckIpFields and ReadBusChoice
 * collect the input, StoreParas puts it into m_Paras, and SaveToAdapter sends the record. Firmware
 * takes its own path through TakeFirmwareFile and DownloadFirmware. Both long transfers report
 * through ProgressCallback to the one window in g_Progress.
 */
#include "config/adapters/wdlg_zv_para.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/progdlg.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstring>

#include "adapterclients/classic_adapter_api.h"
#include "config/adapters/classic_client_use.h"
#include "config/adapters/classic_dialog_frame.h"
#include "config/frame/field_refusal.h"
#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/model/bus_panel_rules.h"
#include "config/model/format_check.h"
#include "config/frame/program_data.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"
#include "config/frame/panel_build.h"
#include "config/frame/wdlg_buspara.h"

namespace config {
namespace {

namespace classic = adapterclients::classic;
using K = PanelCtrlKind;

constexpr int kHelpPage = 0;
// The y values of the table below assume a field 21 high; CreateControls derives the scale from
// it.
constexpr int kLayoutFieldHeight = 21;
constexpr int kClientWidth = 580;
constexpr int kClientHeight = 450;
constexpr std::int32_t kDeviceTypeClassic = 2;
// The progress window counts in percent, so ProgressCallback can pass its result on unchanged.
constexpr int kProgressRange = 100;
constexpr std::int32_t kProgressDone = 100;
constexpr std::uint32_t kNoAddress = 0;

// clang-format off
constexpr PanelCtrl kControls[] = {
  {wDlgZVPara::ID_FW_GROUP, K::Group, "groupBox", "firmware", 6, 6, 568, 100},
  {wDlgZVPara::ID_FW_FILE_LABEL, K::Label, "firmware_datei", "firmware_datei", 16, 27, 0, 0},
  {wDlgZVPara::ID_FW_FILE, K::Text, "m_ebFwFile", nullptr, 240, 24, 200, 0},
  {wDlgZVPara::ID_SEL_FIRMWARE, K::Button, "m_btSelFirmware", "firmware_waehlen", 448, 22, 120, 25},
  {wDlgZVPara::ID_FW_VERSION_FILE_LABEL, K::Label, "version_in_datei", "version_in_datei", 16, 51, 0, 0},
  {wDlgZVPara::ID_FW_VERSION_FILE, K::Text, "m_ebFwVersionFile", nullptr, 240, 48, 150, 0},
  {wDlgZVPara::ID_LOAD_FIRMWARE, K::Button, "m_btLoadFirmware", "firmware_laden", 448, 46, 120, 25},
  {wDlgZVPara::ID_FW_VERSION_ADAPTER_LABEL, K::Label, "version_im_zuvalon", "version_im_zuvalon", 16, 75, 0, 0},
  {wDlgZVPara::ID_FW_VERSION_ADAPTER, K::Text, "m_ebFwZuvalon", nullptr, 240, 72, 150, 0},
  {wDlgZVPara::ID_IP_GROUP, K::Group, "groupBox", "ip_adresseinstellungen", 6, 112, 568, 122},
  {wDlgZVPara::ID_DHCP, K::Check, "m_ckDhcp", "ip_adresse_automatisch_beziehen", 16, 130, 380, 0},
  {wDlgZVPara::ID_TIMEOUT_LABEL, K::Label, "m_stTimeout", "dhcp_timeout_s", 400, 133, 0, 0},
  {wDlgZVPara::ID_TIMEOUT, K::NumericText, "m_ebTimeout", nullptr, 500, 130, 64, 0},
  {wDlgZVPara::ID_IP_LABEL, K::Label, "zuvalon_ip_adresse", "zuvalon_ip_adresse", 16, 157, 0, 0},
  {wDlgZVPara::ID_IP, K::Text, "m_ebCurrIpAddress", nullptr, 240, 154, 150, 0},
  {wDlgZVPara::ID_MASK_LABEL, K::Label, "subnetzmaske", "subnetzmaske", 16, 181, 0, 0},
  {wDlgZVPara::ID_MASK, K::Text, "m_ebCurrSubnet", nullptr, 240, 178, 150, 0},
  {wDlgZVPara::ID_GATEWAY_LABEL, K::Label, "gateway", "gateway", 16, 205, 0, 0},
  {wDlgZVPara::ID_GATEWAY, K::Text, "m_ebCurrGateway", nullptr, 240, 202, 150, 0},
  {wDlgZVPara::ID_BUS_GROUP, K::Group, "groupBox", "zuvalon_einstellungen", 6, 240, 568, 166},
  {wDlgZVPara::ID_AUTODETECT, K::Check, "m_ckAutodetect", "automatische_erkennung_der_netzbezogenen_parameter", 16, 258, 548, 0},
  {wDlgZVPara::ID_OWN_ADDRESS_LABEL, K::Label, "eigene_adresse", "eigene_adresse", 16, 285, 0, 0},
  {wDlgZVPara::ID_OWN_ADDRESS, K::Spin, nullptr, nullptr, 240, 282, 120, 0},
  {wDlgZVPara::ID_BAUD_LABEL, K::Label, "m_stBaud", "uebertragungsgeschwindigkeit", 16, 313, 0, 0},
  {wDlgZVPara::ID_BAUD, K::Combo, "m_cbBaud", nullptr, 240, 310, 170, 0},
  {wDlgZVPara::ID_HSA_LABEL, K::Label, "hoechste_teilnehmeradresse", "hoechste_teilnehmeradresse", 16, 341, 0, 0},
  {wDlgZVPara::ID_HSA, K::Combo, "m_cbHSA", nullptr, 240, 338, 170, 0},
  {wDlgZVPara::ID_PROFILE_LABEL, K::Label, "profil", "profil", 16, 369, 0, 0},
  {wDlgZVPara::ID_PROFILE, K::Combo, "m_cbProfil", nullptr, 240, 366, 170, 0},
  {wDlgZVPara::ID_BUSPARA, K::Button, "m_btBuspara", "busparameter", 428, 365, 140, 25},
  {wDlgZVPara::ID_CLOSE, K::Button, "m_btClose", "schliessen", 6, 416, 90, 25},
  {wDlgZVPara::ID_OK, K::Button, "m_btOK", "uebernehmen", 100, 416, 95, 25},
  {wDlgZVPara::ID_SAVE, K::Button, "m_btSave", "im_zuvalon_speichern", 200, 416, 150, 25},
  {wDlgZVPara::ID_LOAD, K::Button, "m_btLoad", "aus_zuvalon_laden", 355, 416, 128, 25},
  {wDlgZVPara::ID_HELP, K::Button, "m_btHelp", "hilfe (f1)", 488, 416, 86, 25},
};
// clang-format on

// The labels and fields the DHCP box disables, and the bus controls the
// autodetect box disables.
constexpr int kIpControls[] = {wDlgZVPara::ID_IP_LABEL,   wDlgZVPara::ID_MASK_LABEL,
                               wDlgZVPara::ID_GATEWAY_LABEL, wDlgZVPara::ID_IP,
                               wDlgZVPara::ID_MASK,       wDlgZVPara::ID_GATEWAY};
// The own address is not in this list: it stays editable while the adapter detects the other bus
// values itself.
constexpr int kBusControls[] = {wDlgZVPara::ID_BAUD_LABEL,    wDlgZVPara::ID_BAUD,
                                wDlgZVPara::ID_HSA_LABEL,     wDlgZVPara::ID_HSA,
                                wDlgZVPara::ID_PROFILE_LABEL, wDlgZVPara::ID_PROFILE,
                                wDlgZVPara::ID_BUSPARA};

// The progress window of the running download and the test watch: one
// download at a time, on the user-interface thread.
wxProgressDialog* g_Progress = nullptr;
// A local static exists from the first call on, whatever the order in which other static objects
// are built. The function is empty until a watch is set.
std::function<void(std::int32_t, std::int32_t)>& Watch() {
  static std::function<void(std::int32_t, std::int32_t)> watch;
  return watch;
}

// The client gets a plain function with no argument for a context, which is why the window is
// found through g_Progress. The watch is told first and hears of progress even when no window is
// open.
void PLATFORM_STDCALL ProgressCallback(std::int32_t done, std::int32_t total) {
  if (Watch()) Watch()(done, total);
  if (g_Progress == nullptr) return;
  const std::int32_t percent = ClassicProgressPercent(done, total);
  // A negative percentage leaves the bar where it is.
  if (percent >= 0) g_Progress->Update(percent);
}

// The progress window while it lives; the reference is cleared with it.
class ProgressWindow {
 public:
  // The pointer is set in the body, after m_Dialog is fully built, so the callback never meets a
  // half-made window.
  ProgressWindow(wxWindow* parent, const char* textKey)
      : m_Dialog(Tr("msg_caption_progress"), Tr(textKey), kProgressRange, parent,
                 wxPD_APP_MODAL | wxPD_AUTO_HIDE) {
    g_Progress = &m_Dialog;
  }
  // The body runs before m_Dialog is destroyed: from here on a callback finds null instead of a
  // dying window.
  ~ProgressWindow() { g_Progress = nullptr; }
  // g_Progress points into this object, so a copy would leave two owners for one pointer.
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

 private:
  wxProgressDialog m_Dialog;
};

}  // namespace

// An empty function removes the watch, since ProgressCallback tests it before the call.
void SetClassicProgressWatch(std::function<void(std::int32_t, std::int32_t)> watch) {
  Watch() = std::move(watch);
}

wxIMPLEMENT_CLASS(wDlgZVPara, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgZVPara, wxDialog)
  EVT_INIT_DIALOG(wDlgZVPara::OnInitDialog)
  EVT_BUTTON(wDlgZVPara::ID_SEL_FIRMWARE, wDlgZVPara::OnSelFirmware)
  EVT_BUTTON(wDlgZVPara::ID_LOAD_FIRMWARE, wDlgZVPara::OnLoadFirmware)
  EVT_CHECKBOX(wDlgZVPara::ID_DHCP, wDlgZVPara::OnDhcp)
  EVT_CHECKBOX(wDlgZVPara::ID_AUTODETECT, wDlgZVPara::OnAutodetect)
  EVT_COMBOBOX(wDlgZVPara::ID_HSA, wDlgZVPara::OnHsa)
  EVT_COMBOBOX(wDlgZVPara::ID_PROFILE, wDlgZVPara::OnProfile)
  EVT_BUTTON(wDlgZVPara::ID_BUSPARA, wDlgZVPara::OnBuspara)
  EVT_BUTTON(wDlgZVPara::ID_SAVE, wDlgZVPara::OnSave)
  EVT_BUTTON(wDlgZVPara::ID_LOAD, wDlgZVPara::OnLoad)
  EVT_BUTTON(wDlgZVPara::ID_OK, wDlgZVPara::OnOK)
  EVT_BUTTON(wDlgZVPara::ID_HELP, wDlgZVPara::OnHelp)
  EVT_MENU(wDlgZVPara::ID_HELP, wDlgZVPara::OnHelp)
wxEND_EVENT_TABLE()
// clang-format on

wDlgZVPara::wDlgZVPara(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                       const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog"),
      m_Data(data),
      m_Bus(std::make_unique<BusParaGroup>(kDeviceTypeClassic, BusBaudList::PerProfile)) {
  Bind(wxEVT_CLOSE_WINDOW, &config::OnCloseWindow);
  // m_Bus already exists here from the initializer list; CreateControls hands it the bus controls.
  CreateControls();
}

wDlgZVPara::~wDlgZVPara() = default;

// Creates the controls from kControls and then looks each one up by its id. A new control that
// code must reach needs both a table row and a lookup, and the type asked for must match the kind
// in the row.
void wDlgZVPara::CreateControls() {
  auto* panel = new wxPanel(this, ID_PANEL, wxPoint(0, 0), wxDefaultSize,
                            wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  const double scale = FieldHeightScale(panel, kLayoutFieldHeight);
  CreatePanelControls(panel, kControls, scale);
  m_ebFwFile = FindCtrl<wxTextCtrl>(panel, ID_FW_FILE);
  m_btSelFirmware = FindCtrl<wxButton>(panel, ID_SEL_FIRMWARE);
  m_ebFwVersionFile = FindCtrl<wxTextCtrl>(panel, ID_FW_VERSION_FILE);
  m_btLoadFirmware = FindCtrl<wxButton>(panel, ID_LOAD_FIRMWARE);
  m_ebFwZuvalon = FindCtrl<wxTextCtrl>(panel, ID_FW_VERSION_ADAPTER);
  m_ckDhcp = FindCtrl<wxCheckBox>(panel, ID_DHCP);
  m_stTimeout = FindCtrl<wxStaticText>(panel, ID_TIMEOUT_LABEL);
  m_ebTimeout = FindCtrl<wxTextCtrl>(panel, ID_TIMEOUT);
  m_ebCurrIpAddress = FindCtrl<wxTextCtrl>(panel, ID_IP);
  m_ebCurrSubnet = FindCtrl<wxTextCtrl>(panel, ID_MASK);
  m_ebCurrGateway = FindCtrl<wxTextCtrl>(panel, ID_GATEWAY);
  m_ckAutodetect = FindCtrl<wxCheckBox>(panel, ID_AUTODETECT);
  m_spOwnAddress = FindCtrl<wxSpinCtrl>(panel, ID_OWN_ADDRESS);
  m_cbBaud = FindCtrl<wxComboBox>(panel, ID_BAUD);
  m_cbHSA = FindCtrl<wxComboBox>(panel, ID_HSA);
  m_cbProfil = FindCtrl<wxComboBox>(panel, ID_PROFILE);
  m_btBuspara = FindCtrl<wxButton>(panel, ID_BUSPARA);
  m_btClose = FindCtrl<wxButton>(panel, ID_CLOSE);
  m_btOK = FindCtrl<wxButton>(panel, ID_OK);
  m_btSave = FindCtrl<wxButton>(panel, ID_SAVE);
  m_btLoad = FindCtrl<wxButton>(panel, ID_LOAD);
  m_btHelp = FindCtrl<wxButton>(panel, ID_HELP);
  // These three fields only display the chosen file and the two versions; TakeFirmwareFile and
  // ShowParas fill them.
  for (wxTextCtrl* shown : {m_ebFwFile, m_ebFwVersionFile, m_ebFwZuvalon})
    SetCtrlEditable(shown, false);
  // Label and field of the timeout exist but are never shown by this dialog's code.
  m_stTimeout->Hide();
  m_ebTimeout->Hide();
  // Nothing to download until a firmware file of the adapter's kind is
  // found or chosen.
  m_btLoadFirmware->Disable();
  // wxDialog ends the dialog itself for this id, so the close button needs no handler of its own.
  SetEscapeId(ID_CLOSE);

  // The height is cut to whole pixels, not rounded: 450 at a scale of 1.25 is 562.5 and gives 562.
  // The call also replaces the constructor's title.
  FinishClassicDialog(*this, *panel, wxSize(kClientWidth, static_cast<int>(kClientHeight * scale)), *m_btHelp,
                      m_Data.HasHelp(), ID_HELP);

  BusGroupCtrls ctrls;
  ctrls.baud = m_cbBaud;
  ctrls.hsa = m_cbHSA;
  ctrls.pgAdr = m_spOwnAddress;
  ctrls.profile = m_cbProfil;
  ctrls.busPara = m_btBuspara;
  // Attach comes before FillLists, because until then the group has no controls to fill. Both come
  // before FitWindowToTexts, so that the window is fitted with the lists in place.
  m_Bus->Attach(ctrls);
  m_Bus->FillLists();
  FitWindowToTexts(this);
  Centre(wxBOTH);
}

// Reads information and parameters into local records and takes them over only when both reads
// succeed and the adapter is of a kind the dialog was opened for. On failure the members keep the
// values of the last good read. The opener must set m_Port and the m_bOpenedFor flags before the
// call.
bool wDlgZVPara::ReadAdapter(std::uint32_t address) {
  // 0.0.0.0 names no adapter (some stacks would take it as this host).
  if (address == kNoAddress) return false;
  classic::ZVAdapterInfo info{};
  classic::ZVAdapterParas record{};
  bool infoRead = false;
  bool parasRead = false;
  {
    // The block ends the hourglass and closes the client before the answers are judged, on the
    // early return too.
    wxBusyCursor busy;
    ClassicClientUse client;
    if (!client.IsOpen()) return false;
    infoRead = adapterclients::ClassicAdapter_ReadInfo(address, m_Port, &info);
    // ClassicAdapter_ReadParas has no address argument: the record itself carries the target.
    record.address = address;
    parasRead = adapterclients::ClassicAdapter_ReadParas(&record, m_Port);
  }
  const ClassicKind kind = ClassicKindOf(info);
  // The kind must match its own flag: an adapter of kind Variant50 is turned down when only
  // m_bOpenedForZV is set, even though both reads worked.
  const bool accepted = (m_bOpenedForZV && kind == ClassicKind::FirstGeneration) ||
                        (m_bOpenedForZV50 && kind == ClassicKind::Variant50);
  if (!infoRead || !parasRead || !accepted) return false;
  m_Info = info;
  m_Paras = record;
  m_Kind = kind;
  // SaveToAdapter refuses to write until this is set, so a record that was never read cannot reach
  // an adapter.
  m_bHaveRecord = true;
  return true;
}

// Runs when the dialog is shown and relies on the kind and record of an earlier ReadAdapter. The
// file search comes first, because ShowParas displays the path and version it finds.
void wDlgZVPara::OnInitDialog(wxInitDialogEvent&) {
  const std::string folder = m_Data.GetProgramDir();
  FindFirmwareFile(folder);
  ShowParas();
}

void wDlgZVPara::FindFirmwareFile(const std::string& folder) {
  const std::string path = FindClassicFirmwareFile(folder, m_Kind, m_FirmwareHeader);
  // Without a matching file the path and the download button stay as they were.
  if (path.empty()) return;
  m_FirmwarePath = path;
  m_btLoadFirmware->Enable();
}

// Makes the file the current choice or, when it is unusable, drops the choice altogether. Path,
// header, button and both fields change together, so the version shown always belongs to the file
// that a download would send.
void wDlgZVPara::TakeFirmwareFile(const std::string& path) {
  std::memset(m_FirmwareHeader, 0, sizeof m_FirmwareHeader);
  // The name is tested first; a file whose name does not suit the adapter's kind is not opened at
  // all.
  const bool usable = IsClassicFirmwareName(path, m_Kind) &&
                      adapterclients::ClassicAdapter_ReadFileHeader(path.c_str(), m_FirmwareHeader);
  m_FirmwarePath = usable ? path : std::string();
  // Cleared again, because a failed read may have filled part of the header.
  if (!usable) std::memset(m_FirmwareHeader, 0, sizeof m_FirmwareHeader);
  m_btLoadFirmware->Enable(usable);
  SetCtrlValue(m_ebFwFile, FromNarrow(m_FirmwarePath));
  SetCtrlValue(m_ebFwVersionFile, FromUtf8(ClassicVersionText(m_FirmwareHeader)));
}

// Spreads m_Info and m_Paras over the controls and discards whatever was typed there. What the
// firmware version permits is settled first, since the two boxes and the Apply methods depend on
// it.
void wDlgZVPara::ShowParas() {
  const ClassicFirmwareVersion version = ClassicVersionDigits(m_Info);
  m_bDhcpPossible = ClassicDhcpPossible(m_Kind, version);
  m_bAutodetectPossible = ClassicAutodetectPossible(m_Kind, version);
  // The autodetect setting is not a field of its own but a bit inside the baud index.
  const bool autodetect = (m_Paras.busBlock.baudIndex & kAutodetectBit) != 0;
  const bool dhcp = m_Paras.dhcp != 0;

  SetCtrlValue(m_ebFwFile, FromNarrow(m_FirmwarePath));
  // The version text is made from raw bytes, so the information record is passed as bytes in the
  // same way as the header of a firmware file.
  SetCtrlValue(m_ebFwZuvalon,
               FromUtf8(ClassicVersionText(reinterpret_cast<const std::uint8_t*>(&m_Info))));
  SetCtrlValue(m_ebFwVersionFile, FromUtf8(ClassicVersionText(m_FirmwareHeader)));
  // A setting the firmware does not support is shown as off, even if the record has it set.
  m_ckDhcp->SetValue(dhcp && m_bDhcpPossible);
  SetCtrlIpAddress(m_ebCurrIpAddress, m_Paras.address);
  SetCtrlIpAddress(m_ebCurrSubnet, m_Paras.subnetMask);
  SetCtrlIpAddress(m_ebCurrGateway, m_Paras.gateway);
  m_ckAutodetect->SetValue(autodetect && m_bAutodetectPossible);

  // The bus group works on a BusHead, so the adapter's values are translated into one;
  // ReadBusChoice makes the same translation on the way back.
  params::BusHead head{};
  head.HSA = m_Paras.hsa;
  head.PGAdr = m_Paras.fdlAddress;
  head.MPIBaud = static_cast<std::int32_t>(m_Paras.bitRate);
  head.Profil = m_Paras.busProfile;
  params::SetHeadTiming(head, AdapterTimingSet(m_Paras.busBlock));
  m_Bus->Load(head);

  // Called once the bus group has loaded its controls, so that enabling and disabling happen on
  // filled ones. The flags can be passed as read: both methods ignore them when the firmware lacks
  // the feature.
  ApplyAutodetect(autodetect);
  ApplyDhcp(dhcp);
}

// Enables the address fields exactly when DHCP is off. Without DHCP support only the box is
// disabled and the fields are left alone, so a fixed address can still be typed.
void wDlgZVPara::ApplyDhcp(bool on) {
  if (!m_bDhcpPossible) {
    m_ckDhcp->Disable();
    return;
  }
  m_ckDhcp->Enable();
  // Looked up by id, because the labels in the list have no member pointers.
  for (int id : kIpControls)
    if (wxWindow* w = FindWindow(id)) w->Enable(!on);
}

// Works as ApplyDhcp does, for the bus controls: without support the box is disabled and the
// controls keep their state.
void wDlgZVPara::ApplyAutodetect(bool on) {
  if (!m_bAutodetectPossible) {
    m_ckAutodetect->Disable();
    return;
  }
  m_ckAutodetect->Enable();
  for (int id : kBusControls)
    if (wxWindow* w = FindWindow(id)) w->Enable(!on);
}

// Collects the bus settings from the controls without changing m_Paras, so that both StoreParas
// and BusParameters can use it.
ClassicBusChoice wDlgZVPara::ReadBusChoice() const {
  // The head starts with the record's values: a field that Store does not write then keeps the
  // adapter's value instead of 0.
  params::BusHead head{};
  head.HSA = m_Paras.hsa;
  head.PGAdr = m_Paras.fdlAddress;
  head.MPIBaud = static_cast<std::int32_t>(m_Paras.bitRate);
  head.Profil = m_Paras.busProfile;
  m_Bus->Store(head, false);
  ClassicBusChoice choice;
  choice.ownAddress = head.PGAdr;
  choice.hsa = head.HSA;
  choice.profile = head.Profil;
  choice.bitRate = head.MPIBaud;
  choice.autodetect = m_ckAutodetect->GetValue();
  return choice;
}

// Fills values in the order address, mask, gateway and leaves m_Paras untouched. The arrays below
// share this order, so one index picks the field, its label and the value held.
bool wDlgZVPara::CheckIpFields(std::uint32_t (&values)[3]) {
  wxTextCtrl* const fields[] = {m_ebCurrIpAddress, m_ebCurrSubnet, m_ebCurrGateway};
  constexpr int labels[] = {ID_IP_LABEL, ID_MASK_LABEL, ID_GATEWAY_LABEL};
  const std::uint32_t held[] = {m_Paras.address, m_Paras.subnetMask, m_Paras.gateway};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (ReadAdapterAddress(fields[i], &values[i])) {
      // Taken by the package's address rule, as the properties DLL takes it.
    } else if (fields[i]->IsEnabled()) {
      return CheckAdapterAddressField(this, fields[i], FieldLabelText(FindWindow(labels[i])), &values[i]);
    } else {
      // Disabled by DHCP: the user cannot mend it, the record's value stays.
      values[i] = held[i];
    }
  }
  // With DHCP the fields are disabled and the adapter takes its address
  // from the network: the static values it reported are only kept, and a
  // refusal of values the user cannot mend would trap the dialog.
  if (m_ckDhcp->GetValue()) return true;
  // The three values are now judged as a set, which the separate parsing above cannot do.
  const base::AdapterIpFault fault = base::CheckAdapterIpSettings({values[0], values[1], values[2]});
  if (fault.fault == base::AddressFault::kNone) return true;
  // Turns the faulty field into an index of the arrays: 1 for the mask, 2 for the gateway and 0,
  // the address, for anything else. The refusal then names and points to the right field.
  const std::size_t at = fault.field == base::AdapterIpField::kMask      ? 1
                         : fault.field == base::AdapterIpField::kGateway ? 2
                                                                         : 0;
  return RefuseField(this, fields[at], HostAddressText(FieldLabelText(FindWindow(labels[at])), fault.fault));
}

// Moves the input into m_Paras. The address check comes before the first assignment, so a refusal
// leaves the whole record as it was.
bool wDlgZVPara::StoreParas() {
  std::uint32_t values[3] = {};
  if (!CheckIpFields(values)) return false;
  // A box that ShowParas cleared for lack of support stores 0 here.
  m_Paras.dhcp = m_ckDhcp->GetValue() ? 1 : 0;
  m_Paras.address = values[0];
  m_Paras.subnetMask = values[1];
  m_Paras.gateway = values[2];
  StoreClassicBusSettings(m_Paras, ReadBusChoice());
  return true;
}

// Any answer other than wxID_YES counts as no.
bool wDlgZVPara::AskYesNo(const char* questionKey, const wxString& text) {
  wxUnusedVar(questionKey);
  return AskQuestion(this, text, Tr("msg_caption_question"), wxYES_NO | wxICON_QUESTION) == wxID_YES;
}

// Checks and stores the input, asks, writes, and then offers a restart. True means that the record
// was written, whether or not the user agreed to the restart.
bool wDlgZVPara::SaveToAdapter() {
  if (!m_bHaveRecord) {
    ShowErrorMessage(Tr("zv_err_save_paras"), this);
    return false;
  }
  const std::uint32_t target = m_Paras.address;
  if (!StoreParas()) return false;
  // One client stays open for the write and the restart and is closed on each return below.
  ClassicClientUse client;
  if (!client.IsOpen()) {
    ShowErrorMessage(Tr("zv_err_save_paras"), this);
    return false;
  }
  if (!AskYesNo("question_save_zv_params", Tr("question_save_zv_params"))) return false;
  bool saved = false;
  {
    // The block takes down the hourglass and the progress window before a message or question
    // appears.
    wxBusyCursor busy;
    ProgressWindow progress(this, "msg_save_zv_params");
    saved = adapterclients::ClassicAdapter_SaveParas(target, m_Port, &m_Paras, &ProgressCallback);
  }
  if (!saved) {
    ShowErrorMessage(Tr("zv_err_save_paras"), this);
    return false;
  }
  if (AskYesNo("question_success_restart_zv", Tr("question_success_restart_zv"))) {
    // Repaints the dialog at once: the restart call occupies the user-interface thread, and the
    // closed question would otherwise leave its traces until it returns.
    Update();
    wxBusyCursor busy;
    adapterclients::ClassicAdapter_Restart(target, m_Port);
  }
  return true;
}

// Sends the chosen file to the adapter, then offers a restart and reads the new version. True
// means that the download worked, even if the user declined the restart or the adapter did not
// answer after it.
bool wDlgZVPara::DownloadFirmware() {
  // No file is chosen, a state in which the download button is disabled too, so no message is
  // needed.
  if (m_FirmwarePath.empty()) return false;
  // The address comes from the record, not from the address field, so an unsaved entry there has
  // no effect on the download.
  const std::uint32_t target = m_Paras.address;
  ClassicClientUse client;
  if (!client.IsOpen()) {
    ShowErrorMessage(Tr("zv_err_save_paras"), this);
    return false;
  }
  // The path is held in narrow code-page form, while the text formatting works in UTF-8; the name
  // is converted on the way and stripped of its folder.
  const std::string name = ToUtf8(wxFileName(FromNarrow(m_FirmwarePath)).GetFullName());
  const std::string version = ClassicVersionText(m_FirmwareHeader);
  // The two letters "ss" announce two string arguments: file name first, version second.
  const wxString question = FromUtf8(FormatTranslated(ToUtf8(Tr("question_download_zv_firmware")),
                                                      "question_download_zv_firmware", "ss",
                                                      name.c_str(), version.c_str()));
  if (!AskYesNo("question_download_zv_firmware", question)) return false;
  bool loaded = false;
  {
    wxBusyCursor busy;
    ProgressWindow progress(this, "msg_download_zv_firmware");
    loaded = adapterclients::ClassicAdapter_DownloadFirmware(target, m_Port, m_FirmwarePath.c_str(),
                                                             &ProgressCallback);
    // After a failure the bar is sent to its end with 100 of 100; a watch receives this call as
    // well.
    if (!loaded) ProgressCallback(kProgressDone, kProgressDone);
  }
  if (!loaded) {
    ShowErrorMessage(Tr("zv_err_save_paras"), this);
    return false;
  }
  if (AskYesNo("question_success_fw_restart_zv", Tr("question_success_fw_restart_zv"))) {
    Update();
    wxBusyCursor busy;
    adapterclients::ClassicAdapter_Restart(target, m_Port);
    // The adapter has restarted, so the connection is given up and made anew before the version is
    // read. The results of these calls are not looked at: the read below shows whether the adapter
    // answers.
    adapterclients::ClassicAdapter_Disconnect();
    adapterclients::ClassicAdapter_Connect(target, m_Port);
    // The new firmware's version; the kind stays what the first read found.
    // Without an answer no version is known: the old one is no longer true.
    classic::ZVAdapterInfo info{};
    const bool read = adapterclients::ClassicAdapter_ReadInfo(target, m_Port, &info);
    // Only a successful read replaces m_Info; otherwise the field goes blank and the record stays.
    if (read) m_Info = info;
    SetCtrlValue(m_ebFwZuvalon,
                 read ? FromUtf8(ClassicVersionText(reinterpret_cast<const std::uint8_t*>(&m_Info)))
                      : wxString());
  }
  return true;
}

// Opens the dialog for the detailed bus timing. For a fixed profile the timing is worked out from
// the current choices and merely shown; only the user-defined profile takes changes back.
void wDlgZVPara::BusParameters() {
  const ClassicBusChoice choice = ReadBusChoice();
  // The block stores the rate as an index, and that index is looked up with the profile as well as
  // the rate.
  const std::int32_t index = bus::RateToBaudIndex(choice.bitRate, choice.profile);
  const auto own = static_cast<std::uint8_t>(choice.ownAddress);
  const auto hsa = static_cast<std::uint8_t>(choice.hsa);
  const bool user = static_cast<std::uint32_t>(choice.profile) == bus::kProfileUserDefined;
  // A fixed profile always refills the block, so the timing shown fits the rate and addresses now
  // chosen. A user-defined one keeps its own timing, unless ttr is 0: then no timing has been set,
  // and the DP values serve as a starting point.
  if (!user)
    bus::FillAdapterBusBlock(m_Paras.busBlock, index, own, hsa,
                             static_cast<std::uint32_t>(choice.profile));
  else if (m_Paras.busBlock.ttr == 0)
    bus::FillAdapterBusBlock(m_Paras.busBlock, index, own, hsa, bus::kProfileDp);
  wDlgBuspara dialog(m_Data, this, wDlgBuspara::kOpenerId, Tr("erweiterte_busparameter_einstellung"));
  dialog.m_profile = choice.profile;
  dialog.m_busPara = AdapterTimingSet(m_Paras.busBlock);
  // Both conditions are needed: a confirmed dialog with a fixed profile changes nothing in the
  // block.
  if (dialog.ShowModal() == wDlgBuspara::kResultOk && user)
    SetAdapterTiming(m_Paras.busBlock, dialog.m_busPara);
}

void wDlgZVPara::OnSelFirmware(wxCommandEvent&) {
  // The filter follows the adapter's kind; for any other kind the pointer stays null and the
  // toolkit's own wildcard is used.
  const char* wildcard = m_Kind == ClassicKind::FirstGeneration ? "fsel_wildcard_zv_firmware_file"
                         : m_Kind == ClassicKind::Variant50    ? "fsel_wildcard_zv50_firmware_file"
                                                               : nullptr;
  // The search starts in the folder of the current file, or with no folder given when none is
  // chosen.
  const wxString start =
      m_FirmwarePath.empty()
          ? wxString()
          : wxFileName(FromNarrow(m_FirmwarePath)).GetPath();
  wxFileDialog dialog(this, Tr("fsel_caption_select_zv_firmware"), start, wxString(),
                      wildcard != nullptr ? Tr(wildcard) : wxString(wxFileSelectorDefaultWildcardStr),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                      "filedlg");
  if (dialog.ShowModal() != wxID_OK) return;
  // Only a confirmed choice gets here; a cancelled file dialog keeps the earlier file.
  TakePickedFirmwareFile(dialog.GetPath());
}

void wDlgZVPara::TakePickedFirmwareFile(const wxString& picked) {
  // The adapter client opens the file by its narrow name: one the code page
  // cannot spell is no usable file, and the choice before stays.
  std::string path;
  if (!ToNarrow(picked, path)) {
    ShowErrorMessage(Tr("name_outside_code_page") + "\n" + picked, this);
    return;
  }
  TakeFirmwareFile(path);
}

// The result can be dropped, since DownloadFirmware reports its own failures.
void wDlgZVPara::OnLoadFirmware(wxCommandEvent&) { DownloadFirmware(); }
void wDlgZVPara::OnDhcp(wxCommandEvent&) { ApplyDhcp(m_ckDhcp->GetValue()); }
void wDlgZVPara::OnAutodetect(wxCommandEvent&) { ApplyAutodetect(m_ckAutodetect->GetValue()); }
// The bus group handles its own lists; the dialog only passes the event on.
void wDlgZVPara::OnHsa(wxCommandEvent&) { m_Bus->OnHsa(); }
void wDlgZVPara::OnProfile(wxCommandEvent&) { m_Bus->OnProfile(); }
void wDlgZVPara::OnBuspara(wxCommandEvent&) { BusParameters(); }
void wDlgZVPara::OnSave(wxCommandEvent&) { SaveToAdapter(); }

void wDlgZVPara::OnLoad(wxCommandEvent&) {
  // Reads from the address in the record, not the one in the field. Success replaces all unsaved
  // input through ShowParas; failure leaves record and fields as they are.
  if (ReadAdapter(m_Paras.address))
    ShowParas();
  else
    ShowErrorMessage(Tr("zv_err_read_paras"), this);
}

// Only ends the dialog with its own result: it neither reads the fields nor writes to the adapter,
// which is left to OnSave.
void wDlgZVPara::OnOK(wxCommandEvent&) { EndModal(kResultTakeOver); }

void wDlgZVPara::OnHelp(wxCommandEvent&) {
  // ID_HELP also arrives as a menu event, which a disabled button does not hold back, hence the
  // test.
  if (m_btHelp->IsEnabled() ) m_Data.ShowHelp(kHelpPage);
}

}  // namespace config
