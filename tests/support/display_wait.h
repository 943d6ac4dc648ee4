// The display check of the GUI test programs: the test kit's main holds a
// connection to the X display while the toolkit starts.
#pragma once

#include <chrono>
#include <string>

namespace wxtest {

// How long a test program waits for its display to accept a connection.
inline constexpr std::chrono::milliseconds kDisplayWait{20000};

// Opens a connection to $DISPLAY, trying again until the server accepts one
// or limit has passed. Answers the connection (an X Display*, to be passed
// to CloseDisplay) or nullptr with the reason in *reason.
void* OpenDisplayWithin(std::chrono::milliseconds limit, std::string* reason);

// Closes a connection that OpenDisplayWithin answered; nullptr is ignored.
void CloseDisplay(void* display);

}  // namespace wxtest
