// Socket calls bound by name for the adapter clients and the simulated
// adapters: Windows' "WS2_32.DLL" and "IpHlpAPI.DLL", elsewhere this layer's
// own versions over POSIX sockets. Types, numbers and behaviour are Winsock's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dynlib.h"
#include "platform/export.h"

namespace platform::sock {

using Socket = std::uintptr_t;  // SOCKET: pointer-sized
inline constexpr Socket kInvalidSocket = ~Socket{0};
inline constexpr int kSocketError = -1;

using Event = void*;  // WSAEVENT
inline constexpr Event kInvalidEvent = nullptr;

// Address families, socket types and protocols.
inline constexpr int kAfInet = 2;
inline constexpr int kSockStream = 1;
inline constexpr int kSockDgram = 2;
inline constexpr int kIpProtoTcp = 6;
inline constexpr int kIpProtoUdp = 17;

// Socket options.
inline constexpr int kSolSocket = 0xFFFF;
inline constexpr int kSoReuseAddr = 0x0004;
inline constexpr int kSoBroadcast = 0x0020;
inline constexpr int kSoSndBuf = 0x1001;  // int: bytes
inline constexpr int kSoRcvBuf = 0x1002;  // int: bytes
inline constexpr int kTcpNoDelay = 0x0001;

// Network events (WSAEventSelect) and the index of each in NetworkEvents.
inline constexpr std::int32_t kFdRead = 0x01;
inline constexpr std::int32_t kFdWrite = 0x02;
inline constexpr std::int32_t kFdOob = 0x04;
inline constexpr std::int32_t kFdAccept = 0x08;
inline constexpr std::int32_t kFdConnect = 0x10;
inline constexpr std::int32_t kFdClose = 0x20;
inline constexpr int kFdReadBit = 0;
inline constexpr int kFdWriteBit = 1;
inline constexpr int kFdAcceptBit = 3;
inline constexpr int kFdConnectBit = 4;
inline constexpr int kFdCloseBit = 5;
inline constexpr int kFdMaxEvents = 10;

// WSAWaitForMultipleEvents.
inline constexpr std::uint32_t kWaitEvent0 = 0;
inline constexpr std::uint32_t kWaitTimeout = 0x102;
inline constexpr std::uint32_t kWaitFailed = 0xFFFFFFFF;
inline constexpr std::uint32_t kWaitInfinite = 0xFFFFFFFF;
inline constexpr std::uint32_t kMaximumWaitEvents = 64;

// WSAPoll.
inline constexpr std::int16_t kPollIn = 0x0300;  // POLLRDNORM | POLLRDBAND
inline constexpr std::int16_t kPollOut = 0x0010;
inline constexpr std::int16_t kPollErr = 0x0001;
inline constexpr std::int16_t kPollHup = 0x0002;
inline constexpr std::int16_t kPollNval = 0x0004;

// shutdown.
inline constexpr int kShutReceive = 0;
inline constexpr int kShutSend = 1;
inline constexpr int kShutBoth = 2;

inline constexpr std::uint32_t kInaddrAny = 0;
inline constexpr std::uint32_t kInaddrBroadcast = 0xFFFFFFFF;

// Error numbers (WSAGetLastError) and the results of GetIpAddrTable.
inline constexpr int kWsaEIntr = 10004;
inline constexpr int kWsaEBadf = 10009;
inline constexpr int kWsaEAcces = 10013;
inline constexpr int kWsaEFault = 10014;
inline constexpr int kWsaEInval = 10022;
inline constexpr int kWsaEMfile = 10024;
inline constexpr int kWsaEWouldBlock = 10035;
inline constexpr int kWsaEInProgress = 10036;
inline constexpr int kWsaEAlready = 10037;
inline constexpr int kWsaENotSock = 10038;
inline constexpr int kWsaEMsgSize = 10040;
inline constexpr int kWsaEProtoNoSupport = 10043;
inline constexpr int kWsaEOpNotSupp = 10045;
inline constexpr int kWsaEAfNoSupport = 10047;
inline constexpr int kWsaEAddrInUse = 10048;
inline constexpr int kWsaEAddrNotAvail = 10049;
inline constexpr int kWsaENetDown = 10050;
inline constexpr int kWsaENetUnreach = 10051;
inline constexpr int kWsaEConnAborted = 10053;
inline constexpr int kWsaEConnReset = 10054;
inline constexpr int kWsaENoBufs = 10055;
inline constexpr int kWsaEIsConn = 10056;
inline constexpr int kWsaENotConn = 10057;
inline constexpr int kWsaETimedOut = 10060;
inline constexpr int kWsaEConnRefused = 10061;
inline constexpr int kWsaEHostUnreach = 10065;
inline constexpr int kWsaSysNotReady = 10091;
inline constexpr int kWsaVerNotSupported = 10092;
inline constexpr int kWsaNotInitialised = 10093;
inline constexpr int kWsaInvalidParameter = 87;
inline constexpr std::uint32_t kNoError = 0;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;

// The records the calls exchange, laid out as Winsock's on both bitnesses
// (the Windows implementation checks each against the system's own).
struct WsaData {  // WSADATA: 400 bytes in 32-bit, 408 in 64-bit programs
  alignas(8) std::uint8_t opaque[408];
};

struct WsaBuf {  // WSABUF
  std::uint32_t len;
  char* buf;
};

struct SockAddrIn {  // sockaddr_in
  std::uint16_t family;
  std::uint16_t port;     // network order
  std::uint32_t address;  // network order
  std::uint8_t zero[8];
};
static_assert(sizeof(SockAddrIn) == 16);
static_assert(offsetof(SockAddrIn, port) == 2);
static_assert(offsetof(SockAddrIn, address) == 4);

struct NetworkEvents {  // WSANETWORKEVENTS
  std::int32_t events;
  std::int32_t errors[kFdMaxEvents];
};
static_assert(sizeof(NetworkEvents) == 44);

struct IpAddrRow {  // MIB_IPADDRROW
  std::uint32_t address;  // network order
  std::uint32_t index;
  std::uint32_t mask;
  std::uint32_t broadcast;
  std::uint32_t reassemblySize;
  std::uint16_t unused1;
  std::uint16_t type;
};
static_assert(sizeof(IpAddrRow) == 24);

struct IpAddrTable {  // MIB_IPADDRTABLE: the count, then that many rows
  std::uint32_t count;
  IpAddrRow rows[1];
};
static_assert(offsetof(IpAddrTable, rows) == 4);

struct PollFd {  // WSAPOLLFD
  Socket fd;
  std::int16_t events;
  std::int16_t revents;
};

// Entry types, by the entry's own name.
using FnWSAStartup = int(PLATFORM_STDCALL*)(std::uint16_t version, WsaData* data);
using FnWSACleanup = int(PLATFORM_STDCALL*)();
using FnWSAConnect = int(PLATFORM_STDCALL*)(Socket s, const SockAddrIn* name, int nameLength,
                                            WsaBuf* callerData, WsaBuf* calleeData,
                                            void* socketQos, void* groupQos);
using FnWSACloseEvent = int(PLATFORM_STDCALL*)(Event event);
using FnWSACreateEvent = Event(PLATFORM_STDCALL*)();
using FnWSAEnumNetworkEvents = int(PLATFORM_STDCALL*)(Socket s, Event event,
                                                      NetworkEvents* events);
using FnWSAEventSelect = int(PLATFORM_STDCALL*)(Socket s, Event event, std::int32_t events);
using FnWSARecv = int(PLATFORM_STDCALL*)(Socket s, WsaBuf* buffers, std::uint32_t count,
                                         std::uint32_t* received, std::uint32_t* flags,
                                         void* overlapped, void* completion);
using FnWSASend = int(PLATFORM_STDCALL*)(Socket s, WsaBuf* buffers, std::uint32_t count,
                                         std::uint32_t* sent, std::uint32_t flags,
                                         void* overlapped, void* completion);
using FnWSASendTo = int(PLATFORM_STDCALL*)(Socket s, WsaBuf* buffers, std::uint32_t count,
                                           std::uint32_t* sent, std::uint32_t flags,
                                           const SockAddrIn* to, int toLength, void* overlapped,
                                           void* completion);
using FnWSAWaitForMultipleEvents = std::uint32_t(PLATFORM_STDCALL*)(std::uint32_t count,
                                                                    const Event* events,
                                                                    int waitAll,
                                                                    std::uint32_t timeoutMs,
                                                                    int alertable);
using FnWSAGetLastError = int(PLATFORM_STDCALL*)();
using Fnsetsockopt = int(PLATFORM_STDCALL*)(Socket s, int level, int name, const char* value,
                                            int length);
using Fnsocket = Socket(PLATFORM_STDCALL*)(int family, int type, int protocol);
using Fnbind = int(PLATFORM_STDCALL*)(Socket s, const SockAddrIn* name, int nameLength);
using Fngethostname = int(PLATFORM_STDCALL*)(char* name, int length);
using Fngethostbyname = void*(PLATFORM_STDCALL*)(const char* name);  // hostent, opaque here
using Fninet_addr = std::uint32_t(PLATFORM_STDCALL*)(const char* text);
using Fnhtons = std::uint16_t(PLATFORM_STDCALL*)(std::uint16_t value);
using Fnhtonl = std::uint32_t(PLATFORM_STDCALL*)(std::uint32_t value);
using Fnclosesocket = int(PLATFORM_STDCALL*)(Socket s);
using Fngetsockname = int(PLATFORM_STDCALL*)(Socket s, SockAddrIn* name, int* nameLength);
using FnGetIpAddrTable = std::uint32_t(PLATFORM_STDCALL*)(IpAddrTable* table,
                                                          std::uint32_t* size, int sorted);
// Further entries for the servers of the simulated adapters.
using Fnlisten = int(PLATFORM_STDCALL*)(Socket s, int backlog);
using Fnaccept = Socket(PLATFORM_STDCALL*)(Socket s, SockAddrIn* peer, int* peerLength);
using Fnrecv = int(PLATFORM_STDCALL*)(Socket s, char* buffer, int length, int flags);
using Fnsend = int(PLATFORM_STDCALL*)(Socket s, const char* buffer, int length, int flags);
using Fnrecvfrom = int(PLATFORM_STDCALL*)(Socket s, char* buffer, int length, int flags,
                                          SockAddrIn* from, int* fromLength);
using Fnsendto = int(PLATFORM_STDCALL*)(Socket s, const char* buffer, int length, int flags,
                                        const SockAddrIn* to, int toLength);
using Fnshutdown = int(PLATFORM_STDCALL*)(Socket s, int how);
using FnWSAPoll = int(PLATFORM_STDCALL*)(PollFd* fds, std::uint32_t count, int timeoutMs);

enum class Library {
  Winsock,   // "WS2_32.DLL"
  IpHelper,  // "IpHlpAPI.DLL"
};

// Loads the library from the system folder by full path (never through the
// search path); nullptr when it cannot be loaded.
LibHandle OpenLibrary(Library which);

// The entry of that name, or nullptr (also for a null handle).
void* FindEntry(LibHandle lib, const char* name);

// Releases a library from OpenLibrary; a null handle is ignored.
void CloseLibrary(LibHandle lib);

}  // namespace platform::sock
