// The classic adapter's parameter database image and firmware files, without
// any network: the template's checksum and patch points, the firmware
// checksum, and where firmware files are looked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adapterclients/classic_adapter_client.h"
#include "adapterclients/zv_para_image.h"
#include "base/bus_timing.h"
#include "platform/module.h"

namespace {

using namespace adapterclients;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Low byte first: the bytes 0x07 0x06 read as 0x0607.
std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The rule, written out again: words at 46, 48, ..., 4926.
std::uint16_t SumFrom46(const ZVParaImage::Bytes& b) {
  // 2441 words of at most 65535 add up to less than 2^32, so the sum cannot wrap before it is cut
  // to 16 bits. The checksum word itself, at 44, lies before the range, and the last word ends
  // with the image at byte 4927.
  unsigned sum = 0;
  for (int at = 46; at <= 4926; at += 2) sum += Word(&b[at]);
  return static_cast<std::uint16_t>(sum);
}

std::uint32_t Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t o[4] = {a, b, c, d};
  std::uint32_t v;
  std::memcpy(&v, o, 4);
  return v;
}

TEST(ZVParaImage, TemplateHasItsFixedPositionsAndChecksum) {
  const auto& t = ZVParaImage::Template();
  ASSERT_EQ(t.size(), 4928u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.data()), 9), "DBMFILE  ");
  EXPECT_EQ(t[40] | t[41] << 8 | t[42] << 16 | t[43] << 24, 44);
  EXPECT_EQ(Word(&t[44]), SumFrom46(t));

  ZVParaImage image;
  const auto at = image.DescriptorOffset();
  ASSERT_TRUE(at);
  EXPECT_EQ(*at, 1040u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&t[1040]), 3), "MPI");
  // Looks for each name anywhere in the image, so this checks presence and not position.
  for (const char* segment :
       {"GLOBAL", "MPI", "TASK", "M_BRIDGE", "TCP_UDP", "DATEI", "BUS_DP", "IP_SETUP", "ERROR",
        "PROJEKT"})
    EXPECT_NE(std::search(t.begin(), t.end(), segment, segment + std::strlen(segment)), t.end())
        << segment;
  EXPECT_EQ(Word(&t[4900]), 0x0607);
}

TEST(ZVParaImage, PatchWritesBusValuesAddressesAndANewChecksum) {
  classic::ZVAdapterParas record{};
  record.address = Ip(10, 1, 2, 3);
  record.subnetMask = Ip(255, 255, 0, 0);
  record.gateway = Ip(10, 1, 0, 1);
  record.dhcp = 1;
  ASSERT_TRUE(bus::FillAdapterBusBlock(record.busBlock, 6, 2, 126, bus::kProfileDp));
  auto* block = reinterpret_cast<std::uint8_t*>(&record.busBlock);
  block[31] = 0x5A;  // the last bytes travel unchanged

  ZVParaImage image;
  image.Patch(record);
  const auto& b = image.bytes();
  // Bytes 2 to 31 of the block land at 3526 to 3555, so the 0x5A set above must arrive at 3555.
  // The block's first two bytes are not part of the comparison.
  EXPECT_EQ(Bytes(b.begin() + 3526, b.begin() + 3556), Bytes(block + 2, block + 32));
  EXPECT_EQ(Bytes(b.begin() + 4900, b.begin() + 4914),
            (Bytes{0x17, 0x06, 3, 2, 1, 10, 0, 0, 255, 255, 1, 0, 1, 10}));
  EXPECT_EQ(Word(&b[44]), SumFrom46(b));
  EXPECT_NE(Word(&b[44]), Word(&ZVParaImage::Template()[44]));

  // Patching the same image again must undo the earlier DHCP mark, so the word goes from 0x0617
  // back to 0x0607, and the checksum must follow.
  record.dhcp = 0;
  image.Patch(record);
  EXPECT_EQ(Word(&image.bytes()[4900]), 0x0607);
  EXPECT_EQ(image.StoredChecksum(), image.ComputeChecksum());
}

// ---- firmware ----

Bytes Descriptor(std::size_t fileSize) {
  Bytes d(65, 0);
  d[0] = 6;
  std::memcpy(&d[3], "RCSCODE", 7);
  // The size goes in as a count of 16-byte units, low byte first, and a remainder is dropped:
  // 20000 gives 1250, stored as 0xE2 0x04.
  d[13] = static_cast<std::uint8_t>(fileSize / 16);
  d[14] = static_cast<std::uint8_t>((fileSize / 16) >> 8);
  d[15] = 6;
  std::memcpy(&d[17], "RCSCODE", 7);
  d[27] = 0xFF;
  d[49] = 0xFF;
  return d;
}

