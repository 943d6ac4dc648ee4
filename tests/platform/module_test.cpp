#include "platform/module.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/dynlib.h"
#include "platform/narrow_text.h"
#include "on_windows.h"

namespace {

namespace fs = std::filesystem;
using ModulePathFn = std::size_t (*)(char*, std::size_t);

TEST(PlatformModule, ProgramKnowsItsOwnPathAndFolder) {
  const std::string path = platform::CurrentModulePath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(fs::path(path).is_absolute()) << path;
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
  const std::string folder = platform::CurrentModuleFolder();
  EXPECT_TRUE(fs::is_directory(folder)) << folder;
  EXPECT_EQ(platform::JoinPath(folder, PLATFORM_TEST_EXE_FILE), path);
  EXPECT_EQ(platform::ProcessImagePath(), path);
}

// The platform layer linked into a library names that library, not the
// program that loaded it: that is how a DLL finds the files beside itself.
TEST(PlatformModule, LibraryKnowsItsOwnPath) {
  const std::string libPath = platform::JoinPath(
      platform::CurrentModuleFolder(), platform::SharedLibraryFileName("platform_test_lib"));
  platform::LibHandle lib = platform::LoadLibraryByPath(libPath);
  ASSERT_NE(lib, nullptr) << libPath;
  auto modulePath =
      reinterpret_cast<ModulePathFn>(platform::FindSymbol(lib, "PlatformTestModulePath"));
  ASSERT_NE(modulePath, nullptr);
  char buf[4096] = {};
  const std::size_t n = modulePath(buf, sizeof buf);
  ASSERT_GT(n, 0u);
  const std::string reported(buf, n);
  EXPECT_TRUE(fs::path(reported).is_absolute()) << reported;
  EXPECT_TRUE(fs::equivalent(reported, libPath)) << reported;
  EXPECT_NE(reported, platform::CurrentModulePath());
  EXPECT_TRUE(platform::FreeLibraryHandle(lib));
}

TEST(PlatformModule, ProcessIdAndCommandLine) {
  EXPECT_NE(platform::ProcessId(), 0u);
  EXPECT_EQ(platform::ProcessId(), platform::ProcessId());
  const std::string line = platform::ProcessCommandLine();
  EXPECT_NE(line.find("platform_test"), std::string::npos) << line;
  // ctest starts each case with a filter argument; it follows the program
  // name after one blank.
  const std::string filter = GTEST_FLAG_GET(filter);
  if (filter != "*") {
    EXPECT_NE(line.find(" --gtest_filter=" + filter), std::string::npos) << line;
  }
}

TEST(PlatformModule, BaseNameStripsFolderAndLastExtension) {
  struct Case {
    const char* path;
    const char* windows;
    const char* posix;
  };
  const Case cases[] = {
      {"", "", ""},
      {"C:\\x\\Tarlin40.dll", "Tarlin40", "C:\\x\\Tarlin40"},
      {"C:/x\\y/QZPlexon_x64L4.dll", "QZPlexon_x64L4", "QZPlexon_x64L4"},
      {"/usr/lib/libKVTrcTool.so", "libKVTrcTool", "libKVTrcTool"},
      {"/opt/v1.2/program", "program", "program"},
      {"archive.tar.gz", "archive.tar", "archive.tar"},
      {"NoExtension", "NoExtension", "NoExtension"},
      {"/home/u/.profile", ".profile", ".profile"},
      {"C:\\folder\\", "", "C:\\folder\\"},
      {"/folder/", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::ModuleBaseName(c.path), OnWindows() ? c.windows : c.posix);
  }
}

TEST(PlatformModule, JoinPathAddsOneSeparator) {
  struct Case {
    const char* a;
    const char* b;
    const char* windows;
    const char* posix;
  };
  const Case cases[] = {
      {"dir", "file", "dir\\file", "dir/file"},
      {"dir/", "file", "dir/file", "dir/file"},
      {"dir\\", "file", "dir\\file", "dir\\/file"},
      {"", "file", "file", "file"},
      {"/", "file", "/file", "/file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " + " + c.b);
    EXPECT_EQ(platform::JoinPath(c.a, c.b), OnWindows() ? c.windows : c.posix);
  }
}

// Japanese Windows (code page 932): "\x95\x5C" is one character whose
// second byte is the value of '\\'. It ends no folder and starts no file
// name; the character tables are the system's own.
class PathCodePage932 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnWindows()) GTEST_SKIP() << "POSIX paths are bytes";
    platform::SetPathCodePage(932);
  }
  void TearDown() override { platform::SetPathCodePage(0); }
};

TEST_F(PathCodePage932, TrailByteIsNoSeparator) {
  const std::string hyo = "\x95\x5C";  // a character whose trail byte is 0x5C
  const std::string so = "\x83\x5C";
  struct Case {
    std::string a;
    std::string joined;
  };
  const Case joins[] = {
      {"C:\\" + hyo, "C:\\" + hyo + "\\f"},
      {"C:\\" + hyo + "\\", "C:\\" + hyo + "\\f"},
      {"C:\\" + so + so, "C:\\" + so + so + "\\f"},
      {"C:\\x" + hyo + "/", "C:\\x" + hyo + "/f"},
      {"C:\\x\\\x95", "C:\\x\\\x95\\f"},  // a lead byte at the end stands alone
      {"\x5C", "\x5C" "f"},              // a lone 0x5C is a separator
  };
  for (const Case& c : joins) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(platform::JoinPath(c.a, "f"), c.joined);
    EXPECT_EQ(platform::EndsWithPathSeparator(c.a), c.joined == c.a + "f");
  }
  EXPECT_EQ(platform::ModuleBaseName("C:\\x\\" + hyo + ".dll"), hyo);
  EXPECT_EQ(platform::ModuleBaseName("C:\\" + so + "\\a" + so + ".exe"), "a" + so);
  // Another code page reads the same bytes otherwise: in 1252 both are
  // characters of their own, and 0x5C is a separator.
  platform::SetPathCodePage(1252);
  EXPECT_EQ(platform::JoinPath("C:\\" + hyo, "f"), "C:\\" + hyo + "f");
  EXPECT_EQ(platform::ModuleBaseName("C:\\x\\" + hyo + ".dll"), ".dll");
}

