// The binding of entry tables, the same over both loaders.
#include "platform/dynlib.h"

namespace platform {

bool BindAll(LibHandle lib, std::span<const Binding> table, const char** missing,
             EntryFinder find) {
  if (missing != nullptr) *missing = nullptr;
  // A null library or finder skips every lookup and leaves missing null; a failed lookup puts the
  // entry's name there.
  bool complete = lib != nullptr && find != nullptr;
  for (const Binding& b : table) {
    if (!complete) break;
    void* address = find(lib, b.Name());
    if (address == nullptr) {
      if (missing != nullptr) *missing = b.Name();
      complete = false;
      break;
    }
    b.Store(address);
  }
  if (!complete) {
    // Also clears slots stored before the failure, so no half-bound table remains.
    for (const Binding& b : table) b.Store(nullptr);
  }
  return complete;
}

}  // namespace platform
