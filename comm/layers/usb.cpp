/*
 * Carries frames between the layer above and a USB adapter, reached through a local driver or
 * through a remote pipe that puts a head before each message. Callers connect, send and disconnect
 * on their own threads; the access reports finished transfers through ReadCompleted and
 * WriteCompleted, which only post messages, and the worker turns these into events. Events pass
 * through CallBack, which updates this layer's connection state before handing them up. Reading is
 * a chain: a connect starts the first read and ReadDone starts the next once the buffer has been
 * used. Frames go through the buffers of index 0, and a link generation number lets the worker
 * recognise write completions of an earlier link.
 */
#include "comm/layers/usb.h"

#include <chrono>
#include <utility>
#include <cstddef>
#include <cstring>
#include <span>
#include <thread>

#include "base/byte_order.h"
#include "base/device_table.h"
#include "base/manual_reset_event.h"
#include "base/trace.h"

namespace comm {

namespace {

// Trace levels of the layer's failure lines, the frame dumps of events and
// of what is sent, and the event lines.
constexpr std::uint32_t kLevelFailure = 0x40000000;
constexpr std::uint32_t kLevelEventDump = 0x4;
constexpr std::uint32_t kLevelSendDump = 0x8;
constexpr std::uint32_t kLevelEvents = 0x10;

}  // namespace

// Tries the access modes in turn and keeps the first that initialises. When none does, the access
// is dropped, and from then on Connect and the worker answer that the adapter was not found.
USB::USB(std::int32_t devNr, std::unique_ptr<usbaccess::UsbDeviceAccess> access)
    : Layer(devNr),
      m_Access(std::move(access)),
      m_Joined(new std::uint8_t[kJoinSize]()) {
  m_Index[0].sendBuffer = std::make_shared<std::uint8_t[]>(kBufferSize);
  m_Index[0].receiveBuffer = std::make_shared<std::uint8_t[]>(kBufferSize);
  m_Kind = eKindUSB;
  SetTraceModule(trace::kModUsb);
  m_IndexCount = kIndexCount;
  m_RecordHead = params::LayerParaRecordHeader{
      static_cast<std::uint32_t>(params::kLayerParaHeaderSize + sizeof(UsbParaEntry) * kIndexCount),
      params::kParaIdUsb, sizeof(UsbParaEntry), 0, 0};
  if (m_Access) {
    struct Choice {
      std::int32_t mode;
      const char* line;
    };
    // The order is the preference: remote first, then DriverX, then WinUSB. Later modes are not
    // tried once one has initialised.
    static constexpr Choice kChoices[] = {
        {usbaccess::eDV_Remote, "Dev %d: USB::USB: found remote driver"},
        {usbaccess::eDV_DriverX, "Dev %d: USB::USB: found DriverX USB"},
        {usbaccess::eDV_WinUSB, "Dev %d: USB::USB: found WinUSB"},
    };
    for (const Choice& c : kChoices) {
      if (m_Access->Usb_Init(c.mode) == usbaccess::KV_USB_OK) {
        m_Mode = c.mode;
        Trace(trace::kLevelEvent, c.line, m_DevNr);
        break;
      }
      // Reached only after a failed Usb_Init, so each failed mode is ended before the next one is
      // tried.
      m_Access->Usb_Exit();
    }
    if (m_Mode == usbaccess::eDV_None) {
      m_Access.reset();
    } else {
      m_Access->SetSink(this);
      struct Buffers {
        std::shared_ptr<std::uint8_t[]> send, receive;
      };
      // The access gets shared ownership of both buffers, so their memory stays valid for as long
      // as it keeps this object, even if the layer itself is already gone.
      m_Access->KeepWhileTransfers(
          std::make_shared<Buffers>(Buffers{m_Index[0].sendBuffer, m_Index[0].receiveBuffer}));
    }
  }
  // Comes last because the worker reads m_Access, m_Mode and the buffers, which must be settled
  // before it runs.
  Start();
}

// The worker is stopped first, since it uses m_Access without the device lock in places. The
// pointer is then moved out under the lock, so a caller that holds the lock sees either the whole
// access or none.
USB::~USB() {
  Stop();
  std::unique_ptr<usbaccess::UsbDeviceAccess> access;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    access = std::move(m_Access);
  }
  // The access may end a reader thread of its own: never under the lock.
  if (access) access->Usb_Exit();
}

