// Feeds arbitrary bytes as an access point file and as a logical device file
// of the PG/PC interface's XML store, then lists the access points and asks
// for a protocol. Nothing may read or write outside its buffers.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/model/access_points.h"
#include "platform/env.h"
#include "platform/module.h"
#include "platform/narrow_text.h"

namespace {

constexpr std::int32_t kListSize = 4096;

std::filesystem::path Folder() {
  static const std::filesystem::path folder = [] {
    auto f = std::filesystem::temp_directory_path() /
             ("zuv-access-point-fuzz-" + std::to_string(platform::ProcessId()));
    std::filesystem::create_directories(f / "data" / "LogNames");
    std::filesystem::create_directories(f / "data" / "LogDevices");
    platform::SetEnv("Simatic_OAM_DATA", platform::NarrowPath(f));
    return f;
  }();
  return folder;
}

void Write(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path folder = Folder();
  Write(folder / "data" / "LogNames" / "AP#2fone.XML", data, size);
  Write(folder / "data" / "LogDevices" / "Dev.XML", data, size);
  static char list[kListSize];
  config::TRL_GetPCCPConnNames_XML(list, kListSize);
  config::TRL_GetPCCPProtocol_XML("AP/one");
  return 0;
}
