/*
 * Tests the model behind "gantre.xml": reading the OPC settings and connections with their
 * defaults and bounds, writing back what changed, and leaving the file whole when a save fails.
 * The usual path is to write a file into a scratch folder, reload it, edit the records or settings
 * in memory, save, and look at the result as raw bytes or through TinyXML. Connections carry the
 * marks New, Deleted and Stored, which a successful save settles and a failed one must leave
 * alone. Space for the devices has to be allocated before the first reload, which the fixture
 * does. A fake utility library writes the defaults file and encodes passwords, and messages are
 * recorded so that their texts can be compared.
 */
#include "config/model/opc_data.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/model/opc_utility.h"
#include "platform/narrow_text.h"
#include "tests/config/frame_test_kit.h"
#include "tests/config/small_disk.h"
#include "tests/support/scratch_root.h"

namespace fs = std::filesystem;
using config::OpcConnRecord;
using config::OpcData;
using configtest::ReadFile;
using configtest::WriteFile;

namespace {

// The OPC utility library as the OPC data use it: a defaults file of its
// own, one-way password encoders; each can be made to fail.
class FakeOpcUtility : public config::OpcUtility {
 public:
  // The path is noted before failDefaults is looked at, so a refused attempt is counted too. The
  // single item MB0 is the sign by which tests see that the defaults were read back.
  bool WriteDefaults2XML(const char* path) override {
    defaultsWritten.push_back(path);
    if (failDefaults) return false;
    // A narrow path, as the library takes it.
    WriteFile(platform::PathFromNarrow(path),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
              "<Telvar><Settings NamespaceDelimiter=\"/\"><Item ID=\"MB0\"/></Settings>"
              "</Telvar>\n");
    return true;
  }
  // Reports failure and leaves the three output numbers as they were.
  bool AliasFileFromS7Project2(const char*, const char*, const char*, char, char, std::int32_t*,
                               std::int32_t*, std::int32_t*) override {
    return false;
  }
  // The tags W and T make the web and tunnel forms of the same password differ, so a field filled
  // by the wrong encoder can be told apart.
  std::int32_t EncodeWebPassword(const char* plain, char* field, std::size_t size) override {
    return Encode("W", plain, field, size);
  }
  std::int32_t EncodeTunnelPassword(const char* plain, char* field, std::size_t size) override {
    return Encode("T", plain, field, size);
  }

  std::vector<std::string> defaultsWritten;
  bool failDefaults = false;

 private:
  // Never holds the clear text: a digest of it.
  static std::int32_t Encode(const char* tag, const char* plain, char* field, std::size_t size) {
    // Multiplies by 33 and adds each byte. "A" gives 5381 * 33 + 65 = 177638, printed as
    // "W$0002b5e6". The mask keeps the low 32 bits, so the digest is the same whether unsigned
    // long has 32 or 64 bits.
    unsigned long h = 5381;
    for (const char* p = plain; *p != '\0'; ++p) h = h * 33 + static_cast<unsigned char>(*p);
    std::snprintf(field, size, "%s$%08lx", tag, h & 0xFFFFFFFFul);
    return 0;
  }
};

// Device numbers 0 to 3, which makes 4 * 127 = 508 records with indexes 0 to 507.
constexpr std::int32_t kDevices = 4;

// Gives each test a scratch folder and a model in OPC mode with its records allocated but no file
// read yet. Messages are collected in messages_ across the whole test, so counts of them are
// running totals.
class OpcDataTest : public ::testing::Test {
 protected:
  OpcDataTest() : root_("opcdata") {
    fs::create_directories(ParaDir());
    data_.AllocOpcData(kDevices);
  }

  fs::path ParaDir() const { return root_.path() / "params"; }
  fs::path File() const { return ParaDir() / "gantre.xml"; }

  // Puts the body inside the Telvar root element, so tests write just the parts they are about.
  void WriteConfig(const std::string& body) {
    WriteFile(File(), "<?xml version=\"1.0\" ?>\n<Telvar>" + body + "</Telvar>\n");
  }

  // Returns a value, so a fatal ASSERT cannot be used here; after a failed load the caller gets a
  // document without elements. Element pointers taken from the result are valid while that
  // document lives, so keep it in a variable when they are used later.
  TiXmlDocument Saved() const {
    TiXmlDocument doc;
    EXPECT_TRUE(doc.LoadFile(File().string().c_str()));
    return doc;
  }

