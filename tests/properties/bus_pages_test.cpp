// The bus parameter pages of the lite adapter, the PRO family, the USB
// adapter and the board, and their extended bus parameter dialog, driven as
// a user would through the real sheets: what each page shows for PPI, MPI
// and PROFIBUS records, what its controls change in the working copy, and
// what OK writes to the store.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/bus_timing.h"
#include "properties/pages/sheet_builders.h"
#include "properties/pages/working_copies.h"
#include "properties/records/page_services.h"
#include "properties/resources/resource_ids.h"
#include "props_test_support.h"
#include "sheet_fixture.h"
#include "tests/support/eventually.h"

namespace {

using namespace props_test;

// The ten controls every bus page has, by their place after the first.
enum Control { kMaster, kAddress, kTimeout, kRate, kHighest, kLabel, kProfile, kBusParams, kAdvanced, kMulti };
// Has to match the number of enumerators in Control. It sizes States and bounds the loops over the
// ids, so a control added to the enum alone would be left out of both.
constexpr int kControls = 10;

// What differs between the four pages, so that one test body can run against each of them. The ids
// of a page's ten controls must be consecutive and in the order of Control, because id() only adds
// an offset to the first one.
struct Member {
  const char* name;
  std::uint32_t type;
  int first;       // id of the first of the ten controls
  // 0 stands for a page without this check box; the tests skip the control then.
  int useDevPara;  // the lite page only
  // Shows the sheet and returns once it has ended. The tests expect 1 after OK and 0 after Cancel.
  props::SheetBuilder show;
  // Expected length of the time-out list. With 8 entries on the PRO page, index 7 is its last one,
  // which the change test picks.
  std::size_t timeouts;
  // kRate is 3, for example, so id(kRate) is the fourth id counted from first.
  int id(Control c) const { return first + c; }
};

// The first control is not the same on all pages: the lite and board pages have an only-master
// check box there, the PRO and USB pages automatic rate detection. kMaster stands for either.
const Member kLite{"ZV", wire::kTypeZV, IDC_ZV_ONLY_MASTER, IDC_ZV_USE_ADAPTER_PARAS, props::ShowZVSettingsSheet, 6};
const Member kPro{"ZVPro", wire::kTypeZVPro, IDC_ZVPRO_AUTO_RATE, 0, props::ShowZVProSettingsSheet, 8};
const Member kUsb{"ZVUsb", wire::kTypeZVUsb, IDC_ZVUSB_AUTO_RATE, 0, props::ShowZVUsbSettingsSheet, 8};
const Member kBoard{"PrB", wire::kTypePrB, IDC_PRB_ONLY_MASTER, 0, props::ShowPrBSettingsSheet, 6};
constexpr int kBusPage = 0;

constexpr auto kPoll = std::chrono::milliseconds(20);
// Applies to each wait. At one look every 20 ms, a condition that never comes true costs about
// 1000 polls before the step goes on.
constexpr auto kWaitLimit = std::chrono::seconds(20);

// Bounded poll of a condition.
bool Eventually(const std::function<bool()>& condition) { return testkit::Eventually(condition, kWaitLimit, kPoll); }

// 'v' visible (its own style), 'e' enabled, 'c' checked (check boxes).
std::string State(HWND page, int id, bool checkBox) {
  const HWND c = GetDlgItem(page, id);
  std::string s;
  // Reads the style bit and not IsWindowVisible, which also answers no when a parent window is
  // hidden.
  if ((GetWindowLongA(c, GWL_STYLE) & WS_VISIBLE) != 0) s += 'v';
  if (IsWindowEnabled(c)) s += 'e';
  // BM_GETCHECK is meant for buttons, so the caller says which controls are check boxes. A
  // visible, enabled and checked box gives "vec"; an edit or list gives "ve" at most.
  if (checkBox && SendMessageA(c, BM_GETCHECK, 0, 0) == BST_CHECKED) s += 'c';
  return s;
}

using States = std::array<std::string, kControls>;
States PageStates(HWND page, const Member& m) {
  States s;
  for (int c = 0; c < kControls; ++c) {
    // The enumerator serves both as index into the result and as offset from the first id. Three
    // of the ten controls are check boxes and may report 'c'.
    s[c] = State(page, m.first + c, c == kMaster || c == kAdvanced || c == kMulti);
  }
  return s;
}

// What a record of each CP type carries in these tests: profile and rate of
// its own, own address 5 below highest address 63, time-out 45 s, multi
// master off.
struct Bus {
  const char* cp;  // the stand-in's word
  std::uint32_t cpType;
  std::uint16_t profile;
  std::uint32_t rate;
};
const Bus kPpi{"PPI", wire::kCpPPI, bus::kProfilePpi, 187500};
const Bus kMpi{"MPI", wire::kCpMPI, bus::kProfileMpi, 1500000};
const Bus kL2{"L2", wire::kCpL2, bus::kProfileUniversal, 500000};

// Profile and rate go in first, because the defaults are worked out for them. The tests' own
// values follow, so that the defaults can't overwrite them.
void FillRecord(wire::SetInitData& r, const Member& m, const Bus& b) {
  r.head.ORPLEX_TYPE = m.type;
  r.head.cpType = b.cpType;
  r.bus.Busparam = b.profile;
  r.bus.bitRate = b.rate;
  // The flags are put back after the call, so the record keeps the ones it came with whatever the
  // defaults do to them.
  const std::uint32_t flags = r.head.flags;
  records::SetDefaultBusParameters(r);
  r.head.flags = flags;
  r.bus.TS_ADR = 5;
  r.bus.HIGHEST_ADR = 63;
  // 45 s is on purpose no value the page shows: its list comes up with 60, and OK then stores
  // 60000 ms. That tells a value taken from the control from one merely passed through.
  r.bus.l4TimeoutMs = 45000;
  // Multi master is off while Advanced PPI starts at 1 on all but the lite record. The
  // initial-state test can therefore see a page clear it in the working copy for PPI.
  r.bus.MultiMasterNetwork = 0;
  // The registry, where lite adapter devices live, takes Advanced PPI for
  // multi master.
  r.bus.L4_Force_Dpt = m.type == wire::kTypeZV ? 0 : 1;
  r.bus.UseDevPara = 0;
}

// A window of the test's thread that owns the sheets: the PRO and USB
// builders show nothing without one.
class Owner {
 public:
  // STATIC is a window class that Windows registers itself, so no class has to be set up. Without
  // WS_VISIBLE the window never appears on the screen.
  Owner()
      : window_(CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr)) {}
  // DestroyWindow works only on the thread that created the window, so the object must be made and
  // destroyed on the same thread.
  ~Owner() { DestroyWindow(window_); }
  // A copy would destroy the same window a second time.
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// Common path of the tests: Device() stores a record, RunSheet() shows it and runs the steps,
// Copy() reads the working copy while the sheet is open, and ReadBack() fetches what reached the
// store. The store in use and the list of devices made are shared state, which UseStoreOf() keeps
// in step.
class BusPages : public SettingsSheetTest {
 protected:
  // The member's device for the CP type, its record as FillRecord makes it
  // and then as `edit` changes it.
  std::string Device(const Member& m, const Bus& b, const std::function<void(wire::SetInitData&)>& edit = {},
                     bool openConnection = false) {
    // Lite adapter devices live in the registry only, where the 32-bit data
    // layer keeps them.
    UseStoreOf(m);
    pgpc::LogDevice device;
    device.type = m.type;
    device.cpType = b.cp;
    device.openConnection = openConnection;
    return MakeDevice(device, [&](wire::SetInitData& r) {
      // The common values come first, so that whatever the test's own edit sets wins over them.
      FillRecord(r, m, b);
      // An empty std::function throws when called, and the default argument is an empty one.
      if (edit) edit(r);
    });
  }

