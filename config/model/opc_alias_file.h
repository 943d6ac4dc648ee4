// The OPC alias file of the INAT import: a header of comment lines, then one
// line per entry of a section of the INAT file, its address turned into
// item syntax by the communication library. Lines end in CR LF everywhere.
// The INAT import dialog writes it; no toolkit here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "config/model/library_function_table.h"

namespace config {

class IniFile;

// The key and address copies of an entry, and the library's item syntax.
inline constexpr std::size_t kInatTextSize = 260;

struct OpcAliasOptions {
  // The low bytes of the OPC settings' NamespaceDelimiter and DotReplacement.
  char namespaceDelimiter = '/';
  char dotReplacement = '.';
  // The library's converter; null: no entry converts.
  FnDataRW dataRW2Text = nullptr;
  // The program's version text for the header.
  std::string version;
  // The header's date; 0: the time of writing.
  std::time_t now = 0;
};

enum class InatItemResult {
  Written,      // one alias line written
  Skipped,      // not convertible, or the library had no syntax for it
  WriteFailed,  // the line could not be written
};

class OpcAliasFile {
 public:
  // ini: the entries loaded from the INAT file; null when none is loaded.
  OpcAliasFile(const IniFile* ini, OpcAliasOptions options);

  // Creates or truncates the alias file and writes header and items. False
  // when the file cannot be created (openError: the system's text), when a
  // write fails or when closing fails; count: the lines written.
  bool WriteAliasFile(const std::string& inatPath, const std::string& section,
                      const std::string& aliasPath, int& count, std::string& openError);
  bool WriteAliasHeader(std::FILE* file, const std::string& inatPath, const std::string& section);
  // False without a loaded file or when a write failed; a section that does
  // not exist writes nothing and is true.
  bool WriteAliasItems(const std::string& section, std::FILE* file, int& count);
  InatItemResult ConvertInatItem(const std::string& key, const std::string& value,
                                 std::FILE* file);

 private:
  // Writes the text with every line feed as CR LF.
  bool Put(std::FILE* file, const std::string& text);

  const IniFile* m_Ini;
  OpcAliasOptions m_Options;
  bool m_WriteFailed = false;
};

}  // namespace config
