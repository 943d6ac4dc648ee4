// Where the PROFIBUS board layers (CifL2, CifxL2) find the board maker's
// driver library: by full path from our own module's folder, then from the
// system folder, never through the search path.
#pragma once

#include <string>
#include <vector>

#include "platform/dynlib.h"

namespace comm {

// The full paths tried for the library with this base name, in order.
std::vector<std::string> BoardDriverPaths(const char* baseName);

// Loads the library from the first of those paths that loads; null when
// none does. *loadedFrom (when given) gets the path it came from.
platform::LibHandle LoadBoardDriver(const char* baseName, std::string* loadedFrom = nullptr);

// Tests: the folder tried in place of our module's folder, with the system
// folder left out ("" restores both).
void SetBoardDriverFolder(const std::string& folder);

}  // namespace comm
