// Writes a file whole or not at all: the text goes to a temporary file beside
// the target, is written and flushed with every step checked, and only then
// moved over the target. The parameter store's device files and the
// configuration program's own files are saved through it, so a full disk or
// a failed write never leaves a cut file behind.
#pragma once

#include <string>

namespace base {

// The temporary file beside the target that WriteFileWhole writes first.
// A caller that needs the file created with particular access creates this
// one beforehand; the move carries that access over to the target.
std::string WholeFileTempName(const std::string& path);

// True when the target holds the text; on false the target is as it was
// and no temporary file is left.
bool WriteFileWhole(const std::string& path, const std::string& text);

}  // namespace base
