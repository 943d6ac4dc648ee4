/*
 * Drives a serial port as the lowest transport layer: callers queue blocks in a ring, and one
 * worker thread waits on the port and turns finished reads, finished writes and line changes into
 * events. Open starts the first read and the line wait, and the thread renews them after each
 * completion. A write is started by Send when the ring was empty, otherwise by the thread when the
 * block before it ends. Events run through CallBack, which passes them up or, in sync mode,
 * collects received bytes for ReadSync. The device lock guards the ring, the settings and the
 * collected bytes; it is taken again by nested calls, so it has to be re-entrant.
 */
#include "comm/layers/v24.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/device_table.h"
#include "base/trace.h"
#include "base/clock.h"

namespace comm {

namespace {

constexpr std::uint32_t kLevelDump = 4;
constexpr std::uint32_t kLevelState = 0x10;
constexpr std::int32_t kStateConnected = 3;
// The Windows code for an invalid handle. OnRead takes it as a port closed in the meantime and
// reports no read error.
constexpr std::uint32_t kErrorInvalidHandle = 6;

constexpr std::uint32_t kMaxDword = 0xFFFFFFFF;
constexpr std::uint32_t kReadConstantMs = 60000;
constexpr std::uint32_t kWriteMultiplierMs = 2;
constexpr std::uint32_t kWriteConstantMs = 60000;

// The port settings' flags after Open's preparation: fOutxCtsFlow,
// fOutxDsrFlow, fDtrControl, fNull, fRtsControl and fAbortOnError cleared.
constexpr std::uint32_t kOpenFlagsKeep = 0xFFFF87C1;
// SetHandshake's base: DTR and RTS control enabled, no output flow control,
// no XON/XOFF.
constexpr std::uint32_t kHandshakeClear = 0x232C;
constexpr std::uint32_t kHandshakeBase = 0x1010;
// Each handshake value joins a two-bit control field set to 2 (handshake) with the matching output
// flow bit: 0x2000 with fOutxCtsFlow 0x4 here, 0x20 with fOutxDsrFlow 0x8 for DTR.
constexpr std::uint32_t kRtsHandshake = 0x2004;
constexpr std::uint32_t kXonXoff = 0x300;
constexpr std::uint32_t kDtrHandshake = 0x28;
constexpr std::int32_t kLineDtr = 0x1;
constexpr std::int32_t kLineRts = 0x2;

constexpr auto kCloseSettle = std::chrono::milliseconds(20);
constexpr auto kPurgeSettle = std::chrono::milliseconds(10);
constexpr auto kCarrierSettle = std::chrono::milliseconds(250);
constexpr auto kCarrierPoll = std::chrono::milliseconds(1);
constexpr auto kHangUpDrop = std::chrono::milliseconds(1000);
constexpr auto kHangUpRaise = std::chrono::milliseconds(500);

}  // namespace

V24::V24(std::int32_t devNr) : V24(devNr, platform::SerialPort::Create()) {}

// The sync event must exist before Start, because the thread signals it when it quits. The thread
// itself first waits for the device to be open, so starting it here does not touch the port yet.
V24::V24(std::int32_t devNr, std::unique_ptr<platform::SerialPort> port)
    : V24Common(devNr), m_Port(std::move(port)) {
  m_Kind = eKindV24;
  SetTraceModule(trace::kModV24);
  m_IndexCount = kIndexCount;
  m_RecordHead = {kRecordSize, params::kParaIdV24, sizeof(V24ParaEntry), 0, 0};
  m_SyncEvent = platform::CreateEventHandle(false, false);
  Start();
}

V24::~V24() {
  // The thread goes first: it uses the port, the ring and the sync event, which is closed at the
  // end.
  StopThread();
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    m_SyncMode = false;
    for (std::int32_t i = 0; i < kIndexCount; ++i)
      while (m_Connect[i] > 0) Disconnect(i);
  }
  platform::CloseEventHandle(m_SyncEvent);
}

trl::Result V24::Up(std::int32_t index, std::int32_t event, void* data, std::int32_t length) {
  return pUp != nullptr ? pUp->CallBack(index, event, data, length) : 0;
}

// All fields are read under one hold of the lock, so ring indexes, count and state belong to the
// same moment.
V24::Snapshot V24::Read() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return Snapshot{m_Entry, m_Ports[0].settings, m_Ports[0].state,     m_Ports[0].m_Head,
                  m_Ports[0].m_Tail,  m_Ports[0].used,     m_Ports[0].lineFlags, m_Ports[0].lastError,
                  m_Port != nullptr && m_Port->IsOpen()};
}

