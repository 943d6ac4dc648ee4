// What both platforms' program start shares: the Windows command line and
// the start without waiting.
#include "platform/spawn.h"

namespace platform {
namespace {

// One argument as the C runtime's parser reads it back: backslashes are
// doubled only before a quote (and before the closing quote).
std::string Quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"\\") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') out.append(backslashes * 2 + 1, '\\');
    else out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

}  // namespace

std::string WindowsCommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = Quoted(program);
  for (const std::string& a : args) line += " " + Quoted(a);
  return line;
}

bool StartDetached(const std::string& program, const std::vector<std::string>& args) {
  return StartProgram(program, args, StartOptions{});
}

}  // namespace platform
