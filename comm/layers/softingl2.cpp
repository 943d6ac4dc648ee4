/*
 * Drives a PROFIBUS board through two device files opened on one path: one for the control request
 * and the reads, the other for writes. Connect opens both and starts the first read. From then on
 * the worker in ThreadFunc waits for the read event, and Deliver passes the data up and starts the
 * next read. Send writes on the caller's thread and waits there for the write to end. Results
 * travel up through CallBack, mostly called without the device lock, while that lock guards the
 * handles and the read state shared between the threads.
 */
#include "comm/layers/softingl2.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <thread>

#include "base/byte_order.h"
#include "base/device_table.h"
#include "base/trace.h"
#include "base/clock.h"
#include "platform/wait_any.h"

namespace comm {

namespace {

constexpr std::uint32_t kMod = trace::kModSoftingL2;
// The layer's trace levels.
constexpr std::uint32_t kLevelTimes = trace::kLevelEvent;
constexpr std::uint32_t kLevelSteps = trace::kLevelDetail;
constexpr std::uint32_t kLevelFaults = 0x4;
constexpr std::uint32_t kLevelData = 0x8;
// The microsecond clock in the traces wraps here.
constexpr std::uint32_t kMicrosWrap = 10000000;

// Board 2 gives \\.\PROFIBUS\Board2\Pb0\Service. The fixed text takes 30 characters and a 32-bit
// number at most 10, so 64 bytes hold every board number with its terminator.
std::string DevicePath(std::uint32_t board) {
  char path[64];
  std::snprintf(path, sizeof path, "\\\\.\\PROFIBUS\\Board%u\\Pb0\\Service", board);
  return path;
}

}  // namespace

SoftingL2::SoftingL2(std::int32_t devNr) : BoardL2(devNr, "L2_Softing CallBack", kMod) {
  m_Kind = eKindSoftingL2;
  m_RecordHead = {params::kLayerParaHeaderSize + sizeof(SoftingL2ParaEntry),
                  params::kParaIdSoftingL2, sizeof(SoftingL2ParaEntry), 0, 0};
  // The events must exist before Start, because ThreadFunc copies the mail and read handles into
  // its wait list once, and the three operation blocks keep their event for the life of the
  // object.
  m_Index.writeEvent = platform::CreateEventHandle(false, false);
  m_Index.controlEvent = platform::CreateEventHandle(true, false);
  m_Index.readEvent = platform::CreateEventHandle(false, false);
  m_Index.writeOp.event = m_Index.writeEvent;
  m_Index.controlOp.event = m_Index.controlEvent;
  m_Index.readOp.event = m_Index.readEvent;
  m_MailEvent = platform::CreateEventHandle(false, false);
  SetSignalEvent(m_MailEvent);
  Start();
}

SoftingL2::~SoftingL2() {
  // The worker ends first, without the device lock; then the read under way
  // is cancelled and its end awaited before its buffer and handles go.
  Stop();
  // Noted under the lock but used after it is released, so that the wait for the cancelled read
  // does not hold the device lock.
  bool reading;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    reading = m_Index.reading && m_Index.read != nullptr;
    if (reading) platform::CancelDeviceFile(m_Index.read);
  }
  if (reading) platform::WaitEvent(m_Index.readEvent, kControlWaitMs);
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    CloseDeviceFiles();
  }
  // The mail event is detached from the base class before its handle is closed, so no later signal
  // can reach a closed handle.
  SetSignalEvent(nullptr);
  platform::CloseEventHandle(m_MailEvent);
  platform::CloseEventHandle(m_Index.writeEvent);
  platform::CloseEventHandle(m_Index.controlEvent);
  platform::CloseEventHandle(m_Index.readEvent);
}

// A counter of 12345678 is traced as 2345678.
std::uint32_t SoftingL2::Micros() const { return base::GetMicroSecs() % kMicrosWrap; }

bool SoftingL2::BoardOpen() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_Index.read != nullptr || m_Index.write != nullptr;
}

std::uint32_t SoftingL2::BoardNumber() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_Entry.board;
}

trl::Result SoftingL2::SetParas(const void* list, std::int32_t length) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  // The first lambda says yes only while the board is idle. Connect builds the path from
  // m_Entry.board, so a new board number takes effect with the next opening.
  return params::TakeLayerParas(
      list, length, params::kParaIdSoftingL2, 1, sizeof(SoftingL2ParaEntry),
      [&](std::uint32_t) { return m_BoardState == kStateIdle; },
      [&](std::uint32_t, std::span<const std::uint8_t> entry) {
        std::memcpy(&m_Entry, entry.data(), sizeof m_Entry);
      });
}

