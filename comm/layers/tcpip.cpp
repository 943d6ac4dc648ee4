#include "comm/layers/tcpip.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>
#include <thread>

#include "base/byte_order.h"
#include "base/device_table.h"
#include "base/trace.h"
#include "platform/socket.h"

namespace comm {

namespace ps = platform::sock;

namespace {

constexpr int kListenBacklog = 5;
constexpr std::uint32_t kLevelDump = 4;
// The pause before a closed index listens again in passive mode.
constexpr auto kRelistenPause = std::chrono::milliseconds(10);
// How long a send that would block waits for room before it tries again.
constexpr std::uint32_t kSendRetryWaitMs = 50;
constexpr std::uint32_t kInaddrNone = 0xFFFFFFFF;
constexpr std::size_t kHostSize = sizeof(params::TcpipParaEntry::host);
// POSIX's EAGAIN as some socket libraries report it instead of Winsock's number.
constexpr int kPosixWouldBlock = 11;

// The socket library calls of the layer, bound by name from the process's
// socket library table when the first layer starts Winsock.
struct WinsockCalls {
  ps::FnWSAStartup WSAStartup = nullptr;
  ps::FnWSACleanup WSACleanup = nullptr;
  ps::FnWSAGetLastError WSAGetLastError = nullptr;
  ps::Fnsocket socket = nullptr;
  ps::Fnclosesocket closesocket = nullptr;
  ps::Fnbind bind = nullptr;
  ps::Fnlisten listen = nullptr;
  ps::Fnaccept accept = nullptr;
  ps::FnWSAConnect WSAConnect = nullptr;
  ps::Fnrecv recv = nullptr;
  ps::Fnsend send = nullptr;
  ps::Fninet_addr inet_addr = nullptr;
  ps::Fnhtons htons = nullptr;
};

// Written under the network lock before g_Started is set; read by layers
// that saw g_Started set (or own a socket made after that).
WinsockCalls g_Ws;
platform::LibHandle g_WsLibrary = nullptr;
std::atomic<bool> g_Started{false};

template <typename F>
bool BindEntry(platform::LibHandle lib, const char* name, F& entry) {
  entry = reinterpret_cast<F>(ps::FindEntry(lib, name));
  return entry != nullptr;
}

// Under the network lock. A failure leaves the flag clear, so that the next
// layer tries again.
void StartWinsock() {
  if (g_Started.load()) return;
  const platform::LibHandle lib = ps::OpenLibrary(ps::Library::Winsock);
  if (lib == nullptr) return;
  WinsockCalls c;
  const bool bound =
      BindEntry(lib, "WSAStartup", c.WSAStartup) && BindEntry(lib, "WSACleanup", c.WSACleanup) &&
      BindEntry(lib, "WSAGetLastError", c.WSAGetLastError) &&
      BindEntry(lib, "socket", c.socket) && BindEntry(lib, "closesocket", c.closesocket) &&
      BindEntry(lib, "bind", c.bind) && BindEntry(lib, "listen", c.listen) &&
      BindEntry(lib, "accept", c.accept) && BindEntry(lib, "WSAConnect", c.WSAConnect) &&
      BindEntry(lib, "recv", c.recv) && BindEntry(lib, "send", c.send) &&
      BindEntry(lib, "inet_addr", c.inet_addr) && BindEntry(lib, "htons", c.htons);
  ps::WsaData data;
  if (!bound || c.WSAStartup(0x0202, &data) != 0) {
    ps::CloseLibrary(lib);
    return;
  }
  g_Ws = c;
  g_WsLibrary = lib;
  g_Started.store(true);
}

unsigned SockId(ps::Socket s) { return static_cast<unsigned>(s); }

bool WouldBlock(int error) { return error == ps::kWsaEWouldBlock || error == kPosixWouldBlock; }

void FormatAddress(std::uint32_t networkOrder, char (&text)[16]) {
  std::uint8_t o[4];
  std::memcpy(o, &networkOrder, 4);
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", o[0], o[1], o[2], o[3]);
}

// The host text as a dotted address, else resolved; false when neither works.
bool LookUpHost(const char* host, std::uint32_t* address) {
  if (host[0] == '\0') return false;
  const std::uint32_t dotted = g_Ws.inet_addr(host);
  if (dotted != kInaddrNone) {
    *address = dotted;
    return true;
  }
  std::lock_guard<std::mutex> lk(TCPIP::NetworkLock());
  return ps::ResolveIPv4(host, address);
}

}  // namespace

// --- process-wide ----------------------------------------------------------

std::mutex& TCPIP::NetworkLock() {
  static std::mutex lock;
  return lock;
}

bool TCPIP::WinsockStarted() { return g_Started.load(); }

void TCPIP::CleanUpWinsock() {
  std::lock_guard<std::mutex> lk(NetworkLock());
  if (!g_Started.load()) return;
  g_Ws.WSACleanup();
  ps::CloseLibrary(g_WsLibrary);
  g_WsLibrary = nullptr;
  g_Ws = WinsockCalls{};
  g_Started.store(false);
}

// --- construction ----------------------------------------------------------

TCPIP::TCPIP(std::int32_t devNr)
    : Layer(devNr),
      m_ReceiveBuffers(std::make_unique_for_overwrite<std::uint8_t[]>(
          static_cast<std::size_t>(kIndexCount) * kReceiveBufferSize)),
      m_SendRings(std::make_unique_for_overwrite<std::uint8_t[]>(
          static_cast<std::size_t>(kIndexCount) * kSendRingSize)) {
  m_Kind = eKindTCPIP;
  m_IndexCount = kIndexCount;
  m_RecordHead = params::LayerParaRecordHeader{kRecordSize, params::kParaIdTcpip,
                                               sizeof(params::TcpipParaEntry), 0, 0};
  {
    std::lock_guard<std::mutex> lk(NetworkLock());
    StartWinsock();
  }
  Start();
}

TCPIP::~TCPIP() {
  // The thread uses the sockets and buffers below and takes the device
  // lock: it ends first, while no device lock is held here.
  Stop();
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  m_Closing = true;
  for (std::int32_t i = 0; i < kIndexCount; ++i) DisconnectAll(i);
  for (IndexState& st : m_Index) CloseSocket(st);
}

std::uint8_t* TCPIP::ReceiveBuffer(std::int32_t index) const {
  return m_ReceiveBuffers.get() + static_cast<std::size_t>(index) * kReceiveBufferSize;
}

std::uint8_t* TCPIP::SendSlot(std::int32_t index, std::int32_t slot) const {
  return m_SendRings.get() + static_cast<std::size_t>(index) * kSendRingSize +
         static_cast<std::size_t>(slot) * kSendSlotSize;
}

bool TCPIP::Tracing(std::uint32_t level) const {
  return trace::DeviceLineWanted(static_cast<std::uint32_t>(m_DevNr), trace::kModTcpip, level);
}

// --- parameters and queries --------------------------------------------------

trl::Result TCPIP::SetParas(const void* list, std::int32_t length) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return params::TakeLayerParas(
      list, length, params::kParaIdTcpip, kIndexCount, sizeof(params::TcpipParaEntry),
      [&](std::uint32_t i) { return m_Index[i].state == kStateClosed; },
      [&](std::uint32_t i, std::span<const std::uint8_t> entry) {
        params::TcpipParaEntry& e = m_Entries[i];
        // The text may lack its terminator: at most 63 characters are taken.
        std::size_t n = 0;
        while (n < kHostSize - 1 && entry[n] != 0) ++n;
        std::memset(e.host, 0, kHostSize);
        std::memcpy(e.host, entry.data(), n);
        e.port = bytes::LoadLE32(entry.data() + offsetof(params::TcpipParaEntry, port));
        e.flags = bytes::LoadLE32(entry.data() + offsetof(params::TcpipParaEntry, flags));
        e.ownAddress =
            bytes::LoadLE32(entry.data() + offsetof(params::TcpipParaEntry, ownAddress));
        e.ownPort = bytes::LoadLE32(entry.data() + offsetof(params::TcpipParaEntry, ownPort));
        m_Index[i].hostFromPeer = false;
      });
}

