// The process's one socket library table: the socket and IP Helper libraries
// bound by name and Winsock 2.2 started, counted by their users (the TCP
// transport layer's instances, the adapter network clients). The first user
// loads and starts it, the last one's release cleans it up and unloads it.
#pragma once

#include <cstdint>

#include "platform/dynlib.h"
#include "platform/socket_api.h"

namespace platform::sock {

struct WinsockTable {
  std::int32_t socketUseCount = 0;
  LibHandle winsock = nullptr;
  std::int32_t ipHelperUseCount = 0;
  LibHandle ipHelper = nullptr;

  FnWSAStartup WSAStartup = nullptr;
  FnWSACleanup WSACleanup = nullptr;
  FnWSAConnect WSAConnect = nullptr;
  FnWSACloseEvent WSACloseEvent = nullptr;
  FnWSACreateEvent WSACreateEvent = nullptr;
  FnWSAEnumNetworkEvents WSAEnumNetworkEvents = nullptr;
  FnWSAEventSelect WSAEventSelect = nullptr;
  FnWSARecv WSARecv = nullptr;
  FnWSASend WSASend = nullptr;
  FnWSASendTo WSASendTo = nullptr;
  FnWSAWaitForMultipleEvents WSAWaitForMultipleEvents = nullptr;
  FnWSAGetLastError WSAGetLastError = nullptr;
  Fnsetsockopt setsockopt = nullptr;
  Fnsocket socket = nullptr;
  Fnbind bind = nullptr;
  Fngethostname gethostname = nullptr;
  Fngethostbyname gethostbyname = nullptr;
  Fninet_addr inet_addr = nullptr;
  Fnhtons htons = nullptr;
  Fnhtonl htonl = nullptr;
  Fnclosesocket closesocket = nullptr;
  Fngetsockname getsockname = nullptr;
  // The stream calls of the transport layer.
  Fnlisten listen = nullptr;
  Fnaccept accept = nullptr;
  Fnrecv recv = nullptr;
  Fnsend send = nullptr;
  FnGetIpAddrTable GetIpAddrTable = nullptr;
};

// The table of this process. Its entries may be called by a user between
// its successful LoadWinsockTable and its ReleaseWinsockTable.
const WinsockTable& Winsock();

// Counts one more user of a loaded table and answers 0; otherwise binds both
// libraries and every entry and starts the socket library with the requested
// version. A missing library or entry answers 10091 and a failing start its
// error; either way everything is unloaded again and nothing is counted.
// Never under the loader lock.
int LoadWinsockTable(std::uint16_t version, WsaData* data);

// -1 when not loaded, 0 while users remain; the last user's release cleans
// the socket library up, unloads the table and answers the clean-up's result.
// Never under the loader lock (WSACleanup and FreeLibrary must not run there).
int ReleaseWinsockTable();

// The users counted now.
std::int32_t WinsockUseCount();

// Where the libraries come from: the platform's, unless a test puts its own
// in place (for example one that lacks an entry or counts calls).
struct SocketLibraryProvider {
  LibHandle (*open)(Library which);
  void* (*find)(LibHandle lib, const char* name);
  void (*close)(LibHandle lib);
};

// Tests only, while the table is not loaded; nullptr restores the
// platform's libraries.
void SetSocketLibraryProviderForTest(const SocketLibraryProvider* provider);

}  // namespace platform::sock
