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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "properties/pages/lite_properties.h"
#include "properties/pages/pro_properties.h"
#include "properties/pages/station_pages.h"
#include "properties/records/set_init_data.h"
#include "properties/resources/resource_ids.h"
#include "sheet_fixture.h"
#include "simulated_adapters.h"
#include "standins/adapters/classic_adapter_sim.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "tests/support/trace_capture.h"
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
                                 Type(d, IDC_ZVPRO_GATEWAY, "192.168.7.300");  // keeps the old gateway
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
  EXPECT_EQ(std::memcmp(saved.data() + 75, before.data() + 75, 4), 0) << "the gateway text did not parse";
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
          CheckDlgButton(d, IDC_ZVPRO_DHCP, BST_CHECKED);
          SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDC_ZVPRO_DHCP, BN_CLICKED), 0);
          PostButton(d, IDC_ZVPRO_SAVE);
          texts.push_back(Answer(kErrorCaption));
          texts.push_back(Enabled(d, IDC_ZVPRO_DHCP_TIMEOUT) ? "timeout enabled" : "timeout disabled");
          PostButton(d, IDCLOSE);
          WaitGone(d);
        });
  const std::string refused = "Faulty IP address!\nMustn't be all bits 0 or 1 in the host share of the IP address.";
  EXPECT_EQ(texts, (std::vector<std::string>{refused, refused, refused, "timeout enabled"}));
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
  std::string shownName;
  Drive([&] { return props::EditStation(owner_, table, 0, 2, true); },
        [&] {
          const HWND station = WaitForDialog("Station");
          if (station == nullptr) return;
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
  EXPECT_EQ(shownName, "Line 4");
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

TEST_F(AdapterDialogs, LiteFirmwareChosenThroughTheOpenDialogIsDownloaded) {
  auto simulator = StartLiteOnLoopback({LiteAdapter(4)});
  ASSERT_NE(simulator, nullptr);
  const std::string file = xml_.Path() + "ZVNEW.e11";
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

}  // namespace
