// The per-process socket library table of the adapter network clients: the
// socket and IP Helper libraries bound by name, counted by the clients that
// use them. Each client loads it when it is built and releases it when it is
// destroyed.
#pragma once

#include <cstdint>

#include "platform/dynlib.h"
#include "platform/socket_api.h"

namespace adapterclients {

namespace sock = platform::sock;

struct WinsockTable {
  std::int32_t socketUseCount = 0;
  platform::LibHandle winsock = nullptr;
  std::int32_t ipHelperUseCount = 0;
  platform::LibHandle ipHelper = nullptr;

  sock::FnWSAStartup WSAStartup = nullptr;
  sock::FnWSACleanup WSACleanup = nullptr;
  sock::FnWSAConnect WSAConnect = nullptr;
  sock::FnWSACloseEvent WSACloseEvent = nullptr;
  sock::FnWSACreateEvent WSACreateEvent = nullptr;
  sock::FnWSAEnumNetworkEvents WSAEnumNetworkEvents = nullptr;
  sock::FnWSAEventSelect WSAEventSelect = nullptr;
  sock::FnWSARecv WSARecv = nullptr;
  sock::FnWSASend WSASend = nullptr;
  sock::FnWSASendTo WSASendTo = nullptr;
  sock::FnWSAWaitForMultipleEvents WSAWaitForMultipleEvents = nullptr;
  sock::FnWSAGetLastError WSAGetLastError = nullptr;
  sock::Fnsetsockopt setsockopt = nullptr;
  sock::Fnsocket socket = nullptr;
  sock::Fnbind bind = nullptr;
  sock::Fngethostname gethostname = nullptr;
  sock::Fngethostbyname gethostbyname = nullptr;
  sock::Fninet_addr inet_addr = nullptr;
  sock::Fnhtons htons = nullptr;
  sock::Fnhtonl htonl = nullptr;
  sock::Fnclosesocket closesocket = nullptr;
  sock::Fngetsockname getsockname = nullptr;
  sock::FnGetIpAddrTable GetIpAddrTable = nullptr;
};

// The table of this process. Plain values without a lock: the clients run on
// the caller's user-interface thread only.
WinsockTable& Winsock();

// Counts one more user of a loaded table and answers 0; otherwise binds both
// libraries and every entry and starts the socket library with the requested
// version. A missing library or entry answers 10091 and a failing start its
// error; either way everything is unloaded again and nothing is counted.
int LoadWinsockTable(std::uint16_t version, sock::WsaData* data);

// -1 when not loaded, 0 while users remain; the last user's release cleans
// the socket library up, unloads the table and answers the clean-up's result.
int ReleaseWinsockTable();

// Frees both libraries and forgets every entry and count.
void UnloadWinsockTable();

// Where the libraries come from: the platform's, unless a test puts its own
// in place (for example one that lacks an entry or counts calls).
struct SocketLibraryProvider {
  platform::LibHandle (*open)(sock::Library which);
  void* (*find)(platform::LibHandle lib, const char* name);
  void (*close)(platform::LibHandle lib);
};

// Tests only; nullptr restores the platform's libraries.
void SetSocketLibraryProviderForTest(const SocketLibraryProvider* provider);

}  // namespace adapterclients
