// Starting another program without waiting for it: by its full path, with
// the arguments passed as they are (no shell, no search path). Used by the
// configuration program to start the OPC demo client.
#pragma once

#include <string>
#include <vector>

namespace platform {

// True when the program started. A relative path is refused.
bool StartDetached(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform
