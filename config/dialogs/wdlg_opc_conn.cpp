/*
 * Edits one OPC connection on a private copy, m_Conn, and writes it back on OK. The init event
 * loads the record at m_OrigConnIndex; OK runs ReadAndCheck, which reads the controls into m_Conn
 * and derives m_ConnIndex from the device and PLC numbers, and only then Store. As the numbers can
 * change, the record may move to another index. A reserve connection is linked by name: the
 * partner's record names the connection it stands in for, so Store has to undo links to the old
 * name and set one to the new name.
 */
#include "config/dialogs/wdlg_opc_conn.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "config/frame/field_refusal.h"
#include "config/frame/clear_image.h"
#include "config/frame/control_functions.h"
#include "config/model/device_table.h"
#include "config/model/library_function_table.h"
#include "config/model/opc_data.h"
#include "config/model/program_options.h"
#include "config/frame/program_data.h"
#include "config/model/text_parsers.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

constexpr int kWidth = 512;
// The vertical size before stretching; CreateControls scales it together with the control
// positions, while kWidth stays as it is.
constexpr int kHeight = 359;
// The height the layout gives text fields; taller native fields stretch
// every vertical position by the same factor.
constexpr int kLayoutFieldHeight = 21;
constexpr int kHelpPage = 6;
// PLC numbers count from 0, so the highest is one below the number per device. The range checks
// include it.
constexpr std::int32_t kMaxPlc = kOpcPlcsPerDevice - 1;
// One byte of the record's field stays reserved for the terminating zero; the same holds for the
// paths.
constexpr std::size_t kNameChars = kOpcNameSize - 1;
constexpr std::size_t kPathChars = kOpcPathSize - 1;
// A symbol library that never ends its program list stops here.
constexpr int kMaxPrograms = 4096;

// One chooser for the whole program, held in a function-local static. While it is null, ChooseFile
// opens the wxWidgets file dialog.
wDlgOpcConn::PathChooser& Chooser() {
  static wDlgOpcConn::PathChooser chooser = nullptr;
  return chooser;
}

bool ChooseFile(wxWindow* parent, const wxString& caption, const wxString& wildcard,
                wxString* path) {
  if (Chooser() != nullptr) return Chooser()(parent, caption, wildcard, path);
  wxFileDialog dialog(parent, caption, wxEmptyString, wxEmptyString, wildcard,
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                      "filedlg");
  // Cancel leaves *path untouched, and the callers then keep the file they show.
  if (dialog.ShowModal() != wxID_OK) return false;
  *path = dialog.GetPath();
  return true;
}

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  // strnlen stops at the end of the array, so a field filled to its last byte without a zero is
  // still read within bounds.
  return std::string(field, strnlen(field, N));
}

// The whole text as a decimal number into the value; otherwise it stays.
void ReadNumber(wxTextCtrl* field, std::int32_t& value) {
  std::int32_t v = 0;
  if (ParseWholeDecimal(ToUtf8(field->GetValue()), v)) value = v;
}

// A cache age: -1 for none, else not negative.
constexpr NumberRange kCacheAgeRange{-1, 2147483647LL};

// Either mark makes an entry count as taken; a null record counts as free.
bool InUse(const OpcConnRecord* r) { return r != nullptr && (r->New != 0 || r->Stored != 0); }

}  // namespace

wxIMPLEMENT_CLASS(wDlgOpcConn, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgOpcConn, wxDialog)
  EVT_INIT_DIALOG(wDlgOpcConn::OnInitDialog)
  EVT_BUTTON(wDlgOpcConn::ID_OK, wDlgOpcConn::OnOK)
  EVT_UPDATE_UI(wDlgOpcConn::ID_OK, wDlgOpcConn::OnUpdateOK)
  EVT_BUTTON(wDlgOpcConn::ID_HELP, wDlgOpcConn::OnHelp)
  EVT_BUTTON(wDlgOpcConn::ID_PROJECT_SEL, wDlgOpcConn::OnProjectSel)
  EVT_BUTTON(wDlgOpcConn::ID_PROJECT_CLEAR, wDlgOpcConn::OnProjectClear)
  EVT_BUTTON(wDlgOpcConn::ID_ALIAS_SEL, wDlgOpcConn::OnAliasSel)
  EVT_BUTTON(wDlgOpcConn::ID_ALIAS_CLEAR, wDlgOpcConn::OnAliasClear)
