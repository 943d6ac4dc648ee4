// The teleservice target page: number to dial, access protection and call
// back number of the remote station. Both teleservice panels put it in their
// notebook as the fourth page and load and store it from their own block.
#pragma once

#include <wx/panel.h>

#include "config/frame/kept_value.h"
#include "params/teleservice_blocks.h"

class wxCheckBox;
class wxTextCtrl;

namespace config {

class wPageTS4 : public wxPanel {
 public:
  enum {
    ID_INNER = 1007,
    ID_COUNTRY_CODE = 1099,
    ID_AREA_CODE = 1100,
    ID_LOCAL_NUMBER = 1101,
    ID_USER = 1105,
    ID_PASSWORD = 1106,
    ID_CALLBACK_NUMBER = 1109,
    ID_USE_CALLBACK = 1110,
  };
  wPageTS4(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
           const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
  ~wPageTS4() override;

  // The owning panel's last load and store steps, over its block's numbers.
  void LoadNumbers(const params::TeleserviceNumbers& numbers);
  void StoreNumbers(params::TeleserviceNumbers& numbers);

  wxTextCtrl* m_ebCountryCode = nullptr;
  wxTextCtrl* m_ebAreaCode = nullptr;
  wxTextCtrl* m_ebLocalNumber = nullptr;
  wxTextCtrl* m_ebUsername = nullptr;
  wxTextCtrl* m_ebPassword = nullptr;
  wxTextCtrl* m_ebCallbackNumber = nullptr;
  wxCheckBox* m_ckUseCallbackNumber = nullptr;

 private:
  void CreateControls();
  void OnSize(wxSizeEvent& event);

  wxPanel* m_Inner = nullptr;
  KeptValue m_UseCallBackNo;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
