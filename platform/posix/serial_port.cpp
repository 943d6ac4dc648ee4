/*
 * Drives a serial line through termios and runs its reads and writes as transfers that a waiting
 * loop finishes. StartRead and StartWrite first try the transfer at once and otherwise leave it
 * pending; Wait polls the line together with a pipe, Serve moves the bytes when poll reports the
 * line ready, and ReadResult or WriteResult then collects the outcome. m_Lock guards the
 * descriptor and the transfer state and is released before poll, so other threads can start, purge
 * or close while Wait sleeps. They write to the pipe afterwards so that Wait looks at the new
 * state.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <new>

#include "platform/event.h"
#include "platform/known_folders.h"
#include "platform/module.h"

namespace platform {

namespace {

// The Windows error numbers the callers compare with.
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorNotSupported = 50;
constexpr std::uint32_t kErrorInvalidParameter = 87;

struct RateCode {
  std::uint32_t rate;
  speed_t code;
};
// Rates go through the system's B constants because a speed_t value need not equal the bit rate.
// Just exact matches count: 14400 is not listed, so SetSettings refuses it with
// kErrorInvalidParameter.
constexpr RateCode kRates[] = {
    {300, B300},     {600, B600},     {1200, B1200},     {2400, B2400},
    {4800, B4800},   {9600, B9600},   {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

bool RateToCode(std::uint32_t rate, speed_t& code) {
  for (const RateCode& r : kRates)
    if (r.rate == rate) {
      code = r.code;
      return true;
    }
  return false;
}

std::uint32_t CodeToRate(speed_t code) {
  for (const RateCode& r : kRates)
    if (r.code == code) return r.rate;
  return 0;
}

class PosixSerialPort final : public SerialPort {
 public:
  bool Init() {
    // The pipe lets Nudge interrupt a poll. If pipe fails, m_Wake keeps its -1 values and the
    // destructor has no pipe end to close.
    if (pipe(m_Wake) != 0) return false;
    // Neither end may block: Wait reads until the pipe is empty, and Nudge must return even when
    // the pipe is full.
    for (int fd : m_Wake) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
  }
  ~PosixSerialPort() override {
    // Close comes first because it may still write to the pipe through Nudge.
    Close();
    for (int fd : m_Wake)
      if (fd >= 0) close(fd);
  }

  bool Open(std::int32_t comNumber) override {
    std::lock_guard<std::mutex> lk(m_Lock);
    if (m_Fd >= 0) return true;
    const std::string path = SerialPortPath(comNumber);
    if (path.empty()) return Fail(kErrorFileNotFound);
    // O_NONBLOCK keeps open from waiting for a carrier and makes the later reads and writes return
    // at once; O_NOCTTY keeps the line from becoming the controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(errno == ENOENT ? kErrorFileNotFound : static_cast<std::uint32_t>(errno));
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
      const int e = errno;
      close(fd);
      return Fail(static_cast<std::uint32_t>(e));
    }
    cfmakeraw(&t);
    // CLOCAL ignores the modem control lines, so a missing carrier does not stop the line; CREAD
    // turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
    m_Fd = fd;
    ResetTransfers();
    return true;
  }

  void Close() override {
    {
      std::lock_guard<std::mutex> lk(m_Lock);
      if (m_Fd < 0) return;
      close(m_Fd);
      m_Fd = -1;
      ResetTransfers();
    }
    Nudge();
  }

  bool IsOpen() const override {
    std::lock_guard<std::mutex> lk(m_Lock);
    return m_Fd >= 0;
  }
  std::uint32_t LastError() const override { return m_LastError.load(); }

  bool GetSettings(SerialSettings& out) override {
    std::lock_guard<std::mutex> lk(m_Lock);
    termios t{};
    if (m_Fd < 0) return Fail(kErrorInvalidHandle);
    if (tcgetattr(m_Fd, &t) != 0) return Fail(static_cast<std::uint32_t>(errno));
    out.bitRate = CodeToRate(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
      case CS5: out.byteSize = 5; break;
      case CS6: out.byteSize = 6; break;
      case CS7: out.byteSize = 7; break;
      default: out.byteSize = 8; break;
    }
    // Mark and space parity are PARENB with CMSPAR: PARODD then means mark (3), its absence space
    // (4). Without CMSPAR the same bit tells odd (1) from even (2).
    if ((t.c_cflag & PARENB) == 0) out.parity = 0;
    else if ((t.c_cflag & CMSPAR) != 0) out.parity = (t.c_cflag & PARODD) != 0 ? 3 : 4;
    else out.parity = (t.c_cflag & PARODD) != 0 ? 1 : 2;
    out.stopBits = (t.c_cflag & CSTOPB) != 0 ? 2 : 0;
    out.flags = m_Flags;
    return true;
  }

  bool SetSettings(const SerialSettings& in) override {
    std::lock_guard<std::mutex> lk(m_Lock);
    if (m_Fd < 0) return Fail(kErrorInvalidHandle);
    termios t{};
    if (tcgetattr(m_Fd, &t) != 0) return Fail(static_cast<std::uint32_t>(errno));
    speed_t code;
    // Changes collect in t and reach the line with tcsetattr, so a value refused before that
    // leaves the old settings in force.
    if (!RateToCode(in.bitRate, code)) return Fail(kErrorInvalidParameter);
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (in.byteSize) {
      case 5: t.c_cflag |= CS5; break;
      case 6: t.c_cflag |= CS6; break;
      case 7: t.c_cflag |= CS7; break;
      case 8: t.c_cflag |= CS8; break;
      default: return Fail(kErrorInvalidParameter);
    }
    switch (in.parity) {
      case 0: break;
      case 1: t.c_cflag |= PARENB | PARODD; break;
      case 2: t.c_cflag |= PARENB; break;
      case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
      case 4: t.c_cflag |= PARENB | CMSPAR; break;
      default: return Fail(kErrorInvalidParameter);
    }
    // Any nonzero value sets CSTOPB, so 1 and 2 give the same line and GetSettings returns 2 for
    // both.
    if (in.stopBits != 0) t.c_cflag |= CSTOPB;
    if ((in.flags & (kDcbOutxCtsFlow | kDcbRtsControlHandshake)) != 0) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    if ((in.flags & kDcbOutX) != 0) t.c_iflag |= IXON;
    if ((in.flags & kDcbInX) != 0) t.c_iflag |= IXOFF;
    if (tcsetattr(m_Fd, TCSANOW, &t) != 0) {
      // A line that cannot take parity (a pty) refuses only that: the call
      // counts when the rate and the character size took.
      const int e = errno;
      termios now{};
      if (e != EINVAL || tcgetattr(m_Fd, &now) != 0 || cfgetospeed(&now) != code ||
          (now.c_cflag & CSIZE) != (t.c_cflag & CSIZE))
        return Fail(static_cast<std::uint32_t>(e));
    }
    m_Flags = in.flags;
    return true;
  }

  // The kernel's queues have their own sizes; nothing to set.
  bool SetQueues(std::uint32_t, std::uint32_t) override { return IsOpen(); }

  // A read here always returns with the bytes there are; the time-outs are
  // kept for the record only.
  bool SetTimeouts(const SerialTimeouts& t) override {
    std::lock_guard<std::mutex> lk(m_Lock);
    if (m_Fd < 0) return Fail(kErrorInvalidHandle);
    m_Timeouts = t;
    return true;
  }

  bool Escape(SerialEscape f) override {
    std::lock_guard<std::mutex> lk(m_Lock);
    if (m_Fd < 0) return Fail(kErrorInvalidHandle);
    // bits stays 0 for the two break requests, which take no argument; the RTS and DTR requests
    // pass a pointer to the modem bit to set or clear.
    int bits = 0;
    unsigned long request = 0;
    switch (f) {
      case SerialEscape::kSetRts: request = TIOCMBIS; bits = TIOCM_RTS; break;
      case SerialEscape::kClrRts: request = TIOCMBIC; bits = TIOCM_RTS; break;
      case SerialEscape::kSetDtr: request = TIOCMBIS; bits = TIOCM_DTR; break;
      case SerialEscape::kClrDtr: request = TIOCMBIC; bits = TIOCM_DTR; break;
      case SerialEscape::kResetDev: return true;
      case SerialEscape::kSetBreak: request = TIOCSBRK; break;
      case SerialEscape::kClrBreak: request = TIOCCBRK; break;
    }
    const int r = bits != 0 ? ioctl(m_Fd, request, &bits) : ioctl(m_Fd, request);
    return r == 0 ? true : Fail(static_cast<std::uint32_t>(errno));
  }

  bool Purge() override {
    {
      std::lock_guard<std::mutex> lk(m_Lock);
      if (m_Fd < 0) return Fail(kErrorInvalidHandle);
      tcflush(m_Fd, TCIOFLUSH);
      // The write under way ends unwritten and unreported; the read stays.
      m_WritePending = false;
      m_WriteComplete = false;
    }
    Nudge();
    return true;
  }

  bool ClearError(std::uint32_t& errors) override {
    if (!IsOpen()) return Fail(kErrorInvalidHandle);
    errors = 0;
    return true;
  }

  bool ModemStatus(std::uint32_t& status) override {
    std::lock_guard<std::mutex> lk(m_Lock);
    if (m_Fd < 0) return Fail(kErrorInvalidHandle);
    int bits = 0;
    if (ioctl(m_Fd, TIOCMGET, &bits) != 0) return Fail(static_cast<std::uint32_t>(errno));
    status = ((bits & TIOCM_CTS) != 0 ? kModemCts : 0) | ((bits & TIOCM_DSR) != 0 ? kModemDsr : 0) |
             ((bits & TIOCM_RNG) != 0 ? kModemRing : 0) | ((bits & TIOCM_CD) != 0 ? kModemDcd : 0);
    return true;
  }

  bool SetLineMask(std::uint32_t mask) override {
    m_Mask = mask;
    return IsOpen() ? true : Fail(kErrorInvalidHandle);
  }

  // Takes bytes already queued at once, else leaves the read to Serve. The pointer is kept, so
  // buffer must stay valid while the read is pending. Even kDone sets m_ReadComplete, so Wait
  // signals kRead until ReadResult is called.
  IoStart StartRead(void* buffer, std::uint32_t length) override {
    {
      std::lock_guard<std::mutex> lk(m_Lock);
      if (m_Fd < 0) return FailStart(kErrorInvalidHandle);
      const ssize_t n = read(m_Fd, buffer, length);
      if (n > 0) {
        m_ReadBytes = static_cast<std::uint32_t>(n);
        m_ReadOk = true;
        m_ReadComplete = true;
        return IoStart::kDone;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return FailStart(static_cast<std::uint32_t>(errno));
      // n == 0 on a pty means no partner yet: wait for bytes as well.
      m_ReadBuffer = buffer;
      m_ReadLength = length;
      m_ReadPending = true;
    }
    // A Wait already inside poll may not be watching for input; the nudge makes it add POLLIN.
    Nudge();
    return IoStart::kPending;
  }

  // Writes what the line's queue takes at once; Serve goes on from m_Written when there is room
  // again. With 100 bytes and room for 60, m_Written is 60 and the write stays pending for the
  // other 40. The data is not copied, so it must outlive the transfer.
  IoStart StartWrite(const void* data, std::uint32_t length) override {
    {
      std::lock_guard<std::mutex> lk(m_Lock);
      if (m_Fd < 0) return FailStart(kErrorInvalidHandle);
      m_WriteData = static_cast<const std::uint8_t*>(data);
      m_WriteLength = length;
      m_Written = 0;
      m_WriteOk = true;
      if (!WriteSome()) return FailStart(m_LastError.load());
      if (m_Written == m_WriteLength) {
        m_WriteComplete = true;
      } else {
        m_WritePending = true;
      }
    }
    Nudge();
    return m_WriteComplete ? IoStart::kDone : IoStart::kPending;
  }

  // Line events are not watched here.
  IoStart StartLineWait() override { return FailStart(kErrorNotSupported); }

  // Collects the finished read and clears it, so that Wait stops signalling kRead. A failed read
  // gives 0 bytes and false, and m_ReadOk is true again for the next one.
  bool ReadResult(std::uint32_t& bytes) override {
    std::lock_guard<std::mutex> lk(m_Lock);
    bytes = m_ReadComplete && m_ReadOk ? m_ReadBytes : 0;
    const bool ok = m_ReadOk;
    m_ReadComplete = false;
    m_ReadOk = true;
    return ok;
  }

  bool WriteResult(std::uint32_t& bytes) override {
    std::lock_guard<std::mutex> lk(m_Lock);
    bytes = m_Written;
    const bool ok = m_WriteOk;
    m_WriteComplete = false;
    return ok;
  }

  std::uint32_t LineResult() override { return 0; }

  // Returns finished work before it polls, in the order wake, read, write. kRead and kWrite stay
  // signalled until the matching result method clears them, while a wake is used up here.
  SerialSignal Wait(std::uint32_t timeoutMs) override {
    for (;;) {
      // poll ignores a descriptor of -1. The second slot is filled only while a transfer is
      // pending, so input that nobody has asked for does not wake the loop.
      pollfd fds[2] = {{m_Wake[0], POLLIN, 0}, {-1, 0, 0}};
      {
        std::lock_guard<std::mutex> lk(m_Lock);
        if (m_UserWake.exchange(false)) return SerialSignal::kWake;
        if (m_ReadComplete) return SerialSignal::kRead;
        if (m_WriteComplete) return SerialSignal::kWrite;
        if (m_Fd >= 0) {
          short events = 0;
          if (m_ReadPending) events |= POLLIN;
          if (m_WritePending) events |= POLLOUT;
          if (events != 0) fds[1] = {m_Fd, events, 0};
        }
      }
      const int timeout = timeoutMs == kWaitForever ? -1 : static_cast<int>(timeoutMs);
      const int r = poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout);
      // After EINTR the revents fields are still 0, so both tests below fail and the loop starts
      // over.
      if (r < 0 && errno != EINTR) return SerialSignal::kFailed;
      if (r == 0) return SerialSignal::kTimeout;
      if ((fds[0].revents & POLLIN) != 0) {
        char drain[64];
        while (read(m_Wake[0], drain, sizeof drain) > 0) {
        }
      }
      if (fds[1].fd >= 0 && fds[1].revents != 0) Serve(fds[1].revents);
    }
  }

  void Wake() override {
    // The flag goes up before the pipe byte. In the reverse order Wait could drain the byte, find
    // no flag and sleep again.
    m_UserWake.store(true);
    Nudge();
  }

 private:
  bool Fail(std::uint32_t error) {
    m_LastError.store(error);
    return false;
  }
  IoStart FailStart(std::uint32_t error) {
    m_LastError.store(error);
    return IoStart::kFailed;
  }
  // The result of the write is not needed: when the pipe is full, the bytes already in it wake
  // Wait just as well.
  void Nudge() {
    const char c = 1;
    [[maybe_unused]] const ssize_t r = write(m_Wake[1], &c, 1);
  }
  void ResetTransfers() {
    m_ReadPending = m_ReadComplete = m_WritePending = m_WriteComplete = false;
    m_ReadOk = m_WriteOk = true;
  }
  // Under m_Lock. False on a failure other than a full queue.
  bool WriteSome() {
    while (m_Written < m_WriteLength) {
      const ssize_t n = write(m_Fd, m_WriteData + m_Written, m_WriteLength - m_Written);
      if (n > 0) {
        m_Written += static_cast<std::uint32_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n < 0 && errno == EINTR) continue;
      m_LastError.store(n < 0 ? static_cast<std::uint32_t>(errno) : kErrorInvalidHandle);
      return false;
    }
    return true;
  }
  // poll ran without the lock, so Purge or Close may have come in between; the descriptor and the
  // pending flags are therefore tested again here.
  void Serve(short revents) {
    std::lock_guard<std::mutex> lk(m_Lock);
    if (m_Fd < 0) return;
    if (m_ReadPending && (revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = read(m_Fd, m_ReadBuffer, m_ReadLength);
      if (n > 0) {
        m_ReadPending = false;
        m_ReadBytes = static_cast<std::uint32_t>(n);
        m_ReadOk = true;
        m_ReadComplete = true;
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        m_ReadPending = false;
        m_ReadOk = false;
        m_ReadComplete = true;
        m_LastError.store(static_cast<std::uint32_t>(errno));
      } else if (n == 0 && (revents & POLLHUP) != 0) {
        // The other side is gone: the read ends as failed, once.
        m_ReadPending = false;
        m_ReadOk = false;
        m_ReadComplete = true;
      }
    }
    // POLLERR and POLLHUP count too, so a write on a broken line is tried and can end with its
    // error instead of staying pending.
    if (m_WritePending && (revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      if (!WriteSome()) {
        m_WriteOk = false;
        m_WritePending = false;
        m_WriteComplete = true;
      } else if (m_Written == m_WriteLength) {
        m_WritePending = false;
        m_WriteComplete = true;
      }
    }
  }

  mutable std::mutex m_Lock;
  int m_Fd = -1;
  int m_Wake[2] = {-1, -1};
  std::atomic<bool> m_UserWake{false};
  std::atomic<std::uint32_t> m_LastError{0};
  std::atomic<std::uint32_t> m_Mask{0};
  std::uint32_t m_Flags = kDcbBinary;
  SerialTimeouts m_Timeouts{};
  void* m_ReadBuffer = nullptr;
  std::uint32_t m_ReadLength = 0;
  std::uint32_t m_ReadBytes = 0;
  bool m_ReadPending = false;
  bool m_ReadComplete = false;
  bool m_ReadOk = true;
  const std::uint8_t* m_WriteData = nullptr;
  std::uint32_t m_WriteLength = 0;
  std::uint32_t m_Written = 0;
  bool m_WritePending = false;
  bool m_WriteComplete = false;
  bool m_WriteOk = true;
};

}  // namespace

std::unique_ptr<SerialPort> SerialPort::Create() {
  auto port = std::unique_ptr<PosixSerialPort>(new (std::nothrow) PosixSerialPort);
  if (!port || !port->Init()) return nullptr;
  return port;
}

// Number 3 gives the entry com3 in the port links folder. An empty result, for a number below 1 or
// an unknown folder, becomes kErrorFileNotFound in Open.
std::string SerialPortPath(std::int32_t comNumber) {
  const std::string folder = GetKnownFolder(KnownFolder::PortLinks);
  if (folder.empty() || comNumber < 1) return {};
  return JoinPath(folder, "com" + std::to_string(comNumber));
}

}  // namespace platform
