// The file format of the POSIX registry stand-in: one file per hive holding
// its whole key tree. Used by posix/registry.cpp and by the hive's fuzz
// target; every length and count in a file is checked before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::reghive {

struct Value {
  std::string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

// A key: its name (empty for the hive's root), its values in creation order
// and its subkeys ordered by name, case ignored.
struct Node {
  std::string name;
  std::vector<Value> values;
  std::vector<Node> subkeys;
};

// A hive file is refused above this size.
inline constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

// Reads a hive file's bytes into root. False, root left empty, for anything
// that this format does not allow: wrong magic, a length or count past the
// end, a name the registry would refuse, duplicate names, subkeys out of
// order, too many levels, trailing bytes.
bool Decode(std::span<const std::uint8_t> bytes, Node& root);

// The bytes of a hive file; the tree must follow the rules Decode checks.
std::vector<std::uint8_t> Encode(const Node& root);

}  // namespace platform::reghive
