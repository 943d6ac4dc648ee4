// The bounded poll of the tests: waits for a condition that another thread
// or process brings about, where there is no event to wait on.
#pragma once

#include <chrono>
#include <thread>

namespace testkit {

// The bound of waits that should succeed.
inline constexpr std::chrono::milliseconds kEventuallyTimeout{5000};
// How long a poll rests between two looks.
inline constexpr std::chrono::milliseconds kEventuallyStep{1};

// Polls pred until it holds or timeout has passed; answers whether it held.
// pred is asked once more at the end, so a slow poll never misses it.
template <typename Pred>
bool Eventually(Pred&& pred, std::chrono::milliseconds timeout = kEventuallyTimeout,
                std::chrono::milliseconds step = kEventuallyStep) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return static_cast<bool>(pred());
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace testkit
