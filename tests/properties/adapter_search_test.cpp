// The adapter search dialogs driven as a user would, against simulated
// adapters that answer the broadcasts: run by adapter_search_netns.sh in a
// network namespace of the test's own (wine's server starts there too),
// whose veth pair carries the broadcasts between the client's address
// 10.199.0.1 and the simulator programs in another namespace. They report
// what they receive into files of the folder ZUV_SEARCH_REPORTS names.
// Skipped outside those namespaces.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "properties/pages/adapter_search.h"
#include "properties/pages/station_pages.h"
#include "properties/records/set_init_data.h"
#include "properties/resources/resource_ids.h"
#include "sheet_fixture.h"
#include "win_layout_check.h"
#include "simulated_adapters.h"
#include "tests/support/eventually.h"

namespace {

using namespace props_test;

constexpr int kSearchMs = 1500;
constexpr char kProSearchCaption[] = "Connected Zuvalon PRO Family in local network";
constexpr char kLiteSearchCaption[] = "Connected Zuvalon lite in local network";
constexpr char kPassword[] = "Sr4chPw";
constexpr int kNameColumn = 1;
constexpr int kAddressColumn = 3;
constexpr char kReportsVariable[] = "ZUV_SEARCH_REPORTS";

// The lines a simulator program reported so far that begin with `what`.
std::vector<std::string> Reported(const char* file, const std::string& what) {
  const char* folder = std::getenv(kReportsVariable);
  std::vector<std::string> lines;
  if (folder == nullptr) return lines;
  // The folder is this machine's: wine's drive Z: is its root.
  std::ifstream in(std::string("Z:") + folder + "/" + file);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, what.size(), what) == 0) lines.push_back(line);
  return lines;
}

void PostButton(HWND window, int id) {
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}
bool Enabled(HWND window, int id) { return IsWindowEnabled(GetDlgItem(window, id)) != FALSE; }
std::string Answer(const char* caption, int button = IDOK) {
  const HWND box = WaitForDialog(caption);
  if (box == nullptr) return "<no box>";
  const std::string text = StaticTexts(box);
  PostButton(box, button);
  WaitGone(box);
  return text;
}

std::vector<std::string> Column(HWND list, int column) {
  std::vector<std::string> out;
  const auto n = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char text[64] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    out.push_back(text);
  }
  return out;
}
std::vector<std::string> Addresses(HWND list) { return Column(list, kAddressColumn); }

// The name shown beside an address; empty when the address is not listed.
std::string NameAt(HWND list, const std::string& address) {
  const std::vector<std::string> addresses = Addresses(list), names = Column(list, kNameColumn);
  for (std::size_t i = 0; i < addresses.size() && i < names.size(); ++i)
    if (addresses[i] == address) return names[i];
  return "";
}

// Selects the item showing the address, as a click would.
bool SelectAddress(HWND dialog, int listId, const std::string& address) {
  const HWND list = GetDlgItem(dialog, listId);
  const std::vector<std::string> shown = Addresses(list);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != address) continue;
    LVITEMA state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETSELECTIONMARK, 0, static_cast<LPARAM>(i));
    SendMessageA(list, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&state));
    return true;
  }
  return false;
}

class AdapterSearch : public SettingsSheetTest {
 protected:
  void SetUp() override {
    if (std::getenv(kReportsVariable) == nullptr)
      GTEST_SKIP() << "needs the network namespaces of adapter_search_netns.sh";
    SettingsSheetTest::SetUp();
    props::SetSearchTimeoutsForTest(kSearchMs, kSearchMs);
    owner_ = CreateWindowExA(0, "STATIC", "ZuvSearchOwner", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                             nullptr);
  }
  void TearDown() override {
    if (std::getenv(kReportsVariable) == nullptr) return;
    props::SetSearchTimeoutsForTest(0, 0);
    if (owner_ != nullptr) DestroyWindow(owner_);
    SettingsSheetTest::TearDown();
  }
  HWND owner_ = nullptr;
};

