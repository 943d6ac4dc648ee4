// The adapter search dialogs driven as a user would, against simulated
// adapters that answer the broadcasts: run by adapter_search_netns.sh in a
// network namespace of the test's own (wine's server starts there too),
// whose veth pair carries the broadcasts between the client's address
// 10.199.0.1 and the adapters' addresses. Not run outside that namespace.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "properties/pages/adapter_search.h"
#include "properties/pages/station_pages.h"
#include "properties/records/set_init_data.h"
#include "properties/resources/resource_ids.h"
#include "sheet_fixture.h"
#include "simulated_adapters.h"
#include "tests/support/eventually.h"
#include "standins/adapters/classic_adapter_sim.h"
#include "standins/adapters/pro_adapter_sim.h"

namespace {

using namespace props_test;

constexpr int kSearchMs = 1500;
constexpr char kProSearchCaption[] = "Connected Zuvalon PRO Family in local network";
constexpr char kLiteSearchCaption[] = "Connected Zuvalon lite in local network";
constexpr char kPassword[] = "Sr4chPw";
constexpr int kAddressColumn = 3;

std::uint32_t At(const char* text) { return sim::ParseAddress(text); }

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

std::vector<std::string> Addresses(HWND list) {
  std::vector<std::string> out;
  const auto n = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char text[64] = {};
    LVITEMA item{};
    item.iSubItem = kAddressColumn;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    out.push_back(text);
  }
  return out;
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
    SettingsSheetTest::SetUp();
    props::SetSearchTimeoutsForTest(kSearchMs, kSearchMs);
    owner_ = CreateWindowExA(0, "STATIC", "ZuvSearchOwner", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                             nullptr);
  }
  void TearDown() override {
    props::SetSearchTimeoutsForTest(0, 0);
    if (owner_ != nullptr) DestroyWindow(owner_);
    SettingsSheetTest::TearDown();
  }
  HWND owner_ = nullptr;
};

sim::ProSimAdapter Pro(const char* address, const char* serial, const char* name, std::uint8_t type) {
  sim::ProSimAdapter a;
  a.ipAddress = At(address);
  a.serial = serial;
  a.name = name;
  a.deviceType = type;
  a.password = kPassword;
  return a;
}

TEST_F(AdapterSearch, ProListOpensConfigurableTypesAndGetsAddressAndName) {
  sim::ProAdapterSim simulator;
  simulator.AddAdapter(Pro("10.199.0.2", "ZVP0002", "Hall A", 0));
  simulator.AddAdapter(Pro("10.199.0.3", "ZVP0003", "Usb 1", 1));
  simulator.AddAdapter(Pro("10.199.0.4", "ZVP0004", "Router", 7));
  ASSERT_TRUE(simulator.Start(true));
  records::StationEntry table[1] = {};
  std::vector<std::string> listed;
  bool routerOpens = true, usbOpens = false;
  std::string webOnly, saved, address, name;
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
          PostButton(p, IDC_ZVPRO_SAVE);
          const HWND pw = WaitForDialog("Password");
          if (pw == nullptr) return;
          SetDlgItemTextA(pw, IDC_PASSWORD, kPassword);
          PostButton(pw, IDOK);
          saved = Answer("Message");
          PostButton(p, IDCLOSE);
          WaitGone(p);
          PostButton(d, IDC_ZVPRO_SEARCH_CLOSE);
        } else {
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
  EXPECT_FALSE(routerOpens);
  EXPECT_TRUE(usbOpens);
  EXPECT_EQ(webOnly, "This type of device is configurable only via the web interface!");
  EXPECT_EQ(saved, "Parameter in the Zuvalon PRO Family successfully written.");
  EXPECT_STREQ(reinterpret_cast<const char*>(simulator.Record(0).data() + 41), "Hall B");
  // Type 7 is taken over with Close + Get: address and name.
  EXPECT_EQ(address, "10.199.0.4");
  EXPECT_EQ(name, "Router");
  simulator.Stop();
}

sim::ClassicSimAdapter Lite(const char* address, std::uint32_t serial, bool listen) {
  sim::ClassicSimAdapter a;
  a.ipAddress = At(address);
  a.serial = serial;
  a.listen = listen;
  a.subnetMask = At("255.255.255.0");
  return a;
}

TEST_F(AdapterSearch, LiteUnreadableAdapterGetsANewAddressAndCloseGetTakesTheAddressOnly) {
  sim::ClassicAdapterSim simulator;
  simulator.AddAdapter(Lite("10.199.0.5", 5, true));
  simulator.AddAdapter(Lite("10.199.0.6", 6, false));
  ASSERT_TRUE(simulator.Start(true));
  records::StationEntry table[1] = {};
  records::CopyText(table[0].Name, records::kTextChars, "Kept");
  std::vector<std::string> before, after;
  std::size_t searchesAfterUnchanged = 0, searchesBefore = 0;
  std::string address, name;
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
    // Left unchanged, the address dialog sends nothing.
    SelectAddress(d, IDC_ZV_SEARCH_LIST, "10.199.0.6");
    searchesBefore = simulator.SearchSequences().size();
    PostButton(d, IDC_ZV_SEARCH_PROPERTIES);
    HWND change = WaitForDialog("Change IP address");
    if (change == nullptr) return;
    PostButton(change, IDC_CHANGE_IP_CLOSE);
    WaitGone(change);
    searchesAfterUnchanged = simulator.SearchSequences().size();
    // A new address goes out by broadcast; the list is searched again.
    PostButton(d, IDC_ZV_SEARCH_PROPERTIES);
    change = WaitForDialog("Change IP address");
    if (change == nullptr) return;
    SetDlgItemTextA(change, IDC_NEW_IP_ADDRESS, "10.199.0.7");
    PostButton(change, IDC_CHANGE_IP_APPLY);
    WaitGone(change);
    testkit::Eventually([&] { return simulator.SearchSequences().size() > searchesAfterUnchanged; });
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
  EXPECT_EQ(searchesAfterUnchanged, searchesBefore);
  EXPECT_EQ(sim::ParseAddress("10.199.0.7"), simulator.Adapter(1).ipAddress);
  EXPECT_NE(std::find(after.begin(), after.end(), "10.199.0.7"), after.end());
  EXPECT_EQ(address, "10.199.0.5");
  EXPECT_EQ(name, "Kept");
  simulator.Stop();
}

}  // namespace
