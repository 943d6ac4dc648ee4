// The main window started through the real start-up from a scratch
// program folder with the German and English catalogues: the fixture of
// the configuration program's window tests.
#pragma once

#include <gtest/gtest.h>

#include <wx/combobox.h>
#include <wx/radiobut.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "config/frame/choice_lists.h"
#include "config/model/command_line.h"
#include "config/model/device_table.h"
#include "config/app/tarlin_config_app.h"
#include "config/app/wfrm_main.h"
#include "platform/known_folders.h"
#include "tests/config/frame_test_kit.h"
#include "tests/support/scratch_root.h"
#include "tests/support/wx_test_kit.h"
#include "platform/narrow_text.h"

namespace configtest {

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() : root_("mainwin") {
    root_.PointKnownFolders();
    // The user data file's maker folder is named per test: the Windows
    // build's common application-data folder is the prefix's, which every
    // test program shares, and another test's saved settings (the save
    // question turned off, a language) must not reach this one.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    makerDir_ = std::string("ZuvTest_") + info->test_suite_name() + "_" + info->name();
    for (char& c : makerDir_)
      if (c == '/') c = '_';
    program_ = root_.path() / "program";
    para_ = root_.path() / "para";
    std::filesystem::create_directories(para_);
    std::filesystem::create_directories(program_);
    const std::filesystem::path bin = platform::GetKnownFolder(platform::KnownFolder::ModuleFolder);
    for (const char* lang : {"de", "en"}) {
      const std::string name = std::string("ZuvalonPro_Config_") + lang + ".mo";
      std::filesystem::copy_file(bin / name, program_ / name, std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::create_directories(program_ / "de");
    std::filesystem::copy_file(bin / "de" / "wxstd.mo", program_ / "de" / "wxstd.mo",
                               std::filesystem::copy_options::overwrite_existing);
  }
  ~MainWindowTest() override {
    if (auto* frame = Frame()) frame->Destroy();
    wxtest::ProcessEvents();
    app().ReleaseAll();
    std::error_code ec;
    std::filesystem::remove_all(
        std::filesystem::path(platform::GetKnownFolder(platform::KnownFolder::CommonAppData)) / makerDir_,
        ec);
  }

  static config::TarlinConfigApp& app() { return wxGetApp(); }
  static config::wFrmMain* Frame() { return dynamic_cast<config::wFrmMain*>(wxTheApp->GetTopWindow()); }

  // Starts the program with the settings given (and the device types
  // offered), the parameter directory para_ and the command line's values.
  void Start(const std::string& settings, const std::string& deviceList = "S7_TCPIP,S7_ZVPRO",
             config::CommandLineValues values = {}) {
    WriteProgramConfig(settings, deviceList);
    if (!values.paraPath) values.paraPath = para_.generic_string();
    app().ApplyCommandLineValues(values);
    ASSERT_TRUE(app().StartUp(platform::NarrowPath(program_ / "ZuvalonPro_Config")));
    ASSERT_NE(Frame(), nullptr);
    wxtest::ProcessEvents();
    ASSERT_TRUE(Frame()->IsInitialised());
  }

  // The program's configuration file with the settings given.
  void WriteProgramConfig(const std::string& settings,
                          const std::string& deviceList = "S7_TCPIP,S7_ZVPRO") {
    configtest::WriteFile(program_ / "ZuvalonPro_Config.xml",
                          "<ZuvalonPro_Config><Settings><Language>" + language_ + "</Language>"
                          "<DeviceList>" + deviceList + "</DeviceList>" +
                              (settings.find("<ProgDataDir>") == std::string::npos
                                   ? "<ProgDataDir>" + makerDir_ + "</ProgDataDir>"
                                   : std::string()) +
                              settings + "</Settings></ZuvalonPro_Config>");
  }

  // The row's radio button, found by its device index.
  static wxRadioButton* Radio(int device) {
    wxWindow* list = Frame()->FindWindow(config::wFrmMain::ID_DEVICE_LIST);
    for (wxWindow* child : list->GetChildren()) {
      auto* radio = dynamic_cast<wxRadioButton*>(child);
      if (radio != nullptr && child->GetName() == "radioButton" &&
          reinterpret_cast<std::intptr_t>(child->GetClientData()) == device)
        return radio;
    }
    return nullptr;
  }

  // The user selects the device's row.
  static void SelectDevice(int device) {
    wxRadioButton* radio = Radio(device);
    ASSERT_NE(radio, nullptr);
    radio->SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, radio->GetId());
    event.SetEventObject(radio);
    event.SetInt(1);
    radio->GetEventHandler()->ProcessEvent(event);
  }

  // The user picks the type's text in the device's row.
  static void ChooseType(int device, std::int32_t type) {
    wxComboBox* combo = Frame()->DeviceCombo(device);
    ASSERT_NE(combo, nullptr);
    const int item = combo->FindString(config::DeviceTypeText(type), true);
    ASSERT_NE(item, wxNOT_FOUND) << type;
    wxtest::Choose(combo, item);
  }

  void ChangeDevice() {
    config::DeviceEntry* entry = app().Devices()->GetDeviceEntry(0);
    ASSERT_NE(entry, nullptr);
    entry->type = entry->type == 1 ? 3 : 1;
    ASSERT_TRUE(app().Devices()->IsDevicesChanged());
  }

  testkit::ScratchRoot root_;
  std::filesystem::path program_, para_;
  std::string makerDir_;
  std::string language_ = "de";  // the program's language at Start
};

}  // namespace configtest