// The simulator program serves three PRO adapters: "Hall A" (type 0) at
// 10.199.0.2, "Usb 1" (type 1) at .3 and "Router" (type 7) at .4.
TEST_F(AdapterSearch, ProListOpensConfigurableTypesAndGetsAddressAndName) {
  wire::StationEntry table[1] = {};
  std::vector<std::string> listed;
  bool routerOpens = true, usbOpens = false;
  std::size_t writesBefore = 0, writesAfter = 0;
  std::string webOnly, saved, savedName, address, name, layout = "<not shown>";
  const INT_PTR result = [&] {
    std::thread driver([&] {
      const HWND station = WaitForDialog("Station");
      if (station == nullptr) return;
      for (int round = 0; round < 2; ++round) {
        PostButton(station, IDC_ZVPRO_STATION_SEARCH);
        const HWND d = WaitForDialog(kProSearchCaption);
        if (d == nullptr) return;
        listed = Addresses(GetDlgItem(d, IDC_ZVPRO_SEARCH_LIST));
        if (listed.size() != 3) {
          // Nothing to drive: end both dialogs so that the test fails, not hangs.
          PostButton(d, IDC_ZVPRO_SEARCH_CLOSE);
          WaitGone(d);
          break;
        }
        if (round == 0) {
          layout = WinLayoutReport(d);
          SelectAddress(d, IDC_ZVPRO_SEARCH_LIST, "10.199.0.4");
          routerOpens = Enabled(d, IDC_ZVPRO_SEARCH_PROPERTIES);
          SelectAddress(d, IDC_ZVPRO_SEARCH_LIST, "10.199.0.3");
          usbOpens = Enabled(d, IDC_ZVPRO_SEARCH_PROPERTIES);
          PostButton(d, IDC_ZVPRO_SEARCH_PROPERTIES);
          webOnly = Answer("Error");
          // The properties as found, saved by broadcast.
          SelectAddress(d, IDC_ZVPRO_SEARCH_LIST, "10.199.0.2");
          PostButton(d, IDC_ZVPRO_SEARCH_PROPERTIES);
          const HWND p = WaitForDialog("Zuvalon PRO Family properties");
          if (p == nullptr) return;
          Type(p, IDC_ZVPRO_NAME, "Hall B");
          Type(p, IDC_ZVPRO_IP_ADDRESS, "10.199.0.2");
          Type(p, IDC_ZVPRO_SUBNET_MASK, "255.255.255.0");
          writesBefore = Reported("pro.report", "write").size();
          PostButton(p, IDC_ZVPRO_SAVE);
          const HWND pw = WaitForDialog("Password");
          if (pw == nullptr) return;
          SetDlgItemTextA(pw, IDC_PASSWORD, kPassword);
          PostButton(pw, IDOK);
          saved = Answer("Message");
          writesAfter = Reported("pro.report", "write").size();
          PostButton(p, IDCLOSE);
          WaitGone(p);
          PostButton(d, IDC_ZVPRO_SEARCH_CLOSE);
        } else {
          // The new search shows the name saved by broadcast.
          savedName = NameAt(GetDlgItem(d, IDC_ZVPRO_SEARCH_LIST), "10.199.0.2");
          SelectAddress(d, IDC_ZVPRO_SEARCH_LIST, "10.199.0.4");
          PostButton(d, IDC_ZVPRO_SEARCH_CLOSE_GET);
        }
        WaitGone(d);
      }
      address = Text(station, IDC_ZVPRO_STATION_ADDRESS);
      name = Text(station, IDC_ZVPRO_STATION_NAME);
      PostButton(station, IDCANCEL);
      WaitGone(station);
    });
    const INT_PTR r = props::EditStation(owner_, table, 0, 1, true);
    driver.join();
    return r;
  }();
  EXPECT_EQ(result, IDCANCEL);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"10.199.0.2", "10.199.0.3", "10.199.0.4"}));
  EXPECT_EQ(layout, "");
  EXPECT_FALSE(routerOpens);
  EXPECT_TRUE(usbOpens);
  EXPECT_EQ(webOnly, "This type of device is configurable only via the web interface!");
  EXPECT_EQ(saved, "Parameter in the Zuvalon PRO Family successfully written.");
  EXPECT_GT(writesAfter, writesBefore);  // by broadcast
  EXPECT_EQ(savedName, "Hall B");
  // Type 7 is taken over with Close + Get: address and name.
  EXPECT_EQ(address, "10.199.0.4");
  EXPECT_EQ(name, "Router");
}