  // Shows the member's sheet on its bus page and runs the steps; the steps
  // end it. Returns the builder's result.
  int RunSheet(const Member& m, const std::string& name, const std::function<void(HWND sheet, HWND page)>& steps) {
    // The driver finds the sheet by this caption, so the builder must be given the same string.
    const std::string caption = Caption(m.name);
    bool found = false;
    // Neither 0 nor 1, the two results the tests look for, so a builder that never ran can't pass
    // for OK or Cancel.
    int result = -2;
    {
      // The driver must be in place before the builder is called: the call returns only when the
      // sheet has ended, and it is the steps run by the driver that end it.
      SheetDriver driver(caption, [&](HWND sheet) {
        // The page is selected before its window is looked up, so the steps get the bus page and
        // not whichever page the sheet opened on.
        SelectPage(sheet, kBusPage);
        steps(sheet, CurrentPage(sheet));
      });
      result = m.show(owner_.get(), name.c_str(), caption.c_str());
      // Joined before the results are used. The steps write to locals of the test by reference,
      // and these may be read only once the driver has finished.
      found = driver.Join();
    }
    EXPECT_TRUE(found) << m.name;
    return result;
  }

  // A reference into the live working copy, not a snapshot: a step sees a change as soon as the
  // page has made it. The pointer is dereferenced unchecked, so the type must be one that has a
  // settings copy.
  wire::SetInitData& Copy(const Member& m) { return *props::SettingsCopy(m.type); }

  // Has to run before the device is made, as it decides which store the device goes to.
  void UseStoreOf(const Member& m) {
    const bool registry = m.type == wire::kTypeZV;
    records::PageServices services = records::GetPageServices();
    // Only this field changes; the other services are read and set back as they were.
    services.is64BitOs = registry ? 0 : 1;
    records::SetPageServices(services);
    // True when the member needs the other store than the one in use. The names in devices_ carry
    // no store, so those devices are deleted from the old store before store_ changes. The
    // initial-state cases take this path twice: from USB to lite, then from lite to the board.
    if (registry != (store_ == pgpc::Store::Registry)) {
      for (const std::string& name : devices_) pgpc::DeleteLogDevice(name, store_);
      devices_.clear();
    }
    store_ = registry ? pgpc::Store::Registry : pgpc::Store::Xml;
  }

