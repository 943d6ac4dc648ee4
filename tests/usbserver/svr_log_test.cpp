// The server's log texts: the hex dump's lines and padding, and the
// frame-error record with a fixed time stamp.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/debug_log.h"
#include "usbserver/svr_log.h"

namespace {

TEST(SvrLogTest, HexDumpOf40BytesIsTwoLines) {
  std::vector<std::uint8_t> data(40);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x1C + i);
  const std::string dump = usbsvr::HexDump("> ", data.data(), data.size());
  const std::size_t lf = dump.find('\n');
  ASSERT_NE(lf, std::string::npos);
  EXPECT_EQ(dump.find('\n', lf + 1), std::string::npos);
  const std::string first = dump.substr(0, lf), second = dump.substr(lf + 1);
  // Prefix, 103 characters of offset and hex, then the characters.
  EXPECT_EQ(first.substr(0, 9), "> 0000:  ");
  EXPECT_EQ(first.size(), 2u + 103u + 32u);
  EXPECT_EQ(first.substr(2 + 103, 6), ".... !") << first;
  EXPECT_EQ(second.substr(0, 9 + 24), "> 0020:  3C 3D 3E 3F 40 41 42 43 ");
  EXPECT_EQ(second.size(), 2u + 103u + 8u);
  EXPECT_EQ(second.substr(2 + 103), "<=>?@ABC");
  constexpr std::size_t kOffsetAndHex = 7 + 8 * 3;
  EXPECT_EQ(second.substr(2 + kOffsetAndHex, 103 - kOffsetAndHex),
            std::string(103 - kOffsetAndHex, ' '));
  EXPECT_TRUE(usbsvr::HexDump("x", data.data(), 0).empty());
}

TEST(SvrLogTest, FrameErrorRecordWithFixedClock) {
  const std::uint8_t frame[] = {0x00, 0x63, 0x01};
  const std::string record = debuglog::FormatRecord(
      "05.03.2026 07:08:09.010",
      usbsvr::FrameErrorText("ZVUsbSvr: eCMD_Data from pipe", 100, 99), frame, sizeof frame);
  EXPECT_EQ(record,
            "05.03.2026 07:08:09.010  ZVUsbSvr: eCMD_Data from pipe BuffLen = 100 and L3Len = 99"
            "\r\n00 63 01 \r\n\r\n");  // the file is written as text mode writes it
}

}  // namespace
