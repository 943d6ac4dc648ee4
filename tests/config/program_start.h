// The configuration program started in a test's own process from a scratch
// program folder: its catalogues copied beside it, its configuration file
// written with the settings given, the parameter directory on the command
// line. For the window tests and the entry dialogs' pictures.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/model/command_line.h"
#include "config/app/tarlin_config_app.h"
#include "platform/known_folders.h"
#include "tests/config/frame_test_kit.h"
#include "platform/narrow_text.h"

namespace configtest {

// The language of the pictures and the layout check: $ZUV_LANG ("de" or
// "en"), German when it is not set.
inline std::string ShotLanguage() {
  const char* lang = std::getenv("ZUV_LANG");
  return lang != nullptr && *lang != '\0' ? lang : "de";
}

// False when the start refused.
inline bool StartProgramIn(config::TarlinConfigApp& app, const std::filesystem::path& program,
                           const std::filesystem::path& para, const std::string& settings) {
  namespace fs = std::filesystem;
  fs::create_directories(program);
  fs::create_directories(para);
  const fs::path bin = platform::GetKnownFolder(platform::KnownFolder::ModuleFolder);
  for (const char* lang : {"de", "en"}) {
    const std::string name = std::string("ZuvalonPro_Config_") + lang + ".mo";
    fs::copy_file(bin / name, program / name, fs::copy_options::overwrite_existing);
  }
  fs::create_directories(program / "de");
  fs::copy_file(bin / "de" / "wxstd.mo", program / "de" / "wxstd.mo",
                fs::copy_options::overwrite_existing);
  WriteFile(program / "ZuvalonPro_Config.xml",
            "<ZuvalonPro_Config><Settings><Language>" + ShotLanguage() + "</Language>" + settings +
                "</Settings></ZuvalonPro_Config>");
  config::CommandLineValues values;
  values.paraPath = para.generic_string();
  app.ApplyCommandLineValues(values);
  return app.StartUp(platform::NarrowPath(program / "ZuvalonPro_Config"));
}

}  // namespace configtest
