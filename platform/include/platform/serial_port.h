// Serial (COM) ports for the serial port layer: open by COM number, line
// settings, queues, modem lines, and one read, one write and one line-event
// wait under way at a time, whose completions a single wait reports together
// with a wake-up. Win32: "\\.\COMn" with overlapped I/O. POSIX: termios on
// the device that the link "comN" in the port-links folder names; a number
// without a link does not open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Line settings with the Windows codes (DCB).
struct SerialSettings {
  std::uint32_t bitRate = 9600;
  std::uint8_t byteSize = 8;
  std::uint8_t parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  std::uint8_t stopBits = 0;  // 0 one, 1 one and a half, 2 two
  std::uint32_t flags = 1;    // the DCB flag bits (fBinary = 1, fParity = 2, ...)
};

// DCB flag bits the layers set.
inline constexpr std::uint32_t kDcbBinary = 0x1;
inline constexpr std::uint32_t kDcbParity = 0x2;
inline constexpr std::uint32_t kDcbOutxCtsFlow = 0x4;
inline constexpr std::uint32_t kDcbOutxDsrFlow = 0x8;
inline constexpr std::uint32_t kDcbDtrControlMask = 0x30;
inline constexpr std::uint32_t kDcbDtrControlEnable = 0x10;
inline constexpr std::uint32_t kDcbDtrControlHandshake = 0x20;
inline constexpr std::uint32_t kDcbOutX = 0x100;
inline constexpr std::uint32_t kDcbInX = 0x200;
inline constexpr std::uint32_t kDcbRtsControlMask = 0x3000;
inline constexpr std::uint32_t kDcbRtsControlEnable = 0x1000;
inline constexpr std::uint32_t kDcbRtsControlHandshake = 0x2000;

// COMMTIMEOUTS.
struct SerialTimeouts {
  std::uint32_t readInterval = 0;
  std::uint32_t readMultiplier = 0;
  std::uint32_t readConstant = 0;
  std::uint32_t writeMultiplier = 0;
  std::uint32_t writeConstant = 0;
};

// When this environment variable holds a number of milliseconds (1 to
// 60000), the Win32 ports take it as an interval-only read time-out in place
// of the read time-outs asked for. Only the tests under wine set it: wine
// never completes an overlapped read under the port layer's own time-outs.
inline constexpr char kSerialReadIntervalVariable[] = "ZUVALON_SERIAL_READ_INTERVAL";
inline constexpr std::uint32_t kSerialReadIntervalMaxMs = 60000;

// EscapeCommFunction codes.
enum class SerialEscape : std::uint32_t {
  kSetRts = 3,
  kClrRts = 4,
  kSetDtr = 5,
  kClrDtr = 6,
  kResetDev = 7,
  kSetBreak = 8,
  kClrBreak = 9,
};

// Modem status bits (GetCommModemStatus) and line events (SetCommMask).
inline constexpr std::uint32_t kModemCts = 0x10;
inline constexpr std::uint32_t kModemDsr = 0x20;
inline constexpr std::uint32_t kModemRing = 0x40;
inline constexpr std::uint32_t kModemDcd = 0x80;
inline constexpr std::uint32_t kEvBreak = 0x40;
inline constexpr std::uint32_t kEvErr = 0x80;
inline constexpr std::uint32_t kEvRing = 0x100;
inline constexpr std::uint32_t kEvDsr = 0x10;
inline constexpr std::uint32_t kEvRlsd = 0x20;

enum class IoStart { kDone, kPending, kFailed };

// What a wait found, in the order of priority when several are ready.
enum class SerialSignal { kWake, kRead, kLine, kWrite, kTimeout, kFailed };

class SerialPort {
 public:
  // A closed port with its wake-up; null when the system gives no resources.
  static std::unique_ptr<SerialPort> Create();
  virtual ~SerialPort() = default;

  // COM number 1 and up. False with the system error in LastError().
  virtual bool Open(std::int32_t comNumber) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual std::uint32_t LastError() const = 0;

  virtual bool GetSettings(SerialSettings& out) = 0;
  virtual bool SetSettings(const SerialSettings& in) = 0;
  virtual bool SetQueues(std::uint32_t inSize, std::uint32_t outSize) = 0;
  virtual bool SetTimeouts(const SerialTimeouts& t) = 0;
  virtual bool Escape(SerialEscape f) = 0;
  // Drops both queues and ends the transfers under way.
  virtual bool Purge() = 0;
  // ClearCommError: the error bits, or false with the system error.
  virtual bool ClearError(std::uint32_t& errors) = 0;
  virtual bool ModemStatus(std::uint32_t& status) = 0;
  virtual bool SetLineMask(std::uint32_t mask) = 0;

  // Starts a transfer; its completion shows in Wait. The buffer must stay
  // valid until then (or until Purge or Close).
  virtual IoStart StartRead(void* buffer, std::uint32_t length) = 0;
  virtual IoStart StartWrite(const void* data, std::uint32_t length) = 0;
  virtual IoStart StartLineWait() = 0;
  // The completed transfer's result; its signal is cleared. A read result
  // of 0 bytes means the read's time-out ran out.
  virtual bool ReadResult(std::uint32_t& bytes) = 0;
  virtual bool WriteResult(std::uint32_t& bytes) = 0;
  virtual std::uint32_t LineResult() = 0;

  // Waits for a completion or a Wake, at most timeoutMs (kWaitForever: no limit).
  virtual SerialSignal Wait(std::uint32_t timeoutMs) = 0;
  // Makes a Wait return kWake (now or at its next call); from any thread.
  virtual void Wake() = 0;
};

// The path that COM n opens ("\\.\COMn"; on POSIX the link's path, which
// need not exist).
std::string SerialPortPath(std::int32_t comNumber);

}  // namespace platform
