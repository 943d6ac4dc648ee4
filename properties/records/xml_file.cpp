#include "properties/records/xml_file.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstdio>

namespace records {

XmlLoad LoadXmlFile(const std::string& path, TiXmlDocument& doc) {
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (probe == nullptr) return errno == ENOENT ? XmlLoad::Missing : XmlLoad::Unreadable;
  std::fclose(probe);
  if (!doc.LoadFile(path.c_str()) || doc.RootElement() == nullptr) return XmlLoad::Unreadable;
  return XmlLoad::Ok;
}

bool SaveXmlFile(const TiXmlDocument& doc, const std::string& path) {
  TiXmlPrinter printer;
  doc.Accept(&printer);
  const std::size_t size = printer.Size();
  // Text mode, as TinyXML's own save writes: CR LF line ends on Windows.
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = std::fwrite(printer.CStr(), 1, size, file) == size &&
                       std::fflush(file) == 0 && std::ferror(file) == 0;
  return (std::fclose(file) == 0) && written;
}

}  // namespace records
