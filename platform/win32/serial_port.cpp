/*
 * Drives a COM port through overlapped Win32 calls, so that one worker can wait for a read, a
 * write, a line event and a wake-up together. A transfer goes through three steps: a Start method
 * begins it, Wait names the event that was set, and the matching Result method clears that event
 * and gives the outcome. Each kind of transfer has a single OVERLAPPED, so a second one of the
 * same kind must not start before the first has ended. Failures leave their Win32 code in
 * m_LastError, which successes do not clear.
 */
#include "platform/serial_port.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "platform/env.h"
#include "platform/event.h"

namespace platform {

namespace {

// The interval of kSerialReadIntervalVariable; 0 when it is not set or not
// a number in range.
std::uint32_t ReadIntervalOverride() {
  const std::optional<std::string> text = GetEnv(kSerialReadIntervalVariable);
  // Five digits at most keep the sum below within 99999, so it cannot overflow before the range
  // check.
  if (!text || text->empty() || text->size() > 5) return 0;
  std::uint32_t ms = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return 0;
    // For "250" ms becomes 2, then 25, then 250.
    ms = ms * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return ms <= kSerialReadIntervalMaxMs ? ms : 0;
}

// Every use of the port's handle holds m_Lock, as Close does: the worker
// thread starts reads and takes results while the layer-5 thread may close
// the port, and a handle closed between its load and the call could by then
// name another object. No call under the lock waits.
class Win32SerialPort final : public SerialPort {
 public:
  // The wake event is auto-reset, so one Wait consumes it. The three transfer events are
  // manual-reset and stay set until the result is taken, so an end is not lost if Wait returns for
  // another event first. After a failure here the destructor closes those events that were made.
  bool Init() {
    m_Wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_Read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_Line.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_Write.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return m_Wake != nullptr && m_Read.hEvent != nullptr && m_Line.hEvent != nullptr &&
           m_Write.hEvent != nullptr;
  }
  ~Win32SerialPort() override {
    // The port goes first, since Close still sets m_Wake and running transfers refer to the other
    // events.
    Close();
    for (HANDLE h : {m_Wake, m_Read.hEvent, m_Line.hEvent, m_Write.hEvent})
      if (h != nullptr) CloseHandle(h);
  }

  // A port that is already open is kept, whatever number is asked for. Share mode 0 makes the open
  // exclusive, and the overlapped flag is what lets the Start methods return before their transfer
  // ends.
  bool Open(std::int32_t comNumber) override {
    std::lock_guard<std::mutex> lk(m_Lock);
    if (m_Comm != INVALID_HANDLE_VALUE) return true;
    const std::string path = SerialPortPath(comNumber);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail();
    m_Comm = h;
    // Events left set by transfers of an earlier opening would otherwise make Wait report results
    // that the new handle does not have.
    for (HANDLE e : {m_Read.hEvent, m_Line.hEvent, m_Write.hEvent}) ResetEvent(e);
    return true;
  }

  void Close() override {
    {
      std::lock_guard<std::mutex> lk(m_Lock);
      if (m_Comm == INVALID_HANDLE_VALUE) return;
      // Changing the mask makes a pending WaitCommEvent return.
      SetCommMask(m_Comm, 0);
      CloseHandle(m_Comm);
      m_Comm = INVALID_HANDLE_VALUE;
    }
    // Set after the lock is released, so that a worker woken by it does not run straight into the
    // held lock. A Close of a closed port returns earlier and wakes nobody.
    SetEvent(m_Wake);
  }

  bool IsOpen() const override {
    std::lock_guard<std::mutex> lk(m_Lock);
    return m_Comm != INVALID_HANDLE_VALUE;
  }
  // Reads the atomic without the lock, so it does not wait for a call in progress.
  std::uint32_t LastError() const override { return m_LastError.load(); }

  bool GetSettings(SerialSettings& out) override {
    std::lock_guard<std::mutex> lk(m_Lock);
    if (m_Comm == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(m_Comm, &dcb)) return Fail();
    out.bitRate = dcb.BaudRate;
    out.byteSize = dcb.ByteSize;
    out.parity = dcb.Parity;
    out.stopBits = dcb.StopBits;
    out.flags = FlagsOf(dcb);
    return true;
  }

