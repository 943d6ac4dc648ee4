// Where the server program reaches the USB adapter: the system's USB access
// in the shipped program, the simulated adapter in its test build. The
// program calls both once, around the server's life.
#pragma once

namespace usbsvr {

// False when the backend cannot be set up; the program then ends as if the
// server could not start.
bool UseAdapterBackend();
void DropAdapterBackend();

}  // namespace usbsvr
