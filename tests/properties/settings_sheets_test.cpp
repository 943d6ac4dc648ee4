// The settings sheets of the interface types driven as a user would: the
// builder runs the modal sheet on the test's thread while a driver thread
// finds it by caption, switches pages, works the controls by id and presses
// OK or Cancel. Records come from the PG/PC stand-in's XML store and are
// read back through the data exports.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "properties/pages/address_field_rules.h"
#include "properties/pages/module_state.h"
#include "properties/pages/page_help.h"
#include "properties/pages/sheet_builders.h"
#include "properties/pages/working_copies.h"
#include "properties/records/data_exports.h"
#include "properties/records/logdev_xml.h"
#include "properties/records/page_services.h"
#include "properties/records/reg_vars.h"
#include "properties/records/set_init_data.h"
#include "properties/resources/resource_ids.h"
#include "props_test_support.h"
#include "sheet_fixture.h"
#include "standins/pgpc/pgpc.h"
#include "tests/support/trace_capture.h"
#include "tests/support/typed_addresses.h"

namespace {

using namespace props_test;

// CREATE_ALWAYS empties a file that is already there. A failure to create it passes silently, so a
// caller that needs the file has to check for itself, as PutDated does by reopening it with
// OPEN_EXISTING.
void Touch(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// Binary mode keeps line ends as they are, so two reads can be compared byte for byte. A file that
// cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so the file is
// complete before the caller opens a sheet that reads it.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Adds nothing to the shared fixture; it gives the tests here a suite name of their own.
class SettingsSheets : public SettingsSheetTest {};

// A driver that never finds its sheet (here: it looks for another caption)
// fails by name and closes the sheet shown, so that the modal call returns
// instead of holding the test for ever.
TEST_F(SettingsSheets, DriverThatFindsNoSheetFailsAndEndsTheShownOne) {
  const std::string name = MakeDevice(wire::kTypeTvx, 2);
  const std::string caption = Caption("Tvx");
  // Neither 0 (Cancel) nor 1 (OK), so a result that was not assigned cannot pass for a real one.
  int result = -2;
  bool ran = false;
  // The macro wants exactly one non-fatal failure with this text, raised on the current thread.
  // The check that Join returns false therefore has to hold, since its own failure would be a
  // second one.
  EXPECT_NONFATAL_FAILURE(
      {
        SheetDriver driver(caption + " (another)", [&](HWND sheet) { ran = true; PressCancel(sheet); },
                           std::chrono::seconds(2));
        result = props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str());
        EXPECT_FALSE(driver.Join());
      },
      "no visible sheet");
  EXPECT_FALSE(ran);
  EXPECT_EQ(result, 0);  // cancelled
}

TEST_F(SettingsSheets, SoftPlcRemoteAddressIsStoredAfterOkAndCancelKeepsTheRecord) {
  const std::string name = MakeDevice(wire::kTypeTvx, 2);
  const std::string caption = Caption("Tvx");
  // The start values differ from the expected ones (-1 against page 0, "?" against an empty text,
  // and so on), so a driver that recorded nothing fails the checks instead of meeting them by
  // chance.
  struct Seen {
    int index = -1;
    bool localChecked = false, editEnabled = true;
    std::string editText = "?", afterRemote;
  } seen;
  int result = -2;
  {
    // The steps run on the driver's thread while the modal call holds this one. They only record
    // what they see; the values are compared after Join, when no other thread writes them.
    SheetDriver driver(caption, [&](HWND sheet) {
      seen.index = CurrentIndex(sheet);
      const HWND page = CurrentPage(sheet);
      seen.localChecked = IsDlgButtonChecked(page, IDC_SOFTPLC_LOCAL) == BST_CHECKED;
      seen.editEnabled = IsWindowEnabled(GetDlgItem(page, IDC_SOFTPLC_ADDRESS)) != FALSE;
      seen.editText = Text(page, IDC_SOFTPLC_ADDRESS);
      // BM_CLICK is sent, not posted, so the page has handled the choice before the next line
      // reads the edit field.
      Click(page, IDC_SOFTPLC_REMOTE);
      seen.afterRemote = Text(page, IDC_SOFTPLC_ADDRESS);
      Type(page, IDC_SOFTPLC_ADDRESS, "192.168.7.9");
      PressCancel(sheet);
    });
    result = props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str());
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(seen.index, kFirstPage);
  EXPECT_TRUE(seen.localChecked);
  EXPECT_FALSE(seen.editEnabled);
  EXPECT_EQ(seen.editText, "");
  EXPECT_EQ(seen.afterRemote, "localhost");
  // ReadBack goes through the store again, so this shows that the typed and then cancelled address
  // did not reach the record.
  EXPECT_STREQ(ReadBack(name).softPlc.members[0].ipAddress, "localhost");

  {
    SheetDriver driver(caption, [&](HWND sheet) {
      const HWND page = CurrentPage(sheet);
      Click(page, IDC_SOFTPLC_REMOTE);
      Type(page, IDC_SOFTPLC_ADDRESS, "192.168.7.9");
      PressOk(sheet);
    });
    result = props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str());
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(ReadBack(name).softPlc.members[0].ipAddress, "192.168.7.9");

  // An emptied address is stored empty; the local choice stores "localhost".
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      Type(CurrentPage(sheet), IDC_SOFTPLC_ADDRESS, "");
      PressOk(sheet);
    });
    EXPECT_EQ(props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_STREQ(ReadBack(name).softPlc.members[0].ipAddress, "");
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      Click(CurrentPage(sheet), IDC_SOFTPLC_LOCAL);
      PressOk(sheet);
    });
    EXPECT_EQ(props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_STREQ(ReadBack(name).softPlc.members[0].ipAddress, "localhost");
}

