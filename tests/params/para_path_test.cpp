// The parameter path: TRL_SetParaPath, the search for a device file beside
// the module and in the parameter folder, and the start-up's choice of the
// module folder.
#include <gtest/gtest.h>

#include <string>

#include "params/device_file.h"
#include "params/para_path.h"
#include "params/param_store.h"
#include "params/store_startup.h"
#include "platform/module.h"
#include "tests/support/store_fixture.h"

using namespace storetest;

namespace {

constexpr trl::Result kOk = trl::TRL40_SUCCESS;
const char kSep = platform::PathSeparator();

class ParaPath : public StoreTest {
 protected:
  static std::string Resolve(int devNr) {
    Tarlin_Xml_Lock();
    const std::string path = Path_ResolveDeviceFile(Tarlin_Xml_DefaultFileName(devNr));
    Tarlin_Xml_Unlock();
    return path;
  }
};

}  // namespace

TEST_F(ParaPath, SetParaPathAcceptsAbsolutePathsOnly) {
  struct Case {
    const char* dir;
    trl::Result result;
    std::string stored;  // what Path_ParaPath gives afterwards
  };
  const std::string share = "\\\\server\\share";
  const std::string tooLong = "/" + std::string(259, 'x');
  const Case cases[] = {
      {"D:/data/cfg", kOk, std::string("D:") + kSep + "data" + kSep + "cfg"},
      {"cfg", trl::TRL_ERR_BAD_PARAM, ""},
      {"", trl::TRL_ERR_BAD_PARAM, ""},
      {nullptr, trl::TRL_ERR_BAD_PARAM, ""},
      {share.c_str(), kOk, share},
      {"/var/cfg/", kOk, std::string() + kSep + "var" + kSep + "cfg" + kSep},  // trailing kept
      {tooLong.c_str(), trl::TRL_ERR_BAD_PARAM, ""},
  };
  std::string current = Path_ParaPath();
  for (const Case& c : cases) {
    EXPECT_EQ(TRL_SetParaPath(c.dir), c.result) << (c.dir ? c.dir : "NULL");
    if (c.result == kOk) current = c.stored;
    EXPECT_EQ(Path_ParaPath(), current) << (c.dir ? c.dir : "NULL");
  }
}

TEST_F(ParaPath, FileBesideTheModuleWinsOverTheDefaultFolder) {
  // Placed after the start-up, so the module folder is not the parameter path.
  WriteFile(ModuleDir() / "Tarlin40CfgDev0003.xml", "<Tarlin/>");
  EXPECT_EQ(Resolve(3), (ModuleDir() / "Tarlin40CfgDev0003.xml").string());
  EXPECT_EQ(Resolve(4), Path_DefaultParaPath() + kSep + "Tarlin40CfgDev0004.xml");
  EXPECT_NE(Path_DefaultParaPath().find(std::string("KORVALINDE") + kSep + "ORVIX-Tarlin"),
            std::string::npos);
  // A parameter path set: every device file goes there.
  UseCfgDir();
  EXPECT_EQ(Resolve(3), (CfgDir() / "Tarlin40CfgDev0003.xml").string());
  // An absolute name stays as it is.
  Tarlin_Xml_Lock();
  const std::string absolute = (Root() / "x.xml").string();
  EXPECT_EQ(Path_ResolveDeviceFile(absolute), absolute);
  Tarlin_Xml_Unlock();
}

TEST_F(ParaPath, StartUpMakesAModuleFolderWithDeviceFilesTheParameterPath) {
  Paras_Cleanup();
  WriteFile(ModuleDir() / "tarlin40cfgdev0009.XML", "<Tarlin/>");
  StartStore();
  EXPECT_EQ(Path_ParaPath(), ModuleDir().string());
  EXPECT_EQ(Resolve(4), (ModuleDir() / "Tarlin40CfgDev0004.xml").string());

  // Names that do not match leave the path empty.
  Paras_Cleanup();
  std::filesystem::remove(ModuleDir() / "tarlin40cfgdev0009.XML");
  WriteFile(ModuleDir() / "Tarlin40CfgDev09.xml", "<Tarlin/>");
  WriteFile(ModuleDir() / "Tarlin40CfgDev00010.xml", "<Tarlin/>");
  std::filesystem::create_directories(ModuleDir() / "Tarlin40CfgDev0001.xml");  // a folder
  StartStore();
  EXPECT_EQ(Path_ParaPath(), Path_DefaultParaPath());
}

TEST_F(ParaPath, FolderHelpers) {
  const std::string deep = (Root() / "a" / "b" / "c").string();
  EXPECT_FALSE(Path_IsFolder(deep));
  EXPECT_TRUE(Path_CreateFolders(deep));
  EXPECT_TRUE(Path_IsFolder(deep));
  EXPECT_TRUE(Path_IsFolder(deep + kSep));
  EXPECT_FALSE(Path_CreateFolders(deep));  // exists already
  EXPECT_FALSE(Path_IsFile(deep));
  WriteFile(Root() / "f.txt", "x");
  EXPECT_TRUE(Path_IsFile((Root() / "f.txt").string()));
  EXPECT_TRUE(Path_IsAbsolute("C:x"));
  EXPECT_TRUE(Path_IsAbsolute("/x"));
  EXPECT_TRUE(Path_IsAbsolute("\\x"));
  EXPECT_FALSE(Path_IsAbsolute("x/y"));
  EXPECT_FALSE(Path_IsAbsolute(""));
}

// Japanese Windows: a folder ending in a character whose trail byte is 0x5C
// ("\x95\x5C") still ends in that character, not in a separator.
TEST_F(ParaPath, DoubleByteCharacterIsNoSeparator) {
  if (kSep != '\\') GTEST_SKIP() << "POSIX paths are bytes";
  platform::SetPathCodePage(932);
  const std::string hyo = "\x95\x5C";
  struct Case {
    std::string path, folder;
  };
  const Case cases[] = {
      {"C:\\" + hyo + "\\f.xml", "C:\\" + hyo},
      {"C:\\x\\" + hyo, "C:\\x"},
      {"C:\\x\\a" + hyo + "b", "C:\\x"},
      {hyo, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Path_FolderOf(c.path), c.folder) << c.path;
  ASSERT_EQ(TRL_SetParaPath(("C:\\" + hyo).c_str()), kOk);
  std::string out;
  Path_InParaPath("f.xml", out);
  EXPECT_EQ(out, "C:\\" + hyo + "\\f.xml");
  platform::SetPathCodePage(0);
}

TEST_F(ParaPath, SaveWithoutParameterPathGoesBelowTheCommonDocuments) {
  // Natively the common documents lie below the test's own root; under
  // wine they are the prefix's real folder, so the file is removed again.
  const std::string folder = Path_DefaultParaPath();
  ASSERT_FALSE(folder.empty());
  const std::filesystem::path file = std::filesystem::path(folder) / "Tarlin40CfgDev0250.xml";
  std::filesystem::remove(file);
  ASSERT_EQ(TRL_SetDevType(250, 4), kOk);
  ASSERT_EQ(WriteDevice(250), kOk);
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  EXPECT_NE(ReadFile(file).find("<DevType>S7_ZVUSB</DevType>"), std::string::npos);
  ASSERT_EQ(ReadDevice(250), kOk);
  EXPECT_EQ(TRL_GetDevType(250), 4);
  std::filesystem::remove(file);
}
