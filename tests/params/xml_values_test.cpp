// The device file's value forms and string helpers, case by case.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/host_address.h"
#include "params/para_types.h"
#include "params/xml_values.h"

namespace {

// <S><name>text</name></S>, or <S><name/></S> for a null text.
TiXmlElement Section(const char* name, const char* text) {
  // InsertEndChild stores a copy of the node, so the text has to be in the element before the
  // element goes into the section. An empty string still inserts a text node, unlike null.
  TiXmlElement s("S");
  TiXmlElement e(name);
  if (text != nullptr) e.InsertEndChild(TiXmlText(text));
  s.InsertEndChild(e);
  return s;
}

// When read is false the value is not used; the test then expects its preset number to be
// unchanged.
struct NumberCase {
  const char* text;  // null: element without text
  bool read;
  std::int32_t value;
};

}  // namespace

// The prefix picks the base, so 16, 0x10 and 020 all give 16. Blanks around the number are
// dropped, but anything else left over refuses the whole text: 12abc does not become 12, and 0x
// without digits is no number.
TEST(XmlValues, NumberForms) {
  const NumberCase cases[] = {
      {"16", true, 16},           {"0x10", true, 16},         {"020", true, 16},
      {"  42 \t", true, 42},      {"-5", true, -5},           {"12abc", false, 0},
      {"", false, 0},             {nullptr, false, 0},        {"abc", false, 0},
      {"0x", false, 0},           {"1 2", false, 0},          {"2147483647", true, 2147483647},
      {"99999999999", true, 2147483647},  // saturates as a 32-bit reader does
      {"-99999999999", true, INT32_MIN},
  };
  for (const NumberCase& c : cases) {
    const TiXmlElement s = Section("N", c.text);
    // An arbitrary preset: a refused text must return null and leave the variable alone, not set
    // it to 0.
    std::int32_t v = 1234;
    const bool read = Tarlin_Xml_GetLong(&s, "N", &v) != nullptr;
    EXPECT_EQ(read, c.read) << (c.text ? c.text : "(none)");
    EXPECT_EQ(v, c.read ? c.value : 1234) << (c.text ? c.text : "(none)");
  }
}

