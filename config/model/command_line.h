// The configuration program's command line: the table of its options and
// what their values do to the start-up state. The application object feeds
// the toolkit's parser from the table and hands the values found here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace config {

enum class CommandLineKind { Option, Switch };
enum class CommandLineValue { None, Number, Text };

struct CommandLineEntry {
  CommandLineKind kind;
  const char* shortName;
  const char* longName;
  CommandLineValue value;
};

inline constexpr CommandLineEntry kCommandLineTable[] = {
    {CommandLineKind::Option, "d", "device", CommandLineValue::Number},
    {CommandLineKind::Option, "p", "parapath", CommandLineValue::Text},
    {CommandLineKind::Switch, "f", "fixed", CommandLineValue::None},
};

// What the parser found.
struct CommandLineValues {
  std::optional<long> device;
  std::optional<std::string> paraPath;
  // A parameter folder given in letters the code page cannot spell (UTF-8);
  // the start tells it before it asks for a folder.
  std::string refusedParaPath;
  bool fixed = false;
};

// The start-up state the command line sets.
struct StartSelection {
  std::int32_t selectedDevice = 0;
  bool deviceFixed = false;
  bool pathFixed = false;
  std::string paraPath;  // empty: not given
};

// Trailing blanks off, "\" to "/", double quotes out, trimmed again,
// trailing "/" removed. A relative result is made absolute against
// currentDir (the store takes absolute directories only).
std::string NormaliseParaPath(const std::string& value, const std::string& currentDir);

// A device below the count in effect is selected and fixed; any other value
// is ignored. currentDir: the process's working directory in slash form.
void ApplyCommandLine(const CommandLineValues& values, std::int32_t deviceCountInEffect,
                      const std::string& currentDir, StartSelection& selection);

// True for "/x", "C:/x" and "//server/x" forms.
bool IsAbsoluteParaPath(const std::string& path);

}  // namespace config