// Ends the worker thread. Callers here do not hold the device lock, since the thread takes it on
// its way out.
void V24::StopThread() {
  // The thread waits on the port: the quit message needs a wake-up with it.
  TRLMESSAGE quit{TRL_QUIT, 0, 0, 0};
  if (Running()) {
    // The message has to be in the mailbox before the wake-up. The other way round, the thread
    // could find the mailbox empty and go back to waiting on the port.
    Put(quit, 0);
    if (m_Port) m_Port->Wake();
  }
  Stop();
}

// --- Parameters --------------------------------------------------------------

trl::Result V24::SetParas(const void* list, std::int32_t length) {
  const auto rec = params::FindLayerParaRecord(list, length, params::kParaIdV24);
  if (!rec || rec->size <= params::kLayerParaHeaderSize) return 0;
  if (rec->flags < 0) return rec->size;
  const auto first = rec->Entry(0);
  if (first.size() < sizeof(V24ParaEntry)) return rec->size;
  V24ParaEntry e;
  std::memcpy(&e, first.data(), sizeof e);
  bool inPlace = false;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    const std::uint32_t n = std::min<std::uint32_t>(rec->count, kIndexCount);
    for (std::uint32_t i = 0; i < n; ++i) {
      m_Entry.flags = e.flags;
      if (m_Ports[0].state == kStateConnected && e.portIndex == m_Entry.portIndex) {
        // Only the flags are stored here. SetLineParams and SetHandshakeType compare their
        // arguments with m_Entry and return early when nothing differs, so storing the new values
        // now would keep them from the port.
        inPlace = true;
      } else {
        m_Entry.portIndex = e.portIndex;
        m_Entry.bitRate = e.bitRate;
        m_Entry.parity = e.parity;
        m_Entry.byteSize = e.byteSize;
        m_Entry.stopBits = e.stopBits;
        m_Entry.handshake = e.handshake;
      }
    }
  }
  // Done after the lock is released, because Purge sleeps.
  if (inPlace) {
    SetLineParams(static_cast<std::int32_t>(e.bitRate), static_cast<std::int32_t>(e.byteSize),
                  static_cast<std::int32_t>(e.parity), static_cast<std::int32_t>(e.stopBits));
    SetHandshakeType(static_cast<std::int32_t>(e.handshake));
    Purge();
  }
  return rec->size;
}

// --- Open and close ----------------------------------------------------------

void V24::ResetRing() {
  std::memset(m_Ports[0].ringLength, 0, sizeof m_Ports[0].ringLength);
  m_Ports[0].m_Head = m_Ports[0].m_Tail = m_Ports[0].used = 0;
}

void V24::ClosePort() {
  if (m_Port) {
    // On Windows, clearing the event mask ends a pending line wait with mask 0, which OnLine takes
    // as the sign not to wait again.
    m_Port->SetLineMask(0);
    m_Port->Close();
  }
}

// Opens and prepares the port under the device lock, ending with the first read under way. A
// required step that fails records the port's error and closes the port again, so a failed Open
// leaves nothing open.
trl::Result V24::Open() {
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  if (!m_Port) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(dev);
  const auto fail = [&](bool close) {
    // The error is saved before Close, which could replace it.
    m_Ports[0].lastError = m_Port->LastError();
    if (close) m_Port->Close();
    return trl::TRL_ERR_BAD_PARAM;
  };
  // The entry counts ports from 0 and the port class from 1: portIndex 2 opens port 3.
  if (!m_Port->Open(static_cast<std::int32_t>(m_Entry.portIndex) + 1)) return fail(false);
  if (!m_Port->GetSettings(m_Ports[0].settings)) return fail(true);
  m_Ports[0].settings.bitRate = m_Entry.bitRate;
  m_Ports[0].settings.byteSize = static_cast<std::uint8_t>(m_Entry.byteSize);
  m_Ports[0].settings.parity = static_cast<std::uint8_t>(m_Entry.parity);
  m_Ports[0].settings.stopBits = static_cast<std::uint8_t>(m_Entry.stopBits);
  // The mask also drops fParity left from the port's earlier use, so parity checking is on only
  // when the entry asks for a parity.
  m_Ports[0].settings.flags = (m_Ports[0].settings.flags & kOpenFlagsKeep) | platform::kDcbBinary |
                     (m_Entry.parity != 0 ? platform::kDcbParity : 0);
  // Writes only into the settings block, so it must come before SetSettings hands that block to
  // the port.
  SetHandshake();
  if (!m_Port->SetSettings(m_Ports[0].settings)) return fail(true);
  m_Port->SetQueues(kBlockSize, kBlockSize);
  // On Windows, these read values make a read return at once with whatever has arrived, or else
  // wait up to 60 s for the first byte. A write may take 60 s plus 2 ms per byte: 60200 ms for 100
  // bytes.
  const platform::SerialTimeouts timeouts{kMaxDword, kMaxDword, kReadConstantMs,
                                          kWriteMultiplierMs, kWriteConstantMs};
  if (!m_Port->SetTimeouts(timeouts)) return fail(true);
  m_Port->Escape(platform::SerialEscape::kResetDev);
  ResetRing();
  ClearError();
  // Line events are optional: a port that cannot report them still carries data.
  if (m_Port->SetLineMask(kLineEvents)) m_Port->StartLineWait();
  if (m_Port->StartRead(m_Ports[0].receiveBuffer, kBlockSize) == platform::IoStart::kFailed) return fail(true);
  return 0;
}

