// The notebook page "opc_server" that every device-type panel carries last
// in OPC configuration mode: the OPC server's connection monitor of the
// device. The panel base creates, loads and stores it.
#pragma once

#include <wx/panel.h>

#include <cstdint>

class wxCheckBox;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;

namespace config {

class ProgramData;

class wPageOpcServer : public wxPanel {
 public:
  enum {
    ID_PANEL = 1007,
    ID_SETTINGS_BOX = 1023,
    ID_NODELIST = 1024,
    ID_MONITOR_BOX = 1025,
    ID_MONITOR = 1026,
    ID_TIMEOUT_LABEL = 1027,
    ID_TIMEOUT = 1028,
  };

  wPageOpcServer(ProgramData& data, wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = wxBORDER_NONE);
  ~wPageOpcServer() override;

  // False when the device has no entry or no monitor record.
  bool LoadDevice(std::int32_t device);
  // False when the device has no monitor record; a timeout that is no
  // number keeps the stored one.
  bool StoreDevice(std::int32_t device);

 private:
  void CreateControls();

  ProgramData& m_Data;
  wxTextCtrl* m_ebTimeout = nullptr;
  wxStaticText* m_stTimeout = nullptr;
  wxCheckBox* m_ckMonitor = nullptr;
  wxStaticBox* m_pMonitorBox = nullptr;
  wxCheckBox* m_ckNodelist = nullptr;
  wxStaticBox* m_pSettingsBox = nullptr;
  wxPanel* m_pPanel = nullptr;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
