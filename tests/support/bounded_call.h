// A call that may hang, run on a thread of its own and waited for no longer
// than a limit, so that a test reports the hang instead of hanging itself.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace testkit {

// The call's answer, or none when it did not return within limit; the thread
// is then left to itself, so that the test program still ends.
template <typename T>
std::optional<T> Within(std::chrono::milliseconds limit, std::function<T()> call) {
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(call));
  std::future<T> answer = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (answer.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

}  // namespace testkit
