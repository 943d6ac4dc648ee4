#include "config/panels/wdlg_teleservice.h"

#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/frame/program_options.h"
#include "config/frame/tarlin_config_app.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"
#include "config/panels/panel_values.h"
#include "config/panels/wpage_ts4.h"

namespace config {
namespace {

constexpr int kTargetPageId = 1;
constexpr int kInterfacePageId = 1002;
constexpr int kModemPageId = 1178;
constexpr int kLocationPageId = 1216;

constexpr int kTimeoutId = 1163;
constexpr int kConnTypeId = 1268;
constexpr int kRingId = 1205;
constexpr int kRetriesId = 1212;
constexpr int kRetryDelayId = 1215;
constexpr int kMinTimeoutId = 1271;
constexpr int kOwnNumberIds[] = {1222, 1225, 1228};
constexpr int kLineCodeIds[] = {1254, 1255, 1256};

using K = PanelCtrlKind;
// The own location page, the same in both panels.
constexpr PanelCtrl kLocationPage[] = {
    {kLocationPageId, K::Page, "panel", "ts3_standort", 0, 0, 0, 0},
    {1220, K::Group, "groupBox", "eigene_rufnummer", 8, 4, 480, 94},
    {1221, K::Label, nullptr, "laendercode", 20, 24, 0, 0},
    {1222, K::Text, "m_ebCountryCode", nullptr, 220, 20, 200, 0},
    {1224, K::Label, nullptr, "ortsvorwahl", 20, 48, 0, 0},
    {1225, K::Text, "m_ebAreaCode", nullptr, 220, 44, 200, 0},
    {1227, K::Label, nullptr, "rufnummer", 20, 72, 0, 0},
    {1228, K::Text, "m_ebLocalNumber", nullptr, 220, 68, 200, 0},
    {1250, K::Group, "groupBox", "amtholung", 8, 102, 480, 94},
    {1251, K::Label, nullptr, "amtholung_international", 20, 122, 0, 0},
    {1252, K::Label, nullptr, "amtholung_national", 20, 146, 0, 0},
    {1253, K::Label, nullptr, "amtholung_ort", 20, 170, 0, 0},
    {1254, K::Text, "m_ebLinecodeInternational", nullptr, 220, 118, 200, 0},
    {1255, K::Text, "m_ebLinecodeNational", nullptr, 220, 142, 200, 0},
    {1256, K::Text, "m_ebLinecodeLocal", nullptr, 220, 166, 200, 0},
};

bool Option(bool (ProgramOptions::*get)() const) {
  const ProgramOptions* options = wxGetApp().Options();
  return options != nullptr && (options->*get)();
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgTeleservice, wDlgBase)
  EVT_SIZE(wDlgTeleservice::OnSize)
  EVT_COMBOBOX(kConnTypeId, wDlgTeleservice::OnConnType)
wxEND_EVENT_TABLE()
// clang-format on

wDlgTeleservice::wDlgTeleservice(wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& pos, const wxSize& size, long style)
    : wDlgBase(parent, id, title, pos, size, style) {}

wDlgTeleservice::~wDlgTeleservice() = default;

void wDlgTeleservice::CreatePages(const PanelCtrl* interfacePage, std::size_t interfaceCount,
                                  const PanelCtrl* modemPage, std::size_t modemCount) {
  PanelBuilder builder(this);
  m_Notebook = builder.Notebook();
  builder.Add(interfacePage, interfaceCount);
  builder.Add(modemPage, modemCount);
  builder.Add(kLocationPage);
  AddTargetPage();
  CreateProjConnPage(m_Notebook);
  CreateRoutingPage(m_Notebook);
  AddOpcServerPage(m_Notebook);
  FitLabelsToText(this);
  SetSize(GetSize());
  SendSizeEvent();
  FillConnTypeCombo(Combo(kConnTypeId), Option(&ProgramOptions::IsUseProjConn),
                    Option(&ProgramOptions::IsUseRouting));
  FillAutoAnswerCombo(Combo(kRingId));
}

void wDlgTeleservice::AddTargetPage() {
  if (m_pTargetPage != nullptr || m_Notebook == nullptr) return;
  m_pTargetPage =
      new wPageTS4(m_Notebook, kTargetPageId, wxDefaultPosition, wxDefaultSize, wxNO_BORDER);
  m_Notebook->AddPage(m_pTargetPage, Tr("ts4_rufnummer"), false);
}

wxComboBox* wDlgTeleservice::Combo(int id) const {
  return m_Notebook == nullptr ? nullptr : wxDynamicCast(m_Notebook->FindWindow(id), wxComboBox);
}

wxTextCtrl* wDlgTeleservice::Text(int id) const {
  return m_Notebook == nullptr ? nullptr : wxDynamicCast(m_Notebook->FindWindow(id), wxTextCtrl);
}

void wDlgTeleservice::LoadShared(const SharedFields& f) {
  SetCtrlLong(Text(kTimeoutId), f.head.lTimeOut);
  // A code the list lacks shows no item; the list pages follow the codes
  // the program knows.
  ClearChoice(Combo(kConnTypeId));
  SelectConnType(Combo(kConnTypeId), f.head.ConnTyp);
  ClearChoice(Combo(kRingId));
  SelectAutoAnswer(Combo(kRingId), static_cast<std::int8_t>(f.autoAnswer));
  SetCtrlInt(Text(kRetriesId), f.dialing.DialRetries);
  SetCtrlInt(Text(kRetryDelayId), f.dialing.RetryDelay);
  SetCtrlLong(Text(kMinTimeoutId), f.dialing.MinDialUpTimeOut);
  char (*own[])[params::kTsNumberSize] = {&f.numbers.OwnNoCountry, &f.numbers.OwnNoCity,
                                          &f.numbers.OwnNoLocal};
  char (*line[])[params::kTsNumberSize] = {&f.numbers.PreNoCountry, &f.numbers.PreNoCity,
                                           &f.numbers.PreNoLocal};
  for (std::size_t i = 0; i < std::size(kOwnNumberIds); ++i) {
    ShowText(Text(kOwnNumberIds[i]), *own[i], params::kTsNumberSize);
    ShowText(Text(kLineCodeIds[i]), *line[i], params::kTsNumberSize);
  }
  if (m_pTargetPage != nullptr) m_pTargetPage->LoadNumbers(f.numbers);
  ShowConnPages(IsKnownConnType(f.head.ConnTyp));
}

void wDlgTeleservice::StoreShared(const SharedFields& f) {
  GetCtrlLong(Text(kTimeoutId), &f.head.lTimeOut);
  StoreChoice(Combo(kConnTypeId), &GetSelectedConnType, f.head.ConnTyp);
  StoreChoice(Combo(kRingId), &GetSelectedAutoAnswer, f.autoAnswer);
  GetCtrlInt(Text(kRetriesId), &f.dialing.DialRetries);
  GetCtrlInt(Text(kRetryDelayId), &f.dialing.RetryDelay);
  GetCtrlLong(Text(kMinTimeoutId), &f.dialing.MinDialUpTimeOut);
  char (*own[])[params::kTsNumberSize] = {&f.numbers.OwnNoCountry, &f.numbers.OwnNoCity,
                                          &f.numbers.OwnNoLocal};
  char (*line[])[params::kTsNumberSize] = {&f.numbers.PreNoCountry, &f.numbers.PreNoCity,
                                           &f.numbers.PreNoLocal};
  for (std::size_t i = 0; i < std::size(kOwnNumberIds); ++i) {
    StoreText(Text(kOwnNumberIds[i]), *own[i], params::kTsNumberSize);
    StoreText(Text(kLineCodeIds[i]), *line[i], params::kTsNumberSize);
  }
  if (m_pTargetPage != nullptr) m_pTargetPage->StoreNumbers(f.numbers);
}

void wDlgTeleservice::ShowConnPages(std::int32_t connType) {
  ShowProjConnPage(m_Notebook, connType, -1);
  ShowRoutingPage(m_Notebook, connType, -1);
}

void wDlgTeleservice::OnConnType(wxCommandEvent& /*event*/) {
  std::int32_t code = -1;
  GetSelectedConnType(Combo(kConnTypeId), &code);
  ShowConnPages(code);
}

void wDlgTeleservice::OnSize(wxSizeEvent& event) {
  if (m_Notebook == nullptr) return;
  SizePanelNotebook(m_Notebook, event.GetSize(),
                    {m_Notebook->FindWindow(kInterfacePageId), m_Notebook->FindWindow(kModemPageId),
                     m_Notebook->FindWindow(kLocationPageId), m_pTargetPage});
}

}  // namespace config
