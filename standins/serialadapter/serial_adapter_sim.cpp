/*
 * Plays a serial PC adapter on a pseudo-terminal: it receives 3964R blocks from the PC, treats
 * them as adapter commands or bus telegrams, and sends the answers back as blocks. One worker
 * thread, Run, does the protocol work: ReceiveBlock gives a finished block to Handle, whose
 * handlers ask the bus and queue frames in out_, and Run sends these one by one through SendBlock.
 * The bus listener merely sets indications_ and writes to the wake pipe, so in_ and out_ stay with
 * the worker and have no lock. The records of frames are also read by callers and are guarded by
 * framesLock_.
 */
#include "standins/serialadapter/serial_adapter_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace serialsim {

namespace {

constexpr std::uint8_t STX = 0x02;
constexpr std::uint8_t ETX = 0x03;
constexpr std::uint8_t DLE = 0x10;
constexpr std::uint8_t NAK = 0x15;

constexpr int kCharWaitMs = 1000;    // between the characters of a block
constexpr int kAnswerWaitMs = 2000;  // for the PC's DLE
constexpr int kAttempts = 6;
constexpr int kSplitPauseMs = 30;
constexpr int kStationPolls = 8;  // answers fetched from a passive station in a row
constexpr std::uint32_t kBitsPerChar = 11;  // start, 8 data, parity, stop
constexpr auto kPaceSpin = std::chrono::microseconds(300);

// Adapter frame bytes.
constexpr std::uint8_t kCommand = 0x01;
constexpr std::uint8_t kData = 0x04;
constexpr std::uint8_t kOldData = 0x00;
constexpr std::uint8_t kOk = 0x20;
constexpr std::uint8_t kAddressBit = 0x80;
constexpr std::uint8_t kReplyFc = 0x08;
constexpr std::size_t kBusParasSize = 23;
constexpr std::uint8_t kBaud187500 = 2;
constexpr std::uint8_t kMultiMaster = 0x81;
// Not to be confused with plc::fdl::kNoSap (0x03), which is a reply status; this one stands in the
// SAP fields of PPI frames.
constexpr std::uint8_t kNoSap = 0xFF;

struct Speed {
  speed_t code;
  std::uint32_t rate;
};
// A speed_t is a code and need not equal the bit rate, hence the table. A rate that is missing
// here cannot serve as options_.rate: RateOf gives 0 for it, and ReadByte then discards all input.
constexpr Speed kSpeeds[] = {{B9600, 9600},   {B19200, 19200},   {B38400, 38400},
                             {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};

std::uint32_t RateOf(speed_t code) {
  for (const Speed& s : kSpeeds)
    if (s.code == code) return s.rate;
  return 0;
}

}  // namespace

// On an early return error_ holds the reason and no thread runs. The thread starts last, because
// Run uses the descriptors and the bus at once.
SerialAdapterSim::SerialAdapterSim(std::shared_ptr<plc::SimBus> bus, Options options)
    : bus_(std::move(bus)), options_(std::move(options)) {
  const int m = posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0) {
    error_ = std::strerror(errno);
    return;
  }
  if (grantpt(m) != 0 || unlockpt(m) != 0 || pipe(wake_) != 0) {
    error_ = std::strerror(errno);
    close(m);
    return;
  }
  slavePath_ = ptsname(m);
  // Kept open because on Linux a master reports a hang-up once the last slave descriptor is
  // closed, which would happen whenever the PC closes its port. Raw mode keeps the terminal layer
  // from echoing or translating protocol bytes.
  keepSlave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (keepSlave_ >= 0) {
    termios t{};
    tcgetattr(keepSlave_, &t);
    cfmakeraw(&t);
    tcsetattr(keepSlave_, TCSANOW, &t);
  }
  fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
  // Neither end may block: the listener must not hang on a full pipe, and ReadByte drains the pipe
  // until read fails.
  for (int fd : wake_) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  master_ = m;
  if (bus_) {
    bus_->SetIndicationListener([this] {
      // The flag is set before the byte is written, so the woken worker finds it. If the pipe is
      // full the write fails, but then a wake-up is already pending.
      indications_.store(true);
      const char c = 1;
      [[maybe_unused]] const ssize_t r = write(wake_[1], &c, 1);
    });
  }
  thread_ = std::thread([this] { Run(); });
}

