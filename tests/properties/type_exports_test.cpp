// The per-type exports of the properties DLL as the PG/PC interface's
// settings tool, rundll32 and the installer call them: the family copy
// QZPlexon02_x64X.dll loaded by path, the prefix's registry read back
// through the Win32 calls, the lines through the trace stand-in. On a 64-bit
// OS only the PROFIBUS board registers.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "properties/records/set_init_data.h"
#include "props_test_support.h"
#include "standins/pgpc/pgpc.h"
#include "tests/properties/records/registry_tree.h"
#include "tests/support/trace_capture.h"

namespace {

using namespace props_test;
using recordstest::KeyValues;
using recordstest::RegTree;
using recordstest::kHklmDefaults;
using recordstest::kHklmDeviceIds;
using recordstest::kHklmDlls;
using recordstest::kHklmLogDevices;
using recordstest::kHklmServices;

const char kFamilyDll[] = "QZPlexon02_x64X.dll";
const char kFamilyResources[] = "QZPlexon02_x64B.dll";
// Limit for one rundll32 run; a process still running after it is terminated.
constexpr DWORD kProcessWaitMs = 60000;

// What the tests expect of one type: type picks its block of registration texts, word goes into
// the names of its exports and trace lines, and diag says whether a Diag export exists.
struct TypeRow {
  std::uint32_t type;
  const char* word;
  bool diag;
  const char* create64;  // null: registers on a 64-bit OS too
  const char* delete64;
};
// The trace endings are compared to the character, so their differences in brackets and wording
// matter. The type numbers have gaps (5 is followed by 8), so a row is found through Row() and not
// by index.
const TypeRow kTypes[] = {
    {1, "ZV", true, "beendet (64-Bit OS)", "beendet (64-Bit OS)"},
    {2, "ZVPro", true, "beendet 64-Bit OS", "64-Bit OS"},
    {3, "ZVUsb", true, "beendet (64-Bit OS)", "beendet (64-Bit OS)"},
    {4, "Tvx", false, "beendet (64-Bit OS)", "beendet (64-Bit OS)"},
    {5, "PrB", true, nullptr, nullptr},
    {8, "TRL", false, "beendet 64-Bit OS", "64-Bit OS"},
    {9, "Saia", false, "beendet 64-Bit OS", "64-Bit OS"},
};

using CreateFn = void(CALLBACK*)(HWND, HINSTANCE, LPSTR, int);
using InstallFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, HWND);
using DeinstallFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, HWND, LPCSTR);
using SheetFn = int(WINAPI*)(HWND, LPCSTR, LPCSTR);
using DataFn = std::int32_t(WINAPI*)(const char*, wire::SetInitData*);