trl::Result V24::Close() {
  // Stopped before the port is closed, so that no completion is handled on a closing port.
  StopThread();
  DisconnectIntern(0);
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    ClosePort();
    m_Ports[0].state = 0;
  }
  std::this_thread::sleep_for(kCloseSettle);
  return 0;
}

// Counts users and marks the layer connected; it does not open the port. Every index shares the
// count of index 0, so after two connects the first Disconnect leaves the state connected and the
// second sets it to 0.
trl::Result V24::Connect(std::int32_t index) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (Tracing(trace::kLevelEvent))
    Trace(trace::kLevelEvent, "Dev %d: V24::Connect: Index %d with m_Connect: %d", m_DevNr, index,
          m_Connect[0]);
  ++m_Connect[0];
  m_Ports[0].state = kStateConnected;
  return 0;
}

trl::Result V24::Disconnect(std::int32_t index) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (Tracing(trace::kLevelEvent))
    Trace(trace::kLevelEvent, "Dev %d: V24::Disconnect: Index %d with m_Connect: %d", m_DevNr,
          index, m_Connect[0]);
  --m_Connect[0];
  if (m_Connect[0] <= 0) {
    m_Connect[0] = 0;
    m_Ports[0].state = 0;
  }
  return 0;
}

// Only empties the send ring; the connect count, the state and the port stay as they are.
trl::Result V24::DisconnectIntern(std::int32_t) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (Tracing(trace::kLevelEvent))
    Trace(trace::kLevelEvent, "Dev %d: V24::DisconnectIntern: m_hComm %d", m_DevNr,
          m_Port && m_Port->IsOpen() ? 1 : 0);
  ResetRing();
  return 0;
}

// Gives up one connection while the port is open. With a count of 2 it only drops to 1; at 1 the
// port is closed as well. With a count of 0 just the ring is emptied.
void V24::TOF(std::int32_t, std::int32_t kind) {
  bool settle = false;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    if ((kind != eTOF_Connect && kind != eTOF_Disconnect) || !m_Port || !m_Port->IsOpen()) return;
    if (Tracing(trace::kLevelEvent))
      Trace(trace::kLevelEvent, "Dev %d: V24::TOF: Releasing resources", m_DevNr);
    DisconnectIntern(0);
    if (m_Connect[0] > 0) {
      if (m_Connect[0] == 1) {
        ClosePort();
        m_Ports[0].state = 0;
        settle = true;
      }
      --m_Connect[0];
    }
  }
  // The pause comes after the lock is released, so other users of the device are not held up.
  if (settle) std::this_thread::sleep_for(kCloseSettle);
}

// --- Sending -----------------------------------------------------------------

bool V24::WriteTail() {
  const std::int32_t slot = m_Ports[0].m_Tail;
  trace::DevDump(static_cast<std::uint32_t>(m_DevNr), trace::kModV24PpiOut, kLevelDump, "PPI Out",
                 m_Ports[0].ring[slot], m_Ports[0].ringLength[slot]);
  return m_Port->StartWrite(m_Ports[0].ring[slot], static_cast<std::uint32_t>(m_Ports[0].ringLength[slot])) !=
         platform::IoStart::kFailed;
}