params::TcpipParaEntry TCPIP::Entry(std::int32_t index) const {
  if (!ValidIndex(index)) return {};
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_Entries[index];
}

std::int32_t TCPIP::State(std::int32_t index) const {
  if (!ValidIndex(index)) return kStateClosed;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_Index[index].state;
}

std::int32_t TCPIP::ListeningIndex() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_ListenIndex;
}

// --- connections -------------------------------------------------------------

void TCPIP::CloseSocket(IndexState& st) {
  if (st.socket == ps::kInvalidSocket) return;
  g_Ws.closesocket(st.socket);
  st.socket = ps::kInvalidSocket;
  st.listening = false;
  st.held = 0;
  ++st.generation;
}

trl::Result TCPIP::Connect(std::int32_t index) {
  if (!ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (m_Connect[index] != 0) return 0;
  if (!g_Started.load()) return trl::TRL_ERR_BAD_PARAM;

  IndexState& st = m_Index[index];
  const params::TcpipParaEntry& e = m_Entries[index];
  const bool passive = (e.flags & params::kTcpipFlagPassive) != 0;
  ps::SockAddrIn addr{};
  addr.family = ps::kAfInet;
  addr.port = g_Ws.htons(static_cast<std::uint16_t>(e.port));
  std::uint32_t partner = 0;
  if (passive) {
    addr.address = (e.flags & params::kTcpipFlagOwnAddress) != 0 ? e.ownAddress : ps::kInaddrAny;
    // An entry that names a peer listens for that peer alone; a text that an
    // accept wrote there names the last peer, not a chosen partner.
    if (!st.hostFromPeer && e.host[0] != '\0' && !LookUpHost(e.host, &partner))
      return trl::TRL_ERR_BAD_PARAM;
  } else if (!LookUpHost(e.host, &addr.address)) {
    return trl::TRL_ERR_BAD_PARAM;
  }

  st.state = kStateClosed;
  CloseSocket(st);
  const ps::Socket s = g_Ws.socket(ps::kAfInet, ps::kSockStream, ps::kIpProtoTcp);
  if (s == ps::kInvalidSocket) return trl::TRL_ERR_BAD_PARAM;
  st.socket = s;
  st.address = addr;
  st.partner = partner;
  st.held = 0;
  ++st.generation;
  trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                 "Dev %d Index %d: socket %x: TCPIP::Connect()", m_DevNr, index, SockId(s));
  if (const int err = ps::SetNonBlocking(s); err != 0) {
    trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                   "Dev %d Index %d: socket %x: TCPIP::Connect() ioctlsocket(FIONBIO,1) failed: "
                   "errno %d",
                   m_DevNr, index, SockId(s), err);
  }
  st.state = kStatePending;

  if (passive) {
    ps::PrepareListener(s);
    if (g_Ws.bind(s, &addr, sizeof addr) != 0 || g_Ws.listen(s, kListenBacklog) != 0) {
      trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                     "Dev %d Index %d: socket %x: bind/listen failed: errno %d", m_DevNr, index,
                     SockId(s), g_Ws.WSAGetLastError());
      st.state = kStateClosed;
      CloseSocket(st);
      return trl::TRL_ERR_BAD_PARAM;
    }
    st.listening = true;
    return kPending;
  }

  if ((e.flags & (params::kTcpipFlagOwnAddress | params::kTcpipFlagOwnPort)) != 0) {
    ps::SockAddrIn own{};
    own.family = ps::kAfInet;
    own.address = (e.flags & params::kTcpipFlagOwnAddress) != 0 ? e.ownAddress : ps::kInaddrAny;
    own.port = (e.flags & params::kTcpipFlagOwnPort) != 0
                   ? g_Ws.htons(static_cast<std::uint16_t>(e.ownPort))
                   : 0;
    if (g_Ws.bind(s, &own, sizeof own) != 0) {
      trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                     "Dev %d Index %d: socket %x: bind() failed: errno %d", m_DevNr, index,
                     SockId(s), g_Ws.WSAGetLastError());
      st.state = kStateClosed;
      CloseSocket(st);
      return trl::TRL_ERR_BAD_PARAM;
    }
  }
  if (g_Ws.WSAConnect(s, &addr, sizeof addr, nullptr, nullptr, nullptr, nullptr) == 0) {
    st.state = kStateConnected;
    CallBack(index, eConnectOK, nullptr, 0);
    return kPending;
  }
  const int err = g_Ws.WSAGetLastError();
  if (err == 0 || WouldBlock(err) || err == ps::kWsaEInProgress) {
    trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                   "Dev %d Index %d: socket %x: connect() pending with errno %d", m_DevNr, index,
                   SockId(s), err);
    return kPending;
  }
  trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                 "Dev %d Index %d: socket %x: connect() failed with errno %d", m_DevNr, index,
                 SockId(s), err);
  st.state = kStateClosed;
  CloseSocket(st);
  CallBack(index, eConnectError, nullptr, 0);
  return trl::TRL_ERR_BAD_PARAM;
}