std::int32_t USB::State(std::int32_t index) const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return ValidIndex(index) ? m_Index[index].state : kStateClosed;
}

UsbParaEntry USB::Entry(std::int32_t index) const {
  if (!ValidIndex(index)) return {};
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_Entries[index];
}

// The first lambda offers only closed indexes for new parameters, so an open connection's entry is
// not changed under it. The second copies one raw entry field by field.
trl::Result USB::SetParas(const void* list, std::int32_t length) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return params::TakeLayerParas(
      list, length, params::kParaIdUsb, kIndexCount, sizeof(UsbParaEntry),
      [&](std::uint32_t i) { return m_Index[i].state == kStateClosed; },
      [&](std::uint32_t i, std::span<const std::uint8_t> entry) {
        UsbParaEntry& e = m_Entries[i];
        // The name may lack its terminator: at most 63 characters are taken.
        constexpr std::size_t kNameSize = sizeof(e.usbName);
        std::size_t n = 0;
        while (n < kNameSize - 1 && entry[n] != 0) ++n;
        // Clearing the whole field first supplies the terminator and removes the tail of a longer
        // earlier name: when a two-character name replaces a six-character one, n is 2 and every
        // byte from position 2 on is zero.
        std::memset(e.usbName, 0, kNameSize);
        std::memcpy(e.usbName, entry.data(), n);
        e.reserved = bytes::LoadLE32(entry.data() + offsetof(UsbParaEntry, reserved));
        e.flags = bytes::LoadLE32(entry.data() + offsetof(UsbParaEntry, flags));
      });
}

void USB::ReadCompleted() { Put(TRLMESSAGE{USB_READ_DONE, 0, 0, 0}, base::kInfinite); }
void USB::WriteCompleted() {
  // The message carries the link generation current when the completion is reported; the worker
  // compares it with the generation at the time it handles the message.
  Put(TRLMESSAGE{USB_WRITE_DONE, m_LinkGeneration.load(), 0, 0}, base::kInfinite);
}

trl::Result USB::Close() {
  Stop();
  return 0;
}

// Opens the driver with a limited number of tries, the number depending on the mode. The device
// lock is taken anew for each try and released while sleeping, so other threads can work with the
// device between tries. An index that is already connected gets 0 at once, with no event and no
// change of its count.
trl::Result USB::Connect(std::int32_t index) {
  if (!ValidIndex(index)) return trl::TRL40_ERROR_ADAPTER_NOT_FOUND;
  if (!m_Access) {
    Trace(kLevelFailure, "Dev %d: USB::Connect with TRL40_ERROR_ADAPTER_NOT_FOUND 1", m_DevNr);
    return trl::TRL40_ERROR_ADAPTER_NOT_FOUND;
  }
  const int tries = m_Mode == usbaccess::eDV_Remote ? kConnectTriesRemote : kConnectTries;
  for (int attempt = 1;; ++attempt) {
    {
      base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
      // Checked again on every try, because another thread may have connected the index during the
      // sleep.
      if (m_Connect[index] != 0) return 0;
      if (m_Mode == usbaccess::eDV_Remote) {
        Trace(trace::kLevelEvent,
              "Dev %d: USB::Connect with m_Connect[Index] = %d calling Usb_OpenDriver", m_DevNr,
              m_Connect[index]);
      }
      if (m_Access->Usb_OpenDriver() == usbaccess::KV_USB_OK) return ConnectOpened(index);
      Trace(kLevelFailure,
            m_Mode == usbaccess::eDV_DriverX
                ? "Dev %d: USB::Connect with TRL40_ERROR_ADAPTER_NOT_FOUND in eDV_DriverX"
            : m_Mode == usbaccess::eDV_WinUSB
                ? "Dev %d: USB::Connect with TRL40_ERROR_ADAPTER_NOT_FOUND in eDV_WinUSB"
                : "Dev %d: USB::Connect with TRL40_ERROR_ADAPTER_NOT_FOUND in eDV_Remote",
            m_DevNr);
      m_Access->Usb_CloseDriver();
    }
    // Leaves before the sleep, so n tries cost n - 1 waits.
    if (attempt >= tries) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kConnectRetryMs));
  }
  Trace(kLevelFailure, "Dev %d: USB::Connect with TRL40_ERROR_ADAPTER_NOT_FOUND 3", m_DevNr);
  return trl::TRL40_ERROR_ADAPTER_NOT_FOUND;
}

