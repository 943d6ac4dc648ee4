/*
 * Copies and deletes registry trees by recursion over open key handles. CopyRegKeyTree opens the
 * source before it creates the destination, fills it through CopyBelow, and on failure uses
 * DeleteTree to take back a destination it created. DeleteRegKeyTree checks the key name and goes
 * through the same DeleteTree, which empties the key with DeleteBelow before removing it from its
 * parent. The two public functions turn exceptions into 0, the same result as a failed step.
 */
#include "properties/records/reg_tree.h"

#include <string>

#include "platform/module.h"

namespace records {

namespace {

using platform::RegAccess;
using platform::RegKey;
using platform::RegStatus;

// The first failing step ends the copy and leaves what was written so far in place; undoing it is
// up to the caller. The rising index relies on the source's subkeys staying unchanged during the
// loop.
bool CopyBelow(const RegKey& source, const RegKey& destination) {
  std::string name;
  for (std::uint32_t i = 0;; ++i) {
    RegStatus rc = source.EnumSubKey(i, name);
    if (rc == RegStatus::NoMoreItems) break;
    if (rc != RegStatus::Ok) return false;
    RegKey from;
    RegKey to;
    if (source.OpenSubKey(name, RegAccess::Read, from) != RegStatus::Ok ||
        destination.CreateSubKey(name, RegAccess::ReadWrite, to) != RegStatus::Ok ||
        !CopyBelow(from, to)) {
      return false;
    }
  }
  platform::RegValue value;
  for (std::uint32_t i = 0;; ++i) {
    RegStatus rc = source.EnumValue(i, name, value);
    if (rc == RegStatus::NoMoreItems) break;
    if (rc != RegStatus::Ok || destination.SetValue(name, value.type, value.data) != RegStatus::Ok) {
      return false;
    }
  }
  return true;
}

// Deletes every subkey of the key, deepest first.
bool DeleteBelow(const RegKey& key) {
  std::string name;
  while (true) {
    // Index 0 every time, because each deletion moves the next subkey up. With A, B and C, a
    // rising index would delete A, then find C at index 1 and miss B.
    RegStatus rc = key.EnumSubKey(0, name);
    if (rc == RegStatus::NoMoreItems) return true;
    if (rc != RegStatus::Ok) return false;
    RegKey child;
    if (key.OpenSubKey(name, RegAccess::ReadWrite, child) != RegStatus::Ok || !DeleteBelow(child)) {
      return false;
    }
    // Windows removes a deleted key only once its last handle is closed, so the child's handle
    // goes first.
    child.Close();
    if (key.DeleteSubKey(name) != RegStatus::Ok) return false;
  }
}

int DeleteTree(platform::RegRoot root, const std::string& parent, const std::string& name) {
  const std::string path = parent.empty() ? name : parent + "\\" + name;
  RegKey key;
  RegStatus rc = RegKey::Open(root, path, RegAccess::ReadWrite, key);
  if (rc == RegStatus::NotFound) return 1;
  if (rc != RegStatus::Ok || !DeleteBelow(key)) return 0;
  key.Close();
  RegKey parentKey;
  if (RegKey::Open(root, parent, RegAccess::ReadWrite, parentKey) != RegStatus::Ok) return 0;
  rc = parentKey.DeleteSubKey(name);
  // NotFound here means the key vanished after it was emptied, which is the wanted outcome too.
  return (rc == RegStatus::Ok || rc == RegStatus::NotFound) ? 1 : 0;
}

}  // namespace

int CopyRegKeyTree(platform::RegRoot sourceRoot, const char* sourcePath,
                   platform::RegRoot destinationRoot, const char* destinationPath) {
  if (sourcePath == nullptr || destinationPath == nullptr || destinationPath[0] == '\0') return 0;
  try {
    RegKey source;
    if (RegKey::Open(sourceRoot, sourcePath, RegAccess::Read, source) != RegStatus::Ok) return 0;
    RegKey destination;
    bool created = false;
    if (RegKey::Create(destinationRoot, destinationPath, RegAccess::ReadWrite, destination,
                       &created) != RegStatus::Ok) {
      return 0;
    }
    if (CopyBelow(source, destination)) return 1;
    destination.Close();
    if (created) {
      const std::string path = destinationPath;
      // Splits the path into parent and last name: "Software\A\B" is cut at 10 into "Software\A"
      // and "B". Only the last key is deleted; those above it stay.
      const std::size_t cut = platform::FindLastPathChar(path, "\\");
      if (cut == std::string::npos) {
        DeleteTree(destinationRoot, "", path);
      } else {
        DeleteTree(destinationRoot, path.substr(0, cut), path.substr(cut + 1));
      }
    }
    return 0;
  } catch (...) {
    return 0;
  }
}

int DeleteRegKeyTree(platform::RegRoot root, const char* parentPath, const char* keyName) {
  // A key name with '\' (or an empty one) would name another key than the
  // one below the parent: the parent itself, or one deeper down. Searched in
  // whole characters: the trail byte 0x5C of a double-byte character is none.
  if (keyName == nullptr || keyName[0] == '\0' || platform::FindPathChar(keyName, "\\") != std::string::npos)
    return 0;
  try {
    return DeleteTree(root, parentPath == nullptr ? std::string() : std::string(parentPath), keyName);
  } catch (...) {
    return 0;
  }
}

}  // namespace records