trl::Result TCPIP::Disconnect(std::int32_t index) {
  if (!ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (m_Connect[index] <= 0) return trl::TRL_ERR_BAD_PARAM;
  if (--m_Connect[index] == 0) DisconnectIntern(index);
  return trl::TRL40_SUCCESS;
}

void TCPIP::DisconnectAll(std::int32_t index) {
  while (m_Connect[index] > 0) Disconnect(index);
}

trl::Result TCPIP::DisconnectIntern(std::int32_t index) {
  if (!ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  IndexState& st = m_Index[index];
  st.state = kStateClosed;
  CloseSocket(st);
  // The listening index itself is not listening any more once closed.
  if (m_Passive && !m_Closing && (m_ListenIndex == -1 || m_ListenIndex == index)) {
    std::this_thread::sleep_for(kRelistenPause);
    m_ListenIndex = index;
    Connect(index);
  }
  return trl::TRL40_SUCCESS;
}

void TCPIP::TOF(std::int32_t index, std::int32_t kind) {
  if (!ValidIndex(index) || (kind != eTOF_Connect && kind != eTOF_Disconnect)) return;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                 "Dev %d: TCPIP::TOF: Releasing resources", m_DevNr);
  // The count goes first, so that a listening index can listen again.
  m_Connect[index] = 0;
  DisconnectIntern(index);
}

trl::Result TCPIP::SetMode(std::int32_t mode) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  m_Mode = mode;
  m_ModeSet = 1;
  for (params::TcpipParaEntry& e : m_Entries) e.flags |= params::kTcpipFlagPassive;
  for (std::int32_t i = 0; i < kIndexCount; ++i) {
    if (m_Index[i].state == kStateClosed && m_Connect[i] == 0) {
      m_ListenIndex = i;
      m_Passive = true;
      return Connect(i);
    }
  }
  return trl::TRL_ERR_NO_INDEX;
}

