#include "tests/support/display_wait.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/support/eventually.h"

namespace wxtest {
namespace {

// How long the wait rests between two connection attempts.
constexpr std::chrono::milliseconds kDisplayRetry{50};

}  // namespace

void* OpenDisplayWithin(std::chrono::milliseconds limit, std::string* reason) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    *reason = "DISPLAY is not set";
    return nullptr;
  }
  // An X server that resets when its last client leaves refuses or drops
  // the connections made meanwhile; one more attempt then succeeds.
  Display* display = nullptr;
  int lastErrno = 0;
  int attempts = 0;
  testkit::Eventually(
      [&] {
        ++attempts;
        errno = 0;
        display = XOpenDisplay(name);
        if (display == nullptr) lastErrno = errno;
        return display != nullptr;
      },
      limit, kDisplayRetry);
  if (display == nullptr) {
    *reason = std::string("DISPLAY=") + name + " accepted no connection in " +
              std::to_string(attempts) + " attempts over " + std::to_string(limit.count()) +
              " ms" + (lastErrno != 0 ? std::string(" (last: ") + std::strerror(lastErrno) + ")"
                                      : std::string());
  }
  return display;
}

void CloseDisplay(void* display) {
  if (display != nullptr) XCloseDisplay(static_cast<Display*>(display));
}

}  // namespace wxtest
