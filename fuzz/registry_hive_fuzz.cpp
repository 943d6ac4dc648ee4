// Feeds arbitrary bytes as a hive file of the POSIX registry stand-in: a file
// is either refused whole or read into a tree that writes back to exactly
// the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/posix/registry_hive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::reghive::Node root;
  if (!platform::reghive::Decode(std::span<const std::uint8_t>(data, size), root)) {
    if (!root.values.empty() || !root.subkeys.empty()) std::abort();
    return 0;
  }
  const std::vector<std::uint8_t> again = platform::reghive::Encode(root);
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  return 0;
}
