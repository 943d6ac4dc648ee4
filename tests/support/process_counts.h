// Test kit: what the test process holds, counted where the system shows it
// (/proc natively and under wine): threads and open descriptors, for the
// tests that check open/close rounds leave nothing behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <system_error>

#include "tests/support/eventually.h"

namespace testkit {

// Entries of a /proc folder of this process, -1 where there is none.
inline int ProcEntries(const char* path) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return -1;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator(path, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return ec ? -1 : n;
}

// Whether the count under path comes down to limit within a while. Under
// wine on a loaded machine, closed sockets and ended threads give their
// descriptors back seconds later; a leak never comes down.
inline bool SettlesAtOrBelow(const char* path, int limit) {
  return Eventually([&] { return ProcEntries(path) <= limit; }, std::chrono::seconds(20),
                    std::chrono::milliseconds(20));
}

}  // namespace testkit
