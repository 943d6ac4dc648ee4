#include <gtest/gtest.h>

#include <cstdio>

#include <filesystem>
#include <string>
#include <vector>

#include "config/model/opc_data.h"
#include "platform/env.h"
#include "platform/new_file.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "tests/config/frame_test_kit.h"
#include "tests/support/eventually.h"
#include "tests/support/scratch_root.h"

namespace fs = std::filesystem;
using configtest::ReadFile;
using platform::RegKey;
using platform::RegStatus;

namespace {

// The demo client stand-in placed where a test wants it, and the brand's
// keys below HKLM (removed again at the end).
class OpcDemoClientTest : public ::testing::Test {
 protected:
  OpcDemoClientTest() : root_("democlient") {
    root_.PointKnownFolders();
    platform::SetEnv("SOCLIENT_RECORD", Record().string());
  }
  ~OpcDemoClientTest() override {
    platform::SetEnv("SOCLIENT_RECORD", std::nullopt);
    const int brand = config::kOpcBrandCount - 1;
    for (const char* key : {config::kDemoClientKeys[brand], config::kOpcServerKeys[brand]}) {
      RegKey hklm;
      if (RegKey::Open(platform::RegRoot::LocalMachine, "", platform::RegAccess::ReadWrite,
                       hklm) == RegStatus::Ok)
        hklm.DeleteSubKey(key);
    }
  }

  fs::path Record() const { return root_.path() / "record.txt"; }

  fs::path Place(const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(fs::path(platform::CurrentModuleFolder()) / "soclient" /
                      config::kDemoClientProgram,
                  folder / config::kDemoClientProgram);
    return folder / config::kDemoClientProgram;
  }

  void InstDir(const char* key, const fs::path& folder) {
    RegKey k;
    ASSERT_EQ(RegKey::Create(platform::RegRoot::LocalMachine, key, platform::RegAccess::ReadWrite, k),
              RegStatus::Ok);
    const std::string text = folder.string();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.c_str());
    ASSERT_EQ(k.SetValue("InstDir", platform::kRegSz, {bytes, text.size() + 1}), RegStatus::Ok);
  }

  testkit::ScratchRoot root_;
  configtest::NullOpcUtility utility_;
  configtest::BracketTranslator texts_;
  configtest::RecordingMessages messages_;
  config::OpcData opc_{true, utility_, texts_, messages_};
};

constexpr int kBrand = config::kOpcBrandCount - 1;

TEST_F(OpcDemoClientTest, StartsFromTheProgramDirectoryWithTheArgumentsAsGiven) {
  const fs::path program = root_.path() / "program";
  const fs::path exe = Place(program);
  ASSERT_TRUE(opc_.IsDemoClientInstalled(program.string()));
  EXPECT_EQ(opc_.DemoClientPath(), exe.string());
  const std::vector<std::string> args = {"-Import:" + (root_.path() / "my demo.xml").string(),
                                         "a \"quoted\" word", "x\\", "; echo no shell"};
  ASSERT_TRUE(opc_.StartDemoClient(program.string(), args));
  ASSERT_TRUE(testkit::Eventually(
      [&] { return ReadFile(Record()).find("--end--") != std::string::npos; }));
  std::string expected;
  for (const std::string& a : args) expected += a + "\n";
  EXPECT_EQ(ReadFile(Record()), expected + "--end--\n");

  // Remembered after the first look. The client may still be ending after
  // its last line, and a running program cannot be removed on Windows.
  ASSERT_TRUE(testkit::Eventually([&] {
    std::error_code ec;
    fs::remove(exe, ec);
    return !ec;
  }));
  EXPECT_TRUE(opc_.IsDemoClientInstalled(program.string()));
}

TEST_F(OpcDemoClientTest, TheDemoClientKeyDecidesWhenPresent) {
  const fs::path program = root_.path() / "program";
  Place(program);
  InstDir(config::kDemoClientKeys[kBrand], root_.path() / "empty");
  EXPECT_FALSE(opc_.IsDemoClientInstalled(program.string()));
  EXPECT_FALSE(opc_.StartDemoClient(program.string(), {}));
}

TEST_F(OpcDemoClientTest, BesideTheOpcServerInItsDemoClientFolder) {
  const fs::path server = root_.path() / "server";
  const fs::path exe = Place(server / "OPCDemoClient");
  InstDir(config::kOpcServerKeys[kBrand], server);
  ASSERT_TRUE(opc_.IsDemoClientInstalled((root_.path() / "program").string()));
  EXPECT_EQ(opc_.DemoClientPath(), exe.string());
}

// The versions page: the OPC server's programs in its folder. Natively no
// file carries a version resource; under wine a system program stands in
// for the server program.
TEST_F(OpcDemoClientTest, VersionsOfTheOpcServerPrograms) {
  const fs::path server = root_.path() / "server";
  fs::create_directories(server);
  InstDir(config::kOpcServerKeys[kBrand], server);
  EXPECT_EQ(opc_.GetOpcServiceVersion(root_.path().string()), "<version_nicht_feststellbar>");
  // Windows names its folder in SystemRoot; natively there is none.
  if (const auto systemRoot = platform::GetEnv("SystemRoot")) {
    fs::copy_file(fs::path(*systemRoot) / "system32" / "kernel32.dll",
                  server / config::kOpcServerProgram);
    const std::string version = opc_.GetOpcServerVersion(root_.path().string());
    int parts[4] = {-1, -1, -1, -1};
    EXPECT_EQ(std::sscanf(version.c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2],
                          &parts[3]),
              4)
        << version;
  } else {
    configtest::WriteFile(server / config::kOpcServerProgram, "no resources here");
    EXPECT_EQ(opc_.GetOpcServerVersion(root_.path().string()), "<version_nicht_feststellbar>");
  }
}

// The demo client's import file is made only under a name nothing has yet:
// an existing file or link under it is neither reused nor followed.
TEST_F(OpcDemoClientTest, ImportFileIsMadeOnlyUnderAFreeName) {
  const fs::path victim = root_.path() / "victim.txt";
  configtest::WriteFile(victim, "keep");
  const fs::path existing = root_.path() / "democlient1.xml";
  configtest::WriteFile(existing, "old");
  EXPECT_EQ(platform::CreateNewFile(existing.string()), nullptr);
  EXPECT_EQ(ReadFile(existing), "old");
#ifndef _WIN32
  // Links need privileges on Windows; natively both kinds are refused.
  const fs::path link = root_.path() / "democlient2.xml";
  const fs::path dangling = root_.path() / "democlient3.xml";
  fs::create_symlink(victim, link);
  fs::create_symlink(root_.path() / "nowhere.txt", dangling);
  EXPECT_EQ(platform::CreateNewFile(link.string()), nullptr);
  EXPECT_EQ(platform::CreateNewFile(dangling.string()), nullptr);
  EXPECT_FALSE(fs::exists(root_.path() / "nowhere.txt"));
#endif
  EXPECT_EQ(ReadFile(victim), "keep");

  // A free name: the document written through the handle.
  const fs::path fresh = root_.path() / "democlient4.xml";
  std::FILE* file = platform::CreateNewFile(fresh.string());
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(opc_.WriteDemoClientFile(file));
  EXPECT_EQ(std::fclose(file), 0);
  const std::string written = ReadFile(fresh);
  EXPECT_NE(written.find("<OPCToolboxDemoClient>"), std::string::npos);
  EXPECT_NE(written.find("<Items"), std::string::npos);
  EXPECT_FALSE(opc_.WriteDemoClientFile(static_cast<std::FILE*>(nullptr)));
}

}  // namespace
