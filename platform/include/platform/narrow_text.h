// Text in the platform's narrow encoding, as paths, registry and TAPI names
// and the libraries' messages come: the ANSI code page on Windows, UTF-8 on
// POSIX. The windows speak UTF-8 and convert at their boundary.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Always succeeds: a byte the code page leaves undefined becomes the
// control character of its value, as Windows converts it.
std::string NarrowToUtf8(std::string_view narrow);

// False (and `narrow` untouched) when a character has no narrow form, so
// that it is refused rather than turned into "?" or a near look-alike;
// also false for text that is not UTF-8.
bool Utf8ToNarrow(std::string_view utf8, std::string& narrow);

// POSIX: take Windows-1252 as the narrow encoding, as a Windows machine with
// that ANSI code page does, so that the conversions are tested natively.
// The environment variable ZUV_NARROW_CP1252=1 sets it for a started
// program. No effect on Windows, which always uses its ANSI code page.
void SetNarrowWindows1252(bool on);

// Paths between std::filesystem and the calls that take a narrow path (the
// C library's and the system's narrow file functions, the XML library, the
// outside libraries' entry points). On Windows std::filesystem takes a
// narrow text by the C library's locale and its string() gives UTF-8, and
// neither is the code page: every such path goes through these two.

// The narrow form of the path's native form (POSIX: the same bytes). Empty
// when a character of the path has no narrow form: no narrow call can name
// that file.
std::string NarrowPath(const std::filesystem::path& path);

// The path that a narrow text names.
std::filesystem::path PathFromNarrow(std::string_view narrow);

}  // namespace platform
