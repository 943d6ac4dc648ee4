#include "properties/records/xml_file.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/whole_file.h"
#include "base/xml_nesting.h"

namespace records {

namespace {

// Far above any file of ours (a full station/mapping file is about 1 MB).
constexpr long kMaxFileBytes = 16L * 1024 * 1024;
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr std::size_t kUtf8BomSize = sizeof kUtf8Bom - 1;

// Line ends as TinyXML's own file loading leaves them: CR LF and lone CR
// become LF.
std::string NormalizedLineEnds(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      out += '\n';
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      out += bytes[i];
    }
  }
  return out;
}

}  // namespace

XmlLoad LoadXmlFile(const std::string& path, TiXmlDocument& doc, bool* byteOrderMark) {
  if (byteOrderMark != nullptr) *byteOrderMark = false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return errno == ENOENT ? XmlLoad::Missing : XmlLoad::Unreadable;
  std::string bytes;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long length = ok ? std::ftell(file) : -1;
  ok = ok && length > 0 && length <= kMaxFileBytes && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(length));
    ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  }
  std::fclose(file);
  if (!ok) return XmlLoad::Unreadable;
  if (bytes.compare(0, kUtf8BomSize, kUtf8Bom) == 0) {
    bytes.erase(0, kUtf8BomSize);
    if (byteOrderMark != nullptr) *byteOrderMark = true;
  }
  // A NUL would end the text early and hide what follows it.
  if (bytes.find('\0') != std::string::npos) return XmlLoad::Unreadable;
  // The parser descends the call stack once per element: a file nested
  // deeper than any of our formats would take the caller's stack with it.
  if (!xmlscan::NestingWithin(bytes)) return XmlLoad::Unreadable;

  // Byte by byte whatever the declaration says: the records hold text in
  // the Windows code page, which a UTF-8 reading would take apart (a byte
  // such as 0xC4 before a closing quote would swallow the quote), while
  // UTF-8 text passes through unchanged either way.
  doc.Parse(NormalizedLineEnds(bytes).c_str(), nullptr, TIXML_ENCODING_LEGACY);
  if (doc.Error() || doc.RootElement() == nullptr) return XmlLoad::Unreadable;
  return XmlLoad::Ok;
}

bool SaveXmlFile(const TiXmlDocument& doc, const std::string& path, bool byteOrderMark) {
  TiXmlPrinter printer;
  doc.Accept(&printer);
  std::string text = byteOrderMark ? std::string(kUtf8Bom, kUtf8BomSize) : std::string();
  text.append(printer.CStr(), printer.Size());
  // The folder lies in the common application data, where other users may
  // make files: the file is written whole through a temporary file made
  // new (in text mode, as TinyXML's own save writes: CR LF on Windows).
  return base::WriteFileWhole(path, text);
}

}  // namespace records
