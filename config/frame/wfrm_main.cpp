/*
 * Runs the configuration program's main dialog: five notebook pages above a row of OK, Cancel,
 * Apply and Help buttons. The constructor makes the bare controls, and OnInitDialog then sizes
 * them, builds the device panels, loads the data and drops the pages this run does not use. Edits
 * go from the controls into the application's data at a page change, on Apply or OK, and on
 * closing with a veto possible; writing them out is left to SaveAll, reached through ApplyAll. OK
 * and Cancel both end in OnClose, which tells them apart by whether the close can be vetoed.
 */
#include "config/frame/wfrm_main.h"

#include <wx/button.h>
#include <wx/iconbndl.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>

#include "config/frame/device_table.h"
#include "config/frame/opc_data.h"
#include "config/frame/program_options.h"
#include "config/frame/tarlin_config_app.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"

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

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wFrmMain, wxDialog)
  EVT_CLOSE(wFrmMain::OnClose)
  EVT_INIT_DIALOG(wFrmMain::OnInitDialog)
  EVT_BUTTON(wFrmMain::ID_HELP, wFrmMain::OnHelp)
  EVT_BUTTON(wFrmMain::ID_APPLY, wFrmMain::OnApply)
  EVT_BUTTON(wFrmMain::ID_CANCEL, wFrmMain::OnCancel)
  EVT_BUTTON(wFrmMain::ID_OK, wFrmMain::OnOK)
  EVT_NOTEBOOK_PAGE_CHANGED(wFrmMain::ID_NOTEBOOK, wFrmMain::OnPageChanged)
wxEND_EVENT_TABLE()
// clang-format on

wFrmMain::wFrmMain(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog") {
  CreateControls();
  SetIcons(wxIconBundle(wxICON(WINDOW_ICON)));
  // F1's accelerator sends a menu command where the toolkit does not turn
  // it into the button's click.
  Bind(wxEVT_MENU, &wFrmMain::OnHelp, this, ID_HELP);
}

wFrmMain::~wFrmMain() = default;

// Positions here are starting values; AdjustLayout moves the buttons and resizes the notebook once
// the real client size is known. The buttons stand 95 pixels apart, 85 of width and 10 of gap:
// 419, 514, 609, 704.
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
  auto button = [&](int bid, const char* key, int x, const char* name) {
    return new wxButton(this, bid, Tr(key), wxPoint(x, 524), wxSize(85, 25), 0,
                        wxDefaultValidator, name);
  };
  m_btOK = button(ID_OK, "ok", 419, "m_btOK");
  m_btCancel = button(ID_CANCEL, "abbrechen", 514, "m_btCancel");
  m_btApply = button(ID_APPLY, "uebernehmen", 609, "m_btApply");
  m_btHelp = button(ID_HELP, "hilfe (f1)", 704, "m_btHelp");
  m_btHelp->Enable(wxGetApp().HasHelp());
  // Escape reaches the close handler through Cancel's own id.
  SetEscapeId(ID_CANCEL);
  SetSize(8, 8, 800, 580);
  SetTitle(Tr("application_title"));
  Centre(wxBOTH);
}

// The order matters: the panels must exist before one is shown, and the data is loaded before
// ArrangePages removes pages.
void wFrmMain::OnInitDialog(wxInitDialogEvent&) {
  TarlinConfigApp& app = wxGetApp();
  AdjustLayout();
  BuildDeviceRows();
  CreateAllPanels();
  const int device = app.GetSelectedDevice();
  // The type is -1 while there is no device table.
  ShowDevicePanel(device, app.Devices() ? app.Devices()->GetDeviceType(device) : -1, true);
  RefreshOpcConnList();
  InitTestPage();
  LoadOpcOptions();
  LoadProgramOptions();
  ArrangePages();
  AddHelpAccelerator(this, ID_HELP, app.HasHelp());
  m_btHelp->Enable(app.HasHelp());
  // Set last, so that page changes caused by the set-up above do not make OnPageChanged store
  // controls that are not filled yet.
  m_bInitialised = true;
}

void wFrmMain::AdjustLayout() {
  const TarlinConfigApp& app = wxGetApp();
  // Works upwards from the bottom edge. With a client height of 550 and buttons 25 high, y is 520;
  // a notebook starting at 5 gets a height of 510 and ends 5 pixels above the buttons.
  const int y = GetClientSize().y - m_btOK->GetSize().y - kMargin;
  for (wxButton* b : {m_btOK, m_btCancel, m_btApply, m_btHelp}) b->Move(b->GetPosition().x, y);
  const int notebookTop = m_Notebook->GetPosition().y;
  m_Notebook->SetSize(m_Notebook->GetSize().x, y - notebookTop - kMargin);
  const int h = m_Notebook->GetSize().y + notebookTop - m_PageDevices->GetPosition().y - kPageMargin;
  // These two pages are kept in every configuration; the others are resized only when ArrangePages
  // will keep them.
  std::vector<wxPanel*> pages = {m_PageDevices, m_PageProgramOptions};
  if (app.IsOpcConfig()) {
    pages.push_back(m_PageConnections);
    pages.push_back(m_PageOpcOptions);
  }
  if (app.IsDeviceTestEnabled()) pages.push_back(m_PageTest);
  for (wxPanel* p : pages) p->SetSize(p->GetSize().x, h);
  // The devices page's separator, list and panel host follow with the page.
}

