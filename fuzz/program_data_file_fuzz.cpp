// Feeds arbitrary bytes as the configuration program's data file: the
// settings are read, one is changed and the file written back. Nothing may
// read or write outside its buffers, whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/model/program_options.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "tests/config/frame_test_kit.h"
#include "platform/narrow_text.h"

namespace {

std::filesystem::path Folder() {
  static const std::filesystem::path folder = [] {
    auto f = std::filesystem::temp_directory_path() /
             ("zuv-program-data-fuzz-" + std::to_string(platform::ProcessId()));
    std::filesystem::create_directories(f / "program");
    std::ofstream(f / "program" / "Cfg.xml")
        << "<Cfg><Settings><ProgDataDir>Fuzz</ProgDataDir></Settings></Cfg>";
    platform::SetKnownFolderRoot(platform::NarrowPath(f));
    return f;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path folder = Folder();
  configtest::BracketTranslator texts;
  configtest::RecordingMessages messages;
  config::ProgramOptions options(platform::NarrowPath(folder / "program"), "Cfg", false, texts, messages);
  if (!options.CheckProgramConfigFile()) return 0;
  const std::filesystem::path dataFile = options.DataFilePath();
  std::filesystem::create_directories(dataFile.parent_path());
  {
    std::ofstream out(dataFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  if (!options.LoadUserDataFile()) return 0;
  options.Language.value = "xx";
  options.PathList.value.push_back("P");
  options.WriteUserDataFile();
  return 0;
}
