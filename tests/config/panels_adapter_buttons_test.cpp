// The PRO adapter panel's properties button against simulated PRO adapters
// on a loopback address of each test's own, in the real main window under
// Xvfb: the port it reads on, the address taken over, a failed read, and
// the dialog cancelled or closed; the search button's address taken over.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "adapterclients/pro_adapter_protocol.h"
#include "base/host_address.h"
#include "config/model/panel_rules.h"
#include "config/adapters/wdlg_zv_pro_para.h"
#include "config/adapters/wdlg_zv_pro_search.h"
#include "config/adapters/zv_pro_error_text.h"
#include "config/model/text_parsers.h"
#include "config/frame/wx_texts.h"
#include "config/panels/ts_inet_group.h"
#include "config/panels/wdlg_adapter_panel.h"
#include "config/panels/wdlg_zv_pro.h"
#include "params/adapter_blocks.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "tests/adapterclients/client_test_support.h"
#include "tests/config/panel_table_fixture.h"
#include "tests/config/stored_address_texts.h"

namespace {

using config::DeviceEntry;
using config::wDlgBase;
using config::wDlgZVProPara;
namespace pro = adapterclients::pro;

constexpr std::int32_t kPro = config::wDlgZVPro::kDeviceType;
// A port on which no simulated adapter listens: connections are refused.
constexpr std::uint16_t kDeadPort = 7778;
// What a dialog's modal run ends with when its close box is used.
constexpr int kCloseBoxResult = wxID_CANCEL;

std::uint32_t Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b) << 8 |
         static_cast<std::uint32_t>(c) << 16 | static_cast<std::uint32_t>(d) << 24;
}

class ProPanelButtonsTest : public configtest::PanelTableTest {
 protected:
  ProPanelButtonsTest() {
    clienttest::SocketSeam::emptyAddressTable = true;
    address_ = clienttest::UniqueLoopbackAddress();
  }

  // One adapter at the test's address on the port, running.
  void StartAdapter(std::uint16_t port) {
    sim::ProSimAdapter a;
    a.serial = "ZVP7";
    a.name = "Hall 3";
    a.ipAddress = address_;
    a.tcpPort = port;
    sim_.AddAdapter(a);
    ASSERT_TRUE(sim_.Start(false));
  }

  // The PRO device at the test's address with the remote-maintenance box
  // and port text as given, shown and stored once.
  // The address text is the test's address unless given.
  wDlgBase* ShowDevice(bool tsInet, const char* portText, std::string address = {}) {
    DeviceEntry& e = Entry();
    e.type = kPro;
    params::DefaultParas_S7_ZVPRO(e.block3);
    if (address.empty()) address = base::DottedAddressText(address_);
    std::memcpy(e.block3.Address, address.c_str(), address.size() + 1);
    e.block3.Bus.Profil = 1;
    e.block3.Bus.MPIBaud = 1500000;
    wDlgBase* panel = Reload(kPro);
    if (panel == nullptr) return nullptr;
    Tick(*panel, config::kAdapterTsInet, tsInet);
    TypeText(*panel, config::kAdapterTsInetPort, portText);
    {
      // A port text that is no port is refused; the block keeps port 0.
      wxtest::ModalScript refusals;
      EXPECT_TRUE(panel->StoreDevice(kDevice));
    }
    before_ = Entry();
    return panel;
  }

  // Clicks the properties button; `driver` runs in the parameter dialog.
  void Properties(wDlgBase* panel, const std::function<void(wDlgZVProPara&)>& driver) {
    wxtest::ModalScript script;
    script.driver = [&](wxDialog& d) {
      auto* dialog = dynamic_cast<wDlgZVProPara*>(&d);
      ASSERT_NE(dialog, nullptr);
      seenAddress_ = dialog->m_IpAddress;
      seenPort_ = dialog->m_TcpPort;
      driver(*dialog);
    };
    wxtest::Click(panel, config::kAdapterProperties);
    dialogs_ = script.dialogsShown;
    boxes_ = script.boxes;
  }

  // The device stored now equals the device before the click, but for what
  // `change` makes.
  void ExpectStored(wDlgBase* panel, const std::function<void(DeviceEntry&)>& change = {}) {
    ASSERT_TRUE(panel->StoreDevice(kDevice));
    DeviceEntry want = before_;
    if (change) change(want);
    EXPECT_EQ(std::memcmp(&want, &Entry(), sizeof want), 0)
        << "differ at" << Differences(want, Entry());
  }

