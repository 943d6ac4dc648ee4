// The adapter search dialogs of both generations under the toolkit test
// kit, in a program started without the automatic search: the enable rules
// of take-address, parametrise and search; the typed address refused or
// read at once when it names no adapter; parametrise without a row; the
// address taken from a row; the start mode that never takes an address.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "config/adapters/wdlg_zv_pro_search.h"
#include "config/adapters/wdlg_zv_search.h"
#include "config/adapters/zv_pro_error_text.h"
#include "config/frame/wx_texts.h"
#include "tests/config/main_window_fixture.h"
#include "tests/config/program_start.h"
#include "tests/support/wx_test_kit.h"

namespace {

using config::wDlgZVProSearch;
using config::wDlgZVSearch;
using Search = wDlgZVProSearch;
constexpr long kStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
constexpr int kNoDialogs = 0;

enum class Kind { Pro, Classic };

std::unique_ptr<Search> Make(Kind kind, wxWindow* parent) {
  if (kind == Kind::Pro)
    return std::make_unique<Search>(parent, 1, "angeschlossene_zuvalons", wxDefaultPosition,
                                    wxDefaultSize, kStyle);
  return std::make_unique<wDlgZVSearch>(parent, 1, "angeschlossene_zuvalons", wxDefaultPosition,
                                        wxDefaultSize, kStyle);
}

const char* Name(Kind kind) { return kind == Kind::Pro ? "PRO" : "classic"; }

struct Buttons {
  bool take, set, search, list, editable;
  bool operator==(const Buttons&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Buttons& b) {
  return out << "take " << b.take << " set " << b.set << " search " << b.search << " list "
             << b.list << " editable " << b.editable;
}

Buttons State(Search& d) {
  auto* field = wxtest::Find<wxTextCtrl>(&d, Search::ID_THIS_ADDRESS);
  return {wxtest::IsEnabled(&d, Search::ID_TAKE), wxtest::IsEnabled(&d, Search::ID_SET),
          wxtest::IsEnabled(&d, Search::ID_SEARCH), wxtest::IsEnabled(&d, Search::ID_LIST),
          field != nullptr && field->IsEditable()};
}

void Tick(wxWindow* root, bool on) {
  auto* box = wxtest::Find<wxCheckBox>(root, Search::ID_USE_THIS_ADDRESS);
  ASSERT_NE(box, nullptr);
  box->SetValue(on);
  wxCommandEvent event(wxEVT_CHECKBOX, Search::ID_USE_THIS_ADDRESS);
  event.SetEventObject(box);
  event.SetInt(on ? 1 : 0);
  box->GetEventHandler()->ProcessEvent(event);
}

void TypeAddress(wxWindow* root, const char* text) {
  auto* field = wxtest::Find<wxTextCtrl>(root, Search::ID_THIS_ADDRESS);
  ASSERT_NE(field, nullptr);
  field->SetValue(wxString::FromUTF8(text));
}

// A row as a search shows it, for the rules that need one (the searches
// themselves run against simulated adapters in their own namespaces).
void AddRow(Search& d, const char* address, long data) {
  auto* list = wxtest::Find<wxListCtrl>(&d, Search::ID_LIST);
  ASSERT_NE(list, nullptr);
  const long row = list->InsertItem(list->GetItemCount(), "00-0E-8C-00-00-01");
  list->SetItemData(row, data);
  list->SetItem(row, 3, address);
}

void SelectRow(Search& d, long row, bool on) {
  auto* list = wxtest::Find<wxListCtrl>(&d, Search::ID_LIST);
  ASSERT_NE(list, nullptr);
  list->SetItemState(row, on ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
  wxtest::ProcessEvents();
}

class AdapterSearchTest : public configtest::MainWindowTest {
 protected:
  void StartWithoutScan() { Start("<ZVScan>0</ZVScan>"); }
};

TEST_F(AdapterSearchTest, EnableRulesFollowCheckBoxAndSelection) {
  StartWithoutScan();
  for (Kind kind : {Kind::Pro, Kind::Classic}) {
    SCOPED_TRACE(Name(kind));
    auto d = Make(kind, Frame());
    // take, set, search, list, editable
    EXPECT_EQ(State(*d), (Buttons{false, false, true, true, false})) << "at start";
    Tick(d.get(), true);
    EXPECT_EQ(State(*d), (Buttons{false, true, false, false, true})) << "typed address";
    Tick(d.get(), false);
    EXPECT_EQ(State(*d), (Buttons{false, false, true, true, false})) << "back to the list";

    AddRow(*d, "10.0.0.7", 0);
    SelectRow(*d, 0, true);
    EXPECT_EQ(State(*d), (Buttons{true, true, true, true, false})) << "row selected";
    Tick(d.get(), true);
    EXPECT_EQ(State(*d), (Buttons{false, true, false, false, true})) << "typed over a selection";
    Tick(d.get(), false);
    EXPECT_EQ(State(*d), (Buttons{true, true, true, true, false})) << "selection again";
    SelectRow(*d, 0, false);
    EXPECT_EQ(State(*d), (Buttons{false, false, true, true, false})) << "deselected";
  }
}

TEST_F(AdapterSearchTest, TitleAndColumnsOfEachGeneration) {
  StartWithoutScan();
  struct Case {
    Kind kind;
    const char* title;
    std::vector<const char*> headers;
  } cases[] = {
      {Kind::Pro, "Angeschlossene Zuvalons PRO",
       {"MAC-Adresse", "Name", "Seriennummer", "IP-Adresse", "Typ"}},
      {Kind::Classic, "Angeschlossene Zuvalons",
       {"MAC-Adresse", "Typ", "Seriennummer", "IP-Adresse"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.kind));
    auto d = Make(c.kind, Frame());
    EXPECT_EQ(config::ToUtf8(d->GetTitle()), c.title);
    auto* list = wxtest::Find<wxListCtrl>(d.get(), Search::ID_LIST);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetColumnCount(), static_cast<int>(c.headers.size()));
    for (int i = 0; i < list->GetColumnCount(); ++i) {
      wxListItem item;
      item.SetMask(wxLIST_MASK_TEXT);
      ASSERT_TRUE(list->GetColumn(i, item));
      EXPECT_EQ(config::ToUtf8(item.GetText()), c.headers[static_cast<std::size_t>(i)]);
    }
    for (const auto& [id, name] : std::initializer_list<std::pair<int, const char*>>{
             {Search::ID_PANEL, "panel"}, {Search::ID_LIST, "listCtrl"},
             {Search::ID_USE_THIS_ADDRESS, "m_ckUseThisAddress"},
             {Search::ID_THIS_ADDRESS, "m_ebUseThisAddress"}, {Search::ID_CLOSE, "m_btClose"},
             {Search::ID_TAKE, "m_btOK"}, {Search::ID_SEARCH, "m_btSearch"},
             {Search::ID_SET, "m_btSet"}, {Search::ID_HELP, "m_btHelp"}}) {
      wxWindow* w = d->FindWindow(id);
      ASSERT_NE(w, nullptr) << id;
      EXPECT_EQ(config::ToUtf8(w->GetName()), name);
    }
  }
}

// What parametrise on a typed address shows: the refusal of a text that is
// not an address, or the failed read of one that names no adapter (the
// empty field is 0.0.0.0, read never tried and failed at once).
TEST_F(AdapterSearchTest, TypedAddressRefusedOrFailsAtOnce) {
  StartWithoutScan();
  const std::string invalid = config::ToUtf8(config::Tr("zvsearch_invalid_ip_address"));
  const std::string proTimeout = config::ToUtf8(config::ZVProErrorText(-2));
  const std::string classicRead = config::ToUtf8(config::Tr("zv_err_read_paras"));
  struct Case {
    Kind kind;
    const char* text;
    const std::string& box;
  } cases[] = {
      {Kind::Pro, "192.168.0.300", invalid},    {Kind::Classic, "192.168.0.300", invalid},
      {Kind::Pro, "192.168.0.10:70000", invalid}, {Kind::Classic, "192.168.0.10:70000", invalid},
      {Kind::Pro, "adapter", invalid},          {Kind::Classic, ":8000", classicRead},
      {Kind::Pro, "", proTimeout},              {Kind::Classic, "", classicRead},
      {Kind::Pro, "0.0.0.0:8000", proTimeout},  {Kind::Classic, "0.0.0.0", classicRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.kind)) + " '" + c.text + "'");
    auto d = Make(c.kind, Frame());
    Tick(d.get(), true);
    TypeAddress(d.get(), c.text);
    wxtest::ModalScript script;
    const auto begin = std::chrono::steady_clock::now();
    wxtest::Click(d.get(), Search::ID_SET);
    const auto took = std::chrono::steady_clock::now() - begin;
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(config::ToUtf8(script.boxes[0].message), c.box);
    EXPECT_EQ(script.dialogsShown, kNoDialogs) << "only the box, no parameter dialog";
    // No connection attempt waits for a time-out.
    EXPECT_LT(took, std::chrono::seconds(1));
  }
}

