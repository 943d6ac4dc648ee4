// The panel of the PRO and USB adapters (device types 3 and 4), which the
// two panel classes share: one page with the adapter's address or name, the
// PRO's remote maintenance, the station, network and connection groups and
// the adapter buttons, built from one table; the load and store of their
// blocks and the handlers of the bus group. Each panel class gives its
// shape, its block's fields and its adapter buttons' handlers.
#pragma once

#include <cstdint>

#include "config/panels/ts_inet_group.h"
#include "config/panels/wdlg_bus_panel.h"
#include "params/bus_head.h"

class wxButton;
class wxComboBox;
class wxNotebook;
class wxPanel;
class wxTextCtrl;

namespace config {

// Ids of the adapter panels' controls (the same in both).
enum AdapterPanelId {
  kAdapterNotebook = 1002,
  kAdapterPage = 1003,
  kAdapterText = 1005,  // PRO: IP address; USB: adapter name
  kAdapterAutoDetect = 1009,
  kAdapterTimeoutLabel = 1011,
  kAdapterTimeout = 1014,
  kAdapterBaudLabel = 1015,
  kAdapterHsaLabel = 1016,
  kAdapterProfileLabel = 1017,
  kAdapterBaud = 1018,
  kAdapterHsa = 1019,
  kAdapterProfile = 1020,
  kAdapterBusPara = 1021,
  kAdapterPgAdr = 1022,
  kAdapterConnGroup = 1023,
  kAdapterConnLabel = 1024,
  kAdapterConn = 1026,
  kAdapterSearch = 1027,
  kAdapterProperties = 1028,
  kAdapterAdvancedPpi = 1029,
  kAdapterWeb = 1030,  // PRO only, as the remote-maintenance controls
  kAdapterTsInet = 1034,
  kAdapterTsInetPortLabel = 1035,
  kAdapterTsInetPort = 1036,
  kAdapterLocalAddressLabel = 1038,
  kAdapterLocalAddress = 1039,
};

struct AdapterPanelShape {
  std::int32_t deviceType;
  const char* pageKey;
  bool pro;  // remote maintenance and the web button; else the USB name, fixed
};

// The fields of a device's block that the adapter panels edit.
struct AdapterFields {
  params::BusHead* bus = nullptr;
  char* text = nullptr;  // Address or USBName, kAdapterTextSize bytes
  std::uint32_t* flags = nullptr;        // PRO only
  std::uint16_t* portNr = nullptr;       // PRO only
  std::uint32_t* ownAddress = nullptr;   // PRO only
};

class wDlgAdapterPanel : public wDlgBusPanel {
 public:
  ~wDlgAdapterPanel() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

  // Disables the network group while automatic detection is on; Advanced
  // PPI only in the PPI profile.
  void EnableBusGroup(bool autoDetect, std::int32_t profile);
  void EnableTsInetGroup(bool on);

 protected:
  wDlgAdapterPanel(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style, const AdapterPanelShape& shape);

  // The block of the device; all null for a bad index.
  virtual AdapterFields Fields(std::int32_t device) = 0;

  wxTextCtrl* AdapterText() const { return m_ebText; }
  TsInetGroup& TsInet() { return m_TsInet; }

 private:
  void OnAutodetect(wxCommandEvent& event);
  void OnTsInet(wxCommandEvent& event);

  AdapterPanelShape m_Shape;
  wxTextCtrl* m_ebText = nullptr;
  wxTextCtrl* m_ebTimeout = nullptr;
  TsInetGroup m_TsInet;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
