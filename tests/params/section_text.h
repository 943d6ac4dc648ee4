// What the tests of the block types share for a section's exact XML: the
// text of one section of a saved device file, a case of a block written and
// read back, and a block struct as bytes and back.
#pragma once

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

// A block set, saved into the device file and read back by a new run of
// the store.
struct SectionCase {
  std::int32_t code;
  const char* section;
  std::vector<std::uint8_t> block;
  std::vector<std::uint8_t> readBack;  // the block as a new run of the store reads it
  std::string xml;                     // the section as the file holds it
};

template <typename Block>
std::vector<std::uint8_t> ImageOf(const Block& block) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&block);
  return std::vector<std::uint8_t>(p, p + sizeof block);
}

template <typename Block>
Block BlockOf(const std::vector<std::uint8_t>& bytes) {
  Block b;
  EXPECT_EQ(bytes.size(), sizeof b);
  std::memcpy(&b, bytes.data(), sizeof b);
  return b;
}

}  // namespace storetest
