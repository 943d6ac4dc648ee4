#include "platform/debug_file.h"

#include <windows.h>

#include <cstdint>
#include <mutex>

#include "platform/known_folders.h"
#include "platform/module.h"

namespace platform {

namespace {

// Keeps the size check and the write of one record together for the threads
// of this process, so that they cannot jointly pass the cap.
std::mutex g_appendMutex;

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// A plain name: no folder part, and no ':' that would name a stream of
// another file.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("\\/:\0", 4)) == std::string::npos;
}

bool WriteAll(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    DWORD written = 0;
    if (!::WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) ||
        written == 0)
      return false;
    data.remove_prefix(written);
  }
  return true;
}

bool Append(const std::string& fileName, std::string_view record) {
  if (!IsPlainFileName(fileName) || record.size() > kDebugFileCap) return false;
  const std::string folder = GetKnownFolder(KnownFolder::DebugLog);
  const DWORD attributes = ::GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return false;

  std::lock_guard<std::mutex> lock(g_appendMutex);
  // Append-only access makes every write land at the end of the file;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target,
  // so that it is recognised and refused below. A missing folder makes the
  // open fail: it is never created.
  Handle file(::CreateFileA(JoinPath(folder, fileName).c_str(),
                            FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return false;
  // Device names ("NUL", "COM1") open a device, not a file on disk.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return false;
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
    return false;
  const std::uint64_t size =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > kDebugFileCap - record.size()) return false;
  return WriteAll(file.get(), record);
}

}  // namespace

bool AppendDebugFile(const std::string& fileName, std::string_view record) {
  try {
    return Append(fileName, record);
  } catch (...) {
    return false;
  }
}

LocalTime NowLocal() {
  SYSTEMTIME st{};
  ::GetLocalTime(&st);
  return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                   st.wMilliseconds};
}

}  // namespace platform
