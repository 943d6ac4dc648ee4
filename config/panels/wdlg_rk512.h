// The panel of a PLC reached over a serial line with the RK512 procedure
// (device type 15): COM port, rate, time-out, procedure switches, CPU number
// and coupling flag. The main window's panel host creates it.
#pragma once

#include <cstdint>

#include "config/frame/wdlg_base.h"
#include "config/frame/kept_value.h"
#include "params/para_types.h"

class wxNotebook;
class wxPanel;

namespace config {

class wDlgRK512 : public wDlgBase {
 public:
  enum {
    ID_NOTEBOOK = 1001,
    ID_PAGE = 1002,
    ID_PORT = 1015,
    ID_BAUD = 1017,
    ID_TIMEOUT = 1023,
    ID_HIGH_PRIO = 1024,
    ID_CHECKSUM = 1025,
    ID_CPU = 1031,
    ID_FLAG_BYTE = 1034,
    ID_FLAG_BIT = 1036,
  };
  static constexpr std::int32_t kDeviceType = params::kRk;

  wDlgRK512(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
            long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgRK512() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

 private:
  void OnSize(wxSizeEvent& event);

  wxNotebook* m_Notebook = nullptr;
  wxPanel* m_Page = nullptr;
  KeptValue m_PortNr, m_Baud, m_CpuNr, m_KMBit, m_HighPrio, m_UseBcc;
  // The spin control cannot show a flag byte outside 0 to 255.
  KeptValue m_KMByte;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