// Finishes a connect after the driver has opened, still under the device lock taken in Connect.
// The link counts as made once a read is running; a pending read is the normal case. If the read
// cannot be started, eConnectError goes up and the read's error code is returned.
trl::Result USB::ConnectOpened(std::int32_t index) {
  m_LinkGeneration.fetch_add(1);
  Trace(trace::kLevelEvent,
        m_Mode == usbaccess::eDV_DriverX  ? "Dev %d: USB::Connect: found adapter with DriverX USB"
        : m_Mode == usbaccess::eDV_WinUSB ? "Dev %d: USB::Connect: found adapter with WinUSB"
                               : "Dev %d: USB::Connect: found remote adapter",
        m_DevNr);
  Trace(trace::kLevelDetail, "Dev %d: calling m_ParasI->USB->Usb_BulkRead from Connect", m_DevNr);
  const std::int32_t r = StartReadResult();
  if (r == usbaccess::KV_USB_OK || r == usbaccess::KV_USB_PENDING) {
    // CallBack raises m_Connect and sets the connected state before the layer above hears of it.
    CallBack(index, eConnectOK, nullptr, 0);
    return 0;
  }
  CallBack(index, eConnectError, nullptr, 0);
  return static_cast<trl::Result>(r);
}

std::int32_t USB::StartReadResult() {
  // The length of a read is taken from the access when its end is seen, on
  // the worker alone: a connect may find a read of the chain still under way.
  return m_Access->Usb_BulkRead(m_Index[0].receiveBuffer.get(), kBufferSize, nullptr);
}

// Connections are counted: with a count of 2 the first call only lowers it to 1, and the second
// reaches 0 and closes the driver. No event is raised.
trl::Result USB::Disconnect(std::int32_t index) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (!ValidIndex(index)) return 0;
  if (m_Connect[index] > 0 && --m_Connect[index] == 0) DisconnectIntern(index);
  return 0;
}

// Closes the link whatever the count is, and sets the count to 0. Callers such as Disconnect and
// TOF already hold the device lock, so this takes it a second time on the same thread.
trl::Result USB::DisconnectIntern(std::int32_t index) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (!ValidIndex(index)) return 0;
  if (m_Access) {
    Trace(trace::kLevelEvent,
          "Dev %d: USB::DisconnectIntern with m_Connect[Index] = %d calling Usb_CloseDriver",
          m_DevNr, m_Connect[index]);
    m_Access->Usb_CloseDriver();
  }
  // Makes queued write completions of this link stale. If the link ran at generation 5, closing
  // makes it 6 and the next open 7, so a message stamped 5 no longer matches.
  m_LinkGeneration.fetch_add(1);
  m_Connect[index] = 0;
  m_Index[index].state = kStateClosed;
  return 0;
}

