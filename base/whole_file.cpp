#include "base/whole_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace base {

std::string WholeFileTempName(const std::string& path) { return path + ".tmp"; }

bool WriteFileWhole(const std::string& path, const std::string& text) {
  const std::filesystem::path temp(WholeFileTempName(path));
  std::error_code ec;
  bool written = false;
  {
    // Text mode, as the XML library's own save writes: CR LF on Windows.
    std::ofstream out(temp, std::ios::out | std::ios::trunc);
    if (out) {
      out << text;
      out.flush();
      written = static_cast<bool>(out);
      out.close();
      written = written && !out.fail();
    }
  }
  if (written) std::filesystem::rename(temp, std::filesystem::path(path), ec);
  if (!written || ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace base