  Owner owner_;
};

// --- initial state ------------------------------------------------------

struct InitialCase {
  // Holds the address of one of the constants above, as does the next field; the test compares the
  // bus pointer to tell the protocols apart.
  const Member* member;
  const Bus* bus;
  // On the PRO and USB pages 0 means automatic rate detection. The first box is then checked
  // ("vec"), and the rate and highest address lists are visible but disabled ("v").
  std::uint32_t noSoftEntry;
  States states;  // master, address, time-out, rate, highest, label, profile, button, Advanced PPI, multi master
};

TEST_F(BusPages, EachPageShowsItsRecordForPpiMpiAndProfibus) {
  // The lite page shows the adapter's values here (UseDevPara off; its store
  // always reads the soft-entry flag as 1); hidden controls keep whatever
  // enabled state the steps leave them.
  const InitialCase cases[] = {
      {&kPro, &kPpi, 1, {"v", "ve", "ve", "ve", "ve", "e", "e", "e", "ve", "v"}},
      {&kPro, &kMpi, 0, {"vec", "ve", "ve", "v", "v", "e", "", "", "e", ""}},
      {&kPro, &kL2, 1, {"ve", "ve", "ve", "ve", "ve", "ve", "ve", "ve", "e", ""}},
      {&kUsb, &kPpi, 1, {"v", "ve", "ve", "ve", "ve", "e", "e", "e", "ve", "v"}},
      {&kUsb, &kMpi, 0, {"vec", "ve", "ve", "v", "v", "e", "", "", "e", ""}},
      {&kUsb, &kL2, 1, {"ve", "ve", "ve", "ve", "ve", "ve", "ve", "ve", "e", ""}},
      {&kLite, &kPpi, 1, {"vc", "ve", "ve", "ve", "ve", "e", "e", "e", "v", "v"}},
      {&kLite, &kMpi, 1, {"vc", "ve", "ve", "ve", "ve", "e", "e", "e", "", ""}},
      {&kLite, &kL2, 1, {"vc", "ve", "ve", "ve", "ve", "ve", "ve", "ve", "", ""}},
      {&kBoard, &kPpi, 1, {"vc", "ve", "ve", "ve", "ve", "e", "e", "e", "v", "v"}},
      {&kBoard, &kMpi, 1, {"vc", "ve", "ve", "ve", "ve", "e", "e", "e", "e", ""}},
      {&kBoard, &kL2, 1, {"vc", "ve", "ve", "ve", "ve", "ve", "ve", "ve", "e", ""}},
  };
  // Each case makes its own device, reads the whole page and leaves with Cancel, so a result of 0
  // is expected and nothing is written.
  for (const InitialCase& c : cases) {
    const Member& m = *c.member;
    SCOPED_TRACE(std::string(m.name) + " " + c.bus->cp);
    const std::string name = Device(m, *c.bus, [&](wire::SetInitData& r) { r.bus.noSoftEntry = c.noSoftEntry; });
    States states;
    // The steps only collect values here; the checks follow after RunSheet, when the page's
    // windows no longer exist.
    std::string address, timeout, rate, highest, profile, useDevPara;
    std::size_t timeouts = 0, rates = 0, highests = 0, profiles = 0;
    EXPECT_EQ(RunSheet(m, name,
                       [&](HWND sheet, HWND page) {
                         states = PageStates(page, m);
                         if (m.useDevPara != 0) useDevPara = State(page, m.useDevPara, true);
                         address = Text(page, m.id(kAddress));
                         timeout = Selected(page, m.id(kTimeout));
                         rate = Selected(page, m.id(kRate));
                         highest = Selected(page, m.id(kHighest));
                         profile = Selected(page, m.id(kProfile));
                         timeouts = Items(page, m.id(kTimeout)).size();
                         rates = Items(page, m.id(kRate)).size();
                         highests = Items(page, m.id(kHighest)).size();
                         profiles = Items(page, m.id(kProfile)).size();
                         PressCancel(sheet);
                       }),
              0);
    EXPECT_EQ(states, c.states);
    if (m.useDevPara != 0) {
      EXPECT_EQ(useDevPara, "ve");
    }
    EXPECT_EQ(address, "5");
    // The record holds 45 s, which the list does not show; 60 comes up instead.
    EXPECT_EQ(timeout, "60");
    EXPECT_EQ(timeouts, m.timeouts);
    EXPECT_EQ(highest, "63");
    EXPECT_EQ(highests, 4u);
    EXPECT_EQ(profiles, 4u);
    if (c.bus == &kPpi) {
      EXPECT_EQ(rate, "187,5 Kbps");
      // PPI offers three rates, MPI and PROFIBUS on the same pages six.
      EXPECT_EQ(rates, 3u);
      EXPECT_EQ(profile, "DP");  // the list lacks PPI: its first entry
      // Without multi master Advanced PPI is off in the working copy.
      EXPECT_EQ(Copy(m).bus.L4_Force_Dpt, 0u);
    } else if (c.bus == &kMpi) {
      EXPECT_EQ(rate, "1,5 Mbps");
      EXPECT_EQ(rates, 6u);
      EXPECT_EQ(profile, "DP");
    } else {
      EXPECT_EQ(rate, "500 Kbps");
      EXPECT_EQ(rates, 6u);
      EXPECT_EQ(profile, "Universal (DP/FMS)");
    }
  }
}

// --- changes ------------------------------------------------------------

TEST_F(BusPages, AddressHighestAddressRateAndTimeoutChangeTheCopyAndOkWritesThem) {
  // A highest address of 31 makes 40 too high and 20 acceptable. The starting TTR of 9984 is 39 *
  // 256 and differs from the 5888 (23 * 256) expected later, so the recalculation shows.
  const std::string name = Device(kPro, kMpi, [](wire::SetInitData& r) {
    r.bus.noSoftEntry = 0;
    r.bus.HIGHEST_ADR = 31;
    r.bus.TTR = 9984;
  });
  const Member& m = kPro;
  // Starting values such as 99 and 0 differ from the results expected, so a step that did not run
  // fails its check.
  struct {
    std::string rateAfterAuto, afterForty, afterHighest, rateText;
    std::uint8_t tsAfterForty = 99, tsAfterTwenty = 99, tsAfterHighest = 99, highest = 0;
    std::uint32_t ttrAfterHighest = 0, ttrAfterRate = 0, rate = 0;
    std::uint16_t tslot = 0;
  } seen;
  EXPECT_EQ(RunSheet(m, name,
                     [&](HWND sheet, HWND page) {
                       // noSoftEntry 0 opens the page with the box checked, so one click unchecks
                       // it. That enables the rate list, which a later step needs, and is stored
                       // as noSoftEntry 1.
                       Click(page, m.id(kMaster));  // automatic rate detection off
                       seen.rateAfterAuto = State(page, m.id(kRate), false);
                       Type(page, m.id(kAddress), "40");
                       seen.afterForty = Text(page, m.id(kAddress));
                       seen.tsAfterForty = Copy(m).bus.TS_ADR;
                       Type(page, m.id(kAddress), "20");
                       seen.tsAfterTwenty = Copy(m).bus.TS_ADR;
                       // The address is 20 at this point and so above the new limit of 15. The
                       // page sets it to 0 and does not go back to the 5 it had earlier.
                       Choose(page, m.id(kHighest), 0);  // 15
                       seen.afterHighest = Text(page, m.id(kAddress));
                       seen.tsAfterHighest = Copy(m).bus.TS_ADR;
                       seen.highest = Copy(m).bus.HIGHEST_ADR;
                       seen.ttrAfterHighest = Copy(m).bus.TTR;
                       // The index counts within the list, not in the timing table: 187.5 Kbps is
                       // entry 1 of the MPI list but row 3 of BusTimingTable.
                       Choose(page, m.id(kRate), 1);  // MPI: 19.2k, 187.5k, ...
                       seen.rateText = Selected(page, m.id(kRate));
                       seen.rate = Copy(m).bus.bitRate;
                       seen.tslot = Copy(m).bus.Tslot;
                       seen.ttrAfterRate = Copy(m).bus.TTR;
                       Choose(page, m.id(kTimeout), 7);  // 240 s
                       PressOk(sheet);
                     }),
            1);
  EXPECT_EQ(seen.rateAfterAuto, "ve");
  EXPECT_EQ(seen.afterForty, "5");  // above 31: the old address comes back
  EXPECT_EQ(seen.tsAfterForty, 5);
  EXPECT_EQ(seen.tsAfterTwenty, 20);
  EXPECT_EQ(seen.afterHighest, "0");
  EXPECT_EQ(seen.tsAfterHighest, 0);
  EXPECT_EQ(seen.highest, 15);
  EXPECT_EQ(seen.ttrAfterHighest, 5888u);
  EXPECT_EQ(seen.rateText, "187,5 Kbps");
  EXPECT_EQ(seen.rate, 187500u);
  EXPECT_EQ(seen.tslot, bus::BusTimingTable[bus::kProfileMpi][3].tslot);
  EXPECT_EQ(seen.ttrAfterRate, 5888u);  // follows the highest address shown

  // Read from the store after the sheet has closed, so these checks cover what OK wrote and not
  // the working copy.
  const wire::SetInitData& r = ReadBack(name);
  EXPECT_EQ(r.bus.HIGHEST_ADR, 15);
  EXPECT_EQ(r.bus.TS_ADR, 0);
  EXPECT_EQ(r.bus.bitRate, 187500u);
  EXPECT_EQ(r.bus.Tslot, bus::BusTimingTable[bus::kProfileMpi][3].tslot);
  EXPECT_EQ(r.bus.MaxTsdr, bus::BusTimingTable[bus::kProfileMpi][3].maxTsdr);
  EXPECT_EQ(r.bus.TTR, 5888u);
  EXPECT_EQ(r.bus.noSoftEntry, 1u);
  // The time-out is compared with a margin of 100 ms either way, not for equality.
  EXPECT_NEAR(static_cast<double>(r.bus.l4TimeoutMs), 240000.0, 100.0);
}

// Keys typed into the address edit: a digit that makes the address too
// high is taken back and the caret stays where the user types, so that the
// next digit lands behind the address, not before it.
TEST_F(BusPages, AddressCorrectionKeepsTheCaretWhereTheUserTypes) {
  const std::string name = Device(kPro, kMpi, [](wire::SetInitData& r) {
    r.bus.noSoftEntry = 0;
    r.bus.HIGHEST_ADR = 31;
    r.bus.TS_ADR = 0;
  });
  const Member& m = kPro;
  std::string typed;
  std::uint8_t address = 99;
  EXPECT_EQ(RunSheet(m, name,
                     [&](HWND sheet, HWND page) {
                       const HWND edit = GetDlgItem(page, m.id(kAddress));
                       SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
                       // '4' is accepted; 40, 45 and 41 are all above 31 and are each taken back,
                       // which leaves "4". With the caret moved to the front by a correction, the
                       // last digit would have made an acceptable 14. SendMessage returns only
                       // when a key has been handled, so each digit meets the text the one before
                       // it left.
                       for (char c : std::string("4051")) SendMessageA(edit, WM_CHAR, c, 1);
                       typed = Text(page, m.id(kAddress));
                       address = Copy(m).bus.TS_ADR;
                       PressOk(sheet);
                     }),
            1);
  EXPECT_EQ(typed, "4");
  EXPECT_EQ(address, 4);
}

// Starts with DP at 12 Mbps, a rate that Universal lacks. The second profile change then shows
// that the replaced rate stays, although the longer list is back.
TEST_F(BusPages, ProfileWithoutTheRateFallsBackToOnePointFiveMbpsAndRebuildsTheRateList) {
  const std::string name = Device(kUsb, kL2, [](wire::SetInitData& r) {
    r.bus.noSoftEntry = 1;
    r.bus.Busparam = bus::kProfileDp;
    r.bus.bitRate = 12000000;
  });
  const Member& m = kUsb;
  std::vector<std::string> universalRates, userRates;
  std::string universalRate, userRate;
  std::uint16_t tslot = 0, profile = 0;
  EXPECT_EQ(RunSheet(m, name,
                     [&](HWND sheet, HWND page) {
                       // The record's 12 Mbps is not among the six rates of this profile, so the
                       // page goes to 1.5 Mbps and takes over the timing of that row.
                       Choose(page, m.id(kProfile), 2);  // Universal
                       universalRates = Items(page, m.id(kRate));
                       universalRate = Selected(page, m.id(kRate));
                       tslot = Copy(m).bus.Tslot;
                       profile = Copy(m).bus.Busparam;
                       Choose(page, m.id(kProfile), 3);  // User defined
                       userRates = Items(page, m.id(kRate));
                       userRate = Selected(page, m.id(kRate));
                       PressOk(sheet);
                     }),
            1);
  EXPECT_EQ(universalRates,
            (std::vector<std::string>{"9,6 Kbps", "19,2 Kbps", "93,75 Kbps", "187,5 Kbps", "500 Kbps", "1,5 Mbps"}));
  EXPECT_EQ(universalRate, "1,5 Mbps");
  EXPECT_EQ(profile, bus::kProfileUniversal);
  // Row 6 of the table belongs to 1.5 Mbps; with the full list of ten rates the same row applies
  // to the user defined profile below.
  EXPECT_EQ(tslot, bus::BusTimingTable[bus::kProfileUniversal][6].tslot);
  EXPECT_EQ(userRates.size(), 10u);
  EXPECT_EQ(userRate, "1,5 Mbps");
  const wire::SetInitData& r = ReadBack(name);
  EXPECT_EQ(r.bus.Busparam, bus::kProfileUserDefined);
  EXPECT_EQ(r.bus.bitRate, 1500000u);
  EXPECT_EQ(r.bus.Tslot, bus::BusTimingTable[bus::kProfileUserDefined][6].tslot);
}

// The devices are made with openConnection set. OK must still work on a disabled page: the
// record's 45 s is shown as 60 and stored as 60000 ms, while the address stays 5.
TEST_F(BusPages, OpenConnectionDisablesEveryControlAndApplyStillStoresTheTimeoutShown) {
  const struct {
    const Member* member;
    std::uint32_t noSoftEntry;
    bool disabled;  // the board page knows no OpenConnection
  } cases[] = {{&kPro, 0, true}, {&kUsb, 1, true}, {&kLite, 1, true}, {&kBoard, 1, false}};
  for (const auto& c : cases) {
    const Member& m = *c.member;
    SCOPED_TRACE(m.name);
    const std::string name = Device(
        m, kL2, [&](wire::SetInitData& r) { r.bus.noSoftEntry = c.noSoftEntry; }, true);
    // The profile label is no input: the PRO and USB pages leave it enabled.
    std::vector<int> enabled;
    EXPECT_EQ(RunSheet(m, name,
                       [&](HWND sheet, HWND page) {
                         // The entry is 0 for pages without the check box and is skipped below.
                         std::vector<int> ids = {m.useDevPara};
                         for (int k = kMaster; k < kControls; ++k) {
                           if (k != kLabel) ids.push_back(m.first + k);
                         }
                         for (const int id : ids) {
                           if (id != 0 && IsWindowEnabled(GetDlgItem(page, id))) enabled.push_back(id);
                         }
                         PressOk(sheet);
                       }),
              1);
    if (c.disabled) {
      EXPECT_EQ(enabled, std::vector<int>{});
    } else {
      // In the order the loop visits the ids, since the vectors are compared element by element.
      // The first box and multi master are missing because the board page shows them disabled.
      const std::vector<int> open = {m.id(kAddress), m.id(kTimeout),   m.id(kRate),    m.id(kHighest),
                                     m.id(kProfile), m.id(kBusParams), m.id(kAdvanced)};
      EXPECT_EQ(enabled, open);
    }
    const wire::SetInitData& r = ReadBack(name);
    EXPECT_NEAR(static_cast<double>(r.bus.l4TimeoutMs), 60000.0, 100.0);
    // The board record comes back with 0 although 1 was written; the other three keep the value of
    // their case.
    EXPECT_EQ(r.bus.noSoftEntry, m.type == wire::kTypePrB ? 0u : c.noSoftEntry);
    EXPECT_EQ(r.bus.TS_ADR, 5);
  }
}

TEST_F(BusPages, AdvancedPpiChangesWithoutMultiMasterOnlyOnTheProAndUsbPages) {
  // Without multi master only the PRO and USB pages let it change (the lite
  // and board pages keep it disabled: see the initial states); with multi
  // master the lite and board pages open it, showing the record.
  const struct {
    const Member* member;
    // Sets both multi master and the starting value of Advanced PPI in the record, so the one
    // click turns it from 0 to 1 on PRO and USB and from 1 to 0 on the lite and board pages.
    std::uint32_t multiMaster;
    const char* multiShown;
    const char* before;
    const char* after;
  } cases[] = {
      {&kPro, 0, "v", "ve", "vec"},
      {&kUsb, 0, "v", "ve", "vec"},
      {&kLite, 1, "vc", "vec", "ve"},
      {&kBoard, 1, "vc", "vec", "ve"},
  };
  for (const auto& c : cases) {
    const Member& m = *c.member;
    SCOPED_TRACE(m.name);
    const std::string name = Device(m, kPpi, [&](wire::SetInitData& r) {
      r.bus.MultiMasterNetwork = c.multiMaster;
      r.bus.L4_Force_Dpt = c.multiMaster;
    });
    std::string multi, before, after;
    std::uint32_t force = 9, multiCopy = 9;
    EXPECT_EQ(RunSheet(m, name,
                       [&](HWND sheet, HWND page) {
                         multi = State(page, m.id(kMulti), true);
                         before = State(page, m.id(kAdvanced), true);
                         Click(page, m.id(kAdvanced));
                         after = State(page, m.id(kAdvanced), true);
                         force = Copy(m).bus.L4_Force_Dpt;
                         multiCopy = Copy(m).bus.MultiMasterNetwork;
                         PressOk(sheet);
                       }),
              1);
    // The opposite of the starting value, as the box is clicked exactly once.
    const std::uint32_t expectedForce = c.multiMaster == 0 ? 1 : 0;
    EXPECT_EQ(multi, c.multiShown);
    EXPECT_EQ(before, c.before);
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(force, expectedForce);
    EXPECT_EQ(multiCopy, c.multiMaster);  // never changed by the page
    const wire::SetInitData& r = ReadBack(name);
    EXPECT_EQ(r.bus.L4_Force_Dpt, expectedForce);
    EXPECT_EQ(r.bus.MultiMasterNetwork, c.multiMaster);
  }
}

// Clicks the box on, off and on again, then presses OK. The second look must bring back the values
// the first one emptied, and the stored record must still hold address 5 with UseDevPara set.
TEST_F(BusPages, LiteUseDevParaEmptiesAndRefillsTheAdapterValuesWithoutLosingThem) {
  const Member& m = kLite;
  const std::string name = Device(m, kL2);
  struct Shown {
    std::string useDevPara, address, button;
    std::size_t rates = 0, highests = 0, profiles = 0;
    std::string rate, highest, profile, addressText;
  };
  // Reads everything at one moment, so the on, off and reopened states can be compared field by
  // field.
  const auto look = [&](HWND page) {
    Shown s;
    s.useDevPara = State(page, m.useDevPara, true);
    s.address = State(page, m.id(kAddress), false);
    s.button = State(page, m.id(kBusParams), false);
    s.addressText = Text(page, m.id(kAddress));
    s.rates = Items(page, m.id(kRate)).size();
    s.highests = Items(page, m.id(kHighest)).size();
    s.profiles = Items(page, m.id(kProfile)).size();
    s.rate = Selected(page, m.id(kRate));
    s.highest = Selected(page, m.id(kHighest));
    s.profile = Selected(page, m.id(kProfile));
    return s;
  };
  Shown on, off;
  std::uint32_t useOn = 9, useOff = 9;
  std::uint8_t tsOn = 0;
  EXPECT_EQ(RunSheet(m, name,
                     [&](HWND sheet, HWND page) {
                       Click(page, m.useDevPara);
                       on = look(page);
                       useOn = Copy(m).bus.UseDevPara;
                       tsOn = Copy(m).bus.TS_ADR;
                       Click(page, m.useDevPara);
                       off = look(page);
                       useOff = Copy(m).bus.UseDevPara;
                       // The third click leaves the box on, so the stored record has the flag set
                       // for the second run of the sheet.
                       Click(page, m.useDevPara);
                       PressOk(sheet);
                     }),
            1);
  EXPECT_EQ(on.useDevPara, "vec");
  EXPECT_EQ(on.address, "v");
  EXPECT_EQ(on.button, "v");
  EXPECT_EQ(on.addressText, "");
  // The sum of three unsigned counts is 0 only when each list is empty.
  EXPECT_EQ(on.rates + on.highests + on.profiles, 0u);
  EXPECT_EQ(useOn, 1u);
  EXPECT_EQ(tsOn, 5);  // emptying the edit is no new address
  EXPECT_EQ(off.useDevPara, "ve");
  EXPECT_EQ(off.address, "ve");
  EXPECT_EQ(off.button, "ve");
  EXPECT_EQ(off.addressText, "5");
  EXPECT_EQ(off.rate, "500 Kbps");
  EXPECT_EQ(off.highest, "63");
  EXPECT_EQ(off.profile, "Universal (DP/FMS)");
  EXPECT_EQ(useOff, 0u);
  const wire::SetInitData& r = ReadBack(name);
  EXPECT_EQ(r.bus.UseDevPara, 1u);
  EXPECT_EQ(r.bus.TS_ADR, 5);

  // A record with UseDevPara opens with the values emptied.
  Shown initial;
  // The sheet is opened a second time on the record just stored, now without a click before the
  // look.
  EXPECT_EQ(RunSheet(m, name,
                     [&](HWND sheet, HWND page) {
                       initial = look(page);
                       PressCancel(sheet);
                     }),
            0);
  EXPECT_EQ(initial.useDevPara, "vec");
  EXPECT_EQ(initial.address, "v");
  EXPECT_EQ(initial.addressText, "");
  EXPECT_EQ(initial.rates + initial.highests + initial.profiles, 0u);
}

// --- extended bus parameter dialog --------------------------------------

struct FindDialog {
  HWND found = nullptr;
};
// Callback for EnumThreadWindows: TRUE goes on to the next window, FALSE ends the search. Windows
// not yet visible are passed over, so the dialog is not used before it shows.
BOOL CALLBACK FindBusParameters(HWND window, LPARAM lParam) {
  char caption[64] = {};
  GetWindowTextA(window, caption, sizeof caption);
  if (std::string(caption) != "Bus parameters" || !IsWindowVisible(window)) return TRUE;
  reinterpret_cast<FindDialog*>(lParam)->found = window;
  return FALSE;
}

// Opens dialog 260 from the page's button; null when it did not show.
HWND OpenBusParameters(HWND page, int button) {
  // Only the windows of the page's own thread are searched, so a dialog with the same caption
  // elsewhere is not picked up.
  const DWORD thread = GetWindowThreadProcessId(page, nullptr);
  // Posted and not sent: the page runs the dialog modally inside this command, so SendMessage
  // would not return until the dialog had been closed.
  PostMessageA(page, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, button)));
  FindDialog find;
  // The result of the wait is not needed; after a time-out find.found is still null, which is what
  // the caller tests for.
  Eventually([&] {
    EnumThreadWindows(thread, FindBusParameters, reinterpret_cast<LPARAM>(&find));
    return find.found != nullptr;
  });
  return find.found;
}

