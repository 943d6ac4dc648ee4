/*
 * Decides whether a text can serve as one registry key name or one file name, with a shared check
 * that takes the length limit and the forbidden characters, and builds the path of an XML file
 * from a name that passes.
 */
#include "properties/records/store_names.h"

#include <cstring>

#include "platform/module.h"
#include "properties/records/page_services.h"

namespace records {

namespace {

bool IsControl(char c) {
  // Where char is signed, characters from 0x80 up are negative and would count as below 0x20
  // without the cast, so names with umlauts would be refused.
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

bool PlainName(const char* name, std::size_t maxChars, const char* forbidden) {
  if (name == nullptr) return false;
  // Looking one character past the limit tells a name of exactly maxChars from a longer one
  // without scanning all of it.
  const std::size_t n = strnlen(name, maxChars + 1);
  if (n == 0 || n > maxChars) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (IsControl(name[i])) return false;
  }
  // In whole characters: the trail byte of a double-byte character may equal
  // '\' and is part of the name.
  return platform::FindPathChar(std::string_view(name, n), forbidden) == std::string_view::npos;
}

}  // namespace

bool IsSingleKeyName(const char* name) { return PlainName(name, kMaxKeyNameChars, "\\"); }

bool IsSingleFileName(const char* name) { return PlainName(name, kMaxFileNameChars, "\\/:"); }

bool XmlFolderFilePath(const std::string& name, std::string& path) {
  // c_str() ends at the first zero character, so anything behind an embedded one would enter the
  // path unchecked.
  if (name.find('\0') != std::string::npos || !IsSingleFileName(name.c_str())) return false;
  // No separator is added, so xmlFolder has to end with one.
  path = GetPageServices().xmlFolder + name + ".xml";
  return true;
}

}  // namespace records
