// Feeds arbitrary bytes as the OPC server's "gantre.xml": the file is read,
// a setting, a connection and a monitor changed, the file written back and
// the demo client's file written. Nothing may read or write outside its
// buffers, whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/model/opc_data.h"
#include "platform/module.h"
#include "tests/config/frame_test_kit.h"
#include "platform/narrow_text.h"

namespace {

constexpr std::int32_t kDevices = 3;

std::filesystem::path Folder() {
  static const std::filesystem::path folder = [] {
    auto f = std::filesystem::temp_directory_path() /
             ("zuv-opc-config-fuzz-" + std::to_string(platform::ProcessId()));
    std::filesystem::create_directories(f);
    return f;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path folder = Folder();
  std::error_code ec;
  std::filesystem::remove(folder / "gantre.xml.damaged", ec);
  {
    std::ofstream out(folder / "gantre.xml", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  configtest::BracketTranslator texts;
  configtest::RecordingMessages messages;
  configtest::NullOpcUtility utility;
  config::OpcData opc(true, utility, texts, messages);
  if (!opc.AllocOpcData(kDevices)) return 0;
  opc.ReloadOpcConfigFile(platform::NarrowPath(folder));
  opc.GetOpcSettings()->HTTPPort += 1;
  opc.GetOpcDeviceMonitor(1)->MonOn ^= 1;
  config::OpcConnRecord* r = opc.GetOpcConn(2, 5);
  if (r->Stored != 0)
    opc.SetOpcConnState(opc.OpcConnIndex(2, 5), false, true);
  else
    r->New = 1;
  opc.WriteOpcConfigFile();
  opc.WriteDemoClientFile(platform::NarrowPath(folder / "demo.xml"));
  return 0;
}
