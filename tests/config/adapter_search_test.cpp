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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <functional>
#include <memory>
#include <string>

#include "config/adapters/wdlg_zv_adr.h"
#include "config/adapters/wdlg_zv_pro_para.h"
#include "config/adapters/wdlg_zv_pro_password.h"
#include "config/adapters/wdlg_zv_pro_search.h"
#include "config/adapters/wdlg_zv_search.h"
#include "config/adapters/zv_pro_error_text.h"
#include "config/model/adapter_rows.h"
#include "config/frame/control_functions.h"
#include "standins/adapters/classic_adapter_sim.h"
#include "config/model/text_parsers.h"
#include "config/frame/wx_texts.h"
#include "tests/config/main_window_fixture.h"
#include "tests/config/program_start.h"
#include "tests/support/eventually.h"
#include "tests/support/wx_layout_check.h"
#include "tests/support/wx_test_kit.h"

namespace {

// What the calling thread has spent waiting: time neither on a CPU nor
// queued for one. A socket's time-out shows here; a busy machine does not.
// Where the kernel does not tell the run and queue times, wall time.
class WaitClock {
 public:
  WaitClock() : wall_(std::chrono::steady_clock::now()), busy_(Busy()) {}
  std::chrono::nanoseconds Waited() const {
    const auto wall = std::chrono::steady_clock::now() - wall_;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(wall) - (Busy() - busy_);
  }

