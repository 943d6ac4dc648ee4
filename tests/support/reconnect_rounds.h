// Test kit: how many rounds the reconnect tests run.
#pragma once

#include <cstdlib>

namespace testkit {

// The setting ZUV_RECONNECT_ROUNDS when given (the full run: 100), else the
// default, kept small as each round waits for a silent station's bound.
inline int ReconnectRounds(int fallback) {
  const char* v = std::getenv("ZUV_RECONNECT_ROUNDS");
  const int n = v != nullptr ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

}  // namespace testkit
