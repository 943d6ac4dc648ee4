// The panel of the serial PC adapter (device type 7): COM port and the
// serial rates between PC and adapter, single master, PG address,
// time-out, bus rate, highest station address, profile and connection type
// of the block S7_MPI_SER_PARAS. The main window's panel host creates it.
#pragma once

#include <cstdint>

#include "config/frame/kept_value.h"
#include "config/panels/wdlg_bus_panel.h"
#include "params/para_types.h"

class wxCheckBox;
class wxComboBox;
class wxNotebook;
class wxPanel;
class wxTextCtrl;

namespace config {

class wDlgMPI : public wDlgBusPanel {
 public:
  enum {
    ID_NOTEBOOK = 1001,
    ID_PAGE = 1002,
    ID_PORT = 1146,
    ID_MAX_BAUD = 1164,
    ID_MIN_BAUD = 1165,
    ID_SINGLE_MASTER = 1161,
    ID_PG_ADR = 1162,
    ID_TIMEOUT = 1163,
    ID_BAUD = 1133,
    ID_HSA = 1134,
    ID_PROFILE = 1135,
    ID_CONN = 1138,
  };
  static constexpr std::int32_t kDeviceType = params::kS7MpiSer;

  wDlgMPI(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
          const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
          long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgMPI() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

 private:
  wxComboBox* m_cbPort = nullptr;
  wxComboBox* m_cbMaxBaud = nullptr;
  wxComboBox* m_cbMinBaud = nullptr;
  wxCheckBox* m_ckSingleMaster = nullptr;
  wxTextCtrl* m_ebTimeout = nullptr;
  KeptValue m_PortNr, m_MaxBaud, m_MinBaud, m_SingleMaster;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
