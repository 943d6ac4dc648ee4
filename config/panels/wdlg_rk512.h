// The panel of a PLC reached over a serial line with the RK512 procedure
// (device type 15): COM port, rate, time-out, procedure switches, CPU number
// and coupling flag. The main window's panel host creates it.
#pragma once

#include "config/frame/wdlg_base.h"

class wxNotebook;

namespace config {

class wDlgRK512 : public wDlgBase {
 public:
  wDlgRK512(wxWindow* parent, wxWindowID id, const wxString& title,
            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
            long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgRK512() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

  wxNotebook* Notebook() const { return m_Notebook; }

 private:
  void OnSize(wxSizeEvent& event);

  wxNotebook* m_Notebook = nullptr;
  wxWindow* m_Page = nullptr;
  // The coupling flag byte as the last load showed it (the spin control
  // cannot show a value outside 0 to 255; such a value stays unless the
  // user turns the control).
  std::int32_t m_nKMByteShown = 0;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