wxEND_EVENT_TABLE()
// clang-format on

void wDlgOpcConn::SetPathChooser(PathChooser chooser) { Chooser() = chooser; }

wDlgOpcConn::wDlgOpcConn(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog"), m_Data(data) {
  Bind(wxEVT_CLOSE_WINDOW, &config::OnCloseWindow);
  // F1's accelerator sends a menu command.
  Bind(wxEVT_MENU, &wDlgOpcConn::OnHelp, this, ID_HELP);
  // Comes before the help setup below, which needs m_btHelp. Only controls are built here; the
  // record is not read until the init event.
  CreateControls();
  FitAllLabelsToText(this);
  const bool hasHelp = m_Data.HasHelp();
  AddHelpAccelerator(this, ID_HELP, hasHelp);
  m_btHelp->Enable(hasHelp);
}

wDlgOpcConn::~wDlgOpcConn() = default;

void wDlgOpcConn::CreateControls() {
  auto* p = new wxPanel(this, ID_PANEL, wxPoint(0, 0), wxSize(kWidth, kHeight),
                        wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  double scale = 1.0;
  {
    // A throwaway field tells the native field height. With 34 pixels the scale is 34 / 21, about
    // 1.62, and the height of 359 becomes 581; a native height below 21 keeps the scale at 1.
    auto* probe = new wxTextCtrl(p, wxID_ANY);
    scale = std::max(1.0, static_cast<double>(probe->GetBestSize().y) / kLayoutFieldHeight);
    delete probe;
  }
  auto y = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  auto group = [&](int gid, const char* key, int x, int top, int w, int h) {
    return new wxStaticBox(p, gid, Tr(key), wxPoint(x, y(top)), wxSize(w, y(h)), 0, "groupBox");
  };
  auto label = [&](int lid, const char* key, int x, int top) {
    new wxStaticText(p, lid, Tr(key), wxPoint(x, y(top)), wxDefaultSize, 0, key);
  };
  // No field has a maximum length: a longer value loaded from the file
  // would be cut where the toolkit cuts on display; OK refuses instead.
  auto text = [&](int tid, int x, int top, int w, bool numeric, const char* name) {
    return new wxTextCtrl(p, tid, wxEmptyString, wxPoint(x, y(top)), wxSize(w, -1), 0,
                          numeric ? wxTextValidator(wxFILTER_NUMERIC) : wxDefaultValidator,
                          name);
  };
  // Path fields cannot be typed in, and the button-face colour shows it. SetProject and
  // SetAliasFile fill them.
  auto pathField = [&](int tid, int x, int top, int w, const char* name) {
    auto* t = new wxTextCtrl(p, tid, wxEmptyString, wxPoint(x, y(top)), wxSize(w, -1),
                             wxTE_READONLY, wxDefaultValidator, name);
    t->SetBackgroundColour(face);
    return t;
  };
  // The read-only style limits the choice to the listed entries, so ReadAndCheck can take the
  // value as a label from the list.
  auto list = [&](int cid, int x, int top, int w, const char* name) {
    return new wxComboBox(p, cid, wxEmptyString, wxPoint(x, y(top)), wxSize(w, -1), 0, nullptr,
                          wxCB_READONLY | wxCB_DROPDOWN, wxDefaultValidator, name);
  };
  const wxSize small(25, std::max(25, y(25)));

  // The tab order follows the order in which the controls are created, so moving a block also
  // changes the way the keyboard takes through the dialog.
  group(ID_CONN_BOX, "verbindung", 5, 5, 250, 180);
  label(ID_DEV_LABEL, "geraet", 15, 25);
  m_ebDev = text(ID_DEV, 130, 22, 60, true, "m_ebDev");
  label(ID_PLC_LABEL, "ag_nr", 15, 50);
  m_ebPlc = text(ID_PLC, 130, 47, 60, false, "m_ebPlc");
  label(ID_RACK_LABEL, "rack", 15, 75);
  m_ebRack = text(ID_RACK, 130, 72, 60, true, "m_ebRack");
  label(ID_SLOT_LABEL, "slot", 15, 100);
  m_ebSlot = text(ID_SLOT, 130, 97, 60, true, "m_ebSlot");
  m_ckPrimary = new wxCheckBox(p, ID_PRIMARY, Tr("primaere_verbindung"), wxPoint(15, y(125)),
                               wxSize(230, -1), 0, wxDefaultValidator, "m_ckPrimary");
  label(ID_NAME_LABEL, "verbindungsname", 15, 153);
  m_ebName = text(ID_NAME, 130, 150, 117, false, "m_ebName");

  group(ID_SYNC_BOX, "zeitsynchronisation", 262, 5, 245, 48);
  label(ID_SYNC_LABEL, "sync_time_min", 272, 25);
  m_ebSyncTime = text(ID_SYNC, 442, 22, 55, true, "m_ebSyncTime");
  m_ReserveBox = group(ID_RESERVE_BOX, "reserveverbindung", 262, 58, 245, 48);
  m_cbReserve = list(ID_RESERVE, 272, 76, 225, "m_cbReserve");
  group(ID_OPTIMISE_BOX, "optimierung_sps_zugriff", 262, 111, 245, 74);
  label(ID_MAX_AGE_LABEL, "max_speicheralter", 272, 131);
  m_ebMaxAge = text(ID_MAX_AGE, 442, 128, 55, true, "m_ebMaxAge");
  label(ID_MAX_GAP_LABEL, "max_luecke", 272, 156);
  m_ebMaxGap = text(ID_MAX_GAP, 442, 153, 55, true, "m_ebMaxGap");

  group(ID_ITEMS_BOX, "opc_items", 5, 190, 502, 132);
  group(ID_SYMBOLS_BOX, "symbole", 12, 205, 488, 64);
  label(ID_PROJECT_LABEL, "s7_projekt", 22, 224);
  m_ebProject = pathField(ID_PROJECT, 120, 221, 300, "m_ebProject");
  m_btProjectSel = new wxButton(p, ID_PROJECT_SEL, "&...", wxPoint(428, y(219)), small,
                                kChooserStyle, wxDefaultValidator, "m_btProjectSel");
  m_btProjectClear = new wxBitmapButton(p, ID_PROJECT_CLEAR, ClearImage(), wxPoint(458, y(219)),
                                        small, wxBU_AUTODRAW, wxDefaultValidator,
                                        "m_btProjectClear");
  label(ID_PROGRAM_LABEL, "s7_programm", 22, 247);
  m_cbProgram = list(ID_PROGRAM, 120, 244, 300, "m_cbProgram");
  group(ID_ALIAS_BOX, "aliasdatei", 12, 272, 488, 44);
  m_ebAlias = pathField(ID_ALIAS, 22, 289, 398, "m_ebAlias");
  m_btAliasSel = new wxButton(p, ID_ALIAS_SEL, "...", wxPoint(428, y(287)), small, kChooserStyle,
                              wxDefaultValidator, "m_btAliasSel");
  m_btAliasClear = new wxBitmapButton(p, ID_ALIAS_CLEAR, ClearImage(), wxPoint(458, y(287)), small,
                                      wxBU_AUTODRAW, wxDefaultValidator, "m_btAliasClear");

  const wxSize button(75, std::max(25, y(25)));
  m_btOK = new wxButton(p, ID_OK, Tr("ok"), wxPoint(252, y(328)), button, 0, wxDefaultValidator,
                        "m_btOK");
  m_btCancel = new wxButton(p, ID_CANCEL, Tr("abbrechen"), wxPoint(337, y(328)), button, 0,
                            wxDefaultValidator, "m_btCancel");
  m_btHelp = new wxButton(p, ID_HELP, Tr("hilfe (f1)"), wxPoint(422, y(328)), button, 0,
                          wxDefaultValidator, "m_btHelp");
  // Enter presses OK unless the focused control takes the key itself.
  m_btOK->SetDefault();

  const wxSize client(kWidth, y(kHeight));
  p->SetSize(client);
  SetClientSize(client);
  SetTitle(Tr("verbindung"));
  // Fitting can change the window's size, so it has to come before the centring.
  FitWindowToTexts(this);
  CentreOnParent(wxBOTH);
}

void wDlgOpcConn::OnInitDialog(wxInitDialogEvent&) {
  LoadControls();
  // The record's values are kept while untouched, also outside a range.
  RememberLoadedTexts(this);
}

void wDlgOpcConn::LoadControls() {
  ProgramData& app = m_Data;
  OpcData* opc = app.Opc();
  // With -1 there is no original connection, and both numbers keep what they already hold.
  if (opc != nullptr && m_OrigConnIndex != -1) {
    m_DevNr = opc->OpcConnDevice(m_OrigConnIndex);
    m_PlcNr = opc->OpcConnPlc(m_OrigConnIndex);
  }
  // The defaults go in first. Each early return below leaves the dialog with them: no cache age, a
  // gap of 11, no time synchronisation, no reserve, no files.
  m_ebMaxAge->SetValue("-1");
  m_ebMaxGap->SetValue("11");
  m_ebSyncTime->SetValue("0");
  FillReserveList(nullptr);
  SetProject(wxString(), wxString());
  SetAliasFile(wxString());
  const ProgramOptions* options = app.Options();
  const bool optimise = options != nullptr && options->PLCOptimization.value;
  // Hidden fields keep their texts, and ReadAndCheck still checks and stores them, so switching
  // the option off does not reset the record's values.
  for (int cid : {ID_OPTIMISE_BOX, ID_MAX_AGE_LABEL, ID_MAX_AGE, ID_MAX_GAP_LABEL, ID_MAX_GAP})
    if (wxWindow* w = FindWindow(cid)) {
      w->Show(optimise);
      w->Enable(optimise);
    }
  // Without a device table the count is 0, so no device number passes the test below.
  const std::int32_t count = app.Devices() != nullptr ? app.Devices()->GetDeviceCount() : 0;
  if (opc == nullptr || m_DevNr < 0 || m_DevNr >= count || m_PlcNr < 0 || m_PlcNr > kMaxPlc)
    return;
  const OpcConnRecord* record = opc->GetOpcConnAt(m_OrigConnIndex);
  if (record == nullptr) return;
  // A whole copy: members without a control here travel through the dialog unchanged, and the
  // list's record stays as it is until Store.
  m_Conn = *record;
  SetCtrlInt(m_ebDev, m_DevNr);
  SetCtrlInt(m_ebPlc, m_PlcNr);
  // -1 means not set and shows as an empty field; ReadAndCheck turns the empty field back into -1.
  if (m_Conn.RackNr != -1) SetCtrlInt(m_ebRack, m_Conn.RackNr);
  if (m_Conn.SlotNr != -1) SetCtrlInt(m_ebSlot, m_Conn.SlotNr);
  m_ebName->SetValue(FromCodePage(m_Conn.Name, sizeof m_Conn.Name));
  m_ckPrimary->SetValue(m_Conn.Primary != 0);
  SetCtrlInt(m_ebMaxAge, m_Conn.MaxCacheAge);
  SetCtrlInt(m_ebMaxGap, m_Conn.MaxReadReqGap);
  SetCtrlInt(m_ebSyncTime, m_Conn.TimeSYNC);
  // Filled a second time because the partner can be looked up only now that the record's name is
  // known.
  FillReserveList(&m_Conn);
  SetProject(FromCodePage(m_Conn.ProjectPath, sizeof m_Conn.ProjectPath),
             FromCodePage(m_Conn.ProjectProgram, sizeof m_Conn.ProjectProgram));
  SetAliasFile(FromCodePage(m_Conn.AliasFile, sizeof m_Conn.AliasFile));
}

// Builds the list as a blank line for "no reserve", then the present partner, then the other
// candidates. With partner X and candidates A and B it reads blank, X, A, B, with X selected.
void wDlgOpcConn::FillReserveList(const OpcConnRecord* record) {
  ProgramData& app = m_Data;
  const OpcData* opc = app.Opc();
  std::vector<std::string> candidates;
  std::string current;
  if (opc != nullptr) {
    opc->ListOpcConnLabels(m_OrigConnIndex, candidates, true);
    const std::string name = record != nullptr ? FieldText(record->Name) : std::string();
    // The link is kept on the partner's side: its record carries this connection's name, so the
    // search goes by that name.
    const std::int32_t partner = opc->FindOpcConnByPrimaryPlc(name, m_OrigConnIndex, -1);
    if (partner >= 0) current = opc->GetOpcConnLabel(partner, false);
  }
  m_cbReserve->Clear();
  m_cbReserve->Append(wxString());
  if (!current.empty()) m_cbReserve->Append(FromCodePage(current.c_str(), current.size()));
  for (const std::string& c : candidates) m_cbReserve->Append(FromCodePage(c.c_str(), c.size()));
  // The partner, if there is one, was appended right after the blank line, hence index 1.
  m_cbReserve->SetSelection(current.empty() ? 0 : 1);
  const ProgramOptions* options = app.Options();
  // The blank line alone makes a count of 1; from 2 on there is something to choose.
  const bool enable =
      options != nullptr && options->Redundancy.value && m_cbReserve->GetCount() >= 2;
  m_ReserveBox->Enable(enable);
  m_cbReserve->Enable(enable);
}

// Shows the project path and lists the programs found in that project. Each change of the project
// goes through here, so path, list and clear button agree.
void wDlgOpcConn::SetProject(const wxString& path, const wxString& program) {
  m_ebProject->SetValue(path);
  m_cbProgram->Clear();
  if (path.empty()) {
    EnableClearButton(m_btProjectClear, false);
    m_cbProgram->Disable();
    return;
  }
  LibraryFunctionTable* library = m_Data.Library();
  // Without the symbol library the path is still shown and can be cleared; just the program list
  // stays empty.
  if (library != nullptr && library->BindSymbolFunctions()) {
    const std::string file = ToCodePage(path);
    std::int32_t handle = 0;
    // The library returns 0 for success; the handle is used and closed only then.
    if (library->SymOpenProject(file.c_str(), &handle) == 0) {
      char name[kProgramNameSize] = {};
      int listed = 0;
      // The first call starts the search and later ones continue it, until a result other than 0
      // or the limit ends the loop.
      for (trl::Result r = library->SymFindFirstProgram(handle, name);
           r == 0 && listed < kMaxPrograms; r = library->SymFindNextProgram(handle, name)) {
        const std::size_t n = strnlen(name, sizeof name);
        if (n > 0) m_cbProgram->Append(FromCodePage(name, n));
        // Cleared before the next call writes to it, so nothing of a longer earlier name remains.
        std::memset(name, 0, sizeof name);
        // Empty names count too; otherwise a library returning them without end would never reach
        // kMaxPrograms.
        ++listed;
      }
      // The search is closed before the project it belongs to, also when no program was found.
      library->SymFindCloseProgram(handle);
      library->SymCloseProject(handle);
    }
  }
  // Without a given program the first one is selected. Otherwise the name is sought without regard
  // to case, and one that is not listed gives wxNOT_FOUND, which selects nothing.
  if (m_cbProgram->GetCount() > 0)
    m_cbProgram->SetSelection(program.empty() ? 0 : m_cbProgram->FindString(program, false));
  EnableClearButton(m_btProjectClear, true);
  m_cbProgram->Enable();
}

void wDlgOpcConn::SetAliasFile(const wxString& path) {
  m_ebAlias->SetValue(path);
  EnableClearButton(m_btAliasClear, !path.empty());
}

// Returns true only when m_Conn, m_ConnIndex and *reserve are ready for Store. All field checks
// come before the first write to m_Conn; the checks against other connections come after, as they
// need the new index and name. On false nothing in the OPC data has changed.
bool wDlgOpcConn::ReadAndCheck(wxString* reserve) {
  ProgramData& app = m_Data;
  OpcData* opc = app.Opc();
  if (opc == nullptr) return false;
  const std::int32_t count = app.Devices() != nullptr ? app.Devices()->GetDeviceCount() : 0;
  // With no devices this is 0 to -1, an empty range that no number fits.
  const NumberRange devices{0, count - 1};
  const NumberRange plcs{0, kMaxPlc};
  auto label = [this](int lid) { return FieldLabelText(FindWindow(lid)); };

  // Values that do not fit are refused, naming what fits; nothing is cut.
  if (!CheckNumberField(this, m_ebDev, label(ID_DEV_LABEL), devices)) return false;
  ReadNumber(m_ebDev, m_DevNr);
  // Tested again on the number itself: CheckNumberField lets an untouched loaded text pass, and
  // ReadNumber keeps the old value when the text is no number. The index below needs a device
  // within the range.
  if (m_DevNr < devices.min || m_DevNr > devices.max)
    return RefuseFieldRange(this, m_ebDev, label(ID_DEV_LABEL), devices);
  if (!CheckNumberField(this, m_ebPlc, label(ID_PLC_LABEL), plcs)) return false;
  ReadNumber(m_ebPlc, m_PlcNr);
  if (m_PlcNr < plcs.min || m_PlcNr > plcs.max)
    return RefuseFieldRange(this, m_ebPlc, label(ID_PLC_LABEL), plcs);
  // Rack and slot may stay empty (not set, -1); a cache age of -1 is the
  // record's own "none"; times and gaps are never negative.
  const struct {
    wxTextCtrl* field;
    int labelId;
    NumberRange range;
    // True for rack and slot only.
    bool emptyFits;
  } numbers[] = {{m_ebRack, ID_RACK_LABEL, kNonNegativeInt32Range, true},
                 {m_ebSlot, ID_SLOT_LABEL, kNonNegativeInt32Range, true},
                 {m_ebSyncTime, ID_SYNC_LABEL, kNonNegativeInt32Range, false},
                 {m_ebMaxAge, ID_MAX_AGE_LABEL, kCacheAgeRange, false},
                 {m_ebMaxGap, ID_MAX_GAP_LABEL, kNonNegativeInt32Range, false}};
  // Stops at the first field that does not fit, so the user gets one message at a time.
  for (const auto& n : numbers)
    if (!CheckNumberField(this, n.field, label(n.labelId), n.range, NumberReading::Whole,
                          n.emptyFits))
      return false;
  // Nor is a character the code page lacks turned into "?".
  const std::tuple<wxTextCtrl*, wxString, std::size_t> texts[] = {
      {m_ebName, label(ID_NAME_LABEL), kNameChars},
      {m_ebProject, label(ID_PROJECT_LABEL), kPathChars},
      {m_ebAlias, FindWindow(ID_ALIAS_BOX)->GetLabel(), kPathChars}};
  for (const auto& [field, name, chars] : texts)
    if (!CheckCodePageText(this, field, field->GetValue(), name, chars)) return false;

  // ReadNumber leaves its target alone when the field is empty. Without this reset, clearing a
  // rack of 2 would store 2 again instead of -1.
  m_Conn.RackNr = -1;
  m_Conn.SlotNr = -1;
  ReadNumber(m_ebRack, m_Conn.RackNr);
  ReadNumber(m_ebSlot, m_Conn.SlotNr);
  StoreCodePageText(m_Conn.Name, m_ebName->GetValue());
  m_Conn.Primary = m_ckPrimary->GetValue() ? 1 : 0;
  ReadNumber(m_ebMaxAge, m_Conn.MaxCacheAge);
  ReadNumber(m_ebMaxGap, m_Conn.MaxReadReqGap);
  ReadNumber(m_ebSyncTime, m_Conn.TimeSYNC);
  *reserve = m_cbReserve->GetValue();
  StoreCodePageText(m_Conn.ProjectPath, m_ebProject->GetValue());
  StoreCodePageText(m_Conn.AliasFile, m_ebAlias->GetValue());
  StoreCodePageText(m_Conn.ProjectProgram, m_cbProgram->GetStringSelection());

  // Other numbers than the loaded ones give another index, which means that the connection moves.
  m_ConnIndex = opc->OpcConnIndex(m_DevNr, m_PlcNr);
  // An unchanged index is the connection's own entry and needs no question; another one matters
  // only when it is taken.
  if (m_ConnIndex != m_OrigConnIndex && InUse(opc->GetOpcConnAt(m_ConnIndex))) {
    const int answer = AskQuestion(this, Tr("question_existing_opc_connection"),
                                   Tr("msg_caption_opc_connection"),
                                   wxYES_NO | wxCANCEL | wxICON_QUESTION);
    // Yes goes on and will replace the other connection, No closes the dialog as cancelled, and
    // Cancel goes back to the fields. The last two return false, so Store does not run.
    if (answer == wxID_NO) EndModal(wxID_CANCEL);
    if (answer != wxID_YES) return false;
  }
  auto refuse = [this](const char* key) {
    ShowInfoBox(Tr(key), Tr("msg_caption_opc_connection"), this);
    return false;
  };
  const std::string name = FieldText(m_Conn.Name);
  const std::string reserveText = ToCodePage(*reserve);
  std::int32_t d = 0, n = 0;
  // A name that reads as a device and PLC pair must give this connection's own numbers. One that
  // parses to device 2, PLC 5 is refused on device 2, PLC 6; names that do not parse are not
  // restricted here.
  if (OpcData::ParseDevicePlc(name.c_str(), d, n) && (d != m_DevNr || n != m_PlcNr))
    return refuse("message_illegal_std_opc_connection_name");
  // The old and the new index are passed along because both entries give way to this record, so
  // their names are no conflict.
  if (opc->FindOpcConnByLabel(name, m_OrigConnIndex, m_ConnIndex) >= 0)
    return refuse("message_existing_opc_connection_name");
  // The partner refers to this connection by name, so without a name there would be nothing to
  // link to.
  if (name.empty() && !reserveText.empty())
    return refuse("message_need_opc_connection_name_reserve");
  // This time the new index is not passed, so that a reserve sitting in the very entry about to be
  // replaced is found and refused.
  const std::int32_t r = opc->FindOpcConnByLabel(reserveText, m_OrigConnIndex, -1);
  if (r >= 0 && r == m_ConnIndex) return refuse("message_opc_connection_equal_reserve");
  return true;
}

// Runs only after ReadAndCheck returned true, and relies on its indexes and on OPC data being
// present. The order matters: release the old entry, undo its links, write the record, link the
// new partner.
void wDlgOpcConn::Store(const wxString& reserve) {
  OpcData* opc = m_Data.Opc();
  // Has to precede SetOpcConnAt: with unchanged numbers both indexes are the same, and this state
  // would otherwise land on the record just written.
  opc->SetOpcConnState(m_OrigConnIndex, false, true);
  // Only an existing, named connection can be someone's reserve partner.
  if (const OpcConnRecord* orig = opc->GetOpcConnAt(m_OrigConnIndex)) {
    // m_Conn already holds the new name, so the old one is taken from the list while the original
    // record is still there.
    const std::string oldName = FieldText(orig->Name);
    // Each search starts from the beginning and ends because a cleared link no longer matches the
    // old name.
    for (std::int32_t i = opc->FindOpcConnByPrimaryPlc(oldName, -1, -1); i >= 0;
         i = opc->FindOpcConnByPrimaryPlc(oldName, -1, -1))
      opc->SetOpcConnPrimaryPlc(i, "");
  }
  // Makes the entry count as in use for InUse when another connection is later moved onto it.
  m_Conn.New = 1;
  opc->SetOpcConnAt(m_ConnIndex, m_Conn);
  // Looked up after the old links are gone, so a partner that was kept is linked afresh, under the
  // new name if it changed. When no partner is found, no link is set.
  const std::int32_t partner =
      opc->FindOpcConnByLabel(ToCodePage(reserve), m_OrigConnIndex, m_ConnIndex);
  if (partner >= 0) {
    const std::string name = FieldText(m_Conn.Name);
    opc->SetOpcConnPrimaryPlc(partner, name.c_str());
  }
}

void wDlgOpcConn::OnOK(wxCommandEvent&) {
  wxString reserve;
  if (!ReadAndCheck(&reserve)) return;
  Store(reserve);
  EndModal(wxID_OK);
}

// OK stays enabled whatever the fields hold.
void wDlgOpcConn::OnUpdateOK(wxUpdateUIEvent&) {}

void wDlgOpcConn::OnHelp(wxCommandEvent&) {
  m_Data.ShowHelp(kHelpPage);
}

void wDlgOpcConn::OnProjectSel(wxCommandEvent&) {
  wxString path;
  // The empty program name makes SetProject select the first program of the new project.
  if (ChooseFile(this, Tr("fsel_caption_select_step7_project"), Tr("fsel_wildcard_step7_project"),
                 &path))
    SetProject(path, wxString());
}

// Going through SetProject also empties and disables the program list, so no program of the old
// project is stored.
void wDlgOpcConn::OnProjectClear(wxCommandEvent&) { SetProject(wxString(), wxString()); }

void wDlgOpcConn::OnAliasSel(wxCommandEvent&) {
  wxString path;
  if (ChooseFile(this, Tr("fsel_caption_select_alias_file"), Tr("fsel_wildcard_alias_file"), &path))
    SetAliasFile(path);
}

void wDlgOpcConn::OnAliasClear(wxCommandEvent&) { SetAliasFile(wxString()); }

}  // namespace config