TEST_F(AdapterSearchTest, ParametriseWithoutRowDoesNothing) {
  StartWithoutScan();
  for (Kind kind : {Kind::Pro, Kind::Classic}) {
    SCOPED_TRACE(Name(kind));
    auto d = Make(kind, Frame());
    wxtest::ModalScript script;
    // Sent although the button is disabled, as a double click on empty
    // space could: no undefined record is shown.
    if (kind == Kind::Pro) d->OpenProProperties();
    else d->OpenClassicProperties();
    AddRow(*d, "10.0.0.7", 0);  // a row whose index lies beyond the (empty) results
    SelectRow(*d, 0, true);
    if (kind == Kind::Pro) d->OpenProProperties();
    else d->OpenClassicProperties();
    EXPECT_EQ(script.dialogsShown, kNoDialogs);
    EXPECT_TRUE(script.boxes.empty());
  }
}

TEST_F(AdapterSearchTest, TakeAddressEndsWithTheRowsAddress) {
  StartWithoutScan();
  for (Kind kind : {Kind::Pro, Kind::Classic}) {
    SCOPED_TRACE(Name(kind));
    auto d = Make(kind, Frame());
    AddRow(*d, "10.0.0.7", 0);
    AddRow(*d, "10.0.0.8", 1);
    wxtest::ModalScript script;
    script.driver = [](wxDialog& dialog) {
      auto& s = dynamic_cast<Search&>(dialog);
      SelectRow(s, 1, true);
      wxtest::Click(&s, Search::ID_TAKE);
    };
    EXPECT_EQ(d->ShowModal(), Search::kResultTake);
    EXPECT_EQ(config::ToUtf8(d->m_SelectedAddress), "10.0.0.8");

    auto closed = Make(kind, Frame());
    script.driver = [](wxDialog& dialog) { wxtest::Click(&dialog, Search::ID_CLOSE); };
    EXPECT_EQ(closed->ShowModal(), Search::kResultClose);
    EXPECT_TRUE(closed->m_SelectedAddress.empty());
  }
}

