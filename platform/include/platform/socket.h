// The one header socket code includes: the process's socket library table
// (socket_table.h), and the calls it does not carry that the TCP transport
// layer needs: the non-blocking switch, the bytes waiting, the stream
// options, one wait over several sockets and IPv4 name resolution. Same
// handles and the same (Winsock) error numbers as the table.
#pragma once

#include <cstdint>
#include <span>

#include "platform/socket_api.h"
#include "platform/socket_table.h"

namespace platform::sock {

// Winsock's FIONBIO with 1. Result 0, or the error number.
int SetNonBlocking(Socket s);

// Winsock's FIONREAD: how many bytes a receive would take now. Result 0, or
// the error number (*count is then 0).
int BytesWaiting(Socket s, std::uint32_t* count);

// TCP_NODELAY on, SO_KEEPALIVE on, and SO_LINGER on with a time of 0, so that
// closing the socket resets the connection instead of lingering. Every option
// is tried; result 0, or the error number of the first that failed.
int SetStreamOptions(Socket s);

// Before a listening socket's bind: lets it take a port whose earlier
// listener was closed while connections accepted there live on, as Winsock
// does by default. POSIX needs SO_REUSEADDR for that (which there allows no
// second active listener); on Windows nothing is set, since Winsock's
// SO_REUSEADDR would let other sockets take the port. Result 0, or the error
// number.
int PrepareListener(Socket s);

// One socket of WaitSockets: what to wait for, and what happened.
struct WaitEntry {
  Socket socket = kInvalidSocket;
  bool wantRead = false;     // data, the peer's close or an incoming connection
  bool wantWrite = false;    // room to send
  bool wantConnect = false;  // the end of a pending non-blocking connect

  bool readable = false;
  bool writable = false;     // with wantConnect: the connect succeeded
  bool connectFailed = false;
  int error = 0;             // why the connect failed
};

// Waits until one of the sockets is ready or the time-out passes. A failed
// non-blocking connect is reported the same way everywhere: connectFailed
// with its error, never as writable (POSIX shows it as writable with a
// pending SO_ERROR, Winsock in the exception set). There is no limit on the
// socket handles' values (POSIX uses poll, not a select bitmap). Result: the
// number of entries with an outcome, 0 at the time-out, -1 when the wait
// failed (*error holds why, also for more entries than the wait can take).
int WaitSockets(std::span<WaitEntry> entries, std::uint32_t timeoutMs, int* error);

// The first IPv4 address of a host name or dotted text, in network order.
// An empty name is this computer's own, as the socket library's host lookup
// takes it. False when the name does not resolve to an IPv4 address.
bool ResolveIPv4(const char* host, std::uint32_t* address);

}  // namespace platform::sock