// Releases the index without regard to its connection count; kinds other than the two connection
// ones are ignored.
void USB::TOF(std::int32_t index, std::int32_t kind) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (!ValidIndex(index) || (kind != eTOF_Connect && kind != eTOF_Disconnect)) return;
  Trace(trace::kLevelEvent, "Dev %d: USB::TOF: Releasing resources", m_DevNr);
  DisconnectIntern(index);
}

// data is a list of SendPiece and length the number of pieces, not of bytes. The pieces are
// gathered into one transfer buffer and written with a single call. The result is always 0:
// failures are told by eWriteError, and success by the eWriteOK that the worker raises later.
trl::Result USB::Send(std::int32_t index, const void* data, std::int32_t length,
                      std::int32_t /*flag*/) {
  // The send buffer is the layer's state: a completion of an earlier write
  // can reach the worker while this send fills it (the worker reads it
  // under the same lock).
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (!m_Access || m_Access->Mode() == usbaccess::eDV_None) {
    CallBack(index, eWriteError, nullptr, 0);
    return 0;
  }
  const bool remote = m_Mode == usbaccess::eDV_Remote;
  std::uint8_t* buf = m_Index[0].sendBuffer.get();
  // In remote mode the front of the buffer is left free for the pipe head, which can be written
  // only when the total length is known.
  std::int32_t used = remote ? kPipeHeadSize : 0;
  const auto* pieces = static_cast<const SendPiece*>(data);
  // A null list is accepted only when it holds no pieces.
  bool fits = pieces != nullptr || length == 0;
  for (std::int32_t i = 0; fits && i < length; ++i) {
    // The length is compared with the room left instead of being added to used, so a huge value
    // cannot overflow the sum. A negative length must be caught here, because the cast for memcpy
    // would turn it into an enormous size.
    const SendPiece& p = pieces[i];
    // A frame that does not fit the transfer buffer is refused whole, never
    // cut or written past the buffer.
    if (p.length < 0 || (p.length > 0 && p.data == nullptr) || p.length > kBufferSize - used) {
      fits = false;
      break;
    }
    if (p.length > 0) std::memcpy(buf + used, p.data, static_cast<std::size_t>(p.length));
    used += p.length;
  }
  if (!fits) {
    // More than a report: in CallBack, eWriteError also takes a connected index down to count 0
    // and so closes the driver.
    CallBack(index, eWriteError, nullptr, 0);
    return 0;
  }
  if (remote) {
    // The head states the payload length without itself: for 20 payload bytes used is
    // kPipeHeadSize + 20 and the head says 20.
    wire::EncodeUsbPipeHead(std::span<std::uint8_t>(buf, kBufferSize), wire::eCMD_Data,
                            static_cast<std::uint32_t>(used - kPipeHeadSize));
  }
  // Kept for the worker, which hands the same bytes back with eWriteOK when the write has ended.
  m_Index[0].sendLength = used;
  Dump(kLevelSendDump, "L2 out", buf, used);
  const std::int32_t r = m_Access->Usb_BulkWrite(buf, used);
  if (r == usbaccess::KV_USB_OK) {
    Trace(trace::kLevelEvent, "Dev %d: USB::Send returned KV_USB_OK", m_DevNr);
  } else if (r == usbaccess::KV_USB_PENDING) {
    Trace(trace::kLevelEvent, "Dev %d: USB::Send returned KV_USB_PENDING", m_DevNr);
  } else {
    CallBack(index, eWriteError, nullptr, 0);
  }
  return 0;
}

