// Start-up failures of the properties DLL, which end in a message box: no
// acceptable resource library, both through the module state and through
// loading the built DLL itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "properties/pages/module_state.h"
#include "props_test_support.h"

namespace {

using namespace props_test;
using props::g_Module;

const char kCaption[] = "Error / Fehler";
const char kText[] = "Failed to load the language resources!\n\nFehler beim Laden der Sprachdateien!";

class PropsAttachFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    DeleteKeyTree(HKEY_CURRENT_USER, "Software\\KORVALINDE\\" + Base());
  }
  void TearDown() override { DeleteKeyTree(HKEY_CURRENT_USER, "Software\\KORVALINDE\\" + Base()); }
  std::string Base() const {
    return std::string("TFail") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "02";
  }

  ScratchFolder folder_;
};

TEST_F(PropsAttachFailure, ALibraryOfAnotherReleaseIsRefused) {
  DataFile own(BinFolder() + "OrvixPlexonX.dll");
  ASSERT_NE(own.get(), nullptr);
  ASSERT_TRUE(CopyWithOtherRelease(BinFolder() + "QZPlexonB.dll", folder_.Path() + Base() + "B.dll",
                                   "V3.6.0.0"));
  MessageBoxWatcher watcher(kCaption);
  BOOL attached = props::OnProcessAttach(own.get(), (folder_.Path() + Base() + "X.dll").c_str());
  ASSERT_TRUE(watcher.Stop()) << "no message box";
  EXPECT_EQ(watcher.Text(), kText);
  EXPECT_FALSE(attached);
  // The own module serves, without a letter.
  EXPECT_EQ(g_Module.resourceLibrary, own.get());
  EXPECT_EQ(g_Module.languageLetter, "");
  EXPECT_EQ(g_Module.helpFile, folder_.Path() + Base() + ".hlp");
  EXPECT_EQ(props::LoadResString(301), "V3.5.0.0");
  EXPECT_EQ(props::LoadResString(302), "Error: 302");
  props::OnProcessDetach(false);
}

TEST_F(PropsAttachFailure, TheBuiltDllLoadsOnlyWithItsLibrary) {
  const std::string dll = folder_.Path() + Base() + "X.dll";
  ASSERT_TRUE(CopyInto(BinFolder() + "OrvixPlexonX.dll", dll));

  {
    // The watcher runs before the load: its thread must not start while the
    // loader lock is held.
    MessageBoxWatcher watcher(kCaption);
    HMODULE loaded = LoadLibraryA(dll.c_str());
    EXPECT_EQ(loaded, nullptr);
    ASSERT_TRUE(watcher.Stop()) << "no message box";
    EXPECT_EQ(watcher.Text(), kText);
    if (loaded != nullptr) {
      FreeLibrary(loaded);
    }
  }

  ASSERT_TRUE(CopyInto(BinFolder() + "QZPlexonB.dll", folder_.Path() + Base() + "B.dll"));
  MessageBoxWatcher watcher(kCaption);
  HMODULE loaded = LoadLibraryA(dll.c_str());
  EXPECT_FALSE(watcher.Stop()) << watcher.Text();
  ASSERT_NE(loaded, nullptr) << GetLastError();
  EXPECT_TRUE(FreeLibrary(loaded));
}

}  // namespace
