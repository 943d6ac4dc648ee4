// Shows each OPC dialog of the main window's OPC options page, opened by its
// button in a program started in OPC configuration mode with the library
// stand-ins, and saves a PNG of it into the folder $ZUV_SHOTS, one dialog
// per run named by $ZUV_SHOT (without it the names are listed);
// scripts/show-windows opc-dialogs runs it under Xvfb. Not a test.
#include <gtest/gtest.h>
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "config/dialogs/wdlg_opc_inat_import.h"
#include "config/dialogs/wdlg_opc_s7_import.h"
#include "config/model/library_function_table.h"
#include "config/model/opc_data.h"
#include "config/app/tarlin_config_app.h"
#include "config/model/text_parsers.h"
#include "config/app/wfrm_main.h"
#include "config/frame/wx_texts.h"
#include "platform/dynlib.h"
#include "tests/config/program_start.h"
#include "shots/config/window_shot.h"
#include "tests/support/scratch_root.h"
#include "tests/support/wx_test_kit.h"

namespace fs = std::filesystem;
using namespace config;

namespace {

// One picture: its name, the button that opens the dialog and what is
// filled in before it is taken.
struct ShotRow {
  const char* name;
  int button;
  std::function<void(wxDialog&, const fs::path& sample)> fill;
};

const ShotRow kRows[] = {
    {"opc-s7import", wFrmMain::ID_STEP7_IMPORT,
     [](wxDialog& d, const fs::path& sample) {
       auto& dialog = dynamic_cast<wDlgOpcS7Import&>(d);
       dialog.SetProject(FromUtf8((sample / "plant.s7p").string()), wxString());
       dialog.SetAliasFile(FromUtf8((sample / "alias.txt").string()));
       wxtest::Click(&d, wDlgOpcS7Import::ID_IMPORT);
     }},
    {"opc-inatimport", wFrmMain::ID_INAT_IMPORT,
     [](wxDialog& d, const fs::path& sample) {
       auto& dialog = dynamic_cast<wDlgOpcInatImport&>(d);
       dialog.SetInatFile(FromUtf8((sample / "plant.ini").string()), wxString());
       dialog.SetAliasFile(FromUtf8((sample / "alias.txt").string()));
       wxtest::Click(&d, wDlgOpcS7Import::ID_IMPORT);
     }},
    {"opc-options", wFrmMain::ID_ENHANCED, nullptr},
    {"opc-web", wFrmMain::ID_WEB_SERVER, nullptr},
    {"opc-tunnel", wFrmMain::ID_OPC_TUNNEL, nullptr},
};

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

TEST(OpcDialogShots, EveryDialog) {
  const std::string only = Env("ZUV_SHOT");
  if (only.empty()) {
    for (const ShotRow& row : kRows) std::printf("shot %s\n", row.name);
    return;
  }
  testkit::ScratchRoot root("opcshots");
  root.PointKnownFolders();
  const fs::path program = root.path() / "program", sample = root.path() / "sample";
  fs::create_directories(program);
  const fs::path bin = platform::GetKnownFolder(platform::KnownFolder::ModuleFolder);
  const std::string lib = platform::SharedLibraryFileName(kLibraryBaseName);
  fs::copy_file(bin / "gantreutil" / platform::SharedLibraryFileName("GantreUtil"),
                program / platform::SharedLibraryFileName("GantreUtil"));
  fs::copy_file(bin / "tarlin40-plain" / lib, program / lib);
  fs::copy_file(bin / "tarlin40-sym" / lib,
                program / platform::SharedLibraryFileName(kSymbolLibraryBaseName));
  configtest::WriteFile(sample / "plant.s7p", "Presse\nLager\n");
  configtest::WriteFile(sample / "plant.ini",
                        "[Presse]\nMotor1=MW10\nDruck=DB10.DW4.5\n[Lager]\nFoerderband=A4.0\n");

  TarlinConfigApp& app = wxGetApp();
  ASSERT_TRUE(configtest::StartProgramIn(app, program, root.path() / "para",
                                         "<OpcConfig>1</OpcConfig><Redundancy>1</Redundancy>"
                                         "<DeviceList>S7_TCPIP</DeviceList>"));
  OpcSettings* s = app.Opc()->GetOpcSettings();
  CopyString(s->AdministratorPassword, "web:0123456789abcdef", sizeof s->AdministratorPassword);
  CopyString(s->TunnelUserName, "Bediener", sizeof s->TunnelUserName);
  s->TunnelIPPort = 4840;
  wxWindow* frame = wxTheApp->GetTopWindow();
  frame->Hide();
  for (const ShotRow& row : kRows) {
    if (row.name != only) continue;
    wxtest::ModalScript script;
    // Photographed from the running modal loop once the window system has
    // mapped and painted it.
    script.driver = [&row, &sample](wxDialog& d) {
      if (row.fill) row.fill(d, sample);
      configtest::ShootModalWhenSettled(d, "config-", row.name);
    };
    wxtest::Click(frame, row.button);
  }
  frame->Destroy();
  wxtest::ProcessEvents();
  app.ReleaseAll();
}

}  // namespace

int main(int argc, char** argv) {
  return wxtest::RunAllTests(argc, argv, new config::TarlinConfigApp);
}
