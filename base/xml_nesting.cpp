#include "base/xml_nesting.h"

#include <cstdio>

namespace xmlscan {

namespace {

bool StartsElement(unsigned char c) {
  return c > 126 || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Position just behind the terminator, or npos when it is missing.
std::size_t Behind(std::string_view text, std::size_t from, std::string_view end) {
  const std::size_t at = text.find(end, from);
  return at == std::string_view::npos ? at : at + end.size();
}

// The end of a start tag that begins at from (the '<'): the position of its
// '>', or npos. A quote opens a value only where the parser reads one, right
// behind '=' and optional white space.
std::size_t TagEnd(std::string_view text, std::size_t from) {
  bool afterEquals = false;
  for (std::size_t i = from + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '>') return i;
    if (afterEquals && (c == '"' || c == '\'')) {
      const std::size_t close = text.find(c, i + 1);
      if (close == std::string_view::npos) return close;
      i = close;
      afterEquals = false;
      continue;
    }
    if (c == '=') {
      afterEquals = true;
    } else if (!IsSpace(c)) {
      afterEquals = false;
    }
  }
  return std::string_view::npos;
}

}  // namespace

bool NestingWithin(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  std::size_t i = 0;
  while ((i = text.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = text.substr(i);
    std::size_t next;
    if (rest.starts_with("<!--")) {
      next = Behind(text, i + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      next = Behind(text, i + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      next = Behind(text, i + 2, "?>");
    } else if (rest.starts_with("</")) {
      if (depth > 0) --depth;
      next = Behind(text, i + 2, ">");
    } else if (rest.size() > 1 && StartsElement(static_cast<unsigned char>(rest[1]))) {
      const std::size_t end = TagEnd(text, i);
      if (end == std::string_view::npos) return true;  // the parser stops here
      if (text[end - 1] != '/' && ++depth > maxDepth) return false;
      next = end + 1;
    } else {
      // "<!DOCTYPE ...>" and the like: one node, no nesting.
      next = Behind(text, i + 1, ">");
    }
    if (next == std::string_view::npos) return true;
    i = next;
  }
  return true;
}

bool FileNestingWithin(const std::string& path, std::size_t maxDepth) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::string bytes;
  char chunk[16384];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed && NestingWithin(bytes, maxDepth);
}

}  // namespace xmlscan
