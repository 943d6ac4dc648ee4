/*
 * Converts one section of an INAT configuration file into an OPC alias file, using controls
 * inherited from the base dialog and given new labels. Choosing a file loads it into an IniFile
 * owned by the dialog and lists its usable sections. An import then passes that loaded object to
 * OpcAliasFile, together with the paths and section read from the input fields, and reports the
 * outcome in the status field.
 */
#include "config/dialogs/wdlg_opc_inat_import.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "config/model/ini_file.h"
#include "config/model/library_function_table.h"
#include "config/model/opc_alias_file.h"
#include "config/model/opc_data.h"
#include "config/frame/program_data.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"

namespace config {

wxIMPLEMENT_CLASS(wDlgOpcInatImport, wDlgOpcS7Import);

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgOpcInatImport, wDlgOpcS7Import)
  EVT_BUTTON(wDlgOpcS7Import::ID_IMPORT, wDlgOpcInatImport::OnImport)
  EVT_BUTTON(wDlgOpcS7Import::ID_PROJECT_SEL, wDlgOpcInatImport::OnInatSel)
  EVT_BUTTON(wDlgOpcS7Import::ID_PROJECT_CLEAR, wDlgOpcInatImport::OnInatClear)
wxEND_EVENT_TABLE()
// clang-format on

wDlgOpcInatImport::wDlgOpcInatImport(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                                     const wxPoint& pos, const wxSize& size, long style)
    : wDlgOpcS7Import(data, parent, id, title, pos, size, style) {
  // The base constructor has already built the controls. Fitting and centring come after the
  // relabelling because they depend on the new texts.
  SetTitle(Tr("aliasdatei_aus_inat_config"));
  Panel()->FindWindow(ID_SYMBOLS_BOX)->SetLabel(Tr("inat_config"));
  Panel()->FindWindow(ID_PROJECT_LABEL)->SetLabel(Tr("datei"));
  Panel()->FindWindow(ID_PROGRAM_LABEL)->SetLabel(Tr("abschnitt"));
  FitAllLabelsToText(this);
  FitWindowToTexts(this);
  CentreOnParent(wxBOTH);
}

// Defined here because the header only forward-declares IniFile, and unique_ptr needs the complete
// type to delete it.
wDlgOpcInatImport::~wDlgOpcInatImport() = default;

void wDlgOpcInatImport::TransferToControls() {
  SetInatFile(wxString(), wxString());
  SetAliasFile(wxString());
}

void wDlgOpcInatImport::SetInatFile(const wxString& path, const wxString& section) {
  // The file loaded before stays until another is chosen.
  if (!ShowSource(path)) return;
  m_InatPath = NarrowPath(path);
  // A new object for each file keeps sections of the previous one out of the list; the assignment
  // frees the old object.
  m_Ini = std::make_unique<IniFile>();
  m_Ini->Load(m_InatPath);
  std::vector<wxString> names;
  // If [A] has two entries and [B] none, only A is offered.
  for (const IniSection& s : m_Ini->Sections())
    if (!s.name.empty() && !s.entries.empty())
      names.push_back(FromCodePage(s.name.c_str(), s.name.size()));
  ListChoices(names, section);
}

void wDlgOpcInatImport::OnImport(wxCommandEvent&) {
  std::string inat, section, alias;
  if (!ReadImportFields(inat, section, alias, kOpcMaxTextChars)) return;
  // From here on there is no early return, so EndImport runs after success and failure alike.
  BeginImport("opc_inatimport_status_import_running");
  ProgramData* app = &m_Data;
  OpcAliasOptions options;
  // Only the low byte of each setting is used, so -28 yields the byte 0xE4. Without settings the
  // options keep their defaults.
  if (const OpcSettings* s = Settings()) {
    options.namespaceDelimiter = static_cast<char>(s->NamespaceDelimiter & 0xFF);
    options.dotReplacement = static_cast<char>(s->DotReplacement & 0xFF);
  }
  // The conversion function is taken over only while the library is bound.
  if (app != nullptr && app->Library() != nullptr && app->Library()->IsLibraryBound())
    options.dataRW2Text = app->Library()->DataRW2Text;
  if (app != nullptr) options.version = app->GetProgramVersion();
  OpcAliasFile file(m_Ini.get(), options);
  int count = 0;
  std::string openError;
  if (file.WriteAliasFile(inat, section, alias, count, openError)) {
    AppendStatusLine(m_ebStatus, Tr("opc_inatimport_status_successful"));
    AppendStatusLine(m_ebStatus, TrFormat("opc_inatimport_status_number_tags", count));
  } else {
    // An alias file that could not be opened gives two lines, this detail first and then the
    // general failure.
    if (!openError.empty())
      AppendStatusLine(m_ebStatus, TrFormat("opc_inatimport_error_aliasfileopen", FromUtf8(openError)));
    AppendStatusLine(m_ebStatus, Tr("opc_inatimport_status_not_successful"));
  }
  EndImport();
}

void wDlgOpcInatImport::OnInatSel(wxCommandEvent&) {
  const wxString path = ChooseFile("fsel_caption_select_inat_config", "fsel_wildcard_inat_config",
                                   wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  // An empty path leaves the current file and section list untouched.
  if (!path.empty()) SetInatFile(path, wxString());
}

void wDlgOpcInatImport::OnInatClear(wxCommandEvent&) { SetInatFile(wxString(), wxString()); }

}  // namespace config
