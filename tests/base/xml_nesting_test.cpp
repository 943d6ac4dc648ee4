// The nesting scan that guards the XML readers: it counts elements as the
// parser does, so that nothing it passes can nest deeper than the limit.
#include "base/xml_nesting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Puts all the opening tags before all the closing ones, so the depth reached equals `depth`:
// Nested(3) gives three <a> and then three </a>. An empty `close` leaves the tags open.
std::string Nested(std::size_t depth, const std::string& open = "<a>",
                   const std::string& close = "</a>") {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += open;
  for (std::size_t i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(XmlNesting, CountsElementsAsTheParserDoes) {
  struct Case {
    const char* what;
    std::string text;
    bool within3;  // with a limit of 3
  };
  // The texts that must pass hold enough tag-like input to fail if it were miscounted: four <a
  // v=x/> read as open tags inside <r> would make five levels. The quoted "/>" works the other
  // way: taken as the tag's end, it would hide four real levels.
  const Case cases[] = {
      {"flat siblings", "<r><a/><b></b><c x='1'/></r>", true},
      {"three deep", Nested(3), true},
      {"four deep", Nested(4), false},
      {"declaration, comment and doctype", "<?xml version='1.0'?><!DOCTYPE r><!-- <a><a><a><a> -->" + Nested(3), true},
      {"CDATA holds no elements", "<r><![CDATA[<a><a><a><a>]]></r>", true},
      {"'>' and '/>' inside quoted values", Nested(4, "<a v=\"/>\" w='>'>"), false},
      {"self-closing with values", "<r><a v=\"x\"/><a v='y' /></r>", true},
      {"an unquoted value ending at '/'", "<r><a v=x/><a v=y/><a v=z/><a v=w/></r>", true},
      {"other '<' forms are no elements", "<r>" + Nested(4, "<1>", "") + "</r>", true},
      {"bytes above 126 start names", Nested(4, "<\xC4>", "</\xC4>"), false},
      {"siblings that close do not add up", "<r>" + std::string(100, ' ') + "<a><b/></a><a><b/></a><a><b/></a></r>", true},
      {"an open tag without its end", "<a><a><a><a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(xmlscan::NestingWithin(c.text, 3), c.within3);
  }
}

TEST(XmlNesting, TheDefaultLimitRefusesADeepDocumentAndPassesOurs) {
  // The limit itself still passes and one level more fails. The 80000 levels must also end in a
  // plain false, where a scan recursing once per level could exhaust the stack.
  EXPECT_TRUE(xmlscan::NestingWithin(Nested(xmlscan::kMaxDepth)));
  EXPECT_FALSE(xmlscan::NestingWithin(Nested(xmlscan::kMaxDepth + 1)));
  EXPECT_FALSE(xmlscan::NestingWithin(Nested(80000)));
}

}  // namespace