template <typename Fn>
Fn ProcAs(FARPROC proc) {
  // The step through void (*)() keeps GCC from warning about a cast between unlike function types.
  // Nothing checks the signature: Fn must match the export, calling convention included.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

class TypeExports : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(pgpc::CreateRegistrationKeys());
    // A record written through the DLL stores the display language for the
    // user: the family's key goes again at the end unless it was there.
    HKEY language = nullptr;
    hadLanguageKey_ = RegOpenKeyExA(HKEY_CURRENT_USER, kLanguageKey, 0, KEY_READ, &language) == ERROR_SUCCESS;
    if (hadLanguageKey_) RegCloseKey(language);
    // Read before the next line replaces it, so that TearDown can put it back.
    savedData_ = Env(pgpc::kDataFolderVariable);
    SetEnvironmentVariableA(pgpc::kDataFolderVariable, data_.Path().c_str());
    trace_ = std::make_unique<testkit::TraceCapture>();
    // The data folder variable and the trace capture are set up before the load, so both are in
    // place for whatever the DLL does from then on.
    dll_ = LoadLibraryA((BinFolder() + kFamilyDll).c_str());
    ASSERT_NE(dll_, nullptr);
    // Also cleans at the start, because a run that was broken off may have left keys behind that
    // would spoil the comparisons.
    CleanRegistrations();
  }
  // googletest calls this even when an ASSERT in SetUp failed, so dll_ may still be null here.
  void TearDown() override {
    CleanRegistrations();
    if (dll_ != nullptr) FreeLibrary(dll_);
    trace_.reset();
    if (!hadLanguageKey_) DeleteKeyTree(HKEY_CURRENT_USER, kLanguageKey);
    // Env gives an empty string for a variable that is not set; passing null then removes the
    // variable instead of leaving an empty one.
    SetEnvironmentVariableA(pgpc::kDataFolderVariable, savedData_.empty() ? nullptr : savedData_.c_str());
  }

  static std::string Env(const char* name) {
    char value[MAX_PATH] = {};
    // The call returns 0 for an unset variable and the needed size when the buffer is too small;
    // the check below turns both into an empty string.
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
  }

  // Registration texts of the English resource library, "?" as empty.
  std::string Text(const TypeRow& row, std::uint32_t slot) const {
    char text[256] = {};
    // Each type has a block of 50 string ids starting at 1000: type 5 begins at 1000 + 50 * 4 =
    // 1200, so its slot 13 is string 1213. A missing string gives 0 characters and thus an empty
    // text.
    const int n = LoadStringA(resources_.get(), 1000 + 50 * (row.type - 1) + slot, text, sizeof text);
    const std::string s(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    return s == "?" ? std::string() : s;
  }
  // Slots 13 to 15 name the type's logical devices; empty ones are left out, so a type may have
  // fewer than three.
  std::vector<std::string> Devices(const TypeRow& row) const {
    std::vector<std::string> d;
    for (std::uint32_t slot : {13u, 14u, 15u}) {
      const std::string name = Text(row, slot);
      if (!name.empty()) d.push_back(name);
    }
    return d;
  }

  template <typename Fn>
  Fn Export(const TypeRow& row, const char* operation) const {
    // For example "PrB" and "Create" give OrvixPlexonPrBCreate. The caller chooses Fn to suit the
    // operation.
    const std::string name = std::string("OrvixPlexon") + row.word + operation;
    Fn fn = ProcAs<Fn>(GetProcAddress(dll_, name.c_str()));
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }

  // The keys every registration of the type can touch, read back.
  RegTree Dump(const TypeRow& row) const {
    // Slot 0 is the id that names the keys under the device ids and the DLLs, slot 11 names the
    // service, and each device name has a key under the defaults and the log devices.
    // CleanRegistrations deletes the same set, so a key added to one belongs in the other too.
    RegTree tree;
    recordstest::DumpKey(kHklmDeviceIds + "\\" + Text(row, 0), tree);
    recordstest::DumpKey(kHklmDlls + "\\" + Text(row, 0), tree);
    recordstest::DumpKey(kHklmServices + "\\" + Text(row, 11), tree);
    for (const std::string& name : Devices(row)) {
      recordstest::DumpKey(kHklmDefaults + "\\" + name, tree);
      recordstest::DumpKey(kHklmLogDevices + "\\" + name, tree);
    }
    return tree;
  }

  void CleanRegistrations() const {
    for (const TypeRow& row : kTypes) {
      // With an empty id the paths below would end at the parent key, and the delete would be
      // aimed at everything registered there, not just this type.
      if (Text(row, 0).empty()) continue;
      DeleteKeyTree(HKEY_LOCAL_MACHINE, kHklmDeviceIds + "\\" + Text(row, 0));
      DeleteKeyTree(HKEY_LOCAL_MACHINE, kHklmDlls + "\\" + Text(row, 0));
      DeleteKeyTree(HKEY_LOCAL_MACHINE, kHklmServices + "\\" + Text(row, 11));
      for (const std::string& name : Devices(row)) {
        DeleteKeyTree(HKEY_LOCAL_MACHINE, kHklmDefaults + "\\" + name);
        DeleteKeyTree(HKEY_LOCAL_MACHINE, kHklmLogDevices + "\\" + name);
      }
    }
  }

  // Compares whole lines, so "Create: beendet" is not found in "Create: beendet (64-Bit OS)". The
  // tests rely on this to tell a finished run from an early return.
  bool HasLine(const std::string& text) const {
    const auto lines = trace_->Lines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  // rundll32 of the prefix with the family copy and an entry; its exit code.
  static DWORD RunDll32(const char* entry) {
    char system[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryA(system, MAX_PATH);
    std::string command = std::string(system, n) + "\\rundll32.exe " + BinFolder() + kFamilyDll + "," + entry;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessA takes a non-const command line, hence data() of a string that can be written
    // to.
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      return static_cast<DWORD>(-1);
    }
    // -1 stands for a process that did not start and -2 for one that did not end in time, so a
    // failed comparison with 0 shows which it was.
    DWORD code = static_cast<DWORD>(-2);
    if (WaitForSingleObject(process.hProcess, kProcessWaitMs) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process.hProcess, &code);
    } else {
      TerminateProcess(process.hProcess, code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
  }

  // A communication-library device in the XML store, for a sheet.
  static pgpc::LogDevice MakeTrlDevice(const std::string& prefix) {
    pgpc::LogDevice device;
    // The process id in the name keeps runs at the same time from sharing a device.
    device.name = prefix + std::to_string(GetCurrentProcessId());
    device.type = wire::kTypeTRL;
    // Must differ from the address the sheet test chooses (12), or a sheet that writes nothing
    // would go unnoticed.
    device.tsAdr = 4;
    std::string error;
    EXPECT_TRUE(pgpc::CreateLogDevice(device, pgpc::Store::Xml, &error)) << error;
    return device;
  }

  static const TypeRow& Row(std::uint32_t type) {
    // The result of the search is used unchecked, so the type must have a row in kTypes.
    return *std::find_if(std::begin(kTypes), std::end(kTypes), [type](const TypeRow& r) { return r.type == type; });
  }

  static constexpr char kLanguageKey[] = "Software\\KORVALINDE\\QZPlexon02_x64";
  ScratchFolder data_;
  std::string savedData_;
  bool hadLanguageKey_ = false;
  // Initialized with the fixture and therefore before SetUp, whose CleanRegistrations already
  // reads the texts; it also outlives TearDown, which reads them again.
  DataFile resources_{BinFolder() + kFamilyResources};
  std::unique_ptr<testkit::TraceCapture> trace_;
  HMODULE dll_ = nullptr;
};

TEST_F(TypeExports, OnA64BitOsEveryCreateAndDeleteButTheBoardsReturnsAtOnce) {
  for (const TypeRow& row : kTypes) {
    // A null create64 marks the board, which does register on a 64-bit OS and has its own test.
    if (row.create64 == nullptr) continue;
    SCOPED_TRACE(row.word);
    // A registration of an earlier install, which Delete must leave.
    ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kHklmDeviceIds + "\\" + Text(row, 0), "Class", "Sinec"));
    // Taken after the old registration is planted, so equal trees show both that Create added
    // nothing and that Delete removed nothing.
    const RegTree before = Dump(row);
    Export<CreateFn>(row, "Create")(nullptr, nullptr, const_cast<LPSTR>("cmd"), SW_SHOWNORMAL);
    EXPECT_EQ(Dump(row), before);
    Export<CreateFn>(row, "Delete")(nullptr, nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL);
    EXPECT_EQ(Dump(row), before);
    const std::string name = std::string("OrvixPlexon") + row.word;
    // Null handles print as eight zeros, and SW_SHOWNORMAL is 1, hence CmdShow=1.
    EXPECT_TRUE(HasLine(name + "Create: HWND=00000000, Instance=00000000, CmdLine=cmd CmdShow=1"));
    EXPECT_TRUE(HasLine(name + "Create: " + row.create64));
    EXPECT_TRUE(HasLine(name + "Delete: " + row.delete64));
    // The bare "beendet" is what a Create that ran to its end writes, as the board's test shows;
    // here it must be missing.
    EXPECT_FALSE(HasLine(name + "Create: beendet"));
  }
}