// The soft PLC's remote address is a host address as in every other window:
// a text the rule refuses is named when the sheet is applied and the sheet
// stays (it stored any text), Cancel ends it with the record as it was; a
// text the rule takes is stored as it stores it; an address another
// program stored is kept byte for byte while untouched.
TEST_F(SettingsSheets, SoftPlcAddressFollowsTheAddressRule) {
  const std::string name = MakeDevice(wire::kTypeTvx, 2);
  const std::string caption = Caption("TvxRule");
  // Posted because a refused text opens a modal box inside the OK handler. A sent message would
  // not return until the box closed, and closing it is the next job of this same thread.
  auto postOk = [](HWND sheet) {
    PostMessageA(sheet, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(sheet, IDOK)));
  };
  std::vector<std::string> messages, expected;
  bool stayed = true;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      const HWND page = CurrentPage(sheet);
      Click(page, IDC_SOFTPLC_REMOTE);
      for (const testkit::TypedAddress& t : testkit::kTypedAddresses) {
        // An accepted text would close the sheet and leave the rest of the table without one, so
        // this loop types only the refused texts.
        if (t.hostTaken) continue;
        Type(page, IDC_SOFTPLC_ADDRESS, t.text);
        postOk(sheet);
        const HWND box = WaitForDialog("Error");
        // A missing box still takes up an entry, so the messages stay in step with the expected
        // list and a mismatch points to the right address.
        messages.push_back(box == nullptr ? "<no box>" : StaticTexts(box));
        if (box != nullptr) {
          PostMessageA(box, WM_COMMAND, IDOK, 0);
          // The old box must be gone before the next address is tried, or the next search for
          // "Error" could find it again and record its text twice.
          WaitGone(box);
        }
        stayed = stayed && IsWindowVisible(sheet) != FALSE;
      }
      PressCancel(sheet);
    });
    EXPECT_EQ(props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str()), 0);
    ASSERT_TRUE(driver.Join());
  }
  for (const testkit::TypedAddress& t : testkit::kTypedAddresses) {
    // The same filter and table order as in the driver, so entry n of both lists belongs to the
    // same address. The expected texts come from the rule itself and are not spelled out here.
    if (t.hostTaken) continue;
    std::string stored;
    expected.push_back(props::AddressRefusalText(base::CheckHostAddress(t.text, stored),
                                                 "Use Tramvexel on PC with address"));
  }
  EXPECT_EQ(messages, expected);
  EXPECT_TRUE(stayed);
  EXPECT_STREQ(ReadBack(name).softPlc.members[0].ipAddress, "localhost");

  // Each taken text closes the sheet: a few of them (the rule's own tests
  // take every one).
  for (const testkit::TypedAddress& t : testkit::kTypedAddresses) {
    const std::string text = t.text;
    if (!t.hostTaken || (text != "192.168.001.010" && text != "plc_1" && text != "")) continue;
    SCOPED_TRACE(std::string("\"") + t.text + "\"");
    SheetDriver driver(caption, [&](HWND sheet) {
      const HWND page = CurrentPage(sheet);
      Click(page, IDC_SOFTPLC_REMOTE);
      Type(page, IDC_SOFTPLC_ADDRESS, t.text);
      PressOk(sheet);
    });
    EXPECT_EQ(props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
    // Compared with the table's stored form, not with the typed text, because the rule may store
    // an address in another form than it was typed.
    EXPECT_STREQ(ReadBack(name).softPlc.members[0].ipAddress, t.hostStored);
  }

  for (const char* loaded : {"10.1", "a..b"}) {
    SCOPED_TRACE(loaded);
    // The reference points into the fixture's single record buffer, which each ReadBack clears and
    // fills again. Bytes that must outlast the next read need a copy of their own, hence the array
    // below.
    wire::SetInitData& r = ReadBack(name);
    // Fills the whole field first, so that bytes which the text copy leaves alone hold a non-zero
    // pattern instead of zeros that would look like an empty rest.
    std::memset(r.softPlc.members[0].ipAddress, 0x5A, sizeof r.softPlc.members[0].ipAddress);
    records::CopyText(r.softPlc.members[0].ipAddress, wire::kTextChars, loaded);
    char before[sizeof r.softPlc.members[0].ipAddress];
    std::memcpy(before, r.softPlc.members[0].ipAddress, sizeof before);
    ASSERT_EQ(OrvixPlexonWriteData(name.c_str(), &r), 0);
    // What the store gives back is what the page loads.
    std::memcpy(before, ReadBack(name).softPlc.members[0].ipAddress, sizeof before);
    SheetDriver driver(caption, [&](HWND sheet) { PressOk(sheet); });
    EXPECT_EQ(props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
    // Compares the full field and not just the text up to its terminator, so a change behind the
    // terminator counts too.
    EXPECT_EQ(std::memcmp(ReadBack(name).softPlc.members[0].ipAddress, before, sizeof before), 0);
  }
}

TEST_F(SettingsSheets, LibraryDeviceShowsItsNumberAndStoresTheChoice) {
  const std::string name = MakeDevice(wire::kTypeTRL, 17);
  const std::string caption = Caption("TRL");
  std::string shown;
  std::size_t entries = 0;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      const HWND page = CurrentPage(sheet);
      shown = Selected(page, IDC_LIBDEVICE_NUMBER);
      entries = Items(page, IDC_LIBDEVICE_NUMBER).size();
      // Choose takes a list index, not a number. The list holds 256 entries that start at 0, so
      // index 255 is device number 255. It also sends CBN_SELCHANGE itself, since CB_SETCURSEL
      // raises no notification.
      Choose(page, IDC_LIBDEVICE_NUMBER, 255);
      PressOk(sheet);
    });
    EXPECT_EQ(props::ShowTRLSettingsSheet(nullptr, name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(shown, "17");
  EXPECT_EQ(entries, 256u);
  EXPECT_EQ(ReadBack(name).bus.TS_ADR, 255);
}

// "Properties" on a record that the data layer cannot read opens no sheet
// and says so, with the record's name and its fault: a library device
// without its number, a file cut in the middle, a file of no known type.
// Nothing is written. A record with device number 0 opens and shows it.
TEST_F(SettingsSheets, UnreadableRecordOpensNoSheetAndSaysWhy) {
  // One kind of damage: a label for the trace, a function that turns the good XML text into the
  // bad one, and the sentence the error box must end with. The lambdas capture nothing, so they
  // convert to the plain function pointer.
  struct Case {
    const char* what;
    std::string (*damage)(std::string text);
    const char* fault;
  };
  const Case cases[] = {
      {"without TS_ADR",
       [](std::string t) {
         const std::size_t at = t.find("<ParameterInt><Name>TS_ADR</Name>");
         // Erases the whole element including its closing tag, which is 15 characters long: with
         // the element at 100 and the closing tag at 150, 150 + 15 - 100 = 65 characters go. If
         // the element is not found, the text comes back unchanged and the ASSERT_NE below stops
         // the test.
         return at == std::string::npos ? t : t.erase(at, t.find("</ParameterInt>", at) + 15 - at);
       },
       "It has no device number: the key TS_ADR is missing or holds no number from 0 to 255."},
      {"cut in the middle", [](std::string t) { return t.substr(0, t.size() / 2); },
       "Its file is missing or is no readable XML (empty, cut or damaged)."},
      {"of an unknown DeviceID",
       [](std::string t) {
         const std::size_t at = t.find("DeviceID=\"");
         // DeviceID=" is 10 characters long, so the X lands directly behind the opening quote and
         // becomes the first character of the value.
         return at == std::string::npos ? t : t.insert(at + 10, "X");
       },
       "Its file names no interface type of this library (DeviceID missing or unknown)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture forms the name from the type and the process id, so all rounds, and the device
    // with number 0 further down, use the same name.
    const std::string name = MakeDevice(wire::kTypeTRL, 3);
    std::string path;
    ASSERT_EQ(records::PgPcLogDeviceXmlPath(name.c_str(), "test", path), 0);
    const std::string damaged = c.damage(ReadText(path));
    // Makes sure that the damage took place; on an intact file the sheet would open and the test
    // would blame the wrong thing.
    ASSERT_NE(damaged, ReadText(path));
    WriteText(path, damaged);
    const std::string caption = Caption("TRL");
    // A sheet that opens after all is cancelled, so that the call returns.
    std::atomic<bool> returned{false};
    std::atomic<bool> sheetShown{false};
    // Searches in slices of 100 ms so that it notices the end of the call quickly, and gives up
    // after 30 s in any case. It looks for the sheet's caption, so it does not close the error
    // box, which has another one.
    std::thread guard([&] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!returned && std::chrono::steady_clock::now() < end) {
        if (const HWND sheet = WaitForDialog(caption, std::chrono::milliseconds(100))) {
          sheetShown = true;
          PressCancel(sheet);
        }
      }
    });
    // Has to exist before the call below, because that call does not return while its error box is
    // open.
    MessageBoxWatcher box(props::LoadResString(IDS_CAPTION_ERROR), std::chrono::seconds(20));
    const int result = props::ShowTRLSettingsSheet(nullptr, name.c_str(), caption.c_str());
    // Set before the join; otherwise the guard would go on searching until its 30 s are over.
    returned = true;
    guard.join();
    EXPECT_TRUE(box.Stop());
    EXPECT_FALSE(sheetShown);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(box.Text(), "The settings of the logical device \"" + name + "\" cannot be opened.\n" + c.fault);
    EXPECT_EQ(ReadText(path), damaged);
  }

  const std::string name = MakeDevice(wire::kTypeTRL, 0);
  const std::string caption = Caption("TRL");
  std::string shown;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      shown = Selected(CurrentPage(sheet), IDC_LIBDEVICE_NUMBER);
      PressOk(sheet);
    });
    EXPECT_EQ(props::ShowTRLSettingsSheet(nullptr, name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(shown, "0");
  EXPECT_EQ(ReadBack(name).bus.TS_ADR, 0);
}

TEST_F(SettingsSheets, BoardSheetOpensOnTheBoardPageAndStoresTheChoice) {
  // MakeDevice has no parameter for the board number, so the edit function sets it through the
  // data exports after the device is made.
  const std::string name = MakeDevice(wire::kTypePrB, 2, [](wire::SetInitData& r) { r.bus.BoardNo = 3; });
  const std::string caption = Caption("PrB");
  int index = -1;
  std::string shown;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      index = CurrentIndex(sheet);
      const HWND page = CurrentPage(sheet);
      shown = Selected(page, IDC_BOARD_NUMBER);
      Choose(page, IDC_BOARD_NUMBER, 9);
      PressOk(sheet);
    });
    EXPECT_EQ(props::ShowPrBSettingsSheet(nullptr, name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
  }
  // This sheet opens on its second page, index 1, without the driver selecting it; the soft PLC
  // sheet above opens on index 0.
  EXPECT_EQ(index, kSecondPage);
  EXPECT_EQ(shown, "3");
  // List index and board number agree here: record value 3 was shown as "3", and choosing index 9
  // stores 9.
  EXPECT_EQ(ReadBack(name).bus.BoardNo, 9u);
}

