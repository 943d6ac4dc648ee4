// The panel of an S5 PLC reached over its programming port with AS511
// (device type 14): COM port and time-out. The main window's panel host
// creates it.
#pragma once

#include "config/frame/wdlg_base.h"

class wxNotebook;

namespace config {

class wDlgS5As511 : public wDlgBase {
 public:
  wDlgS5As511(wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgS5As511() override;

  bool LoadDevice(std::int32_t device) override;
  bool StoreDevice(std::int32_t device) override;

  wxNotebook* Notebook() const { return m_Notebook; }

 private:
  void OnSize(wxSizeEvent& event);

  wxNotebook* m_Notebook = nullptr;
  wxWindow* m_Page = nullptr;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
