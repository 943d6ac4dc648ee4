/*
 * Builds the full paths at which a board driver may lie and loads the first that works, and
 * measures and joins the piece lists that the board layers send. PiecesLength has to accept a list
 * before CopyPieces runs on it, since the copy checks neither the pointers nor the room.
 */
#include "comm/layers/board_driver.h"

#include <cstring>
#include <mutex>

#include "platform/known_folders.h"
#include "platform/module.h"

namespace comm {

namespace {

// Guards g_testFolder, which may be set on one thread while another builds the paths.
std::mutex g_folderLock;
std::string g_testFolder;

}  // namespace

void SetBoardDriverFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lk(g_folderLock);
  g_testFolder = folder;
}

std::vector<std::string> BoardDriverPaths(const char* baseName) {
  const std::string file = platform::SharedLibraryFileName(baseName);
  std::vector<std::string> paths;
  {
    std::lock_guard<std::mutex> lk(g_folderLock);
    if (!g_testFolder.empty()) {
      paths.push_back(platform::JoinPath(g_testFolder, file));
      return paths;
    }
  }
  // Without a folder there is no full path: a bare name would go through the
  // search path and could load a library planted in the current folder.
  for (platform::KnownFolder f : {platform::KnownFolder::ModuleFolder,
                                  platform::KnownFolder::SystemFolder}) {
    const std::string folder = platform::GetKnownFolder(f);
    // A folder that cannot be determined is left out, so the list can be empty; LoadBoardDriver
    // then returns null.
    if (!folder.empty()) paths.push_back(platform::JoinPath(folder, file));
  }
  return paths;
}

// An empty list is sound even with null data and gives 0. The sum has 64 bits because two pieces
// of 0x7FFFFFFF bytes already make 4294967294, too much for 32 signed bits.
std::int64_t PiecesLength(const void* data, std::int32_t count) {
  if (count < 0 || (data == nullptr && count > 0)) return -1;
  const auto* pieces = static_cast<const SendPiece*>(data);
  std::int64_t total = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    // A piece of length 0 may have a null pointer; CopyPieces skips it.
    if (pieces[i].length < 0 || (pieces[i].length > 0 && pieces[i].data == nullptr)) return -1;
    total += pieces[i].length;
  }
  return total;
}

void CopyPieces(const void* data, std::int32_t count, std::uint8_t* out) {
  const auto* pieces = static_cast<const SendPiece*>(data);
  for (std::int32_t i = 0; i < count; ++i) {
    if (pieces[i].length <= 0) continue;
    std::memcpy(out, pieces[i].data, static_cast<std::size_t>(pieces[i].length));
    out += pieces[i].length;
  }
}

// On success the caller owns the handle; on failure *loadedFrom keeps its old value.
platform::LibHandle LoadBoardDriver(const char* baseName, std::string* loadedFrom) {
  for (const std::string& path : BoardDriverPaths(baseName)) {
    if (platform::LibHandle lib = platform::LoadLibraryByPath(path)) {
      if (loadedFrom != nullptr) *loadedFrom = path;
      return lib;
    }
  }
  return nullptr;
}

}  // namespace comm