// Copies the block into the ring, so the caller's buffer is free on return. The result is 0 in
// every case: a refused block is reported as eWriteError, and empty input gives no event at all.
trl::Result V24::Send(std::int32_t index, const void* data, std::int32_t length, std::int32_t) {
  if (data == nullptr || length <= 0) return 0;
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  bool started = false;
  bool failed = false;
  std::uint8_t* slotData = nullptr;
  bool sync;
  {
    base::DeviceLockGuard guard(dev);
    sync = m_SyncMode;
    // The ring holds eight blocks of at most one port block each; more is
    // refused rather than overwriting a block still to be written.
    if (length > kBlockSize || m_Ports[0].used >= kRingSlots || !m_Port || !m_Port->IsOpen()) {
      failed = true;
    } else {
      const std::int32_t oldHead = m_Ports[0].m_Head;
      std::memcpy(m_Ports[0].ring[m_Ports[0].m_Head], data, static_cast<std::size_t>(length));
      m_Ports[0].ringLength[m_Ports[0].m_Head] = length;
      // Head equals tail both when the ring is empty and when all slots are taken, so only the
      // used count tells the two apart.
      m_Ports[0].m_Head = (m_Ports[0].m_Head + 1) % kRingSlots;
      ++m_Ports[0].used;
      // A count of 1 means no write was under way, so this block must be started here. With more
      // in the ring, OnWrite starts it when its turn comes.
      if (m_Ports[0].used == 1) {
        slotData = m_Ports[0].ring[m_Ports[0].m_Tail];
        if (WriteTail()) started = true;
        else failed = true;
      }
      if (Tracing(trace::kLevelDetail))
        Trace(trace::kLevelDetail,
              "Dev %d: (1) OldHead: %d, m_Ports[0].m_Head = %d, m_Ports[0].m_Tail = %d", m_DevNr,
              oldHead, m_Ports[0].m_Head, m_Ports[0].m_Tail);
      Dump(kLevelDump, "V24 xx", m_Ports[0].ring[oldHead], length);
      if (failed) {
        // A write refused at once leaves nothing under way.
        ResetRing();
      }
    }
  }
  // Events are raised after the lock is released, so the layer above does not run under it and may
  // call Send again. eWriteOK tells that the write has started, not that it has ended.
  if (failed) {
    CallBack(index, eWriteError, nullptr, 0);
  } else if (started && !sync) {
    CallBack(0, eWriteOK, slotData, length);
  }
  return 0;
}

// --- The worker thread -------------------------------------------------------

std::uint32_t V24::ThreadFunc() {
  if (!base::WaitForDeviceOpen(static_cast<std::uint32_t>(m_DevNr))) return 0;
  if (!m_Port) return 0;
  for (;;) {
    switch (m_Port->Wait(platform::kWaitForever)) {
      case platform::SerialSignal::kWake: {
        TRLMESSAGE msg{};
        while (Get(msg, 0)) {
          if (msg.type != TRL_QUIT) continue;
          {
            base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
            if (m_SyncMode) {
              m_SyncMode = false;
              m_CollectCount = 0;
            }
          }
          platform::SignalEvent(m_SyncEvent);
          return 0;
        }
        break;
      }
      case platform::SerialSignal::kRead:
        OnRead();
        break;
      case platform::SerialSignal::kLine:
        OnLine();
        break;
      case platform::SerialSignal::kWrite:
        OnWrite();
        break;
      case platform::SerialSignal::kTimeout:
        break;
      case platform::SerialSignal::kFailed:
        // Nothing left to wait on: only the quit message can still come.
        {
          TRLMESSAGE msg{};
          while (Get(msg, base::kInfinite)) {
            if (msg.type == TRL_QUIT) return 0;
          }
        }
        return 0;
    }
  }
}

// Passes up what a read brought and starts the next one. A read that ended without bytes, such as
// after its timeout, is simply started again.
void V24::OnRead() {
  if (Tracing(trace::kLevelDetail))
    Trace(trace::kLevelDetail, "Dev %d: L1-ThreadFunc: eReadOK", m_DevNr);
  std::uint32_t bytes = 0;
  m_Port->ReadResult(bytes);
  if (!m_Port->IsOpen()) return;
  if (bytes > 0) CallBack(0, eReadOK, m_Ports[0].receiveBuffer, static_cast<std::int32_t>(bytes));
  // The layer above may have closed the port during the callback. The next read starts only after
  // that callback, because both use the same buffer and an earlier start could overwrite the data
  // being read.
  if (!m_Port->IsOpen()) return;
  if (m_Port->StartRead(m_Ports[0].receiveBuffer, kBlockSize) == platform::IoStart::kFailed) {
    const std::uint32_t error = m_Port->LastError();
    if (error != kErrorInvalidHandle && m_Port->IsOpen()) CallBack(0, eReadError, nullptr, 0);
  }
}