// Presses a button of the dialog; true when that ended it. The dialog
// hides as it ends; its modal loop needs a posted message to return.
bool Press(HWND dialog, int id) {
  // Sent, so the command has been dealt with on return, including any message box it shows. Where
  // a box is expected, a MessageBoxWatcher must therefore be running beforehand.
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  // Still visible means that the dialog refused to close.
  if (IsWindowVisible(dialog)) return false;
  PostMessageA(dialog, WM_NULL, 0, 0);
  return Eventually([&] { return !IsWindow(dialog); });
}

// Ends a dialog that a failed step left open, so that the sheet can end.
void Dismiss(HWND dialog) {
  // Harmless for a null handle or a dialog already gone, so tests can call it on their way out
  // without asking first.
  if (dialog != nullptr && IsWindow(dialog)) Press(dialog, IDCANCEL);
}

// Whether the edit has the focus and all of its text selected, once the
// focus has settled (the dialog gives it back when the message box that
// refused the value has gone; see SettledFocus).
bool FocusedAndSelected(HWND dialog, int id) {
  const HWND edit = GetDlgItem(dialog, id);
  const auto selectedWhole = [edit] {
    // Start 1 and end 0 can't count as a full selection, so a message that fills in nothing yields
    // false.
    DWORD start = 1, end = 0;
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const auto length = static_cast<DWORD>(GetWindowTextLengthA(edit));
    // In an empty edit a selection from 0 to 0 would look complete, hence the test for a length
    // above 0.
    return start == 0 && end == length && length > 0;
  };
  // The selection is read once more after the focus has settled, so the answer holds for that
  // moment and not just for some earlier poll.
  return SettledFocus(dialog, [&](HWND focus) { return focus == edit && selectedWhole(); }) == edit && selectedWhole();
}