void SoftingL2::TraceRead(const void* data, std::int32_t length) {
  Trace(kLevelTimes, "Dev %d: MicroSecs in eReadOK-CallBack: %d", m_DevNr,
        static_cast<int>(Micros()));
  Dump(kLevelData, "L2 In ", data, length);
}

// --- open and close -----------------------------------------------------------------------

void SoftingL2::CloseDeviceFiles() {
  // The callers hold the device lock. Pending operations are cancelled before each handle goes,
  // and the handle is set to null because the other methods take null as the sign of a closed
  // board. That also makes a second call harmless.
  for (platform::DeviceFileHandle* h : {&m_Index.read, &m_Index.write}) {
    if (*h == nullptr) continue;
    platform::CancelDeviceFile(*h);
    platform::CloseDeviceFile(*h);
    *h = nullptr;
  }
  m_Index.reading = false;
}

// Needs the device lock and an open read handle. One operation block and one buffer serve every
// read, so a new one may start only after the last has ended and its data has been used. On
// return, reading is true only if the read is still pending; a read that ended at once has its
// count in bytesRead.
std::uint32_t SoftingL2::StartRead() {
  m_Index.bytesRead = 0;
  m_Index.reading = true;
  const std::uint32_t r = platform::DeviceFileRead(m_Index.read, m_Index.buffer.data(), kBufferSize,
                                                   &m_Index.bytesRead, m_Index.readOp);
  if (r != platform::kDevicePending) m_Index.reading = false;
  return r;
}

trl::Result SoftingL2::Connect(std::int32_t index) {
  if (index != 0) return trl::TRL_ERR_BAD_PARAM;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    if (m_Connect[0] > 0) {
      // A further user of the open board: counted, no event.
      ++m_Connect[0];
      return trl::TRL40_SUCCESS;
    }
    // The files can be open while the count is still zero, since this method does not raise the
    // count for the first user itself. Opening again here would overwrite live handles.
    if (m_Index.read != nullptr || m_Index.write != nullptr) return trl::TRL40_SUCCESS;
    const std::string path = DevicePath(m_Entry.board);
    std::uint32_t error = 0;
    m_Index.read = platform::OpenDeviceFile(path, platform::DeviceAccess::kReadWrite, &error);
    if (m_Index.read == nullptr) {
      Trace(kLevelFaults, "Dev %d: Opening %s failed with error %08X", m_DevNr, path.c_str(),
            error);
      return trl::TRL_ERR_BOARD;
    }
    m_Index.write = platform::OpenDeviceFile(path, platform::DeviceAccess::kWrite, &error);
    if (m_Index.write == nullptr) {
      CloseDeviceFiles();
      return trl::TRL_ERR_BOARD;
    }
    // The request is two 32-bit values in little-endian order: the selector in bytes 0 to 3 and
    // the timeout in bytes 4 to 7.
    std::uint8_t in[8];
    bytes::StoreLE32(in, kControlAll);
    bytes::StoreLE32(in + 4, kControlTimeoutMs);
    // A signal left over from an earlier request would end the wait below before this request is
    // done.
    platform::ResetEventHandle(m_Index.controlEvent);
    std::uint32_t r = platform::DeviceFileControl(m_Index.read, kControlCode, in, sizeof in,
                                                  m_Index.controlOp);
    // A pending request is waited for with the device lock held, for at most kControlWaitMs. Its
    // real outcome then replaces r, so one test below covers immediate, late and timed-out ends.
    if (r == platform::kDevicePending) {
      if (platform::WaitEvent(m_Index.controlEvent, kControlWaitMs) ==
          platform::WaitResult::kSignalled) {
        r = platform::DeviceFileResult(m_Index.read, m_Index.controlOp, nullptr);
      } else {
        r = platform::kDeviceTimeout;
      }
    }
    if (r != platform::kDeviceOk) {
      Trace(kLevelFaults, "Dev %d: Control request failed with error %08X", m_DevNr, r);
      CloseDeviceFiles();
      return trl::TRL_ERR_BOARD;
    }
    r = StartRead();
    if (r != platform::kDevicePending && r != platform::kDeviceOk) {
      Trace(kLevelFaults, "Dev %d: First read failed with error %08X", m_DevNr, r);
      CloseDeviceFiles();
      return trl::TRL_ERR_BOARD;
    }
    // A read that ended at once has set the read event: the worker takes it.
    m_Index.reading = true;
  }
  // Reported after the lock's scope has closed and with the first read already started, so the
  // layers above find a working board.
  CallBack(0, eConnectOK, nullptr, 0);
  return trl::TRL40_SUCCESS;
}

