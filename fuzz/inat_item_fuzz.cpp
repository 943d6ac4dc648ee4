// Feeds arbitrary bytes as one INAT entry (alias name, a line feed, the
// address; the first two bytes choose the delimiter characters) and
// converts it into an alias line through a converter that fills its whole
// text buffer. Nothing may read or write outside the buffers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/model/inat_item.h"
#include "config/model/opc_alias_file.h"
#include "platform/export.h"

namespace {

trl::Result PLATFORM_STDCALL FillingConverter(void* record, char* text) {
  config::DataRWRecord r;
  std::memcpy(&r, record, sizeof r);
  // Only the six fields are set; the rest stays zero.
  for (std::int16_t word : r.reserved)
    if (word != 0) __builtin_trap();
  if (r.count != 1) __builtin_trap();
  std::memset(text, r.offset & 1 ? '.' : 'A', config::kInatTextSize);
  return r.bit == 7 ? 1 : 0;
}

std::FILE* Sink() {
  static std::FILE* file = std::tmpfile();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || Sink() == nullptr) return 0;
  config::OpcAliasOptions options;
  options.namespaceDelimiter = static_cast<char>(data[0]);
  options.dotReplacement = static_cast<char>(data[1]);
  options.dataRW2Text = &FillingConverter;
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t split = text.find('\n');
  const std::string key = text.substr(0, split);
  const std::string value = split == std::string::npos ? std::string() : text.substr(split + 1);
  config::OpcAliasFile alias(nullptr, options);
  std::rewind(Sink());
  alias.ConvertInatItem(key, value, Sink());
  return 0;
}
