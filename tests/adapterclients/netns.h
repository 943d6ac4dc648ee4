// Two network namespaces of a test's own, joined by a veth pair: the client
// runs in one, the simulated adapters in the other, so that the clients'
// fixed ports and broadcasts never touch this machine's own interfaces or
// another test's. Linux only; needs root (iproute2's "ip").
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace clienttest {

// A thread that lives in a network namespace and runs what it is given there.
// Sockets keep the namespace they were made in, whichever thread uses them
// later.
class NetnsThread {
 public:
  explicit NetnsThread(const std::string& netns);
  ~NetnsThread();
  NetnsThread(const NetnsThread&) = delete;
  NetnsThread& operator=(const NetnsThread&) = delete;

  bool ok() const { return ok_; }
  // Runs the function on the thread and waits for it.
  void Run(const std::function<void()>& work);

 private:
  void Loop(const std::string& netns);

  std::thread thread_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> work_;
  bool ready_ = false;
  bool ok_ = false;
  bool stop_ = false;
  int done_ = 0;
};

class NetnsPair {
 public:
  // Addresses with prefix length ("10.99.0.1/24") on each end.
  NetnsPair(const std::vector<std::string>& clientAddresses,
            const std::vector<std::string>& adapterAddresses);
  ~NetnsPair();
  NetnsPair(const NetnsPair&) = delete;
  NetnsPair& operator=(const NetnsPair&) = delete;

  // Empty when everything was set up, else what failed.
  const std::string& error() const { return error_; }

  void InClient(const std::function<void()>& work) { client_->Run(work); }
  // The client's namespace by name (/var/run/netns/<name>), for a thread
  // that must live there itself.
  const std::string& clientNamespace() const { return clientNs_; }
  void InAdapters(const std::function<void()>& work) { adapters_->Run(work); }

 private:
  std::string clientNs_, adapterNs_;
  std::string error_;
  std::unique_ptr<NetnsThread> client_, adapters_;
};

}  // namespace clienttest
