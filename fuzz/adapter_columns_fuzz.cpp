// The search lists' columns of both adapter records and the texts of the
// information block and firmware header, from bytes an adapter or a file
// could send.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "properties/pages/adapter_rules.h"

namespace {
std::string TypeText(std::uint32_t id) { return std::to_string(id); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  adapterclients::pro::ProAdapterRecord pro{};
  std::memcpy(&pro, data, size < sizeof pro ? size : sizeof pro);
  props::ProSearchRow(pro, TypeText);
  adapterclients::classic::ClassicAdapterRecord lite{};
  std::memcpy(&lite, data, size < sizeof lite ? size : sizeof lite);
  props::LiteSearchRow(lite);
  std::uint8_t block[32] = {};
  std::memcpy(block, data, size < sizeof block ? size : sizeof block);
  props::TwoHalvesText(block);
  std::string text(reinterpret_cast<const char*>(data), size);
  bool putBack = false;
  props::LiteOwnAddress(text.c_str(), size > 0 ? data[0] : 0, size > 1 ? data[1] : 126, putBack);
  props::ProPortFromText(text.c_str());
  std::uint16_t seconds = 0;
  props::DhcpTimeoutFromText(text.c_str(), seconds);
  return 0;
}
