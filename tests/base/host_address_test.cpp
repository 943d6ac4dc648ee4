// A stored host address is read as the socket library's inet_addr reads it,
// on every system alike: the configuration program, the properties pages
// and the communication library's transport share this one reading.
#include "base/host_address.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/socket.h"
#include "platform/socket_table.h"

namespace {

namespace ps = platform::sock;

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

struct Case {
  const char* text;
  std::uint32_t address;  // network byte order; kNone: no dotted address
};

// The forms that "192.168.001.010" stands for among them: a part with a
// leading 0 is octal, so the library reaches 192.168.1.8 there.
const Case kCases[] = {
    {"192.168.1.10", 0x0A01A8C0},
    {"192.168.001.010", 0x0801A8C0},
    {"10.1", 0x0100000A},
    {"167772161", 0x0100000A},
    {"0x0A000001", 0x0100000A},
    {"0x0a.0.0.01", 0x0100000A},
    {"10.0.258", 0x0201000A},
    {"127.0.0.1 ", 0x0100007F},
    {"0", 0},
    // A blank ends the address: whatever follows it is not read.
    {"10.0.0.1 x", 0x0100000A},
    {"10.0.0.1\tplc", 0x0100000A},
    {"10.0.0.1\r\n", 0x0100000A},
    {"10.0.0.1\vx", 0x0100000A},
    {"10.1 x", 0x0100000A},
    {"0x0A000001 #1", 0x0100000A},
    {"10.0.258 z", 0x0201000A},
    {"1.2.3.4 5", 0x04030201},
    {"1 .2", 0x01000000},
    {"0 x", 0},
    // A blank alone is this computer's any-address, as Winsock reads it.
    {" ", 0},
    {"10.0.0.300 x", kNone},
    {"10.0.0.1x", kNone},
    {"10.0.0.1/24", kNone},
    {"10.0.0.1:80", kNone},
    {"10.0.0.1.x", kNone},
    {"10.0.0.1\xA0x", kNone},
    {"10. 0.0.1", kNone},
    {"1. 2", kNone},
    {"0x 1", kNone},
    {"1.0xg", kNone},
    {"  ", kNone},
    {"\t", kNone},
    {" 1", kNone},
    {"1.0xFFFFFF", 0xFFFFFF01},
    {"1.0x1000000", kNone},
    {"00000000012", 0x0A000000},
    {"10.0.0.300", kNone},
    {"1.2.3.4.5", kNone},
    {"10.0.0.1.", kNone},
    {"10..0.1", kNone},
    {"4294967296", kNone},
    {"08.1.1.1", kNone},
    {"0x", kNone},
    {" 10.0.0.1", kNone},
    {"plc-1", kNone},
    {"plc_1", kNone},
    {"::1", kNone},
    {"", kNone},
};

TEST(ReadDottedAddressTest, ReadsEveryFormInetAddrReads) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::uint32_t address = 0x12345678;
    EXPECT_EQ(base::ReadDottedAddress(c.text, &address), c.address != kNone);
    EXPECT_EQ(address, c.address != kNone ? c.address : 0x12345678u);
  }
  std::uint32_t address = 0;
  EXPECT_FALSE(base::ReadDottedAddress(nullptr, &address));
  EXPECT_FALSE(base::ReadDottedAddress("10.0.0.1", nullptr));
}

class SocketLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ps::WsaData data;
    ASSERT_EQ(ps::LoadWinsockTable(0x0202, &data), 0);
    loaded_ = true;
  }
  void TearDown() override {
    if (loaded_) ps::ReleaseWinsockTable();
  }
  bool loaded_ = false;
};

// The same reading as the system's own inet_addr, which the library called
// before: every text of the table, glibc natively and Winsock under wine.
TEST_F(SocketLibraryTest, TheReadingAgreesWithInetAddr) {
  const auto inetAddr = ps::Winsock().inet_addr;
  ASSERT_NE(inetAddr, nullptr);
  for (const Case& c : kCases) {
    // A blank alone: glibc refuses it, Winsock reads 0.0.0.0 (the reading
    // taken everywhere).
#if !defined(_WIN32)
    if (std::string(c.text) == " ") continue;
#endif
    SCOPED_TRACE(c.text);
    std::uint32_t address = kNone;
    base::ReadDottedAddress(c.text, &address);
    EXPECT_EQ(inetAddr(c.text), address);
  }
}

// A name is looked up only when the text is no dotted address.
TEST_F(SocketLibraryTest, ADottedTextIsReadAndANameLookedUp) {
  std::uint32_t address = 0;
  ASSERT_TRUE(base::LookUpHostAddress("192.168.001.010", &address));
  EXPECT_EQ(address, 0x0801A8C0u);
  ASSERT_TRUE(base::LookUpHostAddress("localhost", &address));
  EXPECT_EQ(address & 0xFFu, 127u);
}

}  // namespace
