/*
 * Lets the user choose a project, one of its programs and a target alias file, then has the OPC
 * utility library write the alias file. Choosing a project goes through SetProject, which empties
 * the program list, asks the library function table for names and refills it. An update handler
 * keeps the import button off until all three fields hold text. OnImport then reads and checks the
 * fields, runs the library call between BeginImport and EndImport and appends counts and outcome
 * to the status field. The steps that do not depend on the kind of source are protected methods,
 * so a derived dialog can reuse them.
 */
#include "config/dialogs/wdlg_opc_s7_import.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstdint>
#include <string>

#include "config/model/format_check.h"
#include "config/model/library_function_table.h"
#include "config/model/opc_data.h"
#include "config/model/opc_utility.h"
#include "config/frame/clear_image.h"
#include "config/frame/program_data.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

constexpr int kWidth = 497;
constexpr int kHeight = 331;
// The program name the library takes.
constexpr std::size_t kMaxProgramChars = 128;
constexpr const char* kErrorFileSuffix = ".error.txt";

wxString FormatCounts(const char* key, int a, int b) {
  return FromUtf8(FormatTranslated(ToUtf8(Tr(key)), key, "dd", a, b));
}

}  // namespace

wxIMPLEMENT_CLASS(wDlgOpcS7Import, wDlgOpcBase);

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgOpcS7Import, wDlgOpcBase)
  EVT_BUTTON(wDlgOpcS7Import::ID_IMPORT, wDlgOpcS7Import::OnImport)
  EVT_UPDATE_UI(wDlgOpcS7Import::ID_IMPORT, wDlgOpcS7Import::OnUpdateImport)
  EVT_BUTTON(wDlgOpcS7Import::ID_PROJECT_SEL, wDlgOpcS7Import::OnProjectSel)
  EVT_BUTTON(wDlgOpcS7Import::ID_PROJECT_CLEAR, wDlgOpcS7Import::OnProjectClear)
  EVT_BUTTON(wDlgOpcS7Import::ID_ALIAS_SEL, wDlgOpcS7Import::OnAliasSel)
  EVT_BUTTON(wDlgOpcS7Import::ID_ALIAS_CLEAR, wDlgOpcS7Import::OnAliasClear)
wxEND_EVENT_TABLE()
// clang-format on

wDlgOpcS7Import::wDlgOpcS7Import(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& pos, const wxSize& size, long style)
    : wDlgOpcBase(data, parent, id, title, pos, size, style) {
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  wxPanel* p = Panel();
  AddGroup(ID_SYMBOLS_BOX, "symbole", 7, 5, 483, 78);
  AddLabel(ID_PROJECT_LABEL, "s7_projekt", 17, 27);
  // Read-only, so typing cannot leave the program list of another project beside a new path:
  // ShowSource changes the text and empties the list together.
  m_ebProject = AddText(ID_PROJECT, "m_ebProject", 110, 24, 310, wxTE_READONLY,
                        wxDefaultValidator, 0);
  m_ebProject->SetBackgroundColour(face);
  AddChooserButtons(ID_PROJECT_SEL, "&...", "m_btProjectSel", ID_PROJECT_CLEAR,
                    "m_btProjectClear", 425, 22, &m_btProjectSel, &m_btProjectClear);
  AddLabel(ID_PROGRAM_LABEL, "s7_programm", 17, 54);
  // wxCB_READONLY allows only listed names. Without a selection the value is empty, and
  // OnUpdateImport relies on that.
  m_cbProgram = new wxComboBox(p, ID_PROGRAM, wxString(), wxPoint(110, ScaleY(51)),
                               wxSize(370, wxDefaultCoord), 0, nullptr, wxCB_READONLY,
                               wxDefaultValidator, "m_cbProgram");
  AddGroup(ID_ALIAS_BOX, "aliasdatei", 7, 88, 483, 46);
  m_ebAlias = AddText(ID_ALIAS, "m_ebAlias", 17, 106, 403, wxTE_READONLY, wxDefaultValidator, 0);
  m_ebAlias->SetBackgroundColour(face);
  AddChooserButtons(ID_ALIAS_SEL, "...", "m_btAliasSel", ID_ALIAS_CLEAR, "m_btAliasClear", 425,
                    104, &m_btAliasSel, &m_btAliasClear);
  m_btOK = AddButton(ID_IMPORT, "import", 7, 142, "m_btOK");
  m_btCancel = AddButton(kOpcCancelId, "schliessen", 90, 142, "m_btCancel");
  m_btHelp = AddButton(kOpcHelpId, "hilfe (f1)", 173, 142, "m_btHelp");
  AddGroup(ID_STATUS_BOX, "status", 7, 174, 483, 150);
  m_ebStatus = AddText(ID_STATUS, "m_ebStatus", 17, 192, 463,
                       wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL | wxVSCROLL,
                       wxDefaultValidator, 0);
  // The height is the difference of two scaled positions, so the lower edge lands on scaled 320
  // and stays inside the group box, which ends at 174 + 150 = 324 in unscaled units.
  m_ebStatus->SetSize(wxSize(463, ScaleY(320) - ScaleY(192)));
  m_ebStatus->SetBackgroundColour(face);
  FitAllLabelsToText(this);
  FinishLayout(kWidth, kHeight, "aliasdatei_aus_s7_programm");
}

