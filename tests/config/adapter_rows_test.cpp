// The search dialogs' reading of adapter records and typed addresses: row
// texts of both generations (fields without terminators, signed serials,
// cut type texts), the device types offered for parametrisation, the PRO
// port, the classic kind filter and the typed address with its port.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/model/adapter_rows.h"

namespace {

using namespace config;
namespace pro = adapterclients::pro;
namespace classic = adapterclients::classic;

std::uint32_t Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t bytes[4] = {a, b, c, d};
  std::uint32_t v = 0;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

TEST(AdapterRows, TypedAddressAndPort) {
  constexpr std::uint16_t kPro = 7777, kClassic = 1099;
  struct Case {
    const char* text;
    std::uint16_t defaultPort;
    bool ok;
    std::uint32_t address;
    std::uint16_t port;
  } cases[] = {
      {"192.168.0.10", kPro, true, Address(192, 168, 0, 10), kPro},
      {"192.168.0.10", kClassic, true, Address(192, 168, 0, 10), kClassic},
      {"192.168.0.10:8000", kPro, true, Address(192, 168, 0, 10), 8000},
      {"192.168.0.10:8000", kClassic, true, Address(192, 168, 0, 10), 8000},
      {"192.168.0.10:0", kClassic, true, Address(192, 168, 0, 10), kClassic},
      {"192.168.0.10:65535", kPro, true, Address(192, 168, 0, 10), 65535},
      {"192.168.0.10:70000", kPro, false, 0, 0},
      {"192.168.0.10:65536", kPro, false, 0, 0},
      {"192.168.0.10:", kPro, false, 0, 0},
      {"192.168.0.10:80x", kPro, false, 0, 0},
      {"192.168.0.300", kPro, false, 0, 0},
      {"192.168.0", kPro, false, 0, 0},
      {"192.168.0.10.1", kPro, false, 0, 0},
      {"adapter", kClassic, false, 0, 0},
      // An empty field is 0.0.0.0 with the default port; the read that
      // follows fails.
      {"", kPro, true, 0, kPro},
      {":8000", kPro, true, 0, 8000},
      {"", kClassic, true, 0, kClassic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Preset to values no case expects, so a successful parse that leaves one of them unwritten is
    // noticed.
    std::uint32_t address = 0xDEADBEEF;
    std::uint16_t port = 0xBEEF;
    EXPECT_EQ(ParseTypedAddress(c.text, c.defaultPort, address, port), c.ok);
    // After a refused text the outputs are not looked at; callers may rely on the result alone.
    if (!c.ok) continue;
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(port, c.port);
  }
}

pro::ProAdapterRecord FullPro() {
  pro::ProAdapterRecord r{};
  // Fills every byte with a visible letter, so a text read past the end of its field would show an
  // "x" instead of ending by luck at a zero.
  std::memset(&r, 'x', sizeof r);
  r.deviceType = 9;
  r.ipAddress = Address(10, 1, 2, 254);
  // Values below 0x10 show that each byte is printed with two digits, and the others that letters
  // are upper case.
  const std::uint8_t mac[6] = {0x00, 0x0E, 0xAB, 0xCD, 0x0F, 0xFF};
  std::memcpy(r.mac, mac, sizeof mac);
  // Name and serial fill their fields without a terminator: the texts end
  // at the field, never in the bytes after it.
  std::memcpy(r.serialNumber, "0123456789", sizeof r.serialNumber);
  std::memcpy(r.deviceName, "ABCDEFGHIJKLMNOPQRST", sizeof r.deviceName);
  return r;
}

TEST(AdapterRows, ProRowShowsEachFieldWithinItsBounds) {
  const auto full = ProRowTexts(FullPro());
  EXPECT_EQ(full[0], "00-0E-AB-CD-0F-FF");
  EXPECT_EQ(full[1], "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(full[2], "0123456789");
  EXPECT_EQ(full[3], "10.1.2.254");
  EXPECT_EQ(full[4], "zvpro_devtype_pro_comp");

  pro::ProAdapterRecord shortText = FullPro();
  // Nine bytes go in, the NUL in the middle included, and the old letters from J on remain behind
  // them. The text must stop at that NUL and not at the end of the field.
  std::memcpy(shortText.deviceName, "Hall\0junk", 9);
  std::memcpy(shortText.serialNumber, "S1\0zz", 5);
  const auto texts = ProRowTexts(shortText);
  EXPECT_EQ(texts[1], "Hall");
  EXPECT_EQ(texts[2], "S1");
}

TEST(AdapterRows, ProDeviceTypesAndWhichAreParametrised) {
  // Types from 10 on borrow the text key of type 0 but are not offered for parametrisation, so the
  // key cannot stand in for the type when deciding that.
  struct Case {
    std::uint8_t type;
    const char* key;
    bool parametrised;
  } cases[] = {
      {0, "zvpro_devtype_pro", true},      {1, "zvpro_devtype_usb", false},
      {2, "zvpro_devtype_wlan", true},     {3, "zvpro_devtype_pro2", true},
      {4, "zvpro_devtype_usb2", false},    {5, "zvpro_devtype_slot", false},
      {6, "zvpro_devtype_switch", true},   {7, "zvpro_devtype_router", false},
      {8, "zvpro_devtype_usb_comp", false}, {9, "zvpro_devtype_pro_comp", true},
      {10, "zvpro_devtype_pro", false},    {255, "zvpro_devtype_pro", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_STREQ(ProDeviceTypeKey(c.type), c.key);
    EXPECT_EQ(IsProParametrisable(c.type), c.parametrised);
  }
}

TEST(AdapterRows, ProPortIsBigEndianAndDefaultsWhenAbsent) {
  pro::ProAdapterRecord r{};
  EXPECT_EQ(ProRecordPort(r), 7777);  // a version-1 record carries no port
  // 0x1F40 is 8000; with the bytes swapped it would be 0x401F, which is 16415.
  r.tcpPort[0] = 0x1F;
  r.tcpPort[1] = 0x40;
  EXPECT_EQ(ProRecordPort(r), 8000);
  // A zero high byte alone does not mean the port is absent: 0x0001 is port 1, and only two zero
  // bytes gave the default above.
  r.tcpPort[0] = 0x00;
  r.tcpPort[1] = 0x01;
  EXPECT_EQ(ProRecordPort(r), 1);
}

// The type text is copied without a length check, so it must not be longer than the record's
// field. The serial is passed as its four raw bytes, highest first.
classic::ClassicAdapterRecord Classic(const char* type, const std::uint8_t (&serial)[4]) {
  classic::ClassicAdapterRecord r{};
  r.ipAddress = Address(192, 168, 1, 5);
  const std::uint8_t mac[6] = {0xA0, 0x01, 0x02, 0x03, 0x04, 0x0B};
  std::memcpy(r.mac, mac, sizeof mac);
  std::memcpy(r.serialNumber, serial, sizeof serial);
  std::memcpy(r.deviceType, type, std::strlen(type));  // the rest stays zero
  return r;
}

TEST(AdapterRows, ClassicRowShowsSignedSerialAndCutType) {
  const auto texts = Classic("ZV-MPI 1.12", {0x00, 0x01, 0x02, 0x03});
  const auto row = ClassicRowTexts(texts);
  EXPECT_EQ(row[0], "A0-01-02-03-04-0B");
  EXPECT_EQ(row[1], "ZV-MPI 1.12");
  // 0x00010203 is 65536 + 512 + 3.
  EXPECT_EQ(row[2], "66051");
  EXPECT_EQ(row[3], "192.168.1.5");

  // The four bytes form a signed 32-bit number, so 0xFFFFFFFE is shown as -2 and not as
  // 4294967294. The next line takes the lowest such number, whose positive counterpart does not
  // fit in 32 bits.
  EXPECT_EQ(ClassicRowTexts(Classic("ZV5", {0xFF, 0xFF, 0xFF, 0xFE}))[2], "-2");
  EXPECT_EQ(ClassicRowTexts(Classic("ZV5", {0x80, 0x00, 0x00, 0x00}))[2], "-2147483648");

  // A type text that fills the whole field without a terminator is shown
  // as its first 31 characters.
  classic::ClassicAdapterRecord full = Classic("", {0, 0, 0, 1});
  std::memset(full.deviceType, 'T', sizeof full.deviceType);
  EXPECT_EQ(ClassicRowTexts(full)[1], std::string(31, 'T'));
}

TEST(AdapterRows, ClassicKindFilter) {
  struct Case {
    const char* type;
    // The flag zv lets through types starting with "ZV-", zv50 those starting with "ZV50"; each
    // leaves the other kind out. With both set "ZV5" is listed too, but "ZV" is too short and
    // lower case does not match. With neither set "ZV-MPI" is not listed.
    bool zv, zv50, listed;
  } cases[] = {
      {"ZV-MPI", true, false, true},   {"ZV-MPI", false, true, false},
      {"ZV50-MPI", false, true, true}, {"ZV50-MPI", true, false, false},
      {"ZV5", true, true, true},       {"ZV-", true, true, true},
      {"ZV", true, true, false},       {"zv-MPI", true, true, false},
      {"XY-MPI", true, true, false},   {"", true, true, false},
      {"ZV-MPI", false, false, false},
  };
  for (const Case& c : cases) {
    // The same type text occurs with different flags, so the trace names the flags to tell the
    // rows apart.
    SCOPED_TRACE(std::string(c.type) + (c.zv ? " zv" : "") + (c.zv50 ? " zv50" : ""));
    EXPECT_EQ(ClassicKindListed(Classic(c.type, {0, 0, 0, 1}), c.zv, c.zv50), c.listed);
  }
}

}  // namespace