TEST_F(TypeExports, TheBoardRegistersAndIsRemovedAlsoThroughRundll32) {
  const TypeRow& board = Row(wire::kTypePrB);
  const std::string id = Text(board, 0);
  // Stops the test if the text cannot be read: with an empty id the key paths below would name the
  // parent keys.
  ASSERT_EQ(id, "*SIEQZ05");
  // Each round ends with a Delete that leaves the tree empty, so the values found in the second
  // round can only come from the rundll32 process.
  for (bool throughRundll32 : {false, true}) {
    SCOPED_TRACE(throughRundll32 ? "rundll32" : "in process");
    if (throughRundll32) {
      // The exit code tells only that the process started and ended in time; the registry checks
      // below show what it did.
      ASSERT_EQ(RunDll32("OrvixPlexonPrBCreate"), 0u);
    } else {
      Export<CreateFn>(board, "Create")(nullptr, nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL);
    }
    // The 64-bit build registers as on Windows 7.
    const KeyValues values = recordstest::OwnValues(kHklmDeviceIds + "\\" + id);
    // at() throws when a value is missing, so an absent value fails the test instead of being
    // compared as an empty text.
    EXPECT_EQ(values.at("StillInstallable"), "NO");
    EXPECT_EQ(values.at("HardwareID"), id);
    EXPECT_EQ(values.at("NT_PrimaryDriver"), "QZPlexon02_x64L4.dll");
    EXPECT_TRUE(recordstest::KeyExists(kHklmDlls + "\\" + id));
    for (const std::string& name : Devices(board)) {
      EXPECT_EQ(recordstest::OwnValues(kHklmDefaults + "\\" + name).at("DeviceID"), id) << name;
      EXPECT_EQ(recordstest::OwnValues(kHklmDefaults + "\\" + name + "\\NDi").at("DefLogDevice"), name);
      EXPECT_EQ(recordstest::OwnValues(kHklmLogDevices + "\\" + name).at("HardwareID"), id) << name;
    }
    EXPECT_TRUE(HasLine("OrvixPlexonPrBCreate: beendet"));

    if (throughRundll32) {
      ASSERT_EQ(RunDll32("OrvixPlexonPrBDelete"), 0u);
    } else {
      Export<CreateFn>(board, "Delete")(nullptr, nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL);
    }
    EXPECT_EQ(Dump(board), RegTree{});
    // Only Delete was called, yet the line is Deinstall's: Delete does its work through that
    // entry.
    EXPECT_TRUE(HasLine("OrvixPlexonPrBDeinstall: Mit 1 beendet"));
  }
}