void V24::OnLine() {
  const std::uint32_t mask = m_Port->LineResult();
  if (!m_Port->IsOpen()) return;
  if (Tracing(trace::kLevelDetail))
    Trace(trace::kLevelDetail, "Dev %d: L1-ThreadFunc: Mask: %08X", m_DevNr, mask);
  // A wait ended by clearing the mask is not renewed.
  if (mask == 0) return;
  const bool error = (mask & (platform::kEvBreak | platform::kEvErr)) != 0;
  if (error) {
    // Purge also empties the send ring and the collected bytes, so blocks queued before a break or
    // line error are not sent.
    ClearError();
    Purge();
  }
  // Renewed before the events are raised, so that a line change during the callbacks is not
  // missed.
  m_Port->StartLineWait();
  if (error && Tracing(trace::kLevelDetail))
    Trace(trace::kLevelDetail, "Dev %d: L1-ThreadFunc: EV_BREAK | EV_ERR", m_DevNr);
  if ((mask & platform::kEvDsr) != 0) {
    if (Tracing(trace::kLevelDetail))
      Trace(trace::kLevelDetail, "Dev %d: L1-ThreadFunc: EV_DSR", m_DevNr);
    // The mask says only that DSR changed; its present level has to be read to know the direction.
    CallBack(0, IsDsrOn() != 0 ? eDSRRaised : eDSRDropped, nullptr, 0);
    Purge();
  }
  if ((mask & platform::kEvRlsd) != 0) {
    if (Tracing(trace::kLevelDetail))
      Trace(trace::kLevelDetail, "Dev %d: L1-ThreadFunc: EV_RLSD", m_DevNr);
    CallBack(0, IsDcdOn() != 0 ? eDCDRaised : eDCDDropped, nullptr, 0);
  }
  if ((mask & platform::kEvRing) != 0) {
    if (Tracing(trace::kLevelDetail))
      Trace(trace::kLevelDetail, "Dev %d: L1-ThreadFunc: EV_RING", m_DevNr);
    CallBack(0, eRing, nullptr, 0);
  }
}

// Retires the finished block and starts the next. With A, B and C queued, the end of A starts B
// and reports eWriteOK for B, and the end of B does the same for C. The end of C reports nothing,
// as C was reported at its start.
void V24::OnWrite() {
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  std::uint8_t* next = nullptr;
  std::int32_t nextLength = 0;
  bool failed = false;
  bool sync;
  {
    base::DeviceLockGuard guard(dev);
    std::uint32_t bytes = 0;
    m_Port->WriteResult(bytes);
    sync = m_SyncMode;
    // A purge emptied the ring meanwhile: nothing of it is under way.
    if (m_Ports[0].used == 0 || !m_Port->IsOpen()) return;
    m_Ports[0].m_Tail = (m_Ports[0].m_Tail + 1) % kRingSlots;
    --m_Ports[0].used;
    if (Tracing(trace::kLevelDetail))
      Trace(trace::kLevelDetail, "Dev %d: (2) m_Ports[0].m_Head = %d, m_Ports[0].m_Tail = %d",
            m_DevNr, m_Ports[0].m_Head, m_Ports[0].m_Tail);
    if (m_Ports[0].used > 0) {
      next = m_Ports[0].ring[m_Ports[0].m_Tail];
      nextLength = m_Ports[0].ringLength[m_Ports[0].m_Tail];
      if (!WriteTail()) {
        failed = true;
        ResetRing();
      }
    }
  }
  if (failed) {
    CallBack(0, eWriteError, nullptr, 0);
  } else if (next != nullptr && !sync) {
    CallBack(0, eWriteOK, next, nextLength);
  }
}

// --- Events ------------------------------------------------------------------

