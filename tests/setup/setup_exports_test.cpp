// The setup helper's exports as the installer reaches them: the library
// loaded by path, each export looked up by name and called on this (wine)
// machine: registry value, logical-device folder, rundll32 holding a
// stand-in applet, present devices.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dynlib.h"
#include "platform/export.h"
#include "platform/module.h"
#include "tests/support/eventually.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

using UsbDeviceIsPluggedInFn = int(PLATFORM_STDCALL*)(const char*);
using DoesProcessReferenceModuleFn = int(PLATFORM_STDCALL*)(std::uint32_t, const char*);
using DoesProcessWithModuleExistFn = int(PLATFORM_STDCALL*)(const char*, const char*);
using CheckFullPathFn = bool(PLATFORM_STDCALL*)(const char*);

// Spelled for reg.exe, with the root as a prefix and the 32-bit branch of the registry named
// outright.
constexpr char kVersionKey[] =
    "HKLM\\SOFTWARE\\Wow6432Node\\Siemens\\Automation\\_InstalledSW\\TIAP13\\EditionMain";
constexpr DWORD kProcessLimitMs = 30000;
constexpr std::chrono::milliseconds kProcessPoll{20};

std::string SystemProgram(const char* name) {
  char folder[MAX_PATH];
  // The returned length leaves out the terminator, so it is the string's length.
  const UINT n = ::GetSystemDirectoryA(folder, MAX_PATH);
  return std::string(folder, n) + "\\" + name;
}

