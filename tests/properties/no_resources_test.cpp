// The Settings and Diag exports when no resource library can be loaded: the
// message of a failed language choice, no sheet, result 1. The exports'
// code is linked into this program, whose module state has no library yet
// and names a folder that holds none (in the built DLL the start-up already
// refuses to load without one).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "properties/pages/module_state.h"
#include "props_test_support.h"

extern "C" int WINAPI OrvixPlexonTRLSettings(HWND window, LPCSTR logDevice, LPCSTR title);
extern "C" int WINAPI OrvixPlexonZVUsbSettings(HWND window, LPCSTR logDevice, LPCSTR title);
extern "C" int WINAPI OrvixPlexonZVProDiag(HWND window, LPCSTR title, LPCSTR logDevice);
extern "C" int WINAPI OrvixPlexonZVDiag(HWND window, LPCSTR title, LPCSTR logDevice);

namespace {

using namespace props_test;
using props::g_Module;

const char kCaption[] = "Error / Fehler";
const char kText[] = "Failed to load the language resources!\n\nFehler beim Laden der Sprachdateien!";

bool ThreadOwnsAWindow() {
  bool any = false;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND, LPARAM found) -> BOOL {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&any));
  return any;
}

TEST(PropsNoResources, SettingsAndDiagShowNoSheetAndAnswerOne) {
  using Export = int(WINAPI*)(HWND, LPCSTR, LPCSTR);
  struct Case {
    const char* name;
    Export call;
    const char* second;
    const char* third;
  };
  const Case cases[] = {
      {"TRL Settings", OrvixPlexonTRLSettings, "ZuvTest NoResources", "Title"},
      {"USB Settings without window", OrvixPlexonZVUsbSettings, "ZuvTest NoResources", "Title"},
      {"PRO Diag", OrvixPlexonZVProDiag, "Title", "ZuvTest NoResources"},
      {"lite Diag", OrvixPlexonZVDiag, "Title", "ZuvTest NoResources"},
  };
  ScratchFolder empty;
  DataFile own(BinFolder() + "OrvixPlexonX.dll");
  ASSERT_NE(own.get(), nullptr);
  g_Module.ownModule = own.get();
  g_Module.moduleFolder = empty.Path();
  g_Module.baseName = "TNoResources02";
  g_Module.appName = g_Module.baseName;
  g_Module.displayLanguage = props::kLangEnglish;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_Module.resourceLibrary = nullptr;
    MessageBoxWatcher box(kCaption);
    EXPECT_EQ(c.call(nullptr, c.second, c.third), 1);
    ASSERT_TRUE(box.Stop()) << "no message box";
    EXPECT_EQ(box.Text(), kText);
    EXPECT_FALSE(ThreadOwnsAWindow());
  }
  g_Module.resourceLibrary = nullptr;
  g_Module.ownModule = nullptr;
}

}  // namespace