trl::Result SoftingL2::Disconnect(std::int32_t index) {
  if (index != 0) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (m_Connect[0] <= 0) return trl::TRL_ERR_BAD_PARAM;
  // With two users the first call takes the count from 2 to 1 and leaves the board open; the
  // second takes it to 0 and closes it. No event goes up in either case.
  if (--m_Connect[0] > 0) return trl::TRL40_SUCCESS;
  CloseDeviceFiles();
  m_BoardState = kStateIdle;
  return trl::TRL40_SUCCESS;
}

// --- writing ------------------------------------------------------------------------------

trl::Result SoftingL2::Send(std::int32_t index, const void* data, std::int32_t length,
                            std::int32_t) {
  // Here length counts the pieces, not the bytes.
  if (index != 0 || data == nullptr || length <= 0) return trl::TRL_ERR_BAD_PARAM;
  const auto* pieces = static_cast<const SendPiece*>(data);
  // Summed in 64 bits, so that many large pieces cannot overflow before the size check.
  std::int64_t total = 0;
  for (std::int32_t i = 0; i < length; ++i) {
    // A null pointer is accepted only for an empty piece.
    if (pieces[i].length < 0 || (pieces[i].length > 0 && pieces[i].data == nullptr))
      return trl::TRL_ERR_BAD_PARAM;
    total += pieces[i].length;
  }
  const std::uint8_t* buffer;
  if (length == 1) {
    // A single piece is written straight from the caller's memory, so the joining buffer's size
    // does not limit it.
    buffer = static_cast<const std::uint8_t*>(pieces[0].data);
  } else {
    // Pieces beyond the joining buffer are refused before anything is copied.
    if (total > kBufferSize) {
      Trace(kLevelFaults, "Dev %d: Send of %d bytes in pieces refused", m_DevNr,
            static_cast<int>(total));
      return trl::TRL_ERR_BAD_PARAM;
    }
    // Pieces of 3 and 5 bytes land at offsets 0 and 3 and are written as one block of 8.
    std::size_t at = 0;
    for (std::int32_t i = 0; i < length; ++i) {
      if (pieces[i].length > 0)
        std::memcpy(m_Join.data() + at, pieces[i].data, static_cast<std::size_t>(pieces[i].length));
      at += static_cast<std::size_t>(pieces[i].length);
    }
    buffer = m_Join.data();
  }
  const auto n = static_cast<std::uint32_t>(total);
  const std::uint32_t before = Micros();
  Trace(kLevelTimes, "Dev %d: MicroSecs before WriteFile: %d", m_DevNr, static_cast<int>(before));
  Dump(kLevelData, "L2 Out", buffer, static_cast<std::int32_t>(n));
  std::uint32_t r;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    // A closed board becomes an error code here and so ends as eWriteError, not as a failed return
    // value.
    if (m_Index.write == nullptr) {
      r = platform::kDeviceBadParameter;
    } else {
      // An event left set by a write that ended at once must not end the
      // wait for this one.
      platform::ResetEventHandle(m_Index.writeEvent);
      // The limit is measured from before the first attempt. When it is reached, r still holds the
      // refusal and the code below reports eWriteError. The device lock stays held through the
      // sleeps between attempts.
      const std::uint32_t start = base::GetMilliSecs();
      std::uint32_t written = 0;
      r = platform::DeviceFileWrite(m_Index.write, buffer, n, &written, m_Index.writeOp);
      while (r == kStatusNoParallel) {
        Trace(kLevelSteps,
              "Dev %d: WriteFile failed with no parallel services allowed and will be "
              "repeated",
              m_DevNr);
        // Not for ever: a driver that never takes it closes the board.
        if (base::GetMilliSecs() - start >= kRetryLimitMs) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
        r = platform::DeviceFileWrite(m_Index.write, buffer, n, &written, m_Index.writeOp);
      }
    }
  }
  bool ok = r == platform::kDeviceOk;
  if (r == platform::kDevicePending) {
    Trace(kLevelSteps, "Dev %d: WriteFile failed with ERROR_IO_PENDING", m_DevNr);
    // Stays at pending if the wait times out or the handle has gone, and so counts as a failure.
    std::uint32_t result = platform::kDevicePending;
    if (platform::WaitEvent(m_Index.writeEvent, kWriteWaitMs) ==
        platform::WaitResult::kSignalled) {
      base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
      // The wait runs without the lock, so Disconnect may have closed the file meanwhile; the
      // handle is tested again before use.
      if (m_Index.write != nullptr)
        result = platform::DeviceFileResult(m_Index.write, m_Index.writeOp, nullptr);
    }
    ok = result == platform::kDeviceOk;
    if (ok) {
      Trace(kLevelSteps, "Dev %d: WriteFile successfull", m_DevNr);
    } else {
      Trace(kLevelFaults, "Dev %d: WriteFile failed with error %08X", m_DevNr,
            platform::kDevicePending);
    }
  } else if (!ok) {
    Trace(kLevelFaults, "Dev %d: WriteFile failed with error %08X", m_DevNr, r);
  }
  if (ok) {
    const std::uint32_t after = Micros();
    Trace(kLevelTimes, "Dev %d: MicroSecs after WriteFile: %d, Diff: %d", m_DevNr,
          static_cast<int>(after), static_cast<int>(after - before));
    // The block goes up with its success: the caller's own memory for a single piece, otherwise
    // the joining buffer.
    CallBack(index, eWriteOK, const_cast<std::uint8_t*>(buffer), static_cast<std::int32_t>(n));
  } else {
    CallBack(index, eWriteError, nullptr, 0);
  }
  // Once the arguments are accepted, the return value is success whatever the write did; the
  // outcome is told only by the eWriteOK or eWriteError sent before this return.
  return trl::TRL40_SUCCESS;
}

