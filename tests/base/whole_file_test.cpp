// The whole-file save in folders that other users may write: whatever they
// plant under the temporary file's name is neither followed nor reused.
#include "base/whole_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/narrow_text.h"
#include "tests/support/scratch_root.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class WholeFileTest : public ::testing::Test {
 protected:
  WholeFileTest() : root_("wholefile") {}

  fs::path Target() const { return root_.path() / "device.xml"; }
  std::string Narrow(const fs::path& p) const { return platform::NarrowPath(p); }

  testkit::ScratchRoot root_;
};

// What another user plants under the name the save writes first, beside
// the file saved: the save writes the file and nothing else.
TEST_F(WholeFileTest, WhatIsPlantedAtTheTemporaryNameIsNeitherFollowedNorReused) {
  enum class Plant { Symlink, DanglingSymlink, HardLink, File };
  const struct {
    const char* what;
    Plant plant;
  } cases[] = {{"link to a file", Plant::Symlink},
               {"link to a name not yet taken", Plant::DanglingSymlink},
               {"hard link to a file", Plant::HardLink},
               {"file", Plant::File}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_.path());
    fs::create_directories(root_.path());
    const fs::path victim = root_.path() / "victim.txt";
    const fs::path nowhere = root_.path() / "nowhere.txt";
    const fs::path planted = root_.path() / "device.xml.tmp";
    Write(victim, "keep");
    Write(Target(), "old");
    std::error_code ec;
    switch (c.plant) {
      case Plant::Symlink: fs::create_symlink(victim, planted, ec); break;
      case Plant::DanglingSymlink: fs::create_symlink(nowhere, planted, ec); break;
      case Plant::HardLink: fs::create_hard_link(victim, planted, ec); break;
      case Plant::File: Write(planted, "theirs"); break;
    }
    if (ec) {
      // Windows lets only some users make symbolic links.
      ASSERT_NE(c.plant, Plant::HardLink) << ec.message();
      ASSERT_NE(c.plant, Plant::File) << ec.message();
      continue;
    }
    EXPECT_TRUE(base::WriteFileWhole(Narrow(Target()), "new"));
    EXPECT_EQ(Read(Target()), "new");
    EXPECT_FALSE(fs::is_symlink(Target()));
    EXPECT_EQ(Read(victim), "keep");
    EXPECT_FALSE(fs::exists(nowhere));
    // What was planted stays as it was; nothing of the save is left.
    EXPECT_TRUE(fs::exists(fs::symlink_status(planted)));
    if (c.plant == Plant::File) {
      EXPECT_EQ(Read(planted), "theirs");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(root_.path()), fs::directory_iterator()), 3);
  }
}

TEST_F(WholeFileTest, NoFolderNoFileAndNothingLeft) {
  const fs::path missing = root_.path() / "missing" / "device.xml";
  EXPECT_FALSE(base::WriteFileWhole(Narrow(missing), "new"));
  EXPECT_FALSE(fs::exists(missing.parent_path()));
  fs::create_directories(root_.path());
  EXPECT_TRUE(base::WriteFileWhole(Narrow(Target()), "first"));
  EXPECT_TRUE(base::WriteFileWhole(Narrow(Target()), "second"));
  EXPECT_EQ(Read(Target()), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_.path()), fs::directory_iterator()), 1);
}

}  // namespace
