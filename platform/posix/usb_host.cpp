#include "platform/usb_host.h"

namespace platform::usb {

// No USB adapter driver exists here: only a simulated adapter serves.
Host* SystemHost() { return nullptr; }

}  // namespace platform::usb
