/*
 * Settles the question in two stages. The existing XML files are judged one after the other until
 * one gives an answer; only when none does is the version read from the registry and taken apart.
 * An empty folder name, or a version that cannot be read or understood, gives true, the full path.
 */
#include "setup/full_path_check.h"

#include <algorithm>
#include <vector>

#include "setup/wide_text.h"

namespace setup {

namespace {

constexpr std::size_t kVersionParts = 4;
// The last version that needs the full path is V13 with update 1.3.
constexpr unsigned long kFirstUpdateWithoutFullPath = 2;
constexpr unsigned long kLastUpdateWithFullPath = 1;
constexpr unsigned long kFirstFixWithoutFullPath = 4;
// Leading digits beyond this saturate; only the comparisons above matter.
constexpr unsigned long kNumberCap = 1000000;

// Reading stops at the first character that is no digit: "4a" gives 4, an empty part 0.
unsigned long LeadingNumber(std::wstring_view text) {
  unsigned long n = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    // Capping at each step keeps the sum at 1000000 * 10 + 9 at most, which fits 32 bits however
    // many digits follow.
    n = std::min(kNumberCap, n * 10 + static_cast<unsigned long>(c - L'0'));
  }
  return n;
}

}  // namespace

Decision ScanLogDeviceFolder(SetupSystem& system, const std::wstring& folder) {
  std::vector<std::wstring> names;
  if (!system.ListFiles(folder + L"\\*.xml", names)) return Decision::Undecided;
  for (const std::wstring& name : names) {
    const Decision d = JudgeLogDeviceFile(system, folder + L"\\" + name);
    if (d != Decision::Undecided) return d;
  }
  return Decision::Undecided;
}

bool VersionNeedsFullPath(std::wstring_view version) {
  std::vector<std::wstring_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = version.find(L'.', start);
    // Empty parts are kept, so "V13.0.2." has four parts and its last one counts as 0.
    parts.push_back(version.substr(start, dot == std::wstring_view::npos ? dot : dot - start));
    if (dot == std::wstring_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != kVersionParts || parts[0] != L"V13") return true;
  const unsigned long update = LeadingNumber(parts[2]);
  const unsigned long fix = LeadingNumber(parts[3]);
  const bool knowsStackWithoutFolder =
      update >= kFirstUpdateWithoutFullPath ||
      (update == kLastUpdateWithFullPath && fix >= kFirstFixWithoutFullPath);
  return !knowsStackWithoutFolder;
}

bool VersionValueNeedsFullPath(const platform::RegValue& value) {
  if (value.type != platform::kRegSz || value.data.size() > kVersionValueBytes) return true;
  // Registry text may come without a terminator; then the whole data is the text.
  const auto end = std::find(value.data.begin(), value.data.end(), std::uint8_t{0});
  const std::string text(value.data.begin(), end);
  return VersionNeedsFullPath(WideFromNarrow(text.c_str()));
}

bool LogDeviceNeedsFullPath(SetupSystem& system, const std::wstring& folder) {
  if (folder.empty()) return true;
  const Decision d = ScanLogDeviceFolder(system, folder);
  if (d != Decision::Undecided) return d == Decision::FullPath;
  platform::RegValue value;
  if (!system.ReadVersionValue(value)) return true;
  return VersionValueNeedsFullPath(value);
}

}  // namespace setup