// The search and replace helpers read whole characters too: the trail
// byte 0x5C is neither found nor changed, a lone 0x5C is.
TEST_F(PathCodePage932, SearchAndReplaceSkipTrailBytes) {
  const std::string hyo = "\x95\x5C";
  const std::string so = "\x83\x5C";
  struct Case {
    std::string path;
    std::size_t first;  // FindPathChar(path, "\\/")
    std::size_t last;   // FindLastPathChar(path, "\\/")
    std::string slashed;
  };
  const std::size_t npos = std::string::npos;
  const Case cases[] = {
      {hyo, npos, npos, hyo},
      {hyo + so, npos, npos, hyo + so},
      {"C:\\" + hyo, 2, 2, "C:/" + hyo},
      {"C:\\" + hyo + "\\x", 2, 5, "C:/" + hyo + "/x"},
      {hyo + "\\" + so + "a", 2, 2, hyo + "/" + so + "a"},
      {"a" + hyo + "/" + so, 3, 3, "a" + hyo + "/" + so},
      {"\\" + hyo + "\\", 0, 3, "/" + hyo + "/"},
      {"x\x95", npos, npos, "x\x95"},  // a lead byte at the end stands alone
      {"\x5C\x5C", 0, 1, "//"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::FindPathChar(c.path, "\\/"), c.first);
    EXPECT_EQ(platform::FindLastPathChar(c.path, "\\/"), c.last);
    EXPECT_EQ(platform::ReplacePathChar(c.path, '\\', '/'), c.slashed);
  }
  // A search from inside: the trail byte is still no separator.
  EXPECT_EQ(platform::FindPathChar("C:\\" + hyo + "\\x", "\\", 3), 5u);
  EXPECT_EQ(platform::FindPathChar("C:\\" + hyo + "\\x", "\\", 4), 5u);
  EXPECT_EQ(platform::FindPathChar("C:\\" + hyo, "\\", 3), npos);
  // The trail byte of "\x82\x61" is 'a': no letter there either.
  EXPECT_EQ(platform::FindLastPathChar("\x82\x61", "a"), npos);
  EXPECT_EQ(platform::ReplacePathChar("\x82\x61", 'a', 'b'), "\x82\x61");
  // Nor does a text start there.
  EXPECT_EQ(platform::FindPathText("\x83\x4E" "CDDE", "NCDDE"), npos);
  EXPECT_EQ(platform::FindPathText("\x83\x4E" "CDDE NCDDE", "NCDDE"), 7u);
  EXPECT_EQ(platform::FindPathText("NCDDE", "NCDDE", 1), npos);
  EXPECT_EQ(platform::FindPathText("ab", "", 2), 2u);
  // Nor is it made small: "\x83\x41" and "\x83\x61" are two characters.
  EXPECT_EQ(platform::LowerPathLetters("AB\x83\x41Z\x83\x61"), "ab\x83\x41z\x83\x61");
}

// Elsewhere the helpers are the plain byte functions, on POSIX always.
TEST(PlatformModule, SearchAndReplaceOnSingleByteText) {
  if (OnWindows()) platform::SetPathCodePage(1252);
  const std::string hyo = "\x95\x5C";
  EXPECT_EQ(platform::FindPathChar("C:\\" + hyo + "\\x", "\\/"), 2u);
  EXPECT_EQ(platform::FindPathChar("C:\\" + hyo + "\\x", "\\/", 3), 4u);
  EXPECT_EQ(platform::FindLastPathChar("C:\\" + hyo + "/x", "\\"), 4u);
  EXPECT_EQ(platform::FindLastPathChar("a/b:c", "/:"), 3u);
  EXPECT_EQ(platform::FindLastPathChar("", "/"), std::string::npos);
  EXPECT_EQ(platform::ReplacePathChar("C:\\" + hyo + "\\x", '\\', '/'), "C:/\x95//x");
  EXPECT_EQ(platform::ReplacePathChar("a/b", '/', '\\'), "a\\b");
  EXPECT_EQ(platform::LowerPathLetters("C:\\AZ\x83\x41[@]\xC4"), "c:\\az\x83\x61[@]\xC4");
  EXPECT_EQ(platform::FindPathText("\x83\x4E" "CDDE", "NCDDE"), 1u);
  if (OnWindows()) platform::SetPathCodePage(0);
}

// The ANSI code page is read without being named: run under wine with a
// Japanese locale (LC_ALL=ja_JP.UTF-8) to see it; skipped elsewhere.
TEST(PlatformModule, JapaneseAnsiCodePageIsReadUntold) {
  if (!OnWindows() || platform::NarrowToUtf8("\x95\x5C") != "\xE8\xA1\xA8")
    GTEST_SKIP() << "the ANSI code page is not 932";
  EXPECT_EQ(platform::JoinPath("C:\\\x95\x5C", "f"), "C:\\\x95\x5C\\f");
  EXPECT_EQ(platform::ModuleBaseName("C:\\\x95\x5C.dll"), "\x95\x5C");
}

}  // namespace
