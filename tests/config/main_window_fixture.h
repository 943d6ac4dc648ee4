// The main window started through the real start-up from a scratch
// program folder with the German and English catalogues: the fixture of
// the configuration program's window tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/frame/command_line.h"
#include "config/frame/device_table.h"
#include "config/frame/tarlin_config_app.h"
#include "config/frame/wfrm_main.h"
#include "platform/known_folders.h"
#include "tests/config/frame_test_kit.h"
#include "tests/support/scratch_root.h"
#include "tests/support/wx_test_kit.h"

namespace configtest {

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() : root_("mainwin") {
    root_.PointKnownFolders();
    program_ = root_.path() / "program";
    para_ = root_.path() / "para";
    std::filesystem::create_directories(para_);
    std::filesystem::create_directories(program_);
    const std::filesystem::path bin = platform::GetKnownFolder(platform::KnownFolder::ModuleFolder);
    for (const char* lang : {"de", "en"}) {
      const std::string name = std::string("ZuvalonPro_Config_") + lang + ".mo";
      std::filesystem::copy_file(bin / name, program_ / name, std::filesystem::copy_options::overwrite_existing);
    }
  }
  ~MainWindowTest() override {
    if (auto* frame = Frame()) frame->Destroy();
    wxtest::ProcessEvents();
    app().ReleaseAll();
  }

  static config::TarlinConfigApp& app() { return wxGetApp(); }
  static config::wFrmMain* Frame() { return dynamic_cast<config::wFrmMain*>(wxTheApp->GetTopWindow()); }

  // Starts the program with the settings given (and the device types
  // offered), the parameter directory para_ and the command line's values.
  void Start(const std::string& settings, const std::string& deviceList = "S7_TCPIP,S7_ZVPRO",
             config::CommandLineValues values = {}) {
    configtest::WriteFile(program_ / "ZuvalonPro_Config.xml",
                          "<ZuvalonPro_Config><Settings><Language>de</Language>"
                          "<DeviceList>" + deviceList + "</DeviceList>" +
                              settings + "</Settings></ZuvalonPro_Config>");
    if (!values.paraPath) values.paraPath = para_.generic_string();
    app().ApplyCommandLineValues(values);
    ASSERT_TRUE(app().StartUp((program_ / "ZuvalonPro_Config").string()));
    ASSERT_NE(Frame(), nullptr);
    wxtest::ProcessEvents();
    ASSERT_TRUE(Frame()->IsInitialised());
  }

  void ChangeDevice() {
    config::DeviceEntry* entry = app().Devices()->GetDeviceEntry(0);
    ASSERT_NE(entry, nullptr);
    entry->type = entry->type == 1 ? 3 : 1;
    ASSERT_TRUE(app().Devices()->IsDevicesChanged());
  }

  testkit::ScratchRoot root_;
  std::filesystem::path program_, para_;
};

}  // namespace configtest
