// The classic adapter parameter and firmware dialog: reads a first-generation
// or variant-50 adapter's information block and parameters, lets the user
// edit the IP and bus settings, downloads them (with a restart) and new
// firmware. Opened by the classic adapter search dialog and the classic
// adapter panels, which take m_Paras over after the OK button.
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "adapterclients/classic_adapter_protocol.h"
#include "config/model/classic_para_rules.h"
#include "config/frame/bus_para_group.h"

class wxButton;
class wxCheckBox;
class wxComboBox;
class wxProgressDialog;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;

namespace config {

class ProgramData;

// Sees every progress report of a download (done, total) before the
// progress window does; tests watch the transfer with it. Empty: none.
void SetClassicProgressWatch(std::function<void(std::int32_t, std::int32_t)> watch);

class wDlgZVPara : public wxDialog {
 public:
  enum {
    ID_PANEL = 1001,
    ID_FW_GROUP = 1002,
    ID_FW_FILE_LABEL = 1003,
    ID_FW_FILE = 1004,
    ID_SEL_FIRMWARE = 1005,
    ID_FW_VERSION_FILE_LABEL = 1006,
    ID_FW_VERSION_FILE = 1007,
    ID_FW_VERSION_ADAPTER = 1008,
    ID_FW_VERSION_ADAPTER_LABEL = 1009,
    ID_LOAD_FIRMWARE = 1010,
    ID_IP_GROUP = 1011,
    ID_IP_LABEL = 1012,
    ID_MASK_LABEL = 1013,
    ID_GATEWAY_LABEL = 1014,
    ID_IP = 1015,
    ID_MASK = 1016,
    ID_GATEWAY = 1017,
    ID_BUS_GROUP = 1024,
    ID_OWN_ADDRESS_LABEL = 1025,
    ID_HSA_LABEL = 1027,
    ID_PROFILE_LABEL = 1028,
    ID_OWN_ADDRESS = 1029,
    ID_BAUD_LABEL = 1031,
    ID_BAUD = 1032,
    ID_HSA = 1033,
    ID_PROFILE = 1034,
    ID_BUSPARA = 1035,
    ID_SAVE = 1040,
    ID_HELP = 1041,
    ID_DHCP = 1042,
    ID_TIMEOUT_LABEL = 1044,
    ID_TIMEOUT = 1045,
    ID_AUTODETECT = 1046,
    ID_LOAD = 1047,
    ID_OK = 5100,
    ID_CLOSE = 5101,
  };
  // The result after the take-over button: the opener takes m_Paras.
  static constexpr int kResultTakeOver = 5100;

  wDlgZVPara(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
             long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  ~wDlgZVPara() override;

  // Set by the opener before ReadAdapter: the adapter's TCP port (1099, or a
  // panel's remote-maintenance port) and the kinds it accepts.
  std::uint16_t m_Port = adapterclients::classic::kDefaultTcpPort;
  bool m_bOpenedForZV = false;
  bool m_bOpenedForZV50 = false;

  // The parameter record last read from or saved into the adapter; what the
  // opener takes over on kResultTakeOver. Zero until a read succeeded.
  adapterclients::classic::ZVAdapterParas m_Paras{};

  // Reads the information block and parameters of the adapter at the
  // address (network order) on m_Port. True when both reads succeeded and
  // the adapter is of an accepted kind; otherwise the last good record and
  // block stay.
  bool ReadAdapter(std::uint32_t address);

  // The file the user picked in the firmware file dialog.
  void TakePickedFirmwareFile(const wxString& picked);

  const adapterclients::classic::ZVAdapterInfo& Info() const { return m_Info; }
  ClassicKind Kind() const { return m_Kind; }
  const std::string& FirmwarePath() const { return m_FirmwarePath; }

  // The record's contents into the controls, and the controls into the
  // record (false, with a message, when the IP settings are refused).
  void ShowParas();
  bool StoreParas();

 private:
  ProgramData& m_Data;

  void CreateControls();
  void FindFirmwareFile(const std::string& folder);
  void TakeFirmwareFile(const std::string& path);
  void ApplyDhcp(bool on);
  void ApplyAutodetect(bool on);
  ClassicBusChoice ReadBusChoice() const;
  bool CheckIpFields(std::uint32_t (&values)[3]);
  bool AskYesNo(const char* questionKey, const wxString& text);
  bool SaveToAdapter();
  bool DownloadFirmware();
  void BusParameters();

  void OnInitDialog(wxInitDialogEvent& event);
  void OnSelFirmware(wxCommandEvent& event);
  void OnLoadFirmware(wxCommandEvent& event);
  void OnDhcp(wxCommandEvent& event);
  void OnAutodetect(wxCommandEvent& event);
  void OnHsa(wxCommandEvent& event);
  void OnProfile(wxCommandEvent& event);
  void OnBuspara(wxCommandEvent& event);
  void OnSave(wxCommandEvent& event);
  void OnLoad(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnHelp(wxCommandEvent& event);

  adapterclients::classic::ZVAdapterInfo m_Info{};
  ClassicKind m_Kind = ClassicKind::Other;
  bool m_bHaveRecord = false;
  bool m_bDhcpPossible = false;
  bool m_bAutodetectPossible = false;
  // The list values read from the adapter, kept while the list cannot
  // show them and the user picks nothing else.
  std::unique_ptr<BusParaGroup> m_Bus;
  std::string m_FirmwarePath;
  std::uint8_t m_FirmwareHeader[32] = {};

  wxTextCtrl* m_ebFwFile = nullptr;
  wxButton* m_btSelFirmware = nullptr;
  wxTextCtrl* m_ebFwVersionFile = nullptr;
  wxButton* m_btLoadFirmware = nullptr;
  wxTextCtrl* m_ebFwZuvalon = nullptr;
  wxCheckBox* m_ckDhcp = nullptr;
  wxStaticText* m_stTimeout = nullptr;
  wxTextCtrl* m_ebTimeout = nullptr;
  wxTextCtrl* m_ebCurrIpAddress = nullptr;
  wxTextCtrl* m_ebCurrSubnet = nullptr;
  wxTextCtrl* m_ebCurrGateway = nullptr;
  wxCheckBox* m_ckAutodetect = nullptr;
  wxSpinCtrl* m_spOwnAddress = nullptr;
  wxComboBox* m_cbBaud = nullptr;
  wxComboBox* m_cbHSA = nullptr;
  wxComboBox* m_cbProfil = nullptr;
  wxButton* m_btBuspara = nullptr;
  wxButton* m_btClose = nullptr;
  wxButton* m_btOK = nullptr;
  wxButton* m_btSave = nullptr;
  wxButton* m_btLoad = nullptr;
  wxButton* m_btHelp = nullptr;

  wxDECLARE_EVENT_TABLE();
  wxDECLARE_CLASS(wDlgZVPara);
};

}  // namespace config