// Does this layer's bookkeeping for an event, then passes it up. The guards end with their cases,
// so this method adds no hold of the device lock to the call upwards, though its caller may have
// one. Events not listed here stop at this layer with 0.
trl::Result USB::CallBack(std::int32_t index, std::int32_t event, void* data,
                          std::int32_t length) {
  if (Tracing(kLevelEvents)) {
    TraceEvent("L2_USB CallBack", index, event);
  }
  switch (event) {
    case eClosedOK:
    case eConnectError:
    case eWriteError:
    case eReadError: {
      base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
      // Uses up all the counted connections, so with a count of 3 the third Disconnect closes the
      // driver. With a count of 0, as after a failed connect, the driver is left alone here.
      if (ValidIndex(index)) {
        while (m_Connect[index] > 0) Disconnect(index);
        m_Index[index].state = kStateClosed;
      }
      break;
    }
    case eClosedError: {
      base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
      // Losing the link concerns the adapter as a whole, so index 0 is closed and reported
      // whatever index came in.
      DisconnectIntern(0);
      index = 0;
      break;
    }
    case eConnectOK: {
      base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
      if (ValidIndex(index)) {
        ++m_Connect[index];
        m_Index[index].state = kStateConnected;
      }
      break;
    }
    case eWriteOK:
    case eReadOK:
      Dump(kLevelEventDump, event == eReadOK ? "L2 In " : "L2 Out", data, length);
      break;
    default:
      return 0;
  }
  return pUp != nullptr ? pUp->CallBack(index, event, data, length) : 0;
}

// Hands up the payload of each complete data message in the joined bytes and keeps an unfinished
// rest for the next read. Returns false when the bytes do not parse; the caller then discards them
// and ends the link.
bool USB::WalkPipeMessages() {
  const wire::PipeWalk w = wire::WalkPipeMessages(
      std::span<const std::uint8_t>(m_Joined.get(), static_cast<std::size_t>(m_JoinedLength)),
      [this](const wire::UsbPipeMessage& m) {
        const auto length = static_cast<std::int32_t>(m.payload.size());
        if (m.command == wire::eCMD_Data) {
          // The payload still lies in m_Joined, so the layer above must have finished with it when
          // the call returns.
          CallBack(0, eReadOK, const_cast<std::uint8_t*>(m.payload.data()), length);
        } else {
          // Answers go to their requests in the access; anything else here
          // came unasked.
          Trace(trace::kLevelEvent, "Dev %d: Found packet with Command %d and Len %d", m_DevNr,
                static_cast<int>(m.command), static_cast<int>(length));
        }
      });
  if (w.bad) return false;
  const auto at = static_cast<std::int32_t>(w.consumed);
  if (at > 0) {
    // Moves the unfinished rest to the front: with 100 bytes joined and 80 consumed, 20 move and
    // m_JoinedLength becomes 20. The two ranges may overlap, hence memmove.
    std::memmove(m_Joined.get(), m_Joined.get() + at, static_cast<std::size_t>(m_JoinedLength - at));
    m_JoinedLength -= at;
  }
  return true;
}