// Wine answers QueryDosDeviceA("COMn") from the links comN in the prefix's
// dosdevices folder; whatever it finds, a configured port that is missing
// is listed and selected.
TEST_F(SettingsSheets, SerialPageListsTheConfiguredPortAndStoresTheTimeout) {
  const std::string name = MakeDevice(wire::kTypeSaia, 2, [](wire::SetInitData& r) {
    r.bus.BoardNo = 30;  // COM31, which no prefix links
    r.bus.l4TimeoutMs = 20000;
  });
  const std::string caption = Caption("Saia");
  std::string port, timeout;
  std::vector<std::string> ports;
  bool enabled = false;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      const HWND page = CurrentPage(sheet);
      port = Selected(page, IDC_SERIAL_PORT);
      ports = Items(page, IDC_SERIAL_PORT);
      timeout = Selected(page, IDC_SERIAL_TIMEOUT);
      enabled = IsWindowEnabled(GetDlgItem(page, IDC_SERIAL_PORT)) != FALSE;
      PressOk(sheet);
    });
    EXPECT_EQ(props::ShowSaiaSettingsSheet(nullptr, name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(port, "COM31");
  // Listed in ascending order; COM31 among whatever the prefix links.
  std::vector<int> numbers;
  // Skips the three letters of "COM" and compares numbers: as texts, "COM10" would sort before
  // "COM2".
  for (const std::string& p : ports) numbers.push_back(std::atoi(p.c_str() + 3));
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  EXPECT_NE(std::find(ports.begin(), ports.end(), "COM31"), ports.end());
  // The record holds 20000 ms, yet the list shows 30. OK then stores the shown choice, 30000 ms,
  // although the driver did not touch the list.
  EXPECT_EQ(timeout, "30");
  EXPECT_TRUE(enabled);
  // The working copy in memory holds the exact value, before the conversion to the store's units
  // that the next check has to allow for.
  EXPECT_EQ(props::SettingsCopy(wire::kTypeSaia)->bus.l4TimeoutMs, 30000u);
  // The store keeps the time-out in its own units, within one of 30 s.
  const wire::SetInitData& r = ReadBack(name);
  EXPECT_NEAR(static_cast<double>(r.bus.l4TimeoutMs), 30000.0, 100.0);
  // The port number counts from zero: 30 is shown as COM31 and goes back into the record as 30.
  EXPECT_EQ(r.bus.BoardNo, 30u);
}

// A device whose record asks for an open connection: the lists that choose
// its line stay disabled, shown as stored.
TEST_F(SettingsSheets, OpenConnectionDisablesTheSerialAndLibraryDeviceLists) {
  struct Case {
    std::uint32_t type;
    int (*show)(HWND, const char*, const char*);
    std::vector<int> lists;
  };
  const Case cases[] = {
      {wire::kTypeSaia, props::ShowSaiaSettingsSheet, {IDC_SERIAL_PORT, IDC_SERIAL_TIMEOUT}},
      {wire::kTypeTRL, props::ShowTRLSettingsSheet, {IDC_LIBDEVICE_NUMBER}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    for (const bool open : {true, false}) {
      SCOPED_TRACE(open ? "open connection" : "no open connection");
      const std::string name = MakeDevice(c.type, 3, {}, open);
      // Checks that the flag reached the record before the page is judged by it, so a fault in the
      // store does not look like one of the page.
      ASSERT_EQ((ReadBack(name).head.flags & wire::kFlagOpenConnection) != 0, open);
      const std::string caption = Caption("Open");
      std::vector<bool> enabled;
      std::vector<std::string> shown;
      {
        SheetDriver driver(caption, [&](HWND sheet) {
          const HWND page = CurrentPage(sheet);
          for (int id : c.lists) {
            enabled.push_back(IsWindowEnabled(GetDlgItem(page, id)) != FALSE);
            shown.push_back(Selected(page, id));
          }
          PressCancel(sheet);
        });
        EXPECT_EQ(c.show(nullptr, name.c_str(), caption.c_str()), 0);
        ASSERT_TRUE(driver.Join());
      }
      // One entry for each list, all with the same value: for the serial page with an open
      // connection that is {false, false}.
      EXPECT_EQ(enabled, std::vector<bool>(c.lists.size(), !open));
      // A disabled list must still have a selection: Selected returns an empty text when nothing
      // is chosen.
      for (const std::string& text : shown) EXPECT_FALSE(text.empty());
    }
  }
}

TEST_F(SettingsSheets, OptionsLanguageIsStoredOnlyAfterOk) {
  const std::string name = MakeDevice(wire::kTypeTvx, 2);
  const std::string caption = Caption("Options");
  // Builds the driver's steps for either ending. The inner lambda copies the flag, because the
  // outer call and its parameter are gone by the time the driver runs the steps.
  const auto chooseGerman = [](bool ok) {
    return [ok](HWND sheet) {
      SelectPage(sheet, kSecondPage);
      Click(CurrentPage(sheet), IDC_LANG_GERMAN);
      if (ok) {
        PressOk(sheet);
      } else {
        PressCancel(sheet);
      }
    };
  };
  {
    SheetDriver driver(caption, chooseGerman(false));
    EXPECT_EQ(props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str()), 0);
    ASSERT_TRUE(driver.Join());
  }
  HKEY key = nullptr;
  DWORD value = 0, size = sizeof value;
  // A missing key and a missing value both count as not stored. The chain stops at the first
  // failure, and the key is closed below only if it was opened.
  const bool storedOnCancel =
      RegOpenKeyExA(HKEY_CURRENT_USER, props::DisplayLanguageUserKey().c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS &&
      RegQueryValueExA(key, "Language", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS;
  if (key != nullptr) RegCloseKey(key);
  EXPECT_FALSE(storedOnCancel);
  {
    SheetDriver driver(caption, chooseGerman(true));
    EXPECT_EQ(props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
  }
  key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, props::DisplayLanguageUserKey().c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  // The size is both input and output of the query, so it is set again after the earlier call may
  // have changed it.
  size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(key, "Language", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(value, props::kLangGerman);
}

// A stored display language that is none of the three choices shows the
// first choice, and OK stores that choice.
TEST_F(SettingsSheets, OptionsStoredLanguageOutsideTheChoicesShowsTheFirstAndOkStoresIt) {
  constexpr DWORD kUnknownLanguage = 7;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, props::DisplayLanguageUserKey().c_str(), 0, nullptr, 0,
                            KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "Language", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kUnknownLanguage),
                           sizeof kUnknownLanguage),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // SetUp has already called this, but before the value 7 was written. It is called again so that
  // the module takes in the stored language.
  props::SetLanguageRes();
  const std::string name = MakeDevice(wire::kTypeTvx, 2);
  const std::string caption = Caption("Language");
  std::vector<UINT> checked;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      SelectPage(sheet, kSecondPage);
      const HWND page = CurrentPage(sheet);
      for (int id : {IDC_LANG_SIMATIC, IDC_LANG_GERMAN, IDC_LANG_ENGLISH}) {
        checked.push_back(IsDlgButtonChecked(page, id));
      }
      PressOk(sheet);
    });
    EXPECT_EQ(props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str()), 1);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(checked, (std::vector<UINT>{BST_CHECKED, BST_UNCHECKED, BST_UNCHECKED}));
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, props::DisplayLanguageUserKey().c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  // Starts at the unknown value 7, so a query that fails cannot pass for the expected 0.
  DWORD value = kUnknownLanguage, size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(key, "Language", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(value, 0u);
}

// A file of the scratch module folder with a write time of 01.02.2003
// 04:05:06 local time.
void PutDated(const std::string& path) {
  Touch(path);
  // The fields run year, month, day of week, day, then the time. SystemTimeToFileTime ignores the
  // day of week, so 0 will do although it need not match the date.
  SYSTEMTIME local{2003, 2, 0, 1, 4, 5, 6, 0};
  FILETIME localTime, utc;
  ASSERT_TRUE(SystemTimeToFileTime(&local, &localTime));
  // SetFileTime expects UTC. This conversion applies the time zone offset in force now, not that
  // of February 2003, so its inverse gives 04:05:06 back whatever the season.
  ASSERT_TRUE(LocalFileTimeToFileTime(&localTime, &utc));
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &utc));
  CloseHandle(file);
}

