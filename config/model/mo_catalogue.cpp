/*
 * Reads a compiled message catalogue into a map from key to translation and looks texts up in it.
 * LoadFile checks the size and passes the bytes to LoadBytes, which validates the header and both
 * string tables before the map is replaced. Both empty the map first, so a failed load leaves no
 * texts and Translate then returns its keys unchanged. The free functions build a catalogue's path
 * and list the language codes found in a folder.
 */
#include "config/model/mo_catalogue.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/narrow_text.h"

namespace config {
namespace {

constexpr std::uint32_t kMagic = 0x950412DEu;
constexpr std::uint32_t kMagicSwapped = 0xDE120495u;
constexpr std::size_t kHeaderSize = 28;
constexpr std::size_t kEntrySize = 8;
// Catalogues of this program are small; a larger file is no catalogue of ours.
constexpr std::uintmax_t kMaxFileSize = 16u * 1024u * 1024u;
constexpr std::size_t kCodeLength = 2;

// Assembles the value byte by byte, so the data needs no alignment and the machine's own byte
// order plays no part.
std::uint32_t Load32(const std::uint8_t* p, bool swapped) {
  if (swapped) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
  }
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// The string of a table entry (length, offset), within the data.
bool EntryText(const std::uint8_t* data, std::size_t size, std::size_t entry, bool swapped,
               std::string& text) {
  // Compares by subtraction, since adding to a large offset could wrap round. With size 100, entry
  // 96 leaves 4 bytes, fewer than the 8 needed, and fails.
  if (entry > size || size - entry < kEntrySize) return false;
  const std::uint32_t length = Load32(data + entry, swapped);
  const std::uint32_t offset = Load32(data + entry + 4, swapped);
  if (offset > size || size - offset < length) return false;
  text.assign(reinterpret_cast<const char*>(data + offset), length);
  return true;
}

}  // namespace

bool MoCatalogue::LoadBytes(const std::uint8_t* data, std::size_t size) {
  m_Texts.clear();
  if (data == nullptr || size < kHeaderSize) return false;
  // The byte order is still unknown, so the mark is read low byte first; finding it reversed means
  // every later number must be read reversed too.
  const std::uint32_t magic = Load32(data, false);
  if (magic != kMagic && magic != kMagicSwapped) return false;
  const bool swapped = magic == kMagicSwapped;
  const std::uint32_t count = Load32(data + 8, swapped);
  const std::uint32_t originals = Load32(data + 12, swapped);
  const std::uint32_t translations = Load32(data + 16, swapped);
  // Bounds the loop before it starts: 100 bytes can hold at most 12 entries, whatever count the
  // header claims.
  if (count > size / kEntrySize) return false;
  // Collected apart from the member, so a bad entry halfway through does not leave half a
  // catalogue behind.
  std::unordered_map<std::string, std::string> texts;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string key, text;
    if (!EntryText(data, size, std::size_t{originals} + i * kEntrySize, swapped, key) ||
        !EntryText(data, size, std::size_t{translations} + i * kEntrySize, swapped, text)) {
      return false;
    }
    // Plural entries hold their forms NUL-separated: the first counts.
    key = key.substr(0, key.find('\0'));
    text = text.substr(0, text.find('\0'));
    if (key.empty() || text.empty()) continue;  // the header entry, untranslated keys
    // emplace does not overwrite, so the first of two equal keys wins.
    texts.emplace(std::move(key), std::move(text));
  }
  m_Texts = std::move(texts);
  return true;
}

bool MoCatalogue::LoadFile(const std::string& path) {
  m_Texts.clear();
  std::error_code ec;
  // The error code form reports a missing file through ec instead of throwing.
  const std::uintmax_t size = std::filesystem::file_size(platform::PathFromNarrow(path), ec);
  if (ec || size > kMaxFileSize) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  return LoadBytes(bytes.data(), bytes.size());
}

std::string MoCatalogue::Translate(const std::string& key) const {
  const auto it = m_Texts.find(key);
  return it == m_Texts.end() ? key : it->second;
}

bool MoCatalogue::HasTranslation(const std::string& key) const {
  return m_Texts.find(key) != m_Texts.end();
}

std::vector<std::string> MoCatalogue::Keys() const {
  std::vector<std::string> keys;
  keys.reserve(m_Texts.size());
  for (const auto& [key, text] : m_Texts) keys.push_back(key);
  // The map has no fixed order; sorting makes the result repeatable.
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::string CatalogueFilePath(const std::string& dir, const std::string& baseName,
                              const std::string& code) {
  return dir + baseName + "_" + code + ".mo";
}

std::vector<std::string> FindCatalogueCodes(const std::string& dir, const std::string& baseName) {
  std::vector<std::string> codes;
  const std::string prefix = baseName + "_";
  const std::string suffix = ".mo";
  std::error_code ec;
  // With ec given, a folder that cannot be opened yields an empty range and so no codes.
  for (const auto& entry :
       std::filesystem::directory_iterator(platform::PathFromNarrow(dir.empty() ? "." : dir), ec)) {
    const std::string name = platform::NarrowPath(entry.path().filename());
    // The exact length keeps the comparisons below in range and fixes where the code lies: with
    // base "cfg", "cfg_de.mo" has 4 + 2 + 3 characters and gives "de".
    if (name.size() != prefix.size() + kCodeLength + suffix.size()) continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    codes.push_back(name.substr(prefix.size(), kCodeLength));
  }
  std::sort(codes.begin(), codes.end());
  return codes;
}

}  // namespace config
