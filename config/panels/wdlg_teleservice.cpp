/*
 * Builds the notebook shared by both teleservice panels and moves their common fields between
 * controls and device block. A derived constructor calls CreatePages once with its two page tables
 * and then fills its own lists. Its LoadDevice and StoreDevice bundle references into the device's
 * block as SharedFields, so StoreShared writes straight into that block. Controls are looked up by
 * id under the notebook, which ties the tables to the load and store code. A load or a pick of the
 * connection type goes through ShowConnPages.
 */
#include "config/panels/wdlg_teleservice.h"

#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include "config/frame/field_refusal.h"
#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/frame/wx_texts.h"
#include "config/frame/panel_texts.h"
#include "config/panels/wpage_ts4.h"

namespace config {
namespace {

using K = PanelCtrlKind;
using T = wDlgTeleservice;
using namespace panel_layout;
// The own location page, the same in both panels.
constexpr PanelCtrl kLocationPage[] = {
    {1220, K::Group, "groupBox", "eigene_rufnummer", kGroupX, 4, kGroupWidth, 94},
    {1221, K::Label, nullptr, "laendercode", kLabelX, 24, 0, 0},
    {T::ID_OWN_COUNTRY, K::Text, "m_ebCountryCode", nullptr, kFieldX, 20, kComboWidth, 0},
    {1224, K::Label, nullptr, "ortsvorwahl", kLabelX, 48, 0, 0},
    {T::ID_OWN_CITY, K::Text, "m_ebAreaCode", nullptr, kFieldX, 44, kComboWidth, 0},
    {1227, K::Label, nullptr, "rufnummer", kLabelX, 72, 0, 0},
    {T::ID_OWN_LOCAL, K::Text, "m_ebLocalNumber", nullptr, kFieldX, 68, kComboWidth, 0},
    {1250, K::Group, "groupBox", "amtholung", kGroupX, 102, kGroupWidth, 94},
    // Each label right before its field: the tab order and the label's
    // mnemonic reach the field it names.
    {1251, K::Label, nullptr, "amtholung_international", kLabelX, 122, 0, 0},
    {T::ID_LINE_INTERNATIONAL, K::Text, "m_ebLinecodeInternational", nullptr, kFieldX, 118,
     kComboWidth, 0},
    {1252, K::Label, nullptr, "amtholung_national", kLabelX, 146, 0, 0},
    {T::ID_LINE_NATIONAL, K::Text, "m_ebLinecodeNational", nullptr, kFieldX, 142, kComboWidth, 0},
    {1253, K::Label, nullptr, "amtholung_ort", kLabelX, 170, 0, 0},
    {T::ID_LINE_LOCAL, K::Text, "m_ebLinecodeLocal", nullptr, kFieldX, 166, kComboWidth, 0},
};

// The order is that of own[] in LoadShared and StoreShared: index 1 pairs ID_OWN_CITY with
// OwnNoCity.
constexpr int kOwnNumberIds[] = {T::ID_OWN_COUNTRY, T::ID_OWN_CITY, T::ID_OWN_LOCAL};
// Pairs by index with line[], whose field names differ: international goes with PreNoCountry,
// national with PreNoCity, local with PreNoLocal. The loops are bounded by the size of
// kOwnNumberIds alone, so both id arrays must keep the same length.
constexpr int kLineCodeIds[] = {T::ID_LINE_INTERNATIONAL, T::ID_LINE_NATIONAL, T::ID_LINE_LOCAL};

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgTeleservice, wDlgBase)
  EVT_SIZE(wDlgTeleservice::OnSize)
  EVT_COMBOBOX(wDlgTeleservice::ID_CONN, wDlgTeleservice::OnConnType)
wxEND_EVENT_TABLE()
// clang-format on

wDlgTeleservice::wDlgTeleservice(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& pos, const wxSize& size, long style)
    : wDlgBase(data, parent, id, title, pos, size, style) {}

wDlgTeleservice::~wDlgTeleservice() = default;

void wDlgTeleservice::CreatePages(PanelBuild& build, const wxSize& size,
                                  const PanelCtrl* interfacePage, std::size_t interfaceCount,
                                  const PanelCtrl* modemPage, std::size_t modemCount) {
  // Must be set first, because AddTargetPage, Combo and Text all depend on m_Notebook and give up
  // while it is null.
  m_Notebook = build.Notebook(ID_NOTEBOOK, size);
  m_Pages[0] = build.Page(ID_INTERFACE_PAGE, "ts1_schnittstelle");
  build.Controls(m_Pages[0], interfacePage, interfaceCount);
  m_Pages[1] = build.Page(ID_MODEM_PAGE, "ts2_modem");
  build.Controls(m_Pages[1], modemPage, modemCount);
  m_Pages[2] = build.Page(ID_LOCATION_PAGE, "ts3_standort");
  build.Controls(m_Pages[2], kLocationPage);
  // Comes after the three table pages so that the target page is added behind them, and before
  // Finish so that it exists by then.
  AddTargetPage();
  build.Finish(size);
  // The lists can be filled only now, since Combo finds nothing until the page tables have created
  // the controls. Both tables of a derived panel together must supply ID_CONN and ID_RING.
  FillPanelConnTypeCombo(m_Data, Combo(ID_CONN));
  FillAutoAnswerCombo(Combo(ID_RING));
}

void wDlgTeleservice::AddTargetPage() {
  // A second call changes nothing, so there is at most one target page; without a notebook the
  // page would have no parent.
  if (m_pTargetPage != nullptr || m_Notebook == nullptr) return;
  // The page is a child of the notebook, and wxWidgets destroys children with their parent, so the
  // pointer must not be deleted here.
  m_pTargetPage =
      new wPageTS4(m_Notebook, ID_TARGET_PAGE, wxDefaultPosition, wxDefaultSize, wxNO_BORDER);
  m_Notebook->AddPage(m_pTargetPage, Tr("ts4_rufnummer"), false);
}

// FindWindow searches the notebook's descendants on whichever page they lie, so an id must be
// unique across all pages. The result is null before CreatePages, for an unknown id and for a
// control that is not a combo box.
wxComboBox* wDlgTeleservice::Combo(int id) const {
  return m_Notebook == nullptr ? nullptr : wxDynamicCast(m_Notebook->FindWindow(id), wxComboBox);
}

wxTextCtrl* wDlgTeleservice::Text(int id) const {
  return m_Notebook == nullptr ? nullptr : wxDynamicCast(m_Notebook->FindWindow(id), wxTextCtrl);
}

void wDlgTeleservice::LoadShared(const SharedFields& f) {
  SetCtrlLong(Text(ID_TIMEOUT), f.head.lTimeOut);
  // A code the list lacks shows no item; the list pages follow the codes
  // the program knows.
  LoadChoice(Combo(ID_CONN), m_ConnTyp, f.head.ConnTyp, &SelectConnType, &GetSelectedConnType);
  // The block holds the ring count as one byte, while the list functions exchange 32-bit codes;
  // SelectByteCode narrows the code again before selecting.
  LoadChoice(Combo(ID_RING), m_AutoAnswer, f.autoAnswer, &SelectByteCode<&SelectAutoAnswer>,
             &GetSelectedAutoAnswer);
  SetCtrlInt(Text(ID_RETRIES), f.dialing.DialRetries);
  SetCtrlInt(Text(ID_RETRY_DELAY), f.dialing.RetryDelay);
  SetCtrlLong(Text(ID_MIN_TIMEOUT), f.dialing.MinDialUpTimeOut);
  const char* own[] = {f.numbers.OwnNoCountry, f.numbers.OwnNoCity, f.numbers.OwnNoLocal};
  const char* line[] = {f.numbers.PreNoCountry, f.numbers.PreNoCity, f.numbers.PreNoLocal};
  for (std::size_t i = 0; i < std::size(kOwnNumberIds); ++i) {
    // own[] and line[] are bare pointers without a length, so the field size has to be passed
    // along.
    ShowBoundedText(Text(kOwnNumberIds[i]), own[i], params::kTsNumberSize);
    ShowBoundedText(Text(kLineCodeIds[i]), line[i], params::kTsNumberSize);
  }
  if (m_pTargetPage != nullptr) m_pTargetPage->LoadNumbers(f.numbers);
  ShowConnPages(IsKnownConnType(f.head.ConnTyp));
}

void wDlgTeleservice::StoreShared(const SharedFields& f) {
  // The reading mode goes by field: both timeouts are read as Trimmed, the retry count and retry
  // delay as Whole.
  StorePanelNumber(Text(ID_TIMEOUT), &f.head.lTimeOut, kNonNegativeInt32Range,
                   NumberReading::Trimmed);
  // Uses the m_ConnTyp that LoadShared filled, so a load has to come before a store.
  f.head.ConnTyp = StoreChoice(Combo(ID_CONN), m_ConnTyp, &GetSelectedConnType);
  f.autoAnswer = ModemByteOfCode(StoreChoice(Combo(ID_RING), m_AutoAnswer, &GetSelectedAutoAnswer));
  StorePanelNumber(Text(ID_RETRIES), &f.dialing.DialRetries,
                   kNonNegativeInt32Range, NumberReading::Whole);
  StorePanelNumber(Text(ID_RETRY_DELAY), &f.dialing.RetryDelay,
                   kNonNegativeInt32Range, NumberReading::Whole);
  StorePanelNumber(Text(ID_MIN_TIMEOUT), &f.dialing.MinDialUpTimeOut, kNonNegativeInt32Range,
                   NumberReading::Trimmed);
  // Must list the fields in the same order as LoadShared. A swap in only one of the two would move
  // numbers to another field on a store without any edit.
  char* own[] = {f.numbers.OwnNoCountry, f.numbers.OwnNoCity, f.numbers.OwnNoLocal};
  char* line[] = {f.numbers.PreNoCountry, f.numbers.PreNoCity, f.numbers.PreNoLocal};
  for (std::size_t i = 0; i < std::size(kOwnNumberIds); ++i) {
    StoreText(Text(kOwnNumberIds[i]), own[i], params::kTsNumberSize);
    StoreText(Text(kLineCodeIds[i]), line[i], params::kTsNumberSize);
  }
  if (m_pTargetPage != nullptr) m_pTargetPage->StoreNumbers(f.numbers);
}

void wDlgTeleservice::ShowConnPages(std::int32_t connType) {
  ShowProjConnPage(m_Notebook, connType, -1);
  ShowRoutingPage(m_Notebook, connType, -1);
}

// Only the list pages follow the pick at once; the block and m_ConnTyp stay as they are until
// StoreShared reads the combo.
void wDlgTeleservice::OnConnType(wxCommandEvent& /*event*/) {
  ShowConnPages(ReadChoice(Combo(ID_CONN), &GetSelectedConnType));
}

// All four pages take the notebook's page height.
void wDlgTeleservice::OnSize(wxSizeEvent& event) {
  // The casts give the list one element type, as wxPanel and wPageTS4 pointers would not deduce to
  // a common one.
  for (wxWindow* page : {static_cast<wxWindow*>(m_Pages[0]), static_cast<wxWindow*>(m_Pages[1]),
                         static_cast<wxWindow*>(m_Pages[2]), static_cast<wxWindow*>(m_pTargetPage)})
    FitNotebookAndPage(m_Notebook, page, event.GetSize());
}

}  // namespace config
