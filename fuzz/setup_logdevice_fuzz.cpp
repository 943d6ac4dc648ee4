// Feeds arbitrary bytes as the only logical-device file of a folder and
// judges it through the setup helper's folder scan on the file system: the
// judge must answer without reading or copying outside its texts.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "setup/full_path_check.h"
#include "setup/machine_system.h"

namespace {

namespace fs = std::filesystem;

// Lower case throughout: the judge lower-cases the Unit before its folder
// test.
const fs::path& Folder() {
  static const fs::path folder = [] {
    fs::path p = fs::temp_directory_path() / ("zuvsetup-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(p);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Folder(), ec);
    });
    return p;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(Folder() / "logdevice.xml", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  setup::MachineSystem machine;
  const setup::Decision d = setup::ScanLogDeviceFolder(machine, Folder().wstring());
  if (d != setup::Decision::Undecided && d != setup::Decision::FullPath &&
      d != setup::Decision::NoFullPath) {
    std::abort();
  }
  return 0;
}
