// The registry: keys, subkeys and typed values of the machine's and the
// current user's hives, in the 32-bit or 64-bit view. Used by the properties
// DLL's data layer and pages. On Windows this is the Win32 registry; on POSIX
// a small file-backed tree with the same rules, kept in the folder
// KnownFolder::RegistryStore (below the known-folder root that tests set).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegRoot { LocalMachine, CurrentUser };

// Native is the view of the calling program's own bitness. On POSIX the
// machine hive has one tree per view and the user hive one shared tree, as
// Windows shares HKCU\Software between the views.
enum class RegView { Native, Bits32, Bits64 };

// Read: query values and enumerate; Write: set and delete values, create
// and delete subkeys.
enum class RegAccess { Read, Write, ReadWrite };

// Value types, with the registry's own numbers; any other number is kept
// and copied as it is.
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;

// Limits of the Win32 registry, which the POSIX store enforces as well.
inline constexpr std::size_t kRegMaxKeyNameChars = 255;
inline constexpr std::size_t kRegMaxValueNameChars = 16383;
inline constexpr std::size_t kRegMaxDepth = 512;
// The POSIX store refuses larger values; Windows takes more.
inline constexpr std::size_t kRegMaxValueBytes = 1024 * 1024;

enum class RegStatus {
  Ok,
  NotFound,      // no such key or value (also a key deleted while open)
  NoMoreItems,   // an enumeration index past the end
  AccessDenied,  // the handle's access does not allow it; a key with subkeys cannot be deleted
  InvalidName,   // empty path component, NUL, a name too long, a tree too deep
  Damaged,       // the store cannot be read (POSIX: a damaged file, which stays as it is)
  Failed,        // anything else: the store cannot be written, no handle, no memory
};

// Text for traces and test messages.
const char* RegStatusText(RegStatus status);

struct RegValue {
  std::uint32_t type = kRegNone;
  std::vector<std::uint8_t> data;
};

// An open key. Paths are subkey names joined with '\'; names compare without
// regard to ASCII case; any other character (also '/' or "..") is part of
// the name. An empty path opens the same key again. Move-only; closes itself.
class RegKey {
 public:
  RegKey() noexcept;
  ~RegKey();
  RegKey(RegKey&& other) noexcept;
  RegKey& operator=(RegKey&& other) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Opens an existing key of a hive.
  static RegStatus Open(RegRoot root, std::string_view path, RegAccess access, RegKey& key,
                        RegView view = RegView::Native);
  // Opens a key, creating it and every missing key on its path; created
  // (when given) tells whether the key itself is new.
  static RegStatus Create(RegRoot root, std::string_view path, RegAccess access, RegKey& key,
                          bool* created = nullptr, RegView view = RegView::Native);

  bool IsOpen() const;
  void Close();
  // What a trace shows for the key: the handle's value on Windows, the
  // open key's own address elsewhere; 0 when closed.
  std::uint32_t TraceId() const;

  // The same below this key, in its view.
  RegStatus OpenSubKey(std::string_view path, RegAccess access, RegKey& key) const;
  RegStatus CreateSubKey(std::string_view path, RegAccess access, RegKey& key,
                         bool* created = nullptr) const;
  // Deletes a direct or deeper subkey that has no subkeys of its own
  // (AccessDenied while it has some). Needs no access right on this key.
  RegStatus DeleteSubKey(std::string_view path) const;

  // An empty name is the key's default value.
  RegStatus GetValue(std::string_view name, RegValue& value) const;
  RegStatus SetValue(std::string_view name, std::uint32_t type,
                     std::span<const std::uint8_t> data) const;
  RegStatus DeleteValue(std::string_view name) const;

  // Subkeys in the registry's order (by name, case ignored); values in no
  // promised order. NoMoreItems past the last one. Indexes shift when keys
  // or values are added or deleted meanwhile.
  RegStatus EnumSubKey(std::uint32_t index, std::string& name) const;
  RegStatus EnumValue(std::uint32_t index, std::string& name, RegValue& value) const;

  // What the handle holds on this platform; opaque to callers. Each
  // platform deletes it where its type is complete.
  struct Impl;
  struct ImplDeleter {
    void operator()(Impl* impl) const noexcept;
  };
  using ImplPtr = std::unique_ptr<Impl, ImplDeleter>;

 private:
  ImplPtr impl_;
};

// Tests only (POSIX): after this many more successful changes of the store,
// the next change fails with Failed (once; later ones succeed again); -1
// cancels it. Returns false (and does nothing) on Windows, whose registry
// cannot be made to fail this way.
bool SetRegistryWriteFailureForTest(int changesLeft);

}  // namespace platform
