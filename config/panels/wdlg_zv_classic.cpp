#include "config/panels/wdlg_zv_classic.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <initializer_list>
#include <vector>

#include "config/frame/field_refusal.h"
#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/frame/wx_texts.h"
#include "config/frame/panel_build.h"
#include "config/frame/panel_texts.h"
#include "config/model/bus_panel_rules.h"

namespace config {
namespace {

using K = PanelCtrlKind;
using namespace panel_layout;

constexpr int kNearFieldX = 130;  // a field beside a short label
constexpr int kSecondLabelX = 270;
constexpr int kSecondFieldX = 350;
constexpr int kPortFieldX = 362;  // beside the longer port label
constexpr int kButtonWidth = 200;
constexpr int kSecondButtonX = kGroupX + kGroupWidth - kButtonWidth;
constexpr int kRow = 24;
constexpr int kCheckRow = 20;  // a row with a check box alone
constexpr int kLabelDrop = 6;
constexpr int kGroupTop = 15;    // from a group's top to its first row
constexpr int kGroupBottom = 4;  // below a group's last row
constexpr int kGroupGap = 2;

// A table row by role: the control gets the role's id of the shape.
struct RoleCtrl {
  ZvRole role;
  PanelCtrlKind kind;
  const char* name;
  const char* label;
  int x, y, w, h;
};

// The page's table for the shape, each control with its role (some
// controls have no id to find them by).
struct PageTableRows {
  std::vector<PanelCtrl> ctrls;
  std::vector<ZvRole> roles;  // the role of ctrls[i]
};

PageTableRows PageTable(const ZvPanelShape& s) {
  PageTableRows t;
  int y = kGroupGap;
  auto id = [&s](ZvRole role) { return s.ids[role]; };
  // A group of rows, of which `checkRows` hold a check box alone.
  auto group = [&](ZvRole role, const char* key, int rows, int checkRows) {
    t.ctrls.push_back({id(role), K::Group, "groupBox", key, kGroupX, y, kGroupWidth,
                       kGroupTop + rows * kRow - checkRows * (kRow - kCheckRow) + kGroupBottom});
    t.roles.push_back(role);
    y += kGroupTop;
  };
  // One row of controls, each with the role whose id it has; a label sits
  // a little lower than a field.
  auto row = [&](std::initializer_list<RoleCtrl> ctrls) {
    for (const RoleCtrl& r : ctrls) {
      t.ctrls.push_back({id(r.role), r.kind, r.name, r.label, r.x,
                         r.kind == K::Label ? y + kLabelDrop : y, r.w, r.h});
      t.roles.push_back(r.role);
    }
    y += ctrls.size() == 1 && ctrls.begin()->kind == K::Check ? kCheckRow : kRow;
  };
  auto end = [&] { y += kGroupBottom + kGroupGap; };

  group(kZvLocalGroup, "lokaler_anschluss", 3, 1);
  row({{kZvIpLabel, K::Label, nullptr, "zuvalon_ip_adresse", kLabelX, 0, 0, 0},
       {kZvAddress, K::Text, "m_ebIPAddress", nullptr, kFieldX, 0, kComboWidth, 0}});
  row({{kZvFlashParas, K::Check, "m_ckFlashParas", "im_zuvalon_gespeicherte_parameter_beibehalten",
        kLabelX, 0, 0, 0}});
  row({{kZvTsInet, K::Check, "m_ckTsInet", "internet_fernwartung", kLabelX, 0, 0, 0},
       {kZvTsInetPortLabel, K::Label, "m_stTsInetPort", "portnummer", kSecondLabelX, 0, 0, 0},
       {kZvTsInetPort, K::Text, "m_ebTsInetPort", nullptr, kPortFieldX, 0, kShortWidth, 0}});
  end();

  group(kZvStationGroup, "stationsbezogen", 2, 1);
  if (s.variant50)
    row({{kZvSecondBox, K::Check, "m_ckAutodetect",
          "automatische_erkennung_der_netzbezogenen_parameter", kLabelX, 0, 0, 0}});
  else
    row({{kZvSecondBox, K::Check, "m_ckSingleMaster", "pg_pc_ist_einziger_master_am_bus", kLabelX,
          0, 0, 0}});
  row({{kZvPgLabel, K::Label, nullptr, "pg_adresse", kLabelX, 0, 0, 0},
       {kZvPgAdr, K::Spin, nullptr, nullptr, kNearFieldX, 0, kSpinWidth, 0},
       {kZvTimeoutLabel, K::Label, nullptr, "timeout", kSecondLabelX, 0, 0, 0},
       {kZvTimeout, K::NumericText, "m_ebTimeout", nullptr, kSecondFieldX, 0, kShortWidth, 0}});
  end();

  group(kZvNetGroup, "netzbezogen", 4, 0);
  row({{kZvBaudLabel, K::Label, "m_stBaud", "uebertragungsgeschwindigkeit", kLabelX, 0, 0, 0},
       {kZvBaud, K::Combo, "m_cbBaud", nullptr, kFieldX, 0, kComboWidth, 0}});
  row({{kZvHsaLabel, K::Label, "m_stHSA", "hoechste_teilnehmeradresse", kLabelX, 0, 0, 0},
       {kZvHsa, K::Combo, "m_cbHSA", nullptr, kFieldX, 0, kComboWidth, 0}});
  row({{kZvProfileLabel, K::Label, "m_stProfil", "profil", kLabelX, 0, 0, 0},
       {kZvProfile, K::Combo, "m_cbProfil", nullptr, kFieldX, 0, kComboWidth, 0}});
  row({{kZvAdvancedPpi, K::Check, "m_ckAdvancedPPI", "advanced_ppi", kLabelX, 0, 0, 0},
       {kZvBusPara, K::Button, "m_btBuspara", "busparameter", kFieldX, 0, kComboWidth, 0}});
  end();

  group(kZvConnGroup, "verbindungsbezogen", 1, 0);
  row({{kZvConnLabel, K::Label, nullptr, "verbindungsart", kLabelX, 0, 0, 0},
       {kZvConn, K::Combo, "m_cbConn", nullptr, kFieldX, 0, kComboWidth, 0}});
  end();

  row({{kZvProperties, K::Button, "m_btZuvalonPara", "zuvalon_parametrieren", kGroupX, 0,
        kButtonWidth, 0},
       {kZvSearch, K::Button, "m_btZuvalonSearch", "zuvalons_suchen", kSecondButtonX, 0,
        kButtonWidth, 0}});
  return t;
}

}  // namespace

wDlgZVClassic::wDlgZVClassic(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& pos, const wxSize& size, long style,
                             const ZvPanelShape& shape)
    : wDlgBusPanel(data, parent, id, title, pos, size, style, shape.deviceType), m_Shape(shape) {
  PanelBuild build(*this);
  m_Notebook = build.Notebook(m_Shape.notebookId, size);
  m_Page = build.Page(m_Shape.pageId, m_Shape.pageKey);
  const PageTableRows table = PageTable(m_Shape);
  // Some controls have no id of their own: each is kept under its role.
  const std::vector<wxWindow*> created =
      build.Controls(m_Page, table.ctrls.data(), table.ctrls.size());
  for (std::size_t i = 0; i < created.size() && i < table.roles.size(); ++i)
    m_Ctrls[table.roles[i]] = created[i];
  build.Finish(size);

  m_ebIPAddress = dynamic_cast<wxTextCtrl*>(Ctrl(kZvAddress));
  m_ckFlashParas = dynamic_cast<wxCheckBox*>(Ctrl(kZvFlashParas));
  m_ckSecond = dynamic_cast<wxCheckBox*>(Ctrl(kZvSecondBox));
  m_ebTimeout = dynamic_cast<wxTextCtrl*>(Ctrl(kZvTimeout));
  m_cbConn = dynamic_cast<wxComboBox*>(Ctrl(kZvConn));

  BusGroupCtrls bus;
  bus.baud = dynamic_cast<wxComboBox*>(Ctrl(kZvBaud));
  bus.hsa = dynamic_cast<wxComboBox*>(Ctrl(kZvHsa));
  bus.pgAdr = dynamic_cast<wxSpinCtrl*>(Ctrl(kZvPgAdr));
  bus.profile = dynamic_cast<wxComboBox*>(Ctrl(kZvProfile));
  bus.advancedPpi = dynamic_cast<wxCheckBox*>(Ctrl(kZvAdvancedPpi));
  bus.busPara = dynamic_cast<wxButton*>(Ctrl(kZvBusPara));
  // The network group follows the lock; the PG address (and the automatic
  // detection) follow the keep-stored box alone, see EnableFlashParas.
  for (ZvRole r : {kZvNetGroup, kZvBaudLabel, kZvBaud, kZvHsaLabel, kZvHsa, kZvProfileLabel,
                   kZvProfile, kZvBusPara})
    bus.together.push_back(Ctrl(r));
  m_Bus.Attach(bus);
  m_TsInet.Attach(m_Data, {dynamic_cast<wxCheckBox*>(Ctrl(kZvTsInet)), Ctrl(kZvTsInetPortLabel),
                   dynamic_cast<wxTextCtrl*>(Ctrl(kZvTsInetPort))});

  m_Bus.FillLists();
  FillPanelConnTypeCombo(m_Data, m_cbConn);
}

wDlgZVClassic::~wDlgZVClassic() = default;

bool wDlgZVClassic::AutoDetectTicked() const {
  return m_Shape.variant50 && m_ckSecond != nullptr && m_ckSecond->GetValue();
}

bool wDlgZVClassic::LoadDevice(std::int32_t device) {
  wDlgBase::LoadDevice(device);
  DeviceEntry* entry = PanelDeviceEntry(device);
  if (entry == nullptr) return false;
  const params::S7_ZV_PARAS& block = m_Shape.variant50 ? entry->block17 : entry->block2;
  ShowBoundedText(m_ebIPAddress, block.Address, sizeof block.Address);
  LoadCheck(m_ckFlashParas, m_FlashParas, block.Bus.UseFlashParas);
  m_TsInet.Load(block.Flags, block.PortNr, kNoOwnAddress);
  SetCheckBox(m_ckSecond, ClassicSecondBoxTicked(m_Shape.variant50, block.Bus.BusFlags) ? 1 : 0);
  SetCtrlLong(m_ebTimeout, block.Bus.lTimeOut);
  // The group shows the stored rate of the stored profile; a rate or profile
  // the lists lack stays unselected and is written back as it was. The
  // variant-50 panel too: turning such a rate into its profile's default
  // here would change a device merely by showing it.
  m_Bus.Load(block.Bus);
  LoadChoice(m_cbConn, m_ConnTyp, block.Bus.ConnTyp, &SelectConnType, &GetSelectedConnType);
  EnableFlashParas(m_ckFlashParas->GetValue(), AutoDetectTicked(), block.Bus.Profil);
  m_TsInet.EnableTsInetGroup((block.Flags & kTsInetFlag) != 0);
  ShowListPages(IsKnownConnType(block.Bus.ConnTyp));
  return true;
}

bool wDlgZVClassic::StoreDevice(std::int32_t device) {
  wDlgBase::StoreDevice(device);
  DeviceEntry* entry = PanelDeviceEntry(device);
  if (entry == nullptr) return false;
  params::S7_ZV_PARAS& block = m_Shape.variant50 ? entry->block17 : entry->block2;
  // The address typed must be an address or a host name, and is stored as
  // the communication library is to read it; an untouched one is kept as
  // the file holds it.
  if (m_ebIPAddress->GetValue() != FromCodePage(block.Address, sizeof block.Address) &&
      CheckPanelHostAddress(m_ebIPAddress))
    GetCtrlHostAddressBuf(m_ebIPAddress, block.Address, sizeof block.Address);
  const std::int32_t keep = StoreCheck(m_ckFlashParas, m_FlashParas);
  m_TsInet.Store(block.Flags, block.PortNr, nullptr);
  if (m_ckSecond != nullptr)
    block.Bus.BusFlags =
        ClassicSecondBoxStored(m_Shape.variant50, block.Bus.BusFlags, m_ckSecond->GetValue());
  StorePanelNumber(m_ebTimeout, &block.Bus.lTimeOut, kNonNegativeInt32Range,
                   NumberReading::Trimmed);
  m_Bus.Store(block.Bus, true);
  block.Bus.UseFlashParas = keep;
  block.Bus.ConnTyp = StoreChoice(m_cbConn, m_ConnTyp, &GetSelectedConnType);
  return true;
}

void wDlgZVClassic::EnableFlashParas(bool keep, bool autoDetect, std::int32_t profile) {
  const ClassicEnabling e = ClassicFlashParasEnabling(m_Shape.variant50, keep, autoDetect);
  for (ZvRole r : {kZvPgLabel, kZvPgAdr})
    if (Ctrl(r) != nullptr) Ctrl(r)->Enable(e.pgAddress);
  if (m_ckSecond != nullptr) m_ckSecond->Enable(e.secondBox);
  m_Bus.EnableBusGroup(e.busGroupLocked, profile);
}

void wDlgZVClassic::TakeOverAdapterParas(const adapterclients::classic::ZVAdapterParas& record) {
  SetCtrlIpAddress(m_ebIPAddress, record.address);
  m_Bus.SetUserBusPara(HeldSetFromAdapter(record.busBlock, m_Bus.UserBusPara()));
  const bool autoDetect = AdapterAutoDetect(record.busBlock);
  if (m_Shape.variant50) SetCheckBox(m_ckSecond, autoDetect ? 1 : 0);
  // The adapter's values as it reported them: one its lists lack shows no
  // choice and is stored as reported.
  m_Bus.TakeOver(record.hsa, record.fdlAddress, static_cast<std::int32_t>(record.bitRate),
                 record.busProfile);
  const bool keep = m_ckFlashParas->GetValue();
  if (m_Shape.variant50) EnableFlashParas(keep, autoDetect, record.busProfile);
  if (Ctrl(kZvAdvancedPpi) != nullptr)
    Ctrl(kZvAdvancedPpi)->Enable(
        ClassicTakeOverAdvancedPpi(m_Shape.variant50, keep, autoDetect, record.busProfile));
}


void wDlgZVClassic::OnAutodetect(wxCommandEvent&) {
  m_Bus.EnableBusGroup(AutoDetectTicked(), m_Bus.Profile());
}

void wDlgZVClassic::OnFlashParas(wxCommandEvent&) {
  EnableFlashParas(m_ckFlashParas->GetValue(), AutoDetectTicked(), m_Bus.Profile());
}

void wDlgZVClassic::OnTsInet(wxCommandEvent&) { m_TsInet.OnTsInet(); }

void wDlgZVClassic::OnSearch(wxCommandEvent&) {
  wxString address;
  if (m_Data.Openers().SearchClassicAdapter(this, m_Shape.variant50, &address))
    SetCtrlValue(m_ebIPAddress, address);
}

void wDlgZVClassic::OnProperties(wxCommandEvent&) {
  // The adapter the device reaches: the host text read as the communication
  // library reads it; 0.0.0.0, which the read then tries like any other,
  // when it reaches none.
  DeviceEntry* entry = PanelDeviceEntry(Device());
  const char* stored = nullptr;
  if (entry != nullptr) stored = m_Shape.variant50 ? entry->block17.Address : entry->block2.Address;
  std::uint32_t address = 0;  // network order, as the record holds it
  if (!GetCtrlReachedAddress(m_ebIPAddress, stored, params::kAdapterTextSize, &address)) address = 0;
  adapterclients::classic::ZVAdapterParas paras{};
  if (m_Data.Openers().EditClassicAdapter(this, address, m_TsInet.PropertiesPort(kClassicParaPort),
                                          m_Shape.variant50, &paras))
    TakeOverAdapterParas(paras);
}

}  // namespace config
