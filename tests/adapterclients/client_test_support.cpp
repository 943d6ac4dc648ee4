/*
 * Puts a provider table between the clients and the platform's socket libraries, so that lookups
 * go to the platform unless a static switch of SocketSeam asks for a substitute or a failure. The
 * constructor resets switches and counters before it installs the table, so a test sets its
 * switches after constructing the seam and before the client looks up its entries. All this state
 * is static, so two seams cannot hold different settings at once.
 */
#include "client_test_support.h"

#include <cstring>
#include <random>

namespace clienttest {

namespace ps = platform::sock;

namespace {

// Filled by Find when WSACleanup is looked up, so that CountingCleanup can pass the call on after
// counting it.
ps::FnWSACleanup g_realCleanup = nullptr;

int PLATFORM_STDCALL CountingCleanup() {
  ++SocketSeam::cleanups;
  return g_realCleanup != nullptr ? g_realCleanup() : 0;
}

int PLATFORM_STDCALL FailingStartup(std::uint16_t, ps::WsaData*) {
  return SocketSeam::startupResult;
}

int PLATFORM_STDCALL FailingSendTo(ps::Socket, ps::WsaBuf*, std::uint32_t, std::uint32_t*,
                                   std::uint32_t, const ps::SockAddrIn*, int, void*, void*) {
  return ps::kSocketError;
}

std::uint32_t PLATFORM_STDCALL EmptyAddressTable(ps::IpAddrTable* table, std::uint32_t* size,
                                                 int) {
  if (size == nullptr) return ps::kErrorInvalidParameter;
  // Answers like the real call: too little room yields the needed size. Four bytes are enough
  // here, since an empty table writes its count and no rows.
  if (table == nullptr || *size < sizeof(std::uint32_t)) {
    *size = sizeof(std::uint32_t);
    return ps::kErrorInsufficientBuffer;
  }
  table->count = 0;
  return ps::kNoError;
}

platform::LibHandle Open(ps::Library which) {
  if (which == ps::Library::IpHelper && SocketSeam::noIpHelper) return nullptr;
  if (which == ps::Library::Winsock) ++SocketSeam::winsockOpens;
  return ps::OpenLibrary(which);
}

void* Find(platform::LibHandle lib, const char* name) {
  // Tested first, so a hidden entry stays hidden even if a substitute exists for it.
  if (SocketSeam::missingEntry != nullptr && std::strcmp(name, SocketSeam::missingEntry) == 0)
    return nullptr;
  if (std::strcmp(name, "WSACleanup") == 0) {
    g_realCleanup = reinterpret_cast<ps::FnWSACleanup>(ps::FindEntry(lib, name));
    return reinterpret_cast<void*>(&CountingCleanup);
  }
  if (std::strcmp(name, "WSAStartup") == 0 && SocketSeam::startupResult != 0)
    return reinterpret_cast<void*>(&FailingStartup);
  if (std::strcmp(name, "WSASendTo") == 0 && SocketSeam::failSendTo)
    return reinterpret_cast<void*>(&FailingSendTo);
  if (std::strcmp(name, "GetIpAddrTable") == 0 && SocketSeam::emptyAddressTable)
    return reinterpret_cast<void*>(&EmptyAddressTable);
  return ps::FindEntry(lib, name);
}

const ps::SocketLibraryProvider kSeam{&Open, &Find, &ps::CloseLibrary};

}  // namespace

SocketSeam::SocketSeam() {
  emptyAddressTable = false;
  missingEntry = nullptr;
  noIpHelper = false;
  startupResult = 0;
  failSendTo = false;
  winsockOpens = 0;
  cleanups = 0;
  PinSocketLibrary();
  ps::SetSocketLibraryProviderForTest(&kSeam);
}

SocketSeam::~SocketSeam() { ps::SetSocketLibraryProviderForTest(nullptr); }

void PinSocketLibrary() {
  // Calls the platform directly instead of Open, so pinning leaves winsockOpens at 0. The handle
  // is opened once and kept.
  static const platform::LibHandle pinned = ps::OpenLibrary(ps::Library::Winsock);
  (void)pinned;
}

std::uint32_t UniqueLoopbackAddress() {
  std::random_device rd;
  std::uniform_int_distribution<int> octet(1, 254);
  const std::uint8_t o[4] = {127, static_cast<std::uint8_t>(octet(rd)),
                             static_cast<std::uint8_t>(octet(rd)),
                             static_cast<std::uint8_t>(octet(rd))};
  std::uint32_t address;
  std::memcpy(&address, o, 4);
  return address;
}

void PLATFORM_STDCALL Progress::Record(std::int32_t sent, std::int32_t total) {
  calls.emplace_back(sent, total);
}

}  // namespace clienttest
