// Handing a URL or document to the system's default handler: the Windows
// shell's "open" verb, on POSIX the desktop's opener (xdg-open). Used by the
// configuration program's web buttons.
#pragma once

#include <functional>
#include <string>

namespace platform {

// True when the handler was started; whether it could show the target is
// not known.
bool ShellOpen(const std::string& target);

// Tests replace the system's handler with their own (an empty function
// restores it), so that no browser starts.
using ShellOpenHandler = std::function<bool(const std::string&)>;
void SetShellOpenHandler(ShellOpenHandler handler);

// The system's handler itself (one per OS).
bool SystemShellOpen(const std::string& target);

}  // namespace platform
