// The station list pages of the PRO family and the lite adapter driven as a
// user would: New, Edit (button and double-click) and Delete with the
// station dialog, its name and text tests and the teleservice port, the
// page locked by OpenConnection, and what OK stores (read back through the
// data exports).
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "properties/pages/sheet_builders.h"
#include "properties/resources/resource_ids.h"
#include "props_test_support.h"
#include "sheet_fixture.h"
#include "standins/pgpc/pgpc.h"
#include "tests/support/trace_capture.h"

namespace {

using namespace props_test;

// Handed to WaitForDialog to find the windows the page opens, so these captions must match the
// titles the product gives them; a changed title shows up here as a dialog that is not found.
constexpr char kStationCaption[] = "Station";
constexpr char kBadNameCaption[] = "Input contains invalid characters";
constexpr char kBadNameText[] = "The name contains invalid characters. Only 0-9, a-z, A-Z are allowed.";
// The byte 0xFC lies outside printable ASCII, which is what the name test must refuse. The hex
// escape ends at the first letter that is no hex digit, here the l; a letter from a to f after it
// would be read as part of the number.
constexpr char kUmlautName[] = "M\xFCller";  // ü in the ANSI code page

// Reads the list box entry by entry, in the order shown. LB_GETTEXT takes no buffer size, so the
// 160 bytes must hold the longest "name (address)" entry with its terminator. An empty list gives
// an empty vector.
std::vector<std::string> ListItems(HWND page, int id) {
  const HWND list = GetDlgItem(page, id);
  std::vector<std::string> items;
  const LRESULT n = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    char text[160] = {};
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}
int ListSelection(HWND page, int id) {
  return static_cast<int>(SendMessageA(GetDlgItem(page, id), LB_GETCURSEL, 0, 0));
}
// LB_SETCURSEL moves the selection without notifying the parent, so the LBN_SELCHANGE a mouse
// click would cause is sent by hand. Without it the page would not hear of the choice.
void ChooseItem(HWND page, int id, int index) {
  SendMessageA(GetDlgItem(page, id), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
}
// IsWindowEnabled also returns FALSE for a null handle, so a control that does not exist reads as
// disabled here. Where absence itself matters, test GetDlgItem instead.
bool Enabled(HWND window, int id) { return IsWindowEnabled(GetDlgItem(window, id)) != FALSE; }

// What a page shows.
struct PageView {
  std::vector<std::string> items;
  // -1 is LB_ERR, what LB_GETCURSEL returns when nothing is selected.
  int selection = -1;
  std::string used;
  bool add = false, edit = false, remove = false, list = false;
};
// The control ids of one family's station page, so that View can read both pages with the same
// code.
struct Ids {
  int used, list, add, edit, remove;
};
// Filled by position: the values must stand in the order used, list, add, edit, remove, since a
// swap of two ids would still compile.
constexpr Ids kPro{IDC_ZVPRO_USED_STATION, IDC_ZVPRO_STATIONS, IDC_ZVPRO_STATION_NEW, IDC_ZVPRO_STATION_EDIT,
                   IDC_ZVPRO_STATION_DELETE};
constexpr Ids kLite{IDC_ZV_USED_STATION, IDC_ZV_STATIONS, IDC_ZV_STATION_NEW, IDC_ZV_STATION_EDIT,
                    IDC_ZV_STATION_DELETE};

// Copies the page's state into plain values while the sheet is open. The tests compare these
// copies after the sheet has closed, when the controls can no longer be asked.
PageView View(HWND page, const Ids& ids) {
  PageView v;
  v.items = ListItems(page, ids.list);
  v.selection = ListSelection(page, ids.list);
  v.used = Text(page, ids.used);
  v.add = Enabled(page, ids.add);
  v.edit = Enabled(page, ids.edit);
  v.remove = Enabled(page, ids.remove);
  v.list = Enabled(page, ids.list);
  return v;
}

// Opens the station dialog through a posted command and waits for it.
HWND OpenDialog(HWND page, int id, int code = BN_CLICKED) {
  // Posted because SendMessage returns only after the page has handled the command; with a dialog
  // that runs inside that handler, the wait below would not start until the dialog had closed. The
  // code is LBN_DBLCLK when the list's double-click is to open the dialog.
  PostMessageA(page, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
  return WaitForDialog(kStationCaption);
}
// Ends it with OK or Cancel; true when it went.
bool EndDialog(HWND dialog, int button) {
  // Posted for the same reason as in OpenDialog: OK may bring up a message box before the handler
  // returns. Use this only where the dialog is expected to close, since it waits for the window to
  // go.
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
  return WaitGone(dialog);
}

// The sheets of the two adapter families show only with an owner window
// (without one they are the installer's silent call).
class OwnerWindow {
 public:
  // Created without WS_VISIBLE, so it does not appear on the screen; it just gives the sheets a
  // valid owner handle. STATIC is a system class and needs no registration.
  OwnerWindow()
      : window_(CreateWindowExA(0, "STATIC", "ZuvStationsOwner", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr)) {}
  ~OwnerWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  // A copy would hold the same handle and destroy the window a second time.
  OwnerWindow(const OwnerWindow&) = delete;
  OwnerWindow& operator=(const OwnerWindow&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// Googletest builds a new fixture object for each test, so each test gets an owner window of its
// own, destroyed with the fixture.
class StationPages : public SettingsSheetTest {
 protected:
  // The name joins type and process id, so test processes running side by side do not share a
  // record. Two calls with the same type in one process yield the same name; the first record has
  // to be deleted before the second is made.
  std::string MakeStations(std::uint32_t type, const std::vector<pgpc::Station>& stations, bool openConnection = false) {
    pgpc::LogDevice d;
    d.name = "ZuvStations" + std::to_string(type) + "_" + std::to_string(GetCurrentProcessId());
    d.type = type;
    d.stations = stations;
    d.openConnection = openConnection;
    return MakeDevice(d);
  }
  static std::vector<pgpc::Station> Numbered(int count) {
    std::vector<pgpc::Station> stations;
    for (int i = 0; i < count; ++i) stations.push_back({"S" + std::to_string(i), "10.1.0." + std::to_string(i)});
    return stations;
  }
  // Whether the PRO page offers New on a record of these stations.
  bool ProNewOffered(const std::vector<pgpc::Station>& stations, const char* what) {
    const std::string name = MakeStations(wire::kTypeZVPro, stations);
    const std::string caption = Caption(what);
    // view.add starts as false, which is also the answer for a page that refuses New. The item
    // count checked below tells the two apart: a view that was not filled has 0 items.
    PageView view;
    SheetDriver driver(caption, [&](HWND sheet) {
      view = View(CurrentPage(sheet), kPro);
      PressCancel(sheet);
    });
    EXPECT_EQ(props::ShowZVProSettingsSheet(owner_.get(), name.c_str(), caption.c_str()), 0);
    EXPECT_TRUE(driver.Join());
    EXPECT_EQ(view.items.size(), stations.size());
    // The next call in the same test makes a device of the same name, so this one is removed at
    // once, from the store it was made in, and taken off the fixture's list.
    pgpc::DeleteLogDevice(name, store_);
    devices_.clear();
    return view.add;
  }
  OwnerWindow owner_;
};

// One sheet goes through the whole sequence, each step building on the one before. Slots 0 and 1
// start with PLC 1 and a-b_c. New puts PLC 3 into slot 2, Edit renames it to PLC 4, and Delete
// frees slot 1, which the next New fills with PLC 5. The list follows the slots, so it ends as PLC
// 1, PLC 5, PLC 4, not in the order of entry.
TEST_F(StationPages, ProStationsAreAddedEditedDeletedAndStoredAfterOk) {
  const std::string name = MakeStations(wire::kTypeZVPro, {{"PLC 1", "10.0.0.1"}, {"a-b_c", "10.0.0.2"}});
  const std::string caption = Caption("Stations");
  struct Seen {
    PageView start, afterNew, afterRename, afterDelete, afterReuse;
    // Each flag starts with the opposite of the value expected below, so a step that was not
    // reached fails its check instead of passing unnoticed.
    bool okAtStart = true, parametrizeAtStart = true, parametrizeWithAddress = false, okDuplicate = true,
         okFresh = false, portAtStart = true, portAfterTeleservice = false, okOwnName = false;
    std::string portPutBack, editAddress, editPort, badNameText;
    bool badNameKeptOpen = false, badNameBoxSeen = false, doubleClickOpened = false;
  } seen;
  {
    // The driver has to exist before the Show call, which returns only once the sheet is closed;
    // the lambda works on the sheet in the meantime.
    SheetDriver driver(caption, [&](HWND sheet) {
      const HWND page = CurrentPage(sheet);
      seen.start = View(page, kPro);

      // New: the station dialog on the first free slot.
      HWND dialog = OpenDialog(page, IDC_ZVPRO_STATION_NEW);
      // A failed ASSERT leaves the lambda, not the test body. The later steps are skipped and
      // their fields keep the failing start values.
      ASSERT_NE(dialog, nullptr);
      seen.okAtStart = Enabled(dialog, IDOK);
      seen.parametrizeAtStart = Enabled(dialog, IDC_ZVPRO_STATION_PARAMETRIZE);
      seen.portAtStart = Enabled(dialog, IDC_ZVPRO_STATION_PORT);
      Type(dialog, IDC_ZVPRO_STATION_ADDRESS, "10.0.0.3");
      seen.parametrizeWithAddress = Enabled(dialog, IDC_ZVPRO_STATION_PARAMETRIZE);
      // Slot 0 already has this name, so OK must be disabled even though the address is filled in.
      Type(dialog, IDC_ZVPRO_STATION_NAME, "PLC 1");
      seen.okDuplicate = Enabled(dialog, IDOK);
      Type(dialog, IDC_ZVPRO_STATION_NAME, "PLC 3");
      seen.okFresh = Enabled(dialog, IDOK);
      Click(dialog, IDC_ZVPRO_STATION_TELESERVICE);
      seen.portAfterTeleservice = Enabled(dialog, IDC_ZVPRO_STATION_PORT);
      // 70000 is above 65535, the highest TCP port, so the dialog replaces it with the default
      // 7777. The 1234 typed afterwards is what gets stored.
      Type(dialog, IDC_ZVPRO_STATION_PORT, "70000");
      seen.portPutBack = Text(dialog, IDC_ZVPRO_STATION_PORT);
      Type(dialog, IDC_ZVPRO_STATION_PORT, "1234");
      ASSERT_TRUE(EndDialog(dialog, IDOK));
      seen.afterNew = View(page, kPro);

      // Edit: the station's own name keeps OK; a new name follows into the selection.
      dialog = OpenDialog(page, IDC_ZVPRO_STATION_EDIT);
      ASSERT_NE(dialog, nullptr);
      seen.okOwnName = Enabled(dialog, IDOK);
      seen.editAddress = Text(dialog, IDC_ZVPRO_STATION_ADDRESS);
      seen.editPort = Text(dialog, IDC_ZVPRO_STATION_PORT);
      Type(dialog, IDC_ZVPRO_STATION_NAME, "PLC 4");
      ASSERT_TRUE(EndDialog(dialog, IDOK));
      seen.afterRename = View(page, kPro);

      // A name outside printable ASCII: text 346, the dialog stays; Cancel keeps the slot.
      dialog = OpenDialog(page, IDC_ZVPRO_STATION_EDIT);
      ASSERT_NE(dialog, nullptr);
      Type(dialog, IDC_ZVPRO_STATION_NAME, kUmlautName);
      // Not sent through EndDialog, which would wait for the dialog to go; here it has to stay
      // open behind the message box.
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      const HWND box = WaitForDialog(kBadNameCaption);
      seen.badNameBoxSeen = box != nullptr;
      if (box != nullptr) {
        seen.badNameText = StaticTexts(box);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        WaitGone(box);
      }
      seen.badNameKeptOpen = IsWindow(dialog) != FALSE;
      ASSERT_TRUE(EndDialog(dialog, IDCANCEL));

      // Delete the second station: the next used slot after it is selected.
      ChooseItem(page, IDC_ZVPRO_STATIONS, 1);
      Click(page, IDC_ZVPRO_STATION_DELETE);
      seen.afterDelete = View(page, kPro);

      // New takes the freed slot first.
      dialog = OpenDialog(page, IDC_ZVPRO_STATION_NEW);
      ASSERT_NE(dialog, nullptr);
      Type(dialog, IDC_ZVPRO_STATION_ADDRESS, "10.0.0.5");
      Type(dialog, IDC_ZVPRO_STATION_NAME, "PLC 5");
      ASSERT_TRUE(EndDialog(dialog, IDOK));
      seen.afterReuse = View(page, kPro);

      // A double-click edits too.
      dialog = OpenDialog(page, IDC_ZVPRO_STATIONS, LBN_DBLCLK);
      seen.doubleClickOpened = dialog != nullptr;
      if (dialog != nullptr) EndDialog(dialog, IDCANCEL);
      PressOk(sheet);
    });
    EXPECT_EQ(props::ShowZVProSettingsSheet(owner_.get(), name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(seen.start.items, (std::vector<std::string>{"PLC 1 (10.0.0.1)", "a-b_c (10.0.0.2)"}));
  EXPECT_EQ(seen.start.selection, 0);
  EXPECT_EQ(seen.start.used, "PLC 1");
  EXPECT_TRUE(seen.start.add && seen.start.edit && seen.start.remove);

  EXPECT_FALSE(seen.okAtStart);
  EXPECT_FALSE(seen.parametrizeAtStart);
  EXPECT_FALSE(seen.portAtStart);
  EXPECT_TRUE(seen.parametrizeWithAddress);
  EXPECT_FALSE(seen.okDuplicate);
  EXPECT_TRUE(seen.okFresh);
  EXPECT_TRUE(seen.portAfterTeleservice);
  EXPECT_EQ(seen.portPutBack, "7777");
  EXPECT_EQ(seen.afterNew.items,
            (std::vector<std::string>{"PLC 1 (10.0.0.1)", "a-b_c (10.0.0.2)", "PLC 3 (10.0.0.3)"}));
  EXPECT_EQ(seen.afterNew.selection, 2);
  EXPECT_EQ(seen.afterNew.used, "PLC 3");

  EXPECT_TRUE(seen.okOwnName);
  EXPECT_EQ(seen.editAddress, "10.0.0.3");
  EXPECT_EQ(seen.editPort, "1234");
  EXPECT_EQ(seen.afterRename.items,
            (std::vector<std::string>{"PLC 1 (10.0.0.1)", "a-b_c (10.0.0.2)", "PLC 4 (10.0.0.3)"}));
  EXPECT_EQ(seen.afterRename.selection, 2);
  EXPECT_EQ(seen.afterRename.used, "PLC 4");

  EXPECT_TRUE(seen.badNameBoxSeen);
  EXPECT_EQ(AnsiToUtf8(seen.badNameText), kBadNameText);
  EXPECT_TRUE(seen.badNameKeptOpen);

  EXPECT_EQ(seen.afterDelete.items, (std::vector<std::string>{"PLC 1 (10.0.0.1)", "PLC 4 (10.0.0.3)"}));
  EXPECT_EQ(seen.afterDelete.selection, 1);
  EXPECT_EQ(seen.afterDelete.used, "PLC 4");
  EXPECT_EQ(seen.afterReuse.items,
            (std::vector<std::string>{"PLC 1 (10.0.0.1)", "PLC 5 (10.0.0.5)", "PLC 4 (10.0.0.3)"}));
  EXPECT_EQ(seen.afterReuse.used, "PLC 5");
  EXPECT_TRUE(seen.doubleClickOpened);

  const wire::BusLayout& b = ReadBack(name).bus;
  EXPECT_STREQ(b.selectedName, "PLC 5");
  std::vector<std::string> stored;
  for (const wire::StationEntry& s : b.stations) {
    // An empty name marks a free slot. Skipping these leaves the used slots in table order.
    if (s.Name[0] == '\0') continue;
    stored.push_back(std::string(s.Name) + "@" + s.Address + ":" + std::to_string(s.UsePort) + "/" +
                     std::to_string(s.Port));
  }
  // Each entry reads name@address:UsePort/Port. PLC 1 keeps the 7777 it was made with, though
  // unused; PLC 5 was entered without the teleservice option and has port 0; PLC 4 kept its option
  // and port 1234 through the rename.
  EXPECT_EQ(stored, (std::vector<std::string>{"PLC 1@10.0.0.1:0/7777", "PLC 5@10.0.0.5:0/0",
                                              "PLC 4@10.0.0.3:1/1234"}));
}

// A stored port above the TCP range (a file edited by hand) shows and
// stores as the default port: the dialog neither loops on putting it back
// nor loses the station's port. Its Help button traces the window only.
TEST_F(StationPages, StoredPortAboveTheRangeEditsAsTheDefault) {
  const std::string name = MakeStations(wire::kTypeZVPro, {{"Far", "10.0.0.9", 70000, true}});
  const std::string caption = Caption("Far port");
  std::string shown;
  HWND dialogSeen = nullptr;
  // Starts before the sheet opens, so that the line written by the Help click falls within the
  // capture.
  testkit::TraceCapture trace;
  SheetDriver driver(caption, [&](HWND sheet) {
    const HWND page = CurrentPage(sheet);
    const HWND dialog = OpenDialog(page, IDC_ZVPRO_STATION_EDIT);
    ASSERT_NE(dialog, nullptr);
    dialogSeen = dialog;
    shown = Text(dialog, IDC_ZVPRO_STATION_PORT);
    Click(dialog, IDHELP);
    ASSERT_TRUE(EndDialog(dialog, IDOK));
    PressOk(sheet);
  });
  EXPECT_EQ(props::ShowZVProSettingsSheet(owner_.get(), name.c_str(), caption.c_str()), 1);
  ASSERT_TRUE(driver.Join());
  EXPECT_EQ(shown, "7777");
  char help[64];
  // Window handles have 32 significant bits even in a 64-bit process, so the cast loses nothing. A
  // handle 0x2051A gives "hDlg=0002051A".
  std::snprintf(help, sizeof help, "OnClickHelp: hDlg=%08X",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(dialogSeen)));
  const std::vector<std::string> lines = trace.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), help), lines.end()) << help;
  EXPECT_EQ(g_Help.data, 65776u);
  const wire::StationEntry& s = ReadBack(name).bus.stations[0];
  EXPECT_STREQ(s.Name, "Far");
  // Only the port number is replaced; the station still uses a port of its own.
  EXPECT_EQ(s.UsePort, 1u);
  EXPECT_EQ(s.Port, records::kDefaultStationPort);
}

TEST_F(StationPages, LiteTableOfThirtyTwoOffersNewOnlyWithAFreeSlotAndCancelKeepsTheRecord) {
  // The lite adapter's records live in the registry only.
  UseRegistryStore();
  const std::string name = MakeStations(wire::kTypeZV, Numbered(32));
  const std::string caption = Caption("Lite");
  PageView full, afterDelete, lastDeleted;
  bool portShown = true;
  HelpCall help;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      const HWND page = CurrentPage(sheet);
      full = View(page, kLite);
      // Index 31 is the last station, so no used slot follows it and the selection must fall back
      // to index 30, S30.
      ChooseItem(page, IDC_ZV_STATIONS, 31);
      Click(page, IDC_ZV_STATION_DELETE);
      afterDelete = View(page, kLite);
      const HWND dialog = OpenDialog(page, IDC_ZV_STATION_NEW);
      ASSERT_NE(dialog, nullptr);
      // Tests for the control itself, since Enabled would give false for a disabled port field as
      // well as for a missing one.
      portShown = GetDlgItem(dialog, IDC_ZVPRO_STATION_PORT) != nullptr;
      // Sent, not posted: the help call has been made when SendMessage returns, so g_Help can be
      // copied on the next line.
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDHELP, BN_CLICKED), 0);
      help = g_Help;
      ASSERT_TRUE(EndDialog(dialog, IDCANCEL));
      // Deleting down to none leaves no selection and an empty name.
      while (!ListItems(page, IDC_ZV_STATIONS).empty()) Click(page, IDC_ZV_STATION_DELETE);
      lastDeleted = View(page, kLite);
      PressCancel(sheet);
    });
    EXPECT_EQ(props::ShowZVSettingsSheet(owner_.get(), name.c_str(), caption.c_str()), 0);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(full.items.size(), 32u);
  EXPECT_EQ(full.items[0], "S0 (10.1.0.0)");
  EXPECT_EQ(full.used, "S0");
  EXPECT_FALSE(full.add);
  EXPECT_EQ(afterDelete.items.size(), 31u);
  EXPECT_TRUE(afterDelete.add);
  EXPECT_EQ(afterDelete.selection, 30);  // none after it: the last before it
  EXPECT_EQ(afterDelete.used, "S30");
  EXPECT_FALSE(portShown);
  EXPECT_EQ(help.command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(help.data, 65766u);
  EXPECT_TRUE(lastDeleted.items.empty());
  EXPECT_EQ(lastDeleted.used, "");
  EXPECT_FALSE(lastDeleted.edit || lastDeleted.remove);

  const wire::BusLayout& b = ReadBack(name).bus;
  // The page had deleted all 32 stations before Cancel, yet the record still has its selected name
  // and the station in the last slot.
  EXPECT_STREQ(b.selectedName, "S0");
  EXPECT_STREQ(b.stations[31].Name, "S31");
}

TEST_F(StationPages, OpenConnectionShowsTheStationsButAllowsNoChange) {
  const std::string name =
      MakeStations(wire::kTypeZVPro, {{"PLC 1", "10.0.0.1"}, {"PLC 2", "10.0.0.2"}}, true);
  const std::string caption = Caption("Locked");
  PageView locked;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      locked = View(CurrentPage(sheet), kPro);
      // Closes with OK rather than Cancel, so the test also covers storing from a locked page: the
      // selected name must come through unchanged.
      PressOk(sheet);
    });
    EXPECT_EQ(props::ShowZVProSettingsSheet(owner_.get(), name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(locked.items, (std::vector<std::string>{"PLC 1 (10.0.0.1)", "PLC 2 (10.0.0.2)"}));
  EXPECT_EQ(locked.used, "PLC 1");
  // These flags are false in an unfilled view too; the items and the used name checked above prove
  // that the page was really read.
  EXPECT_FALSE(locked.list || locked.add || locked.edit || locked.remove);
  EXPECT_STREQ(ReadBack(name).bus.selectedName, "PLC 1");
}

// A selected name that matches no station is emptied as the page opens.
TEST_F(StationPages, ASelectedNameWithoutStationIsEmptied) {
  const std::string name = MakeStations(wire::kTypeZVPro, {{"PLC 1", "10.0.0.1"}});
  // A reference to the record, changed in place and then written back. This must happen before the
  // sheet opens, because the page matches the name against the stations as it opens.
  wire::SetInitData& r = ReadBack(name);
  records::CopyText(r.bus.selectedName, wire::kTextChars, "gone");
  ASSERT_EQ(OrvixPlexonWriteData(name.c_str(), &r), 0);
  const std::string caption = Caption("Unmatched");
  PageView view;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      view = View(CurrentPage(sheet), kPro);
      PressOk(sheet);
    });
    EXPECT_EQ(props::ShowZVProSettingsSheet(owner_.get(), name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(view.selection, -1);
  EXPECT_EQ(view.used, "");
  EXPECT_FALSE(view.edit || view.remove);
  // The record held "gone" before, so the empty text shows that OK stored the emptied name.
  EXPECT_STREQ(ReadBack(name).bus.selectedName, "");
}

}  // namespace

namespace {

// The registry keeps 32 stations of the PRO family: there the page offers
// New only below 32, where the XML files take all 512.
TEST_F(StationPages, ProPageOffersNewBelowThirtyTwoStationsOnlyWhileRecordsGoToTheRegistry) {
  // 32 stations are far below the 512 of the XML files, so New stays available. The helper deletes
  // its record before returning, so nothing is left in the XML store when the next line switches
  // to the registry.
  EXPECT_TRUE(ProNewOffered(Numbered(32), "Xml32"));
  UseRegistryStore();
  // 31 and 32 are the two sides of the limit: with 31 stations one slot is left, with 32 none.
  EXPECT_TRUE(ProNewOffered(Numbered(31), "Registry31"));
  EXPECT_FALSE(ProNewOffered(Numbered(32), "Registry32"));
}

}  // namespace
