// The device configuration file: load, save, reload by file time, missing
// sections, damaged files, sections that fail to write, what a save keeps,
// and which path a file is saved to.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>

#include "base/device_table.h"
#include "params/device_file.h"
#include "params/para_path.h"
#include "params/param_store.h"
#include "tests/support/store_fixture.h"

using namespace storetest;

namespace {

constexpr trl::Result kOk = trl::TRL40_SUCCESS;

// Fixture for tests that work on real files in a configuration folder. Its two helpers tolerate
// missing elements, so a lookup that fails shows as a failed comparison instead of a crash.
class DeviceConfigFile : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    UseCfgDir();
  }

  // Parses a saved file; fails the test when it is not well-formed.
  static TiXmlElement* DeviceOf(TiXmlDocument& doc, const std::filesystem::path& path) {
    // The returned element belongs to doc, so the caller must keep the document alive while using
    // it.
    EXPECT_TRUE(doc.LoadFile(path.string().c_str())) << path;
    TiXmlElement* root = doc.FirstChildElement("Tarlin");
    return root == nullptr ? nullptr : root->FirstChildElement("Device");
  }
  static std::string Text(const TiXmlElement* e, const char* name) {
    const TiXmlElement* c = e == nullptr ? nullptr : e->FirstChildElement(name);
    // Missing and empty elements both give "(none)", because GetText returns null for an element
    // without text. A null parent is accepted too, which allows lookups to be nested.
    return c == nullptr || c->GetText() == nullptr ? std::string("(none)") : c->GetText();
  }
};

// The values exercise the number and text rules: 0x10 is read as hexadecimal 16, 020 as octal 16,
// and the blanks around usb-7 are dropped. Both sections hold an Unknown element because a save
// treats them differently.
const char* kGoodFile =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
    "<Tarlin><Device><DevType>S7_ZVUSB</DevType><Optimize>0</Optimize>"
    "<Extra>kept</Extra>"
    "<S7_ZVUsb><lTimeOut>5000</lTimeOut><bCredits>0x10</bCredits><USBName> usb-7 </USBName>"
    "<Unknown>stays</Unknown></S7_ZVUsb>"
    "<RK512><Value>020</Value><Unknown>dropped</Unknown></RK512>"
    "</Device></Tarlin>\n";

}  // namespace

TEST_F(DeviceConfigFile, DeviceWithoutFileLoadsDefaultsAndSavesAFullFile) {
  // The read reports an error, yet the device remains usable: its type is -1 and its blocks hold
  // defaults.
  EXPECT_EQ(ReadDevice(3), trl::TRL_ERR_XML_READ);
  EXPECT_EQ(TRL_GetDevType(3), -1);
  EXPECT_EQ(I32(Get(3, 4), kTimeOut), kDefaultTimeOut);
  // Reading must not create the folder; the save below does.
  ASSERT_FALSE(std::filesystem::exists(CfgDir()));

  ASSERT_EQ(WriteDevice(3), kOk);
  const std::string text = ReadFile(DeviceFile(3));
  // rfind with position 0 only matches at the start of the text, so this checks that the file
  // begins with the declaration.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>", 0), 0u)
      << text;
  TiXmlDocument doc;
  const TiXmlElement* device = DeviceOf(doc, DeviceFile(3));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(Text(device, "DevType"), "UNKNOWN");
  EXPECT_EQ(std::string(device->FirstChildElement()->Value()), "DevType");
  // Every section this build carries, at its defaults, in type order.
  EXPECT_EQ(Text(device->FirstChildElement("S7_ZVUsb"), "lTimeOut"), "30000");
  EXPECT_EQ(Text(device->FirstChildElement("RK512"), "Value"), "7");
  ASSERT_NE(device->FirstChildElement("S7_TCPIP_TIA"), nullptr);
  // Starts below the first type code, so code 0 passes. The strict comparison also rejects a
  // section written twice.
  int last = -1;
  for (const TiXmlElement* s = device->FirstChildElement(); s != nullptr; s = s->NextSiblingElement()) {
    if (std::string(s->Value()) == "DevType") continue;
    for (int code = 0; code < 22; ++code) {
      const params::ParaType* row = params::FindParaType(code);
      // Not every code has a row in this build, so a null result is skipped.
      if (row != nullptr && std::string(row->section) == s->Value()) {
        EXPECT_GT(code, last) << s->Value();
        last = code;
      }
    }
  }
  EXPECT_FALSE(std::filesystem::exists(DeviceFile(3).string() + ".tmp"));
}

