// Loading and saving the XML files of the records with TinyXML, telling a
// missing file from an unreadable one and reporting every failed save.
#pragma once

#include <string>

class TiXmlDocument;

namespace records {

enum class XmlLoad { Ok, Missing, Unreadable };

// Loads the file into doc, its text byte by byte (a UTF-8 byte order mark
// dropped). Missing: no file of that name; Unreadable: the file exists but
// is empty, too large, or does not parse into a document with a root element.
XmlLoad LoadXmlFile(const std::string& path, TiXmlDocument& doc);

// Writes doc to the file (creating or replacing it); false when the file
// could not be created or written completely.
bool SaveXmlFile(const TiXmlDocument& doc, const std::string& path);

}  // namespace records