  clienttest::SocketSeam seam_;
  sim::ProAdapterSim sim_;
  std::uint32_t address_ = 0;
  DeviceEntry before_{};
  std::uint32_t seenAddress_ = 0;
  std::uint16_t seenPort_ = 0;
  int dialogs_ = 0;
  std::vector<wxtest::ShownBox> boxes_;
};

// The port: 7777, or with the box ticked the port text when it is a port
// number (70000 is none, not 4464).
// Take-over writes the record's current address and nothing else.
TEST_F(ProPanelButtonsTest, PropertiesReadOnTheRightPortAndTakeOnlyTheAddress) {
  const struct {
    const char* what;
    bool box;
    const char* portText;
    std::uint16_t port;
  } cases[] = {
      {"box clear, port 8080", false, "8080", pro::kDefaultTcpPort},
      {"box ticked, port 70000", true, "70000", pro::kDefaultTcpPort},
      {"box ticked, port not a number", true, "80a", pro::kDefaultTcpPort},
      {"box ticked, port 8080", true, "8080", 8080},
  };
  StartFor("<UseTSInet>1</UseTSInet>");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::ProAdapterSim sim;
    sim::ProSimAdapter a;
    a.serial = "ZVP7";
    a.ipAddress = address_;
    a.tcpPort = c.port;
    sim.AddAdapter(a);
    ASSERT_TRUE(sim.Start(false));
    wDlgBase* panel = ShowDevice(c.box, c.portText);
    ASSERT_NE(panel, nullptr);
    const std::uint32_t taken = Ip(10, 9, 8, 7);
    Properties(panel, [&](wDlgZVProPara& d) {
      EXPECT_EQ(std::string(d.m_Record.serialNumber), "ZVP7");
      d.m_Record.ipAddress = taken;  // as after a save with a new address
      d.EndModal(wDlgZVProPara::kResultTake);
    });
    EXPECT_EQ(dialogs_, 1);
    EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : config::ToUtf8(boxes_[0].message));
    EXPECT_EQ(seenAddress_, address_);
    EXPECT_EQ(seenPort_, c.port);
    // The port as the block holds it, so that only the address is stored.
    std::uint16_t typed = 0;
    if (!config::ParsePortNumber(c.portText, &typed)) TypeText(*panel, config::kAdapterTsInetPort, "");
    ExpectStored(panel, [](DeviceEntry& e) { std::memcpy(e.block3.Address, "10.9.8.7", 9); });
    sim.Stop();
  }
}

// A stored address reaches the adapter the communication library reaches
// with it, whatever form an older file gave it; the stored text stays as it
// was. The web button goes to that address too.
TEST_F(ProPanelButtonsTest, PropertiesReachTheAdapterTheLibraryReaches) {
  StartFor("<UseTSInet>1</UseTSInet>");
  StartAdapter(pro::kDefaultTcpPort);
  for (const auto& c : configtest::TextsReaching(address_)) {
    SCOPED_TRACE(testing::Message() << c.what << ": \"" << c.text << "\"");
    wDlgBase* panel = ShowDevice(false, "", c.text);
    ASSERT_NE(panel, nullptr);
    Properties(panel, [](wDlgZVProPara& d) {
      EXPECT_EQ(std::string(d.m_Record.serialNumber), "ZVP7");
      d.EndModal(wDlgZVProPara::kResultClose);
    });
    EXPECT_EQ(dialogs_, 1);
    EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : config::ToUtf8(boxes_[0].message));
    EXPECT_EQ(seenAddress_, address_);
    ExpectStored(panel);
    EXPECT_STREQ(Entry().block3.Address, c.text.c_str());
  }
}