// The test page depends on its own switch, the two OPC pages on the OPC configuration. The first
// page selected is the connections page with OPC and the devices page without it.
void wFrmMain::ArrangePages() {
  const TarlinConfigApp& app = wxGetApp();
  if (!app.IsDeviceTestEnabled()) RemoveNotebookPage(m_Notebook, m_PageTest);
  if (app.IsOpcConfig()) {
    SelectNotebookPage(m_Notebook, m_PageConnections);
  } else {
    RemoveNotebookPage(m_Notebook, m_PageConnections);
    RemoveNotebookPage(m_Notebook, m_PageOpcOptions);
    SelectNotebookPage(m_Notebook, m_PageDevices);
  }
}

void wFrmMain::StoreSelectedDevice() {
  TarlinConfigApp& app = wxGetApp();
  const int device = app.GetSelectedDevice();
  StoreDevicePanel(device, app.Devices() ? app.Devices()->GetDeviceType(device) : -1, false);
}

void wFrmMain::OnPageChanged(wxBookCtrlEvent& event) {
  // Lets the notebook go on with its own handling of the event.
  event.Skip();
  if (!m_bInitialised) return;
  // Stored before the test page is brought up to date, so that the program's data already holds
  // the edits made on the page just left.
  StoreSelectedDevice();
  StoreOpcOptions();
  if (m_Notebook->GetCurrentPage() == m_PageTest)
    OnTestDeviceSelectedEntry(wxGetApp().GetSelectedDevice() + 1);
}

// The controls are stored first, since SaveAll works on the program's data and not on the windows.
// The result is SaveAll's alone.
bool wFrmMain::ApplyAll() {
  StoreSelectedDevice();
  StoreOpcOptions();
  return wxGetApp().SaveAll();
}

void wFrmMain::OnOK(wxCommandEvent&) {
  // The forced close cannot be vetoed, so OnClose skips its question: the data has just been
  // saved. After a failed save the window stays open.
  if (ApplyAll()) Close(true);
}

void wFrmMain::OnApply(wxCommandEvent&) { ApplyAll(); }

// A close that can be vetoed, so OnClose may ask about unsaved changes and keep the window.
void wFrmMain::OnCancel(wxCommandEvent&) { Close(false); }

int wFrmMain::HelpPageOfSelection() const {
  const wxWindow* page = m_Notebook->GetCurrentPage();
  if (page == m_PageConnections) return kHelpConnections;
  if (page == m_PageDevices) return kHelpDevices;
  if (page == m_PageTest) return kHelpTest;
  if (page == m_PageOpcOptions) return kHelpOpcOptions;
  if (page == m_PageProgramOptions) return kHelpProgramOptions;
  // Page 0 when no page is selected or the page is none of the five.
  return 0;
}

void wFrmMain::OnHelp(wxCommandEvent&) {
  if (m_Notebook->GetSelection() == wxNOT_FOUND) return;
  wxGetApp().ShowHelp(HelpPageOfSelection());
}

void wFrmMain::OnClose(wxCloseEvent& event) {
  if (event.CanVeto()) {
    TarlinConfigApp& app = wxGetApp();
    // Stored before the change flags are read; otherwise edits still sitting in the controls would
    // not count as changes.
    StoreSelectedDevice();
    StoreOpcOptions();
    ProgramOptions* options = app.Options();
    const bool changed = (app.Devices() && app.Devices()->IsDevicesChanged()) ||
                         (app.Opc() && app.Opc()->IsOpcDataChanged()) ||
                         (options && options->IsSettingsChanged());
    // The question comes only with AskSaveCancel set and something changed. In the other cases the
    // window closes without calling SaveAll.
    if (options && options->AskSaveCancel.value && changed) {
      wxMessageDialog question(this, Tr("question_save_data"), Tr("msg_caption_question"),
                               wxYES_NO | wxCANCEL | wxICON_QUESTION);
      const int answer = question.ShowModal();
      if (answer == wxID_CANCEL) {
        event.Veto();
        return;
      }
      // Yes with a failed save keeps the window open, so the edits are not lost. No falls through
      // to Destroy without saving.
      if (answer == wxID_YES && !ApplyAll()) {
        event.Veto();
        return;
      }
    }
  }
  Destroy();
}

}  // namespace config
