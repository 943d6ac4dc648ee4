// Names that come from callers or files and become part of a registry key
// or file name: accepted only as one plain name, so that no such name
// reaches another key or file. Used by the registry and XML persistence.
#pragma once

#include <cstddef>
#include <string>

namespace records {

// A registry key name holds at most 255 characters; a file name as well,
// ".xml" included.
inline constexpr std::size_t kMaxKeyNameChars = 255;
inline constexpr std::size_t kMaxFileNameChars = 255 - 4;

// One subkey name: 1..255 characters, no '\', no control character, not
// "." or "..". ('/' is an ordinary character of a key name.)
bool IsSingleKeyName(const char* name);

// One file name before its ".xml": 1..251 characters, no '\' or '/', no ':'
// (drive or stream), no control character, not "." or "..".
bool IsSingleFileName(const char* name);

// The XML folder + name + ".xml"; false (path untouched) when the name is
// not a single file name.
bool XmlFolderFilePath(const std::string& name, std::string& path);

}  // namespace records
