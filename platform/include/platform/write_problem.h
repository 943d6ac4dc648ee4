// Why a file cannot be written now, asked of the system after a save has
// failed, so that the message can name the cause the user must clear: the
// folder missing or not writable, the file read-only or in use by another
// program, the disk full.
#pragma once

#include <string>

namespace platform {

// The system's own words (UTF-8) for what keeps the file at the narrow path
// from being written: the folder is looked at, the file opened for writing
// without changing it, a file made beside it and written, and the free
// space measured. Empty when nothing is in the way any more.
std::string WriteProblem(const std::string& path);

}  // namespace platform