// A typed address reaches the adapter that the address the store writes
// reaches: leading zeros typed are decimal, as the store writes them.
TEST_F(ProPanelButtonsTest, PropertiesReachTheTypedAddressAsItIsStored) {
  StartFor("<UseTSInet>1</UseTSInet>");
  StartAdapter(pro::kDefaultTcpPort);
  std::uint8_t o[4];
  std::memcpy(o, &address_, sizeof o);
  char typed[32];
  std::snprintf(typed, sizeof typed, "127.%03u.%03u.%03u", o[1], o[2], o[3]);
  wDlgBase* panel = ShowDevice(false, "", "127.0.0.1");
  ASSERT_NE(panel, nullptr);
  TypeText(*panel, config::kAdapterText, typed);
  Properties(panel, [](wDlgZVProPara& d) { d.EndModal(wDlgZVProPara::kResultClose); });
  EXPECT_EQ(dialogs_, 1);
  EXPECT_EQ(seenAddress_, address_);
  ASSERT_TRUE(panel->StoreDevice(kDevice));
  EXPECT_EQ(std::string(Entry().block3.Address), base::DottedAddressText(address_));
}

// A failed read shows the error text of its result and no dialog; the
// panel does not change.
TEST_F(ProPanelButtonsTest, FailedReadShowsTheErrorAndChangesNothing) {
  StartFor("<UseTSInet>1</UseTSInet>");
  StartAdapter(pro::kDefaultTcpPort);
  wDlgBase* panel = ShowDevice(true, std::to_string(kDeadPort).c_str());
  ASSERT_NE(panel, nullptr);
  Properties(panel, [](wDlgZVProPara& d) { d.EndModal(wDlgZVProPara::kResultTake); });
  EXPECT_EQ(dialogs_, 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, config::Tr("msg_caption_error"));
  EXPECT_FALSE(boxes_[0].message.empty());
  ExpectStored(panel);

  // A stored text that reaches no address (neither dotted nor a name; no
  // name service is asked for it) is read as address 0, which fails at once.
  panel = ShowDevice(true, std::to_string(kDeadPort).c_str(), "zv hall3");
  ASSERT_NE(panel, nullptr);
  Properties(panel, [](wDlgZVProPara& d) { d.EndModal(wDlgZVProPara::kResultTake); });
  EXPECT_EQ(dialogs_, 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].message, config::ZVProErrorText(pro::kErrTimeout));
  ExpectStored(panel);
}

// Cancel and the close box take nothing over, whatever the record holds.
TEST_F(ProPanelButtonsTest, CancelAndCloseBoxChangeNothing) {
  StartFor("<UseTSInet>1</UseTSInet>");
  StartAdapter(pro::kDefaultTcpPort);
  wDlgBase* panel = ShowDevice(false, "");
  ASSERT_NE(panel, nullptr);
  for (int result : {wDlgZVProPara::kResultClose, kCloseBoxResult}) {
    SCOPED_TRACE(result);
    Properties(panel, [result](wDlgZVProPara& d) {
      d.m_Record.ipAddress = Ip(10, 9, 8, 7);
      d.EndModal(result);
    });
    EXPECT_EQ(dialogs_, 1);
    ExpectStored(panel);
  }
}

// The search dialog runs under the hourglass; its take button sets the
// address text to the chosen address and nothing else, Cancel and the close
// box change nothing.
TEST_F(ProPanelButtonsTest, SearchTakesOnlyTheChosenAddress) {
  StartFor("<UseTSInet>1</UseTSInet><ZVScan>0</ZVScan>");
  wDlgBase* panel = ShowDevice(true, "8080");
  ASSERT_NE(panel, nullptr);
  const struct {
    const char* what;
    int result;
    bool taken;
  } cases[] = {
      {"close", config::wDlgZVProSearch::kResultClose, false},
      {"close box", kCloseBoxResult, false},
      {"take", config::wDlgZVProSearch::kResultTake, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool hourglass = false;
    wxtest::ModalScript script;
    script.driver = [&](wxDialog& d) {
      auto* dialog = dynamic_cast<config::wDlgZVProSearch*>(&d);
      ASSERT_NE(dialog, nullptr);
      hourglass = panel->GetCursor().IsSameAs(*wxHOURGLASS_CURSOR);
      dialog->m_SelectedAddress = "10.9.8.7";
      d.EndModal(c.result);
    };
    wxtest::Click(panel, config::kAdapterSearch);
    EXPECT_EQ(script.dialogsShown, 1);
    EXPECT_TRUE(hourglass);
    EXPECT_FALSE(panel->GetCursor().IsSameAs(*wxHOURGLASS_CURSOR));
    if (c.taken)
      ExpectStored(panel, [](DeviceEntry& e) { std::memcpy(e.block3.Address, "10.9.8.7", 9); });
    else
      ExpectStored(panel);
  }
}

}  // namespace
