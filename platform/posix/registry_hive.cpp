/*
 * Turns a hive's key tree into bytes and back. A file is a magic followed by the root node; a node
 * is its name, its counted values and its counted subkeys, nested depth first, with little-endian
 * numbers. Decoding reads through a bounds-checked cursor and enforces names, order and depth as
 * it goes; encoding checks nothing and relies on a tree that already keeps those rules.
 */
#include "registry_hive.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "../shared/registry_path.h"
#include "platform/registry.h"

namespace platform::reghive {

namespace {

constexpr char kMagic[8] = {'Z', 'U', 'V', 'R', 'E', 'G', '1', '\n'};
// The smallest encodings, to bound a count by the bytes that remain.
constexpr std::size_t kMinValueBytes = 2 + 4 + 4;
// The 1 is for a name character, since only the root has an empty name and it is never counted as
// a subkey. With 100 bytes left, a count above 100 / 11 = 9 is refused.
constexpr std::size_t kMinNodeBytes = 2 + 1 + 4 + 4;

// off_ never passes the end, so remaining() cannot wrap around. A failed read leaves the position
// unchanged.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> b) : b_(b) {}
  std::size_t remaining() const { return b_.size() - off_; }
  bool U16(std::uint16_t& v) {
    if (remaining() < 2) return false;
    v = static_cast<std::uint16_t>(b_[off_] | (b_[off_ + 1] << 8));
    off_ += 2;
    return true;
  }
  bool U32(std::uint32_t& v) {
    if (remaining() < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b_[off_ + i]) << (8 * i);
    off_ += 4;
    return true;
  }
  // p points into the input without copying and is valid only as long as that buffer.
  bool Bytes(std::size_t n, const std::uint8_t*& p) {
    if (remaining() < n) return false;
    p = b_.data() + off_;
    off_ += n;
    return true;
  }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t off_ = 0;
};

bool Name(Cursor& c, std::size_t maxChars, std::string& name) {
  std::uint16_t n = 0;
  const std::uint8_t* p = nullptr;
  if (!c.U16(n) || n > maxChars || !c.Bytes(n, p)) return false;
  name.assign(reinterpret_cast<const char*>(p), n);
  return true;
}

// On failure the node may be partly filled; Decode therefore parses into a local tree.
bool DecodeNode(Cursor& c, Node& node, std::size_t depth, bool isRoot) {
  if (!Name(c, kRegMaxKeyNameChars, node.name)) return false;
  if (isRoot ? !node.name.empty() : !regpath::ValidKeyName(node.name)) return false;

  // Entries are added as they are read, so that memory follows the bytes
  // actually present rather than a count from the file.
  std::uint32_t valueCount = 0;
  if (!c.U32(valueCount) || valueCount > c.remaining() / kMinValueBytes) return false;
  std::vector<std::string> folded;
  for (std::uint32_t i = 0; i < valueCount; ++i) {
    Value v;
    std::uint32_t length = 0;
    const std::uint8_t* p = nullptr;
    if (!Name(c, kRegMaxValueNameChars, v.name) || !regpath::ValidValueName(v.name) ||
        !c.U32(v.type) || !c.U32(length) || length > kRegMaxValueBytes || !c.Bytes(length, p)) {
      return false;
    }
    v.data.assign(p, p + length);
    std::string key = v.name;
    for (char& ch : key) ch = regpath::Fold(ch);
    folded.push_back(std::move(key));
    node.values.push_back(std::move(v));
  }
  // Sorting folded copies puts names that differ only in case side by side, while node.values
  // keeps its stored order.
  std::sort(folded.begin(), folded.end());
  if (std::adjacent_find(folded.begin(), folded.end()) != folded.end()) return false;

  std::uint32_t subkeyCount = 0;
  if (!c.U32(subkeyCount) || subkeyCount > c.remaining() / kMinNodeBytes) return false;
  // The root is at depth 0, so keys reach down to kRegMaxDepth; this also bounds the recursion.
  if (subkeyCount > 0 && depth + 1 > kRegMaxDepth) return false;
  for (std::uint32_t i = 0; i < subkeyCount; ++i) {
    node.subkeys.emplace_back();
    // The reference to the new subkey stays valid, as the call adds only to that subkey's own
    // lists.
    if (!DecodeNode(c, node.subkeys.back(), depth + 1, false)) return false;
    // Strictly ascending also rules out two names that differ in case only.
    if (i > 0 && !regpath::NameLess(node.subkeys[i - 1].name, node.subkeys[i].name)) return false;
  }
  return true;
}

// Low byte first, as Cursor reads it: 0x1234 is stored as 34 12.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutName(std::vector<std::uint8_t>& out, const std::string& name) {
  PutU16(out, static_cast<std::uint16_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
}

// The order of fields must match DecodeNode exactly, for nothing in the file marks where a field
// begins.
void EncodeNode(std::vector<std::uint8_t>& out, const Node& node) {
  PutName(out, node.name);
  PutU32(out, static_cast<std::uint32_t>(node.values.size()));
  for (const Value& v : node.values) {
    PutName(out, v.name);
    PutU32(out, v.type);
    PutU32(out, static_cast<std::uint32_t>(v.data.size()));
    out.insert(out.end(), v.data.begin(), v.data.end());
  }
  PutU32(out, static_cast<std::uint32_t>(node.subkeys.size()));
  for (const Node& sub : node.subkeys) EncodeNode(out, sub);
}

}  // namespace

bool Decode(std::span<const std::uint8_t> bytes, Node& root) {
  root = Node{};
  if (bytes.size() > kMaxFileBytes || bytes.size() < sizeof kMagic ||
      std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return false;
  }
  Cursor c(bytes.subspan(sizeof kMagic));
  Node parsed;
  // Bytes left over after the root mean a damaged file, even if the tree itself parsed.
  if (!DecodeNode(c, parsed, 0, true) || c.remaining() != 0) return false;
  root = std::move(parsed);
  return true;
}

// An empty tree takes 18 bytes: 8 for the magic, 2 for the name length and 4 for each of the two
// counts.
std::vector<std::uint8_t> Encode(const Node& root) {
  std::vector<std::uint8_t> out(kMagic, kMagic + sizeof kMagic);
  EncodeNode(out, root);
  return out;
}

}  // namespace platform::reghive
