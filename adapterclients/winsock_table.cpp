/*
 * Binds the socket and IP Helper libraries at run time into one table shared by the whole process
 * and counts its users. The first load opens the libraries, looks up the entries and starts the
 * socket library; later loads only raise the count. Each successful load needs one release, and
 * the last one cleans up and empties the table. Libraries are opened, searched and closed through
 * a replaceable provider.
 */
#include "adapterclients/winsock_table.h"

namespace adapterclients {

namespace {

WinsockTable g_table;

const SocketLibraryProvider kPlatformProvider{&sock::OpenLibrary, &sock::FindEntry,
                                              &sock::CloseLibrary};
const SocketLibraryProvider* g_provider = &kPlatformProvider;

template <typename F>
bool Fetch(platform::LibHandle lib, const char* name, F& entry) {
  entry = reinterpret_cast<F>(g_provider->find(lib, name));
  return entry != nullptr;
}

}  // namespace

WinsockTable& Winsock() { return g_table; }

void SetSocketLibraryProviderForTest(const SocketLibraryProvider* provider) {
  // Only the pointer is kept, so the provider must outlive its use. Change it while the table is
  // unloaded, because handles are closed through whichever provider is set at that time.
  g_provider = provider != nullptr ? provider : &kPlatformProvider;
}

int LoadWinsockTable(std::uint16_t version, sock::WsaData* data) {
  WinsockTable& t = g_table;
  // The library is already started here, so version and data are ignored and data is not filled
  // in.
  if (t.socketUseCount > 0) {
    ++t.socketUseCount;
    return 0;
  }

  t.winsock = g_provider->open(sock::Library::Winsock);
  bool complete = t.winsock != nullptr;
  if (complete) {
    // In this order; the first missing entry ends the binding.
    complete = Fetch(t.winsock, "WSAStartup", t.WSAStartup) &&
               Fetch(t.winsock, "WSACleanup", t.WSACleanup) &&
               Fetch(t.winsock, "WSAConnect", t.WSAConnect) &&
               Fetch(t.winsock, "WSACloseEvent", t.WSACloseEvent) &&
               Fetch(t.winsock, "WSACreateEvent", t.WSACreateEvent) &&
               Fetch(t.winsock, "WSAEnumNetworkEvents", t.WSAEnumNetworkEvents) &&
               Fetch(t.winsock, "WSAEventSelect", t.WSAEventSelect) &&
               Fetch(t.winsock, "WSARecv", t.WSARecv) &&
               Fetch(t.winsock, "WSASend", t.WSASend) &&
               Fetch(t.winsock, "WSASendTo", t.WSASendTo) &&
               Fetch(t.winsock, "WSAWaitForMultipleEvents", t.WSAWaitForMultipleEvents) &&
               Fetch(t.winsock, "WSAGetLastError", t.WSAGetLastError) &&
               Fetch(t.winsock, "setsockopt", t.setsockopt) &&
               Fetch(t.winsock, "socket", t.socket) && Fetch(t.winsock, "bind", t.bind) &&
               Fetch(t.winsock, "gethostname", t.gethostname) &&
               Fetch(t.winsock, "gethostbyname", t.gethostbyname) &&
               Fetch(t.winsock, "inet_addr", t.inet_addr) &&
               Fetch(t.winsock, "htons", t.htons) && Fetch(t.winsock, "htonl", t.htonl) &&
               Fetch(t.winsock, "closesocket", t.closesocket) &&
               Fetch(t.winsock, "getsockname", t.getsockname);
  }
  if (complete) t.socketUseCount = 1;

  if (complete) {
    t.ipHelper = g_provider->open(sock::Library::IpHelper);
    complete = t.ipHelper != nullptr && Fetch(t.ipHelper, "GetIpAddrTable", t.GetIpAddrTable);
    if (complete) t.ipHelperUseCount = 1;
  }

  if (!complete) {
    // Also handles a half-bound table: handles still null are skipped, and the count of 1 set
    // before the IP Helper step is reset.
    UnloadWinsockTable();
    return sock::kWsaSysNotReady;
  }
  sock::WsaData scratch;
  // WSAStartup needs a structure to write to, so scratch stands in when the caller passes null.
  const int rc = t.WSAStartup(version, data != nullptr ? data : &scratch);
  if (rc != 0) {
    UnloadWinsockTable();
    return rc;
  }
  return 0;
}

int ReleaseWinsockTable() {
  WinsockTable& t = g_table;
  if (t.socketUseCount <= 0) return -1;
  if (--t.socketUseCount > 0) return 0;
  // Must come before the unload, which closes the library and clears this very pointer.
  const int rc = t.WSACleanup();
  UnloadWinsockTable();
  return rc;
}

void UnloadWinsockTable() {
  WinsockTable& t = g_table;
  if (t.winsock != nullptr) g_provider->close(t.winsock);
  if (t.ipHelper != nullptr) g_provider->close(t.ipHelper);
  t = WinsockTable{};
}

}  // namespace adapterclients
