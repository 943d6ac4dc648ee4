/*
 * Binds the Winsock and IP helper entries at run time into one process-wide table, shared by
 * counting its users. The first load opens the libraries, binds the entries and starts Winsock;
 * later loads only raise the count, and the release that brings it to zero cleans up and unloads.
 * A failed load leaves the table empty, so the next call starts afresh.
 */
#include "platform/socket_table.h"

#include <mutex>

namespace platform::sock {

namespace {

// Guards the counts, handles and entries while they change. A leaf lock:
// nothing else is taken under it.
std::mutex g_lock;
WinsockTable g_table;

const SocketLibraryProvider kPlatformProvider{&OpenLibrary, &FindEntry, &CloseLibrary};
const SocketLibraryProvider* g_provider = &kPlatformProvider;

// Resets the whole table, counts included, so that no pointer into a closed library stays behind.
// The caller holds g_lock.
void Unload(WinsockTable& t) {
  if (t.winsock != nullptr) g_provider->close(t.winsock);
  if (t.ipHelper != nullptr) g_provider->close(t.ipHelper);
  t = WinsockTable{};
}

}  // namespace

// Takes no lock: a caller must hold a use from LoadWinsockTable for as long as it calls through
// the table.
const WinsockTable& Winsock() { return g_table; }

std::int32_t WinsockUseCount() {
  std::lock_guard<std::mutex> lk(g_lock);
  return g_table.socketUseCount;
}

void SetSocketLibraryProviderForTest(const SocketLibraryProvider* provider) {
  std::lock_guard<std::mutex> lk(g_lock);
  // Null restores the platform's own loader. Unload closes through the provider set at that
  // moment, so change it only while nothing is loaded.
  g_provider = provider != nullptr ? provider : &kPlatformProvider;
}

int LoadWinsockTable(std::uint16_t version, WsaData* data) {
  std::lock_guard<std::mutex> lk(g_lock);
  WinsockTable& t = g_table;
  if (t.socketUseCount > 0) {
    // Winsock is already started: version is not looked at and data is not written.
    ++t.socketUseCount;
    return 0;
  }

  t.winsock = g_provider->open(Library::Winsock);
  // In this order; the first missing entry ends the binding.
  const Binding winsockEntries[] = {
      Bind("WSAStartup", t.WSAStartup),
      Bind("WSACleanup", t.WSACleanup),
      Bind("WSAConnect", t.WSAConnect),
      Bind("WSACloseEvent", t.WSACloseEvent),
      Bind("WSACreateEvent", t.WSACreateEvent),
      Bind("WSAEnumNetworkEvents", t.WSAEnumNetworkEvents),
      Bind("WSAEventSelect", t.WSAEventSelect),
      Bind("WSARecv", t.WSARecv),
      Bind("WSASend", t.WSASend),
      Bind("WSASendTo", t.WSASendTo),
      Bind("WSAWaitForMultipleEvents", t.WSAWaitForMultipleEvents),
      Bind("WSAGetLastError", t.WSAGetLastError),
      Bind("setsockopt", t.setsockopt),
      Bind("socket", t.socket),
      Bind("bind", t.bind),
      Bind("gethostname", t.gethostname),
      Bind("gethostbyname", t.gethostbyname),
      Bind("inet_addr", t.inet_addr),
      Bind("htons", t.htons),
      Bind("htonl", t.htonl),
      Bind("closesocket", t.closesocket),
      Bind("getsockname", t.getsockname),
      Bind("listen", t.listen),
      Bind("accept", t.accept),
      Bind("recv", t.recv),
      Bind("send", t.send),
  };
  bool complete = BindAll(t.winsock, winsockEntries, nullptr, g_provider->find);
  if (complete) t.socketUseCount = 1;

  if (complete) {
    t.ipHelper = g_provider->open(Library::IpHelper);
    const Binding ipHelperEntries[] = {Bind("GetIpAddrTable", t.GetIpAddrTable)};
    complete = BindAll(t.ipHelper, ipHelperEntries, nullptr, g_provider->find);
    if (complete) t.ipHelperUseCount = 1;
  }

  if (!complete) {
    // A missing IP helper entry also closes Winsock: the table is loaded whole or not at all.
    Unload(t);
    return kWsaSysNotReady;
  }
  WsaData scratch;
  const int rc = t.WSAStartup(version, data != nullptr ? data : &scratch);
  if (rc != 0) {
    Unload(t);
    return rc;
  }
  return 0;
}

int ReleaseWinsockTable() {
  std::lock_guard<std::mutex> lk(g_lock);
  WinsockTable& t = g_table;
  // A release without a load gives -1. After two loads, the first release returns 0 and the second
  // runs WSACleanup.
  if (t.socketUseCount <= 0) return -1;
  if (--t.socketUseCount > 0) return 0;
  // Must come before Unload, which clears this pointer and closes the library behind it.
  const int rc = t.WSACleanup();
  Unload(t);
  return rc;
}

}  // namespace platform::sock
