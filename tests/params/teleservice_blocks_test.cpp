// The serial and teleservice blocks (S7_PPI, S5_AS511, RK, S7_TS_AT,
// S7_TS_TAPI): their device-file sections written and read back, the read
// rules of the one-character keys and the text bounds, the in-memory codes
// 41 and 42, and where the teleservice passwords go. Rows, block defaults
// and length rules: para_types_test.
#include "params/teleservice_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "params/device_file.h"
#include "params/param_store.h"
#include "params/serial_blocks.h"
#include "params/store_startup.h"
#include "tests/params/section_text.h"
#include "tests/support/store_fixture.h"

using namespace params;

namespace {

constexpr trl::Result kOk = trl::TRL40_SUCCESS;

using storetest::ImageOf;

using storetest::BlockOf;

// A started store with the real RK row in place of the fixture's stand-in.
class TeleserviceBlocks : public storetest::StoreTest {
 protected:
  // ReloadStore repeats the two steps that follow the base call, so a change to them here belongs
  // there as well.
  void SetUp() override {
    StoreTest::SetUp();
    ReplaceParaTypeForTest(kRk, &kRkType);
    UseCfgDir();
  }
  // The buffer starts as 0xCC bytes, so a byte the get leaves unwritten shows up in the
  // whole-image comparisons instead of passing as zero. The length comes from the type's row,
  // which is used unchecked, so the type must have one. EXPECT is used because an ASSERT cannot
  // stand in a function that returns a value.
  static std::vector<std::uint8_t> GetBlock(int devNr, int type) {
    const auto len = static_cast<std::size_t>(FindParaType(type)->blockSize);
    std::vector<std::uint8_t> b(len, 0xCC);
    EXPECT_EQ(TRL_GetParas(devNr, type, b.data(), static_cast<std::int32_t>(len)), kOk) << type;
    return b;
  }
  // Writes a whole device file with one section and reads it. The device type in it is S7_TS_AT
  // whichever section is loaded. The children go in as they are, so they must already be escaped
  // XML. A failed read ends only this helper, not the test that called it.
  void Load(int devNr, const char* section, const std::string& children) {
    storetest::WriteFile(DeviceFile(devNr), std::string("<Tarlin><Device><DevType>S7_TS_AT</DevType><") +
                                                section + ">" + children + "</" + section +
                                                "></Device></Tarlin>");
    ASSERT_EQ(ReadDevice(devNr), kOk) << section;
  }
  // Drops the blocks held in memory, so that a later ReadDevice has only the file to take them
  // from. The RK row and the directory are set again once the store has started, as in SetUp.
  void ReloadStore() {
    Paras_Cleanup();
    StartStore();
    ReplaceParaTypeForTest(kRk, &kRkType);
    UseCfgDir();
  }
};

using FileCase = storetest::SectionCase;

// The text FillNumbers must produce, shared by the AT and TAPI cases. It is compared as a string,
// so the order of the elements counts, and so does the form of an empty field, as in <OwnNoLocal
// />.
const char kNumbersXml[] =
    "<OwnNoCountry>49</OwnNoCountry><OwnNoCity>89</OwnNoCity><OwnNoLocal /><PreNoCountry>00</PreNoCountry>"
    "<PreNoCity>0</PreNoCity><PreNoLocal /><CallNoCountry /><CallNoCity>30</CallNoCity>"
    "<CallNoLocal>12345</CallNoLocal><User>remote</User><Password>s3cret!</Password>"
    "<CallBackNo /><UseCallBackNo>1</UseCallBackNo>";

// Leaves OwnNoLocal, PreNoLocal, CallNoCountry and CallBackNo as the block defaults made them;
// kNumbersXml expects these four as empty elements. A field added here needs its text there.
void FillNumbers(TeleserviceNumbers& n) {
  std::strcpy(n.OwnNoCountry, "49");
  std::strcpy(n.OwnNoCity, "89");
  std::strcpy(n.PreNoCountry, "00");
  std::strcpy(n.PreNoCity, "0");
  std::strcpy(n.CallNoCity, "30");
  std::strcpy(n.CallNoLocal, "12345");
  std::strcpy(n.User, "remote");
  std::strcpy(n.Password, "s3cret!");
  n.UseCallBackNo = 1;
}

// Each case gives the type code, the section name, the image to store, the image expected after a
// reload and the exact section text. The two images differ only where a block holds something the
// file does not carry.
std::vector<FileCase> FileCases() {
  std::vector<FileCase> cases;

  // All six values in the expected text are set here, so this case does not depend on the block's
  // defaults.
  S7_PPI_PARAS ppi;
  DefaultParas_S7_PPI(ppi);
  ppi.lTimeOut = 1000;
  ppi.HSA = 31;
  ppi.PGAdr = 2;
  ppi.MPIBaud = 187500;
  ppi.PortNr = 1;
  ppi.Flags = 4;
  cases.push_back({kS7Ppi, "S7_PPI", ImageOf(ppi), ImageOf(ppi),
                   "<S7_PPI><lTimeOut>1000</lTimeOut><HSA>31</HSA><PGAdr>2</PGAdr>"
                   "<MPIBaud>187500</MPIBaud><PortNr>1</PortNr><Flags>4</Flags></S7_PPI>"});

  // Nothing is changed after the defaults, so the 2000 and the 0 in the text are the defaults
  // themselves.
  S5_AS511_PARAS as511;
  DefaultParas_S5_AS511(as511);
  cases.push_back({kS5As511, "S5_AS511", ImageOf(as511), ImageOf(as511),
                   "<S5_AS511><lTimeOut>2000</lTimeOut><PortNr>0</PortNr></S5_AS511>"});

  RK_PARAS rk;
  DefaultParas_RK(rk);
  rk.PortNr = 2;
  rk.UseBCC = 0;
  // The section is called RK512, while the device type name of the same code is RK. The values
  // other than PortNr and UseBCC come from the defaults.
  cases.push_back({kRk, "RK512", ImageOf(rk), ImageOf(rk),
                   "<RK512><lTimeOut>10000</lTimeOut><CPUNr>15</CPUNr><KMByte>255</KMByte>"
                   "<KMBit>15</KMBit><PortNr>2</PortNr><Baud>9600</Baud><HighPrio>1</HighPrio>"
                   "<UseBCC>0</UseBCC></RK512>"});

  // The option words are not in the file: read back, they are the defaults.
  S7_TS_AT_PARAS at;
  DefaultParas_S7_TS_AT(at);
  // Both values differ from the default of 1, so the return to the default after reading is
  // visible.
  at.Head.Options[0] = 7;
  at.Head.Options[2] = 9;
  at.Head.bCredits = 2;
  // The largest value 16 bits can hold. Treated as signed it would come out as -1 instead of
  // 65535.
  at.Head.wMaxPDUSize = 65535;
  at.PortNr = 3;
  std::strcpy(at.Init[0], "ATZ");
  // The ampersand has to be escaped in the file, as AT&amp;F, and come back as one character. The
  // array counts from 0 and the elements from 1, so Init[3] is Init4, and the untouched Init[1]
  // and Init[2] give empty Init2 and Init3.
  std::strcpy(at.Init[3], "AT&F");
  // This field and AutoAnswer hold a character and are written as that character, P and 3, not as
  // its code, 80 and 51.
  at.DialType = 'P';
  at.AutoAnswer = '3';
  // Written in decimal, so the text has 16.
  at.Dialing.Flags = 0x10;
  FillNumbers(at.Numbers);
  // Only this entry appears in the text, under Index 1; the untouched entry 0 is left out. The
  // other values of the route were not set here either and are written along with lPlcNr.
  at.Routing[1].lPlcNr = 4;
  S7_TS_AT_PARAS atBack = at;
  atBack.Head.Options[0] = atBack.Head.Options[2] = 1;
  cases.push_back(
      {kS7TsAt, "S7_TS_AT", ImageOf(at), ImageOf(atBack),
       std::string("<S7_TS_AT><lTimeOut>30000</lTimeOut><bCredits>2</bCredits>"
                   "<wMaxPDUSize>65535</wMaxPDUSize><ConnTyp>1</ConnTyp><PortNr>3</PortNr>"
                   "<MaxBaud>115200</MaxBaud><DataBits>8</DataBits><Parity>78</Parity>"
                   "<StopBits>1</StopBits><Handshake>1</Handshake><Init1>ATZ</Init1><Init2 />"
                   "<Init3 /><Init4>AT&amp;F</Init4><DialType>P</DialType><AutoAnswer>3</AutoAnswer>"
                   "<WaitForDialTone /><DialRetries>2</DialRetries><RetryDelay>10</RetryDelay>"
                   "<MinDialUpTimeOut>120</MinDialUpTimeOut><Flags>16</Flags>") +
           kNumbersXml +
           "<Routing><Route><Index>1</Index><lPlcNr>4</lPlcNr><dwProjectID>0</dwProjectID>"
           "<dwSubnetID>0</dwSubnetID><nAddressLen>0</nAddressLen><abAddress />"
           "<bConnType>1</bConnType><bRackNr>0</bRackNr><bSlotNr>0</bSlotNr></Route></Routing>"
           "</S7_TS_AT>"});

  S7_TS_TAPI_PARAS tapi;
  DefaultParas_S7_TS_TAPI(tapi);
  // Changed from the default of 1 and not written to the file, so tapiBack expects the 1 again.
  tapi.Head.Options[1] = 0;
  tapi.Head.lTimeOut = 45000;
  std::strcpy(tapi.ModemName, "Standard 33600 bps Modem");
  // The character '0', not a zero byte: the element holds the text 0, whereas a key left unset,
  // like WaitForDialTone in the AT case, gives an empty element.
  tapi.AutoAnswer = '0';
  FillNumbers(tapi.Numbers);
  S7_TS_TAPI_PARAS tapiBack = tapi;
  tapiBack.Head.Options[1] = 1;
  cases.push_back({kS7TsTapi, "S7_TS_TAPI", ImageOf(tapi), ImageOf(tapiBack),
                   std::string("<S7_TS_TAPI><lTimeOut>45000</lTimeOut><bCredits>0</bCredits>"
                               "<wMaxPDUSize>0</wMaxPDUSize><ConnTyp>1</ConnTyp><AutoAnswer>0</AutoAnswer>"
                               "<ModemName>Standard 33600 bps Modem</ModemName><DialRetries>2</DialRetries>"
                               "<RetryDelay>10</RetryDelay><MinDialUpTimeOut>120</MinDialUpTimeOut>"
                               "<Flags>0</Flags>") +
                       kNumbersXml + "</S7_TS_TAPI>"});
  return cases;
}

TEST_F(TeleserviceBlocks, DeviceFileRoundTripWithTheSectionsKeys) {
  const std::vector<FileCase> cases = FileCases();
  // The device has one type, yet blocks of five types are stored for it below, and each gets its
  // section in the one file.
  ASSERT_EQ(TRL_SetDevType(1, kS7TsAt), kOk);
  for (const FileCase& c : cases) {
    ASSERT_EQ(TRL_SetParas(1, c.code, c.block.data(), static_cast<std::int32_t>(c.block.size())), kOk)
        << c.section;
  }
  ASSERT_EQ(WriteDevice(1), kOk);
  for (const FileCase& c : cases) EXPECT_EQ(storetest::SectionText(DeviceFile(1), c.section), c.xml);

  // Without the reload the blocks set above would still be in memory, and the comparison would
  // prove nothing about reading.
  ReloadStore();
  ASSERT_EQ(ReadDevice(1), kOk);
  for (const FileCase& c : cases) EXPECT_EQ(GetBlock(1, c.code), c.readBack) << c.section;
}

// These sections are updated in place: elements the store does not write
// stay in the file.
// (A device each: a file rewritten at once may keep its time stamp where
// the clock is coarse, and would not be reloaded.)
TEST_F(TeleserviceBlocks, SectionsKeepWhatTheStoreDoesNotWrite) {
  int dev = 1;
  for (const char* section : {"S7_PPI", "S5_AS511", "RK512", "S7_TS_AT", "S7_TS_TAPI"}) {
    SCOPED_TRACE(section);
    // The counter is raised first, so the five sections use devices 2 to 6. No block is set
    // between this read and the write, so the write works from what the file gave.
    Load(++dev, section, "<Other>x</Other>");
    ASSERT_EQ(WriteDevice(dev), kOk);
    EXPECT_NE(storetest::SectionText(DeviceFile(dev), section).find("<Other>x</Other>"), std::string::npos);
  }
}

// Each case loads a section holding only the elements under test and then looks at the block. A
// one-character key with an unfit value ends as 0 and is not cut to its first character:
// AutoAnswer 12 gives 0, not '1'. Texts, by contrast, are cut to what fits.
TEST_F(TeleserviceBlocks, ReadRules) {
  // Each string is one character longer than its field can hold beside the terminator: 128
  // characters for ModemName, of which 127 must remain.
  const std::string over127(128, 'm');
  const std::string over63(64, 'i');
  const std::string over31(32, 'u');
  struct Case {
    const char* what;
    const char* section;
    std::string children;
    std::function<void(int devNr)> check;
  };
  auto at = [](int dev) { return BlockOf<S7_TS_AT_PARAS>(GetBlock(dev, kS7TsAt)); };
  auto tapi = [](int dev) { return BlockOf<S7_TS_TAPI_PARAS>(GetBlock(dev, kS7TsTapi)); };
  const Case cases[] = {
      {"DialType t", "S7_TS_AT", "<DialType>t</DialType>", [&](int d) { EXPECT_EQ(at(d).DialType, 0); }},
      {"DialType TP", "S7_TS_AT", "<DialType>TP</DialType>", [&](int d) { EXPECT_EQ(at(d).DialType, 0); }},
      {"DialType empty", "S7_TS_AT", "<DialType></DialType>", [&](int d) { EXPECT_EQ(at(d).DialType, 0); }},
      {"DialType P", "S7_TS_AT", "<DialType>P</DialType>", [&](int d) { EXPECT_EQ(at(d).DialType, 'P'); }},
      {"AutoAnswer 3", "S7_TS_AT", "<AutoAnswer>3</AutoAnswer>", [&](int d) { EXPECT_EQ(at(d).AutoAnswer, '3'); }},
      {"AutoAnswer A", "S7_TS_AT", "<AutoAnswer>A</AutoAnswer>", [&](int d) { EXPECT_EQ(at(d).AutoAnswer, 0); }},
      {"AutoAnswer 12", "S7_TS_AT", "<AutoAnswer>12</AutoAnswer>", [&](int d) { EXPECT_EQ(at(d).AutoAnswer, 0); }},
      {"TAPI AutoAnswer 9", "S7_TS_TAPI", "<AutoAnswer>9</AutoAnswer>", [&](int d) { EXPECT_EQ(tapi(d).AutoAnswer, '9'); }},
      {"TAPI AutoAnswer 12", "S7_TS_TAPI", "<AutoAnswer>12</AutoAnswer>", [&](int d) { EXPECT_EQ(tapi(d).AutoAnswer, 0); }},
      {"WaitForDialTone 4 and 5", "S7_TS_AT", "<WaitForDialTone>4</WaitForDialTone>",
       [&](int d) { EXPECT_EQ(at(d).WaitForDialTone, '4'); }},
      {"WaitForDialTone 5", "S7_TS_AT", "<WaitForDialTone>5</WaitForDialTone>",
       [&](int d) { EXPECT_EQ(at(d).WaitForDialTone, 0); }},
      {"ModemName one over 127", "S7_TS_TAPI", "<ModemName>" + over127 + "</ModemName>",
       [&](int d) { EXPECT_EQ(std::string(tapi(d).ModemName), over127.substr(0, 127)); }},
      {"Init4 one over 63", "S7_TS_AT", "<Init4>" + over63 + "</Init4>",
       [&](int d) { EXPECT_EQ(std::string(at(d).Init[3]), over63.substr(0, 63)); }},
      {"User and Password one over 31", "S7_TS_AT",
       "<User>" + over31 + "</User><Password>" + over31 + "</Password><CallBackNo>" + over31 + "</CallBackNo>",
       [&](int d) {
         // Three overlong texts stand side by side in one section, so each must be cut on its own
         // without spilling into the next field.
         const auto b = at(d);
         EXPECT_EQ(std::string(b.Numbers.User), over31.substr(0, 31));
         EXPECT_EQ(std::string(b.Numbers.Password), over31.substr(0, 31));
         EXPECT_EQ(std::string(b.Numbers.CallBackNo), over31.substr(0, 31));
       }},
      {"TAPI CallNoLocal one over 31", "S7_TS_TAPI", "<CallNoLocal>" + over31 + "</CallNoLocal>",
       [&](int d) { EXPECT_EQ(std::string(tapi(d).Numbers.CallNoLocal), over31.substr(0, 31)); }},
      {"S7_PPI without HSA", "S7_PPI", "<lTimeOut>5</lTimeOut>", [&](int d) {
         const auto b = BlockOf<S7_PPI_PARAS>(GetBlock(d, kS7Ppi));
         // HSA is not in the section, so the 15 cannot come from the file: a missing number does
         // not turn into 0. The lTimeOut beside it is still taken.
         EXPECT_EQ(b.HSA, 15);
         EXPECT_EQ(b.lTimeOut, 5);
       }},
  };
  // The sixteen cases use devices 11 to 26, one file each, so no case sees values an earlier one
  // loaded.
  int dev = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(++dev, c.section, c.children);
    c.check(dev);
  }
}

