/*
 * Loads a small shared library from the test module's own folder, looks up its entries singly or
 * as a table, calls one of them and frees the handle. The expected answer of 42 shows that a found
 * address really is the function. The other half is refusal: incomplete tables, null handles,
 * missing files and names that are not absolute must all come back as null or false. For the
 * relative names a guard object first moves the process into the library's folder and moves it
 * back afterwards.
 */
#include "platform/dynlib.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/module.h"
#include "on_windows.h"

namespace {

// The bare name, to which SharedLibraryFileName adds what the platform needs, as "KVTrcTool"
// becomes "libKVTrcTool.so" or "KVTrcTool.dll".
constexpr char kLibBase[] = "platform_test_lib";
using AnswerFn = int (*)();

std::string TestLibPath() {
  return platform::JoinPath(platform::CurrentModuleFolder(),
                            platform::SharedLibraryFileName(kLibBase));
}

// Makes the test library's folder the current one, so that every relative
// name in a test would find the library if it were looked up at all.
class InLibraryFolder {
 public:
  // The old folder must be saved before the change, since the destructor has no other record of
  // it.
  InLibraryFolder() : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(platform::CurrentModuleFolder());
  }
  ~InLibraryFolder() {
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the test program.
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
  }
  InLibraryFolder(const InLibraryFolder&) = delete;
  InLibraryFolder& operator=(const InLibraryFolder&) = delete;

 private:
  std::filesystem::path saved_;
};

TEST(PlatformDynLib, FileNameMatchesWhatTheBuildProduces) {
  EXPECT_EQ(platform::SharedLibraryFileName(kLibBase), PLATFORM_TEST_LIB_FILE);
  EXPECT_EQ(platform::SharedLibraryFileName("KVTrcTool"),
            OnWindows() ? "KVTrcTool.dll" : "libKVTrcTool.so");
}

