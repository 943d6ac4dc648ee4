// Moving a damaged file of the program aside before a new one takes its
// place, so that what it held is never lost unseen. Used by the OPC data
// for "gantre.xml" and by the program options for the program data file.
#pragma once

#include <string>

namespace config {

// Renames the file to the first free name of path + ".damaged", ".damaged2",
// ...; returns that name, or an empty text when no name was free or the
// rename failed (the file then stays where it is).
std::string MoveDamagedAside(const std::string& path);

// True when a folder stands at the narrow path: no damaged file, and
// nothing to move aside or save over.
bool IsFolderAt(const std::string& path);

}  // namespace config
