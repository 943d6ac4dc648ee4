// Where the PROFIBUS board layers (CifL2, CifxL2) find the board maker's
// driver library: by full path from our own module's folder, then from the
// system folder, never through the search path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comm/framework/layer.h"
#include "platform/dynlib.h"

namespace comm {

// The full paths tried for the library with this base name, in order.
std::vector<std::string> BoardDriverPaths(const char* baseName);

// Loads the library from the first of those paths that loads; null when
// none does. *loadedFrom (when given) gets the path it came from.
platform::LibHandle LoadBoardDriver(const char* baseName, std::string* loadedFrom = nullptr);

// The board layers' Send takes a list of pieces (data = SendPiece array,
// count = their number) as one message: its total length, or -1 for a list
// that is not sound (a negative length, data missing).
std::int64_t PiecesLength(const void* data, std::int32_t count);
// Copies the pieces one after the other to out (room checked by the caller).
void CopyPieces(const void* data, std::int32_t count, std::uint8_t* out);

// Tests: the folder tried in place of our module's folder, with the system
// folder left out ("" restores both).
void SetBoardDriverFolder(const std::string& folder);

}  // namespace comm