void wDlgOpcS7Import::AppendStatusLine(wxTextCtrl* status, const wxString& text) {
  if (status != nullptr) status->AppendText(text + "\n");
}

void wDlgOpcS7Import::TransferToControls() {
  // Going through the setters with empty paths also switches off both clear buttons and the
  // program list.
  SetProject(wxString(), wxString());
  SetAliasFile(wxString());
}

bool wDlgOpcS7Import::ShowSource(const wxString& path) {
  // ChangeValue, unlike SetValue, sends no text event.
  m_ebProject->ChangeValue(path);
  m_cbProgram->Clear();
  const bool shown = !path.empty();
  if (!shown) {
    EnableClearButton(m_btProjectClear, false);
    m_cbProgram->Disable();
  }
  return shown;
}

void wDlgOpcS7Import::ListChoices(const std::vector<wxString>& names, const wxString& wanted) {
  for (const wxString& name : names) m_cbProgram->Append(name);
  if (!names.empty()) {
    // An empty wanted text takes entry 0. Otherwise case is ignored, so "prog1" finds "PROG1". A
    // name that is not in the list leaves nothing selected, and the import button stays off until
    // the user picks a program.
    const int found = wanted.empty() ? 0 : m_cbProgram->FindString(wanted, false);
    if (found != wxNOT_FOUND) m_cbProgram->SetSelection(found);
  }
  // Enabled even when no names came back, so that a project without programs can still be cleared.
  EnableClearButton(m_btProjectClear, true);
  m_cbProgram->Enable();
}

void wDlgOpcS7Import::SetProject(const wxString& path, const wxString& program) {
  if (!ShowSource(path)) return;
  std::vector<wxString> names;
  LibraryFunctionTable* library = m_Data.Library();
  // Names arrive in the code page, and ReadImportFields converts the selected one back the same
  // way. Without a library the path is still shown, but the list stays empty and no import can
  // start.
  if (library != nullptr)
    for (const std::string& name : library->ListProjectPrograms(NarrowPath(path)))
      names.push_back(FromCodePage(name.c_str(), name.size()));
  ListChoices(names, program);
}

void wDlgOpcS7Import::SetAliasFile(const wxString& path) {
  m_ebAlias->ChangeValue(path);
  EnableClearButton(m_btAliasClear, !path.empty());
}

void wDlgOpcS7Import::OnUpdateImport(wxUpdateUIEvent& event) {
  // Update events arrive in idle time, so the button follows the fields without the setters having
  // to touch it.
  event.Enable(!m_ebProject->GetValue().empty() && !m_cbProgram->GetValue().empty() &&
               !m_ebAlias->GetValue().empty());
}