void TCPIP::ChooseNextListener(std::int32_t accepted) {
  for (std::int32_t k = 1; k <= kIndexCount; ++k) {
    const std::int32_t i = (m_ListenIndex + k + kIndexCount) % kIndexCount;
    if (m_Index[i].state == kStateClosed && m_Connect[i] == 0) {
      m_ListenIndex = i;
      Connect(i);
      return;
    }
  }
  if (accepted == m_ListenIndex) m_ListenIndex = -1;
}

trl::Result TCPIP::Close() {
  Stop();
  return trl::TRL40_SUCCESS;
}

// --- events --------------------------------------------------------------------

trl::Result TCPIP::CallBack(std::int32_t index, std::int32_t event, void* data,
                            std::int32_t length) {
  if (Tracing(trace::kLevelDetail)) TraceEvent("L2_TCPIP CallBack", index, event);
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  auto up = [&]() -> trl::Result {
    return pUp != nullptr ? pUp->CallBack(index, event, data, length) : 0;
  };
  const bool valid = ValidIndex(index);
  switch (event) {
    case eClosedError:
      if (valid) {
        DisconnectAll(index);
        if (m_Index[index].socket != ps::kInvalidSocket) DisconnectIntern(index);
      }
      return up();
    case eConnectOK:
      if (valid) ++m_Connect[index];
      return up();
    case eConnectError:
      if (valid && m_Connect[index] == 0) DisconnectIntern(index);
      if (valid) DisconnectAll(index);
      return up();
    case eClosedOK:
    case eWriteError:
    case eReadError:
      if (valid) DisconnectAll(index);
      return up();
    case eWriteOK:
    case eReadOK:
      return up();
    case eConnectReq: {
      if (!valid) return 0;
      params::TcpipParaEntry& e = m_Entries[index];
      std::memset(e.host, 0, kHostSize);
      if (data != nullptr && length > 0) {
        const auto* text = static_cast<const char*>(data);
        std::size_t n = 0;
        while (n < kHostSize - 1 && n < static_cast<std::size_t>(length) && text[n] != '\0') ++n;
        std::memcpy(e.host, text, n);
      }
      trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                     "Dev %d: Receiving connection from %s", m_DevNr, e.host);
      ++m_Connect[index];
      m_Index[index].hostFromPeer = true;
      const trl::Result r = up();
      if (m_Passive && !m_Closing) ChooseNextListener(index);
      return r;
    }
    default:
      return 0;
  }
}

