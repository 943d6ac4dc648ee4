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

#include "config/frame/opc_data.h"
#include "config/frame/opc_utility.h"
#include "platform/module.h"

namespace {

class NoTexts : public config::Translator {
 public:
  std::string Translate(const std::string& key) const override { return key; }
};
class NoMessages : public config::MessageSink {
 public:
  void Show(const std::string&, const std::string&, config::MessageKind) override {}
};
class NoUtility : public config::OpcUtility {
 public:
  bool WriteDefaults2XML(const char*) override { return false; }
  bool AliasFileFromS7Project2(const char*, const char*, const char*, char, char, std::int32_t*,
                               std::int32_t*, std::int32_t*) override {
    return false;
  }
  std::int32_t EncodeWebPassword(const char*, char*, std::size_t) override { return 1; }
  std::int32_t EncodeTunnelPassword(const char*, char*, std::size_t) override { return 1; }
};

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
  NoTexts texts;
  NoMessages messages;
  NoUtility utility;
  config::OpcData opc(true, utility, texts, messages);
  if (!opc.AllocOpcData(kDevices)) return 0;
  opc.ReloadOpcConfigFile(folder.string());
  opc.GetOpcSettings()->HTTPPort += 1;
  opc.GetOpcDeviceMonitor(1)->MonOn ^= 1;
  config::OpcConnRecord* r = opc.GetOpcConn(2, 5);
  if (r->Stored != 0)
    opc.SetOpcConnState(opc.OpcConnIndex(2, 5), false, true);
  else
    r->New = 1;
  opc.WriteOpcConfigFile();
  opc.WriteDemoClientFile((folder / "demo.xml").string());
  return 0;
}