// The values repeat only after 256 bytes, so a read that starts a few bytes off gives different
// contents.
Bytes Pattern(std::size_t size) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

TEST(ClassicFirmware, ChecksumCoversTheDescriptorAndTheFileBody) {
  // The sizes sit around the point where the file body starts to count: 16449 adds no body word,
  // 16450 adds one, and 20000 adds 1776.
  for (std::size_t size : {std::size_t{1000}, std::size_t{16449}, std::size_t{16450},
                           std::size_t{20000}}) {
    const Bytes file = Pattern(size);
    const Bytes desc = Descriptor(size);
    unsigned expected = 0;
    // Words start at the odd offset 3 and the last one, at 63, takes in the descriptor's final
    // byte at 64.
    for (int k = 0; k < 31; ++k) expected += Word(&desc[3 + 2 * k]);
    if (size >= 16450)
      for (std::size_t k = 0; k < (size - 16448) / 2; ++k) expected += Word(&file[64 + 2 * k]);
    EXPECT_EQ(ClassicAdapterClient::FirmwareChecksum(file, desc),
              static_cast<std::uint16_t>(expected))
        << size;
  }
}

class FirmwareFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test programs running side by side out of each
    // other's folders.
    folder_ = fs::temp_directory_path() /
              ("zv-fw-" + std::to_string(platform::ProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    // A test may have made the folder current, and Windows refuses to remove a current folder. The
    // error code keeps a failed clean-up from throwing.
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(folder_, ec);
  }
  std::string Write(const std::string& name, const Bytes& content) {
    const fs::path p = folder_ / name;
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // its path is returned.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
    return p.string();
  }
  fs::path folder_;
};

TEST_F(FirmwareFiles, HeaderIsTheFirst32Bytes) {
  std::uint8_t header[32];
  const Bytes content = Pattern(40);
  ASSERT_TRUE(ClassicAdapterClient::ReadFileHeader(Write("a.E11", content).c_str(), header));
  EXPECT_EQ(Bytes(header, header + 32), Bytes(content.begin(), content.begin() + 32));
  EXPECT_FALSE(ClassicAdapterClient::ReadFileHeader(Write("b.E11", Pattern(31)).c_str(), header));
  EXPECT_FALSE(ClassicAdapterClient::ReadFileHeader((folder_ / "none.E11").string().c_str(), header));
  EXPECT_FALSE(ClassicAdapterClient::ReadFileHeader(Write("c.E11", content).c_str(), nullptr));
}

// The default file is looked for beside the program, never in whatever
// folder happens to be current.
TEST_F(FirmwareFiles, DefaultFileIsTakenFromTheProgramsFolder) {
  const std::string besideProgram =
      platform::JoinPath(platform::CurrentModuleFolder(), "ZVMPI.E11");
  EXPECT_EQ(ClassicAdapterClient::FirmwarePath(nullptr), besideProgram);
  EXPECT_EQ(ClassicAdapterClient::FirmwarePath(""), besideProgram);
  EXPECT_EQ(ClassicAdapterClient::FirmwarePath("x.E50"), "x.E50");

  // A decoy in the current folder. With no file beside the program, the null name must fail and
  // not pick this one up.
  Write("ZVMPI.E11", Bytes(64, 0x11));
  fs::current_path(folder_);
  std::uint8_t header[32];
  std::error_code ec;
  fs::remove(besideProgram, ec);
  EXPECT_FALSE(ClassicAdapterClient::ReadFileHeader(nullptr, header));

  {
    std::ofstream(besideProgram, std::ios::binary).write(std::string(64, '\x22').data(), 64);
  }
  // The contents tell the two files apart: 0x22 comes from beside the program, 0x11 would be the
  // decoy.
  EXPECT_TRUE(ClassicAdapterClient::ReadFileHeader("", header));
  EXPECT_EQ(header[0], 0x22);
  fs::remove(besideProgram, ec);
}

TEST_F(FirmwareFiles, WholeFileIsRead) {
  ClassicAdapterClient::FirmwareFile file;
  const Bytes content = Pattern(1234);
  ASSERT_TRUE(ClassicAdapterClient::ReadFirmwareFile(Write("f.E11", content), file));
  EXPECT_EQ(file.data, content);
  ClassicAdapterClient::CloseFirmwareFile(file);
  EXPECT_TRUE(file.data.empty());
  // A file without contents is refused just like a missing one.
  EXPECT_FALSE(ClassicAdapterClient::ReadFirmwareFile(Write("empty.E11", {}), file));
  EXPECT_FALSE(ClassicAdapterClient::ReadFirmwareFile((folder_ / "none.E11").string(), file));
}

}  // namespace