// --- sending -----------------------------------------------------------------

trl::Result TCPIP::Send(std::int32_t index, const void* data, std::int32_t length,
                        std::int32_t /*flag*/) {
  if (!ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  const auto* pieces = static_cast<const SendPiece*>(data);
  ps::Socket s;
  std::uint32_t generation;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    const IndexState& st = m_Index[index];
    if (st.state == kStateClosed) {
      CallBack(index, eWriteError, nullptr, 0);
      return trl::TRL40_NOT_CONNECTED;
    }
    s = st.socket;
    generation = st.generation;
  }
  trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                 "Dev %d Index %d: socket %x: TCPIP::Send()", m_DevNr, index, SockId(s));

  // The pieces as the layer above handed them: a count, and for each a
  // length with its bytes.
  std::int64_t total = 0;
  bool valid = length >= 0 && (length == 0 || pieces != nullptr);
  for (std::int32_t i = 0; valid && i < length; ++i) {
    valid = pieces[i].length >= 0 && (pieces[i].length == 0 || pieces[i].data != nullptr);
    if (valid) total += pieces[i].length;
  }
  if (!valid || total > kSendRingSize) {
    trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                   "Dev %d Index %d: socket %x: TCPIP::Send(): %lld bytes in %d pieces refused",
                   m_DevNr, index, SockId(s), static_cast<long long>(total), length);
    CallBack(index, eWriteError, nullptr, 0);
    return trl::TRL40_SUCCESS;
  }
  if (Tracing(kLevelDump)) {
    for (std::int32_t i = 0; i < length; ++i) {
      trace::DevDump(m_DevNr, trace::kModTcpip, kLevelDump, "L2 Out", pieces[i].data,
                     pieces[i].length);
    }
  }

  // Room to send, waited for without the device lock.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(kSendWaitMs * kSendWaitTries);
  int tries = 0;
  for (; tries < kSendWaitTries; ++tries) {
    ps::WaitEntry w{.socket = s, .wantWrite = true};
    int err = 0;
    const int n = ps::WaitSockets(std::span<ps::WaitEntry>(&w, 1), kSendWaitMs, &err);
    if (n < 0) {
      trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                     "Dev %d: TCPIP::Send() select(%d) failed: errno %d", m_DevNr, 1, err);
      CallBack(index, eWriteError, nullptr, 0);
      return trl::TRL40_SUCCESS;
    }
    if (n > 0) break;
  }
  if (tries == kSendWaitTries) {
    trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                   "Dev %d Index %d: socket %x: TCPIP::Send(): no room to send within %u ms",
                   m_DevNr, index, SockId(s), kSendWaitMs * kSendWaitTries);
    CallBack(index, eWriteError, nullptr, 0);
    return trl::TRL40_SUCCESS;
  }
  if (tries > 0) {
    trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelDetail,
                   "Dev %d Index %d: socket %x: TCPIP::Send() select() needed %d retries", m_DevNr,
                   index, SockId(s), tries);
  }

  // Under the device lock the socket cannot be closed (and its handle given
  // to another connection) while the bytes go out, and messages of several
  // senders never mix.
  std::uint8_t* gathered = nullptr;
  int err = 0;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    IndexState& st = m_Index[index];
    if (st.generation != generation || st.state == kStateClosed) {
      err = ps::kWsaENotConn;
    } else {
      // A gather larger than one slot takes as many slots as it needs, one
      // after the other, so that it leaves whole.
      const std::int32_t slots =
          std::max<std::int32_t>(1, static_cast<std::int32_t>((total + kSendSlotSize - 1) /
                                                              kSendSlotSize));
      if (st.nextSlot + slots > kSendSlots) st.nextSlot = 0;
      gathered = SendSlot(index, st.nextSlot);
      st.nextSlot = (st.nextSlot + slots) % kSendSlots;
      std::size_t at = 0;
      for (std::int32_t i = 0; i < length; ++i) {
        if (pieces[i].length == 0) continue;
        std::memcpy(gathered + at, pieces[i].data, static_cast<std::size_t>(pieces[i].length));
        at += static_cast<std::size_t>(pieces[i].length);
      }
      err = SendAll(index, s, gathered, static_cast<std::int32_t>(total), deadline);
    }
  }
  if (err != 0) {
    CallBack(index, eWriteError, nullptr, 0);
  } else {
    CallBack(index, eWriteOK, gathered, static_cast<std::int32_t>(total));
  }
  return trl::TRL40_SUCCESS;
}

