// The device-file sections of the adapter and board blocks: keys and their
// order, value forms, the read rules (profile, bus flags, texts, own
// address) and the write rules, through each type's row on a parsed section.
#include "params/section_keys.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "params/adapter_blocks.h"
#include "params/board_blocks.h"

namespace {

using namespace params;

// The block is filled with 0xEE before the row's defaultParas runs, so a byte that function fails
// to set stays visible as 0xEE instead of passing for a zero default.
std::vector<std::uint8_t> Defaults(const ParaType& row) {
  std::vector<std::uint8_t> block(static_cast<std::size_t>(row.blockSize), 0xEE);
  row.defaultParas(row, block.data());
  return block;
}

// Turns a raw block into its struct by copying, which avoids reading the byte buffer through a
// pointer of another type. Block must be trivially copyable and the one that belongs to the row;
// the size check catches a struct of another size.
template <typename Block>
Block As(const std::vector<std::uint8_t>& bytes) {
  Block b;
  EXPECT_EQ(bytes.size(), sizeof b);
  std::memcpy(&b, bytes.data(), sizeof b);
  return b;
}

// Reads the front of a block without knowing its full type, so the table-driven tests can share it
// across rows. It relies on BusHead lying at offset 0 of each block struct used here.
BusHead HeadOf(const std::vector<std::uint8_t>& bytes) {
  BusHead h;
  std::memcpy(&h, bytes.data(), sizeof h);
  return h;
}

// The reverse of As. The copy takes in reserved bytes and whatever lies behind a text's NUL, so
// comparing two such vectors is stricter than comparing the named fields.
template <typename Block>
std::vector<std::uint8_t> BytesOf(const Block& b) {
  std::vector<std::uint8_t> v(sizeof b);
  std::memcpy(v.data(), &b, sizeof b);
  return v;
}

// Holds a parsed section element; "" gives an empty one.
class Section {
 public:
  // The children are pasted into the XML unescaped, so they must be well-formed markup. A parse
  // error is reported together with the whole text.
  Section(const char* name, const std::string& children) {
    const std::string xml = std::string("<") + name + ">" + children + "</" + name + ">";
    m_Doc.Parse(xml.c_str());
    EXPECT_FALSE(m_Doc.Error()) << xml;
  }
  // The reference points into m_Doc, so it is valid only while this Section lives. writeKeys
  // changes the document through it, and ChildNames and Text then see the result.
  TiXmlElement& Element() { return *m_Doc.RootElement(); }
  // Lists the direct children in document order, which lets a test check the order of the keys as
  // well as their presence; nested elements do not appear.
  std::vector<std::string> ChildNames() {
    std::vector<std::string> names;
    for (TiXmlElement* e = Element().FirstChildElement(); e; e = e->NextSiblingElement())
      names.push_back(e->Value());
    return names;
  }
  // Looks at the first child of that name. An element without text gives the same "<missing>" as
  // an absent one, because GetText returns null for it.
  std::string Text(const char* child) {
    TiXmlElement* e = Element().FirstChildElement(child);
    return e && e->GetText() ? e->GetText() : "<missing>";
  }