TEST(PlatformDynLib, LoadsByFullPathAndFindsOnlyExportedEntries) {
  platform::LibHandle lib = platform::LoadLibraryByPath(TestLibPath());
  ASSERT_NE(lib, nullptr) << TestLibPath();
  auto answer = reinterpret_cast<AnswerFn>(platform::FindSymbol(lib, "PlatformTestAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(platform::FindSymbol(lib, "PlatformTestNoSuchEntry"), nullptr);
  EXPECT_EQ(platform::FindSymbol(lib, nullptr), nullptr);
  EXPECT_TRUE(platform::FreeLibraryHandle(lib));
}

TEST(PlatformDynLib, BindsATableWholeOrNotAtAll) {
  platform::LibHandle lib = platform::LoadLibraryByPath(TestLibPath());
  ASSERT_NE(lib, nullptr) << TestLibPath();
  AnswerFn answer = nullptr;
  void* modulePath = nullptr;
  // A non-null marker, so that the null check after BindAll proves that a successful call writes
  // the report.
  const char* missing = "unset";
  const platform::Binding both[] = {platform::Bind("PlatformTestAnswer", answer),
                                    platform::Bind("PlatformTestModulePath", modulePath)};
  ASSERT_TRUE(platform::BindAll(lib, both, &missing));
  EXPECT_EQ(missing, nullptr);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(modulePath, platform::FindSymbol(lib, "PlatformTestModulePath"));

  // One name missing, in the middle: nothing stays bound, and the report
  // names it, not an entry after it.
  AnswerFn after = nullptr;
  // The first two targets still hold addresses from the table above, so finding them null
  // afterwards shows that BindAll clears old values, even for an entry it could find.
  const platform::Binding gap[] = {platform::Bind("PlatformTestAnswer", answer),
                                   platform::Bind("PlatformTestNoSuchEntry", modulePath),
                                   platform::Bind("PlatformTestNoSuchEntryEither", after)};
  EXPECT_FALSE(platform::BindAll(lib, gap, &missing));
  ASSERT_NE(missing, nullptr);
  EXPECT_STREQ(missing, "PlatformTestNoSuchEntry");
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(modulePath, nullptr);
  EXPECT_EQ(after, nullptr);

  // A null handle binds nothing and names no entry.
  answer = reinterpret_cast<AnswerFn>(platform::FindSymbol(lib, "PlatformTestAnswer"));
  // Both outputs start non-null again, otherwise the null checks below would pass without BindAll
  // touching them.
  missing = "unset";
  const platform::Binding one[] = {platform::Bind("PlatformTestAnswer", answer)};
  EXPECT_FALSE(platform::BindAll(nullptr, one, &missing));
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(answer, nullptr);

  // A lookup of the caller's own.
  const platform::EntryFinder renamed = [](platform::LibHandle l, const char* name) {
    // The string_view compares the characters; comparing the two const char pointers would only
    // compare addresses.
    return std::string_view(name) == "Answer" ? platform::FindSymbol(l, "PlatformTestAnswer")
                                              : nullptr;
  };
  const platform::Binding own[] = {platform::Bind("Answer", answer)};
  // The report pointer may be null when the caller does not want the missing name. The target is
  // null from the step before, so the call below works only if this bind filled it.
  ASSERT_TRUE(platform::BindAll(lib, own, nullptr, renamed));
  EXPECT_EQ(answer(), 42);
  EXPECT_TRUE(platform::FreeLibraryHandle(lib));
}

TEST(PlatformDynLib, WindowsAcceptsEitherSeparatorAndDevicePaths) {
  if (!OnWindows()) GTEST_SKIP() << "Windows path forms only";
  std::string slashes = TestLibPath();
  for (char& c : slashes)
    if (c == '\\') c = '/';
  for (const std::string& path : {slashes, "\\\\?\\" + TestLibPath()}) {
    SCOPED_TRACE(path);
    platform::LibHandle lib = platform::LoadLibraryByPath(path);
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(platform::FindSymbol(lib, "PlatformTestAnswer"), nullptr);
    EXPECT_TRUE(platform::FreeLibraryHandle(lib));
  }
}

TEST(PlatformDynLib, RefusesEveryNameThatIsNotAbsolute) {
  InLibraryFolder here;
  const std::string file = platform::SharedLibraryFileName(kLibBase);
  const std::string full = TestLibPath();
  const std::string folderName = std::filesystem::path(platform::CurrentModuleFolder()).filename().string();
  // From a current folder /b/t, "../t/" plus the file name leads back to the real library, so a
  // null result cannot be blamed on a missing file. The last name is the valid full path followed
  // by a NUL and "x": read as a C string it would end at the NUL and load, so the whole length has
  // to be examined.
  std::vector<std::string> names = {
      "",
      file,
      "./" + file,
      ".\\" + file,
      "../" + folderName + "/" + file,
      "..\\" + folderName + "\\" + file,
      std::string(full).append(1, '\0').append("x"),
  };
  // Windows: the root of the current drive and the current folder of a drive
  // depend on the process state just like a relative name.
  if (full.size() > 2 && full[1] == ':') {
    // For "C:\b\x.dll" these two lines add "\b\x.dll" and "C:x.dll".
    names.push_back(full.substr(2));
    names.push_back(full.substr(0, 2) + file);
  }
  for (const std::string& name : names) {
    SCOPED_TRACE("name: " + name);
    platform::LibHandle lib = platform::LoadLibraryByPath(name);
    EXPECT_EQ(lib, nullptr);
    if (lib != nullptr) platform::FreeLibraryHandle(lib);
  }
}

TEST(PlatformDynLib, MissingFileAndNullHandle) {
  // A full path in a folder that exists, so the load fails for want of the file and not because
  // the name is relative.
  const std::string missing = platform::JoinPath(
      platform::CurrentModuleFolder(), platform::SharedLibraryFileName("platform_test_no_such_lib"));
  EXPECT_EQ(platform::LoadLibraryByPath(missing), nullptr);
  EXPECT_EQ(platform::FindSymbol(nullptr, "PlatformTestAnswer"), nullptr);
  EXPECT_FALSE(platform::FreeLibraryHandle(nullptr));
}

}  // namespace