// The simulator program serves two lite adapters: serial 5 at 10.199.0.5,
// which can be read, and serial 6 at .6, which has no TCP side.
TEST_F(AdapterSearch, LiteUnreadableAdapterGetsANewAddressAndCloseGetTakesTheAddressOnly) {
  wire::StationEntry table[1] = {};
  records::CopyText(table[0].Name, wire::kTextChars, "Kept");
  std::vector<std::string> before, after, changes;
  std::size_t changesBefore = 0, changesAfterUnchanged = 0, searchesAfterUnchanged = 0;
  std::string address, name, layout = "<not shown>", changeLayout = "<not shown>";
  std::thread driver([&] {
    const HWND station = WaitForDialog("Station");
    if (station == nullptr) return;
    PostButton(station, IDC_ZV_STATION_SEARCH);
    const HWND d = WaitForDialog(kLiteSearchCaption);
    if (d == nullptr) return;
    before = Addresses(GetDlgItem(d, IDC_ZV_SEARCH_LIST));
    if (before.size() != 2) {
      PostButton(d, IDC_ZV_SEARCH_CLOSE);
      WaitGone(d);
      PostButton(station, IDCANCEL);
      WaitGone(station);
      return;
    }
    layout = WinLayoutReport(d);
    // Left unchanged, the address dialog sends nothing.
    SelectAddress(d, IDC_ZV_SEARCH_LIST, "10.199.0.6");
    changesBefore = Reported("lite.report", "set-address").size();
    PostButton(d, IDC_ZV_SEARCH_PROPERTIES);
    HWND change = WaitForDialog("Change IP address");
    if (change == nullptr) return;
    changeLayout = WinLayoutReport(change);
    PostButton(change, IDC_CHANGE_IP_CLOSE);
    WaitGone(change);
    changesAfterUnchanged = Reported("lite.report", "set-address").size();
    searchesAfterUnchanged = Reported("lite.report", "search").size();
    // A new address goes out by broadcast; the list is searched again.
    PostButton(d, IDC_ZV_SEARCH_PROPERTIES);
    change = WaitForDialog("Change IP address");
    if (change == nullptr) return;
    SetDlgItemTextA(change, IDC_NEW_IP_ADDRESS, "10.199.0.7");
    PostButton(change, IDC_CHANGE_IP_APPLY);
    WaitGone(change);
    testkit::Eventually([&] { return Reported("lite.report", "search").size() > searchesAfterUnchanged; });
    changes = Reported("lite.report", "set-address");
    after = Addresses(GetDlgItem(d, IDC_ZV_SEARCH_LIST));
    SelectAddress(d, IDC_ZV_SEARCH_LIST, "10.199.0.5");
    PostButton(d, IDC_ZV_SEARCH_CLOSE_GET);
    WaitGone(d);
    address = Text(station, IDC_ZV_STATION_ADDRESS);
    name = Text(station, IDC_ZV_STATION_NAME);
    PostButton(station, IDCANCEL);
    WaitGone(station);
  });
  props::EditStation(owner_, table, 0, 1, false);
  driver.join();
  std::sort(before.begin(), before.end());
  EXPECT_EQ(before, (std::vector<std::string>{"10.199.0.5", "10.199.0.6"}));
  EXPECT_EQ(layout, "");
  EXPECT_EQ(changeLayout, "");
  EXPECT_EQ(changesAfterUnchanged, changesBefore);
  EXPECT_EQ(changes, (std::vector<std::string>{"set-address 6 10.199.0.7"}));
  EXPECT_NE(std::find(after.begin(), after.end(), "10.199.0.7"), after.end());
  EXPECT_EQ(address, "10.199.0.5");
  EXPECT_EQ(name, "Kept");
}

}  // namespace
