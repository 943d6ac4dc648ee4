// The classic adapter panels' search button with the program in a network
// namespace of the test's own and simulated adapters of both kinds in
// another, joined by a veth pair: each panel lists only its own kind, and
// the take-address button changes only the address text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/adapters/wdlg_zv_search.h"
#include "config/panels/wdlg_zv.h"
#include "config/panels/wdlg_zv50.h"
#include "params/adapter_blocks.h"
#include "standins/adapters/classic_adapter_sim.h"
#include "tests/adapterclients/netns.h"
#include "tests/config/classic_panel_kit.h"
#include "tests/config/panel_table_fixture.h"

namespace {

using config::DeviceEntry;
using config::wDlgBase;
using config::wDlgZV;
using config::wDlgZV50;
using config::wDlgZVSearch;
using configtest::PanelRow;
using configtest::PanelTableTest;

using classictest::kZv;
using classictest::kZv50;

// The calling thread in the named network namespace while it lives; the
// toolkit's display connection, made before, stays where it was.
class ThreadInNamespace {
 public:
  // Keeps a descriptor of the thread's present namespace before switching, because the destructor
  // needs it for the way back. Nothing is thrown on failure: callers have to ask entered() before
  // relying on the switch.
  explicit ThreadInNamespace(const std::string& name) {
    // The thread-self path matters because setns moves only the calling thread, not the whole
    // process.
    own_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    // The && chain stops early: without a descriptor for the way back, or without a target, setns
    // is not tried and the thread stays put.
    entered_ = own_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    // The descriptor is needed only for the setns call; once joined, the thread itself keeps the
    // namespace in use.
    if (target >= 0) ::close(target);
  }
  // Must run on the thread that constructed the object, since setns acts on its caller. The
  // descriptor is closed only after the return.
  ~ThreadInNamespace() {
    if (entered_) {
      EXPECT_EQ(::setns(own_, CLONE_NEWNET), 0);
    }
    if (own_ >= 0) ::close(own_);
  }
  // A copy would switch back twice and close the same descriptor twice.
  ThreadInNamespace(const ThreadInNamespace&) = delete;
  ThreadInNamespace& operator=(const ThreadInNamespace&) = delete;
  bool entered() const { return entered_; }

