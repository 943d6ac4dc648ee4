// Shows each device-type panel with its sample device (panel_shots.h) in
// the main window of a started configuration program and saves a PNG of
// the window into the folder $ZUV_SHOTS, one sample per run named by
// $ZUV_SHOT (without it the names are listed); also the extended bus
// parameter dialog in both of its modes. scripts/show-windows panels runs it under
// Xvfb. Not a test.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/notebook.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "config/model/device_table.h"
#include "config/app/tarlin_config_app.h"
#include "config/frame/wdlg_base.h"
#include "config/app/wfrm_main.h"
#include "config/panels/install_panels.h"
#include "config/frame/wdlg_buspara.h"
#include "config/frame/window_functions.h"
#include "shots/config/panel_shots.h"
#include "tests/config/program_start.h"
#include "shots/config/window_shot.h"
#include "tests/support/scratch_root.h"
#include "tests/support/wx_test_kit.h"

namespace {

// Ticks a panel is given to map and paint before it may count as settled.
constexpr int kSettleTicks = 8;
constexpr const char* kTypes =
    "<DeviceList>S7_TCPIP,S7_ZV,S7_ZV50,S7_ZVPRO,S7_ZVUSB,S7_SOFTING,S7_CIF,S7_CIFX,S7_MPI_SER,"
    "S7_PPI,S7_TS_AT,S7_TS_TAPI,RK,S5_AS511,S7_TCPIP_TIA,S7_PCCP,S7CONN_IE,S5_TCPIP,S7_RED_CONN,RFC_1006</DeviceList>";

void ShotDialog(wxWindow* parent, const std::string& name, std::int32_t profile) {
  wxtest::ModalScript script;
  script.driver = [name](wxDialog& d) {
    configtest::AfterSettling(
        &d,
        [&d, name] {
          configtest::SaveWindowShot(d, "panel-", name);
          d.EndModal(config::wDlgBuspara::kResultCancel);
        },
        kSettleTicks);
  };
  config::wDlgBuspara dialog(wxGetApp(), parent, config::wDlgBuspara::kOpenerId, wxEmptyString);
  dialog.m_profile = profile;
  dialog.m_busPara = bus::BusTimingTable[static_cast<std::size_t>(profile)][3];
  dialog.ShowModal();
}

TEST(PanelShots, EverySample) {
  configtest::AddShotImageHandler();
  config::InstallPanels();
  const char* only = std::getenv("ZUV_SHOT");
  if (only == nullptr) {
    for (const auto& s : configtest::PanelSamples()) std::printf("shot %s\n", s.name);
    std::printf("shot buspara-user\nshot buspara-mpi\n");
    return;
  }
  const configtest::PanelSample* sample = nullptr;
  for (const auto& s : configtest::PanelSamples())
    if (std::string(s.name) == only) sample = &s;
  testkit::ScratchRoot root("panelshots");
  root.PointKnownFolders();
  config::TarlinConfigApp& app = wxGetApp();
  ASSERT_TRUE(configtest::StartProgramIn(app, root.path() / "program", root.path() / "para",
                                         std::string(kTypes) + (sample ? sample->settings : "")));
  auto* frame = dynamic_cast<config::wFrmMain*>(wxTheApp->GetTopWindow());
  ASSERT_NE(frame, nullptr);
  if (sample != nullptr) {
    config::DeviceTable& devices = *app.Devices();
    if (config::wDlgBase* shown = frame->ExistingPanelForType(devices.GetDeviceType(0))) shown->Hide();
    config::DeviceEntry& entry = *devices.GetDeviceEntry(0);
    entry.type = sample->type;
    sample->fill(entry);
    frame->RefreshDeviceRows();
    frame->ShowDevicePanel(0, sample->type, true);
    if (config::wDlgBase* panel = frame->ExistingPanelForType(sample->type))
      if (auto* notebook = dynamic_cast<wxNotebook*>(panel->FindWindow("notebook")))
        if (sample->page > 0 && static_cast<std::size_t>(sample->page) < notebook->GetPageCount())
          notebook->SetSelection(static_cast<std::size_t>(sample->page));
    // The sample's panel may have made the window larger: whole on the screen.
    frame->Centre(wxBOTH);
    frame->Show();
    wxGUIEventLoop loop;
    configtest::AfterSettling(
        frame,
        [&] {
          configtest::SaveWindowShot(*frame, "panel-", sample->name);
          loop.Exit();
        },
        kSettleTicks);
    loop.Run();
  } else if (std::string(only) == "buspara-user") {
    ShotDialog(frame, only, 4);
  } else if (std::string(only) == "buspara-mpi") {
    ShotDialog(frame, only, 0);
  }
  frame->Destroy();
  wxtest::ProcessEvents();
  app.ReleaseAll();
}

}  // namespace

int main(int argc, char** argv) {
  return wxtest::RunAllTests(argc, argv, new config::TarlinConfigApp);
}
