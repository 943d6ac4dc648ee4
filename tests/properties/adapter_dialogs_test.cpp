// The adapter properties dialogs driven as a user would, against simulated
// adapters on loopback addresses of the test's own: the PRO family's read,
// change, save with its password question and the password change (242,
// 243, 244), the lite adapter's read, bus parameters, save, restart onto
// the new address and firmware download (232), and adapters that do not
// answer. The station dialogs open them through Parametrize.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "properties/pages/lite_properties.h"
#include "properties/pages/pro_properties.h"
#include "properties/pages/station_pages.h"
#include "properties/pages/address_field_rules.h"
#include "properties/records/set_init_data.h"
#include "properties/resources/resource_ids.h"
#include "sheet_fixture.h"
#include "simulated_adapters.h"
#include "standins/adapters/classic_adapter_sim.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "tests/support/trace_capture.h"
#include "tests/support/typed_addresses.h"
#include "win_layout_check.h"

namespace {

using namespace props_test;

constexpr char kProCaption[] = "Zuvalon PRO Family properties";
constexpr char kLiteCaption[] = "Zuvalon lite properties";
constexpr char kPasswordCaption[] = "Password";
constexpr char kChangePasswordCaption[] = "Change password";
constexpr char kErrorCaption[] = "Error";
constexpr char kMessageCaption[] = "Message";
constexpr char kQuestionCaption[] = "Question";
constexpr char kBusParamsCaption[] = "Bus parameters";
constexpr std::uint16_t kProPort = 7777;
constexpr std::uint16_t kTeleservicePort = 8000;
// The test adapters' passwords: none of them may reach the trace.
constexpr char kPassword[] = "Pw7kQz1";
constexpr char kWrongPassword[] = "Xx9wrong";
constexpr char kNewPassword[] = "Nw3pAss";

bool Enabled(HWND window, int id) { return IsWindowEnabled(GetDlgItem(window, id)) != FALSE; }
void PostButton(HWND window, int id) {
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

// Ticks the PRO dialog's DHCP box as a click would (its time-out field
// follows the box).
void SwitchDhcpOn(HWND properties) {
  CheckDlgButton(properties, IDC_ZVPRO_DHCP, BST_CHECKED);
  SendMessageA(properties, WM_COMMAND, MAKEWPARAM(IDC_ZVPRO_DHCP, BN_CLICKED), 0);
}

// Waits for a message box, reads it and answers it with `button`.
std::string Answer(const char* caption, int button = IDOK) {
  const HWND box = WaitForDialog(caption);
  if (box == nullptr) return "<no " + std::string(caption) + " box>";
  const std::string text = StaticTexts(box);
  PostButton(box, button);
  WaitGone(box);
  return text;
}

// Types a password into its dialog and presses OK; the dialog's layout
// check into `layout` when given.
void GivePassword(HWND properties, const char* password, std::string* layout = nullptr) {
  PostButton(properties, IDC_ZVPRO_SAVE);
  const HWND dialog = WaitForDialog(kPasswordCaption);
  ASSERT_NE(dialog, nullptr);
  if (layout != nullptr) *layout = WinLayoutReport(dialog);
  SetDlgItemTextA(dialog, IDC_PASSWORD, password);
  PostButton(dialog, IDOK);
  WaitGone(dialog);
}

class AdapterDialogs : public SettingsSheetTest {
 protected:
  void SetUp() override {
    SettingsSheetTest::SetUp();
    owner_ = CreateWindowExA(0, "STATIC", "ZuvAdapterOwner", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
  }
  void TearDown() override {
    if (owner_ != nullptr) DestroyWindow(owner_);
    SettingsSheetTest::TearDown();
  }
  // Runs `dialog` on this thread while `steps` drive it from another.
  template <typename Dialog, typename Steps>
  auto Drive(Dialog dialog, Steps steps) {
    std::thread driver(steps);
    auto result = dialog();
    driver.join();
    return result;
  }
  // Opens the PRO station dialog on the table's first slot, types `typed`
  // into its address when given, presses Parametrize and gives the name
  // the PRO family's dialog showed ("" when none came).
  std::string NameParametrizeShows(wire::StationEntry* table, int slots, const char* typed);
  HWND owner_ = nullptr;
};

sim::ProSimAdapter ProAdapter() {
  sim::ProSimAdapter a;
  a.serial = "ZVP0321";
  a.name = "Line 4";
  a.password = kPassword;
  return a;
}

TEST_F(AdapterDialogs, ProReadChangeAndSaveWithItsPassword) {
  testkit::TraceCapture trace;
  auto simulator = StartProOnLoopback(ProAdapter(), kProPort);
  ASSERT_NE(simulator, nullptr);
  std::uint32_t ip = 0;
  const auto before = simulator->Record(0);
  std::memcpy(&ip, before.data() + 4, 4);
  std::string shownName, savedText, wrongText, layout = "<not shown>", passwordLayout = "<not shown>";
  bool timeoutEnabled = true;
  const INT_PTR result = Drive([&] { return props::ShowProProperties(owner_, DottedText(ip).c_str(), "", nullptr); },
                               [&] {
                                 const HWND d = WaitForDialog(kProCaption);
                                 if (d == nullptr) return;
                                 layout = WinLayoutReport(d);
                                 shownName = Text(d, IDC_ZVPRO_NAME);
                                 timeoutEnabled = Enabled(d, IDC_ZVPRO_DHCP_TIMEOUT);
                                 Type(d, IDC_ZVPRO_NAME, "Press 12");
                                 Type(d, IDC_ZVPRO_IP_ADDRESS, "192.168.7.9");
                                 Type(d, IDC_ZVPRO_SUBNET_MASK, "255.255.255.0");
                                 Type(d, IDC_ZVPRO_GATEWAY, "192.168.7.1");
                                 GivePassword(d, kWrongPassword, &passwordLayout);
                                 wrongText = Answer(kErrorCaption);
                                 GivePassword(d, kPassword);
                                 savedText = Answer(kMessageCaption);
                                 PostButton(d, IDCLOSE);
                                 WaitGone(d);
                               });
  EXPECT_EQ(result, IDCLOSE);
  EXPECT_EQ(layout, "");
  EXPECT_EQ(passwordLayout, "");
  EXPECT_EQ(shownName, "Line 4");
  EXPECT_FALSE(timeoutEnabled);
  EXPECT_EQ(wrongText, "Wrong password!");
  EXPECT_EQ(savedText, "Parameter in the Zuvalon PRO Family successfully written.");
  const auto saved = simulator->Record(0);
  EXPECT_STREQ(reinterpret_cast<const char*>(saved.data() + 41), "Press 12");
  EXPECT_EQ(std::memcmp(saved.data() + 67, "\xC0\xA8\x07\x09", 4), 0);
  EXPECT_EQ(std::memcmp(saved.data() + 71, "\xFF\xFF\xFF\x00", 4), 0);
  EXPECT_EQ(std::memcmp(saved.data() + 75, "\xC0\xA8\x07\x01", 4), 0);
  for (const std::string& line : trace.Lines()) {
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    EXPECT_EQ(line.find(kWrongPassword), std::string::npos) << line;
  }
}

TEST_F(AdapterDialogs, ProHostPartIsRefusedWithAndWithoutDhcp) {
  auto simulator = StartProOnLoopback(ProAdapter(), kProPort);
  ASSERT_NE(simulator, nullptr);
  const std::uint32_t ip = ProAddress(*simulator);
  std::vector<std::string> texts;
  Drive([&] { return props::ShowProProperties(owner_, DottedText(ip).c_str(), nullptr, nullptr); },
        [&] {
          const HWND d = WaitForDialog(kProCaption);
          if (d == nullptr) return;
          Type(d, IDC_ZVPRO_SUBNET_MASK, "255.255.255.0");
          for (const char* host : {"192.168.1.0", "192.168.1.255"}) {
            Type(d, IDC_ZVPRO_IP_ADDRESS, host);
            PostButton(d, IDC_ZVPRO_SAVE);
            texts.push_back(Answer(kErrorCaption));
          }
          SwitchDhcpOn(d);
          PostButton(d, IDC_ZVPRO_SAVE);
          texts.push_back(Answer(kErrorCaption));
          texts.push_back(Enabled(d, IDC_ZVPRO_DHCP_TIMEOUT) ? "timeout enabled" : "timeout disabled");
          PostButton(d, IDCLOSE);
          WaitGone(d);
        });
  // Each names the field and what is wrong with the host part (one text
  // said "Faulty IP address!" for both).
  const std::string network = props::AddressRefusalText(base::AddressFault::kNetworkAddress, "IP address");
  const std::string broadcast = props::AddressRefusalText(base::AddressFault::kSubnetBroadcast, "IP address");
  EXPECT_EQ(texts, (std::vector<std::string>{network, broadcast, broadcast, "timeout enabled"}));
  EXPECT_TRUE(simulator->WriteVersions(0).empty());
}

// The station's teleservice port reaches the adapter through Parametrize.
TEST_F(AdapterDialogs, StationParametrizeUsesTheTeleservicePort) {
  auto simulator = StartProOnLoopback(ProAdapter(), kTeleservicePort);
  ASSERT_NE(simulator, nullptr);
  const std::uint32_t ip = ProAddress(*simulator);
  wire::StationEntry table[2] = {};
  records::CopyText(table[0].Address, wire::kTextChars, DottedText(ip).c_str());
  records::CopyText(table[0].Name, wire::kTextChars, "Tele");
  table[0].UsePort = 1;
  table[0].Port = kTeleservicePort;
  EXPECT_EQ(NameParametrizeShows(table, 2, nullptr), "Line 4");
}

// A station stored under a host name reaches, through Parametrize, the
// adapter the communication library reaches with it: the name looked up.
TEST_F(AdapterDialogs, StationParametrizeReachesAHostNamedStation) {
  sim::ProSimAdapter adapter = ProAdapter();
  adapter.ipAddress = LoopbackAddress(127, 0, 0, 1);
  adapter.tcpPort = 0;  // a free port, handed to the station as its teleservice port
  sim::ProAdapterSim simulator;
  simulator.AddAdapter(adapter);
  ASSERT_TRUE(simulator.Start(false)) << simulator.ListenError();
  wire::StationEntry table[2] = {};
  records::CopyText(table[0].Address, wire::kTextChars, "localhost");
  records::CopyText(table[0].Name, wire::kTextChars, "Named");
  table[0].UsePort = 1;
  table[0].Port = simulator.TcpPort(0);
  EXPECT_EQ(NameParametrizeShows(table, 2, nullptr), "Line 4");
}

TEST_F(AdapterDialogs, PasswordChangeStaysOpenOnUnequalEntriesAndClosesAfterAFailure) {
  testkit::TraceCapture trace;
  auto simulator = StartProOnLoopback(ProAdapter(), kProPort);
  ASSERT_NE(simulator, nullptr);
  const std::uint32_t ip = ProAddress(*simulator);
  std::vector<std::string> texts;
  std::string layout = "<not shown>";
  bool openAfterUnequal = false, goneAfterFailure = false;
  Drive([&] { return props::ShowProProperties(owner_, DottedText(ip).c_str(), "", nullptr); },
        [&] {
          const HWND d = WaitForDialog(kProCaption);
          if (d == nullptr) return;
          PostButton(d, IDC_ZVPRO_CHANGE_PASSWORD);
          HWND change = WaitForDialog(kChangePasswordCaption);
          if (change == nullptr) return;
          layout = WinLayoutReport(change);
          SetDlgItemTextA(change, IDC_OLD_PASSWORD, kPassword);
          SetDlgItemTextA(change, IDC_NEW_PASSWORD, kNewPassword);
          SetDlgItemTextA(change, IDC_NEW_PASSWORD_AGAIN, "other");
          PostButton(change, IDOK);
          texts.push_back(Answer(kErrorCaption));
          openAfterUnequal = IsWindow(change) != FALSE;
          SetDlgItemTextA(change, IDC_NEW_PASSWORD_AGAIN, kNewPassword);
          PostButton(change, IDOK);
          texts.push_back(Answer(kMessageCaption));
          WaitGone(change);
          // The old password is no longer the adapter's: refused, and closed.
          PostButton(d, IDC_ZVPRO_CHANGE_PASSWORD);
          change = WaitForDialog(kChangePasswordCaption);
          if (change == nullptr) return;
          SetDlgItemTextA(change, IDC_OLD_PASSWORD, kPassword);
          SetDlgItemTextA(change, IDC_NEW_PASSWORD, kWrongPassword);
          SetDlgItemTextA(change, IDC_NEW_PASSWORD_AGAIN, kWrongPassword);
          PostButton(change, IDOK);
          texts.push_back(Answer(kErrorCaption));
          goneAfterFailure = WaitGone(change);
          PostButton(d, IDCLOSE);
          WaitGone(d);
        });
  EXPECT_EQ(texts, (std::vector<std::string>{"The entries for the new password are not equal!",
                                             "The new password was saved successfully in the Zuvalon PRO Family.",
                                             "Wrong password!"}));
  EXPECT_EQ(layout, "");
  EXPECT_TRUE(openAfterUnequal);
  EXPECT_TRUE(goneAfterFailure);
  EXPECT_EQ(simulator->Password(0), kNewPassword);
  for (const std::string& line : trace.Lines()) {
    for (const char* secret : {kPassword, kNewPassword, kWrongPassword}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

TEST_F(AdapterDialogs, ProAdapterThatDoesNotAnswerClosesAfterItsMessage) {
  const std::string nobody = DottedText(RandomLoopback());
  std::string text;
  const INT_PTR result = Drive([&] { return props::ShowProProperties(owner_, nobody.c_str(), "", nullptr); },
                               [&] { text = Answer(kErrorCaption); });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(text, "No answer from the adaptor of the Zuvalon PRO Family!");
  EXPECT_EQ(props::ShowProProperties(owner_, "not an address", nullptr, nullptr), 2);
}

// Fills the information block's version field to its end (no zero byte).
constexpr char kLiteVersion[] = "V2.10 build 0417";

sim::ClassicSimAdapter LiteAdapter(std::uint32_t serial) {
  sim::ClassicSimAdapter a;
  a.serial = serial;
  a.deviceType = "ZV-MPI ETHERNET";
  a.version = kLiteVersion;
  a.subnetMask = LoopbackAddress(255, 0, 0, 0);
  a.gateway = LoopbackAddress(127, 0, 0, 254);
  a.bus.fdlAddress = 0;
  a.bus.hsa = 31;
  a.bus.fdlBaudCode = 3;
  return a;
}

TEST_F(AdapterDialogs, LiteReadUserTimingSaveRestartOntoTheNewAddress) {
  auto simulator = StartLiteOnLoopback({LiteAdapter(1), LiteAdapter(2)});
  ASSERT_NE(simulator, nullptr);
  const std::string first = DottedText(simulator->Adapter(0).ipAddress);
  const std::string second = DottedText(simulator->Adapter(1).ipAddress);
  std::string version, ip, rate, profile, question, layout = "<not shown>", busLayout = "<not shown>";
  bool saveEnabled = false, timingEditable = false, barShown = false;
  int barPos = -1;
  const INT_PTR result = Drive([&] { return props::ShowLiteProperties(owner_, first.c_str()); },
                               [&] {
                                 const HWND d = WaitForDialog(kLiteCaption);
                                 if (d == nullptr) return;
                                 layout = WinLayoutReport(d);
                                 version = Text(d, IDC_ZV_ADAPTER_VERSION);
                                 ip = Text(d, IDC_ZV_IP_ADDRESS);
                                 rate = Selected(d, IDC_ZV_ADAPTER_RATE);
                                 profile = Selected(d, IDC_ZV_ADAPTER_PROFILE);
                                 saveEnabled = Enabled(d, IDC_ZV_SAVE);
                                 Choose(d, IDC_ZV_ADAPTER_PROFILE, 5);  // User defined
                                 PostButton(d, IDC_ZV_ADAPTER_BUSPARAMS);
                                 const HWND bp = WaitForDialog(kBusParamsCaption);
                                 if (bp != nullptr) {
                                   busLayout = WinLayoutReport(bp);
                                   timingEditable = Enabled(bp, IDC_BP_TSLOT);
                                   Type(bp, IDC_BP_TSLOT, "1000");
                                   PostButton(bp, IDOK);
                                   WaitGone(bp);
                                 }
                                 Type(d, IDC_ZV_OWN_ADDRESS, "7");
                                 Type(d, IDC_ZV_IP_ADDRESS, second.c_str());
                                 PostButton(d, IDC_ZV_SAVE);
                                 const HWND box = WaitForDialog(kQuestionCaption);
                                 if (box == nullptr) return;
                                 barShown = IsWindowVisible(GetDlgItem(d, IDC_ZV_PROGRESS)) != FALSE;
                                 barPos = static_cast<int>(SendDlgItemMessageA(d, IDC_ZV_PROGRESS, PBM_GETPOS, 0, 0));
                                 question = StaticTexts(box);
                                 PostButton(box, IDYES);
                                 WaitGone(box);
                                 // The dialog now talks to the adapter at its new address.
                                 PostButton(d, IDC_ZV_SAVE);
                                 Answer(kQuestionCaption, IDNO);
                                 PostButton(d, IDCLOSE);
                                 WaitGone(d);
                               });
  EXPECT_EQ(result, IDCLOSE);
  EXPECT_EQ(layout, "");
  EXPECT_EQ(busLayout, "");
  EXPECT_EQ(version, kLiteVersion);
  EXPECT_EQ(ip, first);
  EXPECT_EQ(rate, "187,5 Kbps");
  EXPECT_EQ(profile, "MPI");
  EXPECT_TRUE(saveEnabled);
  EXPECT_TRUE(timingEditable);
  EXPECT_TRUE(barShown);
  EXPECT_EQ(barPos, 100);
  EXPECT_EQ(question,
            "Parameters successfully transmitted.\nTo apply the new parameters it is necessary to restart the "
            "Zuvalon lite. Do it now?");
  EXPECT_TRUE(simulator->Restarted(0));
  const sim::ClassicSimAdapter saved = simulator->Adapter(0);
  EXPECT_EQ(DottedText(saved.ipAddress), second);
  EXPECT_EQ(saved.bus.tslot, 1000);
  EXPECT_EQ(saved.bus.fdlAddress, 7);
  std::size_t downloads = 0;
  for (const sim::ClassicSimFrame& f : simulator->Frames(0)) downloads += f.command == 6 ? 1 : 0;
  EXPECT_EQ(downloads, 22u);
  EXPECT_FALSE(simulator->ParameterImage(1).empty()) << "the second save went to the new address";
  EXPECT_FALSE(simulator->Restarted(1));
}

TEST_F(AdapterDialogs, LiteUnknownBaudCodeWaitsForARate) {
  sim::ClassicSimAdapter a = LiteAdapter(3);
  a.bus.fdlBaudCode = 5;
  auto simulator = StartLiteOnLoopback({a});
  ASSERT_NE(simulator, nullptr);
  std::string rate;
  bool before = true, after = false;
  Drive([&] { return props::ShowLiteProperties(owner_, DottedText(simulator->Adapter(0).ipAddress).c_str()); },
        [&] {
          const HWND d = WaitForDialog(kLiteCaption);
          if (d == nullptr) return;
          rate = Selected(d, IDC_ZV_ADAPTER_RATE);
          before = Enabled(d, IDC_ZV_SAVE);
          const auto items = Items(d, IDC_ZV_ADAPTER_RATE);
          const auto at = std::find(items.begin(), items.end(), "187,5 Kbps");
          Choose(d, IDC_ZV_ADAPTER_RATE, static_cast<int>(at - items.begin()));
          after = Enabled(d, IDC_ZV_SAVE);
          PostButton(d, IDCLOSE);
          WaitGone(d);
        });
  EXPECT_EQ(rate, "187,5 Kbps");
  EXPECT_FALSE(before);
  EXPECT_TRUE(after);
}

// The system's open-file dialog can take long to come up under wine on a
// busy machine (it loads the shell's parts the first time): the wait for it
// is long but bounded. When it does not come, or a box nobody expected
// stays over the dialog, the test fails and ends every modal loop of this
// process instead of hanging in one.
constexpr auto kOpenDialogWait = std::chrono::seconds(60);
constexpr auto kUnwindWait = std::chrono::seconds(30);
constexpr auto kUnwindStep = std::chrono::milliseconds(500);

// Cancels every visible window of this process above `below` (an open-file
// dialog that came late, a message box), then closes `below`. Without
// `below`, cancels every visible window of this process until none is left.
void CloseAllDownTo(HWND below) {
  const auto end = std::chrono::steady_clock::now() + kUnwindWait;
  while ((below == nullptr || IsWindow(below)) && std::chrono::steady_clock::now() < end) {
    struct Above {
      HWND below;
      std::vector<HWND> found;
    } above{below, {}};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
          auto* a = reinterpret_cast<Above*>(param);
          DWORD process = 0;
          GetWindowThreadProcessId(window, &process);
          if (process == GetCurrentProcessId() && window != a->below && IsWindowVisible(window) != FALSE)
            a->found.push_back(window);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&above));
    if (below == nullptr && above.found.empty()) return;
    for (HWND window : above.found) {
      // Cancel where there is one, No for a question.
      PostButton(window, IDCANCEL);
      PostButton(window, IDNO);
    }
    if (below != nullptr) PostButton(below, IDCLOSE);
    WaitGone(below != nullptr ? below : above.found.front(), kUnwindStep);
  }
}

// Waits for the dialog `caption`. When it does not come, fails and cancels
// whatever this process shows in its place (an error box of the page), so
// that the call showing it returns instead of waiting for an answer.
HWND WaitForDialogOrUnwind(const char* caption) {
  const HWND d = WaitForDialog(caption);
  if (d != nullptr) return d;
  ADD_FAILURE() << "the " << caption << " dialog did not come up";
  CloseAllDownTo(nullptr);
  return nullptr;
}

std::string AdapterDialogs::NameParametrizeShows(wire::StationEntry* table, int slots, const char* typed) {
  std::string shownName;
  Drive([&] { return props::EditStation(owner_, table, 0, static_cast<std::size_t>(slots), true); },
        [&] {
          const HWND station = WaitForDialogOrUnwind("Station");
          if (station == nullptr) return;
          if (typed != nullptr) Type(station, IDC_ZVPRO_STATION_ADDRESS, typed);
          PostButton(station, IDC_ZVPRO_STATION_PARAMETRIZE);
          const HWND d = WaitForDialog(kProCaption);
          if (d != nullptr) {
            shownName = Text(d, IDC_ZVPRO_NAME);
            PostButton(d, IDCLOSE);
            WaitGone(d);
          }
          PostButton(station, IDCANCEL);
          WaitGone(station);
        });
  return shownName;
}

TEST_F(AdapterDialogs, LiteFirmwareChosenThroughTheOpenDialogIsDownloaded) {
  auto simulator = StartLiteOnLoopback({LiteAdapter(4)});
  ASSERT_NE(simulator, nullptr);
  // A path longer than 64 characters, as a user's folders give it (the
  // dialog once read it cut and downloaded nothing).
  const std::string folder = xml_.Path() + "Firmware of the lite adapters as delivered to the site";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr) != FALSE || GetLastError() == ERROR_ALREADY_EXISTS);
  const std::string file = folder + "\\ZVNEW.e11";
  ASSERT_GT(file.size(), 64u);
  std::vector<std::uint8_t> firmware(4096);
  for (std::size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<std::uint8_t>(i * 7);
  std::memcpy(firmware.data(), "FW 03.01\0\0\0\0\0\0\0\0", 16);
  std::memcpy(firmware.data() + 16, "2026-12\0\0\0\0\0\0\0\0\0", 16);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(firmware.data()),
                                               static_cast<std::streamsize>(firmware.size()));
  std::string path, fileVersion;
  bool loadBefore = true, loadAfter = false;
  Drive([&] { return props::ShowLiteProperties(owner_, DottedText(simulator->Adapter(0).ipAddress).c_str()); },
        [&] {
          const HWND d = WaitForDialog(kLiteCaption);
          if (d == nullptr) return;
          loadBefore = Enabled(d, IDC_ZV_LOAD_FIRMWARE);
          PostButton(d, IDC_ZV_SELECT_FIRMWARE);
          const HWND open = WaitForDialog("Open", kOpenDialogWait);
          if (open == nullptr) {
            ADD_FAILURE() << "the open-file dialog did not come up";
            CloseAllDownTo(d);
            return;
          }
          // The file name box of the explorer-style dialog.
          constexpr int kFileNameCombo = 0x47C;
          constexpr int kFileNameEdit = 0x480;
          if (GetDlgItem(open, kFileNameCombo) != nullptr) {
            SetDlgItemTextA(open, kFileNameCombo, file.c_str());
          } else {
            SetDlgItemTextA(open, kFileNameEdit, file.c_str());
          }
          PostButton(open, IDOK);
          WaitGone(open);
          path = Text(d, IDC_ZV_FIRMWARE_FILE);
          fileVersion = Text(d, IDC_ZV_FILE_VERSION);
          loadAfter = Enabled(d, IDC_ZV_LOAD_FIRMWARE);
          PostButton(d, IDC_ZV_LOAD_FIRMWARE);
          Answer(kQuestionCaption, IDNO);
          PostButton(d, IDCLOSE);
          if (!WaitGone(d)) {
            ADD_FAILURE() << "the lite dialog stayed open";
            CloseAllDownTo(d);
          }
        });
  EXPECT_FALSE(loadBefore);
  EXPECT_TRUE(loadAfter);
  EXPECT_EQ(_stricmp(path.c_str(), file.c_str()), 0) << path;
  EXPECT_EQ(fileVersion, "FW 03.012026-12");
  const std::vector<std::uint8_t> sent = simulator->Firmware(0);
  ASSERT_GE(sent.size(), firmware.size());
  EXPECT_TRUE(std::equal(firmware.begin() + 64, firmware.end(), sent.begin() + 64));
  EXPECT_FALSE(simulator->Restarted(0));
}

// A station's stored address is read as the communication library reads
// it: a part with a leading zero is octal there ("127.1.2.010" is
// 127.1.2.8), a single number is the whole address. The pages reach the
// adapter the library reaches, not another one.
TEST_F(AdapterDialogs, AStoredAddressReachesTheAdapterTheLibraryReaches) {
  // A last part of at least 0256 octal (174): its octal digits read as a
  // decimal number are above 255, so a decimal reading refuses the text
  // rather than reaching another loopback address.
  std::unique_ptr<sim::ClassicAdapterSim> lite;
  std::uint8_t b[4] = {};
  for (int attempt = 0; attempt < 64 && b[3] < 0256; ++attempt) {
    lite = StartLiteOnLoopback({LiteAdapter(5)});
    ASSERT_NE(lite, nullptr);
    const std::uint32_t liteIp = lite->Adapter(0).ipAddress;
    std::memcpy(b, &liteIp, sizeof b);
  }
  ASSERT_GE(b[3], 0256);
  char octal[32];
  std::snprintf(octal, sizeof octal, "%d.%d.%d.0%o", b[0], b[1], b[2], b[3]);
  std::string version;
  const INT_PTR liteResult = Drive([&] { return props::ShowLiteProperties(owner_, octal); },
                                   [&] {
                                     const HWND d = WaitForDialogOrUnwind(kLiteCaption);
                                     if (d == nullptr) return;
                                     version = Text(d, IDC_ZV_ADAPTER_VERSION);
                                     PostButton(d, IDCLOSE);
                                     WaitGone(d);
                                   });
  EXPECT_EQ(liteResult, IDCLOSE) << octal;
  EXPECT_FALSE(version.empty()) << octal;

  auto pro = StartProOnLoopback(ProAdapter(), kProPort);
  ASSERT_NE(pro, nullptr);
  const std::uint32_t ip = ProAddress(*pro);
  std::memcpy(b, &ip, sizeof b);
  const std::string whole = std::to_string(static_cast<std::uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
  std::string name;
  const INT_PTR proResult = Drive([&] { return props::ShowProProperties(owner_, whole.c_str(), "", nullptr); },
                                  [&] {
                                    const HWND d = WaitForDialogOrUnwind(kProCaption);
                                    if (d == nullptr) return;
                                    name = Text(d, IDC_ZVPRO_NAME);
                                    PostButton(d, IDCLOSE);
                                    WaitGone(d);
                                  });
  EXPECT_EQ(proResult, IDCLOSE) << whole;
  EXPECT_EQ(name, "Line 4") << whole;
}

// A lite adapter stored under a host name is read where the communication
// library reaches it: the name looked up.
TEST_F(AdapterDialogs, LiteReadsAHostNamedAdapter) {
  sim::ClassicSimAdapter adapter = LiteAdapter(5);
  adapter.ipAddress = LoopbackAddress(127, 0, 0, 1);
  sim::ClassicAdapterSim simulator;
  simulator.AddAdapter(adapter);
  ASSERT_TRUE(simulator.Start(false));
  std::string version = "<not shown>";
  const INT_PTR result = Drive([&] { return props::ShowLiteProperties(owner_, "localhost"); },
                               [&] {
                                 const HWND d = WaitForDialogOrUnwind(kLiteCaption);
                                 if (d == nullptr) return;
                                 version = Text(d, IDC_ZV_ADAPTER_VERSION);
                                 PostButton(d, IDCANCEL);
                                 WaitGone(d);
                               });
  EXPECT_NE(result, -1);
  EXPECT_EQ(version, kLiteVersion);
}

TEST_F(AdapterDialogs, LiteAdapterThatDoesNotAnswerEndsWithCancelAndTheStationSays371) {
  const std::string nobody = DottedText(RandomLoopback());
  EXPECT_EQ(props::ShowLiteProperties(owner_, nobody.c_str()), IDCANCEL);
  wire::StationEntry table[1] = {};
  records::CopyText(table[0].Address, wire::kTextChars, nobody.c_str());
  records::CopyText(table[0].Name, wire::kTextChars, "Gone");
  std::string text;
  Drive([&] { return props::EditStation(owner_, table, 0, 1, false); },
        [&] {
          const HWND station = WaitForDialog("Station");
          if (station == nullptr) return;
          PostButton(station, IDC_ZV_STATION_PARAMETRIZE);
          text = Answer(kErrorCaption);
          PostButton(station, IDCANCEL);
          WaitGone(station);
        });
  EXPECT_EQ(text, "Cannot read data from Zuvalon lite!");
}


// The typed address texts in every dialog that takes an address. They check
// what is taken and written, not the layout: the run at 125 % leaves them out.
class TypedAddresses : public AdapterDialogs {};

// The shared texts and after them texts longer than any buffer a field was
// read into (64 and 256 characters): read whole, they are what was typed;
// cut, "1.2.3." with a long run of zeros before its "4" was 1.2.3.0 and
// "10.0.0.1", blanks and an "x" was 10.0.0.1. Blanks after an address up to
// 70 characters are still no part of it.
const std::vector<testkit::TypedAddress>& AllTypedAddresses() {
  static const std::string longTexts[] = {
      "1.2.3." + std::string(58, '0') + "4",
      "1.2.3." + std::string(250, '0') + "4",
      "10.0.0.1" + std::string(56, ' ') + "x",
      "10.0.0.1" + std::string(248, ' ') + "x",
      "10.0.0.1" + std::string(62, ' '),
  };
  static const std::vector<testkit::TypedAddress> all = [] {
    std::vector<testkit::TypedAddress> v(std::begin(testkit::kTypedAddresses), std::end(testkit::kTypedAddresses));
    v.push_back({longTexts[0].c_str(), true, "1.2.3.4", "", true, "1.2.3.4"});
    v.push_back({longTexts[1].c_str(), true, "1.2.3.4", "", true, "1.2.3.4"});
    v.push_back({longTexts[2].c_str(), false, "", "another form", false, ""});
    v.push_back({longTexts[3].c_str(), false, "", "another form", false, ""});
    v.push_back({longTexts[4].c_str(), true, "10.0.0.1", "", true, "10.0.0.1"});
    return v;
  }();
  return all;
}

// A typed text in a trace: a long one by its length, its start and its end.
std::string Shown(const char* text) {
  const std::string t = text;
  if (t.size() <= 24) return "\"" + t + "\"";
  return "\"" + t.substr(0, 10) + "..." + t.substr(t.size() - 4) + "\" (" + std::to_string(t.size()) + " characters)";
}

// The refusal the dialogs show for an address field, in the library's words.
std::string Refusal(const char* field, bool host, const char* text) {
  std::string stored;
  const base::AddressFault fault = host ? base::CheckHostAddress(text, stored) : base::AddressFault::kNotAnIpAddress;
  return props::AddressRefusalText(fault == base::AddressFault::kNone ? base::AddressFault::kNotAnAddress : fault,
                                   field);
}

// The refusal of a row of the shared adapter settings in a dialog whose
// address, mask and gateway fields are named as given.
std::string SettingsRefusal(const testkit::TypedAdapterSettings& t, const char* address, const char* mask,
                            const char* gateway) {
  const std::string field = t.refusedField;
  return props::AddressRefusalText(t.fault, field == "mask" ? mask : field == "gateway" ? gateway : address);
}

// A row of the shared adapter settings in a trace.
std::string Shown(const testkit::TypedAdapterSettings& t) {
  return std::string(t.address) + " / " + t.mask + " / " + t.gateway;
}

// Waits for the first of two dialogs; which one came into `caption`.
HWND WaitForEither(const char* first, const char* second, std::string& caption) {
  constexpr auto kBound = std::chrono::seconds(20);
  constexpr auto kEach = std::chrono::milliseconds(100);
  const auto end = std::chrono::steady_clock::now() + kBound;
  while (std::chrono::steady_clock::now() < end) {
    for (const char* c : {first, second}) {
      const HWND d = WaitForDialog(c, kEach);
      if (d != nullptr) {
        caption = c;
        return d;
      }
    }
  }
  caption.clear();
  return nullptr;
}

// The address the PRO adapter holds at a record offset.
std::string Held(sim::ProAdapterSim& simulator, std::size_t offset) {
  std::uint32_t address = 0;
  std::memcpy(&address, simulator.Record(0).data() + offset, 4);
  return DottedText(address);
}

std::string Gateway(sim::ProAdapterSim& simulator) { return Held(simulator, 75); }

// Save of the PRO dialog: "written" after the password and the adapter's
// answer, else the refusal's text (the password dialog never came).
std::string ProSave(HWND d) {
  PostButton(d, IDC_ZVPRO_SAVE);
  std::string caption;
  const HWND box = WaitForEither(kErrorCaption, kPasswordCaption, caption);
  if (box == nullptr) return "<nothing came>";
  if (caption == kErrorCaption) {
    const std::string text = StaticTexts(box);
    PostButton(box, IDOK);
    WaitGone(box);
    return text;
  }
  SetDlgItemTextA(box, IDC_PASSWORD, kPassword);
  PostButton(box, IDOK);
  WaitGone(box);
  const std::string answer = Answer(kMessageCaption);
  return answer == "Parameter in the Zuvalon PRO Family successfully written." ? "written" : answer;
}

// The PRO dialog writes the addresses its fields show, each taken or
// refused as the configuration program takes it: a refusal names the field
// and writes nothing. A gateway typed key by key is read whole when saved
// (the last text that parsed while typing, 192.168.7.30, was written with
// "successfully written"); an emptied DHCP time-out is refused too.
TEST_F(TypedAddresses, ProWritesExactlyTheTypedAddressOrNothing) {
  auto simulator = StartProOnLoopback(ProAdapter(), kProPort);
  ASSERT_NE(simulator, nullptr);
  const std::uint32_t ip = ProAddress(*simulator);
  struct Seen {
    std::string result, gateway;
    std::size_t writes = 0;
  };
  std::vector<Seen> seen;
  Seen keyByKey, emptyTimeout, emptyAddress;
  Drive([&] { return props::ShowProProperties(owner_, DottedText(ip).c_str(), "", nullptr); },
        [&] {
          const HWND d = WaitForDialogOrUnwind(kProCaption);
          if (d == nullptr) return;
          Type(d, IDC_ZVPRO_IP_ADDRESS, "192.168.7.9");
          Type(d, IDC_ZVPRO_SUBNET_MASK, "255.255.255.0");
          std::string typed;
          for (const char c : std::string("192.168.7.300")) {
            typed += c;
            Type(d, IDC_ZVPRO_GATEWAY, typed.c_str());
          }
          keyByKey = {ProSave(d), Gateway(*simulator), simulator->WriteVersions(0).size()};
          for (const testkit::TypedAddress& t : AllTypedAddresses()) {
            Type(d, IDC_ZVPRO_GATEWAY, t.text);
            seen.push_back({ProSave(d), Gateway(*simulator), simulator->WriteVersions(0).size()});
          }
          Type(d, IDC_ZVPRO_GATEWAY, "192.168.7.1");
          Type(d, IDC_ZVPRO_IP_ADDRESS, "");
          emptyAddress = {ProSave(d), Gateway(*simulator), simulator->WriteVersions(0).size()};
          Type(d, IDC_ZVPRO_IP_ADDRESS, "192.168.7.9");
          SwitchDhcpOn(d);
          Type(d, IDC_ZVPRO_DHCP_TIMEOUT, "6");
          Type(d, IDC_ZVPRO_DHCP_TIMEOUT, "");
          emptyTimeout = {ProSave(d), Gateway(*simulator), simulator->WriteVersions(0).size()};
          // Cancel ends the dialog whatever its fields hold.
          PostButton(d, IDCANCEL);
          if (!WaitGone(d)) ADD_FAILURE() << "Cancel left the dialog open";
        });
  const std::string refusedGateway = Refusal("Gateway", false, "");
  EXPECT_EQ(keyByKey.result, refusedGateway);
  EXPECT_EQ(keyByKey.writes, 0u);
  ASSERT_EQ(seen.size(), AllTypedAddresses().size());
  std::size_t writes = 0;
  std::string gateway = keyByKey.gateway;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const testkit::TypedAddress& t = AllTypedAddresses()[i];
    SCOPED_TRACE(Shown(t.text));
    if (t.ipTaken) {
      ++writes;
      gateway = t.ipStored;
    }
    EXPECT_EQ(seen[i].result, t.ipTaken ? "written" : refusedGateway);
    EXPECT_EQ(seen[i].writes, writes);
    EXPECT_EQ(seen[i].gateway, gateway);
  }
  EXPECT_EQ(emptyAddress.result, Refusal("IP address", false, ""));
  EXPECT_EQ(emptyAddress.writes, writes);
  EXPECT_EQ(emptyTimeout.result, "The value is out of range.\nPlease enter a value from 0 to 65535.");
  EXPECT_EQ(emptyTimeout.writes, writes);
}

// The shared adapter settings in the PRO dialog, DHCP on (the static
// settings are checked all the same): a refused row writes nothing and
// names its field and fault; a taken one is what the adapter then holds.
// A case of its own: each row is a save with the adapter's answer.
TEST_F(TypedAddresses, ProAdapterSettingsFollowTheAdapterRule) {
  auto simulator = StartProOnLoopback(ProAdapter(), kProPort);
  ASSERT_NE(simulator, nullptr);
  const std::uint32_t ip = ProAddress(*simulator);
  struct Seen {
    std::string result, held;
    std::size_t writes = 0;
  };
  std::vector<Seen> settings;
  Drive([&] { return props::ShowProProperties(owner_, DottedText(ip).c_str(), "", nullptr); },
        [&] {
          const HWND d = WaitForDialogOrUnwind(kProCaption);
          if (d == nullptr) return;
          SwitchDhcpOn(d);
          Type(d, IDC_ZVPRO_DHCP_TIMEOUT, "6");
          for (const testkit::TypedAdapterSettings& t : testkit::kTypedAdapterSettings) {
            Type(d, IDC_ZVPRO_IP_ADDRESS, t.address);
            Type(d, IDC_ZVPRO_SUBNET_MASK, t.mask);
            Type(d, IDC_ZVPRO_GATEWAY, t.gateway);
            const std::string result = ProSave(d);
            settings.push_back({result, Held(*simulator, 67) + " / " + Held(*simulator, 71) + " / " +
                                            Held(*simulator, 75),
                                simulator->WriteVersions(0).size()});
          }
          PostButton(d, IDCANCEL);
          if (!WaitGone(d)) ADD_FAILURE() << "Cancel left the dialog open";
        });
  ASSERT_EQ(settings.size(), std::size(testkit::kTypedAdapterSettings));
  std::size_t writes = 0;
  std::string held = settings.empty() ? "" : settings[0].held;
  for (std::size_t i = 0; i < settings.size(); ++i) {
    const testkit::TypedAdapterSettings& t = testkit::kTypedAdapterSettings[i];
    SCOPED_TRACE(Shown(t));
    const bool taken = t.fault == base::AddressFault::kNone;
    if (taken) {
      ++writes;
      held = Shown(t);
    }
    EXPECT_EQ(settings[i].result, taken ? "written" : SettingsRefusal(t, "IP address", "Subnet mask", "Gateway"));
    EXPECT_EQ(settings[i].writes, writes);
    if (taken || i > 0) {
      EXPECT_EQ(settings[i].held, held);
    }
  }
}

// Save of the lite dialog: "sent" once the adapter took the parameters
// (its restart question answered No), else the refusal's text.
std::string LiteSave(HWND d) {
  PostButton(d, IDC_ZV_SAVE);
  std::string caption;
  const HWND box = WaitForEither(kErrorCaption, kQuestionCaption, caption);
  if (box == nullptr) return "<nothing came>";
  const std::string text = StaticTexts(box);
  PostButton(box, caption == kErrorCaption ? IDOK : IDNO);
  WaitGone(box);
  return caption == kErrorCaption ? text : "sent";
}

// The lite dialog sends the addresses its fields show or nothing: a text
// it cannot read was sent as 0.0.0.0, reported as transmitted, with the
// restart offered that takes the adapter off the network. Its own address
// 0.0.0.0 or 255.255.255.255 is refused as "Change IP address" refuses it.
TEST_F(TypedAddresses, LiteSendsExactlyTheTypedAddressOrNothing) {
  auto simulator = StartLiteOnLoopback({LiteAdapter(6)});
  ASSERT_NE(simulator, nullptr);
  const std::string address = DottedText(simulator->Adapter(0).ipAddress);
  const std::string loadedGateway = DottedText(simulator->Adapter(0).gateway);
  struct Seen {
    std::string result, gateway;
    std::size_t frames = 0;
  };
  std::vector<Seen> seen, noAdapterAddress;
  Seen emptyAddress, badMask;
  std::string heldAtTheEnd;
  std::size_t readFrames = 0;
  auto look = [&](HWND d) {
    const std::string result = LiteSave(d);
    return Seen{result, DottedText(simulator->Adapter(0).gateway), simulator->Frames(0).size()};
  };
  Drive([&] { return props::ShowLiteProperties(owner_, address.c_str()); },
        [&] {
          const HWND d = WaitForDialogOrUnwind(kLiteCaption);
          if (d == nullptr) return;
          readFrames = simulator->Frames(0).size();
          for (const testkit::TypedAddress& t : AllTypedAddresses()) {
            Type(d, IDC_ZV_GATEWAY, t.text);
            seen.push_back(look(d));
          }
          Type(d, IDC_ZV_GATEWAY, "127.0.0.254");
          Type(d, IDC_ZV_IP_ADDRESS, "");
          emptyAddress = look(d);
          // The adapter's own address: none that reaches no adapter.
          for (const char* text : {"0.0.0.0", "255.255.255.255"}) {
            Type(d, IDC_ZV_IP_ADDRESS, text);
            noAdapterAddress.push_back(look(d));
          }
          Type(d, IDC_ZV_IP_ADDRESS, address.c_str());
          Type(d, IDC_ZV_SUBNET_MASK, "255.0");
          badMask = look(d);
          heldAtTheEnd = DottedText(simulator->Adapter(0).ipAddress);
          PostButton(d, IDCANCEL);
          if (!WaitGone(d)) ADD_FAILURE() << "Cancel left the dialog open";
        });
  const std::string refusedGateway = Refusal("Gateway", false, "");
  ASSERT_EQ(seen.size(), AllTypedAddresses().size());
  std::string gateway = loadedGateway;
  std::size_t frames = readFrames;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const testkit::TypedAddress& t = AllTypedAddresses()[i];
    SCOPED_TRACE(Shown(t.text));
    if (t.ipTaken) gateway = t.ipStored;
    EXPECT_EQ(seen[i].result, t.ipTaken ? "sent" : refusedGateway);
    EXPECT_EQ(seen[i].gateway, gateway);
    // A refused text sends no frame at all.
    if (!t.ipTaken) {
      EXPECT_EQ(seen[i].frames, frames);
    }
    frames = seen[i].frames;
  }
  EXPECT_EQ(emptyAddress.result, Refusal("IP address", false, ""));
  EXPECT_EQ(emptyAddress.frames, frames);
  ASSERT_EQ(noAdapterAddress.size(), 2u);
  EXPECT_EQ(noAdapterAddress[0].result, props::AddressRefusalText(base::AddressFault::kUnspecifiedAddress, "IP address"));
  EXPECT_EQ(noAdapterAddress[1].result, props::AddressRefusalText(base::AddressFault::kAllOnesAddress, "IP address"));
  for (const Seen& refused : noAdapterAddress) EXPECT_EQ(refused.frames, frames);
  EXPECT_EQ(badMask.result, Refusal("Subnet mask", false, ""));
  EXPECT_EQ(badMask.frames, frames);
  EXPECT_EQ(heldAtTheEnd, address);
  EXPECT_FALSE(simulator->Restarted(0));
}

// The shared adapter settings in the lite dialog: a refused row sends no
// frame and leaves what the adapter holds (a host part of all zeros or ones
// was sent and taken); a taken one is what the adapter then holds. A case
// of its own: each row is a save with the adapter's answer.
TEST_F(TypedAddresses, LiteAdapterSettingsFollowTheAdapterRule) {
  auto simulator = StartLiteOnLoopback({LiteAdapter(6)});
  ASSERT_NE(simulator, nullptr);
  const std::string address = DottedText(simulator->Adapter(0).ipAddress);
  struct Seen {
    std::string result, gateway;
    std::size_t frames = 0;
  };
  std::vector<Seen> settings;
  std::size_t frames = 0;
  Drive([&] { return props::ShowLiteProperties(owner_, address.c_str()); },
        [&] {
          const HWND d = WaitForDialogOrUnwind(kLiteCaption);
          if (d == nullptr) return;
          frames = simulator->Frames(0).size();
          for (const testkit::TypedAdapterSettings& t : testkit::kTypedAdapterSettings) {
            Type(d, IDC_ZV_IP_ADDRESS, t.address);
            Type(d, IDC_ZV_SUBNET_MASK, t.mask);
            Type(d, IDC_ZV_GATEWAY, t.gateway);
            const std::string result = LiteSave(d);
            const auto& a = simulator->Adapter(0);
            settings.push_back({result,
                                DottedText(a.ipAddress) + " / " + DottedText(a.subnetMask) + " / " +
                                    DottedText(a.gateway),
                                simulator->Frames(0).size()});
          }
          PostButton(d, IDCANCEL);
          if (!WaitGone(d)) ADD_FAILURE() << "Cancel left the dialog open";
        });
  ASSERT_EQ(settings.size(), std::size(testkit::kTypedAdapterSettings));
  std::string held;
  for (std::size_t i = 0; i < settings.size(); ++i) {
    const testkit::TypedAdapterSettings& t = testkit::kTypedAdapterSettings[i];
    SCOPED_TRACE(Shown(t));
    const bool taken = t.fault == base::AddressFault::kNone;
    if (taken) held = Shown(t);
    EXPECT_EQ(settings[i].result, taken ? "sent" : SettingsRefusal(t, "IP address", "Subnet mask", "Gateway"));
    if (!taken) {
      EXPECT_EQ(settings[i].frames, frames);
      if (!held.empty()) {
        EXPECT_EQ(settings[i].gateway, held);
      }
    } else {
      EXPECT_EQ(settings[i].gateway, held);
    }
    frames = settings[i].frames;
  }
  EXPECT_FALSE(simulator->Restarted(0));
}

// "Change IP address" takes a new address as the adapter dialogs do; a text
// it cannot read is named and the dialog stays (it closed without a word
// and sent nothing), Close still ends it with the old address. The refused
// texts in one dialog, each taken one in a dialog of its own. The address
// is the adapter's own: 0.0.0.0 and 255.255.255.255 are refused as the
// configuration program's dialog refuses them (they were sent), their
// neighbours taken.
TEST_F(TypedAddresses, ChangeIpAddressRefusesWhatItCannotReadAndStaysOpen) {
  const std::uint32_t old = LoopbackAddress(10, 1, 2, 3);
  std::vector<testkit::TypedAddress> cases = AllTypedAddresses();
  cases.push_back({"0.0.0.0", false, "", "", false, ""});
  cases.push_back({"255.255.255.255", false, "", "", false, ""});
  cases.push_back({" 000.0.00.0 ", false, "", "", false, ""});
  cases.push_back({"0.0.0.1", false, "", "", true, "0.0.0.1"});
  cases.push_back({"255.255.255.254", false, "", "", true, "255.255.255.254"});
  // Without a mask a host part is not judged: the network and broadcast
  // addresses of the shared settings are taken here.
  cases.push_back({"192.168.7.0", false, "", "", true, "192.168.7.0"});
  cases.push_back({"10.255.255.255", false, "", "", true, "10.255.255.255"});
  std::vector<std::string> messages, expected;
  bool stayed = true, closed = false;
  std::uint32_t address = old;
  Drive([&] { return props::ChangeLiteIpAddress(owner_, address); },
        [&] {
          const HWND d = WaitForDialogOrUnwind("Change IP address");
          if (d == nullptr) return;
          for (const testkit::TypedAddress& t : cases) {
            if (t.ipTaken) continue;
            Type(d, IDC_NEW_IP_ADDRESS, t.text);
            PostButton(d, IDC_CHANGE_IP_APPLY);
            messages.push_back(Answer(kErrorCaption));
            stayed = stayed && IsWindow(d) != FALSE;
          }
          PostButton(d, IDC_CHANGE_IP_CLOSE);
          closed = WaitGone(d);
        });
  for (const testkit::TypedAddress& t : cases) {
    if (t.ipTaken) continue;
    // Well formed but no device's address: said so, not "Expected a.b.c.d".
    std::uint32_t typed = 0;
    base::AddressFault fault = base::CheckIpAddress(t.text, typed);
    if (fault == base::AddressFault::kNone) fault = base::CheckAdapterAddress(typed);
    expected.push_back(props::AddressRefusalText(fault, "New IP address"));
  }
  EXPECT_EQ(messages, expected);
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(address, old);
  for (const testkit::TypedAddress& t : cases) {
    if (!t.ipTaken) continue;
    SCOPED_TRACE(Shown(t.text));
    address = old;
    closed = false;
    Drive([&] { return props::ChangeLiteIpAddress(owner_, address); },
          [&] {
            const HWND d = WaitForDialogOrUnwind("Change IP address");
            if (d == nullptr) return;
            Type(d, IDC_NEW_IP_ADDRESS, t.text);
            PostButton(d, IDC_CHANGE_IP_APPLY);
            closed = WaitGone(d);
            if (!closed) CloseAllDownTo(d);
          });
    EXPECT_TRUE(closed);
    EXPECT_EQ(DottedText(address), t.ipStored);
  }
}

// The station dialog takes a typed address as the configuration program
// does (it stored any text that was not empty): a refusal names the field
// and what is wrong, the dialog stays, and Cancel leaves the record's slot
// byte for byte. The PRO family's dialog with every text of the table, the
// lite one's (the same procedure) with a few.
TEST_F(TypedAddresses, StationDialogTakesATypedAddressAsTheConfigurationProgram) {
  for (const bool pro : {true, false}) {
    SCOPED_TRACE(pro ? "PRO" : "lite");
    const int addressId = pro ? IDC_ZVPRO_STATION_ADDRESS : IDC_ZV_STATION_ADDRESS;
    std::vector<const testkit::TypedAddress*> refused, taken;
    bool emptyOffered = true;
    for (const testkit::TypedAddress& t : AllTypedAddresses()) {
      const std::string text = t.text;
      if (!pro && text != "a..b" && text != "plc.123" && text != "10.1" && text != "" && text != "192.168.001.010")
        continue;
      if (t.hostTaken && *t.hostStored != '\0') {
        taken.push_back(&t);
      } else if (*t.text != '\0') {
        refused.push_back(&t);
      }
    }
    wire::StationEntry table[2] = {};
    std::memset(table[0].Address, 0x5A, sizeof table[0].Address);
    records::CopyText(table[0].Address, wire::kTextChars, "10.9.9.9");
    records::CopyText(table[0].Name, wire::kTextChars, "Old");
    const wire::StationEntry before = table[0];
    std::vector<std::string> messages, expected;
    bool stayed = true;
    // The refused texts and the empty one in one dialog; Cancel ends it.
    const INT_PTR cancelled = Drive([&] { return props::EditStation(owner_, table, 0, 2, pro); },
                                    [&] {
                                      const HWND station = WaitForDialogOrUnwind("Station");
                                      if (station == nullptr) return;
                                      for (const testkit::TypedAddress* t : refused) {
                                        Type(station, addressId, t->text);
                                        PostButton(station, IDOK);
                                        messages.push_back(Answer(kErrorCaption));
                                        stayed = stayed && IsWindow(station) != FALSE;
                                      }
                                      // A station needs an address.
                                      Type(station, addressId, "");
                                      emptyOffered = Enabled(station, IDOK);
                                      PostButton(station, IDCANCEL);
                                      if (!WaitGone(station)) CloseAllDownTo(station);
                                    });
    for (const testkit::TypedAddress* t : refused) expected.push_back(Refusal("Address", true, t->text));
    EXPECT_EQ(messages, expected);
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(emptyOffered);
    EXPECT_EQ(cancelled, IDCANCEL);
    EXPECT_EQ(std::memcmp(&table[0], &before, sizeof before), 0);
    for (const testkit::TypedAddress* t : taken) {
      SCOPED_TRACE(Shown(t->text));
      const INT_PTR result = Drive([&] { return props::EditStation(owner_, table, 0, 2, pro); },
                                   [&] {
                                     const HWND station = WaitForDialogOrUnwind("Station");
                                     if (station == nullptr) return;
                                     Type(station, addressId, t->text);
                                     PostButton(station, IDOK);
                                     if (!WaitGone(station)) CloseAllDownTo(station);
                                   });
      EXPECT_EQ(result, IDOK);
      EXPECT_STREQ(table[0].Address, t->hostStored);
    }
  }
}

// An address the station dialog loaded is kept byte for byte by an OK that
// left it untouched (the name typed), whatever another program stored there.
TEST_F(TypedAddresses, StationDialogKeepsAnUntouchedLoadedAddress) {
  const struct {
    bool pro;
    const char* loaded;
  } cases[] = {{true, "10.1"}, {true, " 10.0.0.1 "}, {true, "a..b"}, {false, "192.168.001.010"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pro ? "PRO " : "lite ") + "\"" + c.loaded + "\"");
    wire::StationEntry table[1] = {};
    std::memset(table[0].Address, 0x5A, sizeof table[0].Address);
    records::CopyText(table[0].Address, wire::kTextChars, c.loaded);
    records::CopyText(table[0].Name, wire::kTextChars, "Kept");
    const wire::StationEntry before = table[0];
    const INT_PTR result = Drive([&] { return props::EditStation(owner_, table, 0, 1, c.pro); },
                                 [&] {
                                   const HWND station = WaitForDialogOrUnwind("Station");
                                   if (station == nullptr) return;
                                   Type(station, c.pro ? IDC_ZVPRO_STATION_NAME : IDC_ZV_STATION_NAME, "Renamed");
                                   PostButton(station, IDOK);
                                   if (!WaitGone(station)) CloseAllDownTo(station);
                                 });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(std::memcmp(table[0].Address, before.Address, sizeof before.Address), 0);
    EXPECT_STREQ(table[0].Name, "Renamed");
  }
}