 private:
  int own_ = -1;
  bool entered_ = false;
};

sim::ClassicSimAdapter Adapter(std::uint32_t serial, const char* address, const char* type) {
  sim::ClassicSimAdapter a;
  a.serial = serial;
  a.ipAddress = sim::ParseAddress(address);
  a.deviceType = type;
  a.listen = false;
  return a;
}

TEST_F(PanelTableTest, ClassicSearchListsOnlyThePanelsKindAndTakesTheAddress) {
  // The second list gives the adapters' side one address for each simulated adapter added below.
  auto pair = std::make_unique<clienttest::NetnsPair>(
      std::vector<std::string>{"10.98.0.1/24"},
      std::vector<std::string>{"10.98.0.2/24", "10.98.0.3/24", "10.98.0.4/24", "10.98.0.5/24"});
  if (!pair->error().empty()) GTEST_SKIP() << "no network namespaces here: " << pair->error();
  std::unique_ptr<sim::ClassicAdapterSim> adapters;
  // An ASSERT inside the lambda leaves only the lambda, so the pointer is checked again after the
  // call.
  pair->InAdapters([&] {
    adapters = std::make_unique<sim::ClassicAdapterSim>();
    adapters->AddAdapter(Adapter(11, "10.98.0.2", "ZV-MPI ETHERNET"));
    adapters->AddAdapter(Adapter(12, "10.98.0.3", "ZV50 MPI ETHERNET"));
    adapters->AddAdapter(Adapter(13, "10.98.0.4", "ZV-PPI ETHERNET"));
    // Belongs to neither case's expected list; the size comparison below fails if a panel shows
    // it.
    adapters->AddAdapter(Adapter(14, "10.98.0.5", "OTHER ETHERNET"));
    ASSERT_TRUE(adapters->Start(true));
  });
  ASSERT_NE(adapters, nullptr);

  StartFor("<ZVScan>0</ZVScan><ZVScanTime>700</ZVScanTime>");
  {
    // The enclosing block ends this object's life, and so returns the thread, before the simulator
    // and the namespaces are torn down.
    ThreadInNamespace client(pair->clientNamespace());
    ASSERT_TRUE(client.entered());
    struct Case {
      std::int32_t type;
      // The last entry doubles as the address expected after the take button.
      std::vector<std::string> listed;  // in the order of the replies' addresses
      int idAddress, idSearch;
    };
    const Case cases[] = {
        {kZv, {"10.98.0.2", "10.98.0.4"}, wDlgZV::ID_IP_ADDRESS, wDlgZV::ID_SEARCH},
        {kZv50, {"10.98.0.3"}, wDlgZV50::ID_IP_ADDRESS, wDlgZV50::ID_SEARCH},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.type);
      PanelRow row{"search", c.type,
                   [&c](DeviceEntry& e) {
                     params::S7_ZV_PARAS& z = c.type == kZv ? e.block2 : e.block17;
                     params::DefaultParas_S7_ZV(z);
                     std::strcpy(z.Address, "192.168.1.1");
                   },
                   {}, {}};
      wDlgBase* panel = Show(row);
      ASSERT_NE(panel, nullptr);
      // Read after the panel is shown, so the later comparison starts from the entry as it stands
      // then.
      const DeviceEntry before = Entry();
      std::vector<std::string> listed;
      bool allowZv = false, allowZv50 = false;
      // Both passes write the same variables, so the checks after the loop see the list and flags
      // of the second pass, the one that takes the address.
      for (int result : {wDlgZVSearch::kResultClose, wDlgZVSearch::kResultTake}) {
        wxtest::ModalScript script;
        script.driver = [&](wxDialog& d) {
          auto* dialog = dynamic_cast<wDlgZVSearch*>(&d);
          ASSERT_NE(dialog, nullptr);
          allowZv = dialog->m_AllowZV;
          allowZv50 = dialog->m_AllowZV50;
          wxtest::Click(&d, wDlgZVSearch::ID_SEARCH);
          auto* list = wxtest::Find<wxListCtrl>(&d, wDlgZVSearch::ID_LIST);
          ASSERT_NE(list, nullptr);
          listed.clear();
          for (long r = 0; r < list->GetItemCount(); ++r) {
            std::string texts;
            // Joins the columns into one string, so the checks need not know which column holds
            // the address or the type.
            for (int col = 0; col < list->GetColumnCount(); ++col)
              texts += std::string(list->GetItemText(r, col).utf8_str()) + "|";
            listed.push_back(texts);
          }
          // The last adapter listed is the one taken.
          if (list->GetItemCount() > 0) {
            list->SetItemState(list->GetItemCount() - 1, wxLIST_STATE_SELECTED,
                               wxLIST_STATE_SELECTED);
          }
          wxtest::Click(&d, result);
        };
        wxtest::Click(panel, c.idSearch);
        EXPECT_EQ(script.dialogsShown, 1);
      }
      EXPECT_EQ(allowZv, c.type == kZv);
      EXPECT_EQ(allowZv50, c.type == kZv50);
      // Has to stop the test on a mismatch, because the loop below indexes both vectors with one
      // counter.
      ASSERT_EQ(listed.size(), c.listed.size());
      for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_NE(listed[i].find(c.listed[i]), std::string::npos) << listed[i];
        // "ZV-" occurs in both type 2 device names but not in "ZV50 MPI ETHERNET", which "ZV5"
        // finds.
        EXPECT_NE(listed[i].find(c.type == kZv ? "ZV-" : "ZV5"), std::string::npos) << listed[i];
      }
      // Take-address replaced the address text and nothing else.
      EXPECT_EQ(wxtest::Find<wxTextCtrl>(panel, c.idAddress)->GetValue(), c.listed.back());
      Store(c.type);
      // Built from the earlier snapshot with only the address replaced, so a change to another
      // field is not expected.
      DeviceEntry expected = before;
      params::S7_ZV_PARAS& z = c.type == kZv ? expected.block2 : expected.block17;
      std::strcpy(z.Address, c.listed.back().c_str());
      ExpectEntry(expected, "address taken");
    }
  }
  // The simulator was started inside the pair's namespace, so it goes first.
  adapters.reset();
  pair.reset();
}

}  // namespace
