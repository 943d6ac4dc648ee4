/*
 * Lays out the adapter page from a table that depends on the shape, then moves a device's block to
 * the controls and back. The constructor creates the controls, looks them up, hands them to the
 * bus group and the remote-maintenance group, and fills the lists; LoadDevice and StoreDevice rely
 * on all of that. Both get the block through Fields, which the derived panel supplies, and give up
 * with false when it has no bus head or text. The event handlers pass clicks on to the two groups,
 * which hold the enabling rules.
 */
#include "config/panels/wdlg_adapter_panel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <vector>

#include "config/frame/field_refusal.h"
#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"
#include "config/frame/panel_build.h"
#include "config/frame/panel_grid.h"
#include "config/frame/panel_texts.h"
#include "params/adapter_blocks.h"

namespace config {
namespace {

using K = PanelCtrlKind;

using panel_layout::kComboWidth;
using panel_layout::kFieldX;
using panel_layout::kGroupX;
using panel_layout::kLabelX;
constexpr int kNearFieldX = PanelGrid::kNearFieldX;
constexpr int kAddressWidth = 115;
constexpr int kLocalLabelX = 250;
constexpr int kPortLabelX = 270;
// The port text and the local address text share this position and width, so they stand one under
// the other in neighbouring rows.
constexpr int kLocalFieldX = 360;
constexpr int kLocalWidth = 106;
constexpr int kButtonWidth = 150;
// The step is the button width plus a gap of 10.
constexpr int kButtonStep = 160;
// The two groups whose boxes the Part leaves without id.
constexpr int kNoId = wxID_ANY;
// The label in front of the adapter's text has no id, so the constructor finds it by this name;
// both shapes use the same one.
constexpr char kAdapterLabelName[] = "zuvalon_ip_adresse";

// The page's table for the shape, top to bottom in tab order.
std::vector<PanelCtrl> PageTable(const AdapterPanelShape& shape) {
  PanelGrid g;

  // The row count must match the rows added below: two for the PRO, whose local address shares the
  // first row, and one for the USB adapter.
  g.Group(kNoId, "lokaler_anschluss", shape.pro ? 2 : 1);
  if (shape.pro) {
    // The local address sits beside the adapter's address, after the
    // remote-maintenance row in tab order: the page has no room for a row
    // of its own.
    const int addressRow = g.Y();
    g.Row({{kNoId, K::Label, kAdapterLabelName, "zuvalon_ip_adresse", kLabelX, 0, 0, 0},
           {kAdapterText, K::Text, "m_ebIPAddress", nullptr, kNearFieldX, 0, kAddressWidth, 0}});
    g.Row({{kAdapterTsInet, K::Check, "m_ckTsInet", "internet_fernwartung", kLabelX, 0, 0, 0},
           {kAdapterTsInetPortLabel, K::Label, "m_stTsInetPort", "portnummer", kPortLabelX, 0, 0, 0},
           {kAdapterTsInetPort, K::Text, "m_ebTsInetPort", nullptr, kLocalFieldX, 0, kLocalWidth, 0}});
    g.Add({kAdapterLocalAddressLabel, K::Label, "m_stIPAddressLocal", "ip_adresse_lokal",
           kLocalLabelX, PanelGrid::LabelY(addressRow), 0, 0});
    g.Add({kAdapterLocalAddress, K::Text, "m_ebIPAddressLocal", nullptr, kLocalFieldX, addressRow,
           kLocalWidth, 0});
  } else {
    g.Row({{kNoId, K::Label, kAdapterLabelName, "zuvalon_usb_name", kLabelX, 0, 0, 0},
           {kAdapterText, K::Text, "m_ebZVName", nullptr, kFieldX, 0, kComboWidth, 0}});
  }
  g.End();

  g.Group(kNoId, "stationsbezogen", 2);
  g.Row({{kAdapterAutoDetect, K::Check, "m_ckAutodetect",
           "automatische_erkennung_der_netzbezogenen_parameter", kLabelX, 0, 0, 0}});
  g.StationRow({kNoId, kAdapterPgAdr, kAdapterTimeoutLabel, kAdapterTimeout});
  g.End();

  g.BusGroup({kNoId, kAdapterBaudLabel, kAdapterBaud, kAdapterHsaLabel, kAdapterHsa,
              kAdapterProfileLabel, kAdapterProfile, kAdapterAdvancedPpi, kAdapterBusPara});
  g.ConnGroup({kAdapterConnGroup, kAdapterConnLabel, kAdapterConn});

  // The buttons go from left to right, each moving x on for the next. On the PRO they start at
  // kGroupX, kGroupX + 160 and kGroupX + 320; without the web button the search button moves up to
  // the second place.
  int x = kGroupX;
  auto button = [&](int id, const char* name, const char* key) {
    g.Add({id, K::Button, name, key, x, g.Y(), kButtonWidth, 0});
    x += kButtonStep;
  };
  button(kAdapterProperties, "m_btZuvalonPara", "zuvalon_parametrieren");
  if (shape.pro) button(kAdapterWeb, "m_btZuvalonWeb", "web");
  button(kAdapterSearch, "m_btZuvalonSearch", "zuvalons_suchen");
  return g.Table();
}

// Null is passed over, since a window looked up by id or name may not be found.
void EnableIf(wxWindow* w, bool on) {
  if (w != nullptr) w->Enable(on);
}

// The group box drawn around a control that has an id: the box without one
// was created just before the group's first control.
wxWindow* GroupBefore(wxWindow* first) { return first != nullptr ? first->GetPrevSibling() : nullptr; }

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgAdapterPanel, wDlgBusPanel)
  EVT_SIZE(wDlgAdapterPanel::OnSize)
  EVT_COMBOBOX(kAdapterConn, wDlgAdapterPanel::OnConnType)
  EVT_BUTTON(kAdapterBusPara, wDlgAdapterPanel::OnBusPara)
  EVT_COMBOBOX(kAdapterProfile, wDlgAdapterPanel::OnProfile)
  EVT_COMBOBOX(kAdapterHsa, wDlgAdapterPanel::OnHsa)
  EVT_CHECKBOX(kAdapterAutoDetect, wDlgAdapterPanel::OnAutodetect)
  EVT_CHECKBOX(kAdapterTsInet, wDlgAdapterPanel::OnTsInet)
wxEND_EVENT_TABLE()
// clang-format on

wDlgAdapterPanel::wDlgAdapterPanel(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                                   const wxPoint& pos, const wxSize& size, long style,
                                   const AdapterPanelShape& shape)
    : wDlgBusPanel(data, parent, id, title, pos, size, style, shape.deviceType), m_Shape(shape) {
  // Fields is still pure virtual while this constructor runs, so no device can be loaded here; the
  // controls stay without a device's values until LoadDevice is called on the finished panel.
  PanelBuild build(*this);
  m_Notebook = build.Notebook(kAdapterNotebook, size);
  m_Page = build.Page(kAdapterPage, m_Shape.pageKey);
  const std::vector<PanelCtrl> table = PageTable(m_Shape);
  build.Controls(m_Page, table.data(), table.size());
  build.Finish(size);

  // The lookups have to follow the creation of the controls above, as they search the page's
  // existing children.
  m_ebText = FindCtrl<wxTextCtrl>(m_Page, kAdapterText);
  m_ebTimeout = FindCtrl<wxTextCtrl>(m_Page, kAdapterTimeout);
  m_cbConn = FindCtrl<wxComboBox>(m_Page, kAdapterConn);

  BusGroupCtrls bus;
  bus.baud = FindCtrl<wxComboBox>(m_Page, kAdapterBaud);
  bus.hsa = FindCtrl<wxComboBox>(m_Page, kAdapterHsa);
  bus.pgAdr = FindCtrl<wxSpinCtrl>(m_Page, kAdapterPgAdr);
  bus.profile = FindCtrl<wxComboBox>(m_Page, kAdapterProfile);
  bus.advancedPpi = FindCtrl<wxCheckBox>(m_Page, kAdapterAdvancedPpi);
  bus.busPara = FindCtrl<wxButton>(m_Page, kAdapterBusPara);
  bus.groupOff = FindCtrl<wxCheckBox>(m_Page, kAdapterAutoDetect);
  // The network group's box has no id and is reached from its first label, so that label must stay
  // the first control created after the box.
  wxWindow* baudLabel = m_Page->FindWindow(kAdapterBaudLabel);
  // These are switched as one. The station address is left out because it stands in the station
  // group, and the Advanced PPI box because it also depends on the profile.
  bus.together = {GroupBefore(baudLabel), baudLabel, m_Page->FindWindow(kAdapterHsaLabel),
                  m_Page->FindWindow(kAdapterProfileLabel), bus.baud, bus.hsa, bus.profile,
                  bus.busPara};
  m_Bus.Attach(bus);

  if (m_Shape.pro) {
    // The adapter's and the own address show whole, the widest too.
    FitFieldToValue(m_ebText, kWidestIpAddress);
    FitFieldToValue(FindCtrl<wxTextCtrl>(m_Page, kAdapterLocalAddress), kWidestIpAddress);
    // Only the PRO attaches the group. On the USB panel its control pointers stay null, which is
    // why the load and the store below ask for the shape first.
    m_TsInet.Attach(m_Data, {FindCtrl<wxCheckBox>(m_Page, kAdapterTsInet),
                     m_Page->FindWindow(kAdapterTsInetPortLabel),
                     FindCtrl<wxTextCtrl>(m_Page, kAdapterTsInetPort),
                     m_Page->FindWindow(kAdapterLocalAddressLabel),
                     FindCtrl<wxTextCtrl>(m_Page, kAdapterLocalAddress)});
  }

  // The lists are filled once here, after Attach has named the combo boxes, so that LoadDevice
  // finds entries to select.
  m_Bus.FillLists();
  FillPanelConnTypeCombo(m_Data, m_cbConn);
  if (m_Shape.pro) {
    // The port and the local address start disabled; LoadDevice enables them when the device's
    // flag and the program option allow it.
    EnableTsInetGroup(false);
  } else {
    // The USB adapter is found by its name, which only its driver sets; the
    // adapter buttons have no function here.
    wxWindow* nameLabel = m_Page->FindWindow(kAdapterLabelName);
    // The cast gives the braced list one element type, without which the loop would not compile.
    for (wxWindow* w : {GroupBefore(nameLabel), nameLabel, static_cast<wxWindow*>(m_ebText),
                        m_Page->FindWindow(kAdapterProperties), m_Page->FindWindow(kAdapterSearch)})
      EnableIf(w, false);
  }
}

wDlgAdapterPanel::~wDlgAdapterPanel() = default;

bool wDlgAdapterPanel::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  const AdapterFields f = Fields(device);
  if (f.bus == nullptr || f.text == nullptr) return false;
  ShowBoundedText(m_ebText, f.text, params::kAdapterTextSize);
  // The group writes its controls from all three fields together, so it is loaded only when the
  // block has each of them.
  if (m_Shape.pro && f.flags != nullptr && f.portNr != nullptr && f.ownAddress != nullptr)
    m_TsInet.Load(*f.flags, *f.portNr, *f.ownAddress);
  SetCtrlLong(m_ebTimeout, f.bus->lTimeOut);
  m_Bus.Load(*f.bus);
  LoadChoice(m_cbConn, m_ConnTyp, f.bus->ConnTyp, &SelectConnType, &GetSelectedConnType);
  // The block's own code decides, not the combo box, which can be without a selection when the
  // code is not in its list.
  ShowListPages(IsKnownConnType(f.bus->ConnTyp));
  // This follows the stored flag, not a click, so the controls are right before the user touches
  // the box.
  if (m_Shape.pro && f.flags != nullptr) EnableTsInetGroup((*f.flags & kTsInetFlag) != 0);
  return true;
}

