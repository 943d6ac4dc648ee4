#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/narrow_text.h"
#include "setup/machine_system.h"
#include "setup/wide_text.h"

namespace setup {

namespace {

// The rules build Windows paths; here either separator names a folder.
std::filesystem::path PosixPath(const std::wstring& path) {
  std::string narrow = NarrowFromWide(path);
  std::replace(narrow.begin(), narrow.end(), '\\', '/');
  return std::filesystem::path(narrow);
}

// The pattern's file part: "*" then a suffix, which the names must end with
// (case ignored, as the Windows finder matches).
bool MatchesPattern(const std::wstring& name, std::wstring_view mask) {
  if (mask.empty() || mask[0] != L'*') return EqualIgnoringAsciiCase(name, mask);
  const std::wstring_view suffix = mask.substr(1);
  return name.size() >= suffix.size() &&
         EqualIgnoringAsciiCase(std::wstring_view(name).substr(name.size() - suffix.size()), suffix);
}

}  // namespace

bool MachineSystem::ListFiles(const std::wstring& pattern, std::vector<std::wstring>& names) {
  names.clear();
  const std::size_t cut = pattern.find_last_of(L"\\/");
  const std::wstring folder = cut == std::wstring::npos ? L"." : pattern.substr(0, cut + 1);
  const std::wstring mask = cut == std::wstring::npos ? pattern : pattern.substr(cut + 1);
  std::error_code ec;
  std::filesystem::directory_iterator it(PosixPath(folder), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::wstring name = WideFromNarrow(platform::NarrowPath(it->path().filename()).c_str());
    if (!name.empty() && MatchesPattern(name, mask)) names.push_back(name);
  }
  return !names.empty();
}

bool MachineSystem::ReadFile(const std::wstring& path, std::string& bytes) {
  std::ifstream in(PosixPath(path), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool MachineSystem::IsFolder(const std::wstring& path) {
  std::error_code ec;
  return std::filesystem::is_directory(PosixPath(path), ec);
}

// No device installation services here: no list.
DeviceIdList MachineSystem::PresentDeviceIds() { return DeviceIdList{}; }

}  // namespace setup