TEST_F(TypeExports, InstallAndDeinstallOfEachType) {
  for (const TypeRow& row : kTypes) {
    SCOPED_TRACE(row.word);
    const std::string id = Text(row, 0);
    const std::string service = kHklmServices + "\\" + Text(row, 11);
    // An id that is not the type's own is refused, and the refusal must come before any key is
    // written.
    EXPECT_EQ(Export<InstallFn>(row, "Install")("hw", "*SIEQZ00", "A", nullptr), FALSE);
    EXPECT_FALSE(recordstest::KeyExists(service));
    EXPECT_EQ(Export<InstallFn>(row, "Install")("hw", id.c_str(), "A", nullptr), TRUE);
    RegTree tree;
    recordstest::DumpKey(service, tree);
    // The whole tree is compared, so an extra key or value fails as well. The service key itself
    // appears with an empty set of values.
    EXPECT_EQ(tree, (RegTree{{service, {}},
                             {service + "\\Enum", {{"Count", "dword:1"}, {"NextInstance", "dword:1"}}},
                             {service + "\\Ndi", {{"BoardMap", "1"}}}}));
    const std::string name = std::string("OrvixPlexon") + row.word;
    EXPECT_TRUE(HasLine(name + "Install: Mit 1 beendet"));
    EXPECT_EQ(Export<DeinstallFn>(row, "Deinstall")("", id.c_str(), "", nullptr, ""), TRUE);
    EXPECT_FALSE(recordstest::KeyExists(service));
    // Removing a service that is already gone still counts as success, and the other texts may be
    // null. Only the id is required, as the next call shows.
    EXPECT_EQ(Export<DeinstallFn>(row, "Deinstall")(nullptr, id.c_str(), nullptr, nullptr, nullptr), TRUE);
    EXPECT_EQ(Export<DeinstallFn>(row, "Deinstall")(nullptr, nullptr, nullptr, nullptr, nullptr), FALSE);
  }
}

