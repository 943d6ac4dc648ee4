// The scratch folder of a test: fresh below the build tree
// (<build>/tmp/<tag>-<pid>[-<suite>-<test>]) and removed again at its end.
// Pointed at, it is the root of the known folders (and with them of the
// registry stand-in) on POSIX, for this process or for the modules it loads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace testkit {

class ScratchRoot {
 public:
  // Named after the running test, where there is one (not in a suite's
  // SetUpTestSuite).
  explicit ScratchRoot(std::string_view tag);
  // Undoes what the Point calls set, then removes the folder.
  ~ScratchRoot();
  ScratchRoot(const ScratchRoot&) = delete;
  ScratchRoot& operator=(const ScratchRoot&) = delete;

  const std::filesystem::path& path() const { return m_Path; }
  // The folder's narrow form, for the calls that take narrow paths.
  std::string str() const;

  // POSIX: the known folders lie below path()/sub (path() itself when sub is
  // empty) until the end. No effect on Windows, where they are the system's.
  void PointKnownFolders(const std::filesystem::path& sub = {});
  // Sets ZUVALON_ROOT to path() until the end, for the modules that carry
  // their own platform layer and read the root from the environment.
  void PointEnvironment();

 private:
  std::filesystem::path m_Path;
  bool m_KnownFolders = false;
  bool m_Environment = false;
  std::optional<std::string> m_SavedRoot;
};

}  // namespace testkit
