#include "comm/layers/tcpip.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <shared_mutex>
#include <span>
#include <thread>

#include "base/byte_order.h"
#include "base/device_table.h"
#include "base/host_address.h"
#include "base/network_lock.h"
#include "base/trace.h"
#include "comm/framework/pass_scope.h"
#include "platform/socket.h"

namespace comm {

namespace ps = platform::sock;

namespace {

constexpr int kListenBacklog = 5;
constexpr std::uint32_t kLevelDump = 4;
// The pause before a closed index listens again in passive mode.
constexpr auto kRelistenPause = std::chrono::milliseconds(10);
constexpr std::size_t kHostSize = sizeof(params::TcpipParaEntry::host);
// POSIX's EAGAIN as some socket libraries report it instead of Winsock's number.
constexpr int kPosixWouldBlock = 11;

constexpr std::uint16_t kWinsockVersion = 0x0202;

// The socket library table; its entries are valid while this layer holds it.
const ps::WinsockTable& Ws() { return ps::Winsock(); }

unsigned SockId(ps::Socket s) { return static_cast<unsigned>(s); }

// The send bound in the traces.
unsigned BoundMs() { return static_cast<unsigned>(TCPIP::kSendBound.count()); }

bool WouldBlock(int error) { return error == ps::kWsaEWouldBlock || error == kPosixWouldBlock; }

}  // namespace

// --- construction ----------------------------------------------------------

TCPIP::TCPIP(std::int32_t devNr)
    : Layer(devNr),
      m_ReceiveBuffers(std::make_unique_for_overwrite<std::uint8_t[]>(
          static_cast<std::size_t>(kIndexCount) * kReceiveBufferSize)),
      m_SendRings(std::make_unique_for_overwrite<std::uint8_t[]>(
          static_cast<std::size_t>(kIndexCount) * kSendRingSize)) {
  m_Kind = eKindTCPIP;
  SetTraceModule(trace::kModTcpip);
  m_IndexCount = kIndexCount;
  m_RecordHead = params::LayerParaRecordHeader{kRecordSize, params::kParaIdTcpip,
                                               sizeof(params::TcpipParaEntry), 0, 0};
  {
    // A failed start is tried again by the next layer; this one's connects fail.
    std::lock_guard<std::mutex> lk(base::NetworkLock());
    ps::WsaData data;
    m_SocketsHeld = ps::LoadWinsockTable(kWinsockVersion, &data) == 0;
  }
  Start();
}

TCPIP::~TCPIP() {
  // The thread uses the sockets and buffers below and takes the device
  // lock: it ends first, while no device lock is held here.
  Stop();
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    m_Closing = true;
    for (std::int32_t i = 0; i < kIndexCount; ++i) DisconnectAll(i);
    for (IndexState& st : m_Index) CloseSocket(st);
  }
  // The last layer gives the socket library back. Stacks are destroyed by
  // the device close on the caller's thread, never under the loader lock.
  if (m_SocketsHeld) {
    std::lock_guard<std::mutex> lk(base::NetworkLock());
    ps::ReleaseWinsockTable();
  }
}

std::uint8_t* TCPIP::ReceiveBuffer(std::int32_t index) const {
  return m_ReceiveBuffers.get() + static_cast<std::size_t>(index) * kReceiveBufferSize;
}