// The start modes: the dialog is the program's window; with both set the
// classic one; take-address stays disabled with a selected row; the close
// button ends the window.
class AdapterStartModeTest : public ::testing::Test {
 protected:
  AdapterStartModeTest() : root_("zvmode") { root_.PointKnownFolders(); }
  ~AdapterStartModeTest() override {
    if (wxWindow* top = wxTheApp->GetTopWindow()) top->Destroy();
    wxtest::ProcessEvents();
    wxGetApp().ReleaseAll();
  }
  testkit::ScratchRoot root_;
};

TEST_F(AdapterStartModeTest, TakeNeverEnabledAndCloseEndsTheWindow) {
  struct Case {
    const char* settings;
    bool classic;
  } cases[] = {{"<ZVProConfig>1</ZVProConfig>", false},
               {"<ZVConfig>1</ZVConfig>", true},
               {"<ZVConfig>1</ZVConfig><ZVProConfig>1</ZVProConfig>", true}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    const std::string folder = "run" + std::to_string(run++);
    ASSERT_TRUE(configtest::StartProgramIn(wxGetApp(), root_.path() / folder / "program",
                                           root_.path() / folder / "para",
                                           std::string("<ZVScan>0</ZVScan>") + c.settings));
    auto* d = dynamic_cast<Search*>(wxTheApp->GetTopWindow());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dynamic_cast<wDlgZVSearch*>(d) != nullptr, c.classic);
    EXPECT_TRUE(d->IsShown());
    EXPECT_EQ(d->GetParent(), nullptr);
    AddRow(*d, "10.0.0.7", 0);
    SelectRow(*d, 0, true);
    EXPECT_FALSE(wxtest::IsEnabled(d, Search::ID_TAKE));
    EXPECT_TRUE(wxtest::IsEnabled(d, Search::ID_SET));
    wxtest::Click(d, Search::ID_CLOSE);
    wxtest::ProcessEvents();
    EXPECT_EQ(wxTheApp->GetTopWindow(), nullptr) << "the window is gone";
    wxGetApp().ReleaseAll();
  }
}

}  // namespace
