/*
 * Ties the portable socket records and constants to those of Winsock and the IP helper library at
 * compile time, so that a difference in layout or value stops the build. The functions below them
 * load one of the two libraries from the system folder, look up entries in it and release it; the
 * handle of OpenLibrary is what FindEntry and CloseLibrary take.
 */
#include "platform/socket_api.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstddef>
#include <string>

namespace platform::sock {

// The portable records must be the system's own, field for field.
static_assert(sizeof(WsaData) >= sizeof(WSADATA));
// The size must be equal here, not just large enough: an array of these records is walked in steps
// of the element size.
static_assert(sizeof(WsaBuf) == sizeof(WSABUF));
static_assert(offsetof(WsaBuf, buf) == offsetof(WSABUF, buf));
static_assert(sizeof(SockAddrIn) == sizeof(sockaddr_in));
static_assert(sizeof(NetworkEvents) == sizeof(WSANETWORKEVENTS));
static_assert(sizeof(IpAddrRow) == sizeof(MIB_IPADDRROW));
static_assert(offsetof(IpAddrRow, mask) == offsetof(MIB_IPADDRROW, dwMask));
static_assert(offsetof(IpAddrRow, type) == offsetof(MIB_IPADDRROW, wType));
// The rows follow the count within the same block, so their offset decides where the first address
// is read.
static_assert(offsetof(IpAddrTable, rows) == offsetof(MIB_IPADDRTABLE, table));
static_assert(sizeof(PollFd) == sizeof(WSAPOLLFD));
static_assert(offsetof(PollFd, events) == offsetof(WSAPOLLFD, events));
// SOCKET is pointer-sized, so this holds for 32-bit and 64-bit builds only if Socket changes its
// width too.
static_assert(sizeof(Socket) == sizeof(SOCKET));
static_assert(kInvalidSocket == INVALID_SOCKET);
static_assert(kFdRead == FD_READ && kFdWrite == FD_WRITE && kFdAccept == FD_ACCEPT &&
              kFdConnect == FD_CONNECT && kFdClose == FD_CLOSE);
static_assert(kFdReadBit == FD_READ_BIT && kFdConnectBit == FD_CONNECT_BIT &&
              kFdCloseBit == FD_CLOSE_BIT && kFdAcceptBit == FD_ACCEPT_BIT &&
              kFdWriteBit == FD_WRITE_BIT && kFdMaxEvents == FD_MAX_EVENTS);
static_assert(kWaitTimeout == WSA_WAIT_TIMEOUT && kWaitFailed == WSA_WAIT_FAILED &&
              kMaximumWaitEvents == WSA_MAXIMUM_WAIT_EVENTS);
static_assert(kSolSocket == SOL_SOCKET && kSoBroadcast == SO_BROADCAST &&
              kSoReuseAddr == SO_REUSEADDR && kTcpNoDelay == TCP_NODELAY &&
              kSoSndBuf == SO_SNDBUF && kSoRcvBuf == SO_RCVBUF);
static_assert(kAfInet == AF_INET && kSockStream == SOCK_STREAM && kSockDgram == SOCK_DGRAM &&
              kIpProtoTcp == IPPROTO_TCP && kIpProtoUdp == IPPROTO_UDP);
static_assert(kPollIn == POLLIN && kPollOut == POLLOUT && kPollErr == POLLERR &&
              kPollHup == POLLHUP && kPollNval == POLLNVAL);
static_assert(kWsaEWouldBlock == WSAEWOULDBLOCK && kWsaEMsgSize == WSAEMSGSIZE &&
              kWsaEConnRefused == WSAECONNREFUSED && kWsaSysNotReady == WSASYSNOTREADY);

LibHandle OpenLibrary(Library which) {
  char folder[MAX_PATH];
  const UINT n = ::GetSystemDirectoryA(folder, MAX_PATH);
  // 0 is a failure; a buffer that is too small gives the size needed, which is at least MAX_PATH.
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::string path(folder, n);
  // Any value but Winsock selects the IP helper library.
  path += which == Library::Winsock ? "\\WS2_32.DLL" : "\\IpHlpAPI.DLL";
  return LoadLibraryByPath(path);
}

void* FindEntry(LibHandle lib, const char* name) { return FindSymbol(lib, name); }

void CloseLibrary(LibHandle lib) {
  if (lib != nullptr) FreeLibraryHandle(lib);
}

}  // namespace platform::sock