void SetField(HWND dialog, int id, const char* text) {
  // WM_SETTEXT puts the text in directly, past the checks an edit applies to typed keys. This is
  // how texts such as "70000" or "-1" reach the dialog's own checks.
  SendMessageA(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

TEST_F(BusPages, UserDefinedDialogChecksItsFieldsAndOnlyOkTakesThem) {
  const Member& m = kPro;
  // The edit changes profile and rate after FillRecord has worked out the defaults, so they are
  // worked out again for the new pair. noSoftEntry is set after that call.
  const std::string name = Device(m, kL2, [](wire::SetInitData& r) {
    r.bus.Busparam = bus::kProfileUserDefined;
    r.bus.bitRate = 1500000;
    records::SetDefaultBusParameters(r);
    r.bus.noSoftEntry = 1;
  });
  // Row 6 is the one for the record's 1.5 Mbps, so the dialog's first Tslot can be compared with
  // it.
  const bus::BusParamSet& row = bus::BusTimingTable[bus::kProfileUserDefined][6];
  // The flags start out opposite to what is expected, so a step that was not reached can't pass.
  struct {
    bool opened = false, okShown = false, cancelShown = false, closeShown = true, editsEnabled = false;
    std::string tslot, ttr;
    std::uint32_t copyTtr = 0;
    bool implausibleClosed = true, implausibleFocused = false;
    bool rangeClosed = true, rangeFocused = false, boxSeen = false;
    std::string boxText;
    ULONG_PTR help = 0;
    bool validClosed = false;
    std::uint16_t tslotAfterOk = 0, maxTsdrAfterOk = 0, tslotAfterCancel = 0;
    bool cancelClosed = false;
  } seen;
  EXPECT_EQ(RunSheet(m, name,
                     [&](HWND sheet, HWND page) {
                       HWND dialog = OpenBusParameters(page, m.id(kBusParams));
                       seen.opened = dialog != nullptr;
                       // The sheet must be ended on this path too, or the builder would not return
                       // and the test would hang.
                       if (dialog == nullptr) return PressCancel(sheet);
                       seen.okShown = IsWindowVisible(GetDlgItem(dialog, IDOK)) != FALSE;
                       seen.cancelShown = IsWindowVisible(GetDlgItem(dialog, IDCANCEL)) != FALSE;
                       seen.closeShown = IsWindowVisible(GetDlgItem(dialog, IDCLOSE)) != FALSE;
                       seen.editsEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_BP_TTR)) != FALSE;
                       seen.tslot = Text(dialog, IDC_BP_TSLOT);
                       seen.ttr = Text(dialog, IDC_BP_TTR);
                       seen.copyTtr = Copy(m).bus.TTR;
                       // Below MaxTsdr + 15: stays open on Tslot, no message.
                       SetField(dialog, IDC_BP_TSLOT, "20");
                       // 20 is a valid 16-bit number but too small next to MaxTsdr. No watcher
                       // runs here, because this refusal only moves the focus.
                       seen.implausibleClosed = Press(dialog, IDOK);
                       seen.implausibleFocused = FocusedAndSelected(dialog, IDC_BP_TSLOT);
                       // Beyond 16 bits: refused with its range, never cut.
                       {
                         // Started before the button is pressed: Press() does not return while the
                         // box is open.
                         MessageBoxWatcher box(props::LoadResString(IDS_CAPTION_ERROR));
                         // 70000 needs 17 bits; cut to 16 it would be 4464, a value that could
                         // pass for a real entry.
                         SetField(dialog, IDC_BP_TSLOT, "70000");
                         seen.rangeClosed = Press(dialog, IDOK);
                         seen.boxSeen = box.Stop();
                         seen.boxText = box.Text();
                       }
                       seen.rangeFocused = FocusedAndSelected(dialog, IDC_BP_TSLOT);
                       SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDHELP, BN_CLICKED), 0);
                       seen.help = g_Help.data;
                       // With MaxTsdr at 200 the smallest Tslot accepted is 215, so 400 passes.
                       SetField(dialog, IDC_BP_TSLOT, "400");
                       SetField(dialog, IDC_BP_MAX_TSDR, "200");
                       seen.validClosed = Press(dialog, IDOK);
                       seen.tslotAfterOk = Copy(m).bus.Tslot;
                       seen.maxTsdrAfterOk = Copy(m).bus.MaxTsdr;
                       dialog = OpenBusParameters(page, m.id(kBusParams));
                       if (dialog != nullptr) {
                         // A valid value left with Cancel: the working copy must keep the 400 from
                         // the first round.
                         SetField(dialog, IDC_BP_TSLOT, "500");
                         seen.cancelClosed = Press(dialog, IDCANCEL);
                       }
                       seen.tslotAfterCancel = Copy(m).bus.Tslot;
                       Dismiss(dialog);
                       PressOk(sheet);
                     }),
            1);
  ASSERT_TRUE(seen.opened);
  EXPECT_TRUE(seen.okShown);
  EXPECT_TRUE(seen.cancelShown);
  EXPECT_FALSE(seen.closeShown);
  EXPECT_TRUE(seen.editsEnabled);
  EXPECT_EQ(seen.tslot, std::to_string(row.tslot));
  // Rules out that the text and the copy agree merely because both are 0.
  EXPECT_GT(seen.copyTtr, 0u);
  EXPECT_EQ(seen.ttr, std::to_string(seen.copyTtr));  // the store keeps it in units of 256
  EXPECT_FALSE(seen.implausibleClosed);
  EXPECT_TRUE(seen.implausibleFocused);
  EXPECT_FALSE(seen.rangeClosed);
  EXPECT_TRUE(seen.boxSeen);
  EXPECT_NE(AnsiToUtf8(seen.boxText).find("from 0 to 65535"), std::string::npos) << seen.boxText;
  EXPECT_TRUE(seen.rangeFocused);
  EXPECT_EQ(seen.help, 65796u);
  EXPECT_TRUE(seen.validClosed);
  EXPECT_EQ(seen.tslotAfterOk, 400);
  EXPECT_EQ(seen.maxTsdrAfterOk, 200);
  EXPECT_TRUE(seen.cancelClosed);
  EXPECT_EQ(seen.tslotAfterCancel, 400);
  const wire::SetInitData& r = ReadBack(name);
  EXPECT_EQ(r.bus.Tslot, 400);
  EXPECT_EQ(r.bus.MaxTsdr, 200);
  // A field that was not edited keeps its value from the table row after OK.
  EXPECT_EQ(r.bus.MinTsdr, row.minTsdr);
}