trl::Result V24::CallBack(std::int32_t index, std::int32_t event, void* data,
                          std::int32_t length) {
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  if (Tracing(kLevelState)) TraceEvent("L1_V24 CallBack", index, event);
  switch (event) {
    case eWriteOK: {
      Dump(kLevelDump, "L1 Out", data, length);
      bool sync;
      {
        base::DeviceLockGuard guard(dev);
        sync = m_SyncMode;
      }
      return sync ? 0 : Up(index, event, data, length);
    }
    case eWriteError:
    case eReadError: {
      bool sync;
      {
        base::DeviceLockGuard guard(dev);
        // An error ends all connections at once: the loop runs the count down to 0, which also
        // sets the state to 0.
        const std::int32_t i = index >= 0 && index < kIndexCount ? index : 0;
        while (m_Connect[i] > 0) Disconnect(i);
        sync = m_SyncMode;
        if (sync) m_CollectCount = 0;
      }
      return sync ? 0 : Up(index, event, data, length);
    }
    case eReadOK: {
      {
        base::DeviceLockGuard guard(dev);
        if (m_SyncMode) {
          const auto* p = static_cast<const std::uint8_t*>(data);
          // Bytes that no longer fit are dropped: with 10 bytes of room, a read of 16 keeps its
          // first 10.
          const std::int32_t room = kBlockSize - m_CollectCount;
          const std::int32_t n = p != nullptr ? std::clamp(length, 0, room) : 0;
          if (n > 0) std::memcpy(m_Collect + m_CollectCount, p, static_cast<std::size_t>(n));
          m_CollectCount += n;
          if (m_CollectCount > 0) platform::SignalEvent(m_SyncEvent);
          return 0;
        }
      }
      Dump(kLevelDump, "L1 In ", data, length);
      return Up(index, event, data, length);
    }
    case eDSRDropped: {
      {
        base::DeviceLockGuard guard(dev);
        if (m_SyncMode) {
          m_CollectCount = 0;
          platform::SignalEvent(m_SyncEvent);
          return 0;
        }
      }
      // A lost DSR reaches the layer above as a read error. It goes straight to Up, so the connect
      // count is not run down as it is for a real read error.
      return Up(0, eReadError, nullptr, 0);
    }
    case eDCDDropped:
      return Up(index, eMdmDisconnect, data, length);
    case eRing:
      return Up(index, event, data, length);
    default:
      return 0;
  }
}

// --- Line control ------------------------------------------------------------

void V24::ApplyDtrRts() {
  m_Port->Escape((m_Ports[0].lineFlags & kLineDtr) != 0 ? platform::SerialEscape::kSetDtr
                                               : platform::SerialEscape::kClrDtr);
  m_Port->Escape((m_Ports[0].lineFlags & kLineRts) != 0 ? platform::SerialEscape::kSetRts
                                               : platform::SerialEscape::kClrRts);
}

std::int32_t V24::SetBaudRate(std::int32_t bitRate) {
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    // Both copies are compared because SetParas can change the entry without touching the port
    // settings.
    if (static_cast<std::uint32_t>(bitRate) == m_Entry.bitRate &&
        m_Ports[0].settings.bitRate == m_Entry.bitRate)
      return 1;
    m_Entry.bitRate = static_cast<std::uint32_t>(bitRate);
    m_Ports[0].settings.bitRate = static_cast<std::uint32_t>(bitRate);
    if (!m_Port || !m_Port->SetSettings(m_Ports[0].settings)) {
      if (m_Port) m_Ports[0].lastError = m_Port->LastError();
      return 0;
    }
    ApplyDtrRts();
  }
  Purge();
  return 1;
}

// Drops everything in transit: the port's queues, the send ring and the collected bytes. The
// second purge catches what came in during the 10 ms pause. It blocks the caller for that time.
std::int32_t V24::Purge() {
  if (m_Port) m_Port->Purge();
  std::this_thread::sleep_for(kPurgeSettle);
  if (m_Port) m_Port->Purge();
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  ResetRing();
  m_CollectCount = 0;
  std::memset(m_Collect, 0, sizeof m_Collect);
  platform::ResetEventHandle(m_SyncEvent);
  return 1;
}

// Switches received data between ReadSync and the layer above. Each call drops the bytes collected
// so far, and switching on also clears a signal left from earlier.
std::int32_t V24::SetSyncMode(std::int32_t on) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  m_SyncMode = on != 0;
  if (m_SyncMode) platform::ResetEventHandle(m_SyncEvent);
  else platform::SignalEvent(m_SyncEvent);
  m_CollectCount = 0;
  return 0;
}

std::int32_t V24::GetSyncMode() {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_SyncMode ? 1 : 0;
}

