// Files created only when nothing lies under their name yet: neither a file
// nor a link is followed or reused. The configuration program writes the OPC
// demo client's import file into the shared temporary folder this way.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Creates the file under exactly this name, readable and writable by its
// owner, and opens it for binary writing. Null when anything (a file, a
// folder, a link, even a dangling one) already has the name, or on any
// other failure. The caller closes the stream with std::fclose.
std::FILE* CreateNewFile(const std::string& path);

}  // namespace platform