int TCPIP::SendAll(std::int32_t index, ps::Socket s, const std::uint8_t* data,
                   std::int32_t length, std::chrono::steady_clock::time_point deadline) {
  std::int32_t done = 0;
  while (done < length) {
    const int n = g_Ws.send(s, reinterpret_cast<const char*>(data + done), length - done, 0);
    if (n > 0) {
      if (n < length - done) {
        trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                       "Dev %d Index %d: socket %x: TCPIP::Send(): send() sent only %d of %d bytes",
                       m_DevNr, index, SockId(s), n, length - done);
      }
      done += n;
      continue;
    }
    const int err = n == 0 ? ps::kWsaEWouldBlock : g_Ws.WSAGetLastError();
    if (!WouldBlock(err)) {
      trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                     "Dev %d Index %d: socket %x: TCPIP::Send(): send() failed: errno %d", m_DevNr,
                     index, SockId(s), err);
      return err;
    }
    trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelDetail,
                   "Dev %d Index %d: socket %x: TCPIP::Send(): send() needs retry: errno %d",
                   m_DevNr, index, SockId(s), err);
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                     "Dev %d Index %d: socket %x: TCPIP::Send(): %d of %d bytes not sent in time",
                     m_DevNr, index, SockId(s), length - done, length);
      return ps::kWsaETimedOut;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    ps::WaitEntry w{.socket = s, .wantWrite = true};
    int waitErr = 0;
    ps::WaitSockets(std::span<ps::WaitEntry>(&w, 1),
                    static_cast<std::uint32_t>(std::min<std::int64_t>(left.count() + 1,
                                                                      kSendRetryWaitMs)),
                    &waitErr);
  }
  return 0;
}