 private:
  TiXmlDocument m_Doc;
};

// The read starts from a block at its defaults, so a key left out of children shows whether its
// field keeps the default or is reset. The block is returned even when the result is not the one
// wanted.
std::vector<std::uint8_t> Read(const ParaType& row, const std::string& children,
                               trl::Result want = trl::TRL40_SUCCESS) {
  Section s(row.section, children);
  std::vector<std::uint8_t> block = Defaults(row);
  EXPECT_EQ(row.readKeys(row, s.Element(), block.data()), want) << children;
  return block;
}

const std::vector<std::string> kHead = {"lTimeOut", "bCredits", "wMaxPDUSize", "ConnTyp"};
const std::vector<std::string> kTiming = {"ttr",  "tslot",  "tmin", "tmax",
                                          "tset", "tquiet", "tgap", "retries"};

// Chains the key groups in the order given. A braced name such as {"UseFlashParas"} becomes a
// group of one, so single keys can stand between the shared lists.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The keys each section gets from a block at its defaults, in file order
// (OwnAddress is not written while it is 0).
TEST(SectionKeys, KeysAndTheirOrderPerType) {
  struct Case {
    const ParaType* row;
    std::vector<std::string> keys;
  };
  const std::vector<std::string> bus = {"HSA", "PGAdr", "SingleMaster", "MPIBaud", "Profil"};
  // The board sections have no SingleMaster key, whereas the serial adapter's section has it and
  // therefore uses the longer list above.
  const std::vector<std::string> boardBus = {"HSA", "PGAdr", "MPIBaud", "Profil"};
  const std::vector<std::string> ethernet = {"Address", "Flags", "PortNr", "OwnPortNr"};
  // AutoDetect stands in two places: S7_ZV50 writes it behind AdvancedPPI, where it comes from a
  // BusFlags bit, while the ZVPro and USB types write it ahead of HSA, in the place where other
  // types have UseFlashParas.
  const Case cases[] = {
      {&kS7ZvType, Join({kHead, {"UseFlashParas"}, bus, kTiming, {"AdvancedPPI"}, ethernet})},
      {&kS7Zv50Type,
       Join({kHead, {"UseFlashParas"}, bus, kTiming, {"AdvancedPPI", "AutoDetect"}, ethernet})},
      {&kS7ZvProType, Join({kHead, {"AutoDetect"}, bus, kTiming, {"AdvancedPPI"}, ethernet})},
      {&kS7ZvUsbType,
       Join({kHead, {"AutoDetect"}, bus, kTiming, {"AdvancedPPI", "USBName", "Flags"}})},
      {&kS7SoftingType, Join({kHead, boardBus, kTiming, {"AdvancedPPI", "BoardNr", "Flags"}})},
      {&kS7CifType,
       Join({kHead, {"UseFlashParas"}, boardBus, kTiming, {"AdvancedPPI", "BoardNr", "Flags"}})},
      {&kS7CifxType, Join({kHead, {"UseFlashParas"}, boardBus, kTiming,
                           {"AdvancedPPI", "BoardNr", "ChannelNr", "Flags"}})},
      {&kS7MpiSerType,
       Join({kHead, bus, kTiming, {"PortNr", "MaxBaud", "MinBaud", "Flags"}})},
  };
  for (const Case& c : cases) {
    // The section starts empty, so the names found afterwards are exactly those writeKeys added,
    // in the order it added them.
    Section s(c.row->section, "");
    const std::vector<std::uint8_t> block = Defaults(*c.row);
    ASSERT_EQ(c.row->writeKeys(*c.row, s.Element(), block.data()), trl::TRL40_SUCCESS);
    EXPECT_EQ(s.ChildNames(), c.keys) << c.row->section;
  }
}

TEST(SectionKeys, DefaultsAsWritten) {
  Section zv("S7_ZV50", "");
  const std::vector<std::uint8_t> block = Defaults(kS7Zv50Type);
  ASSERT_EQ(kS7Zv50Type.writeKeys(kS7Zv50Type, zv.Element(), block.data()), trl::TRL40_SUCCESS);
  EXPECT_EQ(zv.Text("lTimeOut"), "30000");
  EXPECT_EQ(zv.Text("ConnTyp"), "1");
  EXPECT_EQ(zv.Text("UseFlashParas"), "1");
  EXPECT_EQ(zv.Text("HSA"), "31");
  EXPECT_EQ(zv.Text("SingleMaster"), "1");
  EXPECT_EQ(zv.Text("MPIBaud"), "187500");
  EXPECT_EQ(zv.Text("AdvancedPPI"), "1");
  EXPECT_EQ(zv.Text("AutoDetect"), "0");
  EXPECT_EQ(zv.Text("Address"), "127.0.0.1");

  Section pca("S7_PCA", "");
  // The serial type differs from S7_ZV50 in a shared key too: its SingleMaster default is 0, not
  // 1.
  const std::vector<std::uint8_t> ser = Defaults(kS7MpiSerType);
  ASSERT_EQ(kS7MpiSerType.writeKeys(kS7MpiSerType, pca.Element(), ser.data()), trl::TRL40_SUCCESS);
  EXPECT_EQ(pca.Text("MaxBaud"), "115200");
  EXPECT_EQ(pca.Text("MinBaud"), "19200");
  EXPECT_EQ(pca.Text("SingleMaster"), "0");
}

TEST(SectionKeys, NumbersAreWrittenDecimalSmallFieldsUnsigned) {
  S7_ZV_PARAS b = As<S7_ZV_PARAS>(Defaults(kS7ZvType));
  // The values have the top bit of their field set, so a signed conversion would show: 200 in one
  // byte would come out as -56, and 0x8000 in two bytes as -32768.
  b.Bus.bCredits = 200;
  b.Bus.wMaxPDUSize = 0xFFFF;
  b.Bus.tslot = 0x8000;
  b.Bus.retries = 255;
  b.Bus.lTimeOut = -1;
  // The 32-bit fields are written signed, unlike the small ones: 0x80000000 becomes -2147483648,
  // just as lTimeOut keeps its -1.
  b.Flags = 0x80000000;
  b.PortNr = 65535;
  Section s("S7_ZV", "");
  ASSERT_EQ(kS7ZvType.writeKeys(kS7ZvType, s.Element(), BytesOf(b).data()), trl::TRL40_SUCCESS);
  EXPECT_EQ(s.Text("bCredits"), "200");
  EXPECT_EQ(s.Text("wMaxPDUSize"), "65535");
  EXPECT_EQ(s.Text("tslot"), "32768");
  EXPECT_EQ(s.Text("retries"), "255");
  EXPECT_EQ(s.Text("lTimeOut"), "-1");
  EXPECT_EQ(s.Text("Flags"), "-2147483648");
  EXPECT_EQ(s.Text("PortNr"), "65535");
}

// Every named field of each block set to a value of its own: written and
// read back, the block is the same except what the file does not carry
// (bNoAdvProt, reserved bytes, BusFlags bits other than those stored).
TEST(SectionKeys, WriteThenReadGivesTheBlockBack) {
  // offset24 goes into AutoDetect and differs by type. The S7_PCA section carries neither
  // AutoDetect nor UseFlashParas, so the value given for it must equal the default, or the block
  // could not come back the same.
  auto fillHead = [](BusHead& h, std::int32_t offset24) {
    h.lTimeOut = 12345;
    h.bCredits = 9;
    h.bNoAdvProt = 1;
    h.wMaxPDUSize = 960;
    h.ConnTyp = 2;
    h.AutoDetect = offset24;
    h.HSA = 63;
    h.PGAdr = 5;
    h.SingleMaster = 1;
    h.MPIBaud = 1500000;
    // Profile 4 is used because 5 would not survive: with AutoDetect on, as in the USB case, the
    // read turns 5 into 0.
    h.Profil = 4;
    h.ttr = 99999;
    h.tslot = 3000;
    h.tmin = 151;
    h.tmax = 980;
    h.tset = 240;
    h.tquiet = 7;
    h.tgap = 50;
    h.retries = 3;
    // 0x8103 sets bits 15, 8, 1 and 0. Bit 1 travels as AdvancedPPI, bit 8 as AutoDetect in
    // S7_ZV50 alone, bit 0 is set again by the read without a key of its own, and bit 15 is lost.
    h.BusFlags = 0x8103;
    h.reserved8[0] = 0x55;
  };
  // Entries 3 and 15 are filled and those before and between them stay unused, so the comparison
  // also proves that an entry returns to its own index instead of moving up to the front. The
  // array references fix the table sizes at compile time.
  auto fillTables = [](ProjectedConnEntry (&p)[kProjConnCount], RouteEntry (&r)[kRouteCount]) {
    p[3].lPlcNr = 7;
    p[3].bRemRackNr = 1;
    p[3].bRemSlotNr = 2;
    p[3].bIs200 = 1;
    r[15].lPlcNr = 8;
    r[15].dwSubnetID = 0x00120034;
    r[15].nAddressLen = 4;
    r[15].abAddress[0] = 192;
    r[15].abAddress[3] = 1;
    r[15].bConnType = 4;
    r[15].bSlotNr = 2;
  };
  // What survives: the stored BusFlags bits and bit 0; no bNoAdvProt, no
  // reserved bytes.
  auto expectHead = [](BusHead& h, std::uint32_t busFlags) {
    h.bNoAdvProt = 0;
    h.reserved8[0] = 0;
    h.BusFlags = busFlags;
  };

  {
    S7_ZV_PARAS b = As<S7_ZV_PARAS>(Defaults(kS7Zv50Type));
    fillHead(b.Bus, 0);
    std::strcpy(b.Address, "10.1.2.3");
    b.Flags = 0x1C;
    b.PortNr = 2001;
    b.OwnPortNr = 3001;
    // The address is held in network byte order: on a little-endian machine 0x0100000A lies in
    // memory as 10, 0, 0, 1. It has to be a usable address, because the read leaves
    // kTcpipFlagOwnAddress off without one and Flags would then not match.
    b.OwnAddress = 0x0100000A;  // 10.0.0.1
    b.reserved148[0] = 1;
    fillTables(b.Projected, b.Routing);
    Section s("S7_ZV50", "");
    ASSERT_EQ(kS7Zv50Type.writeKeys(kS7Zv50Type, s.Element(), BytesOf(b).data()), 0u);
    EXPECT_EQ(s.Text("OwnAddress"), "10.0.0.1");
    // The read goes into a fresh default block, not into b, so a field that the section failed to
    // carry shows up as a default in the comparison.
    std::vector<std::uint8_t> back = Defaults(kS7Zv50Type);
    ASSERT_EQ(kS7Zv50Type.readKeys(kS7Zv50Type, s.Element(), back.data()), 0u);
    expectHead(b.Bus, 0x103);
    b.reserved148[0] = 0;
    EXPECT_EQ(back, BytesOf(b)) << "S7_ZV50";
  }
  {
    S7_ZVUSB_PARAS b = As<S7_ZVUSB_PARAS>(Defaults(kS7ZvUsbType));
    fillHead(b.Bus, 1);
    std::strcpy(b.USBName, "adapter 7");
    // The top bit is set, so the file holds a negative number, -65536, and the read must turn it
    // back into the same 32 bits.
    b.Flags = 0xFFFF0000;
    fillTables(b.Projected, b.Routing);
    Section s("S7_ZVUsb", "");
    ASSERT_EQ(kS7ZvUsbType.writeKeys(kS7ZvUsbType, s.Element(), BytesOf(b).data()), 0u);
    std::vector<std::uint8_t> back = Defaults(kS7ZvUsbType);
    ASSERT_EQ(kS7ZvUsbType.readKeys(kS7ZvUsbType, s.Element(), back.data()), 0u);
    // Bit 8 is gone here although S7_ZV50 keeps it: the USB type stores AutoDetect in its own head
    // field, so 0x8103 comes back as 0x3.
    expectHead(b.Bus, 0x3);
    EXPECT_EQ(back, BytesOf(b)) << "S7_ZVUsb";
  }
  {
    S7_CIFX_PARAS b = As<S7_CIFX_PARAS>(Defaults(kS7CifxType));
    fillHead(b.Bus, 0);
    b.Bus.SingleMaster = 0;  // not in the CIFX section
    b.BoardNr = 3;
    b.ChannelNr = 1;
    b.Flags = 0x8000;
    fillTables(b.Projected, b.Routing);
    Section s("S7_CIFX", "");
    ASSERT_EQ(kS7CifxType.writeKeys(kS7CifxType, s.Element(), BytesOf(b).data()), 0u);
    std::vector<std::uint8_t> back = Defaults(kS7CifxType);
    ASSERT_EQ(kS7CifxType.readKeys(kS7CifxType, s.Element(), back.data()), 0u);
    expectHead(b.Bus, 0x3);
    EXPECT_EQ(back, BytesOf(b)) << "S7_CIFX";
  }
  {
    S7_MPI_SER_PARAS b = As<S7_MPI_SER_PARAS>(Defaults(kS7MpiSerType));
    fillHead(b.Bus, 0);
    b.PortNr = 3;
    b.MaxBaud = 57600;
    b.MinBaud = 9600;
    b.Flags = 0xC000;
    fillTables(b.Projected, b.Routing);
    Section s("S7_PCA", "");
    ASSERT_EQ(kS7MpiSerType.writeKeys(kS7MpiSerType, s.Element(), BytesOf(b).data()), 0u);
    std::vector<std::uint8_t> back = Defaults(kS7MpiSerType);
    ASSERT_EQ(kS7MpiSerType.readKeys(kS7MpiSerType, s.Element(), back.data()), 0u);
    expectHead(b.Bus, 0);  // the serial adapter's section holds no bus flags
    EXPECT_EQ(back, BytesOf(b)) << "S7_PCA";
  }
}

// Profile 5 is read as 0 when the adapter finds its bus settings by itself, which is AutoDetect
// not 0 for the USB and ZVPro types and UseFlashParas 1 for S7_ZV and S7_ZV50. Other profiles such
// as 4 pass, and the boards and the serial adapter keep 5 even with those keys present.
TEST(SectionKeys, ProfileRuleOfTheAdapters) {
  struct Case {
    const ParaType* row;
    const char* children;
    std::int32_t wantProfil;
  };
  const Case cases[] = {
      {&kS7ZvUsbType, "<AutoDetect>1</AutoDetect><Profil>5</Profil>", 0},
      {&kS7ZvUsbType, "<AutoDetect>0</AutoDetect><Profil>5</Profil>", 5},
      {&kS7ZvUsbType, "<Profil>5</Profil>", 0},  // AutoDetect keeps its default 1
      {&kS7ZvProType, "<AutoDetect>2</AutoDetect><Profil>5</Profil>", 0},
      {&kS7ZvType, "<UseFlashParas>1</UseFlashParas><Profil>5</Profil>", 0},
      {&kS7Zv50Type, "<UseFlashParas>0</UseFlashParas><Profil>5</Profil>", 5},
      {&kS7ZvType, "<UseFlashParas>1</UseFlashParas><Profil>4</Profil>", 4},
      {&kS7SoftingType, "<AutoDetect>1</AutoDetect><Profil>5</Profil>", 5},
      {&kS7CifType, "<UseFlashParas>1</UseFlashParas><Profil>5</Profil>", 5},
      {&kS7CifxType, "<UseFlashParas>1</UseFlashParas><Profil>5</Profil>", 5},
      {&kS7MpiSerType, "<Profil>5</Profil>", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeadOf(Read(*c.row, c.children)).Profil, c.wantProfil)
        << c.row->section << " " << c.children;
  }
}

// The flags are computed anew, not merged into the default: bit 0 is set for every type but the
// serial one, which gives 0. A nonzero AdvancedPPI adds 2, so 7 gives 3, while a missing or
// malformed one counts as off. AutoDetect adds 0x100 for S7_ZV50 but not for S7_ZV or ZVPro.
TEST(SectionKeys, BusFlagsAreRebuiltFromTheFile) {
  struct Case {
    const ParaType* row;
    const char* children;
    std::uint32_t want;
  };
  const Case cases[] = {
      {&kS7ZvType, "", 1},
      {&kS7ZvType, "<AdvancedPPI>1</AdvancedPPI>", 3},
      {&kS7ZvType, "<AdvancedPPI>7</AdvancedPPI>", 3},
      {&kS7ZvType, "<AdvancedPPI>x</AdvancedPPI>", 1},
      {&kS7ZvType, "<AdvancedPPI>1</AdvancedPPI><AutoDetect>1</AutoDetect>", 3},
      {&kS7Zv50Type, "<AdvancedPPI>0</AdvancedPPI><AutoDetect>1</AutoDetect>", 0x101},
      {&kS7Zv50Type, "<AdvancedPPI>1</AdvancedPPI><AutoDetect>1</AutoDetect>", 0x103},
      {&kS7ZvProType, "<AutoDetect>1</AutoDetect>", 1},
      {&kS7ZvUsbType, "<AdvancedPPI>1</AdvancedPPI>", 3},
      {&kS7SoftingType, "", 1},
      {&kS7CifType, "<AdvancedPPI>1</AdvancedPPI>", 3},
      {&kS7CifxType, "<AdvancedPPI>0</AdvancedPPI>", 1},
      {&kS7MpiSerType, "<AdvancedPPI>1</AdvancedPPI>", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeadOf(Read(*c.row, c.children)).BusFlags, c.want)
        << c.row->section << " " << c.children;
  }
}

TEST(SectionKeys, NumberFormsAndWidths) {
  // Numbers follow C notation, so 0x10 and the octal 020 both give 16, and blanks around a number
  // are ignored. A value too wide for its field is cut to the low bits, not refused: 300 becomes
  // 300 - 256 = 44, and 70000 becomes 70000 - 65536 = 4464.
  const std::vector<std::uint8_t> b = Read(kS7CifType,
                                           "<HSA>0x10</HSA><PGAdr>020</PGAdr><bCredits>300</bCredits>"
                                           "<wMaxPDUSize>70000</wMaxPDUSize><ConnTyp>12abc</ConnTyp>"
                                           "<MPIBaud></MPIBaud><tslot> 7 </tslot><BoardNr>-2</BoardNr>");
  const BusHead h = HeadOf(b);
  EXPECT_EQ(h.HSA, 16);
  EXPECT_EQ(h.PGAdr, 16);
  EXPECT_EQ(h.bCredits, 44);
  EXPECT_EQ(h.wMaxPDUSize, 70000 & 0xFFFF);
  EXPECT_EQ(h.ConnTyp, 1) << "a malformed number keeps the default";
  EXPECT_EQ(h.MPIBaud, 187500) << "an empty element keeps the default";
  EXPECT_EQ(h.tslot, 7);
  EXPECT_EQ(As<S7_CIF_PARAS>(b).BoardNr, -2);
}

// A missing text is handled unlike a missing number: the field is emptied, whereas a number keeps
// its default.
TEST(SectionKeys, TextsAreTrimmedCutAndEmptyWhenMissing) {
  EXPECT_STREQ(As<S7_ZV_PARAS>(Read(kS7ZvType, "")).Address, "")
      << "a section without Address leaves it empty, not at its default";
  EXPECT_STREQ(As<S7_ZV_PARAS>(Read(kS7ZvType, "<Address>  plc.local \t</Address>")).Address,
               "plc.local");
  // Of the 70 characters 63 are kept, leaving room for the NUL that the std::string conversion
  // below needs to find the end.
  const std::string longName(70, 'n');
  const S7_ZVUSB_PARAS usb =
      As<S7_ZVUSB_PARAS>(Read(kS7ZvUsbType, "<USBName>" + longName + "</USBName>"));
  EXPECT_EQ(std::string(usb.USBName), std::string(63, 'n'));
}

TEST(SectionKeys, UnterminatedTextIsWrittenAsItsFirst63Characters) {
  S7_ZVUSB_PARAS b = As<S7_ZVUSB_PARAS>(Defaults(kS7ZvUsbType));
  std::memset(b.USBName, 'u', sizeof b.USBName);
  // The bytes are the letter A, so a write that ran past the name would show as "AAAA" behind the
  // row of u.
  b.Flags = 0x41414141;  // would follow the name without a bound
  Section s("S7_ZVUsb", "");
  ASSERT_EQ(kS7ZvUsbType.writeKeys(kS7ZvUsbType, s.Element(), BytesOf(b).data()), 0u);
  EXPECT_EQ(s.Text("USBName"), std::string(63, 'u'));
}

// An empty or missing element gives address 0, and text that is no address gives 255.255.255.255.
// The latter cannot be told from that address written out, so both leave the flag off, as 0 does.
TEST(SectionKeys, OwnAddressRead) {
  struct Case {
    const char* children;
    std::uint8_t want[4];
    bool ownAddressFlag;
  };
  const Case cases[] = {
      {"<Flags>8</Flags><OwnAddress>192.168.0.10</OwnAddress>", {192, 168, 0, 10}, true},
      {"<Flags>8</Flags><OwnAddress> 10.0.0.1 </OwnAddress>", {10, 0, 0, 1}, true},
      {"<Flags>8</Flags><OwnAddress></OwnAddress>", {0, 0, 0, 0}, false},
      {"<Flags>8</Flags>", {0, 0, 0, 0}, false},
      {"<Flags>8</Flags><OwnAddress>no address</OwnAddress>", {255, 255, 255, 255}, false},
      {"<Flags>8</Flags><OwnAddress>255.255.255.255</OwnAddress>", {255, 255, 255, 255}, false},
  };
  for (const ParaType* row : {&kS7ZvType, &kS7Zv50Type, &kS7ZvProType}) {
    for (const Case& c : cases) {
      const S7_ZV_PARAS b = As<S7_ZV_PARAS>(Read(*row, c.children));
      // The address is compared byte by byte in memory order, first octet first, so the expected
      // values do not depend on the byte order of the machine.
      std::uint8_t address[4];
      std::memcpy(address, &b.OwnAddress, 4);
      EXPECT_EQ(std::vector<std::uint8_t>(address, address + 4),
                std::vector<std::uint8_t>(c.want, c.want + 4))
          << row->section << " " << c.children;
      EXPECT_EQ((b.Flags & kTcpipFlagOwnAddress) != 0, c.ownAddressFlag) << c.children;
    }
  }
}

TEST(SectionKeys, OwnAddressIsWrittenOnlyWhenSet) {
  // Both 0 and 0xFFFFFFFF, the value of an unreadable address, count as not set. The write then
  // skips the key instead of removing or overwriting what the file already has.
  for (std::uint32_t none : {0u, 0xFFFFFFFFu}) {
    S7_ZV_PARAS b = As<S7_ZV_PARAS>(Defaults(kS7ZvProType));
    b.OwnAddress = none;
    Section s("S7_ZVPro", "<OwnAddress>10.9.8.7</OwnAddress>");
    ASSERT_EQ(kS7ZvProType.writeKeys(kS7ZvProType, s.Element(), BytesOf(b).data()), 0u);
    EXPECT_EQ(s.Text("OwnAddress"), "10.9.8.7") << "an earlier element stays untouched";
  }
  S7_ZV_PARAS b = As<S7_ZV_PARAS>(Defaults(kS7ZvProType));
  const std::uint8_t address[4] = {172, 16, 1, 200};
  std::memcpy(&b.OwnAddress, address, 4);
  Section s("S7_ZVPro", "<OwnAddress>10.9.8.7</OwnAddress>");
  ASSERT_EQ(kS7ZvProType.writeKeys(kS7ZvProType, s.Element(), BytesOf(b).data()), 0u);
  EXPECT_EQ(s.Text("OwnAddress"), "172.16.1.200");
}

TEST(SectionKeys, UnknownElementsAndTheirPlacesSurviveAWrite) {
  // HSA is a known key between two unknown elements. Its value must change from 126 to the default
  // 31 in place, and the keys the section lacks must not be put in front of these three.
  Section s("S7_CIF", "<Vendor>x</Vendor><HSA>126</HSA><Extra><a>1</a></Extra>");
  const std::vector<std::uint8_t> block = Defaults(kS7CifType);
  ASSERT_EQ(kS7CifType.writeKeys(kS7CifType, s.Element(), block.data()), 0u);
  const std::vector<std::string> names = s.ChildNames();
  // Stops the test before the indexing below if elements were lost.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "Vendor");
  EXPECT_EQ(names[1], "HSA");
  EXPECT_EQ(names[2], "Extra");
  EXPECT_EQ(s.Text("HSA"), "31");
}

// Entry 1 announces 4 address bytes but lists 3. Reading stops there, so entry 2 is not taken
// although it is well formed, yet entry 0 stays and the read as a whole still reports success.
TEST(SectionKeys, RoutingListStopsAtAnAddressOfTheWrongLength) {
  const char* children =
      "<Routing>"
      "<Route><Index>0</Index><lPlcNr>1</lPlcNr><nAddressLen>4</nAddressLen>"
      "<abAddress>192,168,0,1</abAddress><bConnType>2</bConnType></Route>"
      "<Route><Index>1</Index><lPlcNr>2</lPlcNr><nAddressLen>4</nAddressLen>"
      "<abAddress>1,2,3</abAddress></Route>"
      "<Route><Index>2</Index><lPlcNr>3</lPlcNr></Route>"
      "</Routing>";
  const S7_SOFTING_PARAS b = As<S7_SOFTING_PARAS>(Read(kS7SoftingType, children));
  EXPECT_EQ(b.Routing[0].lPlcNr, 1);
  EXPECT_EQ(b.Routing[0].abAddress[0], 192);
  EXPECT_EQ(b.Routing[0].bConnType, 2);
  EXPECT_EQ(b.Routing[2].lPlcNr, 0) << "the list ends at the broken entry";
  EXPECT_TRUE(Route_IsUnused(b.Routing[2]));
}

TEST(SectionKeys, ARouteThatCannotBeWrittenFailsTheSection) {
  S7_CIF_PARAS b = As<S7_CIF_PARAS>(Defaults(kS7CifType));
  // A single route whose address length the write refuses is enough: writeKeys returns an error
  // for the section instead of leaving out that route and reporting success.
  b.Routing[4].nAddressLen = 17;
  Section s("S7_CIF", "");
  EXPECT_EQ(kS7CifType.writeKeys(kS7CifType, s.Element(), BytesOf(b).data()),
            trl::TRL_ERR_XML_WRITE);
}

}  // namespace
