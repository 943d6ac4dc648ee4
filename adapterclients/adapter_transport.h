// The transport that both adapter network clients are built on: one UDP
// socket per usable local IPv4 address for the broadcasts and their replies,
// and one TCP channel at a time. Every wait is bounded; nothing runs on a
// thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/byte_order.h"
#include "platform/socket.h"

namespace adapterclients {

namespace sock = platform::sock;

class AdapterTransport {
 public:
  // How long a send waits for room in the socket before it gives up.
  static constexpr std::uint32_t kSendWaitMs = 500;
  // Datagrams are received into a buffer of this size; longer ones are
  // dropped (no reply of either adapter generation comes near it).
  static constexpr std::size_t kDatagramBufferSize = 2048;

  // Loads the socket library table and opens the UDP socket set on the
  // client's local port; initialised() tells whether all of it worked.
  AdapterTransport(std::uint16_t localUdpPort, std::uint16_t remoteUdpPort);
  virtual ~AdapterTransport();
  AdapterTransport(const AdapterTransport&) = delete;
  AdapterTransport& operator=(const AdapterTransport&) = delete;

  bool initialised() const { return initialised_; }

  // ---- TCP channel ----

  // Opens the channel to the address (network order) and port (host order),
  // closing any open one first.
  bool ConnectTcp(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs);

  // Sends every byte, waiting for room as needed; answers the length, or 0
  // when not all of it could be sent.
  std::int32_t SendTcp(const std::uint8_t* bytes, std::uint32_t length);

  // How a message on the channel tells its own length: once headBytes have
  // arrived, messageLength(head) gives the whole message's length, head
  // included.
  struct Framing {
    std::size_t headBytes;
    std::size_t (*messageLength)(const std::uint8_t* head);
  };

  // Receives one whole message (or as much of it as the buffer holds) within
  // the time-out, across as many segments as it arrives in. Answers its
  // length, or 0 when it did not arrive whole in time or the channel failed
  // or closed first.
  std::uint32_t ReceiveTcp(std::uint8_t* buffer, std::uint32_t size, std::uint32_t timeoutMs,
                           const Framing& framing);

  void CloseTcp();
  bool tcpConnected() const { return connected_; }

  // ---- UDP socket set ----

  std::size_t udpSocketCount() const { return udp_.size(); }
  // The address each UDP socket is bound to (network order, port too).
  const std::vector<sock::SockAddrIn>& localAddresses() const { return local_; }

  // Sends the datagram from one socket, or from every socket in order, to
  // 255.255.255.255 and the client's remote port; false when a send fails.
  bool SendBroadcast(std::size_t socketIndex, bytes::ConstBytes datagram);
  bool BroadcastRequest(bytes::ConstBytes datagram);

  enum class WaitEnd {
    TimedOut,  // the time-out passed
    Stopped,   // the handler asked to stop
    Failed,    // the wait or a socket reported an error
    Closed,    // a socket reported a close without a read
  };
  // Called with each datagram received, one at a time; answers true to end
  // the wait.
  using DatagramHandler = std::function<bool(bytes::ConstBytes datagram)>;

  // Waits at most the time-out for datagrams on every UDP socket and hands
  // each to the handler. With firstEventMustBeRead any network event other
  // than a read ends the wait as Failed (the broadcast writes' rule).
  WaitEnd WaitReplies(std::uint32_t timeoutMs, const DatagramHandler& handler,
                      bool firstEventMustBeRead);

 private:
  bool OpenUdpSockets(std::uint16_t localPort);
  bool WaitWritable();
  void ResetTcpEvent();

  bool initialised_ = false;
  bool tableLoaded_ = false;
  sock::Socket tcp_ = sock::kInvalidSocket;
  sock::Event tcpEvent_ = sock::kInvalidEvent;
  std::vector<sock::Socket> udp_;
  std::vector<sock::SockAddrIn> local_;
  std::vector<sock::Event> udpEvents_;
  sock::SockAddrIn broadcast_{};
  bool connected_ = false;
};

// Overwrites memory that held a password, in a way the compiler keeps.
void WipeBytes(void* data, std::size_t size);

}  // namespace adapterclients
