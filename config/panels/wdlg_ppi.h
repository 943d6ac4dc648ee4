// The panel of the PPI device (type 12, S7-200 over a serial port): COM
// port, PG address, time-out, bit rate and highest station address of the
// block S7_PPI_PARAS. The main window's panel host creates it.
#pragma once

#include <cstdint>

#include "config/frame/wdlg_base.h"
#include "config/frame/bus_para_group.h"
#include "config/frame/kept_value.h"
#include "params/para_types.h"

class wxComboBox;
class wxNotebook;
class wxPanel;
class wxTextCtrl;

namespace config {

class wDlgPPI : public wDlgBase {
 public:
  enum {
    ID_NOTEBOOK = 1001,
    ID_PAGE = 1002,
    ID_PORT = 1146,
    ID_PG_ADR = 1162,
    ID_TIMEOUT = 1163,
    ID_BAUD = 1133,
    ID_HSA = 1134,
  };
  static constexpr std::int32_t kDeviceType = params::kS7Ppi;

  wDlgPPI(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
          const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
          long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgPPI() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

 private:
  void OnSize(wxSizeEvent& event);
  void OnHsa(wxCommandEvent& event);

  wxNotebook* m_Notebook = nullptr;
  wxPanel* m_Page = nullptr;
  wxComboBox* m_cbPort = nullptr;
  wxTextCtrl* m_ebTimeout = nullptr;
  BusParaGroup m_Bus;
  KeptValue m_PortNr;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