TEST_F(DeviceConfigFile, LoadReadsValuesAndSaveKeepsWhatTheStoreDoesNotOwn) {
  WriteFile(DeviceFile(2), kGoodFile);
  ASSERT_EQ(ReadDevice(2), kOk);
  // The DevType text S7_ZVUSB maps to type code 4, the same code that addresses the S7_ZVUsb
  // block.
  EXPECT_EQ(TRL_GetDevType(2), 4);
  std::vector<std::uint8_t> b = Get(2, 4);
  EXPECT_EQ(I32(b, kTimeOut), 5000);
  EXPECT_EQ(b[kCredits], 16);
  EXPECT_STREQ(reinterpret_cast<const char*>(&b[kName]), "usb-7");
  EXPECT_EQ(I32(Get(2, 15, kSmallSize), 0), 16);

  PutI32(b, kTimeOut, 6000);
  ASSERT_EQ(TRL_SetParas(2, 4, b.data(), kBlockSize), kOk);
  ASSERT_EQ(WriteDevice(2), kOk);
  TiXmlDocument doc;
  const TiXmlElement* device = DeviceOf(doc, DeviceFile(2));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(Text(device, "Optimize"), "0");
  EXPECT_EQ(Text(device, "Extra"), "kept");
  EXPECT_EQ(Text(device->FirstChildElement("S7_ZVUsb"), "lTimeOut"), "6000");
  // In-place sections keep unknown elements, rewritten ones drop them.
  EXPECT_EQ(Text(device->FirstChildElement("S7_ZVUsb"), "Unknown"), "stays");
  EXPECT_EQ(Text(device->FirstChildElement("RK512"), "Unknown"), "(none)");
  EXPECT_EQ(Text(device->FirstChildElement("RK512"), "Value"), "16");
  // An existing file keeps its order: Optimize and Extra stay before the sections.
  EXPECT_EQ(std::string(device->FirstChildElement()->NextSiblingElement()->Value()), "Optimize");
}

TEST_F(DeviceConfigFile, FetchReloadsAfterTheFileChangedOnDisk) {
  WriteFile(DeviceFile(1), kGoodFile);
  EXPECT_EQ(I32(Get(1, 4), kTimeOut), 5000);
  std::string changed = kGoodFile;
  changed.replace(changed.find("5000"), 4, "7000");
  WriteFile(DeviceFile(1), changed);
  // The reload depends on the file time. Two quick writes can share one time stamp, so the time is
  // moved forward; the new text has the same length as the old one.
  TouchLater(DeviceFile(1));
  EXPECT_EQ(I32(Get(1, 4), kTimeOut), 7000);
}

TEST_F(DeviceConfigFile, SaveTakesTheFilesNewContentAndWritesTheBlocksInMemory) {
  WriteFile(DeviceFile(1), kGoodFile);
  std::vector<std::uint8_t> b = Get(1, 4);
  PutI32(b, kTimeOut, 8000);
  ASSERT_EQ(TRL_SetParas(1, 4, b.data(), kBlockSize), kOk);  // memory mode
  std::string changed = kGoodFile;
  // Replaces exactly the 19 characters of the old Extra element.
  changed.replace(changed.find("<Extra>kept</Extra>"), 19, "<Extra>new</Extra><More>1</More>");
  // The file's section now disagrees with the block in memory. The save must take Extra and More
  // from the file but write 8000 from memory, so 9999 is lost.
  changed.replace(changed.find("5000"), 4, "9999");
  WriteFile(DeviceFile(1), changed);
  TouchLater(DeviceFile(1));
  ASSERT_EQ(WriteDevice(1), kOk);
  TiXmlDocument doc;
  const TiXmlElement* device = DeviceOf(doc, DeviceFile(1));
  EXPECT_EQ(Text(device, "Extra"), "new");
  EXPECT_EQ(Text(device, "More"), "1");
  EXPECT_EQ(Text(device->FirstChildElement("S7_ZVUsb"), "lTimeOut"), "8000");
}

TEST_F(DeviceConfigFile, MissingSectionLeavesItsBlockAtDefaults) {
  WriteFile(DeviceFile(4), "<Tarlin><Device><DevType>RK</DevType><RK512><Value>3</Value></RK512>"
                           "</Device></Tarlin>");
  ASSERT_EQ(ReadDevice(4), kOk);
  // The text RK selects type 15, whose section is called RK512; type names and section names are
  // separate.
  EXPECT_EQ(TRL_GetDevType(4), 15);
  EXPECT_EQ(I32(Get(4, 15, kSmallSize), 0), 3);
  const std::vector<std::uint8_t> b = Get(4, 4);
  EXPECT_EQ(I32(b, kTimeOut), kDefaultTimeOut);
  EXPECT_STREQ(reinterpret_cast<const char*>(&b[kName]), "usb-default");
  // Asking for the absent section explicitly is an error, while the fetch above quietly returns
  // the defaults.
  EXPECT_EQ(TRL_ReadParas(4, 4), trl::TRL_ERR_XML_READ);
}

