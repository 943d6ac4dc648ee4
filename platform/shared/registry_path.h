// Registry path rules shared by both implementations of platform/registry.h,
// so that a path is valid or invalid alike on every platform.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/module.h"
#include "platform/registry.h"

namespace platform::regpath {

// ASCII letters compare without regard to case, every other byte exactly,
// as registry names do in the code pages we write.
inline char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// Ordering of subkeys: by folded name.
inline bool NameLess(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(Fold(a[i]));
    const unsigned char y = static_cast<unsigned char>(Fold(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// A '\\' is searched in whole characters as in paths (platform/module.h): on
// Windows the trail byte of a double-byte character may be 0x5C and is part
// of the name.
inline bool ValidKeyName(std::string_view name) {
  return !name.empty() && name.size() <= kRegMaxKeyNameChars &&
         FindPathChar(name, "\\") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

inline bool ValidValueName(std::string_view name) {
  return name.size() <= kRegMaxValueNameChars && name.find('\0') == std::string_view::npos;
}

// Splits "a\b\c" into its names; an empty path gives none. False for an
// empty name anywhere (leading, trailing or doubled '\'), a NUL, a name
// longer than the registry allows, or more levels than it allows.
inline bool SplitPath(std::string_view path, std::vector<std::string>& names) {
  names.clear();
  if (path.empty()) return true;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = FindPathChar(path, "\\", start);
    const std::string_view name =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!ValidKeyName(name) || names.size() >= kRegMaxDepth) return false;
    names.emplace_back(name);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace platform::regpath
