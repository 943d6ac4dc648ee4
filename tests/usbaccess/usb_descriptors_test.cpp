// The USB device access's readings of outside bytes: ids from interface
// paths, serial numbers from string descriptors, endpoints from
// configuration descriptors (walked by bLength, bounded by wTotalLength and
// the bytes read), and the claim names every process must agree on.
#include "usbaccess/usb_descriptors.h"

#include <gtest/gtest.h>

#include <vector>

#include "usbaccess/usb_device_access.h"

using namespace usbaccess;
using namespace usbaccess::usb;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs a table of interface paths through IdsFromPath and checks both ids. The hex digits are
// found after vid_ and pid_ in either letter case, and an id that is absent or has no hex digit
// after its prefix comes back as 0.
TEST(UsbDescriptors, IdsFromPath) {
  struct Case {
    const char* path;
    std::uint16_t vendor, product;
  };
  // Fewer than four digits are accepted, so pid_8c gives 0x008C, while a longer run stops after
  // four: vid_077e1234 gives 0x077E. The pid is found without a vid before it.
  const Case cases[] = {
      {R"(\\?\usb#vid_077e&pid_008a#ZV123#{dd9af65c})", 0x077E, 0x008A},
      {R"(\\?\USB#VID_077E&PID_0030#X)", 0x077E, 0x0030},
      {R"(\\?\usb#vid_077e&pid_8c)", 0x077E, 0x008C},
      {R"(\\?\usb#pid_008b)", 0, 0x008B},
      {"no ids at all", 0, 0},
      {"vid_", 0, 0},
      {"vid_077e1234&pid_zz", 0x077E, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const UsbIds ids = IdsFromPath(c.path);
    EXPECT_EQ(ids.vendor, c.vendor);
    EXPECT_EQ(ids.product, c.product);
  }
}

// Builds a string descriptor whose length byte is whatever the caller passes, not the real size,
// so a case can make the two disagree: bLength 8 with "ZV123" yields 12 bytes that claim to be 8.
Bytes StringDescriptor(std::uint8_t bLength, const std::u16string& text) {
  Bytes d{bLength, 3};
  for (char16_t ch : text) {
    // Each UTF-16 unit goes in low byte first, the order USB uses.
    d.push_back(static_cast<std::uint8_t>(ch & 0xFF));
    d.push_back(static_cast<std::uint8_t>(ch >> 8));
  }
  return d;
}

// The text ends at bLength, and never past the bytes that were read.
TEST(UsbDescriptors, SerialFromStringDescriptor) {
  struct Case {
    const char* name;
    Bytes descriptor;
    const char* serial;
  };
  // Two head bytes plus two per character: bLength 8 leaves three characters, and 9 leaves the
  // same three because half a unit is dropped. A bLength of 255 over 8 real bytes stops at the
  // bytes. A character outside ASCII becomes a question mark.
  const Case cases[] = {
      {"whole", StringDescriptor(2 + 2 * 5, u"ZV123"), "ZV123"},
      {"cut by bLength", StringDescriptor(2 + 2 * 3, u"ZV123"), "ZV1"},
      {"odd bLength", StringDescriptor(2 + 2 * 3 + 1, u"ZV123"), "ZV1"},
      {"bLength past the bytes", StringDescriptor(255, u"ZV1"), "ZV1"},
      {"head only", StringDescriptor(2, u""), ""},
      {"one byte", Bytes{1}, ""},
      {"nothing", Bytes{}, ""},
      {"not ASCII", StringDescriptor(2 + 2 * 2, u"A\u00e9"), "A?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SerialFromStringDescriptor(c.descriptor), c.serial);
  }
}

// Joins the descriptors behind a nine-byte configuration head and fills in wTotalLength from the
// real size plus totalAdjust; a nonzero adjustment makes the head disagree with the bytes that
// follow.
Bytes Config(const std::vector<Bytes>& descriptors, int totalAdjust = 0) {
  Bytes c{9, 2, 0, 0, 1, 1, 0, 0x80, 50};
  for (const Bytes& d : descriptors) c.insert(c.end(), d.begin(), d.end());
  const auto total = static_cast<std::uint16_t>(static_cast<int>(c.size()) + totalAdjust);
  // The total is known only after the descriptors are appended, so the two zeros left in the head
  // are overwritten here, low byte first.
  c[2] = static_cast<std::uint8_t>(total & 0xFF);
  c[3] = static_cast<std::uint8_t>(total >> 8);
  return c;
}
// The endpoint count is only what the descriptor declares; nothing ties it to the endpoints a case
// places after it.
Bytes Interface(std::uint8_t number, std::uint8_t endpoints) {
  return {9, 4, number, 0, endpoints, 0xFF, 0, 0, 0};
}
// Bit 7 of the address marks an IN endpoint, so 0x81 is IN and 0x02 is OUT. Attributes 2 means
// bulk and 3 interrupt.
Bytes Ep(std::uint8_t address, std::uint8_t attributes, std::uint16_t maxPacket) {
  return {7, 5, address, attributes, static_cast<std::uint8_t>(maxPacket & 0xFF),
          static_cast<std::uint8_t>(maxPacket >> 8), 0};
}

// One pair, two pairs, a non-bulk endpoint counted in the positions, a class
// descriptor between endpoints, the second interface's endpoints left out;
// a descriptor running past wTotalLength or the bytes, or a bLength below 2,
// ends the walk.
TEST(UsbDescriptors, FirstInterfaceEndpoints) {
  const Bytes in1 = Ep(0x81, 2, 64), out1 = Ep(0x02, 2, 64);
  const Bytes in2 = Ep(0x83, 2, 512), out2 = Ep(0x04, 2, 512), intr = Ep(0x85, 3, 8);
  const Bytes cls{5, 0x24, 0, 0, 0};
  struct Case {
    const char* name;
    Bytes config;
    std::vector<std::uint8_t> addresses;
  };
  // The whole configuration is 9 + 9 + 7 + 7 = 32 bytes. Cutting three leaves 29 while
  // wTotalLength still says 32, so the last endpoint, starting at 25, is incomplete. The
  // "wTotalLength short" case is the reverse: 32 bytes present, 29 declared.
  Bytes truncated = Config({Interface(0, 2), in1, out1});
  truncated.resize(truncated.size() - 3);
  const Case cases[] = {
      {"one pair", Config({Interface(0, 2), in1, out1}), {0x81, 0x02}},
      {"two pairs", Config({Interface(0, 4), in1, out1, in2, out2}), {0x81, 0x02, 0x83, 0x04}},
      {"interrupt first", Config({Interface(0, 3), intr, in1, out1}), {0x85, 0x81, 0x02}},
      {"class descriptor between", Config({Interface(0, 2), in1, cls, out1}), {0x81, 0x02}},
      {"second interface", Config({Interface(0, 1), in1, Interface(1, 1), out1}), {0x81}},
      {"wTotalLength short", Config({Interface(0, 2), in1, out1}, -3), {0x81}},
      {"bytes short", truncated, {0x81}},
      {"bLength 0", Config({Interface(0, 2), in1, Bytes{0, 5, 0x02, 2, 64, 0, 0}}), {0x81}},
      {"bLength past the end", Config({Interface(0, 2), in1, Bytes{200, 5, 0x02, 2, 64, 0, 0}}),
       {0x81}},
      {"head only", Config({}), {}},
      {"less than a head", Bytes{9, 2, 9}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto eps = FirstInterfaceEndpoints(c.config);
    // The sizes must agree before the loop, which indexes both lists.
    ASSERT_EQ(eps.size(), c.addresses.size());
    for (std::size_t i = 0; i < eps.size(); ++i) {
      EXPECT_EQ(eps[i].address, c.addresses[i]);
      // The index is the position among all endpoints of the interface, not only the bulk ones.
      EXPECT_EQ(eps[i].index, static_cast<std::int32_t>(i));
    }
  }
  // With the interrupt endpoint first, the bulk pair sits at positions 1 and 2. The packet size
  // 512 needs both of its bytes, as its low byte is 0.
  const auto two = FirstInterfaceEndpoints(Config({Interface(0, 3), intr, in2, out2}));
  ASSERT_EQ(two.size(), 3u);
  EXPECT_FALSE(two[0].bulk);
  EXPECT_TRUE(two[1].bulk && two[1].in());
  EXPECT_TRUE(two[2].bulk && !two[2].in());
  EXPECT_EQ(two[2].maxPacket, 512);
}

TEST(UsbDescriptors, ClaimNames) {
  struct Case {
    std::int32_t mode;
    ClaimKind kind;
    std::optional<std::string_view> serial;
    std::int32_t n;
    std::optional<std::string> name;
  };
  // A missing serial drops its separator too, but an empty one keeps it, hence the double
  // underscore before EPOut2. WinUSB names carry no vendor or product id, and no value means the
  // mode has no claim of that kind.
  const Case cases[] = {
      {eDV_DriverX, ClaimKind::kIn, "ZV123", 1, "077E_008A_ZV123_EPIn1"},
      {eDV_DriverX, ClaimKind::kOut, "ZV123", 0, "077E_008A_ZV123_EPOut0"},
      {eDV_DriverX, ClaimKind::kUsers, "ZV123", 0, "077E_008A_ZV123"},
      {eDV_DriverX, ClaimKind::kIn, std::nullopt, 3, "077E_008A_EPIn3"},
      {eDV_DriverX, ClaimKind::kUsers, std::nullopt, 0, "077E_008A"},
      {eDV_DriverX, ClaimKind::kOut, "", 2, "077E_008A__EPOut2"},
      {eDV_WinUSB, ClaimKind::kIn, "ZV123", 1, "ZV123_EPIn1"},
      {eDV_WinUSB, ClaimKind::kOut, std::nullopt, 12, "EPOut12"},
      {eDV_WinUSB, ClaimKind::kOut, "", 0, "_EPOut0"},
      {eDV_WinUSB, ClaimKind::kUsers, "ZV123", 0, std::nullopt},
      {eDV_Remote, ClaimKind::kIn, "ZV123", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << static_cast<int>(c.kind) << " " << c.n);
    EXPECT_EQ(ClaimName(c.mode, c.kind, kUsbVendorId, 0x008A, c.serial, c.n), c.name);
  }
}

}  // namespace