// The byte ends a poll that may have no timeout. The worker is joined before its descriptors are
// closed, and the listener is taken off the bus before the pipe it writes to goes.
SerialAdapterSim::~SerialAdapterSim() {
  if (thread_.joinable()) {
    stop_.store(true);
    const char c = 1;
    [[maybe_unused]] const ssize_t r = write(wake_[1], &c, 1);
    thread_.join();
  }
  if (bus_) bus_->SetIndicationListener(nullptr);
  for (int fd : {master_, keepSlave_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
}

std::vector<Bytes> SerialAdapterSim::Frames() const {
  std::lock_guard<std::mutex> lk(framesLock_);
  return frames_;
}

std::vector<Bytes> SerialAdapterSim::SentFrames() const {
  std::lock_guard<std::mutex> lk(framesLock_);
  return sent_;
}

// Waits as long as n characters take on the line: 10 characters at 19200 take 10 * 11 * 1000000 /
// 19200 = 5729 microseconds.
void SerialAdapterSim::Pace(std::size_t n) const {
  if (!options_.pace || n == 0 || options_.rate == 0) return;
  const auto us = static_cast<std::int64_t>(n) * kBitsPerChar * 1000000 / options_.rate;
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  // A sleep overshoots by the scheduler's slack on each of the many small
  // pieces of a 3964R exchange; the last stretch is waited out exactly.
  std::this_thread::sleep_until(until - kPaceSpin);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// Takes the next byte from in_ and reads the pty only when that is empty. With a negative timeout
// it waits until a byte comes, a frame is queued or the simulator stops; otherwise false can also
// mean that the time is up. It collects indications as well, so out_ can grow in the middle of a
// block.
bool SerialAdapterSim::ReadByte(std::uint8_t& b, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (in_.empty()) {
    if (stop_.load()) return false;
    if (indications_.exchange(false)) TakeIndications();
    // While idle, frames waiting to go out end the wait.
    if (timeoutMs < 0 && !out_.empty()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (timeoutMs >= 0 && left.count() <= 0) return false;
    pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // The remaining time was cut to whole milliseconds, so one is added: 5.7 ms left counts as 5
    // and poll waits up to 6, not waking just short of the deadline.
    const int r = poll(fds, 2, timeoutMs < 0 ? -1 : static_cast<int>(left.count()) + 1);
    if (r < 0 && errno != EINTR) return false;
    if ((fds[1].revents & POLLIN) != 0) {
      char drain[64];
      while (read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    if ((fds[0].revents & POLLIN) == 0) continue;
    std::uint8_t buf[512];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) continue;
    bytesIn_ += static_cast<std::uint64_t>(n);
    termios t{};
    std::uint32_t rate = 0;
    // On Linux the master side reports the settings the PC made on the slave side, so the rate is
    // looked up anew with each read.
    if (tcgetattr(master_, &t) == 0) rate = RateOf(cfgetospeed(&t));
    pcRate_.store(rate);
    // At a foreign rate the characters are noise to the adapter.
    if (rate != options_.rate || silent_.load()) continue;
    Pace(static_cast<std::size_t>(n));
    in_.insert(in_.end(), buf, buf + n);
  }
  b = in_.front();
  in_.pop_front();
  return true;
}

void SerialAdapterSim::Write(const Bytes& bytes) {
  if (bytes.empty() || silent_.load()) return;
  Pace(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size() && !stop_.load()) {
    const ssize_t n = write(master_, bytes.data() + at, bytes.size() - at);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
      bytesOut_ += static_cast<std::uint64_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The master is non-blocking. A full buffer is waited out in steps of at most 100 ms, so
      // that stop_ is noticed in between.
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

void SerialAdapterSim::Run() {
  while (!stop_.load()) {
    if (indications_.exchange(false)) TakeIndications();
    if (!out_.empty() && !silent_.load()) {
      if (const int delay = replyDelayMs_.load(); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      // The block is passed by reference, so it is popped only afterwards; frames queued meanwhile
      // line up behind it. It is popped even when every attempt failed, so it does not hold up the
      // others.
      SendBlock(out_.front());
      out_.pop_front();
      continue;
    }
    std::uint8_t b;
    if (!ReadByte(b, -1)) continue;
    if (b == STX) ReceiveBlock();
  }
}

// Expects the STX to be read already, by Run or, when both sides started, by SendBlock. A
// character that comes too late ends the block without an answer; a wrong sequence or check byte
// gets NAK.
void SerialAdapterSim::ReceiveBlock() {
  Write({DLE});
  Bytes block;
  std::uint8_t bcc = 0;
  for (;;) {
    std::uint8_t b;
    if (!ReadByte(b, kCharWaitMs)) return;
    if (b != DLE) {
      block.push_back(b);
      bcc ^= b;
      continue;
    }
    std::uint8_t next;
    if (!ReadByte(next, kCharWaitMs)) return;
    if (next == DLE) {
      // A doubled DLE is one data byte. The check covers both characters, but they cancel out, so
      // bcc stays as it is.
      block.push_back(DLE);
    } else if (next == ETX) {
      bcc ^= DLE ^ ETX;
      break;
    } else {
      Write({NAK});
      return;
    }
  }
  if (!options_.withoutBlockCheck) {
    std::uint8_t check;
    if (!ReadByte(check, kCharWaitMs)) return;
    if (check != bcc) {
      Write({NAK});
      return;
    }
  }
  if (nakNext_.load() > 0) {
    --nakNext_;
    Write({NAK});
    return;
  }
  // The confirmation goes out before the block is handled, so it precedes any answer block.
  Write({DLE});
  {
    std::lock_guard<std::mutex> lk(framesLock_);
    frames_.push_back(block);
  }
  Handle(block);
}

// Doubles each DLE, appends DLE ETX and the XOR over all of it: block 01 10 becomes 01 10 10 10 03
// with check byte 12. Each attempt starts again with STX, and the block is recorded in sent_ only
// when the PC has confirmed it.
bool SerialAdapterSim::SendBlock(const Bytes& block) {
  Bytes frame;
  std::uint8_t bcc = 0;
  for (std::uint8_t b : block) {
    frame.push_back(b);
    bcc ^= b;
    if (b == DLE) {
      frame.push_back(DLE);
      bcc ^= DLE;
    }
  }
  frame.push_back(DLE);
  frame.push_back(ETX);
  bcc ^= DLE ^ ETX;
  if (!options_.withoutBlockCheck) frame.push_back(bcc);

  for (int attempt = 0; attempt < kAttempts && !stop_.load(); ++attempt) {
    Write({STX});
    bool answered = false;
    for (;;) {
      std::uint8_t b;
      if (!ReadByte(b, kAnswerWaitMs)) break;
      if (b == STX) {
        if (options_.highPriority) continue;
        // Both started: the PC's block first, then the start again.
        ReceiveBlock();
        // Cancels the loop's increment, so a collision uses up none of the attempts.
        --attempt;
        break;
      }
      if (b != DLE) break;
      answered = true;
      break;
    }
    if (!answered) continue;
    if (split_.load() && frame.size() > 1) {
      const std::size_t half = frame.size() / 2;
      Write(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(half)));
      std::this_thread::sleep_for(std::chrono::milliseconds(kSplitPauseMs));
      Write(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(half), frame.end()));
    } else {
      Write(frame);
    }
    std::uint8_t last;
    if (ReadByte(last, kAnswerWaitMs) && last == DLE) {
      std::lock_guard<std::mutex> lk(framesLock_);
      sent_.push_back(block);
      return true;
    }
  }
  return false;
}

void SerialAdapterSim::Queue(Bytes frame) { out_.push_back(std::move(frame)); }

void SerialAdapterSim::Handle(const Bytes& f) {
  if (f.empty()) return;
  switch (f[0]) {
    case kCommand: HandleCommand(f); break;
    case kData: HandleData(f); break;
    case kOldData: HandleOldData(f); break;
    default: break;
  }
}

void SerialAdapterSim::HandleCommand(const Bytes& f) {
  if (f.size() < 3) return;
  const std::uint8_t command = f[1];
  auto version = [&](std::uint8_t cmd) {
    Bytes a{kCommand, cmd, kOk, 'V'};
    a.insert(a.end(), options_.version.begin(), options_.version.end());
    return a;
  };
  switch (command) {
    case 0x03:  // login with the bus parameters
      // Bytes 16 and 17 are read, so 18 are needed; a shorter login keeps the earlier values and
      // is still answered.
      if (f.size() > 17) {
        pcAddress_ = f[16];
        hsa_ = f[17];
      }
      if (options_.loginError0330 && !loginErrorSent_) {
        loginErrorSent_ = true;
        Queue({kCommand, 0x03, kOk, 'E', ' ', '0', '3', '3', '0'});
      } else {
        Queue(version(0x03));
      }
      break;
    case 0x0C:  // short login
      Queue(version(0x0C));
      break;
    case 0x0B: {  // bus parameters
      Bytes a(kBusParasSize, 0);
      a[0] = kCommand;
      a[1] = 0x0B;
      a[2] = kOk;
      a[15] = kBaud187500;
      a[16] = pcAddress_;
      a[17] = hsa_;
      a[22] = kMultiMaster;
      Queue(a);
      break;
    }
    case 0x04:  // exit
      Queue({kCommand, 0x04, kOk});
      break;
    case 0x07: {  // lifelist
      // Six header bytes and one status for each of the 128 addresses make 134 bytes.
      Bytes a{kCommand, 0x07, kOk, 0x00, pcAddress_, hsa_};
      const auto list = bus_ ? bus_->LifeList() : std::array<std::uint8_t, plc::SimBus::kAddresses>{};
      a.insert(a.end(), list.begin(), list.end());
      Queue(a);
      break;
    }
    case 0x08:  // the directly connected PLC
      Queue({kCommand, 0x08, kOk, 0x00, 0x00, 0x00, pcAddress_});
      break;
    default:
      break;
  }
}

void SerialAdapterSim::HandleData(const Bytes& f) {
  if (f.size() < 6 || !bus_) return;
  plc::Telegram t;
  t.destination = f[1] & 0x7F;
  t.source = f[2] & 0x7F;
  t.fc = f[3];
  t.dsap = f[4];
  t.ssap = f[5];
  t.data.assign(f.begin() + 6, f.end());
  pcAddress_ = t.source;
  // PPI telegrams name no SAPs (0xFF); on the bus both sides use the PPI SAP,
  // and the answer comes back naming none either (DSAP and SSAP 0xFF).
  const bool ppi = t.dsap == kNoSap && t.ssap == kNoSap;
  // Saved before the PPI SAPs are put in, so that the replies carry the SAPs the PC used.
  const std::uint8_t pcSap = t.ssap;
  const std::uint8_t stationSap = t.dsap;
  if (ppi) t.dsap = t.ssap = plc::kSapPpi;
  const plc::Reply r = bus_->Request(t);
  // An active station answers through its own telegrams; passive and PPI
  // stations answer every telegram, with the reply's data or none.
  const bool active = bus_->Status(t.destination) == plc::kLifeActive;
  auto reply = [&](const plc::Reply& rep) {
    // The addresses swap places: a frame with 82 80 (to station 2, from PC 0) is answered with 80
    // 82.
    Bytes a{kData, static_cast<std::uint8_t>(t.source | kAddressBit),
            static_cast<std::uint8_t>(t.destination | kAddressBit), rep.status, pcSap, stationSap};
    a.insert(a.end(), rep.data.begin(), rep.data.end());
    Queue(a);
  };
  if (!active || !r.data.empty()) reply(r);
  // The PC does not poll through the adapter: after a message to a passive or
  // PPI station the adapter polls it and passes on what it answers.
  if (!active && r.data.empty() && !t.data.empty()) {
    // An empty telegram on the same SAPs is the poll. It is repeated only while the status says
    // that more is waiting, at most kStationPolls times.
    plc::Telegram poll = t;
    poll.data.clear();
    for (int i = 0; i < kStationPolls; ++i) {
      const plc::Reply answer = bus_->Request(poll);
      if (answer.data.empty()) break;
      reply(answer);
      if (answer.status != plc::fdl::kDataHigh) break;
    }
  }
  TakeIndications();
}

// These frames have no address field in their header. The long form with function code 0x0D names
// the station in byte 17, which is remembered under the PC's SAP; later frames on that SAP go to
// the same station, and frames on an unknown SAP are dropped.
void SerialAdapterSim::HandleOldData(const Bytes& f) {
  if (f.size() < 4 || !bus_) return;
  plc::Telegram t;
  t.fc = f[1];
  t.dsap = f[2];
  t.ssap = f[3];
  t.source = pcAddress_;
  constexpr std::size_t kReplyLayout = 20;
  if (t.fc == 0x0D && f.size() >= kReplyLayout) {
    t.destination = f[17];
    oldStations_[t.ssap] = t.destination;
    // A frame of exactly 20 bytes gives 6 + 4 + 2 = 12 bytes of telegram data; bytes 10 to 16 are
    // left out.
    t.data.assign(f.begin() + 4, f.begin() + 10);
    t.data.insert(t.data.end(), 4, 0);  // bytes 6 to 9 are not carried
    t.data.push_back(f[18]);
    t.data.push_back(f[19]);
    t.data.insert(t.data.end(), f.begin() + kReplyLayout, f.end());
  } else {
    const auto it = oldStations_.find(t.ssap);
    if (it == oldStations_.end()) return;
    t.destination = it->second;
    t.data.assign(f.begin() + 4, f.end());
  }
  const plc::Reply r = bus_->Request(t);
  if (!r.data.empty()) {
    Bytes a{kOldData, r.status, t.ssap, t.dsap};
    a.insert(a.end(), r.data.begin(), r.data.end());
    Queue(a);
  }
  // Fetched here because TakeIndications would frame them as kData, with address bytes this layout
  // lacks.
  for (const plc::Telegram& ind : bus_->TakeIndications(pcAddress_)) {
    Bytes a{kOldData, kReplyFc, ind.dsap, ind.ssap};
    a.insert(a.end(), ind.data.begin(), ind.data.end());
    Queue(a);
  }
}

void SerialAdapterSim::TakeIndications() {
  if (!bus_) return;
  for (const plc::Telegram& ind : bus_->TakeIndications(pcAddress_)) {
    Bytes a{kData, static_cast<std::uint8_t>(ind.destination | kAddressBit),
            static_cast<std::uint8_t>(ind.source | kAddressBit), kReplyFc, ind.dsap, ind.ssap};
    a.insert(a.end(), ind.data.begin(), ind.data.end());
    Queue(a);
  }
}

}  // namespace serialsim
