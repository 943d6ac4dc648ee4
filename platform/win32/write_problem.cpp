#include "platform/write_problem.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/module.h"

namespace platform {
namespace {

// What a probe writes: a device file or a settings file is smaller.
constexpr DWORD kProbeBytes = 64 * 1024;

std::string FolderOf(const std::string& path) {
  // Whole characters: a trail byte 0x5C of a double-byte character is no
  // separator.
  const std::size_t slash = FindLastPathChar(path, "\\/");
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 2 && path[1] == ':' ? 3 : slash);
}

// The system's text of the error, in the system's language, as UTF-8.
std::string ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' '))
    wide.pop_back();
  if (wide.empty()) return "error " + std::to_string(error);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), bytes,
                        nullptr, nullptr);
  return utf8;
}

// A file made new beside the target and written, removed when closed; the
// error that stopped it, 0 when none did.
DWORD ProbeFolder(const std::string& folder) {
  const std::string probe =
      folder + "\\.zuv-write-probe-" + std::to_string(GetCurrentProcessId());
  HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS ? 0 : error;
  }
  const std::vector<char> bytes(kProbeBytes, '\0');
  DWORD written = 0;
  DWORD error = 0;
  if (!WriteFile(h, bytes.data(), kProbeBytes, &written, nullptr) || written != kProbeBytes ||
      !FlushFileBuffers(h))
    error = GetLastError() != 0 ? GetLastError() : ERROR_DISK_FULL;
  CloseHandle(h);
  return error;
}

}  // namespace

std::string WriteProblem(const std::string& path) {
  const std::string folder = FolderOf(path);
  const DWORD folderAttributes = GetFileAttributesA(folder.c_str());
  if (folderAttributes == INVALID_FILE_ATTRIBUTES) return ErrorText(GetLastError());
  if ((folderAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ErrorText(ERROR_DIRECTORY);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ErrorText(ERROR_ACCESS_DENIED);
    // Opened as the save's move replaces it (write and delete), sharing
    // everything: another program holding it without sharing is found.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return ErrorText(GetLastError());
    CloseHandle(h);
  }
  if (const DWORD error = ProbeFolder(folder); error != 0) return ErrorText(error);
  ULARGE_INTEGER available{};
  if (GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr) &&
      available.QuadPart < kProbeBytes)
    return ErrorText(ERROR_DISK_FULL);
  return std::string();
}

}  // namespace platform