TEST_F(DeviceConfigFile, DeeplyNestedFileIsRefusedBeforeItIsParsed) {
  // 80,000 levels inside an element the store does not know: the parser
  // would descend the stack once per level.
  std::string deep;
  for (int i = 0; i < 80000; ++i) deep += "<x>";
  for (int i = 0; i < 80000; ++i) deep += "</x>";
  std::string text = kGoodFile;
  text.insert(text.find("</Device>"), deep);
  WriteFile(DeviceFile(2), text);
  EXPECT_EQ(ReadDevice(2), trl::TRL_ERR_XML_READ);
  // The refused file leaves nothing behind: no type is taken from it, although DevType stands
  // before the deep part.
  EXPECT_EQ(TRL_GetDevType(2), -1);
  // A few levels more than the format has are still read.
  text = kGoodFile;
  text.insert(text.find("</Device>"), "<x><y><z>deeper</z></y></x>");
  WriteFile(DeviceFile(2), text);
  TouchLater(DeviceFile(2));
  EXPECT_EQ(ReadDevice(2), kOk);
  EXPECT_EQ(I32(Get(2, 4), kTimeOut), 5000);
}

TEST_F(DeviceConfigFile, SectionWithoutATextKeyYieldsAnEmptyText) {
  WriteFile(DeviceFile(4), "<Tarlin><Device><DevType>S7_ZVUSB</DevType><S7_ZVUsb/></Device></Tarlin>");
  // The section exists, so the missing name is read as empty. The default "usb-default" applies
  // only when the whole section is absent.
  EXPECT_STREQ(reinterpret_cast<const char*>(&Get(4, 4)[kName]), "");
}

TEST_F(DeviceConfigFile, DamagedFileGivesAClearErrorAndLosesNothingElse) {
  WriteFile(DeviceFile(1), kGoodFile);
  EXPECT_EQ(I32(Get(1, 4), kTimeOut), 5000);
  // The cases are an empty file, one cut off in the middle, plain text, a file without Device and
  // a Device without DevType. The last two are well-formed XML and must be refused for their
  // content.
  const char* damaged[] = {"", "<Tarlin><Device><DevType>S7_ZVUSB</DevType>", "not xml at all",
                           "<Tarlin><Other/></Tarlin>", "<Tarlin><Device/></Tarlin>"};
  for (const char* text : damaged) {
    WriteFile(DeviceFile(2), text);
    TouchLater(DeviceFile(2));
    EXPECT_EQ(ReadDevice(2), trl::TRL_ERR_XML_READ) << text;
    EXPECT_EQ(TRL_GetDevType(2), -1) << text;
    // Each failed load has to leave the defaults, not values from an earlier attempt.
    EXPECT_EQ(I32(Get(2, 4), kTimeOut), kDefaultTimeOut) << text;
  }
  // The other device is untouched, and the repaired file loads again.
  EXPECT_EQ(I32(Get(1, 4), kTimeOut), 5000);
  WriteFile(DeviceFile(2), kGoodFile);
  // The loop has already moved this file's time forward, so the repaired file gets a larger step
  // to be seen as changed.
  TouchLater(DeviceFile(2), 60);
  EXPECT_EQ(ReadDevice(2), kOk);
  EXPECT_EQ(TRL_GetDevType(2), 4);
}