// The installer's carrying over of a record: no window, the record read and
// written back as it was.
TEST_F(TypeExports, UsbSettingsWithoutWindowWritesTheRecordBackUnchanged) {
  pgpc::LogDevice device;
  device.name = "ZuvTest settings " + std::to_string(GetCurrentProcessId());
  device.type = wire::kTypeZVUsb;
  device.cpType = "PPI";
  device.tsAdr = 7;
  std::string error;
  ASSERT_TRUE(pgpc::CreateLogDevice(device, pgpc::Store::Xml, &error)) << error;

  auto read = ProcAs<DataFn>(GetProcAddress(dll_, "OrvixPlexonReadData"));
  ASSERT_NE(read, nullptr);
  std::vector<std::uint8_t> before(wire::kLargestSize), after(wire::kLargestSize);
  auto* b = reinterpret_cast<wire::SetInitData*>(before.data());
  auto* a = reinterpret_cast<wire::SetInitData*>(after.data());
  // The caller states the size of its buffer in the head before the read; both buffers have room
  // for the largest record.
  b->head.size = wire::kLargestSize;
  a->head.size = wire::kLargestSize;
  ASSERT_EQ(read(device.name.c_str(), b), 0);

  const TypeRow& usb = Row(wire::kTypeZVUsb);
  // The null window is not what keeps the sheet away by itself: the TRL sheet test below passes
  // null too and gets its sheet.
  EXPECT_EQ(Export<SheetFn>(usb, "Settings")(nullptr, device.name.c_str(), "Daten übernehmen ..."), 1);
  ASSERT_EQ(read(device.name.c_str(), a), 0);
  // Covers the first kBusSize bytes of the record, head included, and not the rest of the larger
  // buffers.
  EXPECT_EQ(std::memcmp(before.data(), after.data(), wire::kBusSize), 0);
  // Two equally empty records would also compare equal; the 7 given to the device shows that its
  // data really was read.
  EXPECT_EQ(a->bus.TS_ADR, 7);
  EXPECT_TRUE(HasLine("OrvixPlexonZVUsbSettings: Mit 1 beendet"));

  const std::string missing = device.name + " missing";
  EXPECT_EQ(Export<SheetFn>(usb, "Settings")(nullptr, missing.c_str(), "Daten übernehmen ..."), 0);
  EXPECT_TRUE(HasLine("OrvixPlexonZVUsbSettings: Mit 0 beendet"));
  pgpc::DeleteLogDevice(device.name, pgpc::Store::Xml);
}

