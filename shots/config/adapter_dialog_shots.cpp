// Shows each adapter dialog registered with AddAdapterShots over the hidden
// main window of a program started without adapters and without the
// automatic search, and saves a PNG of it into the folder $ZUV_SHOTS, one
// dialog per run named by $ZUV_SHOT (without it the names are listed);
// scripts/show-windows adapter-dialogs runs it under Xvfb. Not a test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/app/tarlin_config_app.h"
#include "shots/config/adapter_shots.h"
#include "tests/config/program_start.h"
#include "shots/config/window_shot.h"
#include "tests/support/scratch_root.h"
#include "tests/support/wx_test_kit.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

TEST(AdapterDialogShots, EveryDialog) {
  const std::string only = Env("ZUV_SHOT");
  if (only.empty()) {
    for (const auto& shot : configtest::AdapterShots()) std::printf("shot %s\n", shot.name);
    return;
  }
  testkit::ScratchRoot root("adaptershots");
  root.PointKnownFolders();
  config::TarlinConfigApp& app = wxGetApp();
  ASSERT_TRUE(configtest::StartProgramIn(app, root.path() / "program", root.path() / "para",
                                         "<ZVScan>0</ZVScan><DeviceList>S7_ZVPRO</DeviceList>"));
  wxWindow* frame = wxTheApp->GetTopWindow();
  frame->Hide();
  for (const auto& shot : configtest::AdapterShots()) {
    if (shot.name != only) continue;
    wxDialog* dialog = shot.make(frame);
    ASSERT_NE(dialog, nullptr);
    wxtest::ModalScript script;
    script.driver = [&shot](wxDialog& d) { configtest::ShootModalWhenSettled(d, "adapter-", shot.name); };
    dialog->ShowModal();
    dialog->Destroy();
  }
  frame->Destroy();
  wxtest::ProcessEvents();
  app.ReleaseAll();
}

}  // namespace

int main(int argc, char** argv) {
  return wxtest::RunAllTests(argc, argv, new config::TarlinConfigApp);
}