// --- the worker thread -----------------------------------------------------------

std::uint32_t TCPIP::ThreadFunc() {
  if (!base::WaitForDeviceOpen(static_cast<std::uint32_t>(m_DevNr))) return 0;
  std::array<ps::WaitEntry, kIndexCount> waits;
  std::array<std::int32_t, kIndexCount> which{};
  std::array<std::uint32_t, kIndexCount> generations{};
  for (;;) {
    std::size_t n = 0;
    {
      base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
      for (std::int32_t i = 0; i < kIndexCount; ++i) {
        const IndexState& st = m_Index[i];
        if (st.socket == ps::kInvalidSocket || st.state == kStateClosed) continue;
        ps::WaitEntry w{.socket = st.socket};
        if (st.state == kStateConnected || st.listening) {
          w.wantRead = true;
        } else {
          w.wantConnect = true;
        }
        waits[n] = w;
        which[n] = i;
        generations[n] = st.generation;
        ++n;
      }
    }

    std::uint32_t mailWait = kIdleWaitMs;
    if (n > 0) {
      int err = 0;
      const int ready = ps::WaitSockets(std::span<ps::WaitEntry>(waits.data(), n), kSelectWaitMs,
                                        &err);
      base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
      if (ready < 0) {
        // A socket closed during the wait makes it fail; the next pass
        // builds the sets anew. A pause keeps a lasting failure from spinning.
        trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                       "Dev %d: TCPIP::ThreadFunc() select(%d) failed: errno %d", m_DevNr,
                       static_cast<int>(n), err);
      } else if (ready == 0) {
        trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelDetail,
                       "Dev %d: TCPIP::ThreadFunc() select() without socket", m_DevNr);
        for (std::size_t k = 0; k < n; ++k) {
          const std::int32_t i = which[k];
          const IndexState& st = m_Index[i];
          if (st.generation != generations[k] || st.state != kStateConnected) continue;
          std::uint32_t waiting = 0;
          if (ps::BytesWaiting(st.socket, &waiting) == 0 && waiting > 0) Receive(i, true);
        }
        mailWait = 0;
      } else {
        for (std::size_t k = 0; k < n; ++k) {
          const std::int32_t i = which[k];
          const IndexState& st = m_Index[i];
          const ps::WaitEntry& w = waits[k];
          // An earlier event of this pass may have closed or replaced it.
          if (st.generation != generations[k]) continue;
          if (st.state == kStatePending) {
            if (st.listening) {
              if (w.readable) Accept(i);
            } else if (w.writable || w.connectFailed) {
              ConnectDone(i, w.connectFailed, w.error);
            }
          } else if (st.state == kStateConnected && w.readable) {
            Receive(i, false);
          }
        }
        mailWait = 0;
      }
    }

    TRLMESSAGE m{};
    while (Get(m, mailWait)) {
      if (m.type == TRL_QUIT) return 0;
      HandleMessage(m);
      mailWait = 0;
    }
  }
}

void TCPIP::HandleMessage(const TRLMESSAGE& m) {
  // The words of a message cannot carry a pointer in a 64-bit process: the
  // events go up without data.
  const auto index = static_cast<std::int32_t>(m.a);
  const auto length = static_cast<std::int32_t>(m.c);
  if (m.type == TCPIP_WRITE_OK) {
    CallBack(index, eWriteOK, nullptr, length);
  } else if (m.type == TCPIP_WRITE_ERROR) {
    CallBack(index, eWriteError, nullptr, length);
  }
}

