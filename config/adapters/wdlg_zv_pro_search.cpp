/*
 * Searches the network for PRO or classic adapters, lists them and opens the parameter dialogs for
 * the selected one or for a typed address. A search fills a result vector, and each row carries
 * its record's index there as item data, through which the selection leads back to the record. The
 * address check box switches between working from the list and working from the typed address, and
 * the button states follow from it, the selection and the program's start mode. A changed adapter
 * leads to a new search, which replaces results and rows. Taking a row stores its address for the
 * opener.
 */
#include "config/adapters/wdlg_zv_pro_search.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/iconbndl.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cmath>
#include <cstring>

#include "adapterclients/adapter_transport.h"
#include "adapterclients/classic_adapter_api.h"
#include "adapterclients/pro_adapter_api.h"
#include "config/model/adapter_rows.h"
#include "config/adapters/classic_client_use.h"
#include "config/adapters/pro_client_use.h"
#include "config/adapters/wdlg_zv_adr.h"
#include "config/adapters/wdlg_zv_para.h"
#include "config/adapters/wdlg_zv_pro_para.h"
#include "config/adapters/zv_pro_error_text.h"
#include "config/frame/control_functions.h"
#include "config/model/program_options.h"
#include "config/frame/program_data.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"

#ifndef __WXMSW__
#include "config/frame/window_icon.xpm"
#endif