  bool SetSettings(const SerialSettings& in) override {
    std::lock_guard<std::mutex> lk(m_Lock);
    if (m_Comm == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // The current state is read first so that the DCB fields SerialSettings does not carry, such
    // as the XON and XOFF limits, keep their values.
    if (!GetCommState(m_Comm, &dcb)) return Fail();
    dcb.BaudRate = in.bitRate;
    dcb.ByteSize = in.byteSize;
    dcb.Parity = in.parity;
    dcb.StopBits = in.stopBits;
    SetFlags(dcb, in.flags);
    return SetCommState(m_Comm, &dcb) ? true : Fail();
  }

  bool SetQueues(std::uint32_t inSize, std::uint32_t outSize) override {
    std::lock_guard<std::mutex> lk(m_Lock);
    if (m_Comm == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
    return SetupComm(m_Comm, inSize, outSize) ? true : Fail();
  }

  bool SetTimeouts(const SerialTimeouts& t) override {
    COMMTIMEOUTS c{t.readInterval, t.readMultiplier, t.readConstant, t.writeMultiplier,
                   t.writeConstant};
    // The override replaces all three read values: an override of 20 gives 20, 0, 0. With the
    // total limits at zero, a read ends when its buffer is full or when a gap of that length
    // follows a received byte. The write values stay as the caller gave them.
    if (const std::uint32_t interval = ReadIntervalOverride(); interval != 0) {
      c.ReadIntervalTimeout = interval;
      c.ReadTotalTimeoutMultiplier = 0;
      c.ReadTotalTimeoutConstant = 0;
    }
    std::lock_guard<std::mutex> lk(m_Lock);
    if (m_Comm == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
    return SetCommTimeouts(m_Comm, &c) ? true : Fail();
  }

  bool Escape(SerialEscape f) override {
    std::lock_guard<std::mutex> lk(m_Lock);
    if (m_Comm == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
    switch (f) {
      case SerialEscape::kSetBreak: return SetCommBreak(m_Comm) ? true : Fail();
      case SerialEscape::kClrBreak: return ClearCommBreak(m_Comm) ? true : Fail();
      // The value is passed on unchanged, so the remaining SerialEscape members must equal the
      // Win32 function codes.
      default: return EscapeCommFunction(m_Comm, static_cast<DWORD>(f)) ? true : Fail();
    }
  }

  bool Purge() override {
    std::lock_guard<std::mutex> lk(m_Lock);
    if (m_Comm == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
    // Aborts the running reads and writes as well as emptying both queues; the aborted transfers
    // still set their events.
    return PurgeComm(m_Comm, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) ? true
                                                                                            : Fail();
  }

  bool ClearError(std::uint32_t& errors) override {
    // Besides reporting the errors, ClearCommError resets the device's error state, so the same
    // error is not reported by the next call.
    std::lock_guard<std::mutex> lk(m_Lock);
    if (m_Comm == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
    DWORD e = 0;
    if (!ClearCommError(m_Comm, &e, nullptr)) return Fail();
    errors = e;
    return true;
  }

  bool ModemStatus(std::uint32_t& status) override {
    std::lock_guard<std::mutex> lk(m_Lock);
    if (m_Comm == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
    DWORD s = 0;
    if (!GetCommModemStatus(m_Comm, &s)) return Fail();
    status = s;
    return true;
  }

  bool SetLineMask(std::uint32_t mask) override {
    std::lock_guard<std::mutex> lk(m_Lock);
    if (m_Comm == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
    return SetCommMask(m_Comm, mask) ? true : Fail();
  }

  // The buffer must stay valid until the read has ended. The byte count is not asked for here: it
  // comes from ReadResult, also after kDone, since a read that ends at once sets its event too.
  IoStart StartRead(void* buffer, std::uint32_t length) override {
    std::lock_guard<std::mutex> lk(m_Lock);
    if (m_Comm == INVALID_HANDLE_VALUE) return FailStart(ERROR_INVALID_HANDLE);
    return Started(ReadFile(m_Comm, buffer, length, nullptr, &m_Read));
  }
  IoStart StartWrite(const void* data, std::uint32_t length) override {
    std::lock_guard<std::mutex> lk(m_Lock);
    if (m_Comm == INVALID_HANDLE_VALUE) return FailStart(ERROR_INVALID_HANDLE);
    return Started(WriteFile(m_Comm, data, length, nullptr, &m_Write));
  }
  IoStart StartLineWait() override {
    std::lock_guard<std::mutex> lk(m_Lock);
    if (m_Comm == INVALID_HANDLE_VALUE) return FailStart(ERROR_INVALID_HANDLE);
    // The system writes the events into m_Mask when the wait ends, after this method has returned,
    // which is why it is a member and not a local.
    m_Mask = 0;
    return Started(WaitCommEvent(m_Comm, &m_Mask, &m_Line));
  }

  // Called once Wait reported the transfer's event: it has ended, so the
  // result is there without waiting. A port closed meanwhile ended it.
  bool ReadResult(std::uint32_t& bytes) override {
    return Result(m_Read, bytes);
  }
  bool WriteResult(std::uint32_t& bytes) override {
    return Result(m_Write, bytes);
  }
  std::uint32_t LineResult() override {
    std::lock_guard<std::mutex> lk(m_Lock);
    // Reset even when the port is closed; a manual-reset event left set would make the next Wait
    // return at once.
    ResetEvent(m_Line.hEvent);
    return m_Comm != INVALID_HANDLE_VALUE ? m_Mask : 0;
  }

  // Takes no lock, since a waiting worker would otherwise keep Close and Wake's callers from
  // getting through. If several events are set, the lowest index is reported: wake, then read,
  // line and write. The others remain set for the following calls.
  SerialSignal Wait(std::uint32_t timeoutMs) override {
    const HANDLE handles[] = {m_Wake, m_Read.hEvent, m_Line.hEvent, m_Write.hEvent};
    const DWORD r = WaitForMultipleObjects(4, handles, FALSE,
                                           timeoutMs == kWaitForever ? INFINITE : timeoutMs);
    switch (r) {
      case WAIT_OBJECT_0: return SerialSignal::kWake;
      case WAIT_OBJECT_0 + 1: return SerialSignal::kRead;
      case WAIT_OBJECT_0 + 2: return SerialSignal::kLine;
      case WAIT_OBJECT_0 + 3: return SerialSignal::kWrite;
      case WAIT_TIMEOUT: return SerialSignal::kTimeout;
      default: return SerialSignal::kFailed;
    }
  }

  void Wake() override { SetEvent(m_Wake); }

 private:
  // Must directly follow the failed call, before another system call changes the thread's last
  // error.
  bool Fail() { return Fail(GetLastError()); }
  bool Fail(DWORD error) {
    m_LastError.store(error);
    return false;
  }
  IoStart FailStart(DWORD error) {
    m_LastError.store(error);
    return IoStart::kFailed;
  }
  // Turns the outcome of an overlapped start into an IoStart. ERROR_IO_PENDING is the normal case
  // of a running transfer and is not recorded as an error.
  IoStart Started(BOOL ok) {
    if (ok) return IoStart::kDone;
    const DWORD e = GetLastError();
    if (e == ERROR_IO_PENDING) return IoStart::kPending;
    return FailStart(e);
  }
  bool Result(OVERLAPPED& o, std::uint32_t& bytes) {
    std::lock_guard<std::mutex> lk(m_Lock);
    ResetEvent(o.hEvent);
    bytes = 0;
    if (m_Comm == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
    DWORD n = 0;
    // FALSE means no waiting: a transfer still running fails with ERROR_IO_INCOMPLETE, so the lock
    // is not held for its duration.
    if (!GetOverlappedResult(m_Comm, &o, &n, FALSE)) return Fail();
    bytes = n;
    return true;
  }
  // Packs the DCB bit fields into one word. The two control fields are two bits wide and take bits
  // 4-5 and 12-13: an fRtsControl of 2 becomes 0x2000, an fDtrControl of 1 becomes 0x10.
  static std::uint32_t FlagsOf(const DCB& d) {
    return (d.fBinary ? kDcbBinary : 0) | (d.fParity ? kDcbParity : 0) |
           (d.fOutxCtsFlow ? kDcbOutxCtsFlow : 0) | (d.fOutxDsrFlow ? kDcbOutxDsrFlow : 0) |
           (static_cast<std::uint32_t>(d.fDtrControl) << 4) | (d.fOutX ? kDcbOutX : 0) |
           (d.fInX ? kDcbInX : 0) | (static_cast<std::uint32_t>(d.fRtsControl) << 12);
  }
  // The reverse of FlagsOf: 0x2000 gives an fRtsControl of 2 again. The fields fDsrSensitivity,
  // fNull and fAbortOnError have no flag and are forced off, whatever the device had before.
  static void SetFlags(DCB& d, std::uint32_t f) {
    d.fBinary = (f & kDcbBinary) != 0;
    d.fParity = (f & kDcbParity) != 0;
    d.fOutxCtsFlow = (f & kDcbOutxCtsFlow) != 0;
    d.fOutxDsrFlow = (f & kDcbOutxDsrFlow) != 0;
    d.fDtrControl = (f & kDcbDtrControlMask) >> 4;
    d.fDsrSensitivity = 0;
    d.fOutX = (f & kDcbOutX) != 0;
    d.fInX = (f & kDcbInX) != 0;
    d.fNull = 0;
    d.fRtsControl = (f & kDcbRtsControlMask) >> 12;
    d.fAbortOnError = 0;
  }

  mutable std::mutex m_Lock;
  HANDLE m_Comm = INVALID_HANDLE_VALUE;
  HANDLE m_Wake = nullptr;
  OVERLAPPED m_Read{};
  OVERLAPPED m_Line{};
  OVERLAPPED m_Write{};
  DWORD m_Mask = 0;
  std::atomic<std::uint32_t> m_LastError{0};
};

}  // namespace

// Returns null when memory or one of the events is not to be had; the port itself is still closed
// until Open.
std::unique_ptr<SerialPort> SerialPort::Create() {
  auto port = std::unique_ptr<Win32SerialPort>(new (std::nothrow) Win32SerialPort);
  if (!port || !port->Init()) return nullptr;
  return port;
}

std::string SerialPortPath(std::int32_t comNumber) {
  if (comNumber < 1) return {};
  char name[32];
  // The device prefix is needed from COM10 on, as only COM1 to COM9 are reserved names that open
  // without it. The longest result, 7 characters and 10 digits, fits in the buffer.
  std::snprintf(name, sizeof name, "\\\\.\\COM%d", static_cast<int>(comNumber));
  return name;
}

}  // namespace platform
