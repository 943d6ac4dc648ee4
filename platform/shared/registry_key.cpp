// The parts of platform/registry.h that do not depend on the store behind it.
#include "platform/registry.h"

namespace platform {

// The switch has no default label, so a value outside the enumerators falls through to "?". The
// texts are string literals: the caller never frees them.
const char* RegStatusText(RegStatus status) {
  switch (status) {
    case RegStatus::Ok: return "ok";
    case RegStatus::NotFound: return "not found";
    case RegStatus::NoMoreItems: return "no more items";
    case RegStatus::AccessDenied: return "access denied";
    case RegStatus::InvalidName: return "invalid name";
    case RegStatus::Damaged: return "store damaged";
    case RegStatus::Failed: return "failed";
  }
  return "?";
}

RegKey::RegKey() noexcept = default;
RegKey::~RegKey() = default;
RegKey::RegKey(RegKey&& other) noexcept = default;
RegKey& RegKey::operator=(RegKey&& other) noexcept = default;

bool RegKey::IsOpen() const { return impl_ != nullptr; }
// Dropping impl_ makes IsOpen false. Closing a key that is not open does nothing.
void RegKey::Close() { impl_.reset(); }

}  // namespace platform