namespace config {

wxIMPLEMENT_CLASS(wDlgZVProSearch, wxDialog);

namespace {

namespace pro = adapterclients::pro;
namespace classic = adapterclients::classic;

constexpr int kHelpPage = 0;
constexpr wxWindowID kChildId = 1;
constexpr long kChildStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
constexpr const char* kClassicTitle = "zuvalon_eigenschaften";
constexpr long kNoRow = -1;

// Layout (pixels, text rows stretched by the toolkit's field height).
constexpr int kMargin = 10;
constexpr int kListWidth = 620;
constexpr int kListHeight = 220;
constexpr int kRowGap = 8;
constexpr int kFieldHeight = 24;
constexpr int kAddressWidth = 200;
constexpr int kButtonWidth = 110;
constexpr int kButtonGap = 8;
// TakeAddress reads one fixed column whichever table is shown, so both tables must keep the
// address at the same index, which is 3 here and in the classic headers. The widths are only
// minimums.
constexpr int kProColumnWidths[kProColumnCount] = {130, 150, 100, 110, 120};
constexpr int kClassicColumnWidths[kClassicColumnCount] = {130, 200, 100, 120};
constexpr const char* kProHeaders[kProColumnCount] = {
    "zvpro_listhdr_macadr", "zvpro_listhdr_name", "zvpro_listhdr_serial", "zvpro_listhdr_ipadr",
    "zvpro_listhdr_type"};
constexpr const char* kClassicHeaders[kClassicColumnCount] = {
    "zvpro_listhdr_macadr", "zv_listhdr_type", "zvpro_listhdr_serial", "zvpro_listhdr_ipadr"};

// Missing options count as no start mode, so the dialog then behaves as one opened from the
// program.
bool InAnyStartMode(const ProgramOptions* options) {
  return options != nullptr && (options->IsZVConfig() || options->IsZVProConfig());
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgZVProSearch, wxDialog)
  EVT_BUTTON(wDlgZVProSearch::ID_CLOSE, wDlgZVProSearch::OnCloseButton)
  EVT_BUTTON(wDlgZVProSearch::ID_HELP, wDlgZVProSearch::OnHelp)
  EVT_INIT_DIALOG(wDlgZVProSearch::OnInitSearch)
  EVT_BUTTON(wDlgZVProSearch::ID_SET, wDlgZVProSearch::OnSet)
  EVT_BUTTON(wDlgZVProSearch::ID_SEARCH, wDlgZVProSearch::OnSearch)
  EVT_BUTTON(wDlgZVProSearch::ID_TAKE, wDlgZVProSearch::OnTake)
  EVT_LIST_ITEM_ACTIVATED(wDlgZVProSearch::ID_LIST, wDlgZVProSearch::OnRowActivated)
  EVT_LIST_ITEM_SELECTED(wDlgZVProSearch::ID_LIST, wDlgZVProSearch::OnRowSelected)
  EVT_LIST_ITEM_DESELECTED(wDlgZVProSearch::ID_LIST, wDlgZVProSearch::OnRowDeselected)
  EVT_CHECKBOX(wDlgZVProSearch::ID_USE_THIS_ADDRESS, wDlgZVProSearch::OnUseThisAddressClicked)
wxEND_EVENT_TABLE()
// clang-format on

wDlgZVProSearch::wDlgZVProSearch(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog"), m_Data(data) {
  Bind(wxEVT_CLOSE_WINDOW, &config::OnCloseWindow);
  // The controls must exist before the calls below, which fill the list, set button states and
  // read the check box without testing the pointers.
  Build();
  SetTitle(Tr("angeschlossene_zuvalons_pro"));
  SetupProColumns();
  const ProgramOptions* options = Options();
  SetUpWindow(options != nullptr && options->IsZVProConfig());
  OnUseThisAddress();
}

wDlgZVProSearch::~wDlgZVProSearch() { WipeProResults(); }

const ProgramOptions* wDlgZVProSearch::Options() const { return m_Data.Options(); }

void wDlgZVProSearch::WipeProResults() {
  // The adapters' reports may carry their passwords: none stays behind in
  // memory once the results are replaced or the dialog is gone.
  for (auto& record : m_ProResults)
    adapterclients::WipeBytes(record.password, sizeof record.password);
  // Clearing alone would only end the records' lifetime and leave their bytes in the heap, so the
  // overwriting has to come first.
  m_ProResults.clear();
}

void wDlgZVProSearch::Build() {
  m_Panel = new wxPanel(this, ID_PANEL, wxPoint(0, 0), wxDefaultSize,
                        wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  const double scale = FieldHeightScale(m_Panel, kFieldHeight);
  // Text rows grow with the font while the list and the gaps keep their size. With a scale of 1.25
  // a row is 30 pixels: the check box sits at 10 + 220 + 8 = 238, the address field at 268, the
  // buttons at 268 + 30 + 16 = 314 with a height of 34, and the client area becomes 640 by 358.
  const int field = static_cast<int>(std::lround(kFieldHeight * scale));
  int y = kMargin;
  m_List = new wxListCtrl(m_Panel, ID_LIST, wxPoint(kMargin, y), wxSize(kListWidth, kListHeight),
                          wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxBORDER_SUNKEN,
                          wxDefaultValidator, "listCtrl");
  y += kListHeight + kRowGap;
  m_ckUseThisAddress = new wxCheckBox(m_Panel, ID_USE_THIS_ADDRESS,
                                      Tr("zuvalon_hat_adresse_in_anderem_subnetz"),
                                      wxPoint(kMargin, y), wxDefaultSize, 0, wxDefaultValidator,
                                      "m_ckUseThisAddress");
  y += field;
  m_ebUseThisAddress = new wxTextCtrl(m_Panel, ID_THIS_ADDRESS, wxString(), wxPoint(kMargin, y),
                                      wxSize(kAddressWidth, field), 0, wxDefaultValidator,
                                      "m_ebUseThisAddress");
  y += field + 2 * kRowGap;
  const int buttonHeight = field + kRowGap / 2;
  int x = kMargin;
  // Captures x by reference and moves it on, so the order of the calls below is the order on the
  // screen: the left edges are 10, 128, 246, 364 and 482.
  auto button = [&](int bid, const char* key, const char* name) {
    auto* b = new wxButton(m_Panel, bid, Tr(key), wxPoint(x, y), wxSize(kButtonWidth, buttonHeight),
                           0, wxDefaultValidator, name);
    x += kButtonWidth + kButtonGap;
    return b;
  };
  m_btClose = button(ID_CLOSE, "schliessen", "m_btClose");
  m_btOK = button(ID_TAKE, "uebernehmen", "m_btOK");
  m_btSearch = button(ID_SEARCH, "suchen", "m_btSearch");
  m_btSet = button(ID_SET, "parametrieren", "m_btSet");
  m_btHelp = button(ID_HELP, "hilfe (f1)", "m_btHelp");
  // Escape acts as a click on the close button. The event table of this class is searched before
  // that of wxDialog, so its handlers decide what the close and take buttons do.
  SetEscapeId(ID_CLOSE);
  SetAffirmativeId(ID_TAKE);
  SetClientSize(kListWidth + 2 * kMargin, y + buttonHeight + kMargin);
  m_Panel->SetSize(GetClientSize());
  FitWindowToTexts(this);
  // Centred last, since fitting the texts may still change the size.
  Centre(wxBOTH);
}

void wDlgZVProSearch::SetUpWindow(bool startMode) {
  if (startMode) {
    SetIcons(wxIconBundle(wxICON(WINDOW_ICON)));
    // In start mode no opener waits for an address, so there is nothing to take over.
    m_btOK->Disable();
  }
  AddHelpAccelerator(this, ID_HELP, m_Data.HasHelp());
  m_btHelp->Enable(m_Data.HasHelp());
}

// Narrower than InAnyStartMode: only the PRO start mode counts here, and CloseOrEnd depends on
// that difference.
bool wDlgZVProSearch::IsOwnStartMode() const {
  const ProgramOptions* options = Options();
  return options != nullptr && options->IsZVProConfig();
}

// Both arrays must hold at least count entries. Rows and old columns go first, so switching
// between the five PRO and four classic columns leaves no leftovers.
void wDlgZVProSearch::SetColumns(const char* const* headers, const int* widths, int count) {
  m_List->DeleteAllItems();
  m_List->DeleteAllColumns();
  for (int c = 0; c < count; ++c)
    m_List->AppendColumn(Tr(headers[c]), wxLIST_FORMAT_LEFT,
                         ColumnWidthForTitle(m_List, Tr(headers[c]), widths[c]));
  // The window was fitted before its columns were set: the list grows to
  // hold their titles now, not only at the end of the first search.
  FitColumnsToTexts(m_List);
}

void wDlgZVProSearch::SetupProColumns() {
  SetColumns(kProHeaders, kProColumnWidths, kProColumnCount);
}

void wDlgZVProSearch::SetupClassicColumns() {
  SetColumns(kClassicHeaders, kClassicColumnWidths, kClassicColumnCount);
}

bool wDlgZVProSearch::HasSelectedRow() const {
  // Starting at -1 makes the list look from its first row on; the same value comes back when no
  // row is selected.
  return m_List->GetNextItem(kNoRow, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) != kNoRow;
}

bool wDlgZVProSearch::UsesTypedAddress() const {
  bool on = false;
  GetCtrlCheck(m_ckUseThisAddress, &on);
  return on;
}

// The argument can only veto: false disables the button, while true still needs a selected row, no
// typed address and no start mode. Callers can therefore pass true whenever the state may have
// changed. The two methods below work the same way.
void wDlgZVProSearch::EnableTakeButton(bool wanted) {
  m_btOK->Enable(wanted && !InAnyStartMode(Options()) && !UsesTypedAddress() && HasSelectedRow());
}

void wDlgZVProSearch::EnablePropertiesButton(bool wanted) {
  // A typed address is enough here, because OpenProProperties can read the record from the adapter
  // itself; taking over needs a row.
  m_btSet->Enable(wanted && (UsesTypedAddress() || HasSelectedRow()));
}

void wDlgZVProSearch::EnableSearchButton(bool wanted) {
  m_btSearch->Enable(wanted && !UsesTypedAddress());
}

void wDlgZVProSearch::OnUseThisAddress() {
  const bool on = UsesTypedAddress();
  SetCtrlEditable(m_ebUseThisAddress, on);
  m_ebUseThisAddress->Update();
  // With a typed address the list is locked, but its rows and selection remain and count again
  // once the box is cleared. Passing true below lets each button work out its own state.
  m_List->Enable(!on);
  EnableSearchButton(true);
  EnableTakeButton(true);
  EnablePropertiesButton(true);
}

void wDlgZVProSearch::OnInitSearch(wxInitDialogEvent& event) {
  // Skipped so that wxDialog's own initialisation runs as well.
  event.Skip();
  const ProgramOptions* options = Options();
  // Without options the search starts by itself; with them only when IsZVScan says so. Otherwise
  // the user has to press the search button.
  if (options == nullptr || options->IsZVScan()) {
    Update();
    // Posted, so that the search of the dialog's own class runs once the
    // dialog is on the screen.
    wxCommandEvent click(wxEVT_BUTTON, ID_SEARCH);
    click.SetEventObject(m_btSearch);
    // wxPostEvent queues a copy of the event, so the local object may go out of scope before the
    // search runs.
    wxPostEvent(GetEventHandler(), click);
  }
  EnableTakeButton(true);
}

// Must be paired with EndSearch, which enables the close button again. The rows go before the
// results are replaced, so no row points into a changed vector. The final Update paints the locked
// buttons and the empty list before the search occupies the user interface thread.
void wDlgZVProSearch::BeginSearch() {
  m_btClose->Disable();
  EnableSearchButton(false);
  EnableTakeButton(false);
  EnablePropertiesButton(false);
  m_List->DeleteAllItems();
  Update();
}

void wDlgZVProSearch::EndSearch() {
  // The columns' widths are a minimum: every found value shows whole.
  FitColumnsToTexts(m_List);
  // After an empty search nothing is selected, so the take button and, with no typed address, the
  // properties button stay disabled.
  if (m_List->GetItemCount() > 0) {
    SelectListRow(m_List, 0);
    m_List->SetFocus();
  }
  m_btClose->Enable();
  EnableSearchButton(true);
  EnableTakeButton(HasSelectedRow());
  EnablePropertiesButton(true);
}

// The first text creates the row and the others fill its further columns, so texts needs count
// entries and at least one. The data is the record's index in the result vector, not the row
// number. A failed insert returns -1 and the record is left out.
void wDlgZVProSearch::AppendRow(long data, const wxString* texts, int count) {
  const long row = m_List->InsertItem(m_List->GetItemCount(), texts[0]);
  if (row < 0) return;
  m_List->SetItemData(row, data);
  for (int c = 1; c < count; ++c) m_List->SetItem(row, c, texts[c]);
}

int wDlgZVProSearch::ScanTimeMs() const {
  const ProgramOptions* options = Options();
  // Ten seconds, used only when there are no options to ask.
  constexpr int kDefaultScanTimeMs = 10000;
  return options != nullptr ? options->GetZVScanTime() : kDefaultScanTimeMs;
}

void wDlgZVProSearch::SearchProAdapters() {
  // Also needed for the call from OpenProProperties: after editing an adapter at a typed address
  // the list stays as it is.
  if (UsesTypedAddress()) return;
  BeginSearch();
  {
    wxBusyCursor busy;
    // The old results go even if the client cannot be opened, in which case the list ends up
    // empty.
    WipeProResults();
    ProClientUse session;
    if (session.IsOpen()) {
      const int found = adapterclients::ProAdapter_Search(ScanTimeMs());
      if (found > 0) {
        m_ProResults.resize(static_cast<std::size_t>(found));
        const int copied = adapterclients::ProAdapter_GetResults(m_ProResults.data(), found);
        // Keeps only records that were really filled in. With 5 found and 3 copied, 3 remain; a
        // negative count or one above 5 is not believed and leaves none.
        m_ProResults.resize(static_cast<std::size_t>(copied > 0 && copied <= found ? copied : 0));
      }
    }
    for (std::size_t i = 0; i < m_ProResults.size(); ++i) {
      const auto texts = ProRowTexts(m_ProResults[i]);
      // Name and serial number are converted from the code page, address texts from UTF-8. The
      // type is a text key that is translated first and then cut to its maximum length.
      const wxString shown[kProColumnCount] = {
          FromUtf8(texts[0]), FromCodePage(texts[1].data(), texts[1].size()),
          FromCodePage(texts[2].data(), texts[2].size()), FromUtf8(texts[3]),
          Tr(texts[4]).Left(kTypeTextMax)};
      AppendRow(static_cast<long>(i), shown, kProColumnCount);
    }
  }
  EndSearch();
}

void wDlgZVProSearch::SearchClassicAdapters() {
  if (UsesTypedAddress()) return;
  BeginSearch();
  {
    wxBusyCursor busy;
    m_ClassicResults.clear();
    ClassicClientUse session;
    if (session.IsOpen()) {
      const int found = adapterclients::ClassicAdapter_Search(ScanTimeMs());
      if (found > 0) {
        m_ClassicResults.resize(static_cast<std::size_t>(found));
        const int copied =
            adapterclients::ClassicAdapter_GetResults(m_ClassicResults.data(), found);
        m_ClassicResults.resize(
            static_cast<std::size_t>(copied > 0 && copied <= found ? copied : 0));
      }
    }
    const auto [allowZV, allowZV50] = AllowedKinds();
    for (std::size_t i = 0; i < m_ClassicResults.size(); ++i) {
      // Skipped records stay in the vector, so row and index can differ: if the second of three is
      // not listed, rows 0 and 1 carry the indexes 0 and 2.
      if (!ClassicKindListed(m_ClassicResults[i], allowZV, allowZV50)) continue;
      const auto texts = ClassicRowTexts(m_ClassicResults[i]);
      const wxString shown[kClassicColumnCount] = {
          FromUtf8(texts[0]), FromCodePage(texts[1].data(), texts[1].size()), FromUtf8(texts[2]),
          FromUtf8(texts[3])};
      AppendRow(static_cast<long>(i), shown, kClassicColumnCount);
    }
  }
  EndSearch();
}

// The pair is read as ZV first, ZV50 second, both by the row filter and by the classic parameter
// dialog; here neither kind is excluded.
std::pair<bool, bool> wDlgZVProSearch::AllowedKinds() const { return {true, true}; }

// Returns null without a selection or when the row's index does not fit the results. The pointer
// leads into m_ProResults and is valid only until the next search replaces them, so it must not be
// kept.
const adapterclients::pro::ProAdapterRecord* wDlgZVProSearch::SelectedProRecord() const {
  long index = kNoRow;
  if (!GetSelectedListData(m_List, &index) || index < 0 ||
      static_cast<std::size_t>(index) >= m_ProResults.size())
    return nullptr;
  return &m_ProResults[static_cast<std::size_t>(index)];
}

const adapterclients::classic::ClassicAdapterRecord* wDlgZVProSearch::SelectedClassicRecord() const {
  long index = kNoRow;
  if (!GetSelectedListData(m_List, &index) || index < 0 ||
      static_cast<std::size_t>(index) >= m_ClassicResults.size())
    return nullptr;
  return &m_ClassicResults[static_cast<std::size_t>(index)];
}

// Reports a bad address to the user itself; callers only have to stop on false.
bool wDlgZVProSearch::ReadTypedAddress(std::uint16_t defaultPort, std::uint32_t& address,
                                       std::uint16_t& port) {
  if (ParseTypedAddress(ToUtf8(m_ebUseThisAddress->GetValue()), defaultPort, address, port))
    return true;
  ShowErrorMessage(Tr("zvsearch_invalid_ip_address"), this);
  return false;
}

void wDlgZVProSearch::OpenProProperties() {
  wDlgZVProPara para(m_Data, this, wDlgZVProPara::kOpenerId, wDlgZVProPara::kOpenerTitle,
                     wxDefaultPosition, wxDefaultSize, kChildStyle);
  if (UsesTypedAddress()) {
    if (!ReadTypedAddress(pro::kDefaultTcpPort, para.m_IpAddress, para.m_TcpPort)) return;
    // The parameter dialog reads into a record of its own: a failed read
    // leaves nothing half-read behind.
    const int result = para.ReadAdapter();
    if (result != pro::kResultOk) {
      ShowErrorMessage(ZVProErrorText(result), this);
      return;
    }
  } else {
    const pro::ProAdapterRecord* record = SelectedProRecord();
    // Without a selected row there is no record to show.
    if (record == nullptr) return;
    // The dialog edits its own copy, so nothing changes in the list's results until the new search
    // below.
    para.m_Record = *record;
    para.m_IpAddress = record->ipAddress;
    para.m_TcpPort = ProRecordPort(*record);
  }
  // Checked for both ways in, since the device type of a typed address is known only after the
  // read.
  if (!IsProParametrisable(para.m_Record.deviceType)) {
    ShowErrorMessage(Tr("zvsearch_only_webinterface"), this);
    return;
  }
  if (para.ShowModal() == wDlgZVProPara::kResultTake) SearchProAdapters();
}

void wDlgZVProSearch::OpenClassicPara(std::uint32_t address, std::uint16_t port) {
  const auto [allowZV, allowZV50] = AllowedKinds();
  wDlgZVPara para(m_Data, this, kChildId, kClassicTitle, wxDefaultPosition, wxDefaultSize, kChildStyle);
  para.m_Port = port;
  para.m_bOpenedForZV = allowZV;
  para.m_bOpenedForZV50 = allowZV50;
  // Read before the dialog is shown, so a failure gives a message instead of an empty form. Port
  // and allowed kinds are set beforehand.
  if (!para.ReadAdapter(address)) {
    ShowErrorMessage(Tr("zv_err_read_paras"), this);
    return;
  }
  if (para.ShowModal() == wDlgZVPara::kResultTakeOver) SearchClassicAdapters();
}

// Tries the selected adapter's own address first and falls back to assigning a temporary one. A
// typed address skips that test, as OpenClassicPara reports a failed read itself.
void wDlgZVProSearch::OpenClassicProperties() {
  if (UsesTypedAddress()) {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    if (ReadTypedAddress(classic::kDefaultTcpPort, address, port)) OpenClassicPara(address, port);
    return;
  }
  const classic::ClassicAdapterRecord* selected = SelectedClassicRecord();
  if (selected == nullptr) return;
  // A copy: the list's results are replaced by the searches that follow.
  const classic::ClassicAdapterRecord record = *selected;
  constexpr std::uint32_t kNoAddress = 0;
  bool reachable = false;
  // An adapter without an address cannot be connected to and goes straight to the temporary
  // address.
  if (record.ipAddress != kNoAddress) {
    wxBusyCursor busy;
    ClassicClientUse client;
    if (client.IsOpen() &&
        adapterclients::ClassicAdapter_Connect(record.ipAddress, classic::kDefaultTcpPort)) {
      reachable = true;
      // The connection only tests whether the adapter answers. It is closed and the client object
      // is gone before the parameter dialog opens and does its own reading.
      adapterclients::ClassicAdapter_Disconnect();
    }
  }
  if (reachable) {
    OpenClassicPara(record.ipAddress, classic::kDefaultTcpPort);
    return;
  }
  // Not reachable at its address: the adapter gets a temporary one.
  wDlgZVAdr address(m_Data, this, kChildId, kClassicTitle, wxDefaultPosition, wxDefaultSize, kChildStyle);
  address.m_IpAddress = record.ipAddress;
  // Leaving the dialog any other way sends nothing and keeps the list as it is.
  if (address.ShowModal() != wDlgZVAdr::kResultSaved) return;
  bool sent = false;
  {
    wxBusyCursor busy;
    ClassicClientUse client;
    if (client.IsOpen()) {
      // Only the IP address differs from the record found, so the other fields still describe the
      // same adapter.
      classic::ClassicAdapterRecord changed = record;
      changed.ipAddress = address.m_IpAddress;
      sent = adapterclients::ClassicAdapter_SetIpAddress(&changed);
    }
  }
  // A client that cannot be opened sent nothing: that is said too.
  if (sent) ShowInfoMessage(Tr("zv_msg_set_temp_ip_address_success"), this);
  else ShowErrorMessage(Tr("zv_err_set_temp_ip_address"), this);
  // Runs after success and failure alike, so the list shows what answers now.
  SearchClassicAdapters();
}

void wDlgZVProSearch::TakeAddress() {
  const long row = m_List->GetNextItem(kNoRow, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  // The button is disabled without a selection; a click sent anyway takes
  // nothing rather than an empty address.
  if (row == kNoRow) return;
  // Stored before the dialog ends, because the opener can only pick it up afterwards.
  m_SelectedAddress = GetListItemText(m_List, row, kAddressColumn);
  // EndModal is allowed only for a dialog shown with ShowModal, hence the test in the branch below
  // and in CloseOrEnd.
  if (InAnyStartMode(Options())) Close();
  else if (IsModal()) EndModal(kResultTake);
}

void wDlgZVProSearch::CloseOrEnd() {
  if (IsOwnStartMode() || !IsModal()) Close();
  else EndModal(kResultClose);
}

void wDlgZVProSearch::OnCloseButton(wxCommandEvent&) { CloseOrEnd(); }

void wDlgZVProSearch::OnHelp(wxCommandEvent&) {
  m_Data.ShowHelp(kHelpPage);
}

void wDlgZVProSearch::OnSet(wxCommandEvent&) { OpenProProperties(); }

void wDlgZVProSearch::OnSearch(wxCommandEvent&) { SearchProAdapters(); }

void wDlgZVProSearch::OnTake(wxCommandEvent&) { TakeAddress(); }

void wDlgZVProSearch::OnRowActivated(wxListEvent&) {
  // A double click or Enter on a row opens its properties, unless a typed address is in use, which
  // would otherwise be opened instead of the row.
  if (!UsesTypedAddress()) OpenProProperties();
}

void wDlgZVProSearch::OnRowSelected(wxListEvent&) {
  EnableTakeButton(true);
  EnablePropertiesButton(true);
}

void wDlgZVProSearch::OnRowDeselected(wxListEvent&) {
  // False disables both buttons whatever the list reports during the event; selecting another row
  // enables them again through OnRowSelected.
  EnableTakeButton(false);
  EnablePropertiesButton(false);
}

void wDlgZVProSearch::OnUseThisAddressClicked(wxCommandEvent&) { OnUseThisAddress(); }

}  // namespace config