// --- reading ------------------------------------------------------------------------------

void SoftingL2::Closed(const char* text, std::uint32_t error) {
  // The text is used as the format, so it must take the device number as %d and then the error as
  // a 32-bit hexadecimal value.
  Trace(kLevelFaults, text, m_DevNr, error);
  CallBack(0, eClosedError, nullptr, 0);
}

void SoftingL2::Deliver() {
  std::uint32_t r;
  std::uint32_t n = 0;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    if (m_Index.read == nullptr) {
      Trace(kLevelFaults, "Dev %d: Read failed because hReadDevice == NULL", m_DevNr);
      return;
    }
    r = platform::DeviceFileResult(m_Index.read, m_Index.readOp, &n);
    // The event of a read that was delivered when it ended at once.
    if (r == platform::kDeviceIncomplete) return;
    m_Index.reading = false;
    m_Index.bytesRead = n;
  }
  // A read that ends well but with no bytes also counts as a closed connection.
  if (r != platform::kDeviceOk || n == 0) {
    Closed("Dev %d: Connection closed (InBuffUsed == 0), LastError = %08X", r);
    return;
  }
  // Goes round for as long as reads end at once. If the next read ends immediately with 12 bytes,
  // they are delivered here without going back to the worker's wait; a pending read leaves the
  // loop. The next read starts only after CallBack has returned, because it fills the same buffer.
  for (;;) {
    CallBack(0, eReadOK, m_Index.buffer.data(), static_cast<std::int32_t>(n));
    Trace(kLevelSteps, "Dev %d: After Callback with eReadkOK", m_DevNr);
    {
      base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
      // The lock was free during CallBack, so the board may have been closed by now.
      if (m_Index.read == nullptr) return;
      r = StartRead();
      n = m_Index.bytesRead;
    }
    if (r == platform::kDevicePending) return;
    if (r == platform::kDeviceOk && n == 0) {
      Trace(kLevelSteps, "Dev %d: After Read with zero Bytes!!", m_DevNr);
      Closed("Dev %d: Connection closed (InBuffUsed == 0), LastError = %08X", r);
      return;
    }
    if (r != platform::kDeviceOk) {
      Closed("Dev %d: Connection closed, LastError = %08X", r);
      return;
    }
  }
}

std::uint32_t SoftingL2::ThreadFunc() {
  // If the device does not open within kOpenWaitMs, the worker ends without serving any read.
  if (!base::WaitForDeviceOpen(static_cast<std::uint32_t>(m_DevNr), kOpenWaitMs)) return 0;
  const platform::EventHandle events[] = {m_MailEvent, m_Index.readEvent};
  for (;;) {
    TRLMESSAGE m{};
    // The mailbox is emptied before each wait, since one signal may stand for several messages.
    // Messages other than TRL_QUIT are dropped; that one cancels the operations on both files and
    // ends the thread.
    while (Get(m, 0)) {
      if (m.type != TRL_QUIT) continue;
      base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
      if (m_Index.read != nullptr) platform::CancelDeviceFile(m_Index.read);
      if (m_Index.write != nullptr) platform::CancelDeviceFile(m_Index.write);
      return 0;
    }
    std::size_t which = 0;
    if (platform::WaitAnyEvent(events, platform::kWaitForever, &which) !=
        platform::WaitResult::kSignalled)
      return 0;
    // Index 1 is the read event. Index 0 is mail, which the next round fetches.
    if (which == 1) Deliver();
  }
}

}  // namespace comm
