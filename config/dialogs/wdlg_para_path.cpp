/*
 * Lets the user keep a list of settings folders, choose one and say whether it is to be used
 * always. AskParameterDirectory copies the program options into the dialog's public members, shows
 * it and copies them back only after OK. Inside, LoadControls fills the controls from the members
 * and StoreControls does the reverse, so the list box holds the working copy in between.
 * AskUsableParameterDirectory repeats the question until the device table accepts the folder, and
 * puts the options back on cancel. The folder picker is a replaceable function shared by all
 * instances.
 */
#include "config/dialogs/wdlg_para_path.h"

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dirdlg.h>
#include <wx/iconbndl.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/utils.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "config/model/device_table.h"
#include "config/frame/clear_image.h"
#include "config/frame/control_functions.h"
#include "config/frame/path_button_images.h"
#include "config/frame/window_icon.xpm"
#include "config/model/program_options.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "platform/narrow_text.h"

namespace config {

wxIMPLEMENT_CLASS(wDlgParaPath, wxDialog);
namespace {

constexpr int kHelpPage = 0;
// Levels the add button's default may go up when the folder is missing.
constexpr int kDefaultFolderLevelsUp = 2;

bool ToolkitFolderChooser(wxWindow* parent, const wxString& message, const wxString& start,
                          wxString& chosen) {
  wxDirDialog dialog(parent, message, start);
  // A cancel returns before chosen is written, so the caller's text is untouched.
  if (dialog.ShowModal() != wxID_OK) return false;
  chosen = dialog.GetPath();
  return true;
}

FolderChooser& Chooser() {
  // A local static is built on first use, so SetFolderChooser works whenever it is called. The
  // returned reference is what lets it replace the function.
  static FolderChooser chooser = ToolkitFolderChooser;
  return chooser;
}

}  // namespace

void SetFolderChooser(FolderChooser chooser) {
  // An empty function brings back the toolkit's dialog, so OnAdd can call the chooser without
  // testing it.
  Chooser() = chooser ? std::move(chooser) : FolderChooser(ToolkitFolderChooser);
}

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgParaPath, wxDialog)
  EVT_INIT_DIALOG(wDlgParaPath::OnInitDialog)
  EVT_BUTTON(wDlgParaPath::ID_OK, wDlgParaPath::OnOK)
  EVT_LISTBOX_DCLICK(wDlgParaPath::ID_LIST, wDlgParaPath::OnListDoubleClick)
  EVT_LISTBOX(wDlgParaPath::ID_LIST, wDlgParaPath::OnNoAction)
  EVT_CLOSE(wDlgParaPath::OnClose)
  EVT_BUTTON(wDlgParaPath::ID_HELP, wDlgParaPath::OnHelp)
  EVT_BUTTON(wDlgParaPath::ID_ADD, wDlgParaPath::OnAdd)
  EVT_BUTTON(wDlgParaPath::ID_DELETE, wDlgParaPath::OnDelete)
  EVT_BUTTON(wDlgParaPath::ID_UP, wDlgParaPath::OnUp)
  EVT_BUTTON(wDlgParaPath::ID_DOWN, wDlgParaPath::OnDown)
  EVT_UPDATE_UI(wDlgParaPath::ID_OK, wDlgParaPath::OnUpdateSelected)
  EVT_UPDATE_UI(wDlgParaPath::ID_DELETE, wDlgParaPath::OnUpdateSelected)
  EVT_UPDATE_UI(wDlgParaPath::ID_UP, wDlgParaPath::OnUpdateUp)
  EVT_UPDATE_UI(wDlgParaPath::ID_DOWN, wDlgParaPath::OnUpdateDown)
wxEND_EVENT_TABLE()
// clang-format on

wDlgParaPath::wDlgParaPath(wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog") {
  CreateControls();
}

