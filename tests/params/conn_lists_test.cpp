// The Projected and Routing lists of a section: index rules, the address
// count check, and writing only the used entries.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>

#include "params/conn_lists.h"

using params::ProjectedConnEntry;
using params::RouteEntry;

namespace {

// Returns a copy because the document, which owns its elements, ends with this function. If the
// text does not parse, the failure is recorded and an empty element keeps the test running without
// a null pointer.
TiXmlElement Parse(const char* xml) {
  TiXmlDocument doc;
  doc.Parse(xml);
  EXPECT_FALSE(doc.Error()) << xml;
  return doc.RootElement() ? *doc.RootElement() : TiXmlElement("S");
}

}  // namespace

TEST(ConnLists, ProjectedIndexRules) {
  const TiXmlElement s = Parse(
      "<S><Projected>"
      "<Conn><Index>3</Index><lPlcNr>1</lPlcNr><bRemRackNr>2</bRemRackNr></Conn>"
      "<Conn><Index>3</Index><lPlcNr>9</lPlcNr></Conn>"   // same slot: overwrites lPlcNr only
      "<Conn><Index>17</Index><bIs200>1</bIs200></Conn>"  // out of range: its position, 2
      "<Conn><bLocSlotNr>4</bLocSlotNr></Conn>"           // no Index: position 3
      "</Projected></S>");
  ProjectedConnEntry list[16];
  // The reader only overwrites fields it finds in the XML, so the list must be initialised
  // beforehand.
  params::ProjConn_InitList(list);
  EXPECT_EQ(Tarlin_Xml_ReadProjConnList(&s, list), 0u);
  EXPECT_EQ(list[3].lPlcNr, 9);
  // Slot 3 is filled by three elements. The first sets lPlcNr and bRemRackNr, the second replaces
  // lPlcNr alone, and the fourth has no Index and lands here through its position, counted from 0.
  EXPECT_EQ(list[3].bRemRackNr, 2);
  EXPECT_EQ(list[2].bIs200, 1);
  EXPECT_EQ(list[3].bLocSlotNr, 4);
  EXPECT_TRUE(params::ProjConn_IsUnused(list[0]));
}

TEST(ConnLists, RouteAddressCountMustMatch) {
  const TiXmlElement s = Parse(
      "<S><Routing>"
      "<Route><Index>0</Index><nAddressLen>4</nAddressLen><abAddress>192,168,0,1</abAddress>"
      "<bConnType>2</bConnType></Route>"
      "<Route><Index>1</Index><lPlcNr>5</lPlcNr><nAddressLen>6</nAddressLen>"
      "<abAddress>192,168,0,1</abAddress><bSlotNr>3</bSlotNr></Route>"
      "<Route><Index>2</Index><nAddressLen>1</nAddressLen><abAddress>7</abAddress></Route>"
      "</Routing></S>");
  RouteEntry list[16];
  params::Route_InitList(list);
  // The reader still reports success although it stops at the second entry, where nAddressLen says
  // 6 and the text has 4 numbers. A caller cannot tell a shortened list from the return value.
  EXPECT_EQ(Tarlin_Xml_ReadRouteList(&s, list), 0u);
  EXPECT_EQ(list[0].nAddressLen, 4);
  EXPECT_EQ(list[0].abAddress[0], 192);
  EXPECT_EQ(list[0].abAddress[3], 1);
  EXPECT_EQ(list[0].bConnType, 2);
  // The second entry ends the walk: the fields read before the address stay,
  // the address and the later fields do not, the third entry is not read.
  EXPECT_EQ(list[1].lPlcNr, 5);
  EXPECT_EQ(list[1].nAddressLen, 6);
  EXPECT_EQ(list[1].abAddress[0], 0);
  EXPECT_EQ(list[1].bSlotNr, 0);
  // This entry would be valid on its own, so an unused slot shows that the walk ended before it.
  EXPECT_TRUE(params::Route_IsUnused(list[2]));
}

TEST(ConnLists, WritingKeepsOnlyUsedEntriesAndRoundTrips) {
  ProjectedConnEntry proj[16];
  RouteEntry route[16];
  params::ProjConn_InitList(proj);
  params::Route_InitList(route);
  proj[5].lPlcNr = 3;
  proj[5].bLocRackNr = 1;
  // Above the signed 32-bit range, so the round trip fails if the ID is written or read as a
  // signed number with clamping.
  route[2].dwProjectID = 0xFFFFFFF0u;
  route[2].nAddressLen = 2;
  route[2].abAddress[0] = 10;
  route[2].abAddress[1] = 20;

  TiXmlElement s("S");
  // An older list is already in the section. A writer that merely appended would leave it behind,
  // and the check for a missing Projected element at the end would fail.
  TiXmlElement stale("Projected");
  stale.InsertEndChild(TiXmlElement("Conn"));
  s.InsertEndChild(stale);
  ASSERT_EQ(Tarlin_Xml_WriteProjConnList(&s, proj), 0u);
  ASSERT_EQ(Tarlin_Xml_WriteRouteList(&s, route), 0u);
  TiXmlPrinter p;
  // Stream printing leaves out indentation and line breaks; without it the searches for adjacent
  // tags below would not match.
  p.SetStreamPrinting();
  s.Accept(&p);
  EXPECT_NE(std::string(p.CStr()).find("<Conn><Index>5</Index><lPlcNr>3</lPlcNr>"), std::string::npos)
      << p.CStr();
  // Only the first nAddressLen numbers are written, here two, which also satisfies the count check
  // when the list is read back.
  EXPECT_NE(std::string(p.CStr()).find("<abAddress>10,20</abAddress>"), std::string::npos);

  ProjectedConnEntry proj2[16];
  RouteEntry route2[16];
  params::ProjConn_InitList(proj2);
  params::Route_InitList(route2);
  Tarlin_Xml_ReadProjConnList(&s, proj2);
  Tarlin_Xml_ReadRouteList(&s, route2);
  // Comparing whole lists as bytes works because both sides start from the init functions: unused
  // slots and reserved bytes are equal, and route slots that were not written keep connection type
  // 1.
  EXPECT_EQ(std::memcmp(proj, proj2, sizeof proj), 0);
  EXPECT_EQ(std::memcmp(route, route2, sizeof route), 0);

  // Nothing used: the lists leave the section.
  params::ProjConn_InitList(proj);
  params::Route_InitList(route);
  ASSERT_EQ(Tarlin_Xml_WriteProjConnList(&s, proj), 0u);
  ASSERT_EQ(Tarlin_Xml_WriteRouteList(&s, route), 0u);
  EXPECT_EQ(s.FirstChildElement("Projected"), nullptr);
  EXPECT_EQ(s.FirstChildElement("Routing"), nullptr);
}

TEST(ConnLists, RouteWithAnAddressLengthOutOfRangeCannotBeWritten) {
  // One length too long and one negative. The writer must refuse both instead of using them as a
  // count for abAddress, and the error lets a device save stop as a whole.
  for (std::int32_t bad : {17, -1}) {
    RouteEntry route[16];
    params::Route_InitList(route);
    route[0].nAddressLen = bad;
    TiXmlElement s("S");
    EXPECT_EQ(Tarlin_Xml_WriteRouteList(&s, route), trl::TRL_ERR_XML_WRITE) << bad;
  }
}
