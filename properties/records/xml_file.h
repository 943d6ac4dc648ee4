// Loading and saving the XML files of the records with TinyXML, telling a
// missing file from an unreadable one and reporting every failed save.
#pragma once

#include <string>

class TiXmlDocument;

namespace records {

enum class XmlLoad { Ok, Missing, Unreadable };

// Loads the file into doc, its text byte by byte (a UTF-8 byte order mark
// dropped; byteOrderMark, when given, tells whether there was one). Missing:
// no file of that name; Unreadable: the file exists but is empty, too large,
// or does not parse into a document with a root element.
XmlLoad LoadXmlFile(const std::string& path, TiXmlDocument& doc, bool* byteOrderMark = nullptr);

// Writes doc to the file whole (creating or replacing it, base/whole_file.h),
// after a UTF-8 byte order mark when byteOrderMark is set, so that a file
// that had one keeps it; false when the file could not be written
// completely, and then the file is as it was.
bool SaveXmlFile(const TiXmlDocument& doc, const std::string& path, bool byteOrderMark = false);

}  // namespace records
