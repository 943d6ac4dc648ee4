// The network side shared by the simulated adapters: one thread that serves
// a UDP port and any number of TCP listeners and their connections, and hands
// what arrives to the simulator. Built on the platform's socket calls, so the
// same simulators run natively and under wine.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "platform/socket_api.h"

namespace sim {

// IPv4 address text ("10.1.2.3") to a network-order value; 0 for bad text.
std::uint32_t ParseAddress(const std::string& text);
std::string FormatAddress(std::uint32_t address);

class SimLoop {
 public:
  SimLoop();
  virtual ~SimLoop();
  SimLoop(const SimLoop&) = delete;
  SimLoop& operator=(const SimLoop&) = delete;

  // Before Start: the UDP port that receives broadcasts (bound to every
  // address) and the TCP listeners. A listener answers its id, or -1.
  bool OpenUdp(std::uint16_t port);
  int AddListener(std::uint32_t address, std::uint16_t port);
  // Why the last port could not be had, for the user: the address and the
  // port, and the reason from the socket error ("127.0.0.2 TCP port 102: in
  // use by another program (EADDRINUSE)"). Empty while none failed.
  const std::string& ListenError() const { return listenError_; }

  // The port a listener took (useful when it asked for port 0).
  std::uint16_t ListenerPort(int listener);

  bool Start();
  // TCP connections accepted so far, on every listener.
  int Accepted() const { return accepted_; }
  // TCP connections open now (accepted and closed by neither side).
  int OpenConnections() const { return open_; }

  // A slowly reading peer: each connection takes at most `bytes` per
  // `pause` from its socket (0 bytes: all that came, at once). Before
  // AddListener, `window` (bytes, 0 the system's) sets the receive buffer of
  // the listeners and so of the connections they accept: what the peer
  // does not read stays with the sender.
  void PaceReading(std::size_t bytes, std::chrono::milliseconds pause, int window);
  // While held, no connection reads at all (a peer that stopped reading);
  // released, they read at the pace again.
  void HoldReading(bool hold) { holdReading_ = hold; }
  // Ends the thread; waits at most one poll interval for it.
  void Stop();

 protected:
  using ConnId = std::size_t;

  // Called on the loop thread with the simulator's lock held.
  virtual void OnDatagram(bytes::ConstBytes data, std::uint32_t fromAddress,
                          std::uint16_t fromPort) = 0;
  // The bytes received so far on a connection; the simulator takes the
  // whole messages it finds and leaves the rest.
  virtual void OnConnectionData(ConnId conn, int listener, std::vector<std::uint8_t>& buffer) = 0;
  // Once per turn of the loop (at least every poll interval), with the lock
  // held: for what a simulator sends on its own.
  virtual void OnTurn() {}
  // Whether the connection is still open (a handler may have closed it).
  bool ConnectionOpen(ConnId conn) const;

  // For the handlers (loop thread).
  void SendDatagram(std::uint32_t address, std::uint16_t port, bytes::ConstBytes data);
  // With split the message leaves in two segments a moment apart.
  void SendTcp(ConnId conn, bytes::ConstBytes data, bool split);
  void CloseConnection(ConnId conn);
  void CloseListener(int listener);
  // A listener opened while the loop runs (an adapter that restarts on
  // another port).
  int ReopenListener(int listener, std::uint16_t port);

  std::mutex lock_;  // the simulator's state; held around every handler call

 private:
  struct Listener {
    platform::sock::Socket s = platform::sock::kInvalidSocket;
    std::uint32_t address = 0;
  };
  struct Connection {
    platform::sock::Socket s = platform::sock::kInvalidSocket;
    int listener = -1;
    std::vector<std::uint8_t> buffer;
    std::chrono::steady_clock::time_point nextRead{};  // paced reading
  };

  void Run();
  // A listening socket, or kInvalidSocket and the socket error in *error.
  platform::sock::Socket OpenListener(std::uint32_t address, std::uint16_t port, int* error);
  void NoteListenError(const char* protocol, std::uint32_t address, std::uint16_t port, int error);

  platform::sock::Socket udp_ = platform::sock::kInvalidSocket;
  std::vector<Listener> listeners_;
  std::vector<Connection> connections_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> open_{0};
  std::atomic<std::size_t> readBytes_{0};
  std::atomic<std::int64_t> readPauseMs_{0};
  int window_ = 0;
  std::atomic<bool> holdReading_{false};
  std::string listenError_;
};

}  // namespace sim