// Reads name and version of each row by message. The list control writes into buffers of this
// function, which works because the driver thread belongs to the same process. The map drops the
// row order, and a name listed twice leaves one entry.
std::map<std::string, std::string> VersionRows(HWND page) {
  const HWND list = GetDlgItem(page, IDC_VERSIONS);
  std::map<std::string, std::string> rows;
  const int n = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char name[MAX_PATH] = {}, version[64] = {};
    LVITEMA item{};
    item.iSubItem = 0;
    item.pszText = name;
    item.cchTextMax = sizeof name;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    // The same item structure serves for the second column: the row is given in the message's
    // first parameter, so only the sub-item and the buffer change.
    item.iSubItem = 1;
    item.pszText = version;
    item.cchTextMax = sizeof version;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    rows[name] = version;
  }
  return rows;
}

TEST_F(SettingsSheets, OptionsListShowsTheFamilysFilesWithVersionsAndDates) {
  const std::string& dir = folder_.Path();
  // The fixture has already put a copy of this library into the folder as the "B.dll" of the
  // family, which is why the expected rows name two libraries.
  ASSERT_TRUE(CopyInto(BinFolder() + "QZPlexonB.dll", dir + base_ + "L4.DLL"));
  PutDated(dir + base_ + "B.hlp");
  PutDated(dir + base_ + "B.cnt");
  // Carries the family's name but is missing from the expected rows: the list must leave it out.
  Touch(dir + base_ + ".ini");
  ScratchFolder engineering;
  ASSERT_TRUE(CreateDirectoryA((engineering.Path() + "bin").c_str(), nullptr));
  PutDated(engineering.Path() + "bin\\" + base_ + "A.hlp");
  const std::string name = MakeDevice(wire::kTypeTvx, 2);
  const std::string caption = Caption("Versions");
  // Opens a fresh sheet for each reading, so the list is built under the environment variable's
  // value at that moment. Cancel leaves the record alone.
  const auto showRows = [&](std::map<std::string, std::string>& rows) {
    SheetDriver driver(caption, [&](HWND sheet) {
      SelectPage(sheet, kSecondPage);
      rows = VersionRows(CurrentPage(sheet));
      PressCancel(sheet);
    });
    EXPECT_EQ(props::ShowTvxSettingsSheet(nullptr, name.c_str(), caption.c_str()), 0);
    EXPECT_TRUE(driver.Join());
  };

  // The engineering folder's bin folder is listed too (64-bit flag set).
  SetEnvironmentVariableA("Simatic_OAM", engineering.Path().c_str());
  std::map<std::string, std::string> rows;
  showRows(rows);
  const std::map<std::string, std::string> expected = {
      {base_ + "B.dll", "3.5.0.1"},
      {base_ + "L4.DLL", "3.5.0.1"},
      {base_ + "B.hlp", "01.02.2003  04:05:06"},
      {base_ + "B.cnt", "01.02.2003  04:05:06"},
      {base_ + "A.hlp", "01.02.2003  04:05:06"},
  };
  EXPECT_EQ(rows, expected);

  // A value whose bin folder would pass MAX_PATH is skipped, never cut.
  SetEnvironmentVariableA("Simatic_OAM", std::string(259, 'c').c_str());
  showRows(rows);
  // The variable belongs to the whole process and would reach later tests. Between setting and
  // removing it there are only EXPECT checks, which do not leave the test early.
  SetEnvironmentVariableA("Simatic_OAM", nullptr);
  EXPECT_EQ(rows.size(), expected.size() - 1);
  EXPECT_EQ(rows.count(base_ + "A.hlp"), 0u);
}