void wDlgParaPath::CreateControls() {
  auto* panel = new wxPanel(this, ID_PANEL, wxPoint(0, 0), wxSize(532, 268),
                            wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  new wxStaticBox(panel, ID_GROUP, Tr("einstellungs_verzeichnisse"), wxPoint(10, 10),
                  wxSize(511, 211), 0, "groupBox");
  m_lbPaths = new wxListBox(panel, ID_LIST, wxPoint(20, 30), wxSize(491, 152), 0, nullptr,
                            wxLB_SINGLE | wxLB_HSCROLL | wxLB_ALWAYS_SB, wxDefaultValidator,
                            "listBox");
  // Built-in images: a theme's icons may be missing (a blank add button
  // leaves a first start without a way forward).
  auto image = [&](int bid, const wxBitmap& face, int x, const char* name) {
    // The four buttons share row and size; only id, picture, x position and name differ.
    return new wxBitmapButton(panel, bid, face, wxPoint(x, 189), wxSize(25, 25), wxBU_AUTODRAW,
                              wxDefaultValidator, name);
  };
  m_btPathAdd = image(ID_ADD, AddImage(), 20, "m_btPathAdd");
  m_btPathDelete = image(ID_DELETE, ClearImage(), 50, "m_btPathDelete");
  m_btPathUp = image(ID_UP, UpImage(), 85, "m_btPathUp");
  m_btPathDown = image(ID_DOWN, DownImage(), 115, "m_btPathDown");
  m_ckAlwaysUseThisPath =
      new wxCheckBox(panel, ID_ALWAYS, Tr("verwende_dieses_verzeichnis"), wxPoint(150, 193),
                     wxSize(362, 17), 0, wxDefaultValidator, "m_ckAlwaysUseThisPath");
  m_btOK = new wxButton(panel, ID_OK, Tr("ok"), wxPoint(10, 230), wxSize(75, 25), 0,
                        wxDefaultValidator, "m_btOK");
  m_btOK->SetDefault();
  m_btCancel = new wxButton(panel, ID_CANCEL, Tr("abbrechen"), wxPoint(360, 230), wxSize(75, 25),
                            0, wxDefaultValidator, "m_btCancel");
  m_btHelp = new wxButton(panel, ID_HELP, Tr("hilfe (f1)"), wxPoint(445, 230), wxSize(75, 25), 0,
                          wxDefaultValidator, "m_btHelp");
  m_btHelp->Disable();
  // The cancel button has no entry in the event table. As the escape id it is handled by wxDialog,
  // together with the Escape key.
  SetEscapeId(ID_CANCEL);
  SetAffirmativeId(ID_OK);
  SetSize(8, 8, 540, 292);
  SetTitle(Tr("einstellungs_verzeichnis"));
  // Its own copy of the program's icon: at start no main window has one.
  SetIcons(wxIconBundle(wxICON(WINDOW_ICON)));
  // Fitting may change the size, so it has to come before centring.
  FitWindowToTexts(this);
  Centre(wxBOTH);
}

// Runs when the dialog is shown, after the caller has set the public members. Loading in the
// constructor would show only their initial values.
void wDlgParaPath::OnInitDialog(wxInitDialogEvent&) { LoadControls(); }

void wDlgParaPath::LoadControls() {
  m_lbPaths->Clear();
  for (const auto& p : m_PathList) m_lbPaths->Append(FromNarrow(p));
  if (!m_Path.empty()) {
    const wxString path = FromNarrow(m_Path);
    int index = wxNOT_FOUND;
    // Case is ignored, so "C:/Data" matches an entry "c:/data", and the first match ends the loop.
    for (unsigned i = 0; i < m_lbPaths->GetCount() && index == wxNOT_FOUND; ++i)
      if (m_lbPaths->GetString(i).IsSameAs(path, false)) index = static_cast<int>(i);
    // A last path that is missing from the list is appended so that it can be selected. OK then
    // stores it as part of the list.
    if (index == wxNOT_FOUND) index = m_lbPaths->Append(path);
    m_lbPaths->SetSelection(index);
  } else if (m_lbPaths->GetCount() > 0) {
    // With no last path the first entry is selected, so OK is available at once.
    m_lbPaths->SetSelection(0);
  }
  m_ckAlwaysUseThisPath->SetValue(m_bUseAlways);
}

void wDlgParaPath::StoreControls() {
  const int selected = m_lbPaths->GetSelection();
  // Every entry came from the narrow list or passed OnAdd's check.
  m_Path.clear();
  // Without a selection m_Path stays empty.
  if (selected != wxNOT_FOUND) ToNarrow(m_lbPaths->GetString(selected), m_Path);
  // Rebuilt in list box order, which is how moves with the up and down buttons reach the options.
  m_PathList.clear();
  for (unsigned i = 0; i < m_lbPaths->GetCount(); ++i) {
    std::string path;
    if (ToNarrow(m_lbPaths->GetString(i), path)) m_PathList.push_back(path);
  }
  m_bUseAlways = m_ckAlwaysUseThisPath->GetValue();
}

void wDlgParaPath::OnOK(wxCommandEvent&) {
  // Double clicks reach here without the update rule of the OK button.
  if (m_lbPaths->GetSelection() == wxNOT_FOUND) return;
  // Must come before EndModal: AskParameterDirectory reads the members as soon as ShowModal
  // returns.
  StoreControls();
  EndModal(ID_OK);
}

void wDlgParaPath::OnListDoubleClick(wxCommandEvent& event) { OnOK(event); }

void wDlgParaPath::OnNoAction(wxCommandEvent&) {}

void wDlgParaPath::OnClose(wxCloseEvent&) {
  // EndModal is valid only while a modal loop runs; otherwise the window is just hidden. Neither
  // way calls StoreControls, so the edits do not reach the members.
  if (IsModal()) EndModal(ID_CANCEL);
  else Hide();
}

void wDlgParaPath::OnHelp(wxCommandEvent&) {
  // The button stays disabled: the dialog has no help page of its own, and
  // the page-0 help is the contents.
  wxUnusedVar(kHelpPage);
}

std::string wDlgParaPath::DefaultAddFolder() const {
  namespace fs = std::filesystem;
  const std::string documents = platform::GetKnownFolder(platform::KnownFolder::CommonDocuments);
  // An empty result makes OnAdd start in the home directory.
  if (documents.empty()) return std::string();
  fs::path folder = platform::PathFromNarrow(documents) / platform::PathFromNarrow(m_ProgDataDir) /
                    platform::PathFromNarrow(m_ProductDir);
  std::error_code ec;
  // Creates the missing levels as a side effect. An error is not reported here, because the loop
  // below looks for what really exists.
  fs::create_directories(folder, ec);
  // With one-level names A and B this tries documents/A/B, then documents/A, then documents, and
  // stops there: three tests, two steps up.
  for (int up = 0; up <= kDefaultFolderLevelsUp; ++up) {
    // The overload with an error code returns false for an unreadable path instead of throwing.
    if (fs::is_directory(folder, ec)) {
      // The program names folders with "/" on every system.
      return platform::ReplacePathChar(platform::NarrowPath(folder), '\\', '/');
    }
    if (up == kDefaultFolderLevelsUp) break;
    folder = folder.parent_path();
  }
  return std::string();
}

void wDlgParaPath::OnAdd(wxCommandEvent&) {
  const int selected = m_lbPaths->GetSelection();
  // The selected entry has priority. DefaultAddFolder, which may create folders, is called only
  // when nothing is selected.
  wxString start = selected != wxNOT_FOUND ? m_lbPaths->GetString(selected)
                                           : FromNarrow(DefaultAddFolder());
  if (start.empty()) start = wxGetHomeDir();
  wxString chosen;
  if (!Chooser()(this, Tr("waehle_einstellungs_verzeichnis"), start, chosen)) return;
  // The store and the device files take narrow paths: a folder whose name
  // the code page cannot spell would name another folder or none.
  std::string narrow;
  if (!ToNarrow(chosen, narrow)) {
    ShowErrorMessage(Tr("progconf_para_path_refused") + "\n" + chosen, this);
    return;
  }
  // The new folder goes to the front and is selected, so OK right after adding uses it.
  m_lbPaths->Insert(chosen, 0);
  m_lbPaths->SetSelection(0);
}

void wDlgParaPath::OnDelete(wxCommandEvent&) {
  const int selected = m_lbPaths->GetSelection();
  if (selected == wxNOT_FOUND) return;
  m_lbPaths->Delete(static_cast<unsigned>(selected));
  const int count = static_cast<int>(m_lbPaths->GetCount());
  // The selection stays at the same index and so moves to the following entry. After the last one
  // is deleted it steps back: with three entries, deleting index 2 leaves two and selects index 1.
  // An emptied list has no selection, which turns OK and delete off.
  if (count > 0) m_lbPaths->SetSelection(selected < count ? selected : count - 1);
}

// Moves the neighbour past the selected entry instead of moving the entry itself. In A, B, C with
// B selected, moving up deletes A and inserts it at 1: B, A, C, with index 0 selected. Moving down
// deletes C and inserts it at 1: A, C, B, with index 2 selected. This works only for adjacent
// indexes.
void wDlgParaPath::SwapWithNeighbour(int selected, int neighbour) {
  const wxString text = m_lbPaths->GetString(static_cast<unsigned>(neighbour));
  m_lbPaths->Delete(static_cast<unsigned>(neighbour));
  m_lbPaths->Insert(text, static_cast<unsigned>(selected));
  m_lbPaths->SetSelection(neighbour);
}

void wDlgParaPath::OnUp(wxCommandEvent&) {
  const int n = m_lbPaths->GetSelection();
  // The test also covers wxNOT_FOUND, which is -1.
  if (n >= 1) SwapWithNeighbour(n, n - 1);
}

void wDlgParaPath::OnDown(wxCommandEvent&) {
  const int n = m_lbPaths->GetSelection();
  // The separate test for wxNOT_FOUND is needed: -1 + 1 is 0, which would pass the comparison in
  // any list that is not empty.
  if (n != wxNOT_FOUND && n + 1 < static_cast<int>(m_lbPaths->GetCount())) SwapWithNeighbour(n, n + 1);
}

// Serves both OK and delete, since each acts on the selected entry.
void wDlgParaPath::OnUpdateSelected(wxUpdateUIEvent& event) {
  event.Enable(m_lbPaths->GetSelection() != wxNOT_FOUND);
}

void wDlgParaPath::OnUpdateUp(wxUpdateUIEvent& event) {
  const int n = m_lbPaths->GetSelection();
  event.Enable(n != wxNOT_FOUND && n > 0 && m_lbPaths->GetCount() >= 2);
}

void wDlgParaPath::OnUpdateDown(wxUpdateUIEvent& event) {
  const int n = m_lbPaths->GetSelection();
  event.Enable(n != wxNOT_FOUND && n + 1 < static_cast<int>(m_lbPaths->GetCount()) &&
               m_lbPaths->GetCount() >= 2);
}

bool AskParameterDirectory(ProgramOptions& options, std::string& path) {
  // Without an application object or a top window the parent is null, and the dialog stands on its
  // own.
  wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
  wDlgParaPath dialog(top, 1, wxString(), wxDefaultPosition, wxDefaultSize,
                      wxDEFAULT_DIALOG_STYLE);
  dialog.m_Path = options.LastPath.value;
  dialog.m_PathList = options.PathList.value;
  dialog.m_bUseAlways = options.UseLastPath.value;
  dialog.m_ProgDataDir = options.GetProgDataDir();
  dialog.m_ProductDir = options.GetProductDir();
  // Any other result returns before options or path are written.
  if (dialog.ShowModal() != wDlgParaPath::ID_OK) return false;
  options.LastPath.value = dialog.m_Path;
  path = dialog.m_Path;
  options.PathList.value = dialog.m_PathList;
  options.UseLastPath.value = dialog.m_bUseAlways;
  return true;
}

bool AskUsableParameterDirectory(ProgramOptions& options, DeviceTable& devices, std::string& path) {
  // Saved before the loop, because each OK writes the options even when the folder is refused
  // afterwards.
  const std::string lastPath = options.LastPath.value;
  const std::vector<std::string> pathList = options.PathList.value;
  const bool useLastPath = options.UseLastPath.value;
  for (;;) {
    std::string chosen;
    if (!AskParameterDirectory(options, chosen)) {
      // Undoes what earlier rounds wrote, so after a cancel the options are the same as before the
      // first question.
      options.LastPath.value = lastPath;
      options.PathList.value = pathList;
      options.UseLastPath.value = useLastPath;
      return false;
    }
    // A refused folder leads to another round. The dialog then opens with that folder selected and
    // the edited list in place, because both are already in the options. The caller's path is set
    // only on success.
    if (devices.SetParaPath(chosen)) {
      path = chosen;
      return true;
    }
  }
}

}  // namespace config
