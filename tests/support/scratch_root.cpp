/*
 * Gives a test its own folder, named after the process and the running test. Construction empties
 * and creates it; destruction drops the redirections that were made before deleting the tree.
 */
#include "tests/support/scratch_root.h"

#include <gtest/gtest.h>

#include <system_error>

#include "platform/env.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "platform/narrow_text.h"

namespace testkit {

namespace {

constexpr const char* kRootVariable = "ZUVALON_ROOT";

std::string FolderName(std::string_view tag) {
  std::string name = std::string(tag) + "-" + std::to_string(platform::ProcessId());
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    name += std::string("-") + info->test_suite_name() + "-" + info->name();
  }
  // Parameterised tests carry '/' in their names.
  for (char& c : name) {
    // Left in, a '/' would split the name into nested folders; Suite/0 becomes Suite_0.
    if (c == '/') c = '_';
  }
  return name;
}

}  // namespace

ScratchRoot::ScratchRoot(std::string_view tag)
    : m_Path(std::filesystem::path(platform::CurrentModuleFolder()).parent_path() / "tmp" /
             FolderName(tag)) {
  std::error_code ec;
  std::filesystem::remove_all(m_Path, ec);
  // This call sets ec anew, so the check below speaks for the creation alone.
  std::filesystem::create_directories(m_Path, ec);
  EXPECT_FALSE(ec) << m_Path << ": " << ec.message();
}

ScratchRoot::~ScratchRoot() {
  if (m_KnownFolders) platform::SetKnownFolderRoot("");
  if (m_Environment) platform::SetEnv(kRootVariable, m_SavedRoot);
  std::error_code ec;
  std::filesystem::remove_all(m_Path, ec);
}

std::string ScratchRoot::str() const { return platform::NarrowPath(m_Path); }

void ScratchRoot::PointKnownFolders(const std::filesystem::path& sub) {
  platform::SetKnownFolderRoot(platform::NarrowPath(sub.empty() ? m_Path : m_Path / sub));
  m_KnownFolders = true;
}

void ScratchRoot::PointEnvironment() {
  // Only the first call saves the old value; a second would save this folder's own path and
  // restore that at the end.
  if (!m_Environment) m_SavedRoot = platform::GetEnv(kRootVariable);
  platform::SetEnv(kRootVariable, str());
  m_Environment = true;
}

}  // namespace testkit
