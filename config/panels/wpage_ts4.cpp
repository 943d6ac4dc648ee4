/*
 * Builds the teleservice target page from a control table and moves its values between the
 * controls and a block of numbers that the caller passes in. The constructor creates the controls
 * on an inner panel and looks up the ones it needs by id. LoadNumbers then fills them and
 * StoreNumbers reads them back. The page keeps no reference to the block; between the two calls it
 * holds only the controls and the kept value of the call back box.
 */
#include "config/panels/wpage_ts4.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "config/frame/control_functions.h"
#include "config/frame/window_functions.h"
#include "config/frame/panel_build.h"
#include "config/frame/panel_texts.h"
#include "config/model/line_panel_rules.h"

namespace config {
namespace {

using K = PanelCtrlKind;
using namespace panel_layout;
// Columns: id, kind, window name, text key, x, y, width, height. A label sits 4 below the y of its
// field, as with 24 against 20, and field rows within a group are 24 apart. The first group ends
// at 4 + 94 = 98, which leaves a gap of 4 before the second at 102. Moving a row means changing
// both its entries and perhaps the group's height.
constexpr PanelCtrl kCtrls[] = {
    {1095, K::Group, "groupBox", "ziel_rufnummer", kGroupX, 4, kGroupWidth, 94},
    {1096, K::Label, nullptr, "laendercode", kLabelX, 24, 0, 0},
    {wPageTS4::ID_COUNTRY_CODE, K::Text, "m_ebCountryCode", nullptr, kFieldX, 20, kComboWidth, 0},
    {1097, K::Label, nullptr, "ortsvorwahl", kLabelX, 48, 0, 0},
    {wPageTS4::ID_AREA_CODE, K::Text, "m_ebAreaCode", nullptr, kFieldX, 44, kComboWidth, 0},
    {1098, K::Label, nullptr, "rufnummer", kLabelX, 72, 0, 0},
    {wPageTS4::ID_LOCAL_NUMBER, K::Text, "m_ebLocalNumber", nullptr, kFieldX, 68, kComboWidth, 0},
    {1104, K::Group, "groupBox", "zugriffsschutz", kGroupX, 102, kGroupWidth, 118},
    {1102, K::Label, nullptr, "benutzername", kLabelX, 122, 0, 0},
    {wPageTS4::ID_USER, K::Text, "m_ebUsername", nullptr, kFieldX, 118, kComboWidth, 0},
    {1103, K::Label, nullptr, "kennwort", kLabelX, 146, 0, 0},
    {wPageTS4::ID_PASSWORD, K::PasswordText, "m_ebPassword", nullptr, kFieldX, 142, kComboWidth, 0},
    {wPageTS4::ID_CALLBACK_NUMBER, K::Text, "m_ebCallbackNumber", nullptr, kFieldX, 190, kComboWidth,
     0},
    {1108, K::Label, nullptr, "rueckrufnummer", kLabelX, 194, 0, 0},
    {wPageTS4::ID_USE_CALLBACK, K::Check, "m_ckUseCallbackNumber", "rueckrufnummer_verwenden",
     kLabelX, 168, 400, 0},
};

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wPageTS4, wxPanel)
  EVT_SIZE(wPageTS4::OnSize)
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
  // The page is the parent of the inner panel and so deletes it; the pointers kept here own
  // nothing.
  m_Inner = new wxPanel(this, ID_INNER, wxPoint(0, 0), GetClientSize(),
                        wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  CreatePanelControls(m_Inner, kCtrls, FieldHeightScale(m_Inner));
  // The lookups rely on the ids in the table. A missing id or a control of another class leaves
  // the pointer null.
  m_ebCountryCode = wxDynamicCast(m_Inner->FindWindow(ID_COUNTRY_CODE), wxTextCtrl);
  m_ebAreaCode = wxDynamicCast(m_Inner->FindWindow(ID_AREA_CODE), wxTextCtrl);
  m_ebLocalNumber = wxDynamicCast(m_Inner->FindWindow(ID_LOCAL_NUMBER), wxTextCtrl);
  m_ebUsername = wxDynamicCast(m_Inner->FindWindow(ID_USER), wxTextCtrl);
  m_ebPassword = wxDynamicCast(m_Inner->FindWindow(ID_PASSWORD), wxTextCtrl);
  m_ebCallbackNumber = wxDynamicCast(m_Inner->FindWindow(ID_CALLBACK_NUMBER), wxTextCtrl);
  m_ckUseCallbackNumber = wxDynamicCast(m_Inner->FindWindow(ID_USE_CALLBACK), wxCheckBox);
  // Start state of the box, which holds until LoadNumbers sets it from a block.
  SetCheckBox(m_ckUseCallbackNumber, kTsUseCallBackAtStart ? 1 : 0);
}

// The inner panel follows the page, which the owning panel sizes.
void wPageTS4::OnSize(wxSizeEvent& event) {
  // The inner panel is null until CreateControls has run, so an earlier size event has nothing to
  // resize.
  if (m_Inner != nullptr) m_Inner->SetSize(event.GetSize());
}

// Each sizeof stands for the capacity of a field, which holds only while the members are arrays; a
// pointer member would give the size of the pointer.
void wPageTS4::LoadNumbers(const params::TeleserviceNumbers& n) {
  ShowBoundedText(m_ebCountryCode, n.CallNoCountry, sizeof n.CallNoCountry);
  ShowBoundedText(m_ebAreaCode, n.CallNoCity, sizeof n.CallNoCity);
  ShowBoundedText(m_ebLocalNumber, n.CallNoLocal, sizeof n.CallNoLocal);
  SetTypingLimit(m_ebUsername, n.User, sizeof n.User, kTsAccessTypingLimit);
  SetTypingLimit(m_ebPassword, n.Password, sizeof n.Password, kTsAccessTypingLimit);
  SetTypingLimit(m_ebCallbackNumber, n.CallBackNo, sizeof n.CallBackNo, kTsCallBackTypingLimit);
  ShowText(m_ebUsername, n.User, sizeof n.User);
  // The password has its own pair of calls, ShowSecret here and StoreSecret in StoreNumbers;
  // change them together.
  ShowSecret(m_ebPassword, n.Password, sizeof n.Password);
  LoadCheck(m_ckUseCallbackNumber, m_UseCallBackNo, n.UseCallBackNo);
  ShowText(m_ebCallbackNumber, n.CallBackNo, sizeof n.CallBackNo);
}

void wPageTS4::StoreNumbers(params::TeleserviceNumbers& n) {
  StoreText(m_ebCountryCode, n.CallNoCountry, sizeof n.CallNoCountry);
  StoreText(m_ebAreaCode, n.CallNoCity, sizeof n.CallNoCity);
  StoreText(m_ebLocalNumber, n.CallNoLocal, sizeof n.CallNoLocal);
  // Without the box the block keeps the UseCallBackNo it had.
  if (m_ckUseCallbackNumber != nullptr)
    n.UseCallBackNo = StoreCheck(m_ckUseCallbackNumber, m_UseCallBackNo);
  // Stored whether or not the box is ticked, so unticking it does not by itself drop the number.
  StoreText(m_ebCallbackNumber, n.CallBackNo, sizeof n.CallBackNo);
  StoreText(m_ebUsername, n.User, sizeof n.User);
  StoreSecret(m_ebPassword, n.Password, sizeof n.Password);
}

}  // namespace config
