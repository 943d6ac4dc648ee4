// The search dialog of the PRO adapters: finds them on the PC's networks,
// lists them, opens the parameter dialog of one (or of a typed address) and
// hands the chosen address back. The PRO adapter panel opens it modally;
// the PRO adapter start mode opens it as the program's only window. The
// classic search dialog derives from it and shares its operations.
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "adapterclients/classic_adapter_protocol.h"
#include "adapterclients/pro_adapter_protocol.h"

class wxButton;
class wxCheckBox;
class wxListCtrl;
class wxListEvent;
class wxPanel;
class wxTextCtrl;

namespace config {

class ProgramData;
class ProgramOptions;

class wDlgZVProSearch : public wxDialog {
 public:
  enum {
    ID_PANEL = 1006,
    ID_LIST = 1017,
    ID_USE_THIS_ADDRESS = 1025,
    ID_THIS_ADDRESS = 1026,
    ID_CLOSE = 5101,
    ID_TAKE = 5100,
    ID_SEARCH = 1020,
    ID_SET = 1021,
    ID_HELP = 5009,
  };
  // ShowModal's results: the address was taken, or the close button.
  static constexpr int kResultTake = ID_TAKE;
  static constexpr int kResultClose = ID_CLOSE;

  wDlgZVProSearch(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                  long style = wxDEFAULT_DIALOG_STYLE);
  ~wDlgZVProSearch() override;

  // The address taken ("a.b.c.d"); empty until then.
  wxString m_SelectedAddress;

  void EnableTakeButton(bool wanted);
  void EnablePropertiesButton(bool wanted);
  void EnableSearchButton(bool wanted);
  void SearchProAdapters();
  void SearchClassicAdapters();
  void OpenProProperties();
  void OpenClassicProperties();
  void TakeAddress();
  void OnUseThisAddress();

  // The records of the last search; a row's item data indexes them.
  const std::vector<adapterclients::pro::ProAdapterRecord>& ProResults() const { return m_ProResults; }
  const std::vector<adapterclients::classic::ClassicAdapterRecord>& ClassicResults() const {
    return m_ClassicResults;
  }

 protected:
  // The program's options; null before the start has read them.
  const ProgramOptions* Options() const;
  // The start mode this dialog's class is the window of.
  virtual bool IsOwnStartMode() const;
  // The classic kinds listed: "ZV-" and "ZV5" type texts.
  virtual std::pair<bool, bool> AllowedKinds() const;
  void SetUpWindow(bool startMode);
  void SetupProColumns();
  void SetupClassicColumns();
  void CloseOrEnd();
  bool UsesTypedAddress() const;
  bool HasSelectedRow() const;
  // The record of the selected row's item data; null without a selection
  // or for an index outside the last results.
  const adapterclients::pro::ProAdapterRecord* SelectedProRecord() const;
  const adapterclients::classic::ClassicAdapterRecord* SelectedClassicRecord() const;
  // The typed address with its port (defaultPort when none or 0); false
  // after telling the user that it is not an address.
  bool ReadTypedAddress(std::uint16_t defaultPort, std::uint32_t& address, std::uint16_t& port);
  // Reads the classic adapter at the address and shows its parameter dialog.
  void OpenClassicPara(std::uint32_t address, std::uint16_t port);

  void OnInitSearch(wxInitDialogEvent& event);
  void OnCloseButton(wxCommandEvent& event);
  void OnHelp(wxCommandEvent& event);
  void OnSet(wxCommandEvent& event);
  void OnSearch(wxCommandEvent& event);
  void OnTake(wxCommandEvent& event);
  void OnRowActivated(wxListEvent& event);
  void OnRowSelected(wxListEvent& event);
  void OnRowDeselected(wxListEvent& event);
  void OnUseThisAddressClicked(wxCommandEvent& event);

  wxPanel* m_Panel = nullptr;
  wxListCtrl* m_List = nullptr;
  wxCheckBox* m_ckUseThisAddress = nullptr;
  wxTextCtrl* m_ebUseThisAddress = nullptr;
  wxButton* m_btClose = nullptr;
  wxButton* m_btOK = nullptr;
  wxButton* m_btSearch = nullptr;
  wxButton* m_btSet = nullptr;
  wxButton* m_btHelp = nullptr;

  std::vector<adapterclients::pro::ProAdapterRecord> m_ProResults;
  std::vector<adapterclients::classic::ClassicAdapterRecord> m_ClassicResults;

 private:
  ProgramData& m_Data;

  void Build();
  void SetColumns(const char* const* headers, const int* widths, int count);
  void WipeProResults();
  void BeginSearch();
  void EndSearch();
  void AppendRow(long data, const wxString* texts, int count);
  int ScanTimeMs() const;

  wxDECLARE_EVENT_TABLE();
  wxDECLARE_CLASS(wDlgZVProSearch);
};

}  // namespace config