bool wDlgOpcS7Import::ReadImportFields(std::string& source, std::string& choice,
                                       std::string& alias, std::size_t maxChoice) {
  source = NarrowPath(m_ebProject->GetValue());
  choice = ToCodePage(m_cbProgram->GetValue());
  alias = NarrowPath(m_ebAlias->GetValue());
  // Lengths are counted after conversion, in the bytes the library receives, not in the characters
  // shown. The && chain stops at the first field that is too long, so later ones are not checked.
  // The three outputs are filled in either case.
  return CheckLength(m_ebProject, source.size(), ID_PROJECT_LABEL, kOpcMaxTextChars) &&
         CheckLength(m_cbProgram, choice.size(), ID_PROGRAM_LABEL, maxChoice) &&
         CheckLength(m_ebAlias, alias.size(), ID_ALIAS_BOX, kOpcMaxTextChars);
}

void wDlgOpcS7Import::BeginImport(const char* runningKey) {
  // wxWidgets counts nested busy cursors, so each BeginImport needs exactly one EndImport.
  wxBeginBusyCursor();
  m_btOK->Disable();
  m_ebStatus->Clear();
  AppendStatusLine(m_ebStatus, Tr(runningKey));
  // The import blocks the event loop. Without this immediate repaint the running message would not
  // appear until the work was over.
  m_ebStatus->Update();
}

void wDlgOpcS7Import::EndImport() {
  m_btOK->Enable();
  wxEndBusyCursor();
}

void wDlgOpcS7Import::OnImport(wxCommandEvent&) {
  std::string project, program, alias;
  // Leaves before BeginImport, so there is no busy cursor or disabled button to undo.
  if (!ReadImportFields(project, program, alias, kMaxProgramChars)) return;
  BeginImport("opc_s7import_status_import_running");
  const OpcSettings* s = Settings();
  // Only the low byte of the stored number is used: 0x2F gives '/'. Without settings the defaults
  // are '/' here and '.' for the dot replacement.
  const char delimiter = s != nullptr ? static_cast<char>(s->NamespaceDelimiter & 0xFF) : '/';
  const char dot = s != nullptr ? static_cast<char>(s->DotReplacement & 0xFF) : '.';
  std::int32_t errors = 0, warnings = 0, tags = 0;
  OpcUtility* utility = m_Data.Utility();
  // The null test comes first, so a missing utility counts as a failed import and the three
  // counters keep their zeros.
  const bool ok = utility != nullptr &&
                  utility->AliasFileFromS7Project2(project.c_str(), program.c_str(), alias.c_str(),
                                                   delimiter, dot, &errors, &warnings, &tags);
  // Written before the outcome, for success and failure alike.
  AppendStatusLine(m_ebStatus, FormatCounts("opc_s7import_status_errors_warnings", errors, warnings));
  if (ok) {
    AppendStatusLine(m_ebStatus, TrFormat("opc_s7import_status_number_tags", tags));
  } else {
    AppendStatusLine(m_ebStatus, Tr("opc_s7import_status_not_successful"));
    // The suffix is added to the whole alias path and replaces no extension: "tags.txt" leads to
    // "tags.txt.error.txt".
    AppendStatusLine(m_ebStatus, Tr("opc_s7import_status_see_errorfile") + m_ebAlias->GetValue() +
                                     kErrorFileSuffix);
  }
  EndImport();
}

void wDlgOpcS7Import::OnProjectSel(wxCommandEvent&) {
  const wxString path = ChooseFile("fsel_caption_select_step7_project",
                                   "fsel_wildcard_step7_project", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  // An empty path means nothing was chosen, and the current project stays. The empty program text
  // selects the first one listed.
  if (!path.empty()) SetProject(path, wxString());
}

void wDlgOpcS7Import::OnProjectClear(wxCommandEvent&) { SetProject(wxString(), wxString()); }

void wDlgOpcS7Import::OnAliasSel(wxCommandEvent&) {
  // A save dialog, because the import writes this file: it need not exist yet, and the user is
  // asked before an existing one is chosen.
  const wxString path = ChooseFile("fsel_caption_select_alias_file", "fsel_wildcard_alias_file",
                                   wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (!path.empty()) SetAliasFile(path);
}

void wDlgOpcS7Import::OnAliasClear(wxCommandEvent&) { SetAliasFile(wxString()); }

}  // namespace config
