// The XML libraries parse alike in every build: Debian's packages natively,
// the cache's mingw builds under wine.
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <tinyxml.h>

#include <string>

namespace {

const char kDoc[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
    "<Tarlin40CfgDev><DevType> S7_TCPIP </DevType><Optimize>0x10</Optimize>"
    "<Text>a &amp; b &#x41;</Text></Tarlin40CfgDev>";

TEST(XmlDeps, TinyXmlParsesWithStl) {
  TiXmlDocument doc;
  doc.Parse(kDoc);
  ASSERT_FALSE(doc.Error()) << doc.ErrorDesc();
  TiXmlElement* root = doc.RootElement();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(std::string(root->Value()), "Tarlin40CfgDev");
  // Both builds condense white space alike (TinyXML default).
  EXPECT_STREQ(root->FirstChildElement("DevType")->GetText(), "S7_TCPIP");
  EXPECT_STREQ(root->FirstChildElement("Text")->GetText(), "a & b A");
  // TIXML_USE_STL: the std::string interface exists in every build.
  std::string out;
  out << doc;
  EXPECT_NE(out.find("<Optimize>0x10</Optimize>"), std::string::npos);
}

TEST(XmlDeps, PugiXmlEvaluatesXPath) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(kDoc));
  pugi::xpath_node n = doc.select_node("/Tarlin40CfgDev/Optimize");
  ASSERT_TRUE(n);
  EXPECT_STREQ(n.node().child_value(), "0x10");
}

}  // namespace