// The family DLL's Settings export shows the type's sheet and writes the
// record after OK.
TEST_F(TypeExports, SettingsExportShowsTheSheetAndWritesAfterOk) {
  const pgpc::LogDevice device = MakeTrlDevice("ZuvTest sheet ");
  const std::string caption = "ZuvTest Settings " + std::to_string(GetCurrentProcessId());
  constexpr int kLibDeviceList = 2187;
  // Serves as the index in the list and as the address expected in the record, so the list's
  // entries must count up from address 0.
  constexpr WPARAM kChosen = 12;
  {
    // Settings returns only when its sheet is closed, so the driver has to be waiting for the
    // caption before the call is made.
    SheetDriver driver(caption, [&](HWND sheet) {
      const HWND page = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
      const HWND list = GetDlgItem(page, kLibDeviceList);
      SendMessageA(list, CB_SETCURSEL, kChosen, 0);
      // CB_SETCURSEL changes the selection without notifying the parent, so the notice a user's
      // choice would cause is sent by hand; otherwise the page would not learn of the new entry.
      SendMessageA(page, WM_COMMAND, MAKEWPARAM(kLibDeviceList, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
      PressOk(sheet);
    });
    EXPECT_EQ(Export<SheetFn>(Row(wire::kTypeTRL), "Settings")(nullptr, device.name.c_str(), caption.c_str()), 1);
    EXPECT_TRUE(driver.Join());
  }
  EXPECT_TRUE(HasLine("OrvixPlexonTRLSettings: Mit 1 beendet"));
  auto read = ProcAs<DataFn>(GetProcAddress(dll_, "OrvixPlexonReadData"));
  ASSERT_NE(read, nullptr);
  std::vector<std::uint8_t> bytes(wire::kLargestSize);
  auto* r = reinterpret_cast<wire::SetInitData*>(bytes.data());
  r->head.size = wire::kLargestSize;
  ASSERT_EQ(read(device.name.c_str(), r), 0);
  EXPECT_EQ(r->bus.TS_ADR, kChosen);
  pgpc::DeleteLogDevice(device.name, pgpc::Store::Xml);
}

// A sheet left with OK whose record cannot be written answers 0: the
// device's file became a folder while the sheet was open.
TEST_F(TypeExports, SettingsExportWhoseWriteFailsAfterOkAnswersZero) {
  const pgpc::LogDevice device = MakeTrlDevice("ZuvTest unwritable ");
  const std::string file = pgpc::LogDeviceFilePath(device.name);
  // The device must really be a file at this path, or the swap in the callback would have nothing
  // to delete.
  ASSERT_NE(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES) << file;
  const std::string caption = "ZuvTest Unwritable " + std::to_string(GetCurrentProcessId());
  bool replaced = false;
  {
    SheetDriver driver(caption, [&](HWND sheet) {
      // Runs while the sheet is open: the record has been read by then, and the write after OK
      // meets a folder of the same name. The result is kept and checked after the sheet is gone.
      replaced = DeleteFileA(file.c_str()) != FALSE && CreateDirectoryA(file.c_str(), nullptr) != FALSE;
      PressOk(sheet);
    });
    EXPECT_EQ(Export<SheetFn>(Row(wire::kTypeTRL), "Settings")(nullptr, device.name.c_str(), caption.c_str()), 0);
    EXPECT_TRUE(driver.Join());
  }
  EXPECT_TRUE(replaced);
  EXPECT_TRUE(HasLine("OrvixPlexonTRLSettings: Mit 0 beendet"));
  // The path is a folder now, which DeleteFile cannot remove, so it is taken away before the
  // device is deleted.
  RemoveDirectoryA(file.c_str());
  pgpc::DeleteLogDevice(device.name, pgpc::Store::Xml);
}

// Diagnosis sheets not part of this DLL yet answer as a sheet that cannot be made;
// the lite adapter has no diagnosis at all.
TEST_F(TypeExports, DiagOfTheLiteAdapterAndOfAnUnreadableDeviceShowNoSheet) {
  // Diag takes the title first and the device second, the reverse of Settings, as the trace line
  // below shows. Both fit SheetFn because both arguments are plain strings, so the compiler will
  // not notice a swap.
  EXPECT_EQ(Export<SheetFn>(Row(wire::kTypeZV), "Diag")(nullptr, "Title", "Device"), 0);
  EXPECT_TRUE(HasLine("OrvixPlexonZVDiag: HWND=00000000 RegKey=Device Title=Title"));
  EXPECT_TRUE(HasLine("OrvixPlexonZVDiag: Mit 0 beendet"));
  {
    // The PRO family's diagnosis reads the device's record first.
    MessageBoxWatcher box("Error");
    EXPECT_EQ(Export<SheetFn>(Row(wire::kTypeZVPro), "Diag")(nullptr, "Title", "Device"), 0);
    EXPECT_TRUE(box.Stop());
    EXPECT_NE(box.Text().find("Diagnosis not possible!"), std::string::npos) << box.Text();
  }
  // A settings sheet whose record cannot be read is not shown; a message
  // says why.
  {
    MessageBoxWatcher box("Error");
    EXPECT_EQ(Export<SheetFn>(Row(wire::kTypeTvx), "Settings")(nullptr, "Device", "Title"), 0);
    EXPECT_TRUE(box.Stop());
    EXPECT_NE(box.Text().find("\"Device\" cannot be opened"), std::string::npos) << box.Text();
  }
  // No sheet was shown: this thread owns no window.
  bool anyWindow = false;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND, LPARAM found) -> BOOL {
        *reinterpret_cast<bool*>(found) = true;
        // One window is enough for the answer, so the enumeration ends at the first.
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&anyWindow));
  EXPECT_FALSE(anyWindow);
  for (const TypeRow& row : kTypes) {
    const std::string name = std::string("OrvixPlexon") + row.word + "Diag";
    // Asks for the address directly, because Export() would report a failure for the types that
    // rightly have no Diag.
    EXPECT_EQ(GetProcAddress(dll_, name.c_str()) != nullptr, row.diag) << name;
  }
}

}  // namespace
