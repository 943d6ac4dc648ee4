#include "platform/tapi.h"

namespace platform::tapi {

// There is no telephony API here: the library is always missing.
LibHandle OpenTapiLibrary() { return nullptr; }

void* FindTapiEntry(LibHandle, const char*) { return nullptr; }

void CloseTapiLibrary(LibHandle) {}

}  // namespace platform::tapi
