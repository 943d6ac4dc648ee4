/*
 * Shows the main window: a notebook of five pages over the data held by the application object,
 * with buttons to save, apply or cancel. The constructor creates the controls of all pages, and
 * the init event then fills them and removes the pages the mode does not use. Device settings are
 * edited in panels made per device type and shared by the devices of that type: a panel loads a
 * device from the table and stores it back. Edits are stored before a page change, a device change
 * or a save, and a refused field stops that step. Files are written through the application's
 * SaveAll or before the communication library is used.
 */
#include "config/app/wfrm_main.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/iconbndl.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "config/dialogs/wdlg_opc_conn.h"
#include "config/dialogs/wdlg_opc_scan.h"
#include "config/frame/choice_lists.h"
#include "config/frame/clear_image.h"
#include "config/frame/control_functions.h"
#include "config/frame/field_refusal.h"
#include "config/app/device_test_run.h"
#include "config/model/device_table.h"
#include "config/model/library_function_table.h"
#include "config/app/opc_conn_commands.h"
#include "config/model/opc_data.h"
#include "config/model/program_options.h"
#include "config/app/tarlin_config_app.h"
#include "config/model/text_parsers.h"
#include "config/model/text_tables.h"
#include "config/frame/wdlg_base.h"
#include "config/panels/wdlg_empty.h"
#include "config/dialogs/wdlg_para_path.h"
#include "config/dialogs/opc_dialog_openers.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"
#include "platform/narrow_text.h"

#ifndef __WXMSW__
#include "config/frame/window_icon.xpm"
#endif

