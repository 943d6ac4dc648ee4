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

// What follows a failed save's message, as the damaged-file messages put
// it: a line with the reason the system gives now for the file at the
// narrow path (platform/write_problem.h), or unknownReason when it finds
// none, and a line with the path (UTF-8).
std::string WriteFailureLines(const std::string& path, const std::string& unknownReason);

}  // namespace config