// 41 and 42 store the teleservice blocks in memory only; their get is
// refused, as is the in-memory form of the other types of these blocks.
TEST_F(TeleserviceBlocks, InMemoryCodesOfTheTeleserviceTypes) {
  Tarlin_Xml_SetFileMode(4, false);
  struct Case {
    std::int32_t code;
    std::int32_t size;
  };
  // The sizes are written out rather than taken from the rows. GetBlock sizes its result by the
  // row, so a row with another size fails the image comparison.
  for (const Case c : {Case{kS7TsAt, 2068}, Case{kS7TsTapi, 1920}}) {
    SCOPED_TRACE(c.code);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(c.size));
    FindParaType(c.code)->defaultParas(*FindParaType(c.code), image.data());
    // One byte is moved off the defaults, so a get that merely returned default values would not
    // match.
    image[16] = 0x55;  // lTimeOut
    ASSERT_EQ(TRL_SetParas(4, c.code | kInMemoryBit, image.data(), c.size), kOk);
    // Read with the plain code: the in-memory set and the ordinary get work on the same block.
    EXPECT_EQ(GetBlock(4, c.code), image);
    EXPECT_EQ(TRL_ReadParas(4, c.code), trl::TRL_ERR_XML_READ) << "the document was not updated";
    // The 0xCC fill shows that the refused get leaves the caller's buffer untouched.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.size), 0xCC);
    EXPECT_EQ(TRL_GetParas(4, c.code | kInMemoryBit, out.data(), c.size), trl::TRL_ERR_BAD_PARATYPE);
    EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), 0xCC));
  }
  // One buffer serves all the types below, so it must be at least as large as the largest
  // blockSize among them. Each call passes the correct size, which leaves the code as the reason
  // for the refusal.
  std::vector<std::uint8_t> any(5360);
  for (std::int32_t code : {kS7Pccp, kS7Ppi, kS5Tcpip, kS5As511, kRk, kS7RedConn}) {
    EXPECT_EQ(TRL_SetParas(4, code | kInMemoryBit, any.data(), FindParaType(code)->blockSize),
              trl::TRL_ERR_BAD_PARATYPE)
        << code;
  }
}