// The one reading of a number in a file, for any field's bounds: 64 bits
// wide on every system (a 32-bit long would cut or refuse), then the nearer
// bound.
TEST(XmlValues, ReadNumberSaturatesAtTheBoundsOnEverySystem) {
  // A number outside the bounds is still read and becomes the nearer bound: -1 with a minimum of 0
  // gives 0. The 23-digit text does not fit even 64 bits and must still end at the upper bound.
  const struct {
    const char* text;
    std::int64_t min, max;
    bool read;
    std::int64_t value;
  } cases[] = {
      {"99999999999", INT32_MIN, INT32_MAX, true, INT32_MAX},
      {"-99999999999", INT32_MIN, INT32_MAX, true, INT32_MIN},
      {"99999999999", 0, UINT32_MAX, true, UINT32_MAX},
      {"4294967295", 0, UINT32_MAX, true, 4294967295LL},
      {"0xFFFFFFFF", 0, UINT32_MAX, true, 4294967295LL},
      {"-1", 0, UINT32_MAX, true, 0},
      {"99999999999999999999999", INT32_MIN, INT32_MAX, true, INT32_MAX},
      {" 010 ", INT32_MIN, INT32_MAX, true, 8},
      {"12abc", INT32_MIN, INT32_MAX, false, 0},
      {"", INT32_MIN, INT32_MAX, false, 0},
      {nullptr, INT32_MIN, INT32_MAX, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(none)");
    std::int64_t v = 1234;
    EXPECT_EQ(Tarlin_Xml_ReadNumber(c.text, c.min, c.max, &v), c.read);
    EXPECT_EQ(v, c.read ? c.value : 1234);
  }
}

// The narrow getters keep the low bits rather than stopping at a bound: 300 is 256 + 44, so a byte
// gets 44, and -1 in 16 bits is 0xFFFF.
TEST(XmlValues, NumbersAreCutToTheFieldWidth) {
  const TiXmlElement s = Section("N", "300");
  std::uint8_t b = 9;
  ASSERT_NE(Tarlin_Xml_GetByte(&s, "N", &b), nullptr);
  EXPECT_EQ(b, 44);
  const TiXmlElement neg = Section("N", "-1");
  std::uint16_t w = 0;
  ASSERT_NE(Tarlin_Xml_GetShort(&neg, "N", &w), nullptr);
  EXPECT_EQ(w, 0xFFFF);
  // A missing element leaves the field as it was.
  EXPECT_EQ(Tarlin_Xml_GetByte(&s, "Missing", &b), nullptr);
  EXPECT_EQ(b, 44);
}

// The search passes over the N without text, takes 5 from the second and must not go on to the 6
// in the third.
TEST(XmlValues, FirstElementWithTextCounts) {
  TiXmlElement s("S");
  s.InsertEndChild(TiXmlElement("N"));  // no text
  TiXmlElement withText("N");
  withText.InsertEndChild(TiXmlText("5"));
  s.InsertEndChild(withText);
  TiXmlElement later("N");
  later.InsertEndChild(TiXmlText("6"));
  s.InsertEndChild(later);
  std::int32_t v = 0;
  ASSERT_NE(Tarlin_Xml_GetLong(&s, "N", &v), nullptr);
  EXPECT_EQ(v, 5);
}

TEST(XmlValues, TextsAreBoundedAndTrimmedAndMissingMeansEmpty) {
  const TiXmlElement s = Section("Address", "  10.0.0.1  ");
  char buf[8];
  // Filled with x so that a missing terminator would show in the comparison.
  std::memset(buf, 'x', sizeof buf);
  ASSERT_NE(Tarlin_Xml_GetString(&s, "Address", buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "10.0.");  // seven characters copied ("  10.0."), then trimmed
  char full[64];
  Tarlin_Xml_GetString(&s, "Address", full, sizeof full);
  EXPECT_STREQ(full, "10.0.0.1");
  // A missing text clears the buffer, whereas a missing number leaves its field as it was. The
  // preset text makes the clearing visible.
  std::strcpy(full, "default");
  EXPECT_EQ(Tarlin_Xml_GetString(&s, "Other", full, sizeof full), nullptr);
  EXPECT_STREQ(full, "");
}

// The count goes in as the capacity and comes back as the number of bytes stored. After a bad
// character the call fails, but the bytes before it are kept and counted: 1,2;3 gives 1 and 2.
TEST(XmlValues, ByteLists) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"192,168,0,1", true, {192, 168, 0, 1}},
      {" 1 , 0x10 ,010 ", true, {1, 16, 8}},
      {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18", true,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},  // capacity, the rest ignored
      {"1,2;3", false, {1, 2}},
      {"1,,2", false, {1}},
      {"x", false, {}},
      {"", true, {}},
  };
  for (const Case& c : cases) {
    const TiXmlElement s = Section("L", c.text);
    std::uint8_t bytes[16] = {};
    // Set anew for each case, because the call overwrites it.
    int count = 16;
    const bool ok = Tarlin_Xml_GetByteList(&s, "L", bytes, &count) != nullptr;
    // An empty element has no text node: it is missing, count 0.
    if (*c.text != '\0') {
      EXPECT_EQ(ok, c.ok) << c.text;
    }
    // An ASSERT, since the next line copies count bytes out of an array of 16.
    ASSERT_EQ(count, static_cast<int>(c.bytes.size())) << c.text;
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + count), c.bytes) << c.text;
  }
}

// The first write replaces the child element with a text, and the second replaces that text
// instead of adding another N. L does not exist yet, so it is appended after N.
TEST(XmlValues, WritersUpdateTheFirstElementOrAppend) {
  TiXmlElement s("S");
  TiXmlElement n("N");
  n.InsertEndChild(TiXmlElement("Child"));  // not a text: replaced by one
  s.InsertEndChild(n);
  ASSERT_NE(Tarlin_Xml_SetNumber(&s, "N", -7), nullptr);
  ASSERT_NE(Tarlin_Xml_SetNumber(&s, "N", 8), nullptr);
  // The temporary vector lives until the end of the full expression, so the pointer stays valid
  // during the call.
  ASSERT_NE(Tarlin_Xml_SetByteList(&s, "L", std::vector<std::uint8_t>{10, 0, 255}.data(), 3), nullptr);
  TiXmlPrinter p;
  // Stream printing leaves out indentation and line breaks, which allows the comparison with a
  // single string.
  p.SetStreamPrinting();
  s.Accept(&p);
  EXPECT_EQ(std::string(p.CStr()), "<S><N>8</N><L>10,0,255</L></S>");
}