 private:
  static std::chrono::nanoseconds Busy() {
    std::ifstream in("/proc/thread-self/schedstat");
    long long onCpu = 0;
    long long queued = 0;
    if (!(in >> onCpu >> queued)) return {};
    return std::chrono::nanoseconds(onCpu + queued);
  }
  std::chrono::steady_clock::time_point wall_;
  std::chrono::nanoseconds busy_;
};

using config::wDlgZVProSearch;
using config::wDlgZVSearch;
using Search = wDlgZVProSearch;
constexpr long kStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
constexpr int kNoDialogs = 0;

enum class Kind { Pro, Classic };

std::unique_ptr<Search> Make(Kind kind, wxWindow* parent) {
  if (kind == Kind::Pro)
    return std::make_unique<Search>(wxGetApp(), parent, 1, "angeschlossene_zuvalons", wxDefaultPosition,
                                    wxDefaultSize, kStyle);
  return std::make_unique<wDlgZVSearch>(wxGetApp(), parent, 1, "angeschlossene_zuvalons", wxDefaultPosition,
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
    const WaitClock clock;
    wxtest::Click(d.get(), Search::ID_SET);
    const auto waited = clock.Waited();
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(config::ToUtf8(script.boxes[0].message), c.box);
    EXPECT_EQ(script.dialogsShown, kNoDialogs) << "only the box, no parameter dialog";
    // No connection attempt waits for a time-out (the shortest is 1 s).
    EXPECT_LT(waited, std::chrono::seconds(1));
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

// ---- Against simulated adapters in a network namespace of their own ----
//
// Run by tests/properties/adapter_search_netns.sh, which puts this program
// into a network namespace whose veth pair carries the broadcasts between
// the client's address 10.199.0.1 and the simulator programs in another
// namespace: PRO adapters "Hall A" (type 0, 10.199.0.2), "Usb 1" (type 1,
// .3) and "Router" (type 7, .4), password "Sr4chPw"; classic adapters
// "ZV-" .5 (reachable) and .6 (answers searches only). The simulators
// report what they receive into files of the folder ZUV_SEARCH_REPORTS
// names. The display is reached through its socket file. Skipped outside.

constexpr const char* kReportsVariable = "ZUV_SEARCH_REPORTS";
constexpr const char* kSimPassword = "Sr4chPw";
constexpr const char* kShortScan = "<ZVScanTime>1500</ZVScanTime>";
// An address of the adapters' subnet where nothing answers: a connection
// there times out.
constexpr const char* kSilentAddress = "10.199.0.77";

std::vector<std::string> Reported(const char* file, const std::string& what) {
  std::vector<std::string> lines;
  const char* folder = std::getenv(kReportsVariable);
  if (folder == nullptr) return lines;
  std::ifstream in(std::string(folder) + "/" + file);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, what.size(), what) == 0) lines.push_back(line);
  return lines;
}

std::string Cell(Search& d, long row, int column) {
  return config::ToUtf8(config::GetListItemText(wxtest::Find<wxListCtrl>(&d, Search::ID_LIST), row,
                                                column));
}

long RowCount(Search& d) { return wxtest::Find<wxListCtrl>(&d, Search::ID_LIST)->GetItemCount(); }

long RowWith(Search& d, int column, const std::string& text) {
  for (long row = 0; row < RowCount(d); ++row)
    if (Cell(d, row, column) == text) return row;
  return -1;
}

std::set<std::string> Column(Search& d, int column) {
  std::set<std::string> texts;
  for (long row = 0; row < RowCount(d); ++row) texts.insert(Cell(d, row, column));
  return texts;
}

// Every row's item data indexes the record whose texts the row shows.
void ExpectRowsIndexResults(Search& d, bool classic) {
  auto* list = wxtest::Find<wxListCtrl>(&d, Search::ID_LIST);
  for (long row = 0; row < list->GetItemCount(); ++row) {
    const auto index = static_cast<std::size_t>(list->GetItemData(row));
    if (classic) {
      ASSERT_LT(index, d.ClassicResults().size());
      EXPECT_EQ(Cell(d, row, 3), config::ClassicRowTexts(d.ClassicResults()[index])[3]);
      EXPECT_EQ(Cell(d, row, 0), config::ClassicRowTexts(d.ClassicResults()[index])[0]);
    } else {
      ASSERT_LT(index, d.ProResults().size());
      EXPECT_EQ(Cell(d, row, 1), config::ProRowTexts(d.ProResults()[index])[1]);
    }
  }
}

// The user in the PRO parameter dialog: names the adapter, keeps its
// address static, saves with its password and takes the result over.
std::function<void(wxDialog&)> RenameAndSave(const char* name) {
  return [name](wxDialog& dialog) {
    if (auto* prompt = dynamic_cast<config::wDlgZVProPassword*>(&dialog)) {
      wxtest::Find<wxTextCtrl>(prompt, config::wDlgZVProPassword::ID_PASSWORD)->SetValue(kSimPassword);
      wxtest::Click(prompt, config::wDlgZVProPassword::ID_OK);
      return;
    }
    wxtest::Find<wxTextCtrl>(&dialog, config::wDlgZVProPara::ID_STAT_IP)->SetValue("10.199.0.2");
    wxtest::Find<wxTextCtrl>(&dialog, config::wDlgZVProPara::ID_STAT_SUBNET)->SetValue("255.255.255.0");
    wxtest::Find<wxTextCtrl>(&dialog, config::wDlgZVProPara::ID_NAME)->SetValue(name);
    wxtest::Click(&dialog, config::wDlgZVProPara::ID_SAVE);
    wxtest::Click(&dialog, config::wDlgZVProPara::ID_TAKE);
  };
}

class AdapterSearchNetnsTest : public configtest::MainWindowTest {
 protected:
  void SetUp() override {
    if (std::getenv(kReportsVariable) == nullptr)
      GTEST_SKIP() << "needs the simulated adapters' network namespace (adapter_search_netns.sh)";
  }
};

TEST_F(AdapterSearchNetnsTest, ProSearchListsEveryAdapter) {
  Start(std::string("<ZVScan>0</ZVScan>") + kShortScan);
  auto d = Make(Kind::Pro, Frame());
  const auto begin = std::chrono::steady_clock::now();
  wxtest::Click(d.get(), Search::ID_SEARCH);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1400))
      << "the search waits the configured time";
  EXPECT_EQ(Column(*d, 1), (std::set<std::string>{"Hall A", "Usb 1", "Router"}));
  EXPECT_EQ(Column(*d, 3), (std::set<std::string>{"10.199.0.2", "10.199.0.3", "10.199.0.4"}));
  ExpectRowsIndexResults(*d, false);
  const long hall = RowWith(*d, 1, "Hall A");
  ASSERT_GE(hall, 0);
  EXPECT_EQ(Cell(*d, hall, 4), config::ToUtf8(config::Tr("zvpro_devtype_pro")));
  // Every found value shows whole: the columns' widths are a minimum.
  EXPECT_EQ(wxtest::LayoutReport(d.get()), "");
  // The first row is selected: take-address and parametrise are open.
  EXPECT_EQ(State(*d), (Buttons{true, true, true, true, false}));

  // A type only its web interface sets up.
  SelectRow(*d, RowWith(*d, 1, "Usb 1"), true);
  wxtest::ModalScript script;
  wxtest::Click(d.get(), Search::ID_SET);
  ASSERT_EQ(script.boxes.size(), 1u);
  EXPECT_EQ(script.boxes[0].message, config::Tr("zvsearch_only_webinterface"));
  EXPECT_EQ(script.dialogsShown, kNoDialogs);
}

