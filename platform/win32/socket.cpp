// The socket helpers over Winsock 2.2. The handles are the sockets that the
// socket library table's WS2_32 calls hand out (the same library in the same
// process); its caller has started Winsock.
#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstring>

namespace platform::sock {

static_assert(kWsaEWouldBlock == WSAEWOULDBLOCK && kWsaEInval == WSAEINVAL &&
              kWsaEFault == WSAEFAULT && kWsaENotSock == WSAENOTSOCK);

namespace {

int SetFlag(SOCKET s, int level, int name) {
  const BOOL on = TRUE;
  return ::setsockopt(s, level, name, reinterpret_cast<const char*>(&on), sizeof on) == 0
             ? 0
             : ::WSAGetLastError();
}

}  // namespace

int SetNonBlocking(Socket s) {
  u_long on = 1;
  return ::ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &on) == 0 ? 0 : ::WSAGetLastError();
}

int BytesWaiting(Socket s, std::uint32_t* count) {
  if (count == nullptr) return WSAEFAULT;
  *count = 0;
  u_long n = 0;
  if (::ioctlsocket(static_cast<SOCKET>(s), FIONREAD, &n) != 0) return ::WSAGetLastError();
  *count = static_cast<std::uint32_t>(n);
  return 0;
}

int SetStreamOptions(Socket s) {
  const SOCKET h = static_cast<SOCKET>(s);
  int first = SetFlag(h, IPPROTO_TCP, TCP_NODELAY);
  const int keepAlive = SetFlag(h, SOL_SOCKET, SO_KEEPALIVE);
  if (first == 0) first = keepAlive;
  const linger reset{1, 0};
  if (::setsockopt(h, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
                   sizeof reset) != 0 &&
      first == 0)
    first = ::WSAGetLastError();
  return first;
}

int PrepareListener(Socket) { return 0; }

int WaitSockets(std::span<WaitEntry> entries, std::uint32_t timeoutMs, int* error) {
  int dummy = 0;
  int& err = error != nullptr ? *error : dummy;
  err = 0;
  // Winsock's fd_set is a counted array of FD_SETSIZE handles, whatever
  // their values.
  if (entries.size() > FD_SETSIZE) {
    err = WSAEINVAL;
    return -1;
  }
  fd_set readSet, writeSet, exceptSet;
  FD_ZERO(&readSet);
  FD_ZERO(&writeSet);
  FD_ZERO(&exceptSet);
  bool any = false;
  for (WaitEntry& e : entries) {
    e.readable = e.writable = e.connectFailed = false;
    e.error = 0;
    const SOCKET h = static_cast<SOCKET>(e.socket);
    if (e.wantRead) FD_SET(h, &readSet);
    if (e.wantWrite || e.wantConnect) FD_SET(h, &writeSet);
    // Winsock reports a failed connect in the exception set only.
    if (e.wantConnect) FD_SET(h, &exceptSet);
    any = any || e.wantRead || e.wantWrite || e.wantConnect;
  }
  if (!any) {
    // select refuses three empty sets; an empty wait is a plain pause.
    ::Sleep(timeoutMs);
    return 0;
  }
  timeval tv;
  tv.tv_sec = static_cast<long>(timeoutMs / 1000);
  tv.tv_usec = static_cast<long>((timeoutMs % 1000) * 1000);
  const int n = ::select(0, &readSet, &writeSet, &exceptSet, &tv);
  if (n == SOCKET_ERROR) {
    err = ::WSAGetLastError();
    return -1;
  }
  if (n == 0) return 0;

  int ready = 0;
  for (WaitEntry& e : entries) {
    const SOCKET h = static_cast<SOCKET>(e.socket);
    if (e.wantConnect && FD_ISSET(h, &exceptSet)) {
      int soError = 0;
      int length = sizeof soError;
      if (::getsockopt(h, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length) != 0)
        soError = ::WSAGetLastError();
      e.connectFailed = true;
      e.error = soError != 0 ? soError : WSAECONNREFUSED;
    } else if ((e.wantWrite || e.wantConnect) && FD_ISSET(h, &writeSet)) {
      e.writable = true;
    }
    if (e.wantRead && FD_ISSET(h, &readSet)) e.readable = true;
    if (e.readable || e.writable || e.connectFailed) ++ready;
  }
  return ready;
}

}  // namespace platform::sock
