// Where the running code lives: the module (DLL, shared library or program)
// that contains the caller, and the process that hosts it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Full path of the module that contains the platform layer, i.e. the DLL or
// program this copy of the code was linked into. Empty when unknown.
std::string CurrentModulePath();

// Folder of CurrentModulePath(), without a trailing separator (a root keeps
// it: "/", "C:\").
std::string CurrentModuleFolder();

// File name without folder and its last extension ("Tarlin40" for
// "C:\x\Tarlin40.dll"); empty for an empty path. Folders end at '/', and on
// Windows at '\' too. A leading dot (".profile") starts no extension.
// On Windows the path is read in characters of the ANSI code page: the
// second byte of a double-byte character may be 0x5C and is no separator.
std::string ModuleBaseName(const std::string& path);

// Full path of the program file of this process.
std::string ProcessImagePath();

// The command line of this process as one text.
std::string ProcessCommandLine();

std::uint32_t ProcessId();

// The platform's folder separator.
char PathSeparator();

// a + separator + b, without doubling a separator at the end of a (on
// Windows '/' counts there too); b alone when a is empty.
std::string JoinPath(const std::string& a, const std::string& b);

// True when the last character of the path is a folder separator ('/', on
// Windows '\' too, read in characters of the ANSI code page as above).
bool EndsWithPathSeparator(const std::string& path);

// Searching and changing ASCII characters in a narrow path. On Windows the
// path is read whole characters at a time in the ANSI code page (as above):
// the trail byte of a double-byte character may equal '\\' (0x5C) or a
// letter, and is neither found nor changed. On POSIX, whose paths are bytes,
// these are find_first_of, find_last_of and std::replace on the bytes.
// `chars` holds ASCII characters only.

// First of `chars` at or after `from`, or npos.
std::size_t FindPathChar(std::string_view path, std::string_view chars, std::size_t from = 0);

// Last of `chars`, or npos.
std::size_t FindLastPathChar(std::string_view path, std::string_view chars);

// First place at or after `from` where `text` (ASCII) begins at the start of
// a character, or npos: "NCDDE" is not found where its "N" would be a trail
// byte.
std::size_t FindPathText(std::string_view path, std::string_view text, std::size_t from = 0);

// The path with every character `from` turned into `to` ("C:\\x" into
// "C:/x" for from '\\', to '/').
std::string ReplacePathChar(std::string path, char from, char to);

// The path with every ASCII capital letter made small, for comparing names
// with case ignored as Windows does for ASCII letters; the trail byte of a
// double-byte character stays as it is.
std::string LowerPathLetters(std::string path);

// Windows: the code page in which the functions above read paths from now
// on; 0 is the ANSI code page again. Tests take a double-byte code page
// this way. No effect on POSIX, whose paths are bytes.
void SetPathCodePage(unsigned codePage);

}  // namespace platform
