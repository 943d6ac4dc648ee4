// A call that may hang, run on a thread of its own and waited for no longer
// than a limit, so that a test reports the hang instead of hanging itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace testkit {

// The call's answer, or none when it did not return within limit; the thread
// is then left to itself, so that the test program still ends. The answer
// is handed over under a plain mutex: the MinGW runtime's std::future sets
// its value through std::call_once and emulated thread-local storage, and a
// thread was seen spinning there for good after the call had returned.
template <typename T>
std::optional<T> Within(std::chrono::milliseconds limit, std::function<T()> call) {
  struct Shared {
    std::mutex lock;
    std::condition_variable done;
    std::optional<T> answer;
    std::exception_ptr failure;
    bool finished = false;
  };
  auto shared = std::make_shared<Shared>();
  std::thread worker([shared, call = std::move(call)] {
    std::optional<T> answer;
    std::exception_ptr failure;
    try {
      answer.emplace(call());
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> hold(shared->lock);
    shared->answer = std::move(answer);
    shared->failure = failure;
    shared->finished = true;
    shared->done.notify_all();
  });
  std::unique_lock<std::mutex> hold(shared->lock);
  const bool finished = shared->done.wait_for(hold, limit, [&] { return shared->finished; });
  hold.unlock();
  if (!finished) {
    worker.detach();
    return std::nullopt;
  }
  // The thread has nothing left to do but end.
  worker.join();
  if (shared->failure) std::rethrow_exception(shared->failure);
  return std::move(shared->answer);
}

}  // namespace testkit
