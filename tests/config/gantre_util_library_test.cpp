#include "config/model/gantre_util_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/model/opc_data.h"
#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/module.h"
#include "tests/config/frame_test_kit.h"
#include "tests/support/scratch_root.h"

namespace fs = std::filesystem;
using config::GantreUtilLibrary;
using configtest::ReadFile;
using configtest::WriteFile;

namespace {

// The stand-in, copied beside a program of the test's own.
class GantreUtilLibraryTest : public ::testing::Test {
 protected:
  GantreUtilLibraryTest() : root_("gantreutil") {
    fs::create_directories(ProgramDir());
    fs::create_directories(ParaDir());
  }
  // The environment belongs to the whole process, so a list left set would reach later tests. The
  // destructor also runs when an ASSERT ends a test early.
  ~GantreUtilLibraryTest() override { platform::SetEnv("GANTREUTIL_FAIL", std::nullopt); }

  fs::path ProgramDir() const { return root_.path() / "program"; }
  fs::path ParaDir() const { return root_.path() / "params"; }
  // No file Cfg is created; Bind needs just the library beside this path.
  std::string ProgramPath() const { return (ProgramDir() / "Cfg").string(); }

  void Install() {
    const std::string name = platform::SharedLibraryFileName(config::kGantreUtilBaseName);
    fs::copy_file(fs::path(platform::CurrentModuleFolder()) / "gantreutil" / name,
                  ProgramDir() / name);
  }

  testkit::ScratchRoot root_;
  configtest::BracketTranslator texts_;
  configtest::RecordingMessages messages_;
};

TEST_F(GantreUtilLibraryTest, WithoutTheLibraryEveryCallFails) {
  GantreUtilLibrary lib;
  EXPECT_FALSE(lib.Bind(ProgramPath()));
  EXPECT_FALSE(lib.IsBound());
  EXPECT_FALSE(lib.WriteDefaults2XML((ParaDir() / "gantre.xml").string().c_str()));
  char field[16] = "old";
  EXPECT_NE(lib.EncodeWebPassword("x", field, sizeof(field)), 0);
}

TEST_F(GantreUtilLibraryTest, DefaultsFileAndEncodedPasswordsThroughTheOpcData) {
  Install();
  GantreUtilLibrary lib;
  ASSERT_TRUE(lib.Bind(ProgramPath()));
  config::OpcData opc(true, lib, texts_, messages_);
  ASSERT_TRUE(opc.AllocOpcData(2));
  // The params folder is still empty, so the reload first has the library write the defaults file.
  ASSERT_TRUE(opc.ReloadOpcConfigFile(ParaDir().string()));
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_EQ(opc.Items(), std::vector<std::string>{"MB0"});
  EXPECT_EQ(opc.Brand(), 2);

  const char* clear = "Kennwort!7";
  config::OpcSettings* s = opc.GetOpcSettings();
  ASSERT_EQ(lib.EncodeWebPassword(clear, s->OperatorPassword, sizeof(s->OperatorPassword)), 0);
  ASSERT_EQ(lib.EncodeTunnelPassword(clear, s->TunnelPassword, sizeof(s->TunnelPassword)), 0);
  EXPECT_EQ(std::string(s->OperatorPassword).find(clear), std::string::npos);
  // The same clear text must give two different results, which would expose both calls ending up
  // at one entry.
  EXPECT_NE(std::string(s->OperatorPassword), std::string(s->TunnelPassword));
  ASSERT_TRUE(opc.WriteOpcConfigFile());
  const std::string file = ReadFile(ParaDir() / "gantre.xml");
  EXPECT_EQ(file.find(clear), std::string::npos);
  EXPECT_NE(file.find(s->OperatorPassword), std::string::npos);
}

TEST_F(GantreUtilLibraryTest, FailuresOfEachEntry) {
  Install();
  GantreUtilLibrary lib;
  ASSERT_TRUE(lib.Bind(ProgramPath()));
  // Set after Bind and still effective for the calls below. EncodeTunnelPassword is not in the
  // list and goes on working.
  platform::SetEnv("GANTREUTIL_FAIL", "GantreU_EncodeWebPassword,GantreU_WriteDefaults2XML");
  char field[64] = "stale";
  EXPECT_NE(lib.EncodeWebPassword("pw", field, sizeof(field)), 0);
  // A failed call must empty the field, or a caller could take "stale" for the new encoding.
  EXPECT_STREQ(field, "");
  EXPECT_EQ(lib.EncodeTunnelPassword("pw", field, sizeof(field)), 0);

  config::OpcData opc(true, lib, texts_, messages_);
  ASSERT_TRUE(opc.AllocOpcData(2));
  // The reload returns true even though no defaults were written; the failure shows in the one
  // message and the absent file.
  ASSERT_TRUE(opc.ReloadOpcConfigFile(ParaDir().string()));
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text, "<gantreutil_error_write_defaults>");
  EXPECT_FALSE(fs::exists(ParaDir() / "gantre.xml"));

  // The blank middle line is skipped, so tags becomes 2, and MW0 turns into prefix, dot, name and
  // semicolon: "P1.MW0;".
  WriteFile(root_.path() / "project.txt", "MW0\n\nMB4\n");
  // Starting at -1 keeps a count that was never written from passing as 0 errors.
  std::int32_t errors = -1, warnings = -1, tags = -1;
  const std::string alias = (root_.path() / "alias.txt").string();
  EXPECT_TRUE(lib.AliasFileFromS7Project2((root_.path() / "project.txt").string().c_str(), "P1",
                                          alias.c_str(), '.', ';', &errors, &warnings, &tags));
  EXPECT_EQ(tags, 2);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(ReadFile(alias), "P1.MW0;\nP1.MB4;\n");
  platform::SetEnv("GANTREUTIL_FAIL", "GantreU_AliasFileFromS7Project2");
  EXPECT_FALSE(lib.AliasFileFromS7Project2((root_.path() / "project.txt").string().c_str(), "P1",
                                           alias.c_str(), '.', ';', &errors, &warnings, &tags));
}

}  // namespace