TEST_F(DeviceConfigFile, SectionThatFailsToWriteFailsTheWholeSave) {
  WriteFile(DeviceFile(5), kGoodFile);
  std::vector<std::uint8_t> b = Get(5, 4);
  // This first save brings the file into the writer's own format, so the text read next can be
  // compared byte for byte after the failed save.
  ASSERT_EQ(WriteDevice(5), kOk);
  const std::string before = ReadFile(DeviceFile(5));

  // A routing entry that cannot be written: address length 20.
  PutI32(b, kTimeOut, 1111);
  // Offsets 12 and 32 of the first route are nAddressLen and the connection type. Type 0 is not
  // the reset value 1, so the entry counts as used and the writer has to deal with it.
  PutI32(b, kRouting + 12, 20);
  b[kRouting + 32] = 0;
  // Setting the block succeeds despite the bad length; the error appears only when the section is
  // written.
  ASSERT_EQ(TRL_SetParas(5, 4, b.data(), kBlockSize), kOk);
  EXPECT_EQ(WriteDevice(5), trl::TRL_ERR_XML_WRITE);
  EXPECT_EQ(ReadFile(DeviceFile(5)), before);
  // A failed save must not leave its temporary file next to the real one.
  EXPECT_FALSE(std::filesystem::exists(DeviceFile(5).string() + ".tmp"));

  // The changes in memory are not lost to the file's content.
  EXPECT_EQ(I32(Get(5, 4), kTimeOut), 1111);
  // The document holds the section as it was, not half of the new one.
  Tarlin_Xml_Lock();
  const TiXmlElement* section = Tarlin_Xml_DeviceElement(5)->FirstChildElement("S7_ZVUsb");
  EXPECT_EQ(Text(section, "lTimeOut"), "5000");
  Tarlin_Xml_Unlock();

  // With length 2 the same entry can be written, so the pending block is saved without setting its
  // other values again.
  PutI32(b, kRouting + 12, 2);
  ASSERT_EQ(TRL_SetParas(5, 4, b.data(), kBlockSize), kOk);
  ASSERT_EQ(WriteDevice(5), kOk);
  TiXmlDocument doc;
  EXPECT_EQ(Text(DeviceOf(doc, DeviceFile(5))->FirstChildElement("S7_ZVUsb"), "lTimeOut"), "1111");
}

TEST_F(DeviceConfigFile, DefaultNamedFileFollowsTheFolderOtherNamesKeepTheirPath) {
  WriteFile(DeviceFile(1), kGoodFile);
  const std::filesystem::path other = Root() / "elsewhere" / "my-device.xml";
  WriteFile(other, kGoodFile);
  ASSERT_EQ(ReadDevice(1), kOk);
  {
    base::DeviceLockGuard device(2);  // the locks in the order every caller takes them
    Tarlin_Xml_Lock();
    // Loads from a path of its own, outside the configuration folder. Such a file is remembered by
    // its full path, a default-named one by its bare name, and that difference decides where a
    // later save goes.
    EXPECT_EQ(LoadDevice(2, other.string()), kOk);
    EXPECT_EQ(Tarlin_Xml_DeviceFileName(2), other.string());
    EXPECT_EQ(Tarlin_Xml_DeviceFileName(1), "Tarlin40CfgDev0001.xml");
    Tarlin_Xml_Unlock();
  }

  const std::filesystem::path cfg2 = Root() / "cfg2";
  // Changes the folder after both devices are loaded. Device 1 joins its bare name to the new
  // folder, so its save lands in cfg2 with the 4242 set below.
  ASSERT_EQ(TRL_SetParaPath(cfg2.string().c_str()), kOk);
  std::vector<std::uint8_t> b = Get(1, 4);
  PutI32(b, kTimeOut, 4242);
  ASSERT_EQ(TRL_SetParas(1, 4, b.data(), kBlockSize), kOk);
  ASSERT_EQ(WriteDevice(1), kOk);
  ASSERT_EQ(WriteDevice(2), kOk);
  EXPECT_NE(ReadFile(cfg2 / "Tarlin40CfgDev0001.xml").find("4242"), std::string::npos);
  EXPECT_NE(ReadFile(other), kGoodFile);  // saved (and so reformatted) in place
  // Device 2 was loaded under another name, so changing the folder must not produce a
  // default-named file for it.
  EXPECT_FALSE(std::filesystem::exists(cfg2 / "Tarlin40CfgDev0002.xml"));
}

TEST_F(DeviceConfigFile, FileModeSwitch) {
  WriteFile(DeviceFile(1), kGoodFile);
  // The call returns the previous mode. True here means file mode is on from the start, and the
  // last switch returns false because the one before turned it off.
  EXPECT_TRUE(Tarlin_Xml_SetFileMode(1, true));
  ASSERT_EQ(ReadDevice(1), kOk);
  EXPECT_TRUE(Tarlin_Xml_SetFileMode(1, false));  // loaded devices stay in memory
  std::string changed = kGoodFile;
  changed.replace(changed.find("5000"), 4, "7000");
  WriteFile(DeviceFile(1), changed);
  TouchLater(DeviceFile(1));
  // With file mode off a newer file time is ignored and the loaded value stays.
  EXPECT_EQ(I32(Get(1, 4), kTimeOut), 5000);
  EXPECT_FALSE(Tarlin_Xml_SetFileMode(1, true));
  // Once file mode is back on, the next fetch notices the newer file and reloads it; the switch
  // itself needs no explicit read.
  EXPECT_EQ(I32(Get(1, 4), kTimeOut), 7000);
}