bool wDlgAdapterPanel::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  const AdapterFields f = Fields(device);
  if (f.bus == nullptr || f.text == nullptr) return false;
  // Written back only when changed: a byte the code page cannot show would
  // otherwise be lost, and the USB name field cannot even be retyped. The
  // PRO adapter's address the user typed must be an address or a host name,
  // and is stored as the communication library is to read it.
  const bool changed = m_ebText->GetValue() != FromCodePage(f.text, params::kAdapterTextSize);
  // For the PRO the test runs only on a changed text, so an odd address that was already stored is
  // not refused when the user left it alone. A refused text leaves the block's old address in
  // place.
  if (!m_Shape.pro)
    StoreText(m_ebText, f.text, params::kAdapterTextSize);
  else if (changed && CheckPanelHostAddress(m_ebText))
    GetCtrlHostAddressBuf(m_ebText, f.text, params::kAdapterTextSize);
  // A refused local address skips the whole group: the flags and the port keep their old values
  // too, since Store writes them together. The own address may be null here, which Store accepts.
  if (m_Shape.pro && f.flags != nullptr && f.portNr != nullptr && m_TsInet.CheckLocalAddress())
    m_TsInet.Store(*f.flags, *f.portNr, f.ownAddress);
  StorePanelNumber(m_ebTimeout, &f.bus->lTimeOut, kNonNegativeInt32Range, NumberReading::Trimmed);
  m_Bus.Store(*f.bus, true);
  // The kept code from LoadChoice goes in with the combo box, so a type the list cannot show is
  // not lost by a store.
  f.bus->ConnTyp = StoreChoice(m_cbConn, m_ConnTyp, &GetSelectedConnType);
  // True means that the device has a block, not that every field was taken: a refused field does
  // not stop the ones after it.
  return true;
}

void wDlgAdapterPanel::EnableBusGroup(bool autoDetect, std::int32_t profile) {
  m_Bus.EnableBusGroup(autoDetect, profile);
}

void wDlgAdapterPanel::EnableTsInetGroup(bool on) { m_TsInet.EnableTsInetGroup(on); }

// The automatic detection box was attached as groupOff, so the bus group reads its state itself
// and the event is not needed.
void wDlgAdapterPanel::OnAutodetect(wxCommandEvent&) { m_Bus.OnGroupOff(); }
void wDlgAdapterPanel::OnTsInet(wxCommandEvent&) { m_TsInet.OnTsInet(); }

}  // namespace config
