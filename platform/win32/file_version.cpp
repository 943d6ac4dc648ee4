/*
 * Reads the four-part version from a file's version resource; there is no value when the resource
 * is missing or cannot be read.
 */
#include "platform/file_version.h"

#include <windows.h>

#include <vector>

namespace platform {

std::optional<std::array<std::uint16_t, 4>> FixedFileVersion(const std::string& path) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) return std::nullopt;
  std::vector<std::uint8_t> data(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return std::nullopt;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) ||
      info == nullptr || length < sizeof(VS_FIXEDFILEINFO))
    return std::nullopt;
  // Each field packs two parts, high word first: 0x00010002 and 0x00030004 give 1, 2, 3, 4. The
  // parts are copied, as info points into data.
  return std::array<std::uint16_t, 4>{
      static_cast<std::uint16_t>(HIWORD(info->dwFileVersionMS)),
      static_cast<std::uint16_t>(LOWORD(info->dwFileVersionMS)),
      static_cast<std::uint16_t>(HIWORD(info->dwFileVersionLS)),
      static_cast<std::uint16_t>(LOWORD(info->dwFileVersionLS))};
}

}  // namespace platform