// A started program; ended (bounded wait) and closed at the end.
class Child {
 public:
  // Taken by value because CreateProcessA wants a writable buffer. With no separate program name
  // the first word of the line is the program, so callers quote paths that may hold spaces.
  explicit Child(std::string commandLine) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    started_ = ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, &startup, &info_) != FALSE;
  }
  // When nothing was started there are no handles to close. After a successful Wait the process
  // handle stays signalled, so the wait here returns at once.
  ~Child() {
    if (!started_) return;
    if (::WaitForSingleObject(info_.hProcess, kProcessLimitMs) != WAIT_OBJECT_0) {
      ::TerminateProcess(info_.hProcess, 1);
    }
    ::CloseHandle(info_.hThread);
    ::CloseHandle(info_.hProcess);
  }
  // A copy would close the same two handles a second time.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return started_; }
  std::uint32_t id() const { return info_.dwProcessId; }
  // The exit code, or -1 when it did not end in time.
  long Wait() {
    if (!started_ || ::WaitForSingleObject(info_.hProcess, kProcessLimitMs) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<long>(code);
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_{};
};

// The temporary lives until Wait has returned and then closes its handles. A program that outlasts
// the limit is waited for once more in the destructor before it is ended, so a call can take twice
// kProcessLimitMs.
long Run(const std::string& commandLine) { return Child(commandLine).Wait(); }

// The text goes unquoted into the command line, so it must not hold spaces. A failed assertion
// leaves only this function; the calling test goes on. The /f switch overwrites without a prompt
// that would block.
void SetVersion(const std::string& text) {
  ASSERT_EQ(Run("\"" + SystemProgram("reg.exe") + "\" add \"" + kVersionKey +
                "\" /v TechnVersion /t REG_SZ /d " + text + " /f"),
            0);
}

// The result is ignored because reg.exe fails on a missing key, which is normal here: TearDown
// also runs after tests that set no version.
void DeleteVersionKey() { Run("\"" + SystemProgram("reg.exe") + "\" delete \"" + kVersionKey + "\" /f"); }

class SetupExports : public testing::Test {
 protected:
  // Runs once for all tests of the suite. If loading fails the pointers stay null, and SetUp then
  // fails each test before one of them is called.
  static void SetUpTestSuite() {
    lib_ = platform::LoadLibraryByPath(platform::CurrentModuleFolder() + "\\kvsetuphelper.dll");
    if (lib_ == nullptr) return;
    usb_ = reinterpret_cast<UsbDeviceIsPluggedInFn>(platform::FindSymbol(lib_, "usb_device_is_plugged_in"));
    reference_ = reinterpret_cast<DoesProcessReferenceModuleFn>(
        platform::FindSymbol(lib_, "does_process_reference_module"));
    exist_ = reinterpret_cast<DoesProcessWithModuleExistFn>(
        platform::FindSymbol(lib_, "does_process_with_module_exist"));
    fullPath_ = reinterpret_cast<CheckFullPathFn>(
        platform::FindSymbol(lib_, "check_if_log_device_needs_full_path"));
  }
  static void TearDownTestSuite() {
    if (lib_ != nullptr) platform::FreeLibraryHandle(lib_);
    lib_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(lib_, nullptr);
    ASSERT_TRUE(usb_ && reference_ && exist_ && fullPath_);
    // The process id keeps simultaneous runs apart. Leftovers of an earlier process with the same
    // id are cleared first, since create_directory returns false for a folder that exists.
    dir_ = fs::temp_directory_path() / ("zuvsetup-exports-" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(dir_);
    ASSERT_TRUE(fs::create_directory(dir_));
  }
  void TearDown() override {
    // The key belongs to the machine, not to the test, so a version left behind would decide in
    // the next test.
    DeleteVersionKey();
    std::error_code ec;
    // The overload with an error code keeps a file still in use from throwing out of the teardown.
    fs::remove_all(dir_, ec);
  }
  void CopyFixture(const char* name) {
    fs::copy_file(fs::path(testpaths::kSetupFixtures) / "logdevice" / name, dir_ / name);
  }

  // Static because SetUpTestSuite has no test object; dir_ below is new for each test.
  static platform::LibHandle lib_;
  static UsbDeviceIsPluggedInFn usb_;
  static DoesProcessReferenceModuleFn reference_;
  static DoesProcessWithModuleExistFn exist_;
  static CheckFullPathFn fullPath_;
  fs::path dir_;
};

platform::LibHandle SetupExports::lib_ = nullptr;
UsbDeviceIsPluggedInFn SetupExports::usb_ = nullptr;
DoesProcessReferenceModuleFn SetupExports::reference_ = nullptr;
DoesProcessWithModuleExistFn SetupExports::exist_ = nullptr;
CheckFullPathFn SetupExports::fullPath_ = nullptr;

TEST_F(SetupExports, VersionDecidesWhenNoFileDoes) {
  const std::string folder = dir_.string();
  // The judge finds this file Undecided, so every answer below comes from the version or its
  // absence.
  CopyFixture("id_sieqz_upper.xml");
  SetVersion("V13.0.2.0");
  EXPECT_FALSE(fullPath_(folder.c_str()));
  // The trailing backslash gives a doubled separator in the search path, which must not change the
  // answer.
  EXPECT_FALSE(fullPath_((folder + "\\").c_str()));
  SetVersion("V13.0.1.4");
  EXPECT_FALSE(fullPath_(folder.c_str()));
  SetVersion("V13.0.1.3");
  EXPECT_TRUE(fullPath_(folder.c_str()));
  SetVersion("V14.0.0.0");
  EXPECT_TRUE(fullPath_(folder.c_str()));
  DeleteVersionKey();
  EXPECT_TRUE(fullPath_(folder.c_str()));
  EXPECT_TRUE(fullPath_(""));
}

TEST_F(SetupExports, FileOfTheFolderDecidesBeforeTheVersion) {
  const std::string folder = dir_.string();
  // This version says false, so the true expected below can only come from dev.xml.
  SetVersion("V13.0.2.0");
  fs::create_directory(dir_ / "stack");
  // The unnamed stream is closed at the end of the statement, so the text is on disk before the
  // export reads it. Only the folder "stack" is created; the DLL named in it need not exist.
  std::ofstream(dir_ / "dev.xml")
      << "<LogDevice DeviceID=\"*ACME01\"><Busparameter><LocalSettings><Parameter>"
         "<Name>Unit</Name><Value>"
      << (dir_ / "stack" / "S7onlinx.dll").string()
      << "</Value></Parameter></LocalSettings></Busparameter></LogDevice>";
  // Undecided, so it does not matter which of the two files the system lists first.
  CopyFixture("not_xml.xml");
  EXPECT_TRUE(fullPath_(folder.c_str()));

  fs::remove(dir_ / "dev.xml");
  CopyFixture("bare_name.xml");
  // Now the roles are swapped: this version says true and the file says false.
  SetVersion("V13.0.1.3");
  EXPECT_FALSE(fullPath_(folder.c_str()));
}

TEST_F(SetupExports, NoDeviceHasAnUnknownPrefix) {
  // Zero also shows that the enumeration worked, as a failure has an answer of its own.
  EXPECT_EQ(usb_("ZUV\\NO_SUCH_BUS\\NO_SUCH_DEVICE"), 0);
}

TEST_F(SetupExports, OwnProcessReferencesTheHelper) {
  EXPECT_EQ(reference_(::GetCurrentProcessId(), "KVSETUPHELPER.DLL"), 1);
  EXPECT_EQ(reference_(::GetCurrentProcessId(), "no-such-module.dll"), 0);
}

// The applet open in rundll32 is found by the executable's and the applet's
// names; it is not once rundll32 has ended, nor while rundll32 runs
// another DLL.
TEST_F(SetupExports, AppletInRundll32) {
  const std::string folder = platform::CurrentModuleFolder();
  const std::string rundll = "\"" + SystemProgram("rundll32.exe") + "\" ";
  const std::string eventName = "zuvsetup-applet-" + std::to_string(::GetCurrentProcessId());
  // Manual reset and not signalled at first. Once set it stays set, so it must be reset before the
  // second program is started with the same name.
  HANDLE done = ::CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
  ASSERT_NE(done, nullptr);
  {
    Child applet(rundll + "\"" + folder + "\\S7EPATDX.CPL\",StandInRun " + eventName);
    ASSERT_TRUE(applet.started());
    // CreateProcess returns before rundll32 has loaded its DLL, so the module is polled for.
    EXPECT_TRUE(testkit::Eventually([&] { return exist_("rundll32.exe", "S7EPATDX.CPL") == 1; },
                                    std::chrono::milliseconds(kProcessLimitMs), kProcessPoll));
    EXPECT_EQ(exist_("RUNDLL32.EXE", "s7epatdx.cpl"), 1);
    ::SetEvent(done);
    // The next check expects no match, so the process must have ended first.
    EXPECT_EQ(applet.Wait(), 0);
  }
  EXPECT_EQ(exist_("rundll32.exe", "S7EPATDX.CPL"), 0);

  ::ResetEvent(done);
  {
    Child other(rundll + "\"" + folder + "\\zuvotherapplet.dll\",StandInRun " + eventName);
    ASSERT_TRUE(other.started());
    // Waiting for the other DLL shows that rundll32 has got as far as loading its module; a 0 from
    // the next check is then not merely too early.
    EXPECT_TRUE(testkit::Eventually([&] { return reference_(other.id(), "zuvotherapplet.dll") == 1; },
                                    std::chrono::milliseconds(kProcessLimitMs), kProcessPoll));
    EXPECT_EQ(exist_("rundll32.exe", "S7EPATDX.CPL"), 0);
    ::SetEvent(done);
    EXPECT_EQ(other.Wait(), 0);
  }
  ::CloseHandle(done);
}

}  // namespace