// Waits for received bytes and returns how many were copied, at most length, or -1 on timeout. It
// switches sync mode on if needed and leaves it on, so later reads do not go up until the mode is
// switched off. A timeout of 0 or less only polls.
std::int32_t V24::ReadSync(void* buffer, std::int32_t length, std::int32_t timeoutMs) {
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  if (GetSyncMode() == 0) SetSyncMode(1);
  if (buffer == nullptr || length <= 0) return static_cast<std::int32_t>(trl::TRL_ERR_BAD_PARAM);
  const std::uint32_t start = base::GetMilliSecs();
  const std::uint32_t limit = static_cast<std::uint32_t>(std::max(timeoutMs, 0));
  for (;;) {
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // With a limit of 500 and 120 ms passed, the next wait is 380 ms.
    const std::uint32_t passed = base::GetMilliSecs() - start;
    if (passed >= limit && limit != 0) return -1;
    const std::uint32_t wait = limit - std::min(passed, limit);
    if (platform::WaitEvent(m_SyncEvent, wait) != platform::WaitResult::kSignalled) return -1;
    base::DeviceLockGuard guard(dev);
    // The event can be set with nothing collected, for instance after a DSR drop, so the loop
    // waits out the remaining time.
    if (m_CollectCount <= 0) continue;
    std::int32_t taken;
    if (m_CollectCount > length) {
      taken = length;
      std::memcpy(buffer, m_Collect, static_cast<std::size_t>(length));
      std::memmove(m_Collect, m_Collect + length, static_cast<std::size_t>(m_CollectCount - length));
      m_CollectCount -= length;
      // Bytes remain, so the event is set again; otherwise the next call would wait for a new read
      // despite the data held.
      platform::SignalEvent(m_SyncEvent);
    } else {
      taken = m_CollectCount;
      std::memcpy(buffer, m_Collect, static_cast<std::size_t>(taken));
      m_CollectCount = 0;
    }
    if (Tracing(trace::kLevelEvent)) Trace(trace::kLevelEvent, "Dev %d: V24::ReadSync", m_DevNr);
    Dump(kLevelDump, "L1 In ", buffer, taken);
    return taken;
  }
}

std::int32_t V24::SetBreak() {
  if (m_Port) m_Port->Escape(platform::SerialEscape::kSetBreak);
  return 0;
}

std::int32_t V24::ClearBreak() {
  if (m_Port) m_Port->Escape(platform::SerialEscape::kClrBreak);
  return 0;
}

std::int32_t V24::SendBreak(std::int32_t ms) {
  SetBreak();
  std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0)));
  ClearBreak();
  return 0;
}

// Returns 1 once DSR and DCD are both on, 0 on timeout. If DTR or RTS is not recorded as raised,
// both are raised first and the modem gets 250 ms to answer. The status is looked at before the
// time, so a timeout of 0 still gives one check.
std::int32_t V24::WaitForCarrier(std::int32_t timeoutMs) {
  const std::uint32_t start = base::GetMilliSecs();
  bool raise;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    raise = (m_Ports[0].lineFlags & (kLineDtr | kLineRts)) != (kLineDtr | kLineRts);
  }
  if (raise) {
    SetRts(1);
    SetDtr(1);
    std::this_thread::sleep_for(kCarrierSettle);
  }
  constexpr std::uint32_t kCarrier = platform::kModemDsr | platform::kModemDcd;
  for (;;) {
    if ((GetModemStatus() & kCarrier) == kCarrier) return 1;
    if (base::GetMilliSecs() - start >= static_cast<std::uint32_t>(std::max(timeoutMs, 0))) return 0;
    std::this_thread::sleep_for(kCarrierPoll);
  }
}

std::int32_t V24::HangUpModem(std::int32_t count) {
  while (count > 0 && WaitForCarrier(0) == 1) {
    SetDtr(0);
    std::this_thread::sleep_for(kHangUpDrop);
    SetDtr(1);
    std::this_thread::sleep_for(kHangUpRaise);
    --count;
  }
  Purge();
  constexpr std::uint32_t kCarrier = platform::kModemDsr | platform::kModemDcd;
  return (GetModemStatus() & kCarrier) == kCarrier ? 0 : 1;
}

// Builds the flow control flags from the entry's handshake type and records DTR and RTS as raised.
// The port sees the flags only with a later SetSettings. An unknown type returns 0 but still
// stores the base without flow control.
std::int32_t V24::SetHandshake() {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  std::uint32_t f = (m_Ports[0].settings.flags & ~kHandshakeClear) | kHandshakeBase;
  m_Ports[0].lineFlags = kLineDtr | kLineRts;
  std::int32_t result = 1;
  switch (m_Entry.handshake) {
    case 0:
    case 4:
      break;
    case 5:
      // The enable bit must go before the handshake bit is set, or the two-bit field would read 3
      // instead of 2. Type 5 then falls through to add RTS/CTS: flags of 0x1011 become 0x1029 and
      // then 0x202D.
      f = (f & ~platform::kDcbDtrControlEnable) | kDtrHandshake;
      [[fallthrough]];
    case 1:
      f = (f & ~platform::kDcbRtsControlEnable) | kRtsHandshake;
      break;
    case 2:
      f |= kXonXoff;
      break;
    default:
      result = 0;
      break;
  }
  m_Ports[0].settings.flags = f;
  return result;
}