TEST_F(SettingsSheets, HelpButtonAndF1ReachTheHelpWithContextAndTable) {
  const std::string name = MakeDevice(wire::kTypeTRL, 1);
  const std::string caption = Caption("Help");
  HelpCall button, f1;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(IDHELP, BN_CLICKED), 0);
      // Copied at once, because the F1 request below overwrites the same global record. The
      // message was sent, so the handler has finished by now.
      button = g_Help;
      const HWND page = CurrentPage(sheet);
      // Filled in by hand, as Windows does it when F1 is pressed with the focus on the control.
      HELPINFO info{};
      info.cbSize = sizeof info;
      info.iContextType = HELPINFO_WINDOW;
      info.iCtrlId = IDC_LIBDEVICE_NUMBER;
      info.hItemHandle = GetDlgItem(page, IDC_LIBDEVICE_NUMBER);
      SendMessageA(page, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
      f1 = g_Help;
      PressCancel(sheet);
    });
    EXPECT_EQ(props::ShowTRLSettingsSheet(nullptr, name.c_str(), caption.c_str()), 0);
    ASSERT_TRUE(driver.Join());
  }
  EXPECT_EQ(button.command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(button.data, 65753u);
  EXPECT_EQ(f1.command, static_cast<UINT>(HELP_WM_HELP));
  // For HELP_WM_HELP the data is a table of pairs, control id and context id, closed by two zeros.
  // Here one pair is expected: 2187 with 131072 + 2187 = 133259. It is read after the sheet has
  // closed, so it must outlive the sheet.
  const auto* table = reinterpret_cast<const std::uint32_t*>(f1.data);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0], 2187u);
  EXPECT_EQ(table[1], 0x20000u + 2187u);
  EXPECT_EQ(table[2], 0u);
  EXPECT_EQ(table[3], 0u);
}

