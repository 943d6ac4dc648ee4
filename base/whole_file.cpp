#include "base/whole_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/narrow_text.h"
#include "platform/new_file.h"

namespace base {
namespace {

struct TempFile {
  std::string path;
  std::FILE* file = nullptr;
};

// The temporary file, made new: "<file>.tmp" when that name is free (it is
// not when something was planted there, or an earlier save was cut off),
// else "<file>.tmp" and a random number.
TempFile MakeTempFile(const std::string& path, platform::NewFileAccess access) {
  // Text mode, as the XML library's own save writes: CR LF on Windows.
  TempFile temp{path + ".tmp", nullptr};
  temp.file = platform::CreateNewFile(temp.path, access, platform::NewFileMode::Text);
  if (temp.file != nullptr) return temp;
  temp.file = platform::CreateRandomlyNamedFile(path + ".tmp", "", &temp.path, access,
                                                platform::NewFileMode::Text);
  return temp;
}

}  // namespace

bool WriteFileWhole(const std::string& path, const std::string& text,
                    platform::NewFileAccess access) {
  TempFile temp = MakeTempFile(path, access);
  if (temp.file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), temp.file) == text.size() &&
                       std::fflush(temp.file) == 0 && std::ferror(temp.file) == 0;
  const bool closed = std::fclose(temp.file) == 0;
  const std::filesystem::path from = platform::PathFromNarrow(temp.path);
  std::error_code ec;
  if (written && closed) std::filesystem::rename(from, platform::PathFromNarrow(path), ec);
  if (!written || !closed || ec) {
    // Only the file this save made: it was made new under its name.
    std::filesystem::remove(from, ec);
    return false;
  }
  return true;
}

}  // namespace base