// Blanks and tabs at the end do not count, but a longer name is greater, so S7_TCPIP does not
// match S7_TCPIP_TIA. With case respected, s7_zv sorts after S7_ZV because small letters have the
// higher codes.
TEST(XmlValues, CompareWord) {
  struct Case {
    const char* a;
    const char* b;
    bool ignoreCase;
    int sign;
  };
  const Case cases[] = {
      {"S7_TCPIP ", "S7_TCPIP", true, 0}, {"S7_TCPIP", "S7_TCPIP\t", true, 0},
      {"S7_TCPIP_TIA", "S7_TCPIP", true, 1}, {"S7_TCPIP", "S7_TCPIP_TIA", true, -1},
      {"s7_zv", "S7_ZV", true, 0},        {"s7_zv", "S7_ZV", false, 1},
      {"A", "B", false, -1},
  };
  for (const Case& c : cases) {
    const int r = Tarlin_Xml_CompareWord(c.a, c.b, c.ignoreCase);
    // Only the sign is compared; the size of the result is left open.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
  EXPECT_EQ(Tarlin_Xml_CompareTrimmed("  RK", "RK  ", false), 0);
}

// Codes without a name, inside or outside the table, give UNKNOWN, and that word gives -1 on the
// way back rather than one of those codes. Looking up a name ignores case and surrounding blanks.
TEST(XmlValues, DevTypeNames) {
  EXPECT_STREQ(Tarlin_Xml_DevTypeName(params::kS7ZvUsb), "S7_ZVUSB");
  EXPECT_STREQ(Tarlin_Xml_DevTypeName(params::kRk), "RK");
  EXPECT_STREQ(Tarlin_Xml_DevTypeName(8), "UNKNOWN");
  EXPECT_STREQ(Tarlin_Xml_DevTypeName(-1), "UNKNOWN");
  EXPECT_STREQ(Tarlin_Xml_DevTypeName(36), "UNKNOWN");
  EXPECT_EQ(Tarlin_Xml_DevTypeCode("  s7_tcpip_tia "), params::kS7TcpipTia);
  EXPECT_EQ(Tarlin_Xml_DevTypeCode("S7_TCPIP"), params::kS7Tcpip);
  EXPECT_EQ(Tarlin_Xml_DevTypeCode("S7_ZV50"), params::kS7Zv50);
  EXPECT_EQ(Tarlin_Xml_DevTypeCode("UNKNOWN"), -1);
  EXPECT_EQ(Tarlin_Xml_DevTypeCode(""), -1);
  for (std::int32_t code = 0; code < params::kParaTypeCount; ++code) {
    // Code 8 has to be skipped: its name is UNKNOWN, which leads back to -1.
    if (code == 8 || code == 16) continue;
    EXPECT_EQ(Tarlin_Xml_DevTypeCode(Tarlin_Xml_DevTypeName(code)), code);
  }
}

TEST(XmlValues, Ipv4Addresses) {
  struct Case {
    const char* text;
    std::uint32_t address;  // network byte order
  };
  const Case cases[] = {
      {"192.168.0.1", 0x0100A8C0},    {"10.1", 0x0100000A},      {"0x7f.1", 0x0100007F},
      {"127.0.0.1 ", 0x0100007F},     {"1.2.3.256", 0xFFFFFFFF}, {"1.2.3.4.5", 0xFFFFFFFF},
      {"host", 0xFFFFFFFF},           {"", 0xFFFFFFFF},          {"255.255.255.255", 0xFFFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(Tarlin_Xml_ParseIpv4(c.text), c.address) << c.text;
  // The opposite direction, from the same stored form back to text.
  EXPECT_EQ(base::DottedAddressText(0x0100A8C0), "192.168.0.1");
}
