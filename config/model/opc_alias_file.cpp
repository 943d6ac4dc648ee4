/*
 * Turns one section of an INAT ini file into a tab-separated alias list. WriteAliasFile opens the
 * target, then runs the header and the items; each entry passes through ConvertInatItem, which
 * cleans name and address, has them parsed and lets the library's converter produce the item
 * syntax. All output goes through Put, which expands the line ends and notes a failure in
 * m_WriteFailed, so the later steps stop and the final result is false.
 */
#include "config/model/opc_alias_file.h"

#include <cerrno>
#include <cstring>

#include "base/text_chars.h"
#include "config/model/inat_item.h"
#include "config/model/ini_file.h"

namespace config {
namespace {

using base::IsBlank;

// An item with a count below this is a plain item and gets no index range.
constexpr int kMinArrayCount = 2;

// Texts are held as the C strings the original buffers were: a character
// code 0 put in by a delimiter ends them.
std::string CString(const std::string& s) { return s.substr(0, std::strlen(s.c_str())); }

// Keeps at most 259 characters, which leaves room for the end mark in a buffer of kInatTextSize.
std::string Cut(const std::string& s) { return s.substr(0, kInatTextSize - 1); }

std::string WithoutBlanks(const std::string& s) {
  std::string out;
  for (char c : s)
    if (!IsBlank(c)) out += c;
  return out;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

void Replace(std::string& s, char from, char to) {
  for (char& c : s)
    if (c == from) c = to;
}

// The C library's ctime form, always in English: "Wed Jun 30 21:49:08 1993\n".
std::string CTimeText(std::time_t t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // localtime gives null for a time it cannot represent; the bare line feed returned then still
  // ends the header line. The range checks protect the two name tables.
  const std::tm* tm = std::localtime(&t);
  if (tm == nullptr || tm->tm_wday < 0 || tm->tm_wday > 6 || tm->tm_mon < 0 || tm->tm_mon > 11)
    return "\n";
  char text[64];
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[tm->tm_wday],
                kMonths[tm->tm_mon], tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec,
                1900 + tm->tm_year);
  return text;
}

}  // namespace

OpcAliasFile::OpcAliasFile(const IniFile* ini, OpcAliasOptions options)
    : m_Ini(ini), m_Options(std::move(options)) {}

bool OpcAliasFile::Put(std::FILE* file, const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // Callers pass bare line feeds: "a\n" goes out as "a\r\n", while a text that already held CR
    // LF would get a second CR.
    if (c == '\n') out += '\r';
    out += c;
  }
  if (std::fwrite(out.data(), 1, out.size(), file) == out.size()) return true;
  m_WriteFailed = true;
  return false;
}

bool OpcAliasFile::WriteAliasFile(const std::string& inatPath, const std::string& section,
                                  const std::string& aliasPath, int& count,
                                  std::string& openError) {
  count = 0;
  m_WriteFailed = false;
  // Binary: the line ends are written as CR LF on every platform.
  std::FILE* file = std::fopen(aliasPath.c_str(), "wb");
  if (file == nullptr) {
    // errno is taken at once, before another library call can change it.
    const int error = errno;
    openError = std::strerror(error);
    return false;
  }
  // Unbuffered, so that a failing write shows at the line it belongs to and
  // the count holds only lines that reached the file.
  std::setvbuf(file, nullptr, _IONBF, 0);
  WriteAliasHeader(file, inatPath, section);
  if (!m_WriteFailed) WriteAliasItems(section, file, count);
  // Flush and close both run even after a failed write, so the file is closed on each path past
  // the open.
  const bool flushed = std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  return !m_WriteFailed && flushed && closed;
}

bool OpcAliasFile::WriteAliasHeader(std::FILE* file, const std::string& inatPath,
                                    const std::string& section) {
  const std::time_t now = m_Options.now != 0 ? m_Options.now : std::time(nullptr);
  const std::string lines[] = {
      "#\t- Automatically created by Gantre Configurator -\n",
      "#\tDate:    " + CTimeText(now),
      "#\tVersion: " + m_Options.version + "\n",
      "#\tImport-File:    '" + inatPath + "'\n",
      "#\tImport-Section: '" + section + "'\n",
      "\n",
      "#\tAlias Name\tSyntax Item\tKommentar\n",
  };
  for (const std::string& line : lines)
    if (!Put(file, line)) return false;
  return true;
}

bool OpcAliasFile::WriteAliasItems(const std::string& section, std::FILE* file, int& count) {
  count = 0;
  if (m_Ini == nullptr) return false;
  const IniSection* s = m_Ini->Find(section);
  if (s == nullptr) return true;
  for (const IniEntry& e : s->entries) {
    const InatItemResult r = ConvertInatItem(e.key, e.value, file);
    if (r == InatItemResult::WriteFailed) return false;
    if (r == InatItemResult::Written) ++count;
  }
  return true;
}

InatItemResult OpcAliasFile::ConvertInatItem(const std::string& key, const std::string& value,
                                             std::FILE* file) {
  // The order matters: the key is cut, its dots are replaced, and only then is it ended at a code
  // 0, which the delimiter may have put in. The address is cut before its blanks go, so blanks
  // count towards the 259 characters.
  std::string name = Cut(key);
  Replace(name, '.', m_Options.namespaceDelimiter);
  name = CString(name);
  const std::string address = Upper(WithoutBlanks(CString(Cut(value))));
  InatItem item;
  if (!ParseInatItem(name, address, item)) return InatItemResult::Skipped;
  if (m_Options.dataRW2Text == nullptr) return InatItemResult::Skipped;
  // The library converts a single element; the array length stays in item.count and is added to
  // the line below.
  item.record.count = 1;
  char syntax[kInatTextSize] = {};
  if (m_Options.dataRW2Text(&item.record, syntax) != trl::TRL40_SUCCESS) return InatItemResult::Skipped;
  syntax[kInatTextSize - 1] = '\0';
  std::string text = syntax;
  if (item.record.area == kAreaPeriphery && item.record.dbNumber == kPeripheryOutput &&
      text.size() >= 2)
    text[1] = 'A';
  Replace(text, '.', m_Options.dotReplacement);
  text = CString(text);
  std::string line = "\t" + name + "\t" + WithoutBlanks(text) + InatItemSuffix(item.itemType);
  // A count of 10 with '.' as the replacement gives "[1..10]", with '_' it gives "[1__10]".
  if (item.count >= kMinArrayCount) {
    line += "[1";
    line += m_Options.dotReplacement;
    line += m_Options.dotReplacement;
    line += std::to_string(item.count) + "]";
  }
  line += "\t\n";
  return Put(file, line) ? InatItemResult::Written : InatItemResult::WriteFailed;
}

}  // namespace config
