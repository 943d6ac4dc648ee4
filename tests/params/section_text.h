// The text of one section of a saved device file, for the tests that check
// a section's exact XML.
#pragma once

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>
#include <string>

namespace storetest {

// The section's XML as one line, "(none)" when the file lacks it.
inline std::string SectionText(const std::filesystem::path& file, const char* section) {
  TiXmlDocument doc;
  EXPECT_TRUE(doc.LoadFile(file.string().c_str())) << file;
  const TiXmlElement* root = doc.FirstChildElement("Tarlin");
  const TiXmlElement* device = root == nullptr ? nullptr : root->FirstChildElement("Device");
  const TiXmlElement* s = device == nullptr ? nullptr : device->FirstChildElement(section);
  if (s == nullptr) return "(none)";
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  s->Accept(&printer);
  return printer.CStr();
}

}  // namespace storetest