// Handles the end of one read on the worker: uses its bytes, marks the read as taken, then starts
// the next. False means there is no access any more and ends the worker thread; a lost link still
// returns true, so the worker stays ready for a later connect.
bool USB::ReadDone() {
  if (!m_Access) return false;
  // The read counts as taken only once its buffer has been used: until then
  // a connect on another thread finds it pending and starts no read into
  // the same buffer.
  UsbIndexBlock& block = m_Index[0];
  block.received = m_Access->ReadTransferred();
  // A length outside the buffer is treated as 0, and so as the end of the link, before it can
  // serve as a copy size.
  if (block.received < 0 || block.received > kBufferSize) block.received = 0;
  if (block.received == 0) {
    Trace(trace::kLevelEvent, "Dev %d: Readlen was 0", m_DevNr);
    m_JoinedLength = 0;  // the stream ended
    // Done before the event, because a connect made in answer to eClosedError would otherwise find
    // the old read pending and start none.
    m_Access->ReadTaken();
    CallBack(0, eClosedError, nullptr, 0);
    return true;
  }
  if (m_Mode == usbaccess::eDV_Remote) {
    Trace(trace::kLevelEvent, "Dev %d: read %d bytes from pipe", m_DevNr, block.received);
    // What a message still lacks comes with the next read.
    if (block.received > kJoinSize - m_JoinedLength) {
      // The new bytes exceed the room left behind the unfinished message, so the stream cannot be
      // continued and the link is ended.
      m_JoinedLength = 0;
      m_Access->ReadTaken();
      CallBack(0, eClosedError, nullptr, 0);
      return true;
    }
    // Pipe reads need not end at message borders, so the bytes are joined behind what is left from
    // earlier reads.
    std::memcpy(m_Joined.get() + m_JoinedLength, block.receiveBuffer.get(),
                static_cast<std::size_t>(block.received));
    m_JoinedLength += block.received;
    if (!WalkPipeMessages()) {
      m_JoinedLength = 0;
      m_Access->ReadTaken();
      CallBack(0, eClosedError, nullptr, 0);
      return true;
    }
  } else {
    // With a local driver the bytes of one read go up as one frame, straight from the receive
    // buffer. The next read overwrites them, so it starts only after this call.
    CallBack(0, eReadOK, block.receiveBuffer.get(), block.received);
    if (!m_Access) return false;
    if (m_Access->InEndpointIndex() == -1 || m_Access->OutEndpointIndex() == -1) {
      // With either endpoint missing the chain of reads ends here, without an event; a later
      // connect can start it again.
      m_Access->ReadTaken();
      return true;
    }
  }
  // Must precede the next read, which uses the same buffer.
  m_Access->ReadTaken();
  Trace(trace::kLevelDetail, "Dev %d: calling m_ParasI->USB->Usb_BulkRead from ThreadFunc 2",
        m_DevNr);
  const std::int32_t r = StartReadResult();
  if (r != usbaccess::KV_USB_OK && r != usbaccess::KV_USB_PENDING) {
    Trace(trace::kLevelEvent, "Dev %d: Ret was %d", m_DevNr, r);
    CallBack(0, eClosedError, nullptr, 0);
  }
  return true;
}

// Waits for the device to open, then serves the mailbox until TRL_QUIT or until the access is
// gone. ReadDone is called without the device lock, while write completions are handled under it.
std::uint32_t USB::ThreadFunc() {
  if (!base::WaitForDeviceOpen(static_cast<std::uint32_t>(m_DevNr))) return 0;
  Trace(trace::kLevelEvent, "Dev %d: USB::ThreadFunc, starting thread", m_DevNr);
  if (!m_Access) {
    Trace(kLevelFailure, "Dev %d: USB::ThreadFunc with TRL40_ERROR_ADAPTER_NOT_FOUND", m_DevNr);
    return trl::TRL40_ERROR_ADAPTER_NOT_FOUND;
  }
  TRLMESSAGE m{};
  for (;;) {
    if (!Get(m, base::kInfinite)) continue;
    if (m.type == TRL_QUIT) return 0;
    if (m.type == USB_READ_DONE) {
      if (!ReadDone()) return 0;
    } else if (m.type == USB_WRITE_DONE) {
      if (!m_Access) return 0;
      // A completion can wait here while the caller's thread disconnects,
      // connects again and sends the next frame into the buffer: read it
      // only under the device lock that every send holds.
      base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
      // The end of a write on an earlier link: the buffer holds another
      // link's frame, if any, and the write it confirmed is gone.
      if (m.a != m_LinkGeneration.load() || m_Index[0].state != kStateConnected) {
        Trace(trace::kLevelEvent, "Dev %d: USB: write end of a closed link dropped", m_DevNr);
        continue;
      }
      if (m_Mode == usbaccess::eDV_Remote) {
        // The pipe head is skipped and its size subtracted, so the layer above gets back exactly
        // the bytes it sent.
        CallBack(0, eWriteOK, m_Index[0].sendBuffer.get() + kPipeHeadSize,
                 m_Index[0].sendLength - kPipeHeadSize);
      } else {
        CallBack(0, eWriteOK, m_Index[0].sendBuffer.get(), m_Index[0].sendLength);
      }
    }
  }
}

}  // namespace comm
