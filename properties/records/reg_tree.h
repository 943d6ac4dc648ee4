// Copying and deleting whole registry trees, for the logical-device
// bookkeeping of the properties DLL (default logical devices copied into the
// configured ones, configured ones removed with their subkeys).
#pragma once

#include "platform/registry.h"

namespace records {

// Copies the source key with every subkey (recursively, before the values)
// and every value (name, type and data unchanged) to the destination path,
// creating it as needed. 1 when all of it was copied. 0 when the source
// cannot be opened (nothing is created) or any step fails; then a
// destination that this call created is deleted again, while one that
// existed before is left as it is, with what was copied into it.
int CopyRegKeyTree(platform::RegRoot sourceRoot, const char* sourcePath,
                   platform::RegRoot destinationRoot, const char* destinationPath);

// Deletes the key parentPath\keyName (keyName alone for a null or empty
// parent) with all its subkeys, deepest first. 1 when it is gone afterwards
// (also when it never existed); 0 for a null or empty key name, a key name
// that is not one name (holds '\'), a key that cannot be opened for another
// reason, or a key that cannot be deleted.
int DeleteRegKeyTree(platform::RegRoot root, const char* parentPath, const char* keyName);

}  // namespace records
