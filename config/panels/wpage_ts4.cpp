#include "config/panels/wpage_ts4.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "config/frame/control_functions.h"
#include "config/frame/window_functions.h"
#include "config/panels/panel_builder.h"
#include "config/panels/panel_values.h"

namespace config {
namespace {

constexpr int kInnerPanelId = 1007;
// The remote station asks for at most 8 characters of user and password.
constexpr unsigned long kAccessTypingLimit = 8;
constexpr unsigned long kCallBackTypingLimit = params::kTsNumberSize - 1;

using K = PanelCtrlKind;
constexpr int kFieldX = 200;
constexpr int kFieldW = 200;
constexpr PanelCtrl kCtrls[] = {
    {1095, K::Group, "groupBox", "ziel_rufnummer", 8, 4, 470, 104},
    {1096, K::Label, nullptr, "laendercode", 20, 26, 0, 0},
    {1099, K::Text, "m_ebCountryCode", nullptr, kFieldX, 22, kFieldW, 0},
    {1097, K::Label, nullptr, "ortsvorwahl", 20, 52, 0, 0},
    {1100, K::Text, "m_ebAreaCode", nullptr, kFieldX, 48, kFieldW, 0},
    {1098, K::Label, nullptr, "rufnummer", 20, 78, 0, 0},
    {1101, K::Text, "m_ebLocalNumber", nullptr, kFieldX, 74, kFieldW, 0},
    {1104, K::Group, "groupBox", "zugriffsschutz", 8, 114, 470, 130},
    {1102, K::Label, nullptr, "benutzername", 20, 136, 0, 0},
    {1105, K::Text, "m_ebUsername", nullptr, kFieldX, 132, kFieldW, 0},
    {1103, K::Label, nullptr, "kennwort", 20, 162, 0, 0},
    {1106, K::Password, "m_ebPassword", nullptr, kFieldX, 158, kFieldW, 0},
    {1109, K::Text, "m_ebCallbackNumber", nullptr, kFieldX, 210, kFieldW, 0},
    {1108, K::Label, nullptr, "rueckrufnummer", 20, 214, 0, 0},
    {1110, K::Check, "m_ckUseCallbackNumber", "rueckrufnummer_verwenden", 20, 186, 380, 0},
};

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wPageTS4, wxPanel)
wxEND_EVENT_TABLE()
// clang-format on

wPageTS4::wPageTS4(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                   long style)
    : wxPanel(parent, id, pos, size, style, "panel") {
  Bind(wxEVT_CLOSE_WINDOW, &OnCloseWindow);
  CreateControls();
}

wPageTS4::~wPageTS4() = default;

void wPageTS4::CreateControls() {
  auto* inner = new wxPanel(this, kInnerPanelId, wxPoint(0, 0), GetClientSize(),
                            wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  PanelBuilder builder(inner);
  builder.Add(kCtrls);
  m_ebCountryCode = wxDynamicCast(inner->FindWindow(1099), wxTextCtrl);
  m_ebAreaCode = wxDynamicCast(inner->FindWindow(1100), wxTextCtrl);
  m_ebLocalNumber = wxDynamicCast(inner->FindWindow(1101), wxTextCtrl);
  m_ebUsername = wxDynamicCast(inner->FindWindow(1105), wxTextCtrl);
  m_ebPassword = wxDynamicCast(inner->FindWindow(1106), wxTextCtrl);
  m_ebCallbackNumber = wxDynamicCast(inner->FindWindow(1109), wxTextCtrl);
  m_ckUseCallbackNumber = wxDynamicCast(inner->FindWindow(1110), wxCheckBox);
  SetCheckBox(m_ckUseCallbackNumber, 1);
  // The inner panel follows the page, which the owning panel sizes.
  Bind(wxEVT_SIZE, [inner](wxSizeEvent& event) {
    inner->SetSize(event.GetSize());
    event.Skip();
  });
}

void wPageTS4::LoadNumbers(const params::TeleserviceNumbers& n) {
  ShowText(m_ebCountryCode, n.CallNoCountry, sizeof n.CallNoCountry);
  ShowText(m_ebAreaCode, n.CallNoCity, sizeof n.CallNoCity);
  ShowText(m_ebLocalNumber, n.CallNoLocal, sizeof n.CallNoLocal);
  // Limits what is typed only: a longer stored text is shown as it is.
  SetTypingLimit(m_ebUsername, n.User, sizeof n.User, kAccessTypingLimit);
  SetTypingLimit(m_ebPassword, n.Password, sizeof n.Password, kAccessTypingLimit);
  SetTypingLimit(m_ebCallbackNumber, n.CallBackNo, sizeof n.CallBackNo, kCallBackTypingLimit);
  ShowText(m_ebUsername, n.User, sizeof n.User);
  ShowSecret(m_ebPassword, n.Password, sizeof n.Password);
  SetCheckBox(m_ckUseCallbackNumber, n.UseCallBackNo);
  ShowText(m_ebCallbackNumber, n.CallBackNo, sizeof n.CallBackNo);
}

void wPageTS4::StoreNumbers(params::TeleserviceNumbers& n) {
  StoreText(m_ebCountryCode, n.CallNoCountry, sizeof n.CallNoCountry);
  StoreText(m_ebAreaCode, n.CallNoCity, sizeof n.CallNoCity);
  StoreText(m_ebLocalNumber, n.CallNoLocal, sizeof n.CallNoLocal);
  StoreCheck(m_ckUseCallbackNumber, n.UseCallBackNo);
  StoreText(m_ebCallbackNumber, n.CallBackNo, sizeof n.CallBackNo);
  StoreText(m_ebUsername, n.User, sizeof n.User);
  StoreSecret(m_ebPassword, n.Password, sizeof n.Password);
}

}  // namespace config
