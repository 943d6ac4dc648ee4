// The INI reader of the INAT import: the sections of an INAT configuration
// file with their "key=value" entries, in file order, duplicates kept. The
// INAT import dialog loads one per chosen file; the alias file writer reads it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace config {

// A larger file is refused like an unreadable one: an INAT file lists a few
// thousand entries, and the whole file is read into memory at once.
inline constexpr std::size_t kMaxIniFileSize = 4 * 1024 * 1024;

struct IniEntry {
  std::string key;
  std::string value;
};

struct IniSection {
  std::string name;
  std::vector<IniEntry> entries;
};

class IniFile {
 public:
  // Reads the whole file and parses it; an unreadable, empty, short-read or
  // too large file leaves the list empty (false).
  bool Load(const std::string& path);
  // Parses the text in place of a file's content, after Clear.
  void Parse(std::string_view text);
  // The first section whose name equals the name ignoring case; null for none.
  const IniSection* Find(std::string_view name) const;
  void Clear() { m_Sections.clear(); }

  const std::vector<IniSection>& Sections() const { return m_Sections; }

 private:
  void ParseLine(std::string_view line);

  std::vector<IniSection> m_Sections;
};

}  // namespace config
