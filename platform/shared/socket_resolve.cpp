// IPv4 name resolution, the same over Winsock and BSD sockets: both offer
// getaddrinfo and gethostname with the same meaning.
#include "platform/socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <string>

namespace platform::sock {

namespace {

// Room for any host name (255 characters and the terminator).
constexpr int kHostNameSize = 256;

// Winsock's name service answers only while the socket library is started;
// a program that has not started it (the configuration program before an
// adapter client) starts it for the lookup. The start is counted, so a
// caller's own start stays as it was.
#ifdef _WIN32
struct SocketLibraryForLookup {
  SocketLibraryForLookup() {
    WSADATA data;
    started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~SocketLibraryForLookup() {
    if (started) ::WSACleanup();
  }
  SocketLibraryForLookup(const SocketLibraryForLookup&) = delete;
  SocketLibraryForLookup& operator=(const SocketLibraryForLookup&) = delete;
  bool started = false;
};
#endif

}  // namespace

bool ResolveIPv4(const char* host, std::uint32_t* address) {
  if (host == nullptr || address == nullptr) return false;
#ifdef _WIN32
  const SocketLibraryForLookup library;
#endif
  // Winsock's host lookup takes an empty name as this computer's own; the
  // name service of either platform is asked for that name explicitly.
  std::string name = host;
  if (name.empty()) {
    char own[kHostNameSize] = {};
    if (::gethostname(own, kHostNameSize - 1) != 0 || own[0] == '\0') return false;
    name = own;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return false;
  bool found = false;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      *address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      found = true;
      break;
    }
  }
  ::freeaddrinfo(list);
  return found;
}

}  // namespace platform::sock
