// Feeds arbitrary bytes as a device configuration file to the store's
// reader: the device is loaded, every block fetched and every section
// written back into the document. Nothing may read or write outside its
// buffers, whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "params/device_file.h"
#include "params/para_path.h"
#include "params/para_types.h"
#include "params/param_store.h"
#include "params/store_startup.h"
#include "platform/module.h"
#include "platform/narrow_text.h"

namespace {

constexpr std::int32_t kDev = 1;

std::filesystem::path Folder() {
  static const std::filesystem::path folder = [] {
    auto f = std::filesystem::temp_directory_path() /
             ("zuv-device-file-fuzz-" + std::to_string(platform::ProcessId()));
    std::filesystem::create_directories(f / "cfg");
    return f;
  }();
  return folder;
}

bool StartOnce() {
  static const bool started = [] {
    const std::filesystem::path folder = Folder();
    Paras_LibraryInit(platform::NarrowPath(folder / "module.so").c_str());
    TRL_SetParaPath(platform::NarrowPath(folder / "cfg").c_str());
    return true;
  }();
  return started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  StartOnce();
  {
    std::ofstream out(Folder() / "cfg" / "Tarlin40CfgDev0001.xml", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // File mode with no file read: the load below takes the file as it is now.
  Tarlin_Xml_SetFileMode(kDev, true);
  ReadDevice(kDev);
  Tarlin_Xml_SetFileMode(kDev, false);
  TRL_GetDevType(kDev);

  std::vector<std::uint8_t> buffer;
  for (std::int32_t code = 0; code < params::kParaTypeCount; ++code) {
    const params::ParaType* row = params::FindParaType(code);
    if (row == nullptr) continue;
    buffer.assign(static_cast<std::size_t>(row->blockSize), 0);
    TRL_GetParas(kDev, code, buffer.data(), row->blockSize);
    TRL_WriteParas(kDev, code);
    TRL_ReadParas(kDev, code);
  }
  return 0;
}
