// The panel of the classic Ethernet adapters, which wDlgZV (first
// generation) and wDlgZV50 (variant 50) share: one page with the adapter's
// address, the keep-stored box, the remote maintenance, the station, network
// and connection groups and the search and properties buttons, built from
// one table over each class's control ids; the load and store of the block
// S7_ZV_PARAS and the handlers. Each class gives its ids and event table.
#pragma once

#include <cstdint>

#include "adapterclients/classic_adapter_protocol.h"
#include "config/frame/kept_value.h"
#include "config/panels/ts_inet_group.h"
#include "config/panels/wdlg_bus_panel.h"
#include "params/adapter_blocks.h"

class wxButton;
class wxCheckBox;
class wxComboBox;
class wxNotebook;
class wxPanel;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;

namespace config {

// The page's controls in table (and tab) order.
enum ZvRole {
  kZvLocalGroup,
  kZvIpLabel,
  kZvAddress,
  kZvFlashParas,
  kZvTsInet,
  kZvTsInetPortLabel,
  kZvTsInetPort,
  kZvStationGroup,
  kZvSecondBox,  // wDlgZV: the single-master box; wDlgZV50: automatic detection
  kZvPgLabel,
  kZvPgAdr,
  kZvTimeoutLabel,
  kZvTimeout,
  kZvNetGroup,
  kZvBaudLabel,
  kZvBaud,
  kZvHsaLabel,
  kZvHsa,
  kZvProfileLabel,
  kZvProfile,
  kZvAdvancedPpi,
  kZvBusPara,
  kZvConnGroup,
  kZvConnLabel,
  kZvConn,
  kZvProperties,
  kZvSearch,
  kZvRoleCount
};

struct ZvPanelShape {
  std::int32_t deviceType;
  bool variant50;  // automatic detection instead of the single-master box
  const char* pageKey;
  int notebookId;
  int pageId;
  int ids[kZvRoleCount];  // by ZvRole; wxID_ANY where the control has none
};

class wDlgZVClassic : public wDlgBusPanel {
 public:
  ~wDlgZVClassic() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

  // The parameters read from the adapter, confirmed in its properties
  // dialog: address, station and bus values and the held timing; nothing
  // reaches the block before the next store.
  void TakeOverAdapterParas(const adapterclients::classic::ZVAdapterParas& record);

 protected:
  wDlgZVClassic(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                const wxSize& size, long style, const ZvPanelShape& shape);

  // Handlers, entered in each class's event table under its own ids (with
  // the bus panel's size, connection-type and bus group handlers).
  void OnSearch(wxCommandEvent& event);
  void OnProperties(wxCommandEvent& event);
  void OnAutodetect(wxCommandEvent& event);
  void OnTsInet(wxCommandEvent& event);
  void OnFlashParas(wxCommandEvent& event);

 private:
  wxWindow* Ctrl(ZvRole role) const { return m_Ctrls[role]; }
  bool AutoDetectTicked() const;
  // What the keep-stored box (and automatic detection) lock.
  void EnableFlashParas(bool keep, bool autoDetect, std::int32_t profile);

  ZvPanelShape m_Shape;
  wxWindow* m_Ctrls[kZvRoleCount] = {};
  wxTextCtrl* m_ebIPAddress = nullptr;
  wxCheckBox* m_ckFlashParas = nullptr;
  wxCheckBox* m_ckSecond = nullptr;
  wxTextCtrl* m_ebTimeout = nullptr;
  TsInetGroup m_TsInet;
  KeptValue m_FlashParas;
};

}  // namespace config
