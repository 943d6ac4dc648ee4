// The shipped program's backend: the system's USB access, which the device
// access uses unless told otherwise.
#include "usbserver/program/adapter_backend.h"

namespace usbsvr {

bool UseAdapterBackend() { return true; }
void DropAdapterBackend() {}

}  // namespace usbsvr
