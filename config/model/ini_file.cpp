/*
 * Turns the bytes of an INI file into sections held in memory. Load reads the file in one piece
 * and passes it to Parse, which cuts it at line ends and gives the non-empty lines to ParseLine.
 * That opens a section or adds an entry to the last one opened, so the order of lines decides
 * where an entry lands. A pointer from Find holds only until the next Load, Parse or Clear.
 */
#include "config/model/ini_file.h"

#include <cstdio>
#include <memory>

#include "platform/module.h"

namespace config {
namespace {

constexpr char kComment = ';';
constexpr char kSectionOpen = '[';
constexpr char kSectionClose = ']';
constexpr char kAssign = '=';

bool IsTrailingBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Section names are read in whole characters of the code page (as paths,
// platform/module.h): the trail byte of a double-byte character may be ']'
// or a letter and is neither.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return platform::LowerPathLetters(std::string(a)) == platform::LowerPathLetters(std::string(b));
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool IniFile::Load(const std::string& path) {
  Clear();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
  const long size = std::ftell(file.get());
  // A failed ftell gives -1 and is refused with the empty file; the sign test must come first, as
  // the cast would make -1 a huge number.
  if (size <= 0 || static_cast<unsigned long>(size) > kMaxIniFileSize) return false;
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
  std::string text(static_cast<std::size_t>(size), '\0');
  if (std::fread(text.data(), 1, text.size(), file.get()) != text.size()) return false;
  Parse(text);
  return true;
}

void IniFile::Parse(std::string_view text) {
  Clear();
  // The text ends at a character code 0, as the file's C string did.
  text = text.substr(0, text.find('\0'));
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    // CR LF leaves an empty piece between its two characters. Skipping it lets ParseLine call
    // front() unchecked.
    if (end > start) ParseLine(text.substr(start, end - start));
    start = end + 1;
  }
}

void IniFile::ParseLine(std::string_view line) {
  if (line.front() == kComment) return;
  if (line.front() == kSectionOpen) {
    const std::size_t close = platform::FindPathChar(line, std::string_view(&kSectionClose, 1), 1);
    if (close != std::string_view::npos)
      m_Sections.push_back({std::string(line.substr(1, close - 1)), {}});
    return;
  }
  // A comment may start inside a value: "a=b;c" gives the value "b". Blanks around "=" stay part
  // of key and value.
  line = line.substr(0, line.find(kComment));
  while (!line.empty() && IsTrailingBlank(line.back())) line.remove_suffix(1);
  const std::size_t assign = line.find(kAssign);
  if (assign == std::string_view::npos || m_Sections.empty()) return;
  const std::string_view key = line.substr(0, assign);
  const std::string_view value = line.substr(assign + 1);
  if (key.empty() || value.empty()) return;
  m_Sections.back().entries.push_back({std::string(key), std::string(value)});
}

const IniSection* IniFile::Find(std::string_view name) const {
  for (const IniSection& s : m_Sections)
    if (EqualNoCase(s.name, name)) return &s;
  return nullptr;
}

}  // namespace config
