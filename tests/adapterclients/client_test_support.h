// What the adapter client tests share: a socket library seam that can hide
// the machine's addresses, drop an entry or count calls; a loopback address
// of the test's own; and a recorder for progress calls.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/socket_table.h"
#include "platform/export.h"

namespace clienttest {

// The platform's socket libraries, with the changes a test asks for. Install
// puts it in place for the current test; the destructor restores the
// platform's own.
class SocketSeam {
 public:
  SocketSeam();
  ~SocketSeam();
  SocketSeam(const SocketSeam&) = delete;
  SocketSeam& operator=(const SocketSeam&) = delete;

  // GetIpAddrTable answers an empty table: the clients open no UDP socket and
  // bind no port of this machine (the unicast tests).
  static inline bool emptyAddressTable = false;
  // An entry the socket library lacks, or nullptr.
  static inline const char* missingEntry = nullptr;
  static inline bool noIpHelper = false;
  static inline int startupResult = 0;  // non-zero: WSAStartup fails with it
  static inline bool failSendTo = false;  // every datagram send fails

  static inline int winsockOpens = 0;
  static inline int cleanups = 0;
};

// Keeps the socket library loaded for the whole test program: wine's socket
// library does not work again once unloaded and loaded anew in one process.
void PinSocketLibrary();

// 127.x.y.z, chosen at random per call, so that the simulated adapters of
// tests running side by side (natively or in separate wine prefixes) never
// share a fixed port.
std::uint32_t UniqueLoopbackAddress();

// Progress calls of the classic client's transfers, in order.
struct Progress {
  static inline std::vector<std::pair<std::int32_t, std::int32_t>> calls;
  static void PLATFORM_STDCALL Record(std::int32_t sent, std::int32_t total);
};

}  // namespace clienttest
