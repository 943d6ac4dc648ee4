// Writes a file whole or not at all: the text goes to a temporary file beside
// the target, is written and flushed with every step checked, and only then
// moved over the target. The parameter store's device files and the
// configuration program's own files are saved through it, so a full disk or
// a failed write never leaves a cut file behind. Those folders may be
// writable by other users: the temporary file is always made new under a
// name nothing has yet, so nothing planted there is followed or reused.
#pragma once

#include <string>

#include "platform/new_file.h"

namespace base {

// Who may read and write the saved file (Plain or Shared): the temporary
// file is made so, and the move carries that over to the target.
// True when the target holds the text; on false (no temporary file could
// be made, or a write or the move failed) the target is as it was and no
// temporary file of the save is left. The path is narrow.
bool WriteFileWhole(const std::string& path, const std::string& text,
                    platform::NewFileAccess access = platform::NewFileAccess::Plain);

}  // namespace base