// Keeps the low 32 bits, as the trace lines do with handles and pointers: 0x7FFE12345678 becomes
// "12345678" and 0x1A becomes "0000001A".
std::string Hex8(std::uintptr_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

// The help handlers trace the window, the context or the help request, with
// the sheet type's device mask (1 << type) and the pages' module mask 2; the
// options page traces with mask 2 in every sheet.
TEST_F(SettingsSheets, HelpTracesNameTheWindowAndTheContextWithTheTypesMasks) {
  testkit::TraceCapture trace;
  ASSERT_TRUE(trace.On());
  const std::string name = MakeDevice(wire::kTypeSaia, 1);
  const std::string caption = Caption("HelpTrace");
  HWND page = nullptr, control = nullptr, options = nullptr;
  // Declared outside the driver's steps because its address appears in the trace and is compared
  // after the sheet has closed. Of the window handles, too, only the values are used then.
  HELPINFO info{};
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      page = CurrentPage(sheet);
      SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(IDHELP, BN_CLICKED), 0);
      control = GetDlgItem(page, IDC_SERIAL_PORT);
      info.cbSize = sizeof info;
      info.iContextType = HELPINFO_WINDOW;
      info.iCtrlId = IDC_SERIAL_PORT;
      info.hItemHandle = control;
      SendMessageA(page, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
      SelectPage(sheet, 1);
      options = CurrentPage(sheet);
      SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(IDHELP, BN_CLICKED), 0);
      PressCancel(sheet);
    });
    EXPECT_EQ(props::ShowSaiaSettingsSheet(nullptr, name.c_str(), caption.c_str()), 0);
    ASSERT_TRUE(driver.Join());
  }
  const std::string masks = "dev=00000200 mod=00000002 lvl=00000001 | ";
  // The expected lines can be built only after the run, since they contain the handles that the
  // driver noted.
  const std::string click = masks + "OnClickHelp: hDlg=" + Hex8(reinterpret_cast<std::uintptr_t>(page)) +
                            ", dwData=000100DA";
  const std::string context = masks + "OnContextHelp: hDlg=" + Hex8(reinterpret_cast<std::uintptr_t>(page)) +
                              ", wParam=00000000, lParam=" + Hex8(reinterpret_cast<std::uintptr_t>(&info)) +
                              ", hItemHandle=" + Hex8(reinterpret_cast<std::uintptr_t>(control));
  const std::string optionsClick = "dev=00000002 mod=00000002 lvl=00000001 | OnClickHelp: hDlg=" +
                                   Hex8(reinterpret_cast<std::uintptr_t>(options)) + ", dwData=000100DC";
  std::vector<std::string> help;
  for (const std::string& line : trace.RawLines()) {
    // "Help: " matches both OnClickHelp and OnContextHelp. Each line is kept from "dev=" on, so
    // whatever the trace puts before it does not matter.
    if (line.find("Help: ") != std::string::npos) help.push_back(line.substr(line.find("dev=")));
  }
  // Comparing the whole list also checks the order and that there are three help lines and no
  // more.
  EXPECT_EQ(help, (std::vector<std::string>{click, context, optionsClick}));
}

}  // namespace