std::uint8_t* TCPIP::SendSlot(std::int32_t index, std::int32_t slot) const {
  return m_SendRings.get() + static_cast<std::size_t>(index) * kSendRingSize +
         static_cast<std::size_t>(slot) * kSendSlotSize;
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

std::int32_t TCPIP::Unsent(std::int32_t index) const {
  if (!ValidIndex(index)) return 0;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_Index[index].send.count;
}

// --- connections -------------------------------------------------------------

void TCPIP::CloseSocket(IndexState& st) {
  if (st.socket == ps::kInvalidSocket) return;
  {
    std::lock_guard<std::shared_mutex> call(st.callLock);
    Ws().closesocket(st.socket);
    st.socket = ps::kInvalidSocket;
    ++st.generation;
  }
  st.listening = false;
  st.held = 0;
}

void TCPIP::SetSocket(IndexState& st, ps::Socket s) {
  CloseSocket(st);
  std::lock_guard<std::shared_mutex> call(st.callLock);
  st.socket = s;
  st.held = 0;
  ++st.generation;
}

std::int32_t TCPIP::TakeSlots(IndexState& st, std::int32_t slots) {
  static_assert(kSendSlots == 32, "one bit of slotsOwned per slot");
  const std::uint32_t run = slots >= kSendSlots ? ~0u : ((1u << slots) - 1u);
  // From the next slot on, then from the ring's start: a gather never wraps.
  for (const std::int32_t from : {st.send.nextSlot, 0}) {
    for (std::int32_t first = from; first + slots <= kSendSlots; ++first) {
      const std::uint32_t mask = run << first;
      if ((st.send.slotsOwned & mask) != 0) continue;
      st.send.slotsOwned |= mask;
      st.send.nextSlot = (first + slots) % kSendSlots;
      return first;
    }
  }
  return -1;
}

trl::Result TCPIP::Connect(std::int32_t index) {
  if (!ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (m_Connect[index] != 0) return 0;
  if (!m_SocketsHeld) return trl::TRL_ERR_BAD_PARAM;

  IndexState& st = m_Index[index];
  const params::TcpipParaEntry& e = m_Entries[index];
  const bool passive = (e.flags & params::kTcpipFlagPassive) != 0;
  ps::SockAddrIn addr{};
  addr.family = ps::kAfInet;
  addr.port = Ws().htons(static_cast<std::uint16_t>(e.port));
  std::uint32_t partner = 0;
  if (passive) {
    addr.address = (e.flags & params::kTcpipFlagOwnAddress) != 0 ? e.ownAddress : ps::kInaddrAny;
    // An entry that names a peer listens for that peer alone; a text that an
    // accept wrote there names the last peer, not a chosen partner.
    if (!st.hostFromPeer && e.host[0] != '\0' && !base::LookUpHostAddress(e.host, &partner))
      return trl::TRL_ERR_BAD_PARAM;
  } else if (!base::LookUpHostAddress(e.host, &addr.address)) {
    return trl::TRL_ERR_BAD_PARAM;
  }

  st.state = kStateClosed;
  CloseSocket(st);
  const ps::Socket s = Ws().socket(ps::kAfInet, ps::kSockStream, ps::kIpProtoTcp);
  if (s == ps::kInvalidSocket) return trl::TRL_ERR_BAD_PARAM;
  SetSocket(st, s);
  st.address = addr;
  st.partner = partner;
  Trace(trace::kLevelEvent, "Dev %d Index %d: socket %x: TCPIP::Connect()", m_DevNr, index,
        SockId(s));
  if (const int err = ps::SetNonBlocking(s); err != 0) {
    Trace(trace::kLevelEvent,
          "Dev %d Index %d: socket %x: TCPIP::Connect() ioctlsocket(FIONBIO,1) failed: "
          "errno %d",
          m_DevNr, index, SockId(s), err);
  }
  st.state = kStatePending;

  if (passive) {
    ps::PrepareListener(s);
    if (Ws().bind(s, &addr, sizeof addr) != 0 || Ws().listen(s, kListenBacklog) != 0) {
      Trace(trace::kLevelEvent, "Dev %d Index %d: socket %x: bind/listen failed: errno %d", m_DevNr,
            index, SockId(s), Ws().WSAGetLastError());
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
                   ? Ws().htons(static_cast<std::uint16_t>(e.ownPort))
                   : 0;
    if (Ws().bind(s, &own, sizeof own) != 0) {
      Trace(trace::kLevelEvent, "Dev %d Index %d: socket %x: bind() failed: errno %d", m_DevNr,
            index, SockId(s), Ws().WSAGetLastError());
      st.state = kStateClosed;
      CloseSocket(st);
      return trl::TRL_ERR_BAD_PARAM;
    }
  }
  if (Ws().WSAConnect(s, &addr, sizeof addr, nullptr, nullptr, nullptr, nullptr) == 0) {
    st.state = kStateConnected;
    CallBack(index, eConnectOK, nullptr, 0);
    return kPending;
  }
  const int err = Ws().WSAGetLastError();
  if (err == 0 || WouldBlock(err) || err == ps::kWsaEInProgress) {
    Trace(trace::kLevelEvent, "Dev %d Index %d: socket %x: connect() pending with errno %d",
          m_DevNr, index, SockId(s), err);
    return kPending;
  }
  Trace(trace::kLevelEvent, "Dev %d Index %d: socket %x: connect() failed with errno %d", m_DevNr,
        index, SockId(s), err);
  st.state = kStateClosed;
  CloseSocket(st);
  CallBack(index, eConnectError, nullptr, 0);
  return trl::TRL_ERR_BAD_PARAM;
}

trl::Result TCPIP::Disconnect(std::int32_t index) {
  if (!ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (m_Connect[index] <= 0) {
    // An active connect still under way ends: its socket goes.
    const bool passive = m_Passive || (m_Entries[index].flags & params::kTcpipFlagPassive) != 0;
    if (passive || m_Index[index].state != kStatePending) return trl::TRL_ERR_BAD_PARAM;
    DisconnectIntern(index);
    return trl::TRL40_SUCCESS;
  }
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
  Trace(trace::kLevelEvent, "Dev %d: TCPIP::TOF: Releasing resources", m_DevNr);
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
      Trace(trace::kLevelEvent, "Dev %d: Receiving connection from %s", m_DevNr, e.host);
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

namespace {

// Set while a worker's pass holds the device lock on this thread: what the
// pass's answers call for is written at once, before the callers of the
// pass are woken.
thread_local bool t_WorkerPass = false;

class WorkerPass {
 public:
  WorkerPass() { t_WorkerPass = true; }
  ~WorkerPass() { t_WorkerPass = false; }
  WorkerPass(const WorkerPass&) = delete;
  WorkerPass& operator=(const WorkerPass&) = delete;
};

// The slots first .. first + slots - 1 as bits.
std::uint32_t SlotMask(std::int32_t first, std::int32_t slots) {
  return (slots >= TCPIP::kSendSlots ? ~0u : ((1u << slots) - 1u)) << first;
}

}  // namespace

void TCPIP::DrainDeferred(void* layer, std::uintptr_t index, std::uintptr_t) {
  auto* self = static_cast<TCPIP*>(layer);
  std::unique_lock<std::recursive_mutex> lock(
      base::DeviceLock(static_cast<std::uint32_t>(self->m_DevNr)));
  self->Drain(static_cast<std::int32_t>(index), lock);
}

trl::Result TCPIP::Send(std::int32_t index, const void* data, std::int32_t length,
                        std::int32_t flag) {
  if (!ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  const auto* pieces = static_cast<const SendPiece*>(data);
  // The pieces are read under the device lock, the caller's bytes are the
  // caller's again when Send returns: they are gathered into slots of the
  // index's ring at once, and the slots are the message's until the layer
  // above has seen its outcome.
  std::unique_lock<std::recursive_mutex> lock(
      base::DeviceLock(static_cast<std::uint32_t>(m_DevNr)));
  IndexState& st = m_Index[index];
  if (st.state == kStateClosed) {
    CallBack(index, eWriteError, nullptr, 0);
    return trl::TRL40_NOT_CONNECTED;
  }
  const ps::Socket s = st.socket;
  const std::uint32_t generation = st.generation;
  Trace(trace::kLevelEvent, "Dev %d Index %d: socket %x: TCPIP::Send()", m_DevNr, index, SockId(s));

  // The pieces as the layer above handed them: a count, and for each a
  // length with its bytes.
  std::int64_t total = 0;
  bool valid = length >= 0 && (length == 0 || pieces != nullptr);
  for (std::int32_t i = 0; valid && i < length; ++i) {
    valid = pieces[i].length >= 0 && (pieces[i].length == 0 || pieces[i].data != nullptr);
    if (valid) total += pieces[i].length;
  }
  if (!valid || total > kSendRingSize) {
    Trace(trace::kLevelEvent,
          "Dev %d Index %d: socket %x: TCPIP::Send(): %lld bytes in %d pieces refused", m_DevNr,
          index, SockId(s), static_cast<long long>(total), length);
    CallBack(index, eWriteError, nullptr, 0);
    return trl::TRL40_SUCCESS;
  }
  if (Tracing(kLevelDump)) {
    for (std::int32_t i = 0; i < length; ++i) {
      Dump(kLevelDump, "L2 Out", pieces[i].data, pieces[i].length);
    }
  }

  // A gather larger than one slot takes as many slots as it needs, one
  // after the other, so that it leaves whole. When the ring is taken by
  // messages that have not left yet, the sender waits for the thread that
  // sends them, without this layer's hold, up to kSendBound. That thread
  // frees their slots under the device
  // lock: a sender that holds the lock beneath this layer's hold (the
  // worker's pass, a layer above that sends under its own hold) would wait
  // in vain. A caller that can send again later (kSendMayRetry) gets
  // kNoRoom with nothing taken; any other such send fails at once.
  const bool mayRetry = (flag & kSendMayRetry) != 0;
  const auto cannotWait = [&](const char* why) {
    if (mayRetry) {
      Trace(trace::kLevelEvent,
            "Dev %d Index %d: socket %x: TCPIP::Send(): send ring full, %s: sent later",
            m_DevNr, index, SockId(s), why);
      return kNoRoom;
    }
    Trace(trace::kLevelEvent, "Dev %d Index %d: socket %x: TCPIP::Send(): send ring full, %s",
          m_DevNr, index, SockId(s), why);
    CallBack(index, eWriteError, nullptr, 0);
    return trl::TRL40_SUCCESS;
  };
  const std::int32_t slots = std::max<std::int32_t>(
      1, static_cast<std::int32_t>((total + kSendSlotSize - 1) / kSendSlotSize));
  const auto deadline =
      std::chrono::steady_clock::now() + kSendBound;
  DropEnded(index);
  std::int32_t first = TakeSlots(st, slots);
  while (first < 0 && std::chrono::steady_clock::now() < deadline) {
    // Slots that this thread itself would free: those it holds back leave
    // now, and a thread that is sending the index's messages (a send from
    // inside an outcome) cannot wait for itself.
    if (!st.send.draining && PassScope::Deferred(&TCPIP::DrainDeferred, this,
                                            static_cast<std::uintptr_t>(index))) {
      Drain(index, lock);
      if (st.generation != generation || st.state == kStateClosed) return trl::TRL40_SUCCESS;
      first = TakeSlots(st, slots);
      continue;
    }
    if (st.send.draining && st.send.drainer == std::this_thread::get_id()) {
      return cannotWait("this thread sends the messages in it");
    }
    if (base::DeviceHeldHere(static_cast<std::uint32_t>(m_DevNr))) {
      return cannotWait("its slots cannot come free while this thread holds the device lock");
    }
    std::unique_lock<std::mutex> freed(m_FreedLock);
    const std::uint64_t seen = m_FreedCount;
    lock.unlock();
    m_Freed.wait_for(freed, kSendRecheck,
                     [&] { return m_FreedCount != seen; });
    freed.unlock();
    lock.lock();
    if (st.generation != generation || st.state == kStateClosed) {
      // Closed meanwhile: nothing of it is sent (SendState).
      Trace(trace::kLevelEvent,
            "Dev %d Index %d: socket %x: TCPIP::Send(): the connection ended before the "
            "send",
            m_DevNr, index, SockId(s));
      return trl::TRL40_SUCCESS;
    }
    first = TakeSlots(st, slots);
  }
  if (first < 0) {
    Trace(trace::kLevelEvent,
          "Dev %d Index %d: socket %x: TCPIP::Send(): send ring full for %u ms, message "
          "refused",
          m_DevNr, index, SockId(s), BoundMs());
    CallBack(index, eWriteError, nullptr, 0);
    return trl::TRL40_SUCCESS;
  }
  std::uint8_t* gathered = SendSlot(index, first);
  std::size_t at = 0;
  for (std::int32_t i = 0; i < length; ++i) {
    if (pieces[i].length == 0) continue;
    std::memcpy(gathered + at, pieces[i].data, static_cast<std::size_t>(pieces[i].length));
    at += static_cast<std::size_t>(pieces[i].length);
  }
  st.send.outgoing[(st.send.head + st.send.count) % kSendSlots] =
      SendState::Outgoing{first, slots, static_cast<std::int32_t>(total), generation};
  ++st.send.count;
  if (t_WorkerPass ||
      !PassScope::DeferOnce(&TCPIP::DrainDeferred, this, static_cast<std::uintptr_t>(index))) {
    Drain(index, lock);
  }
  return trl::TRL40_SUCCESS;
}

void TCPIP::Drain(std::int32_t index, std::unique_lock<std::recursive_mutex>& lock) {
  IndexState& st = m_Index[index];
  // The thread that drains sends the messages added meanwhile, after its own.
  if (st.send.draining) return;
  st.send.draining = true;
  st.send.drainer = std::this_thread::get_id();
  while (st.send.count > 0) {
    const SendState::Outgoing m = st.send.outgoing[st.send.head];
    const bool current = m.generation == st.generation && st.state != kStateClosed;
    const int err = current ? Transmit(index, m, lock) : -1;
    if (err == kLeftInRing) break;
    st.send.headStarted = false;
    st.send.headSent = 0;
    st.send.head = (st.send.head + 1) % kSendSlots;
    --st.send.count;
    // A message of a connection that has ended raises nothing (SendState).
    if (err == 0) {
      CallBack(index, eWriteOK, SendSlot(index, m.first), m.length);
    } else if (err > 0) {
      CallBack(index, eWriteError, nullptr, 0);
    }
    st.send.slotsOwned &= ~SlotMask(m.first, m.slots);
    {
      std::lock_guard<std::mutex> freed(m_FreedLock);
      ++m_FreedCount;
    }
    m_Freed.notify_all();
  }
  st.send.draining = false;
  st.send.drainer = std::thread::id();
}

int TCPIP::Transmit(std::int32_t index, const SendState::Outgoing& m,
                    std::unique_lock<std::recursive_mutex>& lock) {
  IndexState& st = m_Index[index];
  const ps::Socket s = st.socket;
  const std::uint8_t* bytesOut = SendSlot(index, m.first);
  // The message's bound runs from its first try, across the passes that
  // send its rest.
  if (!st.send.headStarted) {
    st.send.headStarted = true;
    st.send.headSent = 0;
    st.send.headDeadline =
        std::chrono::steady_clock::now() + kSendBound;
  }
  const auto current = [&] { return st.generation == m.generation && st.state != kStateClosed; };
  const auto ended = [&] {
    Trace(trace::kLevelEvent,
          "Dev %d Index %d: socket %x: TCPIP::Send(): the connection ended while it sent", m_DevNr,
          index, SockId(s));
    return -1;
  };
  int err = 0;
  while (st.send.headSent < m.length) {
    // The call itself runs without this layer's hold of the device lock; the
    // index's call lock keeps its socket from being closed meanwhile. Only
    // the draining thread moves headSent.
    const std::int32_t done = st.send.headSent;
    lock.unlock();
    int n = 0;
    bool gone = false;
    {
      std::shared_lock<std::shared_mutex> call(st.callLock);
      gone = st.generation != m.generation;
      if (!gone) {
        n = Ws().send(s, reinterpret_cast<const char*>(bytesOut + done), m.length - done, 0);
        err = n > 0 ? 0 : n == 0 ? ps::kWsaEWouldBlock : Ws().WSAGetLastError();
      }
    }
    lock.lock();
    if (gone || !current()) return ended();
    if (n > 0) {
      if (n < m.length - done) {
        Trace(trace::kLevelEvent,
              "Dev %d Index %d: socket %x: TCPIP::Send(): send() sent only %d of %d bytes", m_DevNr,
              index, SockId(s), n, m.length - done);
      }
      st.send.headSent += n;
      continue;
    }
    if (!WouldBlock(err)) {
      Trace(trace::kLevelEvent,
            "Dev %d Index %d: socket %x: TCPIP::Send(): send() failed: errno %d", m_DevNr, index,
            SockId(s), err);
      return err;
    }
    if (std::chrono::steady_clock::now() >= st.send.headDeadline) {
      if (st.send.headSent == 0) {
        Trace(trace::kLevelEvent,
              "Dev %d Index %d: socket %x: TCPIP::Send(): the socket took no byte for %u ms, "
              "the connection ends",
              m_DevNr, index, SockId(s), BoundMs());
      } else {
        Trace(trace::kLevelEvent,
              "Dev %d Index %d: socket %x: TCPIP::Send(): the socket did not drain, %d of %d "
              "bytes not sent for %u ms, the connection ends",
              m_DevNr, index, SockId(s), m.length - st.send.headSent, m.length, BoundMs());
      }
      return ps::kWsaETimedOut;
    }
    // No thread waits here for room: the rest stays in the ring, and the
    // worker sends it when the socket can take more.
    Trace(trace::kLevelDetail,
          "Dev %d Index %d: socket %x: TCPIP::Send(): socket full after %d of %d bytes, the "
          "rest leaves when it has room",
          m_DevNr, index, SockId(s), st.send.headSent, m.length);
    return kLeftInRing;
  }
  return 0;
}

void TCPIP::DropEnded(std::int32_t index) {
  IndexState& st = m_Index[index];
  if (st.send.draining) return;
  bool freed = false;
  while (st.send.count > 0) {
    const SendState::Outgoing m = st.send.outgoing[st.send.head];
    if (m.generation == st.generation && st.state != kStateClosed) break;
    // Dropped unsent, without an outcome (SendState).
    st.send.head = (st.send.head + 1) % kSendSlots;
    --st.send.count;
    st.send.headStarted = false;
    st.send.headSent = 0;
    st.send.slotsOwned &= ~SlotMask(m.first, m.slots);
    freed = true;
  }
  if (freed) {
    {
      std::lock_guard<std::mutex> lk(m_FreedLock);
      ++m_FreedCount;
    }
    m_Freed.notify_all();
  }
}

// --- the worker thread -----------------------------------------------------------

std::uint32_t TCPIP::ThreadFunc() {
  if (!base::WaitForDeviceOpen(static_cast<std::uint32_t>(m_DevNr))) return 0;
  std::array<ps::WaitEntry, kIndexCount> waits;
  std::array<std::int32_t, kIndexCount> which{};
  std::array<std::uint32_t, kIndexCount> generations{};
  std::array<std::int32_t, kIndexCount> held{};
  std::array<bool, kIndexCount> connected{};
  std::array<Intake, kIndexCount> intakes{};
  for (;;) {
    std::size_t n = 0;
    {
      base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
      for (std::int32_t i = 0; i < kIndexCount; ++i) {
        DropEnded(i);
        const IndexState& st = m_Index[i];
        if (st.socket == ps::kInvalidSocket || st.state == kStateClosed) continue;
        ps::WaitEntry w{.socket = st.socket};
        connected[n] = st.state == kStateConnected;
        if (connected[n] || st.listening) {
          w.wantRead = true;
          // Messages left in the ring by a socket that was full.
          w.wantWrite = connected[n] && st.send.count > 0 && !st.send.draining;
        } else {
          w.wantConnect = true;
        }
        waits[n] = w;
        which[n] = i;
        generations[n] = st.generation;
        held[n] = st.held;
        ++n;
      }
    }

    std::uint32_t mailWait = kIdleWaitMs;
    if (n > 0) {
      int err = 0;
      const int ready = ps::WaitSockets(std::span<ps::WaitEntry>(waits.data(), n), kSelectWaitMs,
                                        &err);
      // The connections' bytes are read before the device lock is taken, so
      // that senders and job callers never wait for a recv().
      for (std::size_t k = 0; k < n; ++k) {
        intakes[k] = Intake{};
        if (ready >= 0 && connected[k] && (ready == 0 || waits[k].readable)) {
          intakes[k] = ReadSocket(which[k], generations[k], held[k], ready == 0);
        }
      }
      // The callers that the answers of this pass wake get them once the
      // device lock is free again.
      const PassScope pass;
      const WorkerPass worker;
      base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
      if (ready < 0) {
        // A socket closed during the wait makes it fail; the next pass
        // builds the sets anew. A pause keeps a lasting failure from spinning.
        Trace(trace::kLevelEvent, "Dev %d: TCPIP::ThreadFunc() select(%d) failed: errno %d",
              m_DevNr, static_cast<int>(n), err);
      } else {
        if (ready == 0) {
          Trace(trace::kLevelDetail, "Dev %d: TCPIP::ThreadFunc() select() without socket",
                m_DevNr);
        }
        for (std::size_t k = 0; k < n; ++k) {
          const std::int32_t i = which[k];
          const IndexState& st = m_Index[i];
          const ps::WaitEntry& w = waits[k];
          // An earlier event of this pass, or another thread while the
          // bytes were read, may have closed or replaced it.
          if (st.generation != generations[k]) continue;
          if (ready > 0 && st.state == kStatePending) {
            if (st.listening) {
              if (w.readable) Accept(i);
            } else if (w.writable || w.connectFailed) {
              ConnectDone(i, w.connectFailed, w.error);
            }
          } else if (st.state == kStateConnected && intakes[k].read) {
            Receive(i, ready == 0, intakes[k]);
          }
        }
        // The rest of the rings whose sockets were full: sent as far as the
        // sockets take it now (a socket found writable, or one tried again
        // at each pass), and ended when the oldest message has run out of
        // time.
        for (std::size_t k = 0; k < n; ++k) {
          const std::int32_t i = which[k];
          const IndexState& st = m_Index[i];
          if (st.generation != generations[k] || st.state != kStateConnected ||
              st.send.count == 0 || st.send.draining) {
            continue;
          }
          std::unique_lock<std::recursive_mutex> lock(
              base::DeviceLock(static_cast<std::uint32_t>(m_DevNr)));
          Drain(i, lock);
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

TCPIP::Intake TCPIP::ReadSocket(std::int32_t index, std::uint32_t generation, std::int32_t held,
                                bool polling) {
  Intake in;
  const std::int32_t room = kReceiveBufferSize - held;
  IndexState& st = m_Index[index];
  std::shared_lock<std::shared_mutex> call(st.callLock);
  if (st.generation != generation) return in;
  if (room <= 0) {
    // Full: the delivery below reports it.
    in.read = true;
    return in;
  }
  if (polling) {
    std::uint32_t waiting = 0;
    if (ps::BytesWaiting(st.socket, &waiting) != 0 || waiting == 0) return in;
  }
  // Only this thread writes the receive buffer, and nobody reads it while
  // the thread is here: the layers above read it inside its eReadOK.
  in.count = Ws().recv(st.socket, reinterpret_cast<char*>(ReceiveBuffer(index) + held), room, 0);
  if (in.count < 0) {
    in.error = Ws().WSAGetLastError();
    if (WouldBlock(in.error)) return in;
  }
  in.read = true;
  return in;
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
  const ps::Socket a = Ws().accept(st.socket, &peer, &peerLength);
  if (a == ps::kInvalidSocket) {
    const int err = Ws().WSAGetLastError();
    if (WouldBlock(err)) return;
    Trace(trace::kLevelEvent,
          "Dev %d Index %d: TCPIP::ThreadFunc() connect got error %d from socket %x, "
          "server flag: %d",
          m_DevNr, index, err, SockId(st.socket), m_Passive ? 1 : 0);
    st.state = kStateClosed;
    CallBack(index, eConnectError, nullptr, 0);
    return;
  }
  std::string text = base::DottedAddressText(peer.address);
  if (st.partner != 0 && peer.address != st.partner) {
    Trace(trace::kLevelEvent, "Dev %d Index %d: connection from %s refused, the index waits for %s",
          m_DevNr, index, text.c_str(), base::DottedAddressText(st.partner).c_str());
    ps::SetStreamOptions(a);
    Ws().closesocket(a);
    return;
  }
  // The index serves this one peer; it listens no more.
  SetSocket(st, a);
  if (const int err = ps::SetNonBlocking(a); err != 0) {
    Trace(trace::kLevelEvent, "Dev %d Index %d: socket %x: ioctlsocket(FIONBIO,1) failed: errno %d",
          m_DevNr, index, SockId(a), err);
  }
  ps::SetStreamOptions(a);
  st.state = kStateConnected;
  CallBack(index, eConnectReq, text.data(), static_cast<std::int32_t>(text.size()));
}

void TCPIP::ConnectDone(std::int32_t index, bool failed, int error) {
  IndexState& st = m_Index[index];
  if (failed) {
    Trace(trace::kLevelEvent, "Dev %d Index %d: socket %x: exceptfds failed with errno %d", m_DevNr,
          index, SockId(st.socket), error);
    st.state = kStateClosed;
    CallBack(index, eConnectError, nullptr, 0);
    return;
  }
  ps::SetStreamOptions(st.socket);
  st.state = kStateConnected;
  CallBack(index, eConnectOK, nullptr, 0);
}

void TCPIP::Receive(std::int32_t index, bool polling, const Intake& in) {
  IndexState& st = m_Index[index];
  std::uint8_t* buffer = ReceiveBuffer(index);
  const std::int32_t room = kReceiveBufferSize - st.held;
  if (room > 0) {
    if (in.count < 0) {
      Trace(trace::kLevelEvent, "Dev %d Index %d: socket %x: recv() failed: errno %d", m_DevNr,
            index, SockId(st.socket), in.error);
      CallBack(index, polling ? eReadError : eClosedError, nullptr, 0);
      return;
    }
    if (in.count == 0) {
      st.state = kStateClosed;
      CallBack(index, eClosedOK, nullptr, 0);
      return;
    }
    const int n = in.count;
    st.held += n;
    Dump(kLevelDump, "L2 In ", buffer + st.held - n, static_cast<std::int32_t>(n));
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
  Trace(trace::kLevelEvent,
        "Dev %d Index %d: socket %x: receive buffer full with %d bytes not taken", m_DevNr, index,
        SockId(st.socket), st.held);
  CallBack(index, eClosedError, nullptr, 0);
}

}  // namespace comm