// A host name the station's record cannot hold (63 characters) is refused
// whole and the slot stays; cut, it was stored as another name. One that
// fits is stored as typed.
TEST_F(TypedAddresses, StationDialogRefusesANameItsRecordCannotHold) {
  const std::string fits = std::string(59, 'a') + ".plc";
  const std::string tooLong = std::string(59, 'a') + ".plcx";
  wire::StationEntry table[1] = {};
  records::CopyText(table[0].Address, wire::kTextChars, "10.9.9.9");
  records::CopyText(table[0].Name, wire::kTextChars, "Old");
  const wire::StationEntry before = table[0];
  std::string message;
  bool stayed = false;
  const INT_PTR refused = Drive([&] { return props::EditStation(owner_, table, 0, 1, true); },
                                [&] {
                                  const HWND station = WaitForDialogOrUnwind("Station");
                                  if (station == nullptr) return;
                                  Type(station, IDC_ZVPRO_STATION_ADDRESS, tooLong.c_str());
                                  PostButton(station, IDOK);
                                  message = Answer(kErrorCaption);
                                  stayed = IsWindow(station) != FALSE;
                                  PostButton(station, IDCANCEL);
                                  if (!WaitGone(station)) CloseAllDownTo(station);
                                });
  // The message names the field's size: the longest name that fits.
  EXPECT_EQ(message,
            props::AddressRefusalText(std::uint32_t{IDS_ADDRESS_TOO_LONG_FOR_FIELD}, "Address", fits.size()));
  EXPECT_TRUE(stayed);
  EXPECT_EQ(refused, IDCANCEL);
  EXPECT_EQ(std::memcmp(&table[0], &before, sizeof before), 0);
  const INT_PTR taken = Drive([&] { return props::EditStation(owner_, table, 0, 1, true); },
                              [&] {
                                const HWND station = WaitForDialogOrUnwind("Station");
                                if (station == nullptr) return;
                                Type(station, IDC_ZVPRO_STATION_ADDRESS, (" " + fits + " ").c_str());
                                PostButton(station, IDOK);
                                if (!WaitGone(station)) CloseAllDownTo(station);
                              });
  EXPECT_EQ(taken, IDOK);
  EXPECT_EQ(table[0].Address, fits);
}

// Parametrize reaches the adapter the station's OK would store: a typed
// "010" is ten, as stored, not octal eight as the stored text read before.
TEST_F(TypedAddresses, StationParametrizeReachesTheAdapterOfTheTypedAddress) {
  std::unique_ptr<sim::ProAdapterSim> simulator;
  std::uint8_t b[4] = {};
  std::string last;
  for (int attempt = 0; attempt < 64 && last.find_first_of("89") == std::string::npos; ++attempt) {
    simulator = StartProOnLoopback(ProAdapter(), kProPort);
    ASSERT_NE(simulator, nullptr);
    const std::uint32_t ip = ProAddress(*simulator);
    std::memcpy(b, &ip, sizeof b);
    last = std::to_string(b[3]);
  }
  ASSERT_NE(last.find_first_of("89"), std::string::npos);
  // Octal has no 8 or 9: read as stored texts are read, no address at all.
  const std::string typed = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + ".0" + last;
  wire::StationEntry table[1] = {};
  EXPECT_EQ(NameParametrizeShows(table, 1, typed.c_str()), "Line 4") << typed;
}

}  // namespace