namespace config {

wxIMPLEMENT_CLASS(wFrmMain, wxDialog);
namespace {

constexpr int kMargin = 5;
constexpr int kPageMargin = 10;
// Help page indexes of the five pages, in notebook order.
constexpr int kHelpConnections = 1;
constexpr int kHelpDevices = 2;
constexpr int kHelpTest = 3;
constexpr int kHelpOpcOptions = 4;
constexpr int kHelpProgramOptions = 5;
// Device indexes that a row's client data may carry.
constexpr std::intptr_t kMaxDeviceIndex = 255;
// Keys of the texts offered in the trace lists. Those lists are editable, and the text itself is
// stored, not the number of the choice.
constexpr const char* kTraceChoices[] = {"opc_trace_opt_all", "opc_trace_opt_nothing",
                                         "opc_trace_opt_opc_plc", "opc_trace_opt_opc",
                                         "opc_trace_opt_plc"};
// Used twice, and both must agree: loading caps a stored value to it, and CheckOpcOptions refuses
// a larger entry.
constexpr std::uint32_t kMaxTraceBackups = 50;

// The client data pointer itself is the number and points at nothing. A window whose client data
// was never set reads as 0, the same as device 0, so a row has to get its index before its events
// are handled. No window gives -1.
std::intptr_t ClientIndex(wxWindow* window) {
  return window != nullptr ? reinterpret_cast<std::intptr_t>(window->GetClientData()) : -1;
}

void SetClientIndex(wxWindow* window, std::int32_t index) {
  window->SetClientData(reinterpret_cast<void*>(static_cast<std::intptr_t>(index)));
}

// Written back only when changed: a stored byte the code page cannot show
// loads as an empty field, and an untouched store must not erase it.
template <std::size_t N>
void StoreChangedText(char (&field)[N], const wxString& text) {
  if (text != FromCodePage(field, N)) StoreCodePageText(field, text);
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wFrmMain, wxDialog)
  EVT_CLOSE(wFrmMain::OnClose)
  EVT_INIT_DIALOG(wFrmMain::OnInitDialog)
  EVT_BUTTON(wFrmMain::ID_HELP, wFrmMain::OnHelp)
  EVT_BUTTON(wFrmMain::ID_APPLY, wFrmMain::OnApply)
  EVT_BUTTON(wFrmMain::ID_CANCEL, wFrmMain::OnCancel)
  EVT_BUTTON(wFrmMain::ID_OK, wFrmMain::OnOK)
  EVT_CHECKBOX(wFrmMain::ID_ALWAYS_USE_PATH, wFrmMain::OnAlwaysUseThisPath)
  EVT_BUTTON(wFrmMain::ID_PARA_PATH_SEL, wFrmMain::OnParaPathSel)
  EVT_CHECKBOX(wFrmMain::ID_ASK_SAVE, wFrmMain::OnAskSave)
  EVT_COMBOBOX(wFrmMain::ID_DEVICE_COUNT, wFrmMain::OnDeviceCountSelected)
  EVT_COMBOBOX(wFrmMain::ID_LANGUAGE, wFrmMain::OnLanguageSelected)
  EVT_BUTTON(wFrmMain::ID_ALIAS_CLEAR, wFrmMain::OnAliasClear)
  EVT_BUTTON(wFrmMain::ID_ALIAS_SEL, wFrmMain::OnAliasSel)
  EVT_BUTTON(wFrmMain::ID_TEST_RUN, wFrmMain::OnDeviceTest)
  EVT_COMBOBOX(wFrmMain::ID_TEST_DEVICE, wFrmMain::OnTestDeviceSelected)
  EVT_COMBOBOX(wFrmMain::ID_DEVICE_COMBO, wFrmMain::OnDeviceTypeSelected)
  EVT_RADIOBUTTON(wFrmMain::ID_DEVICE_RADIO, wFrmMain::OnDeviceRadio)
  EVT_BUTTON(wFrmMain::ID_OPC_CLIENT, wFrmMain::OnOpcClient)
  EVT_BUTTON(wFrmMain::ID_CONN_TEST, wFrmMain::OnTestOpcConn)
  EVT_BUTTON(wFrmMain::ID_CONN_FIND, wFrmMain::OnScanOpcConns)
  EVT_BUTTON(wFrmMain::ID_CONN_DELETE, wFrmMain::OnDeleteOpcConn)
  EVT_BUTTON(wFrmMain::ID_CONN_EDIT, wFrmMain::OnEditOpcConn)
  EVT_BUTTON(wFrmMain::ID_CONN_NEW, wFrmMain::OnNewOpcConn)
  EVT_LIST_ITEM_DESELECTED(wFrmMain::ID_CONN_LIST, wFrmMain::OnOpcConnSelected)
  EVT_LIST_ITEM_SELECTED(wFrmMain::ID_CONN_LIST, wFrmMain::OnOpcConnSelected)
  EVT_LIST_ITEM_ACTIVATED(wFrmMain::ID_CONN_LIST, wFrmMain::OnOpcConnActivated)
  EVT_NOTEBOOK_PAGE_CHANGED(wFrmMain::ID_NOTEBOOK, wFrmMain::OnPageChanged)
wxEND_EVENT_TABLE()
// clang-format on

wFrmMain::wFrmMain(TarlinConfigApp& app, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog"), m_App(app) {
  // Creates the controls without data. Rows, panels and values follow in OnInitDialog, when the
  // window is shown.
  CreateControls();
  SetIcons(wxIconBundle(wxICON(WINDOW_ICON)));
  // F1's accelerator sends a menu command where the toolkit does not turn
  // it into the button's click.
  Bind(wxEVT_MENU, &wFrmMain::OnHelp, this, ID_HELP);
}

wFrmMain::~wFrmMain() = default;

// Builds all five pages whatever the mode, so that code for a page finds its controls in place.
// ArrangePages takes out the unused pages later. Positions and sizes are a fixed layout that
// AdjustLayout and FitToTexts correct afterwards.
void wFrmMain::CreateControls() {
  m_Notebook = new wxNotebook(this, ID_NOTEBOOK, wxPoint(5, 5), wxSize(784, 515), 0, "notebook");
  auto page = [&](int pid, const char* key) {
    auto* p = new wxPanel(m_Notebook, pid, wxPoint(4, 24), wxSize(776, 487),
                          wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    m_Notebook->AddPage(p, Tr(key), false);
    return p;
  };
  m_PageConnections = page(ID_PAGE_CONNECTIONS, "verbindungen");
  m_PageDevices = page(ID_PAGE_DEVICES, "geraete");
  m_PageTest = page(ID_PAGE_TEST, "test");
  m_PageOpcOptions = page(ID_PAGE_OPC_OPTIONS, "optionen_opc_server");
  m_PageProgramOptions = page(ID_PAGE_PROGRAM_OPTIONS, "optionen_programm");
  CreateConnectionsPage();
  CreateDevicesPage();
  CreateTestPage();
  CreateOpcOptionsPage();
  CreateProgramOptionsPage();
  auto button = [&](int bid, const char* key, int x, const char* name) {
    return new wxButton(this, bid, Tr(key), wxPoint(x, 524), wxSize(85, 25), 0,
                        wxDefaultValidator, name);
  };
  m_btOK = button(ID_OK, "ok", 419, "m_btOK");
  m_btCancel = button(ID_CANCEL, "abbrechen", 514, "m_btCancel");
  m_btApply = button(ID_APPLY, "uebernehmen", 609, "m_btApply");
  m_btHelp = button(ID_HELP, "hilfe (f1)", 704, "m_btHelp");
  m_btHelp->Enable(m_App.HasHelp());
  // Escape reaches the close handler through Cancel's own id.
  SetEscapeId(ID_CANCEL);
  SetSize(8, 8, 800, 580);
  // A provisional title: OpenFirstWindow sets the configured one, or the one of the mode, after
  // construction.
  SetTitle(Tr("application_title"));
  Centre(wxBOTH);
}

// The order counts. AdjustLayout measures the panel size that CreateAllPanels uses, the pages are
// filled before ArrangePages removes some, and FitToTexts comes after all texts are set.
void wFrmMain::OnInitDialog(wxInitDialogEvent&) {
  // The toolkit sends this again when a hidden window is shown: the rows
  // and panels are built once.
  if (m_bInitialised) return;
  TarlinConfigApp& app = m_App;
  AdjustLayout();
  BuildDeviceRows();
  CreateAllPanels();
  const int device = app.GetSelectedDevice();
  // Without a device table the type is passed as -1.
  ShowDevicePanel(device, app.Devices() ? app.Devices()->GetDeviceType(device) : -1, true);
  RefreshOpcConnList();
  InitTestPage();
  LoadOpcOptions();
  LoadProgramOptions();
  ArrangePages();
  FitToTexts();
  // Centred again at the size the texts gave it, as it was at the layout's.
  Centre(wxBOTH);
  AddHelpAccelerator(this, ID_HELP, app.HasHelp());
  m_btHelp->Enable(app.HasHelp());
  // Set last on purpose: until then OnPageChanged ignores the events caused by building the
  // notebook, and GetPanelForType does not fit the window again for each panel.
  m_bInitialised = true;
}

// Works from the bottom of the client area upwards: buttons, then the notebook above them, then
// the pages, then the controls that fill the devices page.
void wFrmMain::AdjustLayout() {
  const TarlinConfigApp& app = m_App;
  // With a client height of 550, buttons 25 high and the margin of 5, the buttons go to 520. The
  // notebook starting at 5 then gets a height of 520 - 5 - 5 = 510.
  const int y = GetClientSize().y - m_btOK->GetSize().y - kMargin;
  for (wxButton* b : {m_btOK, m_btCancel, m_btApply, m_btHelp}) b->Move(b->GetPosition().x, y);
  const int notebookTop = m_Notebook->GetPosition().y;
  m_Notebook->SetSize(m_Notebook->GetSize().x, y - notebookTop - kMargin);
  // Continuing that example with pages starting at 24 inside the notebook: 510 + 5 - 24 - 10 = 481
  // for each page.
  const int h = m_Notebook->GetSize().y + notebookTop - m_PageDevices->GetPosition().y - kPageMargin;
  std::vector<wxPanel*> pages = {m_PageDevices, m_PageProgramOptions};
  // The conditions here match those in ArrangePages, so the pages that stay in the notebook are
  // the ones sized.
  if (app.IsOpcConfig()) {
    pages.push_back(m_PageConnections);
    pages.push_back(m_PageOpcOptions);
  }
  if (app.IsDeviceTestEnabled()) pages.push_back(m_PageTest);
  for (wxPanel* p : pages) p->SetSize(p->GetSize().x, h);
  for (wxWindow* w : {static_cast<wxWindow*>(m_DeviceSeparator), static_cast<wxWindow*>(m_DeviceList),
                      static_cast<wxWindow*>(m_PanelHost)})
    w->SetSize(w->GetSize().x, h - w->GetPosition().y - kMargin);
  // Remembered before any panel can enlarge the host. GetPanelForType creates each panel at this
  // size.
  m_PanelSize = m_PanelHost->GetClientSize();
}

// Runs after the pages are filled. The OPC mode opens on the connections page, the other mode on
// the devices page.
void wFrmMain::ArrangePages() {
  const TarlinConfigApp& app = m_App;
  if (!app.IsDeviceTestEnabled()) RemoveNotebookPage(m_Notebook, m_PageTest);
  if (app.IsOpcConfig()) {
    SelectNotebookPage(m_Notebook, m_PageConnections);
  } else {
    RemoveNotebookPage(m_Notebook, m_PageConnections);
    RemoveNotebookPage(m_Notebook, m_PageOpcOptions);
    SelectNotebookPage(m_Notebook, m_PageDevices);
  }
}

// The answer is whether a field was refused, not what StoreDevicePanel returns: a panel that
// stored nothing without refusing does not hold the caller back.
bool wFrmMain::StoreSelectedDevice() {
  TarlinConfigApp& app = m_App;
  const int device = app.GetSelectedDevice();
  const std::int32_t type = app.Devices() ? app.Devices()->GetDeviceType(device) : -1;
  StoreDevicePanel(device, type, false);
  return !PanelRefused(type);
}

// More than a query: after a refusal it brings the devices page forward and shows the panel, so
// that the user sees the field. It has to follow a StoreDevicePanel call for the same type, whose
// outcome it reads.
bool wFrmMain::PanelRefused(std::int32_t deviceType) {
  wDlgBase* panel = ExistingPanelForType(deviceType);
  if (panel == nullptr || !panel->StoreRefused()) return false;
  ReturnToPage(m_PageDevices);
  panel->Show();
  return true;
}

// A page that was removed from the notebook is not found, and the selection then stays where it
// is.
void wFrmMain::ReturnToPage(wxWindow* page) {
  const int index = m_Notebook->FindPage(page);
  // Without the page-change events: the pages are not stored again.
  if (index != wxNOT_FOUND && index != m_Notebook->GetSelection())
    m_Notebook->ChangeSelection(static_cast<size_t>(index));
}

// The event arrives after the page has changed, so a refused field is answered by going back to
// its page. Storing here is also why the buttons of the connections page find the device panel's
// edits already in the table.
void wFrmMain::OnPageChanged(wxBookCtrlEvent& event) {
  event.Skip();
  if (!m_bInitialised) return;
  if (!StoreSelectedDevice() || !StoreOpcOptions()) return;
  if (m_Notebook->GetCurrentPage() == m_PageTest && m_cbTestDevice->GetCount() > 0) {
    // Entry 0 of the list stands for all devices, so device 3 is entry 4. Setting the selection in
    // code sends no event, hence the direct call that follows.
    const int entry = m_App.GetSelectedDevice() + 1;
    m_cbTestDevice->SetSelection(entry);
    OnTestDeviceSelectedEntry(entry);
  }
}

// Nothing is written to a file unless both stores accept their fields. After that the result says
// whether all files were written.
bool wFrmMain::ApplyAll() {
  if (!StoreSelectedDevice() || !StoreOpcOptions()) return false;
  return m_App.SaveAll();
}

void wFrmMain::OnOK(wxCommandEvent&) {
  // Closing with force makes CanVeto false in OnClose, which skips the question about unsaved
  // changes: they have just been saved. After a failed save the window stays open.
  if (ApplyAll()) Close(true);
}

void wFrmMain::OnApply(wxCommandEvent&) { ApplyAll(); }

// Without force, so OnClose may ask about changes and keep the window open.
void wFrmMain::OnCancel(wxCommandEvent&) { Close(false); }

// Gives the index from which the application works out the help id, and 0 for a page it does not
// know.
int wFrmMain::HelpPageOfSelection() const {
  const wxWindow* page = m_Notebook->GetCurrentPage();
  if (page == m_PageConnections) return kHelpConnections;
  if (page == m_PageDevices) return kHelpDevices;
  if (page == m_PageTest) return kHelpTest;
  if (page == m_PageOpcOptions) return kHelpOpcOptions;
  if (page == m_PageProgramOptions) return kHelpProgramOptions;
  return 0;
}

void wFrmMain::OnHelp(wxCommandEvent&) {
  if (m_Notebook->GetSelection() == wxNOT_FOUND) return;
  m_App.ShowHelp(HelpPageOfSelection());
}

// A close that can be vetoed, from Cancel, Escape or the title bar, looks for changes and may ask.
// A forced one, as from OK, goes straight to the end.
void wFrmMain::OnClose(wxCloseEvent& event) {
  if (event.CanVeto()) {
    TarlinConfigApp& app = m_App;
    // The pages are stored only to learn what changed: a field they refuse
    // is a change not taken yet, and closing never waits on a field's check
    // (Yes to the question stores again and shows the refusal).
    bool refused = false;
    {
      // Silences the refusal messages to the end of this block. It must be gone before ApplyAll
      // runs below, where the messages are wanted.
      QuietRefusals quiet;
      refused = !StoreSelectedDevice();
      // The store is called before the earlier result is looked at, so the OPC page is stored even
      // when the device panel has refused.
      refused = !StoreOpcOptions() || refused;
    }
    ProgramOptions* options = app.Options();
    const bool changed = refused || (app.Devices() && app.Devices()->IsDevicesChanged()) ||
                         (app.Opc() && app.Opc()->IsOpcDataChanged()) ||
                         (options && options->IsSettingsChanged());
    // With the question switched off in the options the window closes without saving.
    if (options && options->AskSaveCancel.value && changed) {
      const int answer = AskQuestion(this, Tr("question_save_data"), Tr("msg_caption_question"),
                                     wxYES_NO | wxCANCEL | wxICON_QUESTION);
      if (answer == wxID_CANCEL) {
        event.Veto();
        return;
      }
      // Yes saves everything, and a refused field or a failed write keeps the window open so that
      // nothing is lost. No falls through and drops the changes.
      if (answer == wxID_YES && !ApplyAll()) {
        event.Veto();
        return;
      }
    }
  }
  // The combo boxes belong to the window and go with it, so the pointers are dropped before.
  // Destroy deletes the window later, once its pending events are handled, and not inside this
  // handler.
  m_DeviceCombos.clear();
  Destroy();
}

// ---- OPC connections page ----

void wFrmMain::CreateConnectionsPage() {
  wxPanel* p = m_PageConnections;
  m_OpcList = new wxListCtrl(p, ID_CONN_LIST, wxPoint(6, 6), wxSize(675, 475),
                             wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES,
                             wxDefaultValidator, "listCtrl");
  auto button = [&](int id, const char* key, int x, int y, const char* name) {
    return new wxButton(p, id, Tr(key), wxPoint(x, y), wxSize(75, 25), 0, wxDefaultValidator,
                        name);
  };
  m_btNew = button(ID_CONN_NEW, "neu", 691, 11, "m_btNew");
  m_btEdit = button(ID_CONN_EDIT, "bearbeiten", 691, 46, "m_btEdit");
  m_btDelete = button(ID_CONN_DELETE, "loeschen", 691, 81, "m_btDelete");
  m_btFind = button(ID_CONN_FIND, "suchen", 691, 116, "m_btFind");
  m_btTest = button(ID_CONN_TEST, "testen", 691, 151, "m_btTest");
  m_btOPCClient = button(ID_OPC_CLIENT, "opc_client", 692, 186, "m_btOPCClient");
}

// Builds the columns anew as well as the rows. Outside the OPC mode it does nothing.
void wFrmMain::RefreshOpcConnList() {
  if (!m_App.IsOpcConfig()) return;
  SetOpcListColumns();
  FillOpcConnList();
  UpdateOpcButtons();
}

// FillOpcConnList writes to these columns by number: 0 to 5 in the order below, and 6 for the
// optimisation, which exists when PLCOptimization is set. A change here has to be made there too.
void wFrmMain::SetOpcListColumns() {
  m_OpcList->ClearAll();
  const std::pair<const char*, int> columns[] = {
      {"opc_listhdr_device", 40}, {"opc_listhdr_agnr", 45},     {"opc_listhdr_r_s", 30},
      {"opc_listhdr_name", 100},  {"opc_listhdr_primaer", 100}, {"opc_listhdr_symbole", 120}};
  int column = 0;
  for (const auto& [key, width] : columns)
    m_OpcList->InsertColumn(column++, Tr(key), wxLIST_FORMAT_LEFT,
                            ColumnWidthForTitle(m_OpcList, Tr(key), width));
  const ProgramOptions* options = m_App.Options();
  if (options != nullptr && options->PLCOptimization.value)
    m_OpcList->InsertColumn(column, Tr("opc_listhdr_optimierung"), wxLIST_FORMAT_LEFT,
                            ColumnWidthForTitle(m_OpcList, Tr("opc_listhdr_optimierung"), 80));
}

// Goes through every possible connection of every device in order, so the rows are sorted by
// device and then by PLC number. The selected row is remembered by its position and selected again
// at the end.
void wFrmMain::FillOpcConnList() {
  TarlinConfigApp& app = m_App;
  OpcData* opc = app.Opc();
  if (!app.IsOpcConfig() || opc == nullptr) return;
  std::int32_t remembered = -1;
  GetSelectedListRow(m_OpcList, &remembered);
  m_OpcList->DeleteAllItems();
  const ProgramOptions* options = app.Options();
  const bool optimise = options != nullptr && options->PLCOptimization.value;
  const std::int32_t count = app.Devices() != nullptr ? app.Devices()->GetDeviceCount() : 0;
  for (std::int32_t d = 0; d < count; ++d)
    for (std::int32_t p = 0; p < kOpcPlcsPerDevice; ++p) {
      const OpcConnRecord* r = opc->GetOpcConn(d, p);
      // A record counts as a connection if it is new or stored and not marked deleted. The table
      // has kOpcPlcsPerDevice places per device, and unused ones are skipped here.
      if (r == nullptr || r->Deleted != 0 || (r->New == 0 && r->Stored == 0)) continue;
      const long row = m_OpcList->InsertItem(m_OpcList->GetItemCount(), wxString::Format("%d", d));
      // Keeps the record's index with the row. SelectedOpcConn reads it back, because skipped
      // records make row numbers and record indexes differ.
      m_OpcList->SetItemData(row, opc->OpcConnIndex(d, p));
      m_OpcList->SetItem(row, 1, wxString::Format("%d", p));
      // Blank when neither number is set. Rack 0 and slot 2 show as "0/2".
      if (r->RackNr != -1 || r->SlotNr != -1)
        m_OpcList->SetItem(row, 2, wxString::Format("%d/%d", r->RackNr, r->SlotNr));
      m_OpcList->SetItem(row, 3, FromCodePage(r->Name, sizeof r->Name));
      m_OpcList->SetItem(row, 4, YesNoText(r->Primary != 0));
      const wxString alias = FromCodePage(r->AliasFile, sizeof r->AliasFile);
      const wxString project = FromCodePage(r->ProjectPath, sizeof r->ProjectPath);
      wxString symbols;
      // An alias file goes before a project, and one of nothing but blanks counts as none. Trim
      // changes the string it is called on, so it works on a copy. Otherwise project "C:\Plant"
      // and program "P1" show as "C:\Plant\P1".
      if (!wxString(alias).Trim(false).empty())
        symbols = alias;
      else if (!project.empty())
        symbols = project + "\\" + FromCodePage(r->ProjectProgram, sizeof r->ProjectProgram);
      m_OpcList->SetItem(row, 5, symbols);
      if (optimise)
        m_OpcList->SetItem(row, 6, wxString::Format("%d,%d", r->MaxCacheAge, r->MaxReadReqGap));
    }
  // The system's own fit of header and contents, and never narrower than
  // title and values measured as every list of the program measures them
  // (the optimisation column keeps its width, grown to its texts).
  for (int c = 0; c < 6; ++c) m_OpcList->SetColumnWidth(c, wxLIST_AUTOSIZE_USEHEADER);
  FitColumnsToTexts(m_OpcList);
  ReselectListRow(m_OpcList, remembered);
}

// To be called after each refill of the list, since the selection may have changed. Searching
// needs the library alone; testing needs a selected connection as well.
void wFrmMain::UpdateOpcButtons() {
  TarlinConfigApp& app = m_App;
  const bool selected = m_OpcList->GetSelectedItemCount() > 0;
  const bool bound = app.Library() != nullptr && app.Library()->IsLibraryBound();
  m_btNew->Enable();
  m_btEdit->Enable(selected);
  m_btDelete->Enable(selected);
  m_btFind->Enable(bound);
  m_btTest->Enable(selected && bound);
  m_btOPCClient->Enable(app.Opc() != nullptr && app.Opc()->IsDemoClientInstalled(app.GetProgramDir()));
}

// Index of the selected record, not its row number, and -1 without a selection.
std::int32_t wFrmMain::SelectedOpcConn() const {
  long data = -1;
  if (!GetSelectedListData(m_OpcList, &data)) return -1;
  return static_cast<std::int32_t>(data);
}

// Handles selecting and deselecting alike, so the buttons follow the list in both directions.
void wFrmMain::OnOpcConnSelected(wxListEvent& event) {
  event.Skip();
  UpdateOpcButtons();
}

// A double click or Enter on a row acts as the edit button does.
void wFrmMain::OnOpcConnActivated(wxListEvent&) {
  wxCommandEvent click(wxEVT_BUTTON, ID_CONN_EDIT);
  OnEditOpcConn(click);
}

// The index tells the dialog which record to edit, and -1 asks for a new one. It has to be set
// before ShowModal, which returns when the dialog is finished. After a cancel the list stays
// untouched.
void wFrmMain::OpenOpcConnDialog(std::int32_t index) {
  wDlgOpcConn dialog(m_App, this, 1, "Unbenannt1");
  dialog.m_OrigConnIndex = index;
  if (dialog.ShowModal() != wxID_OK) return;
  FillOpcConnList();
  UpdateOpcButtons();
}

void wFrmMain::OnNewOpcConn(wxCommandEvent&) { OpenOpcConnDialog(-1); }

void wFrmMain::OnEditOpcConn(wxCommandEvent&) {
  const std::int32_t index = SelectedOpcConn();
  if (index >= 0) OpenOpcConnDialog(index);
}

// Asks first, then detaches the connections that name this one as their primary, then changes the
// state of the record itself.
void wFrmMain::OnDeleteOpcConn(wxCommandEvent&) {
  OpcData* opc = m_App.Opc();
  const std::int32_t index = SelectedOpcConn();
  if (opc == nullptr || index < 0) return;
  if (AskQuestion(this, Tr("question_delete_opc_connection"), Tr("msg_caption_delete"),
                  wxOK | wxCANCEL | wxICON_QUESTION) != wxID_OK)
    return;
  if (const OpcConnRecord* r = opc->GetOpcConnAt(index)) {
    // No connection stays the reserve of a deleted one.
    const std::string name(r->Name, strnlen(r->Name, sizeof r->Name));
    // Several connections may name the deleted one as their primary, so the search is repeated
    // until it finds no more.
    for (std::int32_t i = opc->FindOpcConnByPrimaryPlc(name, -1, -1); i >= 0;
         i = opc->FindOpcConnByPrimaryPlc(name, -1, -1))
      opc->SetOpcConnPrimaryPlc(i, "");
  }
  if (!opc->SetOpcConnState(index, false, true)) return;
  FillOpcConnList();
  UpdateOpcButtons();
}

// True means the caller may go on: nothing was unsaved, or the user agreed and the files were
// written. Cancel gives false. A failed write does not stop the caller. OPC changes count and are
// written when opcToo is set.
bool wFrmMain::SaveBeforeLibraryUse(const char* questionKey, bool opcToo) {
  TarlinConfigApp& app = m_App;
  DeviceTable* devices = app.Devices();
  OpcData* opc = app.Opc();
  const bool changed = (devices != nullptr && devices->IsDevicesChanged()) ||
                       (opcToo && opc != nullptr && opc->IsOpcDataChanged());
  if (!changed) return true;
  if (AskQuestion(this, Tr(questionKey), Tr("msg_caption_question"),
                  wxOK | wxCANCEL | wxICON_QUESTION) != wxID_OK)
    return false;
  // The library reads the device files; the writes show their own errors.
  if (devices != nullptr) devices->WriteChangedDevices();
  if (opcToo && opc != nullptr) opc->WriteOpcConfigFile();
  return true;
}

// Changed devices are saved before the scan dialog opens, because the library works from the
// device files and not from this program's tables.
void wFrmMain::OnScanOpcConns(wxCommandEvent&) {
  TarlinConfigApp& app = m_App;
  LibraryFunctionTable* library = app.Library();
  OpcData* opc = app.Opc();
  if (library == nullptr || !library->IsLibraryBound() || opc == nullptr) return;
  if (!SaveBeforeLibraryUse("question_save_devparas", false)) return;
  wDlgOpcScan dialog(m_App, this, 1, "opc_scan_device_number");
  if (dialog.ShowModal() != wxID_OK) return;
  const std::int32_t device = dialog.m_DevNr;
  const std::int32_t count = app.Devices() != nullptr ? app.Devices()->GetDeviceCount() : 0;
  // The number from the dialog is compared with the device count before it is used as an index:
  // with 16 devices, 0 to 15 pass.
  if (device < 0 || device >= count) return;
  // The list is filled again if the scan wrote at least one record.
  if (ScanOpcConnections(*library, *opc, device, this)) {
    FillOpcConnList();
    UpdateOpcButtons();
  }
}

// Works like the scan: the library must be bound and changed devices saved. Without a selected
// connection nothing is tested.
void wFrmMain::OnTestOpcConn(wxCommandEvent&) {
  TarlinConfigApp& app = m_App;
  LibraryFunctionTable* library = app.Library();
  OpcData* opc = app.Opc();
  if (library == nullptr || !library->IsLibraryBound() || opc == nullptr) return;
  if (!SaveBeforeLibraryUse("question_save_devparas", false)) return;
  const std::int32_t index = SelectedOpcConn();
  if (index >= 0) TestOpcConnection(*library, *opc, index, this);
}

// The OPC changes are saved here as well as the devices, unlike for scan and test.
void wFrmMain::OnOpcClient(wxCommandEvent&) {
  TarlinConfigApp& app = m_App;
  OpcData* opc = app.Opc();
  if (opc == nullptr) return;
  if (!SaveBeforeLibraryUse("question_save_opcparas", true)) return;
  // With the error code passed in, a system without a usable temporary folder leads to the message
  // below instead of an exception.
  std::error_code ec;
  const std::filesystem::path tempFolder = std::filesystem::temp_directory_path(ec);
  const wxString notStarted = Tr("opc_client_not_started") + "\n" + FromNarrow(opc->DemoClientPath());
  if (ec) {
    ShowErrorMessage(notStarted, this);
    return;
  }
  // The import file's name reaches the demo client on its narrow command
  // line: a folder the code page cannot spell cannot take it.
  const std::string temp = platform::NarrowPath(tempFolder);
  // An empty result means the folder's name has characters the code page lacks. The message takes
  // the name as UTF-8 instead, so that the user can read it.
  if (temp.empty()) {
    const std::u8string name = tempFolder.u8string();
    ShowErrorMessage(
        Tr("name_outside_code_page") + "\n" + FromUtf8(std::string(name.begin(), name.end())), this);
    return;
  }
  m_DemoClientImport = StartOpcDemoClient(*opc, app.GetProgramDir(), temp);
  if (m_DemoClientImport.empty()) ShowErrorMessage(notStarted + "\n" + FromNarrow(temp), this);
}

// ---- devices page ----

void wFrmMain::CreateDevicesPage() {
  // The list scrolls by whole rows. The panel host on the right of the separator holds the device
  // panels, of which the selected device's is visible.
  m_DeviceList = new wxScrolledWindow(m_PageDevices, ID_DEVICE_LIST, wxPoint(1, 1), wxSize(255, 486),
                                      wxVSCROLL | wxHSCROLL | wxSTATIC_BORDER | wxTAB_TRAVERSAL,
                                      "panel");
  m_radioDevice0 = new wxRadioButton(m_DeviceList, ID_DEVICE_RADIO, "geraet 9999", wxPoint(3, 5),
                                     wxSize(71, 17), wxRB_GROUP | wxTAB_TRAVERSAL,
                                     wxDefaultValidator, "m_radioDevice0");
  m_comboDevice0 = new wxComboBox(m_DeviceList, ID_DEVICE_COMBO, wxEmptyString, wxPoint(77, 3),
                                  wxSize(160, 21), 0, nullptr,
                                  wxCB_READONLY | wxCB_DROPDOWN | wxTAB_TRAVERSAL,
                                  wxDefaultValidator, "m_comboDevice0");
  m_comboDevice1 = new wxComboBox(m_DeviceList, ID_DEVICE_COMBO_PITCH, wxEmptyString,
                                  wxPoint(77, 27), wxSize(160, 21), 0, nullptr,
                                  wxCB_READONLY | wxCB_DROPDOWN, wxDefaultValidator,
                                  "m_comboDevice1");
  // These three are templates and take no input. BuildDeviceRows reads the position and size of a
  // row from the first two, and the distance between rows from the two combo boxes.
  for (wxWindow* t : {static_cast<wxWindow*>(m_radioDevice0), static_cast<wxWindow*>(m_comboDevice0),
                      static_cast<wxWindow*>(m_comboDevice1)}) {
    t->Hide();
    t->Disable();
  }
  m_DeviceSeparator = new wxStaticLine(m_PageDevices, ID_DEVICE_SEPARATOR, wxPoint(261, 1),
                                       wxSize(-1, 485), wxLI_VERTICAL, "staticLine");
  m_PanelHost = new wxPanel(m_PageDevices, ID_PANEL_HOST, wxPoint(266, 1), wxSize(508, 486),
                            wxSTATIC_BORDER, "panel");
}

// Makes one radio button and one type list per device from the hidden templates. The count is the
// one in effect, so a newly chosen count shows after a restart.
void wFrmMain::BuildDeviceRows() {
  TarlinConfigApp& app = m_App;
  DeviceTable* devices = app.Devices();
  const wxPoint radioPos = m_radioDevice0->GetPosition();
  const wxSize radioSize = m_radioDevice0->GetSize();
  const wxPoint comboPos = m_comboDevice0->GetPosition();
  const wxSize comboSize = m_comboDevice0->GetSize();
  // In the created layout the combo boxes stand at 3 and 27, a pitch of 24. The row of device 3 is
  // then placed 72 lower than that of device 0.
  const int dy = m_comboDevice1->GetPosition().y - comboPos.y;
  const std::int32_t n = devices != nullptr ? devices->GetDeviceCount() : 0;
  const std::int32_t selected = app.GetSelectedDevice();
  const bool fixed = app.IsDeviceFixed();
  m_DeviceCombos.assign(static_cast<std::size_t>(n > 0 ? n : 0), nullptr);
  m_DeviceList->Freeze();
  for (std::int32_t i = 0; i < n; ++i) {
    // The first row starts a new radio group. Without that flag the rows would join the group of
    // the hidden template.
    auto* radio = new wxRadioButton(m_DeviceList, ID_DEVICE_RADIO, TrFormat("geraet_%d", i),
                                    radioPos + wxPoint(0, i * dy), radioSize,
                                    wxTAB_TRAVERSAL | (i == 0 ? wxRB_GROUP : 0), wxDefaultValidator,
                                    "radioButton");
    SetClientIndex(radio, i);
    auto* combo = new wxComboBox(m_DeviceList, ID_DEVICE_COMBO, wxEmptyString,
                                 comboPos + wxPoint(0, i * dy), comboSize, 0, nullptr,
                                 wxCB_READONLY | wxCB_DROPDOWN | wxTAB_TRAVERSAL,
                                 wxDefaultValidator, "comboBox");
    FillDeviceTypeCombo(combo, i, devices->GetDeviceType(i));
    m_DeviceCombos[static_cast<std::size_t>(i)] = combo;
    // A radio button of a group cannot be cleared on its own: setting the
    // chosen one clears the others.
    if (i == selected) radio->SetValue(true);
    // With a device fixed by the command line the other rows stay visible but cannot be chosen.
    if (fixed && i != selected) {
      radio->Disable();
      combo->Disable();
    }
  }
  const int unitX = comboPos.x + comboSize.x;
  // One vertical scroll unit is one row, so Scroll takes a row number. Horizontally there is a
  // single unit as wide as the row: 77 + 160 = 237 in the created layout.
  m_DeviceList->SetScrollbars(unitX, dy, 1, n, 0, 0);
  m_DeviceList->SetVirtualSize(unitX, comboPos.y + n * dy);
  FitLabelsToText(m_DeviceList);
  m_DeviceList->Thaw();
  // Windows moves the rows of a list that is not yet on the screen only in
  // its scroll position, not on the screen: the fixed device's row is
  // scrolled to the top once the window is shown.
  if (fixed && selected >= 0 && selected < n)
    CallAfter([this, selected] { m_DeviceList->Scroll(0, selected); });
}

// Run at the end of the start and again when a panel is made later. Scroll range and virtual size
// have to be set anew because fitting may have widened the rows.
void wFrmMain::FitToTexts() {
  FitWindowToTexts(this);
  // The rows may have grown wider: the list scrolls over the whole of them.
  if (m_DeviceCombos.empty() || m_DeviceCombos.front() == nullptr) return;
  // The rows' positions count from the list's start, not from where it is
  // scrolled to (a panel made later fits the window again while the list
  // may be scrolled). The first row is measured, not its hidden template:
  // Windows moves only the shown children when a list scrolls. The
  // templates give the pitch.
  const wxRect combo = m_DeviceCombos.front()->GetRect();
  const wxPoint first = m_DeviceList->CalcUnscrolledPosition(combo.GetPosition());
  const int unitX = first.x + combo.width;
  const int dy = m_comboDevice1->GetPosition().y - m_comboDevice0->GetPosition().y;
  const int n = static_cast<int>(m_DeviceCombos.size());
  int x = 0, y = 0;
  m_DeviceList->GetViewStart(&x, &y);
  // The old vertical position is passed on, so the list does not jump back to its first row.
  m_DeviceList->SetScrollbars(unitX, dy, 1, n, 0, y);
  m_DeviceList->SetVirtualSize(unitX, first.y + n * dy);
}

// The panel for devices without a type is made in any case. The others are made here when
// CreateAllPages is set, otherwise by GetPanelForType at their first use.
void wFrmMain::CreateAllPanels() {
  GetPanelForType(kDeviceTypeNone);
  const ProgramOptions* options = m_App.Options();
  if (options == nullptr || !options->CreateAllPages) return;
  for (std::size_t i = 0; i < kPanelClassCount; ++i) GetPanelForType(PanelClassAt(i).deviceType);
}

// Creates nothing: null means no panel of this type has been made yet, so there can be nothing to
// store. A type without a panel class or constructor uses the empty panel, the same rule as in
// GetPanelForType.
wDlgBase* wFrmMain::ExistingPanelForType(std::int32_t deviceType) const {
  const int index = PanelClassOfType(deviceType);
  if (index < 0 || PanelClassAt(static_cast<std::size_t>(index)).create == nullptr)
    return m_pEmptyPanel;
  return m_Panels[index];
}

int wFrmMain::CreatedPanelCount() const {
  int count = m_pEmptyPanel != nullptr ? 1 : 0;
  for (const wDlgBase* p : m_Panels) count += p != nullptr ? 1 : 0;
  return count;
}

// Returns the panel of the type and makes it on first use, hidden and placed at the host's corner.
// The caller loads and shows it.
wDlgBase* wFrmMain::GetPanelForType(std::int32_t deviceType) {
  const int index = PanelClassOfType(deviceType);
  PanelConstructor create =
      index >= 0 ? PanelClassAt(static_cast<std::size_t>(index)).create : nullptr;
  // A reference to the member pointer: the assignment below fills the slot itself, so the next
  // call for this type finds the same panel. The panel belongs to m_PanelHost, its parent.
  wDlgBase*& slot = create != nullptr ? m_Panels[index] : m_pEmptyPanel;
  if (slot == nullptr) {
    // At the layout's size, not at what an earlier panel grew the host to:
    // the fitting would take that growth for the new panel's own margin
    // and add the new panel's growth on top, so that each panel made
    // widened the window further.
    const wxSize size = m_PanelSize.x > 0 ? m_PanelSize : m_PanelHost->GetClientSize();
    const long style = wxTAB_TRAVERSAL | wxNO_BORDER;
    slot = create != nullptr
               ? create(m_App, m_PanelHost, wxID_ANY, wxEmptyString, wxDefaultPosition, size, style)
               : new wDlgEmpty(m_App, m_PanelHost, wxID_ANY, wxEmptyString, wxDefaultPosition, size, style);
    slot->Move(0, 0);
    slot->Hide();
    // A panel made after the window was laid out may need it larger:
    // centred again then, as at the start.
    if (m_bInitialised) {
      // The sizes before and after fitting are compared so that the window moves back to the
      // centre only when the new panel made it grow or shrink.
      const wxSize before = FittedClientSize(this);
      FitToTexts();
      if (FittedClientSize(this) != before) {
        Centre(wxBOTH);
        KeepOnDisplay(this);
      }
    }
  }
  return slot;
}

// Null for a device outside the rows built at the start.
wxComboBox* wFrmMain::DeviceCombo(std::int32_t device) const {
  if (device < 0 || static_cast<std::size_t>(device) >= m_DeviceCombos.size()) return nullptr;
  return m_DeviceCombos[static_cast<std::size_t>(device)];
}

// Loads before showing, so the values of the device shown before do not flash up. It hides no
// other panel: callers do that first through StoreDevicePanel.
bool wFrmMain::ShowDevicePanel(std::int32_t device, std::int32_t deviceType, bool show) {
  wDlgBase* panel = GetPanelForType(deviceType);
  const bool loaded = panel->LoadDevice(device);
  if (show) panel->Show();
  return loaded;
}

// Takes the panel's fields into the device. A panel that refused a field is not hidden, because
// the user has to correct it there. False also when no panel of this type exists.
bool wFrmMain::StoreDevicePanel(std::int32_t device, std::int32_t deviceType, bool hide) {
  wDlgBase* panel = ExistingPanelForType(deviceType);
  if (panel == nullptr) return false;
  const bool stored = panel->StoreDevice(device);
  if (hide && !panel->StoreRefused()) panel->Hide();
  return stored;
}

// Sets the type lists from the device table after another folder was loaded. The texts are
// compared exactly, and a type text the list lacks leaves it without a selection.
void wFrmMain::RefreshDeviceRows() {
  DeviceTable* devices = m_App.Devices();
  if (devices == nullptr) return;
  for (std::size_t i = 0; i < m_DeviceCombos.size(); ++i) {
    wxComboBox* combo = m_DeviceCombos[i];
    if (combo == nullptr) continue;
    const auto device = static_cast<std::int32_t>(i);
    combo->SetSelection(combo->FindString(DeviceTypeText(devices->GetDeviceType(device)), true));
  }
}

// Leaves the old device before taking the new one: store and hide its panel, check for a refusal,
// then change the selection and show the new panel.
void wFrmMain::OnDeviceRadio(wxCommandEvent& event) {
  auto* radio = dynamic_cast<wxRadioButton*>(event.GetEventObject());
  if (radio == nullptr) return;
  const std::intptr_t a = ClientIndex(radio);
  if (a < 0 || a > kMaxDeviceIndex) return;
  TarlinConfigApp& app = m_App;
  DeviceTable* devices = app.Devices();
  if (devices == nullptr) return;
  const std::int32_t old = app.GetSelectedDevice();
  StoreDevicePanel(old, devices->GetDeviceType(old), true);
  // The toolkit has already moved the radio mark to the clicked row, so after a refusal it is set
  // back to the row of the old device.
  if (PanelRefused(devices->GetDeviceType(old))) {
    // The refused field's device stays selected.
    for (wxWindow* w : m_DeviceList->GetChildren()) {
      auto* row = dynamic_cast<wxRadioButton*>(w);
      if (row != nullptr && ClientIndex(row) == old) row->SetValue(true);
    }
    return;
  }
  const auto device = static_cast<std::int32_t>(a);
  // Must come after the store above, which still needs the old device.
  app.SetSelectedDevice(device);
  ShowDevicePanel(device, devices->GetDeviceType(device), true);
}

// The panel on screen belongs to the selected device, so storing and showing apply to that one.
// For another row the type changes in the table alone.
void wFrmMain::OnDeviceTypeSelected(wxCommandEvent& event) {
  auto* combo = dynamic_cast<wxComboBox*>(event.GetEventObject());
  if (combo == nullptr) return;
  const std::intptr_t a = ClientIndex(combo);
  if (a < 0 || a > kMaxDeviceIndex) return;
  TarlinConfigApp& app = m_App;
  DeviceTable* devices = app.Devices();
  if (devices == nullptr) return;
  const auto device = static_cast<std::int32_t>(a);
  const bool selected = device == app.GetSelectedDevice();
  if (selected) {
    const std::int32_t type = devices->GetDeviceType(device);
    // Stored under the old type while the table still holds it; after SetDeviceType the panel to
    // store could no longer be found by the type. A refusal puts the list back to the old type.
    StoreDevicePanel(device, type, true);
    if (PanelRefused(type)) {
      combo->SetSelection(combo->FindString(DeviceTypeText(type), true));
      return;
    }
  }
  // Without a selection an empty text is looked up.
  const int index = combo->GetSelection();
  devices->SetDeviceType(device, FindDeviceTypeByText(index == wxNOT_FOUND ? wxString()
                                                                         : combo->GetString(index)));
  if (selected) ShowDevicePanel(device, devices->GetDeviceType(device), true);
}

// ---- program options page ----

void wFrmMain::CreateProgramOptionsPage() {
  wxPanel* p = m_PageProgramOptions;
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  // Controls that are not kept in a member belong to the page, which deletes them. Their ids serve
  // to find them later.
  new wxStaticBox(p, ID_PROGRAM_OPTIONS_BOX, Tr("optionen_programm"), wxPoint(6, 6),
                  wxSize(380, 94), 0, "groupBox");
  new wxStaticText(p, ID_LANGUAGE_LABEL, Tr("sprache"), wxPoint(11, 29), wxSize(200, 17), 0,
                   "sprache");
  m_cbLanguage = new wxComboBox(p, ID_LANGUAGE, wxEmptyString, wxPoint(225, 26), wxSize(150, 21),
                                0, nullptr, wxCB_READONLY | wxCB_DROPDOWN, wxDefaultValidator,
                                "m_cbLanguage");
  new wxStaticText(p, ID_DEVICE_COUNT_LABEL, Tr("geraete_anzahl"), wxPoint(11, 53),
                   wxSize(200, 17), 0, "geraete_anzahl");
  m_cbDeviceCount = new wxComboBox(p, ID_DEVICE_COUNT, wxEmptyString, wxPoint(225, 50),
                                   wxSize(150, 21), 0, nullptr, wxCB_READONLY | wxCB_DROPDOWN,
                                   wxDefaultValidator, "m_cbDeviceCount");
  m_ckAskSave = new wxCheckBox(p, ID_ASK_SAVE, Tr("frage_speichern_programmende"), wxPoint(11, 75),
                               wxSize(364, 17), 0, wxDefaultValidator, "m_ckAskSave");
  new wxStaticBox(p, ID_PARA_PATH_BOX, Tr("einstellungs_verzeichnis"), wxPoint(6, 110),
                  wxSize(760, 75), 0, "groupBox");
  m_ebParaPath = new wxTextCtrl(p, ID_PARA_PATH, wxEmptyString, wxPoint(10, 132), wxSize(711, 21),
                                wxTE_READONLY, wxDefaultValidator, "m_ebParaPath");
  m_ebParaPath->SetBackgroundColour(face);
  m_btParaPathSel = new wxButton(p, ID_PARA_PATH_SEL, "...", wxPoint(730, 129), wxSize(25, 25), kChooserStyle,
                                 wxDefaultValidator, "m_btParaPathSel");
  m_ckAlwaysUseThisPath =
      new wxCheckBox(p, ID_ALWAYS_USE_PATH, Tr("verwende_dieses_verzeichnis"), wxPoint(11, 160),
                     wxSize(740, 17), 0, wxDefaultValidator, "m_ckAlwaysUseThisPath");
  m_stVersionen = new wxStaticText(p, ID_VERSIONS_LABEL, wxEmptyString, wxPoint(11, 192),
                                   wxSize(52, 17), 0, "m_stVersionen");
  m_stVersion = new wxStaticText(p, ID_VERSION, wxEmptyString, wxPoint(11, 212), wxSize(52, 17), 0,
                                 "m_stVersion");
  m_ebInfo = new wxTextCtrl(p, ID_INFO, wxEmptyString, wxPoint(10, 232), wxSize(755, 241),
                            wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL, wxDefaultValidator,
                            "m_ebInfo");
#ifdef __WXMSW__
  m_ebInfo->SetMaxLength(0);  // no limit; GTK's multi-line fields have none
#endif
  m_ebInfo->SetBackgroundColour(face);
}

// Also runs again after another folder was chosen, so the lists are cleared before they are
// filled.
void wFrmMain::LoadProgramOptions() {
  TarlinConfigApp& app = m_App;
  LibraryFunctionTable* library = app.Library();
  const bool bound = library != nullptr && library->IsLibraryBound();
  const bool opc = app.IsOpcConfig();
  // The heading is plural when more than the program's own version is shown: with a bound library
  // or in the OPC mode.
  m_stVersionen->SetLabel(Tr(opc || bound ? "versionen" : "version"));
  m_stVersion->SetLabel(Tr("config_version") + FromUtf8(app.GetProgramVersion()));
  wxString libraryLine, libraryPath;
  if (bound) {
    libraryLine = Tr("tarlin_version") + FromUtf8(library->VersionText());
    libraryPath = FromNarrow(library->GetLibraryPath());
  }
  const wxString br = "\r\n";
  // The information field has three states: server, service and library lines in the OPC mode, the
  // library lines alone when it is bound, and hidden otherwise.
  if (opc) {
    OpcData* data = app.Opc();
    const std::string dir = app.GetProgramDir();
    m_ebInfo->SetValue(Tr("opc_server_version") +
                       FromUtf8(data ? data->GetOpcServerVersion(dir) : std::string()) + br +
                       Tr("opc_service_version") +
                       FromUtf8(data ? data->GetOpcServiceVersion(dir) : std::string()) + br + br +
                       libraryPath + br + libraryLine);
    m_ebInfo->Show();
  } else if (bound) {
    m_ebInfo->SetValue(libraryPath + br + libraryLine + br);
    m_ebInfo->Show();
  } else {
    m_ebInfo->Hide();
  }
  FitLabelsToText(m_PageProgramOptions);
  m_cbLanguage->Clear();
  for (const wxString& name : app.GetLanguageList()) m_cbLanguage->Append(name);
  // Works by exact comparison because GetLanguageName builds the name as the list did. A name that
  // is not in the list leaves the box without a selection.
  m_cbLanguage->SetSelection(m_cbLanguage->FindString(app.GetLanguageName(), true));
  FillDeviceCountCombo(m_cbDeviceCount);
  DeviceTable* devices = app.Devices();
  // Selects the count in effect, not the configured one.
  m_cbDeviceCount->SetSelection(
      devices != nullptr ? m_cbDeviceCount->FindString(wxString::Format("%d", devices->GetDeviceCount()), true)
                         : wxNOT_FOUND);
  ProgramOptions* options = app.Options();
  if (options == nullptr) return;
  m_ckAskSave->SetValue(options->AskSaveCancel.value);
  m_ebParaPath->SetValue(FromNarrow(app.GetParaPath()));
  m_ckAlwaysUseThisPath->SetValue(options->UseLastPath.value);
  // Without ChangePath the folder is shown but neither it nor its use at the next start can be
  // changed.
  m_ckAlwaysUseThisPath->Enable(options->ChangePath);
  m_btParaPathSel->Enable(options->ChangePath);
}

// SelectLanguage compares with the language read at the start, so going back to it gives no
// message.
void wFrmMain::OnLanguageSelected(wxCommandEvent&) {
  if (m_App.SelectLanguage(m_cbLanguage->GetStringSelection()))
    ShowInfoMessage(Tr("msg_language_changed_after_restart"), this);
}

// A text that is no whole number leaves the setting as it was. With 16 devices in effect, choosing
// 32 shows the message and choosing 16 again does not.
void wFrmMain::OnDeviceCountSelected(wxCommandEvent&) {
  TarlinConfigApp& app = m_App;
  ProgramOptions* options = app.Options();
  if (options == nullptr) return;
  std::int32_t count = 0;
  if (ParseWholeDecimal(ToUtf8(m_cbDeviceCount->GetStringSelection()), count))
    options->ConfiguredDeviceCount = count;
  const std::int32_t inEffect = app.Devices() ? app.Devices()->GetDeviceCount() : 0;
  if (options->ConfiguredDeviceCount != inEffect)
    ShowInfoMessage(Tr("msg_device_count_changed_after_restart"), this);
}

// Changes the option in memory at once. It reaches the file with the next save.
void wFrmMain::OnAskSave(wxCommandEvent&) {
  if (ProgramOptions* options = m_App.Options())
    options->AskSaveCancel.value = m_ckAskSave->GetValue();
}

void wFrmMain::OnAlwaysUseThisPath(wxCommandEvent&) {
  if (ProgramOptions* options = m_App.Options())
    options->UseLastPath.value = m_ckAlwaysUseThisPath->GetValue();
}

// The panel is stored and hidden first because another folder brings other devices. From there on
// all ways lead to the end, where the selected device's panel is loaded and shown again, whether
// or not the folder changed.
void wFrmMain::OnParaPathSel(wxCommandEvent&) {
  TarlinConfigApp& app = m_App;
  DeviceTable* devices = app.Devices();
  ProgramOptions* options = app.Options();
  if (devices == nullptr || options == nullptr) return;
  const std::int32_t device = app.GetSelectedDevice();
  StoreDevicePanel(device, devices->GetDeviceType(device), true);
  if (PanelRefused(devices->GetDeviceType(device)) || !StoreOpcOptions()) return;
  bool ask = true;
  if (devices->IsDevicesChanged() || (app.Opc() && app.Opc()->IsOpcDataChanged())) {
    const int answer = AskQuestion(this, Tr("question_save_data"), Tr("msg_caption_question"),
                                   wxYES_NO | wxCANCEL | wxICON_QUESTION);
    // Cancel, or a save that failed after Yes, keeps the present folder. No goes on and gives up
    // the changes, since loading another folder replaces them.
    if (answer == wxID_CANCEL || (answer == wxID_YES && !ApplyAll())) ask = false;
  }
  if (ask) {
    std::string path;
    if (AskUsableParameterDirectory(*options, *devices, path)) {
      // True when the folder differs from the present one. The data is loaded first, then the
      // rows, the list and the option pages that show it.
      if (app.SetParaPath(path)) {
        devices->LoadAllDevices(path);
        if (app.IsOpcConfig() && app.Opc() != nullptr) app.Opc()->ReloadOpcConfigFile(path);
        RefreshDeviceRows();
        RefreshOpcConnList();
        LoadOpcOptions();
        LoadProgramOptions();
      } else {
        // The same folder was chosen, so nothing is loaded. The dialog was given the options and
        // may have changed UseLastPath, so the check box is set again.
        m_ckAlwaysUseThisPath->SetValue(options->UseLastPath.value);
      }
    }
  }
  const std::int32_t shown = app.GetSelectedDevice();
  ShowDevicePanel(shown, devices->GetDeviceType(shown), true);
}

// ---- OPC server options page ----

void wFrmMain::CreateOpcOptionsPage() {
  // The helpers below shorten the creation of equal controls. Each label is named after its text
  // key and keeps its own id, by which CheckOpcOptions finds the field name for its messages.
  wxPanel* p = m_PageOpcOptions;
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  auto check = [&](int id, const char* key, int x, int y, int w, const char* name) {
    return new wxCheckBox(p, id, Tr(key), wxPoint(x, y), wxSize(w, 17), 0, wxDefaultValidator, name);
  };
  auto label = [&](int id, const char* key, int x, int y, int w) {
    new wxStaticText(p, id, Tr(key), wxPoint(x, y), wxSize(w, 17), 0, key);
  };
  auto button = [&](int id, const char* key, int x, int y, const char* name) {
    return new wxButton(p, id, Tr(key), wxPoint(x, y), wxSize(135, 25), 0, wxDefaultValidator, name);
  };
  auto trace = [&](int id, int y, const char* name) {
    return new wxComboBox(p, id, wxEmptyString, wxPoint(106, y), wxSize(180, 21), 0, nullptr,
                          wxCB_DROPDOWN, wxDefaultValidator, name);
  };
  m_AliasBox = new wxStaticBox(p, ID_ALIAS_BOX, Tr("aliasdatei"), wxPoint(5, 21), wxSize(466, 46),
                               0, "groupBox");
  m_ebAlias = new wxTextCtrl(p, ID_ALIAS, wxEmptyString, wxPoint(15, 38), wxSize(381, 21),
                             wxTE_READONLY, wxDefaultValidator, "m_ebAlias");
  m_ebAlias->SetBackgroundColour(face);
  // Only shows what the chooser took: the page's focus goes to the chooser.
  m_ebAlias->DisableFocusFromKeyboard();
  m_btAliasSel = new wxButton(p, ID_ALIAS_SEL, "...", wxPoint(405, 35), wxSize(25, 25), kChooserStyle,
                              wxDefaultValidator, "m_btAliasSel");
  m_btAliasClear = new wxBitmapButton(p, ID_ALIAS_CLEAR, ClearImage(), wxPoint(435, 35),
                                      wxSize(25, 25), wxBU_AUTODRAW, wxDefaultValidator,
                                      "m_btAliasClear");
  new wxStaticBox(p, ID_ALIAS_IMPORT_BOX, Tr("aliasdatei_import"), wxPoint(479, 5),
                  wxSize(160, 86), 0, "groupBox");
  button(ID_STEP7_IMPORT, "step7_import", 487, 20, "m_btStep7Import");
  button(ID_INAT_IMPORT, "inat_import", 487, 55, "m_btInatImport");
  m_OpcItemsBox = new wxStaticBox(p, ID_OPC_ITEMS_BOX, Tr("opc_items"), wxPoint(5, 92),
                                  wxSize(466, 107), 0, "groupBox");
  m_ckAllowChgOpstate = check(ID_ALLOW_CHG_OPSTATE, "aenderungen_des_steuerungszustandes_erlauben",
                              12, 107, 267, "m_ckAllowChgOpstate");
  m_ckProvideStandardItems = check(ID_PROVIDE_STANDARD_ITEMS, "standard_items_anzeigen", 12, 124,
                                   152, "m_ckProvideStandardItems");
  m_ckProvideSystemItems = check(ID_PROVIDE_SYSTEM_ITEMS, "system_items_anzeigen", 12, 141, 157,
                                 "m_ckProvideSystemItems");
  m_ckAllowCreateItems = check(ID_ALLOW_CREATE_ITEMS, "opc_client_darf_items_hinzufuegen", 12, 158,
                               217, "m_ckAllowCreateItems");
  m_ckOldArraySyntax = check(ID_OLD_ARRAY_SYNTAX, "alte_syntax_fuer_array_symbole_verwenden", 12,
                             176, 272, "m_ckOldArraySyntax");
  button(ID_ENHANCED, "erweitert", 488, 98, "m_btEnhanced");
  new wxStaticBox(p, ID_TRACE_BOX, Tr("trace"), wxPoint(5, 205), wxSize(618, 118), 0, "groupBox");
  label(ID_TRACE_ERROR_LABEL, "fehler", 21, 221, 30);
  m_cbError = trace(ID_TRACE_ERROR, 218, "m_cbError");
  label(ID_TRACE_WARNING_LABEL, "warnungen", 21, 246, 57);
  m_cbWarning = trace(ID_TRACE_WARNING, 243, "m_cbWarning");
  label(ID_TRACE_INFO_LABEL, "informationen", 21, 270, 67);
  m_cbInfo = trace(ID_TRACE_INFO, 267, "m_cbInfo");
  label(ID_TRACE_DEBUG_LABEL, "debug", 21, 294, 34);
  m_cbDebug = trace(ID_TRACE_DEBUG, 291, "m_cbDebug");
  m_ckTraceFile = check(ID_TRACE_FILE, "tracefile_enable", 301, 220, 107, "m_ckTraceFile");
  label(ID_TRACE_FILE_NAME_LABEL, "name1", 301, 246, 36);
  m_ebTraceFileName1 = new wxTextCtrl(p, ID_TRACE_FILE_NAME, wxEmptyString, wxPoint(376, 244),
                                      wxSize(231, 21), 0, wxDefaultValidator, "m_ebTraceFileName1");
  label(ID_MAX_SIZE_LABEL, "max_datei_groesse", 301, 270, 95);
  // The numeric filter limits what can be typed and knows no range. The limits are checked in
  // CheckOpcOptions when the page is stored.
  m_ebMaxSize = new wxTextCtrl(p, ID_MAX_SIZE, wxEmptyString, wxPoint(442, 267), wxSize(165, 21), 0,
                               wxTextValidator(wxFILTER_NUMERIC), "m_ebMaxSize");
  label(ID_MAX_FILES_LABEL, "max_protokoll_backup", 302, 293, 111);
  m_ebMaxFiles = new wxTextCtrl(p, ID_MAX_FILES, wxEmptyString, wxPoint(442, 290), wxSize(165, 21),
                                0, wxTextValidator(wxFILTER_NUMERIC), "m_ebMaxFiles");
  button(ID_WEB_SERVER, "web_server", 489, 132, "m_btWebServer");
  button(ID_OPC_TUNNEL, "opc_tunnel", 489, 167, "m_btOpcTunnel");
  // These five buttons have no entry in the event table. They get their handlers here and open
  // dialogs of their own.
  BindOpcDialogButtons(m_App, p, {ID_STEP7_IMPORT, ID_INAT_IMPORT, ID_ENHANCED, ID_WEB_SERVER,
                           ID_OPC_TUNNEL});
}

// The one place that sets the alias field, so the clear button always matches it: active for a
// path, inactive for an empty field. The path enters the settings when StoreOpcOptions reads the
// field. Without EditAliasFile the path is shown but locked.
void wFrmMain::SetAliasFile(const wxString& path) {
  m_ebAlias->SetValue(path);
  EnableClearButton(m_btAliasClear, !path.empty());
  const ProgramOptions* options = m_App.Options();
  if (options != nullptr && !options->EditAliasFile) {
    m_AliasBox->Disable();
    m_btAliasSel->Disable();
    EnableClearButton(m_btAliasClear, false);
  }
}

void wFrmMain::LoadOpcOptions() {
  TarlinConfigApp& app = m_App;
  if (!app.IsOpcConfig() || app.Opc() == nullptr) return;
  // More backups than the server keeps are taken as the most it keeps: the
  // program's correction, not the user's change.
  app.Opc()->CapTraceBackups(kMaxTraceBackups);
  // Fetched after the cap, so the fields show the corrected number of backups.
  const OpcSettings* s = app.Opc()->GetOpcSettings();
  if (s == nullptr) return;
  FitLabelsToText(m_PageOpcOptions);
  SetAliasFile(FromCodePage(s->AliasFile, sizeof s->AliasFile));
  SetCheckBox(m_ckAllowChgOpstate, s->AllowChangeOpState);
  SetCheckBox(m_ckProvideStandardItems, s->ProvideDefaultItems);
  SetCheckBox(m_ckProvideSystemItems, s->ProvideSystemItems);
  SetCheckBox(m_ckAllowCreateItems, s->CreateItemsFromSyntax);
  SetCheckBox(m_ckOldArraySyntax, s->OldArraySymbolSyntax);
  const std::pair<wxComboBox*, const char*> traces[] = {{m_cbError, s->TraceError},
                                                        {m_cbWarning, s->TraceWarning},
                                                        {m_cbInfo, s->TraceInfo},
                                                        {m_cbDebug, s->TraceDebug}};
  // The choices are filled in first and the stored text is set last, since clearing a combo box
  // also clears its text. The text need not be one of the choices.
  for (const auto& [combo, text] : traces) {
    combo->Clear();
    for (const char* key : kTraceChoices) combo->Append(Tr(key));
    // The pair holds a plain pointer, so sizeof would give the pointer's size. The constant has to
    // match the size of the four trace fields.
    combo->SetValue(FromCodePage(text, kOpcNameSize));
  }
  SetCheckBox(m_ckTraceFile, s->TraceFileEnable);
  m_ebTraceFileName1->SetValue(FromCodePage(s->TraceFileName, sizeof s->TraceFileName));
  m_ebMaxSize->SetValue(wxString::Format("%u", s->TraceFileMaxSize));
  m_ebMaxFiles->SetValue(wxString::Format("%u", s->TraceFileMaxBackups));
  RememberLoadedText(m_ebMaxSize);
  RememberLoadedText(m_ebMaxFiles);
  const ProgramOptions* options = app.Options();
  // Without options the items can be edited; otherwise EditOPCItems decides for the whole group.
  const bool items = options == nullptr || options->EditOPCItems;
  for (wxWindow* w : {static_cast<wxWindow*>(m_OpcItemsBox), static_cast<wxWindow*>(m_ckAllowChgOpstate),
                      static_cast<wxWindow*>(m_ckProvideStandardItems),
                      static_cast<wxWindow*>(m_ckProvideSystemItems),
                      static_cast<wxWindow*>(m_ckAllowCreateItems),
                      static_cast<wxWindow*>(m_ckOldArraySyntax)})
    w->Enable(items);
}

// False stops the caller, so it is returned for a refused field or when the page does not exist.
// Outside the OPC mode there is nothing to store and the answer is true.
bool wFrmMain::StoreOpcOptions() {
  if (m_PageOpcOptions == nullptr) return false;
  TarlinConfigApp& app = m_App;
  if (!app.IsOpcConfig() || app.Opc() == nullptr) return true;
  OpcSettings* s = app.Opc()->GetOpcSettings();
  if (s == nullptr) return true;
  std::uint32_t maxSize = 0, maxBackups = 0;
  // All fields are checked before the first one is written. After a refusal the settings are
  // therefore exactly as before, never half stored.
  if (!CheckOpcOptions(*s, maxSize, maxBackups)) {
    ReturnToPage(m_PageOpcOptions);
    return false;
  }
  StoreChangedText(s->AliasFile, m_ebAlias->GetValue());
  auto flag = [](wxCheckBox* box) { return static_cast<std::uint8_t>(box->GetValue() ? 1 : 0); };
  s->AllowChangeOpState = flag(m_ckAllowChgOpstate);
  s->ProvideDefaultItems = flag(m_ckProvideStandardItems);
  s->ProvideSystemItems = flag(m_ckProvideSystemItems);
  s->CreateItemsFromSyntax = flag(m_ckAllowCreateItems);
  s->OldArraySymbolSyntax = flag(m_ckOldArraySyntax);
  StoreChangedText(s->TraceError, m_cbError->GetValue());
  StoreChangedText(s->TraceWarning, m_cbWarning->GetValue());
  StoreChangedText(s->TraceInfo, m_cbInfo->GetValue());
  StoreChangedText(s->TraceDebug, m_cbDebug->GetValue());
  s->TraceFileEnable = flag(m_ckTraceFile);
  StoreChangedText(s->TraceFileName, m_ebTraceFileName1->GetValue());
  // The two numbers come from the check above, already read and within their limits.
  s->TraceFileMaxSize = maxSize;
  s->TraceFileMaxBackups = maxBackups;
  return true;
}

// Checks one field after the other and stops at the first refusal, so the user meets one message
// at a time. The numbers are handed back through the references, which are set when everything has
// passed.
bool wFrmMain::CheckOpcOptions(const OpcSettings& s, std::uint32_t& maxSize,
                               std::uint32_t& maxBackups) {
  auto label = [this](int id) { return FieldLabelText(FindWindow(id)); };
  // A text left as loaded passes: it is not written back (a stored byte
  // the code page cannot show loads as an empty field).
  auto text = [this](wxWindow* field, const wxString& value, const char* stored,
                     std::size_t size, const wxString& name) {
    // One byte of the field is kept for the closing zero: a field of 64 bytes takes a text of at
    // most 63.
    return value == FromCodePage(stored, size) ||
           CheckCodePageText(this, field, value, name, size - 1);
  };
  const std::tuple<wxComboBox*, const char*, int> traces[] = {
      {m_cbError, s.TraceError, ID_TRACE_ERROR_LABEL},
      {m_cbWarning, s.TraceWarning, ID_TRACE_WARNING_LABEL},
      {m_cbInfo, s.TraceInfo, ID_TRACE_INFO_LABEL},
      {m_cbDebug, s.TraceDebug, ID_TRACE_DEBUG_LABEL}};
  if (!text(m_ebAlias, m_ebAlias->GetValue(), s.AliasFile, sizeof s.AliasFile,
            label(ID_ALIAS_BOX)))
    return false;
  for (const auto& [combo, stored, labelId] : traces)
    if (!text(combo, combo->GetValue(), stored, kOpcNameSize, label(labelId))) return false;
  if (!text(m_ebTraceFileName1, m_ebTraceFileName1->GetValue(), s.TraceFileName,
            sizeof s.TraceFileName, label(ID_TRACE_FILE_NAME_LABEL)))
    return false;
  // Read as 64-bit numbers so that a value beyond 32 bits reaches the range check uncut. The
  // backups may be 0 to 50, so 51 is refused.
  std::int64_t size = 0, backups = 0;
  if (!CheckNumberField(this, m_ebMaxSize, label(ID_MAX_SIZE_LABEL), kUInt32Range,
                        NumberReading::Whole, false, &size) ||
      !CheckNumberField(this, m_ebMaxFiles, label(ID_MAX_FILES_LABEL),
                        NumberRange{0, kMaxTraceBackups}, NumberReading::Whole, false, &backups))
    return false;
  maxSize = static_cast<std::uint32_t>(size);
  maxBackups = static_cast<std::uint32_t>(backups);
  return true;
}

void wFrmMain::OnAliasSel(wxCommandEvent&) {
  wxFileDialog dialog(this, Tr("fsel_caption_select_alias_file"), wxEmptyString, wxEmptyString,
                      Tr("fsel_wildcard_alias_file"), wxFD_OPEN | wxFD_FILE_MUST_EXIST,
                      wxDefaultPosition, wxDefaultSize, "filedlg");
  if (dialog.ShowModal() == wxID_OK) SetAliasFile(dialog.GetPath());
}

// An empty path also disables the clear button.
void wFrmMain::OnAliasClear(wxCommandEvent&) { SetAliasFile(wxString()); }

// ---- device test page ----

void wFrmMain::CreateTestPage() {
  wxPanel* p = m_PageTest;
  new wxStaticText(p, ID_TEST_DEVICE_LABEL, Tr("zu_testendes_geraet"), wxPoint(6, 13),
                   wxSize(103, 17), 0, "zu_testendes_geraet");
  m_cbTestDevice = new wxComboBox(p, ID_TEST_DEVICE, wxEmptyString, wxPoint(166, 10),
                                  wxSize(130, 21), 0, nullptr, wxCB_READONLY | wxCB_DROPDOWN,
                                  wxDefaultValidator, "m_cbTestDevice");
  new wxStaticText(p, ID_TEST_PLC_LABEL, Tr("zu_testende_sps"), wxPoint(336, 13), wxSize(84, 17),
                   0, "zu_testende_sps");
  m_ebPlcNr = new wxTextCtrl(p, ID_TEST_PLC, wxEmptyString, wxPoint(476, 10), wxSize(81, 21), 0,
                             wxTextValidator(wxFILTER_NUMERIC), "m_ebPlcNr");
  new wxButton(p, ID_TEST_RUN, Tr("testen"), wxPoint(681, 10), wxSize(85, 25), 0,
               wxDefaultValidator, "m_btTestDevice");
  m_TestList = new wxListCtrl(p, ID_TEST_LIST, wxPoint(6, 41), wxSize(760, 155),
                              wxLC_REPORT | wxLC_HRULES | wxLC_VRULES, wxDefaultValidator,
                              "listCtrl");
  m_ebStatus = new wxTextCtrl(p, ID_TEST_STATUS, wxEmptyString, wxPoint(6, 201), wxSize(760, 279),
                              wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL | wxVSCROLL,
                              wxDefaultValidator, "m_ebStatus");
}

// Does nothing when the device test is not available; ArrangePages then removes the page.
void wFrmMain::InitTestPage() {
  TarlinConfigApp& app = m_App;
  if (!app.IsDeviceTestEnabled()) return;
  FitLabelsToText(m_PageTest);
  const std::int32_t count = app.Devices() != nullptr ? app.Devices()->GetDeviceCount() : 0;
  m_cbTestDevice->Freeze();
  m_cbTestDevice->Clear();
  // This first entry shifts the others by one: entry 1 is device 0, entry 2 is device 1.
  m_cbTestDevice->Append(Tr("geraet_alle"));
  for (std::int32_t i = 0; i < count; ++i) m_cbTestDevice->Append(TrFormat("geraet_%d", i));
  m_cbTestDevice->Thaw();
  const int entry = app.GetSelectedDevice() + 1;
  m_cbTestDevice->SetSelection(entry);
  // Setting a selection in code sends no event, so the state of the PLC field is set by hand.
  OnTestDeviceSelectedEntry(entry);
  m_TestList->Freeze();
  m_TestList->ClearAll();
  const std::pair<const char*, int> columns[] = {{"dtest_listhdr_device", 50},
                                                 {"dtest_listhdr_agnr", 50},
                                                 {"dtest_listhdr_rack", 50},
                                                 {"dtest_listhdr_slot", 50},
                                                 {"dtest_listhdr_mlfb", 200}};
  int column = 0;
  for (const auto& [key, width] : columns)
    m_TestList->InsertColumn(column++, Tr(key), wxLIST_FORMAT_LEFT,
                             ColumnWidthForTitle(m_TestList, Tr(key), width));
  m_TestList->Thaw();
  m_ebStatus->Clear();
  // Has to go back to 0 whenever the status text is cleared, since AddStatusLine takes it as the
  // start of the next line.
  m_StatusEnd = 0;
}

// A PLC number makes sense for a single device, so entry 0, all devices, locks the field.
void wFrmMain::OnTestDeviceSelectedEntry(int entry) { m_ebPlcNr->Enable(entry != 0); }

void wFrmMain::OnTestDeviceSelected(wxCommandEvent& event) {
  OnTestDeviceSelectedEntry(event.GetSelection());
}

void wFrmMain::OnDeviceTest(wxCommandEvent&) { RunDeviceTest(*this); }

int wFrmMain::TestDeviceEntry() const { return m_cbTestDevice->GetSelection(); }

// Empties both result fields before a run. Update repaints them at once instead of waiting for the
// next round of the event loop.
void wFrmMain::ClearTestResults() {
  m_TestList->DeleteAllItems();
  m_ebStatus->Clear();
  m_StatusEnd = 0;
  m_TestList->Update();
  m_ebStatus->Update();
}

// Adds one result at the end, so the row numbers of earlier results stay valid and the user's
// selection can be set again. If rack or slot is below 0, both columns stay blank.
void wFrmMain::AddTestRow(std::int32_t device, std::int32_t plc, std::int32_t rack,
                          std::int32_t slot, const wxString& text) {
  std::int32_t selected = -1;
  GetSelectedListRow(m_TestList, &selected);
  const long row = m_TestList->InsertItem(m_TestList->GetItemCount(), wxString::Format("%d", device));
  m_TestList->SetItem(row, 1, wxString::Format("%d", plc));
  if (rack >= 0 && slot >= 0) {
    m_TestList->SetItem(row, 2, wxString::Format("%d", rack));
    m_TestList->SetItem(row, 3, wxString::Format("%d", slot));
  }
  m_TestList->SetItem(row, 4, text);
  FitColumnsToTexts(m_TestList);
  ReselectListRow(m_TestList, selected);
}

// Appends a line and reports where it starts and ends, so that ReplaceStatusLine can exchange it
// later. Both pointers may be null.
void wFrmMain::AddStatusLine(const wxString& text, long* start, long* end) {
  if (start != nullptr) *start = m_StatusEnd;
  m_ebStatus->SetInsertionPointEnd();
  m_ebStatus->AppendText(text + "\n");
  // The end is asked from the control and not counted from the text, because a line end may take
  // two positions there, as in a plain Windows edit control.
  m_StatusEnd = m_ebStatus->GetLastPosition();
  if (end != nullptr) *end = m_StatusEnd;
}

// Removes everything from the start given to the end of the text, not just one line. With lines
// starting at 0, 20 and 45, start 45 replaces the last line, while 20 takes the last one away as
// well. The start must come from AddStatusLine since the last clearing.
void wFrmMain::ReplaceStatusLine(const wxString& text, long start, long* end) {
  m_ebStatus->Remove(start, m_StatusEnd);
  m_ebStatus->SetInsertionPointEnd();
  m_ebStatus->AppendText(text + "\n");
  // The new line may be shorter or longer than the old one, so the end is read again for the next
  // call.
  m_StatusEnd = m_ebStatus->GetLastPosition();
  if (end != nullptr) *end = m_StatusEnd;
}

}  // namespace config