TEST_F(AdapterSearchNetnsTest, ClassicKindFilterAndSecondSearch) {
  // A variant-50 adapter beside the two first-generation ones: in this
  // process, answering the broadcasts that reach this host too. Its rows
  // and its index in the results differ when the others are filtered out.
  sim::ClassicSimAdapter zv50;
  zv50.serial = 50;
  zv50.deviceType = "ZV50-MPI ETHERNET";
  zv50.listen = false;
  std::uint8_t own[4];
  ASSERT_TRUE(config::ParseIpAddress("10.199.0.1", own));
  std::memcpy(&zv50.ipAddress, own, sizeof own);
  sim::ClassicAdapterSim local;
  local.AddAdapter(zv50);
  ASSERT_TRUE(local.Start(true));

  Start(std::string("<ZVScan>0</ZVScan>") + kShortScan);
  struct Case {
    bool zv, zv50;
    std::set<std::string> addresses;
  } cases[] = {{true, false, {"10.199.0.5", "10.199.0.6"}},
               {false, true, {"10.199.0.1"}},
               {true, true, {"10.199.0.1", "10.199.0.5", "10.199.0.6"}},
               {false, false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zv ? "ZV " : "") + (c.zv50 ? "ZV50" : ""));
    wDlgZVSearch d(wxGetApp(), Frame(), 1, "angeschlossene_zuvalons", wxDefaultPosition, wxDefaultSize, kStyle);
    d.m_AllowZV = c.zv;
    d.m_AllowZV50 = c.zv50;
    for (int search = 0; search < 2; ++search) {
      // A second search replaces rows and results alike.
      SCOPED_TRACE(search);
      wxtest::Click(&d, Search::ID_SEARCH);
      EXPECT_EQ(Column(d, 3), c.addresses);
      // The results keep every adapter found, listed or not.
      EXPECT_EQ(d.ClassicResults().size(), 3u);
      ExpectRowsIndexResults(d, true);
      const bool rows = !c.addresses.empty();
      EXPECT_EQ(State(d), (Buttons{rows, rows, true, true, false}));
    }
  }
}

