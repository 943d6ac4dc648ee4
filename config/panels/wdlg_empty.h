// The panel of every device type that has no parameters of its own (and of
// a type the program does not offer): one line saying so, the base's load
// and store. The main window's panel host shows it.
#pragma once

#include "config/frame/wdlg_base.h"

class wxStaticText;

namespace config {

class wDlgEmpty : public wDlgBase {
 public:
  wDlgEmpty(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
            long style = wxTAB_TRAVERSAL | wxNO_BORDER);
  ~wDlgEmpty() override;

 private:
  wxStaticText* m_stNone = nullptr;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