std::int32_t V24::ClearError() {
  if (!m_Port) return 0;
  std::uint32_t errors = 0;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (m_Port->ClearError(errors)) {
    m_Ports[0].errorBits = errors & kErrorMask;
    return 1;
  }
  m_Ports[0].lastError = m_Port->LastError();
  return 0;
}

// Fetches the port's errors first, which on Windows also clears them there. If that fails, the
// bits of the last successful call are returned.
std::uint32_t V24::GetError() {
  ClearError();
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_Ports[0].errorBits;
}

std::int32_t V24::SetLineParams(std::int32_t bitRate, std::int32_t byteSize, std::int32_t parity,
                                std::int32_t stopBits) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (m_Entry.bitRate == static_cast<std::uint32_t>(bitRate) &&
      m_Entry.byteSize == static_cast<std::uint32_t>(byteSize) &&
      m_Entry.parity == static_cast<std::uint32_t>(parity) &&
      m_Entry.stopBits == static_cast<std::uint32_t>(stopBits))
    return 1;
  m_Entry.bitRate = static_cast<std::uint32_t>(bitRate);
  m_Entry.byteSize = static_cast<std::uint32_t>(byteSize);
  m_Entry.parity = static_cast<std::uint32_t>(parity);
  m_Entry.stopBits = static_cast<std::uint32_t>(stopBits);
  m_Ports[0].settings.bitRate = m_Entry.bitRate;
  m_Ports[0].settings.byteSize = static_cast<std::uint8_t>(byteSize);
  m_Ports[0].settings.parity = static_cast<std::uint8_t>(parity);
  m_Ports[0].settings.stopBits = static_cast<std::uint8_t>(stopBits);
  // fParity turns on parity checking, so it has to follow the parity setting.
  if (parity != 0) m_Ports[0].settings.flags |= platform::kDcbParity;
  else m_Ports[0].settings.flags &= ~platform::kDcbParity;
  if (!m_Port || !m_Port->SetSettings(m_Ports[0].settings)) {
    if (m_Port) m_Ports[0].lastError = m_Port->LastError();
    return 0;
  }
  ApplyDtrRts();
  return 1;
}

std::int32_t V24::SetHandshakeType(std::int32_t type) {
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    if (m_Entry.handshake == static_cast<std::uint32_t>(type)) return 1;
    m_Entry.handshake = static_cast<std::uint32_t>(type);
  }
  SetHandshake();
  if (m_Port && m_Port->IsOpen()) ApplyDtrRts();
  return 1;
}

// Returns 0 for a missing or closed port, so the line queries below then report every line as off.
std::uint32_t V24::GetModemStatus() {
  std::uint32_t status = 0;
  if (!m_Port || !m_Port->IsOpen() || !m_Port->ModemStatus(status)) return 0;
  return status;
}

std::int32_t V24::IsDsrOn() { return (GetModemStatus() & platform::kModemDsr) != 0 ? 1 : 0; }
std::int32_t V24::IsDcdOn() { return (GetModemStatus() & platform::kModemDcd) != 0 ? 1 : 0; }
std::int32_t V24::IsCtsOn() { return (GetModemStatus() & platform::kModemCts) != 0 ? 1 : 0; }
// Tests both bits in one status read, so they describe the same moment.
std::int32_t V24::IsCtsDsrOn() {
  constexpr std::uint32_t kBoth = platform::kModemCts | platform::kModemDsr;
  return (GetModemStatus() & kBoth) == kBoth ? 1 : 0;
}

// Records the level as well as setting it, so that ApplyDtrRts can restore it after a settings
// change. The record lasts until SetHandshake marks both lines raised again.
std::int32_t V24::SetDtr(std::int32_t on) {
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    if (on != 0) m_Ports[0].lineFlags |= kLineDtr;
    else m_Ports[0].lineFlags &= ~kLineDtr;
  }
  if (m_Port)
    m_Port->Escape(on != 0 ? platform::SerialEscape::kSetDtr : platform::SerialEscape::kClrDtr);
  return on != 0 ? on : 0;
}

std::int32_t V24::SetRts(std::int32_t on) {
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    if (on != 0) m_Ports[0].lineFlags |= kLineRts;
    else m_Ports[0].lineFlags &= ~kLineRts;
  }
  if (m_Port)
    m_Port->Escape(on != 0 ? platform::SerialEscape::kSetRts : platform::SerialEscape::kClrRts);
  return on != 0 ? on : 0;
}

}  // namespace comm