// The outside library reads User and Password as plain text elements of the
// teleservice sections; nothing else the store writes holds them.
TEST_F(TeleserviceBlocks, PasswordsOnlyInTheirSections) {
  // Two different passwords, so that a match tells which block it came from.
  const char* const kPasswords[] = {"pw-AT-7f3a", "pw-TAPI-91c2"};
  S7_TS_AT_PARAS at;
  DefaultParas_S7_TS_AT(at);
  std::strcpy(at.Numbers.User, "user-at");
  std::strcpy(at.Numbers.Password, kPasswords[0]);
  S7_TS_TAPI_PARAS tapi;
  DefaultParas_S7_TS_TAPI(tapi);
  std::strcpy(tapi.Numbers.User, "user-tapi");
  std::strcpy(tapi.Numbers.Password, kPasswords[1]);
  ASSERT_EQ(TRL_SetDevType(5, kS7TsAt), kOk);
  ASSERT_EQ(TRL_SetParas(5, kS7TsAt, &at, sizeof at), kOk);
  ASSERT_EQ(TRL_SetParas(5, kS7TsTapi, &tapi, sizeof tapi), kOk);
  ASSERT_EQ(WriteDevice(5), kOk);
  ReloadStore();
  ASSERT_EQ(ReadDevice(5), kOk);
  EXPECT_STREQ(BlockOf<S7_TS_AT_PARAS>(GetBlock(5, kS7TsAt)).Numbers.Password, kPasswords[0]);
  EXPECT_STREQ(BlockOf<S7_TS_TAPI_PARAS>(GetBlock(5, kS7TsTapi)).Numbers.Password, kPasswords[1]);
  // The second write goes over a file that already holds both sections. If it appended instead of
  // updating, the scan below would find a password twice.
  ASSERT_EQ(WriteDevice(5), kOk);
  // The store is shut down before the scan, so the files are examined as it leaves them.
  Paras_Cleanup();

  const std::string atText = storetest::SectionText(DeviceFile(5), "S7_TS_AT");
  const std::string tapiText = storetest::SectionText(DeviceFile(5), "S7_TS_TAPI");
  EXPECT_NE(atText.find("<User>user-at</User><Password>pw-AT-7f3a</Password>"), std::string::npos);
  EXPECT_NE(tapiText.find("<User>user-tapi</User><Password>pw-TAPI-91c2</Password>"), std::string::npos);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Root())) {
    if (!entry.is_regular_file()) continue;
    const std::string text = storetest::ReadFile(entry.path());
    for (const char* pw : kPasswords) {
      const std::size_t first = text.find(pw);
      if (entry.path() == DeviceFile(5)) {
        // This must be an ASSERT: the next line searches from first + 1, and npos + 1 wraps round
        // to 0.
        ASSERT_NE(first, std::string::npos) << pw;
        EXPECT_EQ(text.find(pw, first + 1), std::string::npos) << pw << " held twice";
      } else {
        EXPECT_EQ(first, std::string::npos) << pw << " in " << entry.path();
      }
    }
  }
  // Ends with a started store again, the state SetUp provided.
  StartStore();
}

}  // namespace