TEST_F(AdapterSearchNetnsTest, AutomaticSearchIsPostedOnInitialisation) {
  struct Case {
    const char* settings;
    long rows;
  } cases[] = {{"<ZVScanTime>1000</ZVScanTime>", 3}, {"<ZVScan>0</ZVScan>", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    Start(c.settings);
    auto d = Make(Kind::Pro, Frame());
    d->InitDialog();
    EXPECT_EQ(RowCount(*d), 0) << "posted, not run inside the initialisation";
    wxtest::ProcessEvents();
    EXPECT_EQ(RowCount(*d), c.rows);
    d.reset();
    Frame()->Destroy();
    wxtest::ProcessEvents();
    app().ReleaseAll();
  }
}

TEST_F(AdapterSearchNetnsTest, UnreachableClassicGetsTemporaryAddressAndIsFoundAgain) {
  Start(std::string("<ZVScan>0</ZVScan>") + kShortScan);
  wDlgZVSearch d(wxGetApp(), Frame(), 1, "angeschlossene_zuvalons", wxDefaultPosition, wxDefaultSize, kStyle);
  wxtest::Click(&d, Search::ID_SEARCH);
  const long silent = RowWith(d, 3, "10.199.0.6");
  ASSERT_GE(silent, 0);
  SelectRow(d, silent, true);
  wxtest::ModalScript script;
  std::string oldShown;
  script.driver = [&](wxDialog& dialog) {
    auto* address = dynamic_cast<config::wDlgZVAdr*>(&dialog);
    ASSERT_NE(address, nullptr) << "the address dialog, not the parameter dialog";
    oldShown = config::ToUtf8(
        wxtest::Find<wxTextCtrl>(address, config::wDlgZVAdr::ID_OLD_ADDRESS)->GetValue());
    wxtest::Find<wxTextCtrl>(address, config::wDlgZVAdr::ID_NEW_ADDRESS)->SetValue("10.199.0.66");
    wxtest::Click(address, config::wDlgZVAdr::ID_SAVE);
  };
  wxtest::Click(&d, Search::ID_SET);
  EXPECT_EQ(script.dialogsShown, 1);
  EXPECT_EQ(oldShown, "10.199.0.6");
  ASSERT_EQ(script.boxes.size(), 1u);
  EXPECT_EQ(script.boxes[0].message, config::Tr("zv_msg_set_temp_ip_address_success"));
  EXPECT_EQ(Reported("lite.report", "set-address").size(), 1u);
  // Searched again by itself: the adapter answers at its new address.
  EXPECT_EQ(Column(d, 3), (std::set<std::string>{"10.199.0.5", "10.199.0.66"}));
}

TEST_F(AdapterSearchNetnsTest, ProSaveWhoseTcpWriteTimesOutGoesByBroadcast) {
  Start(std::string("<ZVScan>0</ZVScan>") + kShortScan);
  auto d = Make(Kind::Pro, Frame());
  wxtest::Click(d.get(), Search::ID_SEARCH);
  const long hall = RowWith(*d, 1, "Hall A");
  ASSERT_GE(hall, 0);
  const auto index = static_cast<std::size_t>(
      wxtest::Find<wxListCtrl>(d.get(), Search::ID_LIST)->GetItemData(hall));
  ASSERT_LT(index, d->ProResults().size());

  config::wDlgZVProPara para(wxGetApp(), d.get(), config::wDlgZVProPara::kOpenerId,
                             config::wDlgZVProPara::kOpenerTitle);
  para.m_Record = d->ProResults()[index];
  std::uint8_t silent[4];
  ASSERT_TRUE(config::ParseIpAddress(kSilentAddress, silent));
  std::memcpy(&para.m_IpAddress, silent, sizeof silent);
  wxtest::ModalScript script(std::chrono::seconds(60));
  script.driver = RenameAndSave("By Broadcast");
  EXPECT_EQ(para.ShowModal(), config::wDlgZVProPara::kResultTake);
  ASSERT_EQ(script.boxes.size(), 1u);
  EXPECT_EQ(script.boxes[0].message, config::Tr("zvpro_msg_param_success"));
  wxtest::Click(d.get(), Search::ID_SEARCH);
  EXPECT_GE(RowWith(*d, 1, "By Broadcast"), 0);
}

// A new user in the PRO start mode: the window searches by itself, the
// user opens an adapter, renames it, saves it with its password, takes it
// over and sees the new name in the search that follows.
class AdapterNewUserTest : public AdapterStartModeTest {
 protected:
  void SetUp() override {
    if (std::getenv(kReportsVariable) == nullptr)
      GTEST_SKIP() << "needs the simulated adapters' network namespace (adapter_search_netns.sh)";
  }
};

TEST_F(AdapterNewUserTest, RenamesAnAdapterInTheProStartMode) {
  ASSERT_TRUE(configtest::StartProgramIn(wxGetApp(), root_.path() / "program",
                                         root_.path() / "para",
                                         std::string("<ZVProConfig>1</ZVProConfig>") + kShortScan));
  auto* d = dynamic_cast<Search*>(wxTheApp->GetTopWindow());
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(testkit::Eventually([&] {
    wxtest::ProcessEvents();
    return RowCount(*d) >= 3;
  }, std::chrono::seconds(10)));
  EXPECT_FALSE(wxtest::IsEnabled(d, Search::ID_TAKE));
  // The type-0 adapter, whatever an earlier test named it.
  SelectRow(*d, RowWith(*d, 3, "10.199.0.2"), true);
  wxtest::ModalScript script(std::chrono::seconds(60));
  script.driver = RenameAndSave("Press 7");
  wxtest::Click(d, Search::ID_SET);
  ASSERT_EQ(script.boxes.size(), 1u);
  EXPECT_EQ(script.boxes[0].message, config::Tr("zvpro_msg_param_success"));
  // The dialog searched again after the parameter dialog's take-over.
  EXPECT_EQ(Column(*d, 1), (std::set<std::string>{"Press 7", "Usb 1", "Router"}));
}

}  // namespace
