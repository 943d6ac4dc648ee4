// The device types that the shipped configuration program offers against
// those the communication library opens: a user must be able to choose, in
// the program as it is installed, every device type the library opens,
// without editing the program's configuration file.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdint>
#include <set>
#include <string>

#include "comm/devices/device_stacks.h"
#include "params/para_types.h"
#include "tests/support/test_paths.h"

namespace {

// The codes that the DeviceList setting of the shipped configuration file
// names, read as the program reads it: comma-separated DevType names, each
// looked up by the store's name lookup (blanks and case as it allows).
std::set<std::int32_t> OfferedByTheShippedFile() {
  const std::string path = std::string(testpaths::kConfigSourceDir) + "/app/ZuvalonPro_Config.xml";
  TiXmlDocument doc;
  EXPECT_TRUE(doc.LoadFile(path.c_str())) << path;
  const TiXmlElement* list =
      TiXmlHandle(&doc).FirstChildElement("ZuvalonPro_Config").FirstChildElement("Settings")
          .FirstChildElement("DeviceList").ToElement();
  std::set<std::int32_t> codes;
  if (list == nullptr || list->GetText() == nullptr) {
    ADD_FAILURE() << "no DeviceList in " << path;
    return codes;
  }
  std::string rest = list->GetText();
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::int32_t code = Tarlin_Xml_DevTypeCode(rest.substr(0, comma).c_str());
    if (code >= 0) codes.insert(code);
    rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
  }
  return codes;
}

// The device types (without the in-memory bit) whose stack the library
// builds: a stack row whose every layer class is built.
std::set<std::int32_t> OpenedByTheLibrary() {
  std::set<std::int32_t> codes;
  for (std::int32_t code = 0; code < params::kParaTypeCount; ++code) {
    const auto layers = comm::devices::StackLayers(params::WithInMemoryBit(code), nullptr);
    bool built = !layers.empty();
    for (const comm::devices::LayerId id : layers) built = built && comm::devices::LayerAvailable(id);
    if (built) codes.insert(code);
  }
  return codes;
}

TEST(ShippedDeviceList, OffersEveryDeviceTypeTheLibraryOpens) {
  const std::set<std::int32_t> opened = OpenedByTheLibrary();
  // The adapters, the serial adapter, S7 TCP/IP and the three boards.
  EXPECT_GE(opened.size(), 9u);
  const std::set<std::int32_t> offered = OfferedByTheShippedFile();
  for (const std::int32_t code : opened)
    EXPECT_EQ(offered.count(code), 1u) << Tarlin_Xml_DevTypeName(code)
                                       << " opens but the shipped DeviceList does not offer it";
}

}  // namespace
