// What both platforms' program start shares: the Windows command line, the
// search along a search path and the start without waiting.
#include "platform/spawn.h"

#include <filesystem>

#include "platform/module.h"
#include "platform/narrow_text.h"

namespace platform {
namespace {

// One argument as the C runtime's parser reads it back: backslashes are
// doubled only before a quote (and before the closing quote). The parser
// reads characters: backslashes and quotes are searched as in paths
// (platform/module.h), so that the trail byte 0x5C of a double-byte
// character is copied as part of it.
std::string Quoted(const std::string& arg) {
  if (!arg.empty() && FindPathChar(arg, " \t\n\v\"\\") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  std::size_t copied = 0;  // arg before this is in out, but for pending backslashes
  for (std::size_t at = FindPathChar(arg, "\\\"");; at = FindPathChar(arg, "\\\"", at + 1)) {
    const std::size_t end = at == std::string::npos ? arg.size() : at;
    if (end > copied) {
      out.append(backslashes, '\\');
      backslashes = 0;
      out.append(arg, copied, end - copied);
    }
    if (at == std::string::npos) break;
    if (arg[at] == '\\') {
      ++backslashes;
    } else {
      out.append(backslashes * 2 + 1, '\\');
      backslashes = 0;
      out += '"';
    }
    copied = at + 1;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

}  // namespace

std::string FindOnSearchPath(const std::string& file, const std::string& searchPath,
                             char separator,
                             const std::function<bool(const std::string& path)>& usable) {
  std::size_t start = 0;
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(separator, start);
    if (end == std::string::npos) end = searchPath.size();
    std::string folder = searchPath.substr(start, end - start);
    // Windows allows a folder of the search path in quotes.
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
      folder = folder.substr(1, folder.size() - 2);
    if (!folder.empty() && PathFromNarrow(folder).is_absolute()) {
      const std::string path = JoinPath(folder, file);
      if (usable(path)) return path;
    }
    start = end + 1;
  }
  return std::string();
}

std::string WindowsCommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = Quoted(program);
  for (const std::string& a : args) line += " " + Quoted(a);
  return line;
}

bool StartDetached(const std::string& program, const std::vector<std::string>& args) {
  return StartProgram(program, args, StartOptions{});
}

}  // namespace platform