TEST_F(BusPages, UncheckedDialogTakesImplausibleValuesButNoneBeyondItsField) {
  const Member& m = kUsb;
  const std::string name = Device(m, kL2, [](wire::SetInitData& r) {
    r.bus.noSoftEntry = 1;
    r.bus.Busparam = bus::kProfileUserDefined;
    r.bus.bitRate = 1500000;
    records::SetDefaultBusParameters(r);
    r.bus.noSoftEntry = 1;
  });
  struct {
    bool longClosed = true, rangeClosed = true, boxSeen = false, focused = false, closed = false;
    std::uint32_t ttr = 0;
    std::uint16_t tslot = 0;
  } seen;
  // A field is read whole: a text that is no number after its first 16
  // characters is refused (cut, it was 20), blanks after a number are no
  // part of it.
  const std::string notANumber = "20" + std::string(15, ' ') + "9";
  // The number ends within the field's 32 characters and nothing but blanks follow, so it is read
  // as 20.
  const std::string padded = "20" + std::string(30, ' ');
  EXPECT_EQ(RunSheet(m, name,
                     [&](HWND sheet, HWND page) {
                       // The stores keep the flag only as written by hand.
                       Copy(m).bus.protocolFlags |= wire::kProtoUseNoBusparaChk;
                       // Opened after the flag is set in the working copy, as the dialog is to run
                       // with the check already off.
                       const HWND dialog = OpenBusParameters(page, m.id(kBusParams));
                       if (dialog == nullptr) return PressCancel(sheet);
                       // Not a multiple of 256, and read from the working copy below exactly as
                       // entered. Tslot 20, which the checked dialog refuses, is accepted at the
                       // end as well.
                       SetField(dialog, IDC_BP_TTR, "255");
                       {
                         // Each watcher lives in its own block, so the first is gone before the
                         // second starts waiting for a box with the same caption.
                         MessageBoxWatcher box(props::LoadResString(IDS_CAPTION_ERROR));
                         SetField(dialog, IDC_BP_TSLOT, notANumber.c_str());
                         seen.longClosed = Press(dialog, IDOK);
                         box.Stop();
                       }
                       {
                         MessageBoxWatcher box(props::LoadResString(IDS_CAPTION_ERROR));
                         // The lower end of the range: with the plausibility check off, a negative
                         // value is still refused, since the field is unsigned.
                         SetField(dialog, IDC_BP_TSLOT, "-1");
                         seen.rangeClosed = Press(dialog, IDOK);
                         seen.boxSeen = box.Stop();
                       }
                       seen.focused = FocusedAndSelected(dialog, IDC_BP_TSLOT);
                       SetField(dialog, IDC_BP_TSLOT, padded.c_str());
                       seen.closed = Press(dialog, IDOK);
                       seen.ttr = Copy(m).bus.TTR;
                       seen.tslot = Copy(m).bus.Tslot;
                       Dismiss(dialog);
                       // The values are checked in the working copy alone; Cancel ends the sheet
                       // with 0 and no record is read back.
                       PressCancel(sheet);
                     }),
            0);
  EXPECT_FALSE(seen.longClosed);
  EXPECT_FALSE(seen.rangeClosed);
  EXPECT_TRUE(seen.boxSeen);
  EXPECT_TRUE(seen.focused);
  EXPECT_TRUE(seen.closed);
  EXPECT_EQ(seen.ttr, 255u);
  EXPECT_EQ(seen.tslot, 20);
}