void TCPIP::Accept(std::int32_t index) {
  IndexState& st = m_Index[index];
  ps::SockAddrIn peer{};
  int peerLength = sizeof peer;
  const ps::Socket a = g_Ws.accept(st.socket, &peer, &peerLength);
  if (a == ps::kInvalidSocket) {
    const int err = g_Ws.WSAGetLastError();
    if (WouldBlock(err)) return;
    trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                   "Dev %d Index %d: TCPIP::ThreadFunc() connect got error %d from socket %x, "
                   "server flag: %d",
                   m_DevNr, index, err, SockId(st.socket), m_Passive ? 1 : 0);
    st.state = kStateClosed;
    CallBack(index, eConnectError, nullptr, 0);
    return;
  }
  char text[16];
  FormatAddress(peer.address, text);
  if (st.partner != 0 && peer.address != st.partner) {
    char partner[16];
    FormatAddress(st.partner, partner);
    trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                   "Dev %d Index %d: connection from %s refused, the index waits for %s", m_DevNr,
                   index, text, partner);
    ps::SetStreamOptions(a);
    g_Ws.closesocket(a);
    return;
  }
  // The index serves this one peer; it listens no more.
  CloseSocket(st);
  st.socket = a;
  st.held = 0;
  ++st.generation;
  if (const int err = ps::SetNonBlocking(a); err != 0) {
    trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                   "Dev %d Index %d: socket %x: ioctlsocket(FIONBIO,1) failed: errno %d", m_DevNr,
                   index, SockId(a), err);
  }
  ps::SetStreamOptions(a);
  st.state = kStateConnected;
  CallBack(index, eConnectReq, text, static_cast<std::int32_t>(std::strlen(text)));
}

void TCPIP::ConnectDone(std::int32_t index, bool failed, int error) {
  IndexState& st = m_Index[index];
  if (failed) {
    trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                   "Dev %d Index %d: socket %x: exceptfds failed with errno %d", m_DevNr, index,
                   SockId(st.socket), error);
    st.state = kStateClosed;
    CallBack(index, eConnectError, nullptr, 0);
    return;
  }
  ps::SetStreamOptions(st.socket);
  st.state = kStateConnected;
  CallBack(index, eConnectOK, nullptr, 0);
}

void TCPIP::Receive(std::int32_t index, bool polling) {
  IndexState& st = m_Index[index];
  std::uint8_t* buffer = ReceiveBuffer(index);
  const std::int32_t room = kReceiveBufferSize - st.held;
  if (room > 0) {
    const int n =
        g_Ws.recv(st.socket, reinterpret_cast<char*>(buffer + st.held), room, 0);
    if (n < 0) {
      const int err = g_Ws.WSAGetLastError();
      if (WouldBlock(err)) return;
      trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                     "Dev %d Index %d: socket %x: recv() failed: errno %d", m_DevNr, index,
                     SockId(st.socket), err);
      CallBack(index, polling ? eReadError : eClosedError, nullptr, 0);
      return;
    }
    if (n == 0) {
      st.state = kStateClosed;
      CallBack(index, eClosedOK, nullptr, 0);
      return;
    }
    st.held += n;
    trace::DevDump(m_DevNr, trace::kModTcpip, kLevelDump, "L2 In ", buffer + st.held - n,
                   static_cast<std::int32_t>(n));
    const std::uint32_t generation = st.generation;
    const trl::Result used = CallBack(index, eReadOK, buffer, st.held);
    // The layer above may have closed the connection meanwhile.
    if (st.generation != generation || st.state != kStateConnected) return;
    if (used >= static_cast<trl::Result>(st.held)) {
      st.held = 0;
    } else if (used > 0) {
      std::memmove(buffer, buffer + used, static_cast<std::size_t>(st.held) - used);
      st.held -= static_cast<std::int32_t>(used);
    }
    if (st.held < kReceiveBufferSize) return;
  }
  // A full buffer that the layer above does not take from can never become a
  // frame: the peer breaks the protocol, and waiting would stall for ever.
  trace::DevLine(m_DevNr, trace::kModTcpip, trace::kLevelEvent,
                 "Dev %d Index %d: socket %x: receive buffer full with %d bytes not taken", m_DevNr,
                 index, SockId(st.socket), st.held);
  CallBack(index, eClosedError, nullptr, 0);
}

}  // namespace comm
