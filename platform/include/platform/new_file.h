// Files created only when nothing lies under their name yet: neither a file
// nor a link is followed or reused. The configuration program writes the OPC
// demo client's import file into the shared temporary folder this way, and
// every save in a folder other users may write makes its temporary file so.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Who may read and write the new file.
enum class NewFileAccess {
  // Its owner only (POSIX 0600); on Windows what the folder passes on.
  Owner,
  // As any file the process creates: POSIX 0666 less the umask; on Windows
  // what the folder passes on.
  Plain,
  // Every user, as the shared folders allow (platform/shared_files.h).
  Shared,
};

// Text: each "\n" written becomes the platform's line end (CR LF on
// Windows), as the C library's text streams write.
enum class NewFileMode { Binary, Text };

// Creates the file under exactly this name and opens it for writing. Null
// when anything (a file, a folder, a link, even a dangling one) already has
// the name, or on any other failure. The caller closes the stream with
// std::fclose.
std::FILE* CreateNewFile(const std::string& path, NewFileAccess access = NewFileAccess::Owner,
                         NewFileMode mode = NewFileMode::Binary);

// Names CreateRandomlyNamedFile tries before it gives up.
inline constexpr int kRandomNameAttempts = 16;

// A new file (as CreateNewFile) under stem, eight random hexadecimal digits
// and extension: a name another user cannot take in advance, tried again
// under new digits when something has it. path gets the name made. Null
// when none of the names could be made.
std::FILE* CreateRandomlyNamedFile(const std::string& stem, const std::string& extension,
                                   std::string* path, NewFileAccess access = NewFileAccess::Owner,
                                   NewFileMode mode = NewFileMode::Binary);

}  // namespace platform