// The DP profile opens the dialog for viewing only. It is run on the lite and board pages, so
// together with the two tests above the dialog is opened from all four pages.
TEST_F(BusPages, DialogOfAnotherProfileShowsOnlyCloseAndHelpAndChangesNothing) {
  for (const Member* m : {&kLite, &kBoard}) {
    SCOPED_TRACE(m->name);
    // Profile and rate replace those of FillRecord, so the timing defaults are worked out anew.
    // UseDevPara stays 0, because the lite page disables the dialog's button otherwise.
    const std::string name = Device(*m, kL2, [](wire::SetInitData& r) {
      r.bus.Busparam = bus::kProfileDp;
      r.bus.bitRate = 1500000;
      records::SetDefaultBusParameters(r);
      r.bus.UseDevPara = 0;
    });
    struct {
      bool opened = false, ok = true, cancel = true, close = false, help = false, editEnabled = true, closed = false;
      // The two start with different values, so the comparison below fails if the steps did not
      // run.
      std::uint16_t tslotBefore = 0, tslotAfter = 1;
    } seen;
    RunSheet(*m, name, [&](HWND sheet, HWND page) {
      seen.tslotBefore = Copy(*m).bus.Tslot;
      const HWND dialog = OpenBusParameters(page, m->id(kBusParams));
      seen.opened = dialog != nullptr;
      if (dialog == nullptr) return PressCancel(sheet);
      seen.ok = IsWindowVisible(GetDlgItem(dialog, IDOK)) != FALSE;
      seen.cancel = IsWindowVisible(GetDlgItem(dialog, IDCANCEL)) != FALSE;
      seen.close = IsWindowVisible(GetDlgItem(dialog, IDCLOSE)) != FALSE;
      seen.help = IsWindowVisible(GetDlgItem(dialog, IDHELP)) != FALSE;
      seen.editEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_BP_TSLOT)) != FALSE;
      SetField(dialog, IDC_BP_TSLOT, "999");  // read-only for the user; Close drops it anyway
      seen.closed = Press(dialog, IDCLOSE);
      seen.tslotAfter = Copy(*m).bus.Tslot;
      Dismiss(dialog);
      PressCancel(sheet);
    });
    ASSERT_TRUE(seen.opened);
    EXPECT_FALSE(seen.ok);
    EXPECT_FALSE(seen.cancel);
    EXPECT_TRUE(seen.close);
    EXPECT_TRUE(seen.help);
    EXPECT_FALSE(seen.editEnabled);
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.tslotAfter, seen.tslotBefore);
    // Ties the unchanged value to the DP row for 1.5 Mbps, so that two equal but wrong values
    // would not pass.
    EXPECT_EQ(seen.tslotBefore, bus::BusTimingTable[bus::kProfileDp][6].tslot);
  }
}

}  // namespace
