// Feeds arbitrary bytes to the diagnosis pages' reading of SCP_GetInfo's
// block, as the communication DLL fills it from the stations on the bus:
// as a block of any length, as a whole block, and as a code and a resource
// text. Every ident text must be at most 31 characters without NUL; a whole
// block always gives eleven parameter rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "properties/pages/diagnosis_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const auto check = [](std::span<const std::uint8_t> block) {
    for (const props::MemberRow& row : props::BusMemberRows(block)) {
      if (row.ident.size() > props::kDiagTextChars) std::abort();
      if (row.ident.find('\0') != std::string::npos) std::abort();
    }
    const std::vector<props::ParamRow> params = props::BusParamRows(block);
    if (!params.empty() && params.size() != 11) std::abort();
    return params.size();
  };
  if (check(input) != 0 && size < props::kDiagBlockSize) std::abort();

  std::vector<std::uint8_t> whole(props::kDiagBlockSize, 0);
  std::memcpy(whole.data(), data, std::min(size, whole.size()));
  if (check(whole) != 11) std::abort();

  std::int32_t code = 0;
  std::memcpy(&code, data, std::min(size, sizeof code));
  (void)props::ScpErrorText(code);
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)props::FormatText(text, text);
  return 0;
}
