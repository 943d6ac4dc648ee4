/*
 * Wraps registry keys: opening, creating, reading, writing, listing and deleting. A RegKey owns
 * one open handle through its Impl, and OpenBelow fills it for predefined roots and for subkeys
 * alike. Each key remembers its 32-bit or 64-bit view, so that work on its subkeys stays in the
 * same view. Windows error codes come back as RegStatus, and exceptions caught around the calls
 * become Failed.
 */
#include "platform/registry.h"

#include <windows.h>

#include "../shared/registry_path.h"

namespace platform {

namespace {

// Native adds no flag, which leaves Windows to use the view that matches the process's own
// bitness.
REGSAM ViewFlag(RegView view) {
  switch (view) {
    case RegView::Bits32: return KEY_WOW64_32KEY;
    case RegView::Bits64: return KEY_WOW64_64KEY;
    case RegView::Native: break;
  }
  return 0;
}

REGSAM AccessMask(RegAccess access) {
  switch (access) {
    case RegAccess::Read: return KEY_READ;
    case RegAccess::Write: return KEY_WRITE;
    case RegAccess::ReadWrite: return KEY_READ | KEY_WRITE;
  }
  return KEY_READ;
}

HKEY RootKey(RegRoot root) {
  return root == RegRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// ERROR_KEY_DELETED arises when a handle is still open but its key has since been deleted, so it
// is reported like a missing key.
RegStatus FromError(LONG rc) {
  switch (rc) {
    case ERROR_SUCCESS: return RegStatus::Ok;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_KEY_DELETED: return RegStatus::NotFound;
    case ERROR_NO_MORE_ITEMS: return RegStatus::NoMoreItems;
    case ERROR_ACCESS_DENIED: return RegStatus::AccessDenied;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BADKEY: return RegStatus::InvalidName;
    case ERROR_BADDB:
    case ERROR_REGISTRY_CORRUPT:
    case ERROR_REGISTRY_IO_FAILED: return RegStatus::Damaged;
    default: return RegStatus::Failed;
  }
}

// A path checked by the same rules as on POSIX, so that both platforms
// refuse the same names.
bool ValidPath(std::string_view path) {
  std::vector<std::string> names;
  return regpath::SplitPath(path, names);
}

}  // namespace

// Owns the handle and closes it on destruction. The view is stored as an access flag because every
// later open or delete below this key has to pass it again.
struct RegKey::Impl {
  HKEY key = nullptr;
  REGSAM view = 0;
  ~Impl() {
    if (key != nullptr) RegCloseKey(key);
  }
};

// Impl is complete at this point, so the delete runs its destructor and closes the handle.
void RegKey::ImplDeleter::operator()(Impl* impl) const noexcept { delete impl; }

namespace {

// Opens or creates the key at path below parent. out is assigned only on success, and created is
// cleared first so that it holds a definite value on every failure too.
RegStatus OpenBelow(HKEY parent, REGSAM view, std::string_view path, RegAccess access, bool create,
                    bool* created, RegKey::ImplPtr& out) {
  if (created != nullptr) *created = false;
  if (!ValidPath(path)) return RegStatus::InvalidName;
  // A string_view need not end in a null character, which the API requires, hence the copy.
  const std::string subKey(path);
  HKEY key = nullptr;
  LONG rc;
  if (create) {
    DWORD disposition = 0;
    rc = RegCreateKeyExA(parent, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         AccessMask(access) | view, nullptr, &key, &disposition);
    // RegCreateKeyExA also succeeds by opening a key that already exists; only the disposition
    // tells which happened.
    if (rc == ERROR_SUCCESS && created != nullptr) {
      *created = disposition == REG_CREATED_NEW_KEY;
    }
  } else {
    rc = RegOpenKeyExA(parent, subKey.c_str(), 0, AccessMask(access) | view, &key);
  }
  if (rc != ERROR_SUCCESS) return FromError(rc);
  RegKey::ImplPtr impl(new RegKey::Impl);
  impl->key = key;
  impl->view = view;
  out = std::move(impl);
  return RegStatus::Ok;
}

}  // namespace

RegStatus RegKey::Open(RegRoot root, std::string_view path, RegAccess access, RegKey& key,
                       RegView view) {
  // OpenBelow leaves key.impl_ alone on failure, so the old key is closed beforehand rather than
  // left to pass for the new one.
  key.Close();
  try {
    return OpenBelow(RootKey(root), ViewFlag(view), path, access, false, nullptr, key.impl_);
  } catch (...) {
    return RegStatus::Failed;
  }
}

RegStatus RegKey::Create(RegRoot root, std::string_view path, RegAccess access, RegKey& key,
                         bool* created, RegView view) {
  key.Close();
  try {
    return OpenBelow(RootKey(root), ViewFlag(view), path, access, true, created, key.impl_);
  } catch (...) {
    return RegStatus::Failed;
  }
}

std::uint32_t RegKey::TraceId() const {
  // Keeps the low 32 bits of the handle value, or 0 without an open key. Windows reuses handle
  // values, so the number identifies a key only while that key is open.
  return impl_ != nullptr ? static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(impl_->key)) : 0;
}

RegStatus RegKey::OpenSubKey(std::string_view path, RegAccess access, RegKey& key) const {
  if (!impl_) return RegStatus::Failed;
  try {
    // Opened into a local because key may be this very object, whose handle must stay open until
    // OpenBelow has used it. The move then replaces the key's old handle, or clears it if the open
    // failed.
    ImplPtr opened;
    RegStatus rc = OpenBelow(impl_->key, impl_->view, path, access, false, nullptr, opened);
    key.impl_ = std::move(opened);
    return rc;
  } catch (...) {
    return RegStatus::Failed;
  }
}

RegStatus RegKey::CreateSubKey(std::string_view path, RegAccess access, RegKey& key,
                               bool* created) const {
  if (!impl_) return RegStatus::Failed;
  try {
    // As in OpenSubKey, the local keeps the parent handle open when key is this object.
    ImplPtr opened;
    RegStatus rc = OpenBelow(impl_->key, impl_->view, path, access, true, created, opened);
    key.impl_ = std::move(opened);
    return rc;
  } catch (...) {
    return RegStatus::Failed;
  }
}

RegStatus RegKey::DeleteSubKey(std::string_view path) const {
  if (!impl_) return RegStatus::Failed;
  // An empty path would name this key itself, not a subkey.
  if (path.empty() || !ValidPath(path)) return RegStatus::InvalidName;
  try {
    // The API deletes a single key and fails if that key still has subkeys, so a tree has to be
    // deleted from its leaves upwards.
    return FromError(RegDeleteKeyExA(impl_->key, std::string(path).c_str(), impl_->view, 0));
  } catch (...) {
    return RegStatus::Failed;
  }
}

RegStatus RegKey::GetValue(std::string_view name, RegValue& value) const {
  if (!impl_) return RegStatus::Failed;
  if (!regpath::ValidValueName(name)) return RegStatus::InvalidName;
  try {
    const std::string valueName(name);
    std::vector<std::uint8_t> data(256);
    // When the buffer is too small the API returns the needed size: a 300-byte value fails against
    // the first 256 bytes, then fits in the second round. The limit of eight keeps a value that
    // grows constantly from holding the loop forever.
    for (int attempt = 0; attempt < 8; ++attempt) {
      DWORD type = 0;
      DWORD size = static_cast<DWORD>(data.size());
      LONG rc = RegQueryValueExA(impl_->key, valueName.c_str(), nullptr, &type, data.data(), &size);
      if (rc == ERROR_MORE_DATA) {
        // Another writer may grow the value between the calls: try again.
        data.resize(size);
        continue;
      }
      if (rc != ERROR_SUCCESS) return FromError(rc);
      // Cuts the buffer to the bytes really stored, so a REG_DWORD yields 4. String data stays
      // raw, with or without a terminator, just as it was written.
      data.resize(size);
      value.type = type;
      value.data = std::move(data);
      return RegStatus::Ok;
    }
    return RegStatus::Failed;
  } catch (...) {
    return RegStatus::Failed;
  }
}

RegStatus RegKey::SetValue(std::string_view name, std::uint32_t type,
                           std::span<const std::uint8_t> data) const {
  if (!impl_) return RegStatus::Failed;
  if (!regpath::ValidValueName(name)) return RegStatus::InvalidName;
  // The API takes the size as a DWORD; a larger one would be cut short by the cast below.
  if (data.size() > MAXDWORD) return RegStatus::Failed;
  try {
    return FromError(RegSetValueExA(impl_->key, std::string(name).c_str(), 0, type,
                                    data.empty() ? nullptr : data.data(),
                                    static_cast<DWORD>(data.size())));
  } catch (...) {
    return RegStatus::Failed;
  }
}

RegStatus RegKey::DeleteValue(std::string_view name) const {
  if (!impl_) return RegStatus::Failed;
  if (!regpath::ValidValueName(name)) return RegStatus::InvalidName;
  try {
    return FromError(RegDeleteValueA(impl_->key, std::string(name).c_str()));
  } catch (...) {
    return RegStatus::Failed;
  }
}

// Indexes start at 0 and run until NoMoreItems. Adding or deleting subkeys during a walk can shift
// them, so that names are skipped or repeated.
RegStatus RegKey::EnumSubKey(std::uint32_t index, std::string& name) const {
  if (!impl_) return RegStatus::Failed;
  try {
    char buffer[kRegMaxKeyNameChars + 1] = {};
    // Goes in as the buffer's room including the terminator and comes back without it: a subkey
    // named "Run" gives 3.
    DWORD length = sizeof buffer;
    LONG rc = RegEnumKeyExA(impl_->key, index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) return FromError(rc);
    name.assign(buffer, length);
    return RegStatus::Ok;
  } catch (...) {
    return RegStatus::Failed;
  }
}

// Sizes its buffers by the longest name and the largest data in the key, so one read normally
// suffices for any index. name and value change only on success.
RegStatus RegKey::EnumValue(std::uint32_t index, std::string& name, RegValue& value) const {
  if (!impl_) return RegStatus::Failed;
  try {
    DWORD maxName = 0;
    DWORD maxData = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
      LONG rc = RegQueryInfoKeyA(impl_->key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, &maxName, &maxData, nullptr, nullptr);
      if (rc != ERROR_SUCCESS) return FromError(rc);
      // maxName leaves out the terminator, so a longest name of 10 needs 11 characters. The extra
      // data byte keeps that buffer from being empty when the key's values hold no data.
      std::string nameBuffer(static_cast<std::size_t>(maxName) + 1, '\0');
      std::vector<std::uint8_t> data(static_cast<std::size_t>(maxData) + 1);
      DWORD nameLength = static_cast<DWORD>(nameBuffer.size());
      DWORD dataLength = static_cast<DWORD>(data.size());
      DWORD type = 0;
      rc = RegEnumValueA(impl_->key, index, nameBuffer.data(), &nameLength, nullptr, &type,
                         data.data(), &dataLength);
      // A value that grew since the sizes were taken: take them again.
      if (rc == ERROR_MORE_DATA) continue;
      if (rc != ERROR_SUCCESS) return FromError(rc);
      name.assign(nameBuffer.data(), nameLength);
      data.resize(dataLength);
      value.type = type;
      value.data = std::move(data);
      return RegStatus::Ok;
    }
    return RegStatus::Failed;
  } catch (...) {
    return RegStatus::Failed;
  }
}

// Injects no failure on this platform and returns false whatever the argument.
bool SetRegistryWriteFailureForTest(int) { return false; }

}  // namespace platform
