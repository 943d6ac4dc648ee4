/*
 * Answers the file, folder and device questions through the Windows API. Each call opens its own
 * handle and closes it before returning, so nothing is kept between calls.
 */
#include <windows.h>
#include <setupapi.h>
#include <shlwapi.h>

#include <cstdio>
#include <memory>

#include "setup/machine_system.h"

namespace setup {

bool MachineSystem::ListFiles(const std::wstring& pattern, std::vector<std::wstring>& names) {
  names.clear();
  WIN32_FIND_DATAW found{};
  HANDLE find = ::FindFirstFileW(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  // FindFirstFileW has already delivered the first name, so it is stored before the next is asked
  // for.
  do {
    names.emplace_back(found.cFileName);
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  return true;
}

bool MachineSystem::ReadFile(const std::wstring& path, std::string& bytes) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(::_wfopen(path.c_str(), L"rb"), &std::fclose);
  if (!file) return false;
  bytes.clear();
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) {
    bytes.append(chunk, n);
  }
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
  return std::ferror(file.get()) == 0;
}

bool MachineSystem::IsFolder(const std::wstring& path) {
  return ::PathIsDirectoryW(path.c_str()) != FALSE;
}

DeviceIdList MachineSystem::PresentDeviceIds() {
  DeviceIdList list;
  HDEVINFO devices = ::SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return list;
  list.obtained = true;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  for (DWORD index = 0;; ++index) {
    if (!::SetupDiEnumDeviceInfo(devices, index, &info)) {
      // Read at once, because the clean-up call below may change the last error.
      list.failed = ::GetLastError() != ERROR_NO_MORE_ITEMS;
      break;
    }
    DWORD size = 0;
    ::SetupDiGetDeviceInstanceIdW(devices, &info, nullptr, 0, &size);
    // The call above only asks for the length, terminator included.
    std::wstring id(size, L'\0');
    if (size == 0 || !::SetupDiGetDeviceInstanceIdW(devices, &info, id.data(), size, &size)) {
      // An unreadable id keeps its place as nullopt and the walk goes on.
      list.ids.emplace_back();
      continue;
    }
    id.resize(wcsnlen(id.c_str(), id.size()));
    list.ids.emplace_back(std::move(id));
  }
  ::SetupDiDestroyDeviceInfoList(devices);
  return list;
}

}  // namespace setup
