// The setup helper's seams on the machine itself: the file finder with its
// pattern, the folder test, files, and the process and module lists (natively
// the file system and /proc, under wine the Windows calls), and the rules
// through them end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/module.h"
#include "platform/process.h"
#include "setup/full_path_check.h"
#include "setup/machine_queries.h"
#include "setup/machine_system.h"

namespace {

namespace fs = std::filesystem;

// A folder of lower-case path (the judge lower-cases the Unit before it asks
// for its folder), removed at the end.
class MachineFolder : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zuvsetup-" + std::to_string(platform::ProcessId()));
    fs::remove_all(dir_);
    ASSERT_TRUE(fs::create_directory(dir_));
    folder_ = dir_.wstring();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  static std::string LogDevice(const std::wstring& unit) {
    return "<LogDevice DeviceID=\"*ACME01\"><Busparameter><LocalSettings><Parameter>"
           "<Name>Unit</Name><Value>" +
           fs::path(unit).string() +
           "</Value></Parameter></LocalSettings></Busparameter></LogDevice>";
  }

  fs::path dir_;
  std::wstring folder_;
  setup::MachineSystem machine_;
};

TEST_F(MachineFolder, ListsTheMatchingFilesAlsoWithDoubledSeparator) {
  Write("a.xml", "x");
  Write("B.XML", "y");
  Write("d.txt", "z");
  for (const std::wstring& pattern : {folder_ + L"\\*.xml", folder_ + L"\\\\*.xml"}) {
    std::vector<std::wstring> names;
    ASSERT_TRUE(machine_.ListFiles(pattern, names));
    EXPECT_EQ(std::set<std::wstring>(names.begin(), names.end()),
              (std::set<std::wstring>{L"a.xml", L"B.XML"}));
  }
  std::vector<std::wstring> names;
  EXPECT_FALSE(machine_.ListFiles(folder_ + L"\\*.ini", names));
  EXPECT_FALSE(machine_.ListFiles(folder_ + L"\\nowhere\\*.xml", names));

  std::string bytes;
  ASSERT_TRUE(machine_.ReadFile(folder_ + L"\\a.xml", bytes));
  EXPECT_EQ(bytes, "x");
  EXPECT_FALSE(machine_.ReadFile(folder_ + L"\\none.xml", bytes));
  EXPECT_TRUE(machine_.IsFolder(folder_));
  EXPECT_FALSE(machine_.IsFolder(folder_ + L"\\a.xml"));
  EXPECT_FALSE(machine_.IsFolder(folder_ + L"\\nowhere"));
}

TEST_F(MachineFolder, FileInTheFolderDecides) {
  fs::create_directory(dir_ / "stack");
  Write("dev.xml", LogDevice(folder_ + L"\\stack\\s7onlinx.dll"));
  EXPECT_TRUE(setup::LogDeviceNeedsFullPath(machine_, folder_));
  Write("dev.xml", LogDevice(L"s7onlinx.dll"));
  EXPECT_FALSE(setup::LogDeviceNeedsFullPath(machine_, folder_ + L"\\"));
}

std::string OwnExeName() {
  for (const platform::ProcessEntry& p : platform::ListProcesses()) {
    if (p.processId == platform::ProcessId()) return p.exeName;
  }
  return {};
}

TEST(SetupMachineProcesses, OwnProcessHasItsExecutableLoaded) {
  const std::string exe = OwnExeName();
  ASSERT_FALSE(exe.empty());
  const std::vector<std::string> modules = platform::ListModules(platform::ProcessId());
  ASSERT_FALSE(modules.empty());
  EXPECT_NE(std::find(modules.begin(), modules.end(), exe), modules.end());

  setup::MachineSystem machine;
  const std::wstring wideExe(exe.begin(), exe.end());
  EXPECT_EQ(setup::DoesProcessReferenceModule(machine, platform::ProcessId(), wideExe),
            setup::kModuleLoaded);
  // Other copies of this program may run (and end) meanwhile: a 1 from any
  // of them or from this one ends the walk.
  EXPECT_EQ(setup::DoesProcessWithModuleExist(machine, wideExe, wideExe), setup::kModuleLoaded);
  EXPECT_EQ(setup::DoesProcessReferenceModule(machine, platform::ProcessId(), L"no-such-module.cpl"),
            setup::kModuleNotLoaded);
  EXPECT_EQ(setup::DoesProcessWithModuleExist(machine, L"no-such-program.exe", wideExe),
            setup::kModuleNotLoaded);
}

TEST(SetupMachineProcesses, NoModuleListOfAMissingProcess) {
  EXPECT_TRUE(platform::ListModules(0x7ffffff0).empty());
}

}  // namespace