  testkit::ScratchRoot root_;
  FakeOpcUtility utility_;
  configtest::BracketTranslator texts_;
  configtest::RecordingMessages messages_;
  // Declared last because members are built in the order of their declaration and this one is
  // given references to the three above.
  OpcData data_{true, utility_, texts_, messages_};
};

TEST_F(OpcDataTest, IndexesLabelsAndTheSinglePrimary) {
  // 1 * 127 + 5 = 132, and back again below. Each part is checked by itself: device 0 with PLC 127
  // would otherwise come out as 127, which is PLC 0 of device 1.
  EXPECT_EQ(data_.OpcConnIndex(1, 5), 132);
  EXPECT_EQ(data_.OpcConnIndex(kDevices, 0), -1);
  EXPECT_EQ(data_.OpcConnIndex(0, 127), -1);
  EXPECT_EQ(data_.OpcConnIndex(-1, 5), -1);
  EXPECT_EQ(data_.OpcConnIndex(1, -1), -1);
  EXPECT_EQ(data_.OpcConnDevice(132), 1);
  EXPECT_EQ(data_.OpcConnPlc(132), 5);
  // 4 * 127 = 508 is the first index past the last record.
  EXPECT_EQ(data_.OpcConnDevice(kDevices * 127), -1);
  EXPECT_EQ(data_.OpcConnPlc(-3), -1);

  OpcConnRecord r{};
  r.Primary = 1;
  r.New = 1;
  ASSERT_TRUE(data_.SetOpcConnAt(data_.OpcConnIndex(0, 1), r));
  std::strcpy(r.Name, "Press");
  // Both records are stored with Primary set; storing the second must clear the mark of the first,
  // as the table allows one primary.
  ASSERT_TRUE(data_.SetOpcConnAt(data_.OpcConnIndex(3, 2), r));
  EXPECT_EQ(data_.GetOpcConn(0, 1)->Primary, 0);
  EXPECT_EQ(data_.GetOpcConn(3, 2)->Primary, 1);

  EXPECT_EQ(data_.GetOpcConnLabel(data_.OpcConnIndex(0, 1), false), "0.1");
  EXPECT_EQ(data_.GetOpcConnLabel(data_.OpcConnIndex(3, 2), false), "Press");
  EXPECT_EQ(data_.GetOpcConnLabel(data_.OpcConnIndex(2, 2), false), "");  // not in use
  // Connection 3.2 gets 0.1 as its partner. Asked with true, the label of a connection that has
  // such a partner is empty, though it is still named "Press".
  data_.SetOpcConnPrimaryPlc(data_.OpcConnIndex(3, 2), "0.1");
  EXPECT_EQ(data_.GetOpcConnLabel(data_.OpcConnIndex(3, 2), true), "");
  EXPECT_EQ(data_.GetOpcConnPrimaryPlc(data_.OpcConnIndex(3, 2)), "0.1");

  std::vector<std::string> labels;
  // The connection whose index is passed is left out of the list, so 0.1 does not see its own
  // label.
  data_.ListOpcConnLabels(data_.OpcConnIndex(0, 1), labels, false);
  EXPECT_EQ(labels, std::vector<std::string>{"Press"});
  const std::int32_t press = data_.OpcConnIndex(3, 2);
  EXPECT_EQ(data_.FindOpcConnByLabel("Press", -1, -1), press);
  // The second argument is an index to pass over: with the one match excluded nothing is found. A
  // rename can so be checked against all the other connections.
  EXPECT_EQ(data_.FindOpcConnByLabel("Press", press, -1), -1);
  EXPECT_EQ(data_.FindOpcConnByLabel("", -1, -1), -1);
  EXPECT_EQ(data_.FindOpcConnByPrimaryPlc("0.1", -1, -1), press);

  std::int32_t d = -1, p = -1;
  // Blanks are accepted before and after the pair but not within it, and both numbers must be
  // there as plain digits, without a sign or trailing letters.
  EXPECT_TRUE(OpcData::ParseDevicePlc("2.17  ", d, p));
  EXPECT_EQ(d, 2);
  EXPECT_EQ(p, 17);
  EXPECT_TRUE(OpcData::ParseDevicePlc("  3.4", d, p));
  EXPECT_EQ(d, 3);
  EXPECT_EQ(p, 4);
  for (const char* bad : {"2", "2.", ".3", "-1.2", "2.3x", "2 .3"})
    EXPECT_FALSE(OpcData::ParseDevicePlc(bad, d, p)) << bad;
}

TEST_F(OpcDataTest, ReadsTheFileWithItsDefaultsAndBounds) {
  // Mixes good values with odd ones. " TRUE " counts despite blanks and capitals, "0x10" is 16 and
  // "010" is octal 8, while "3x" and "no" are not understood and leave the defaults. PLC 127 and
  // device 9 lie outside the table and must not stop the reading.
  WriteConfig(
      "<Trace Error=\"Fehler\"><TraceFile Enable=\" TRUE \" MaxSize=\"0x10\" MaxBackups=\"3x\"/>"
      "</Trace><Settings NamespaceDelimiter=\"  |x\" DotReplacement=\"\" ProvideDefaultItems=\"no\">"
      "<Identity HTTPPort=\"010\"/><Server URL=\"OPCDA://LOCALHOST/Korvalinde.Gantre.DA.1\"/>"
      "<Item ID=\"MB0\"/><Item ID=\"\"/><Item ID=\"DB1.DBW2\"/></Settings>"
      "<Devices><Device DevNr=\"1\" MonOn=\"false\" MonReconnectTimeout=\"500\">"
      "<PLCs><PLC PLCNr=\"3\" Name=\"Mixer\" SlotNr=\"2\"><Options MaxReadReqGap=\"20\"/></PLC>"
      "<PLC PLCNr=\"127\" Name=\"TooHigh\"/></PLCs></Device>"
      "<Device DevNr=\"9\"><PLCs><PLC PLCNr=\"0\"/></PLCs></Device></Devices>");
  ASSERT_TRUE(data_.ReloadOpcConfigFile(ParaDir().string()));
  EXPECT_TRUE(utility_.defaultsWritten.empty());
  const config::OpcSettings* s = data_.GetOpcSettings();
  EXPECT_STREQ(s->TraceError, "Fehler");
  // The file has no Warning or Info text, so the translated defaults stand; the test translator
  // puts the key in angle brackets.
  EXPECT_STREQ(s->TraceWarning, "<opc_trace_opt_all>");
  EXPECT_STREQ(s->TraceInfo, "<opc_trace_opt_nothing>");
  EXPECT_EQ(s->TraceFileEnable, 1);
  EXPECT_EQ(s->TraceFileMaxSize, 16u);
  EXPECT_EQ(s->TraceFileMaxBackups, 1u);
  // The first character that is no blank is taken from "  |x". The empty DotReplacement below
  // falls back to the dot.
  EXPECT_EQ(s->NamespaceDelimiter, '|');
  EXPECT_EQ(s->DotReplacement, '.');
  EXPECT_EQ(s->ProvideDefaultItems, 1);
  EXPECT_EQ(s->HTTPPort, 8);
  EXPECT_EQ(data_.Brand(), 0);
  // The item with the empty ID is dropped, the others keep the order of the file.
  EXPECT_EQ(data_.Items(), (std::vector<std::string>{"MB0", "DB1.DBW2"}));
  const config::OpcDeviceMonitor* m = data_.GetOpcDeviceMonitor(1);
  EXPECT_EQ(m->MonOn, 0);
  EXPECT_EQ(m->MonReconnectTimeout, 500);
  const OpcConnRecord* r = data_.GetOpcConn(1, 3);
  EXPECT_STREQ(r->Name, "Mixer");
  // The element has a slot but no rack; a missing rack reads as -1.
  EXPECT_EQ(r->RackNr, -1);
  EXPECT_EQ(r->SlotNr, 2);
  EXPECT_EQ(r->MaxCacheAge, -1);
  EXPECT_EQ(r->MaxReadReqGap, 20);
  EXPECT_EQ(r->Stored, 1);
  // Values replaced by defaults while reading are not changes of the user's, so nothing is
  // pending.
  EXPECT_FALSE(data_.IsOpcDataChanged());
}

// Numbers written by hand beyond 32 bits read as the device file reads
// them, the nearest value the field holds, on every system (a 32-bit long
// would keep the default, a 64-bit one cut the value to its low bits).
TEST_F(OpcDataTest, NumbersBeyond32BitsReadAsTheDeviceFileReadsThem) {
  // The values are picked so that cutting to 32 bits would show: 4294967297 is 2^32 + 1 and would
  // become 1, and 0x1FFFFFFFF would become -1, which is also what a missing age reads as.
  WriteConfig(
      "<Trace><TraceFile MaxSize=\"99999999999\" MaxBackups=\"-99999999999\"/></Trace>"
      "<Settings><Identity HTTPPort=\"-99999999999\" TunnelIPPort=\" 4294967297 \"/></Settings>"
      "<Devices><Device DevNr=\"0\"><PLCs><PLC PLCNr=\"1\" Name=\"Far\">"
      "<Options MaxReadReqGap=\"99999999999\" MaxCacheAge=\"0x1FFFFFFFF\"/></PLC></PLCs>"
      "</Device></Devices>");
  ASSERT_TRUE(data_.ReloadOpcConfigFile(ParaDir().string()));
  const config::OpcSettings* s = data_.GetOpcSettings();
  EXPECT_EQ(s->TraceFileMaxSize, 4294967295u);
  // The field is unsigned, and a negative number too large for 32 bits still ends at the greatest
  // value, not at 0.
  EXPECT_EQ(s->TraceFileMaxBackups, 4294967295u);
  EXPECT_EQ(s->HTTPPort, INT32_MIN);
  EXPECT_EQ(s->TunnelIPPort, INT32_MAX);
  const OpcConnRecord* r = data_.GetOpcConn(0, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->MaxReadReqGap, INT32_MAX);
  EXPECT_EQ(r->MaxCacheAge, INT32_MAX);
}

// The unsigned numbers (trace file size and backups) read as strtoul of a
// 32-bit unsigned long reads them, on every system: a minus sign negates
// within 32 bits, a number beyond 32 bits of either sign is the greatest.
TEST_F(OpcDataTest, UnsignedNumbersReadAsStrtoulReadsThem) {
  // "-5" gives 2^32 - 5 = 4294967291 and "-4294967295" gives 1. "-4294967296" is the first
  // negative beyond 32 bits and so reads as the greatest value. Text that is no number as a whole,
  // such as "- 1" or "-1x", leaves the default 1000000.
  const struct {
    const char* text;
    std::uint32_t value;
  } cases[] = {
      {"-1", 4294967295u},          {"-5", 4294967291u},         {" -0x10 ", 4294967280u},
      {"-4294967295", 1u},          {"-4294967296", 4294967295u}, {"4294967296", 4294967295u},
      {"-99999999999999999999", 4294967295u}, {"+7", 7u},        {"-0", 0u},
      {"4294967295", 4294967295u},  {"abc", 1000000u},           {"-", 1000000u},
      {"- 1", 1000000u},            {"-1x", 1000000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Allocated anew for each row: the last four rows all expect 1000000, and a value must not
    // pass because the row before left it there.
    data_.AllocOpcData(kDevices);
    WriteConfig(std::string("<Trace><TraceFile MaxSize=\"") + c.text + "\"/></Trace>");
    ASSERT_TRUE(data_.ReloadOpcConfigFile(ParaDir().string()));
    EXPECT_EQ(data_.GetOpcSettings()->TraceFileMaxSize, c.value);
  }
}

// A save after nothing changed (the marks of an edited connection aside)
// writes nothing: a number the reading did not keep as written ("abc", a
// value beyond its field, "-1" of an unsigned field, octal) stays as the
// file has it, and so does the file's own layout, byte for byte. A changed
// value is written; the others keep their text.
TEST_F(OpcDataTest, ASaveWritesOnlyWhatChanged) {
  // Nearly every attribute is written in a form the model would not produce itself, and the line
  // breaks are uneven, so rewriting any of it would show in the byte comparison.
  const std::string file =
      "<?xml version=\"1.0\" ?>\n<Telvar><Trace><TraceFile MaxSize=\"-1\" MaxBackups=\"0x3\"/>"
      "</Trace><Settings NamespaceDelimiter=\"  |\"><Identity HTTPPort=\"abc\" "
      "TunnelIPPort=\"99999999999\"/></Settings>\n  <Devices><Device DevNr=\"0\" "
      "MonReconnectTimeout=\"010\"><PLCs><PLC PLCNr=\"1\" Name=\"A\" TimeSYNC=\"99999999999\">"
      "<Options MaxCacheAge=\"abc\" MaxReadReqGap=\" 12 \"/></PLC></PLCs></Device></Devices>"
      "</Telvar>\n";
  WriteFile(File(), file);
  ASSERT_TRUE(data_.ReloadOpcConfigFile(ParaDir().string()));
  // As the connection dialog's untouched OK leaves the record: marked
  // deleted, then put back as new.
  const std::int32_t index = data_.OpcConnIndex(0, 1);
  // Copied before the delete mark is set, so that the record put back does not carry it.
  OpcConnRecord r = *data_.GetOpcConnAt(index);
  data_.SetOpcConnState(index, false, true);
  r.New = 1;
  data_.SetOpcConnAt(index, r);
  ASSERT_TRUE(data_.WriteOpcConfigFile());
  // Compared as raw bytes; parsed documents would not show a changed layout.
  EXPECT_EQ(ReadFile(File()), file);
  EXPECT_FALSE(data_.IsOpcDataChanged());
  EXPECT_EQ(data_.GetOpcConnAt(index)->New, 0);
  EXPECT_EQ(data_.GetOpcConnAt(index)->Stored, 1);

  // One change each in a connection, a device and the settings. Their neighbours, such as the age
  // "abc" and the port "99999999999", must keep the text of the file.
  data_.GetOpcConnAt(index)->TimeSYNC = 5;
  data_.GetOpcDeviceMonitor(0)->MonOn = 0;
  data_.GetOpcSettings()->HTTPPort = 8090;
  ASSERT_TRUE(data_.WriteOpcConfigFile());
  TiXmlDocument doc = Saved();
  TiXmlHandle telvar = TiXmlHandle(&doc).FirstChild("Telvar");
  const TiXmlElement* dev = telvar.FirstChild("Devices").FirstChild("Device").ToElement();
  // TiXmlHandle takes a pointer to a non-const element; nothing is changed through it.
  const TiXmlElement* plc = TiXmlHandle(const_cast<TiXmlElement*>(dev))
                                .FirstChild("PLCs").FirstChild("PLC").ToElement();
  const TiXmlElement* identity = telvar.FirstChild("Settings").FirstChild("Identity").ToElement();
  const TiXmlElement* trace = telvar.FirstChild("Trace").FirstChild("TraceFile").ToElement();
  // A handle chain gives null where an element is missing, so the pointers are checked before
  // their attributes are read.
  ASSERT_TRUE(dev != nullptr && plc != nullptr && identity != nullptr && trace != nullptr);
  EXPECT_STREQ(plc->Attribute("TimeSYNC"), "5");
  EXPECT_STREQ(dev->Attribute("MonOn"), "false");
  EXPECT_STREQ(identity->Attribute("HTTPPort"), "8090");
  EXPECT_STREQ(plc->FirstChildElement("Options")->Attribute("MaxCacheAge"), "abc");
  EXPECT_STREQ(plc->FirstChildElement("Options")->Attribute("MaxReadReqGap"), " 12 ");
  EXPECT_STREQ(dev->Attribute("MonReconnectTimeout"), "010");
  EXPECT_STREQ(identity->Attribute("TunnelIPPort"), "99999999999");
  EXPECT_STREQ(trace->Attribute("MaxSize"), "-1");
  EXPECT_STREQ(trace->Attribute("MaxBackups"), "0x3");
  EXPECT_STREQ(telvar.FirstChild("Settings").ToElement()->Attribute("NamespaceDelimiter"), "  |");
  // Keys the file did not hold stay out of it.
  EXPECT_EQ(plc->Attribute("RackNr"), nullptr);
  EXPECT_EQ(telvar.FirstChild("Trace").ToElement()->Attribute("Error"), nullptr);

  // A new connection's element gets every key.
  OpcConnRecord fresh = *data_.GetOpcConn(1, 2);
  std::strcpy(fresh.Name, "N");
  fresh.RackNr = fresh.SlotNr = -1;
  fresh.MaxReadReqGap = 11;
  fresh.MaxCacheAge = -1;
  data_.SetOpcConnAt(data_.OpcConnIndex(1, 2), fresh);
  // The second argument marks the record new, the third deleted. Storing the record alone, as the
  // line above does, leaves New as it was in the copy.
  data_.SetOpcConnState(data_.OpcConnIndex(1, 2), true, false);
  ASSERT_TRUE(data_.WriteOpcConfigFile());
  const std::string after = ReadFile(File());
  // These are also the values the model uses when a key is missing, yet they are written, because
  // a new element has no older text to keep.
  EXPECT_NE(after.find("MaxCacheAge=\"-1\" MaxReadReqGap=\"11\""), std::string::npos) << after;
  EXPECT_NE(after.find("TimeSYNC=\"0\""), std::string::npos) << after;
}

// A character at or above 0x80 reads as the options dialog stores it
// (signed 8 bits), so passing it through the dialog is no change, and it is
// written back as the same byte.
TEST_F(OpcDataTest, CharactersAbove127ReadAsTheDialogStoresThem) {
  // The declared ISO-8859-1 matters: the lone byte E4 is a complete letter there, while in UTF-8
  // it would begin a longer sequence.
  WriteFile(File(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
                   "<Telvar><Settings DotReplacement=\"\xE4\"/></Telvar>\n");
  ASSERT_TRUE(data_.ReloadOpcConfigFile(ParaDir().string()));
  // 0xE4 is 228, and 228 - 256 = -28 in signed 8 bits.
  EXPECT_EQ(data_.GetOpcSettings()->DotReplacement, -28);
  // Some other value has to change, or the save would leave the file alone and the byte below
  // would prove nothing.
  data_.GetOpcSettings()->HTTPPort = 7000;
  ASSERT_TRUE(data_.WriteOpcConfigFile());
  EXPECT_NE(ReadFile(File()).find("DotReplacement=\"\xE4\""), std::string::npos);
}

// Covers the fates of a connection in one save: a stored one deleted, two new ones added, and one
// both added and deleted before it was written. Attributes and elements the model does not know
// must survive.
TEST_F(OpcDataTest, WritesChangedPartsOnlyAndRemovesDeletedPlcs) {
  WriteConfig(
      "<Settings Keep=\"me\"/><Devices><Device DevNr=\"0\" Own=\"x\"><PLCs>"
      "<PLC PLCNr=\"1\" Name=\"Old\" RackNr=\"0\" SlotNr=\"2\"/><PLC PLCNr=\"2\" Name=\"Stay\"/>"
      "</PLCs></Device></Devices>");
  ASSERT_TRUE(data_.ReloadOpcConfigFile(ParaDir().string()));

  // Nothing changed: the document is saved as it was loaded.
  const std::string before = ReadFile(File());
  ASSERT_TRUE(data_.WriteOpcConfigFile());
  // Read through the parser: the save must not have added a Trace element for values that are at
  // their defaults.
  EXPECT_EQ(Saved().FirstChildElement("Telvar")->FirstChildElement("Trace"), nullptr);

  data_.SetOpcConnState(data_.OpcConnIndex(0, 1), false, true);
  OpcConnRecord r{};
  std::strcpy(r.Name, "New");
  r.RackNr = -1;
  r.SlotNr = -1;
  // Set in the record itself, so SetOpcConnAt is enough and no call of SetOpcConnState is needed
  // for the two that follow.
  r.New = 1;
  data_.SetOpcConnAt(data_.OpcConnIndex(2, 4), r);
  // The same record is used again for 2.5 with slot 2 but rack still -1, and without a name.
  r.SlotNr = 2;
  std::strcpy(r.Name, "");
  data_.SetOpcConnAt(data_.OpcConnIndex(2, 5), r);
  // Deleted before it ever reached the file.
  data_.SetOpcConnAt(data_.OpcConnIndex(3, 0), r);
  data_.SetOpcConnState(data_.OpcConnIndex(3, 0), false, true);
  ASSERT_TRUE(data_.WriteOpcConfigFile());
  EXPECT_FALSE(data_.IsOpcDataChanged());

  TiXmlDocument doc = Saved();
  const TiXmlElement* devices = doc.FirstChildElement("Telvar")->FirstChildElement("Devices");
  const TiXmlElement* dev0 = devices->FirstChildElement("Device");
  EXPECT_STREQ(dev0->Attribute("Own"), "x");
  const TiXmlElement* plc = dev0->FirstChildElement("PLCs")->FirstChildElement("PLC");
  EXPECT_STREQ(plc->Attribute("Name"), "Stay");
  EXPECT_EQ(plc->NextSiblingElement("PLC"), nullptr);
  const TiXmlElement* dev2 = dev0->NextSiblingElement("Device");
  ASSERT_NE(dev2, nullptr);
  EXPECT_STREQ(dev2->Attribute("DevNr"), "2");
  const TiXmlElement* p4 = dev2->FirstChildElement("PLCs")->FirstChildElement("PLC");
  EXPECT_STREQ(p4->Attribute("Name"), "New");
  // With rack and slot both at -1 neither is written. As soon as one of them is set, as in 2.5
  // below, both appear and the unset one reads "-1".
  EXPECT_EQ(p4->Attribute("RackNr"), nullptr);
  EXPECT_EQ(p4->Attribute("SlotNr"), nullptr);
  const TiXmlElement* p5 = p4->NextSiblingElement("PLC");
  EXPECT_EQ(p5->Attribute("Name"), nullptr);  // an empty text removes it
  EXPECT_STREQ(p5->Attribute("RackNr"), "-1");
  EXPECT_STREQ(p5->Attribute("SlotNr"), "2");
  // Device 3 had a change (the deleted new record), so it has its element,
  // but no PLC.
  const TiXmlElement* dev3 = dev2->NextSiblingElement("Device");
  ASSERT_NE(dev3, nullptr);
  EXPECT_EQ(dev3->FirstChildElement("PLCs")->FirstChildElement("PLC"), nullptr);

  const OpcConnRecord* gone = data_.GetOpcConn(3, 0);
  // None of the three marks is left, so the record counts as never used and a later save has
  // nothing to remove.
  EXPECT_EQ(gone->New + gone->Deleted + gone->Stored, 0);
  EXPECT_EQ(data_.GetOpcConn(2, 4)->Stored, 1);
  EXPECT_EQ(data_.GetOpcConn(2, 4)->New, 0);
  EXPECT_EQ(data_.GetOpcConn(0, 1)->Stored, 0);
  EXPECT_NE(before, ReadFile(File()));
}

TEST_F(OpcDataTest, AFailedSaveChangesNoMarkAndADeletedPlcStaysDeleted) {
  // The deletion has to survive a save that fails: the mark stays, and the next save that succeeds
  // still removes the element.
  WriteConfig("<Devices><Device DevNr=\"0\"><PLCs><PLC PLCNr=\"1\" Name=\"Old\"/></PLCs>"
              "</Device></Devices>");
  ASSERT_TRUE(data_.ReloadOpcConfigFile(ParaDir().string()));
  data_.SetOpcConnState(data_.OpcConnIndex(0, 1), false, true);
  // A folder where the file belongs: the save fails and says why.
  fs::remove(File());
  fs::create_directories(File());
  EXPECT_FALSE(data_.WriteOpcConfigFile());
  ASSERT_EQ(messages_.shown.size(), 1u);
  // Three lines: that the save failed, why, and which file.
  EXPECT_EQ(messages_.shown[0].text,
            "<opc_para_error_write_failed>\n<opc_para_file_is_folder>\n" + File().string());
  // Had the mark been cleared by the failed attempt, the connection would stay in the file with
  // nothing left to remove it.
  EXPECT_EQ(data_.GetOpcConn(0, 1)->Deleted, 1);
  EXPECT_TRUE(data_.IsOpcDataChanged());

  // The folder is empty, so a plain remove is enough to make room for the file.
  fs::remove(File());
  ASSERT_TRUE(data_.WriteOpcConfigFile());
  TiXmlDocument doc = Saved();
  const TiXmlElement* plcs = doc.FirstChildElement("Telvar")
                                 ->FirstChildElement("Devices")
                                 ->FirstChildElement("Device")
                                 ->FirstChildElement("PLCs");
  EXPECT_EQ(plcs->FirstChildElement("PLC"), nullptr);
  EXPECT_FALSE(data_.IsOpcDataChanged());
}

#if defined(_WIN32)
// A file another program holds open without sharing: a save the system
// refuses names the file and the system's reason.
TEST_F(OpcDataTest, AFileInUseIsNamedWithTheSystemsReason) {
  WriteConfig("<Devices><Device DevNr=\"0\"><PLCs><PLC PLCNr=\"1\" Name=\"Old\"/></PLCs>"
              "</Device></Devices>");
  ASSERT_TRUE(data_.ReloadOpcConfigFile(ParaDir().string()));
  data_.SetOpcConnState(data_.OpcConnIndex(0, 1), false, true);
  // The share mode 0 refuses any other opening of the file while this handle is open.
  HANDLE held = CreateFileW(File().wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const bool saved = data_.WriteOpcConfigFile();
  // Closed before anything is asserted, so no early exit leaves the file locked when the scratch
  // folder is cleaned up.
  CloseHandle(held);
  if (saved) GTEST_SKIP() << "the system let the file in use be replaced";
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(configtest::WriteFailureMismatch(messages_.shown[0].text,
                                             "opc_para_error_write_failed", 0, File()),
            "");
}
#endif

#if !defined(_WIN32)
// A full disk: the save fails with the message, and the file stays whole as
// it was (a save that grows the file past its last page cannot cut it).
TEST_F(OpcDataTest, FullDiskIsNoSuccessAndTheFileStaysWhole) {
  // The body reports by its returned text, empty when all went well, and that text becomes the
  // result of the run compared at the end.
  const configtest::SmallDiskRun run = configtest::OnSmallDisk(ParaDir(), 64, [this]() -> std::string {
    WriteConfig("<Settings><Identity HTTPPort=\"9000\"/></Settings>" + std::string(2000, ' '));
    const std::string before = ReadFile(File());
    if (!data_.ReloadOpcConfigFile(ParaDir().string())) return "not read";
    // Filled after the reload, so that the lack of space meets the save and not the reading.
    configtest::FillDisk(ParaDir());
    // Enough new PLCs to take the file past one page.
    for (std::int32_t p = 0; p < 40; ++p) {
      OpcConnRecord r = *data_.GetOpcConn(1, p);
      std::snprintf(r.Name, sizeof r.Name, "Connection number %d", p);
      data_.SetOpcConnAt(data_.OpcConnIndex(1, p), r);
      data_.SetOpcConnState(data_.OpcConnIndex(1, p), true, false);
    }
    if (data_.WriteOpcConfigFile()) return "the save reported success";
    if (messages_.shown.size() != 1) return "no failure message";
    // The file and why, below the message.
    if (const std::string wrong = configtest::WriteFailureMismatch(
            messages_.shown[0].text, "opc_para_error_write_failed", ENOSPC, File());
        !wrong.empty())
      return wrong;
    if (ReadFile(File()) != before) return "the file changed";
    // The new connections must still count as unsaved, so that a later save can write them.
    if (!data_.IsOpcDataChanged()) return "the changes count as saved";
    return {};
  });
  // Where such a disk cannot be set up the test is skipped with the reason, not failed.
  if (!run.ran) GTEST_SKIP() << run.why;
  EXPECT_EQ(run.why, "");
}
#endif

// Three folders in turn: one without the file, one with a damaged file, and one where the defaults
// cannot be written either. The reload answers true in all of them.
TEST_F(OpcDataTest, MissingFileGetsTheUtilitysDefaultsADamagedOneIsMovedAside) {
  ASSERT_TRUE(data_.ReloadOpcConfigFile(ParaDir().string()));
  EXPECT_EQ(utility_.defaultsWritten, std::vector<std::string>{File().string()});
  EXPECT_EQ(data_.Items(), std::vector<std::string>{"MB0"});
  EXPECT_TRUE(messages_.shown.empty());

  const fs::path other = root_.path() / "other";
  WriteFile(other / "gantre.xml", "<Telvar><Settings>");
  ASSERT_TRUE(data_.ReloadOpcConfigFile(other.string()));
  // The old content must be found unchanged under the new name, since the defaults take the place
  // of the original.
  EXPECT_EQ(ReadFile(other / "gantre.xml.damaged"), "<Telvar><Settings>");
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_NE(messages_.shown[0].text.find((other / "gantre.xml.damaged").string()),
            std::string::npos);
  // The damaged file counts as missing once it is moved, so the utility was called a second time.
  EXPECT_EQ(utility_.defaultsWritten.size(), 2u);
  EXPECT_EQ(data_.ConfigFilePath(), (other / "gantre.xml").string());

  utility_.failDefaults = true;
  const fs::path third = root_.path() / "third";
  fs::create_directories(third);
  ASSERT_TRUE(data_.ReloadOpcConfigFile(third.string()));
  EXPECT_EQ(messages_.shown.back().text, "<gantreutil_error_write_defaults>");
  // With no file to read, the settings keep the built-in values, here port 8088.
  EXPECT_EQ(data_.GetOpcSettings()->HTTPPort, 8088);
}

// A parameter folder whose name holds letters of the code page beyond
// ASCII: the file is made, read and saved in that folder.
TEST_F(OpcDataTest, NonAsciiParameterFolder) {
  // The folder name is given in UTF-8 and has two umlauts and the euro sign. The euro is part of
  // Windows-1252 but not of ISO-8859-1, so a conversion that merely cuts to Latin-1 would not get
  // through.
  const fs::path folder = root_.path() / fs::u8path("Ger\xC3\xA4te M\xC3\xBCller \xE2\x82\xAC");
  fs::create_directories(folder);
  const std::string narrow = platform::NarrowPath(folder);
  // Checked first, because the reload and the comparison below would mean nothing with an empty
  // path.
  ASSERT_FALSE(narrow.empty());
  ASSERT_TRUE(data_.ReloadOpcConfigFile(narrow));
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_EQ(utility_.defaultsWritten, std::vector<std::string>{platform::NarrowPath(folder / "gantre.xml")});
  EXPECT_EQ(data_.Items(), std::vector<std::string>{"MB0"});
  data_.GetOpcSettings()->HTTPPort = 7000;
  ASSERT_TRUE(data_.WriteOpcConfigFile());
  EXPECT_NE(ReadFile(folder / "gantre.xml").find("HTTPPort=\"7000\""), std::string::npos);
}

// A damaged file that cannot be moved aside (every aside name taken) is
// told as such, and never saved over.
TEST_F(OpcDataTest, ADamagedFileThatStaysInPlaceIsNotOverwritten) {
  WriteFile(File(), "<Telvar><Settings>");
  WriteFile(ParaDir() / "gantre.xml.damaged", "x");
  // Together with the plain "gantre.xml.damaged" this takes 100 names, the numbers 2 to 100 being
  // appended without a separator.
  for (int n = 2; n <= 100; ++n) WriteFile(ParaDir() / ("gantre.xml.damaged" + std::to_string(n)), "x");
  data_.ReloadOpcConfigFile(ParaDir().string());
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text, "<opc_para_file_damaged_kept>\n" + File().string());
  // Gives the save something to write, so that the refusal below is put to the test.
  data_.GetOpcSettings()->HTTPPort = 7000;
  // Each save that it blocks says why.
  for (int save = 0; save < 2; ++save) {
    EXPECT_FALSE(data_.WriteOpcConfigFile());
    EXPECT_EQ(messages_.shown.back().text,
              "<opc_para_error_write_failed>\n<opc_para_file_damaged_kept>\n" + File().string());
  }
  // One message from the reload and one from each of the two saves.
  EXPECT_EQ(messages_.shown.size(), 3u);
  EXPECT_EQ(ReadFile(File()), "<Telvar><Settings>");
}

// A folder where the file belongs is no damaged file: it is told as a
// folder when read and at each save, never moved aside, and no defaults
// are written into it.
TEST_F(OpcDataTest, AFolderAtTheFilesNameIsToldAsAFolder) {
  // The inner folder makes it a folder with content, and its presence at the end shows that
  // nothing was cleared away or moved.
  fs::create_directories(File() / "inside");
  data_.ReloadOpcConfigFile(ParaDir().string());
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text, "<opc_para_file_is_folder>\n" + File().string());
  EXPECT_TRUE(utility_.defaultsWritten.empty());
  data_.GetOpcSettings()->HTTPPort = 7000;
  for (int save = 0; save < 2; ++save) {
    EXPECT_FALSE(data_.WriteOpcConfigFile());
    EXPECT_EQ(messages_.shown.back().text,
              "<opc_para_error_write_failed>\n<opc_para_file_is_folder>\n" + File().string());
  }
  EXPECT_EQ(messages_.shown.size(), 3u);
  EXPECT_TRUE(fs::is_directory(File() / "inside"));
  EXPECT_FALSE(fs::exists(ParaDir() / "gantre.xml.damaged"));

  // Gone: the next save writes the file.
  fs::remove_all(File());
  // The port changed before the two failed saves is still pending and now reaches the file.
  ASSERT_TRUE(data_.WriteOpcConfigFile());
  EXPECT_NE(ReadFile(File()).find("HTTPPort=\"7000\""), std::string::npos);
}

// Of Device and PLC elements sharing a number the first is read, and it is
// the one the save rewrites or removes: an edit or a removal stays.
TEST_F(OpcDataTest, DuplicateDevicesAndPlcsAreReadAndWrittenAlike) {
  // Device 0 appears twice and so does PLC 2 of the first one. Different names and timeouts tell
  // which element was read.
  WriteConfig("<Devices>"
              "<Device DevNr=\"0\" MonReconnectTimeout=\"1\"><PLCs>"
              "<PLC PLCNr=\"1\" Name=\"A\"/><PLC PLCNr=\"2\" Name=\"C\"/>"
              "<PLC PLCNr=\"2\" Name=\"D\"/></PLCs></Device>"
              "<Device DevNr=\"0\" MonReconnectTimeout=\"2\"><PLCs>"
              "<PLC PLCNr=\"1\" Name=\"B\"/></PLCs></Device></Devices>");
  ASSERT_TRUE(data_.ReloadOpcConfigFile(ParaDir().string()));
  EXPECT_STREQ(data_.GetOpcConn(0, 1)->Name, "A");
  EXPECT_STREQ(data_.GetOpcConn(0, 2)->Name, "C");
  EXPECT_EQ(data_.GetOpcDeviceMonitor(0)->MonReconnectTimeout, 1);

  OpcConnRecord r = *data_.GetOpcConn(0, 1);
  std::snprintf(r.Name, sizeof r.Name, "E");
  // New is not set here: the changed name alone must be enough for the save to rewrite the
  // element.
  data_.SetOpcConnAt(data_.OpcConnIndex(0, 1), r);
  data_.SetOpcConnState(data_.OpcConnIndex(0, 2), false, true);
  data_.GetOpcDeviceMonitor(0)->MonReconnectTimeout = 3;
  ASSERT_TRUE(data_.WriteOpcConfigFile());

  // A second model reads the saved file, so the result does not lean on what the first one still
  // holds in memory.
  OpcData again{true, utility_, texts_, messages_};
  again.AllocOpcData(kDevices);
  ASSERT_TRUE(again.ReloadOpcConfigFile(ParaDir().string()));
  EXPECT_STREQ(again.GetOpcConn(0, 1)->Name, "E");
  // Name C was removed, and the second element of the same number, D, must not come up in its
  // place.
  EXPECT_EQ(again.GetOpcConn(0, 2)->Stored, 0);
  EXPECT_EQ(again.GetOpcDeviceMonitor(0)->MonReconnectTimeout, 3);
}

// After a change of the parameter directory the data come from, and go to,
// that directory's file, starting from the defaults.
TEST_F(OpcDataTest, AnotherParameterDirectoryHasItsOwnFile) {
  // The first folder holds a port, an item and a connection, none of which may turn up after the
  // change to the second, whose file has just an item.
  WriteConfig("<Settings><Identity HTTPPort=\"9000\"/><Item ID=\"A\"/></Settings>"
              "<Devices><Device DevNr=\"0\"><PLCs><PLC PLCNr=\"1\"/></PLCs></Device></Devices>");
  ASSERT_TRUE(data_.ReloadOpcConfigFile(ParaDir().string()));
  EXPECT_EQ(data_.GetOpcSettings()->HTTPPort, 9000);
  const fs::path other = root_.path() / "other";
  WriteFile(other / "gantre.xml", "<Telvar><Settings><Item ID=\"B\"/></Settings></Telvar>");
  ASSERT_TRUE(data_.ReloadOpcConfigFile(other.string()));
  // The second file names no port, so the default is back and not the 9000 read before.
  EXPECT_EQ(data_.GetOpcSettings()->HTTPPort, 8088);
  EXPECT_EQ(data_.Items(), std::vector<std::string>{"B"});
  EXPECT_EQ(data_.GetOpcConn(0, 1)->Stored, 0);
  data_.GetOpcSettings()->HTTPPort = 7000;
  ASSERT_TRUE(data_.WriteOpcConfigFile());
  EXPECT_NE(ReadFile(other / "gantre.xml").find("HTTPPort=\"7000\""), std::string::npos);
  // The save went to the new folder alone; the old file still has its own port.
  EXPECT_NE(ReadFile(File()).find("HTTPPort=\"9000\""), std::string::npos);
}

TEST_F(OpcDataTest, PasswordsAreWrittenOnlyInTheirEncodedForm) {
  WriteConfig("");
  ASSERT_TRUE(data_.ReloadOpcConfigFile(ParaDir().string()));
  config::OpcSettings* s = data_.GetOpcSettings();
  const char* clear = "Geheim123";
  // The encoder writes straight into the settings field and is told its size. The model stores the
  // field as it stands, so callers have to encode before they save.
  ASSERT_EQ(utility_.EncodeWebPassword(clear, s->AdministratorPassword, sizeof(s->AdministratorPassword)), 0);
  ASSERT_EQ(utility_.EncodeTunnelPassword(clear, s->TunnelPassword, sizeof(s->TunnelPassword)), 0);
  ASSERT_TRUE(data_.WriteOpcConfigFile());
  const std::string file = ReadFile(File());
  // The clear text is searched for in the whole file, not just in the two password attributes.
  EXPECT_EQ(file.find(clear), std::string::npos);
  EXPECT_NE(file.find(std::string("AdministratorPassword=\"") + s->AdministratorPassword),
            std::string::npos);
  // An empty text removes the attribute.
  s->OperatorPassword[0] = '\0';
  s->AdministratorPassword[0] = '\0';
  ASSERT_TRUE(data_.WriteOpcConfigFile());
  EXPECT_EQ(ReadFile(File()).find("AdministratorPassword"), std::string::npos);
}

// Each connection label is combined with each identifier: two connections and two different
// identifiers give four items. MB0 is in the file twice but counts once, and the unnamed PLC 3 of
// device 1 goes by "1.3".
TEST_F(OpcDataTest, DemoClientFileHasOneItemPerConnectionAndIdentifier) {
  WriteConfig("<Settings><Server URL=\"opcda://localhost/x\"/><Item ID=\"MB0\"/>"
              "<Item ID=\"MW2\"/><Item ID=\"MB0\"/></Settings><Devices><Device DevNr=\"1\"><PLCs>"
              "<PLC PLCNr=\"2\" Name=\"Press\"/><PLC PLCNr=\"3\"/></PLCs></Device></Devices>");
  ASSERT_TRUE(data_.ReloadOpcConfigFile(ParaDir().string()));
  const fs::path demo = root_.path() / "demo.xml";
  ASSERT_TRUE(data_.WriteDemoClientFile(demo.string()));
  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(demo.string().c_str()));
  const TiXmlElement* session = doc.FirstChildElement("OPCToolboxDemoClient")
                                    ->FirstChildElement("Sessions")
                                    ->FirstChildElement("Session");
  EXPECT_STREQ(session->Attribute("URL"), "opcda://localhost/x");
  std::vector<std::string> ids;
  for (const TiXmlElement* e = session->FirstChildElement("Subscriptions")
                                   ->FirstChildElement("Subscription")
                                   ->FirstChildElement("Items")
                                   ->FirstChildElement("Item");
       e != nullptr; e = e->NextSiblingElement("Item"))
    ids.push_back(e->Attribute("ID"));
  EXPECT_EQ(ids, (std::vector<std::string>{"Press/MB0", "Press/MW2", "1.3/MB0", "1.3/MW2"}));
}

// A connection named like another's numbers gives the same identifiers:
// each is listed once, where it first comes, as are identifiers the file
// lists twice.
TEST_F(OpcDataTest, DemoClientFileListsEachIdentifierOnceInFirstOrder) {
  // PLC 5 of device 0 is named "1.3", just like the label of the unnamed PLC 3 of device 1, and
  // two connections are named X. Four connections times three items would be twelve entries; four
  // different ones remain, B before A as in the file.
  WriteConfig("<Settings><Item ID=\"B\"/><Item ID=\"A\"/><Item ID=\"B\"/></Settings><Devices>"
              "<Device DevNr=\"0\"><PLCs><PLC PLCNr=\"5\" Name=\"1.3\"/><PLC PLCNr=\"9\" Name=\"X\"/>"
              "</PLCs></Device><Device DevNr=\"1\"><PLCs><PLC PLCNr=\"3\"/><PLC PLCNr=\"4\" Name=\"X\"/>"
              "</PLCs></Device></Devices>");
  ASSERT_TRUE(data_.ReloadOpcConfigFile(ParaDir().string()));
  const fs::path demo = root_.path() / "demo.xml";
  ASSERT_TRUE(data_.WriteDemoClientFile(demo.string()));
  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(demo.string().c_str()));
  std::vector<std::string> ids;
  for (const TiXmlElement* e = TiXmlHandle(&doc)
                                   .FirstChild("OPCToolboxDemoClient")
                                   .FirstChild("Sessions")
                                   .FirstChild("Session")
                                   .FirstChild("Subscriptions")
                                   .FirstChild("Subscription")
                                   .FirstChild("Items")
                                   .FirstChildElement("Item")
                                   .ToElement();
       e != nullptr; e = e->NextSiblingElement("Item"))
    ids.push_back(e->Attribute("ID"));
  EXPECT_EQ(ids, (std::vector<std::string>{"1.3/B", "1.3/A", "X/B", "X/A"}));
}

// Outside OPC mode the calls do nothing and still answer true, so callers can make them without
// asking for the mode. The settings are null then, and whoever reads them has to allow for that.
TEST(OpcDataOutsideOpcMode, NothingIsAllocatedReadOrWritten) {
  FakeOpcUtility utility;
  configtest::BracketTranslator texts;
  configtest::RecordingMessages messages;
  OpcData data(false, utility, texts, messages);
  EXPECT_TRUE(data.AllocOpcData(4));
  EXPECT_EQ(data.GetOpcSettings(), nullptr);
  // A folder that does not exist shows that the path is not even tried: the call succeeds and no
  // defaults are asked for.
  EXPECT_TRUE(data.ReloadOpcConfigFile("/nonexistent"));
  EXPECT_TRUE(data.WriteOpcConfigFile());
  EXPECT_FALSE(data.IsOpcDataChanged());
  EXPECT_TRUE(utility.defaultsWritten.empty());
}

}  // namespace
