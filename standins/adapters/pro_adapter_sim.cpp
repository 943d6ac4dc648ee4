// The adapter's side of the PRO parametrisation protocol and of its bus
// frames, written from the protocol descriptions alone. Parametrisation
// messages: u16 big-endian count of the bytes after it, 0x13, the letter
// ('A' read, 'B' write, 'C' password), then 0x02 in requests or ' ' / '!'
// (followed by a code) in replies. Bus frames: the same count, then 0x01
// with a command (answers 0x01, command, 0x20 or 0x21, ...), or 0x04 / 0x14
// with an FDL telegram (0x80 + station, 0x80 + sender, FC, DSAP, SSAP, data).
#include "standins/adapters/pro_adapter_sim.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace sim {

namespace {

constexpr std::uint8_t kMark = 0x13;
constexpr std::uint8_t kOk = ' ';
constexpr std::uint8_t kRefused = '!';
constexpr std::uint8_t kWrongPassword = 244;
constexpr std::uint8_t kWrongLength = 245;
constexpr std::uint8_t kWrongSerial = 247;

// Record positions.
constexpr std::size_t kSerialAt = 22, kSerialSize = 10;
// The password fills bytes 32 to 39 and byte 40 is its zero end byte, which is why the name starts
// at 41 and why the password's room is handled as kPasswordSize + 1 below.
constexpr std::size_t kPasswordAt = 32, kPasswordSize = 8;
constexpr std::size_t kNameAt = 41, kNameSize = 20;

// Bus frames.
constexpr std::size_t kMinBusFrame = 5;
constexpr std::size_t kMaxBusFrame = 4096;
constexpr std::uint8_t kBusCommand = 0x01;
constexpr std::uint8_t kBusTelegram = 0x04;
constexpr std::uint8_t kBusWhole = 0x14;
constexpr std::uint8_t kUnknownType = 0x55;
constexpr std::uint8_t kLogin = 0x03, kExit = 0x04, kLifeList = 0x07, kDirectPlc = 0x08,
                       kBusParas = 0x0E;
constexpr std::uint8_t kSuccess = 0x20, kFailure = 0x21;
constexpr std::uint8_t kAccepted = 'V';
constexpr std::size_t kLoginMinSize = 25;
constexpr std::uint8_t kStationBit = 0x80;
// Count (2 bytes), type, two station addresses, FC, DSAP and SSAP; a telegram's data starts at
// byte 8.
constexpr std::size_t kTelegramHead = 8;
constexpr std::uint8_t kDataFc = 0x08;
constexpr std::uint8_t kErrorFc = 0x80;
constexpr std::uint8_t kSetAddressDone = 0x80;
constexpr std::uint8_t kDiagnosisRefused = 0xD7;
constexpr std::uint8_t kFirstMasterSap = 20, kLastMasterSap = 35;
constexpr std::size_t kBusParasSize = 37;
constexpr std::uint8_t kIdleLetter = 'H';
constexpr std::uint8_t kIdleTimeLetter = 'V';
constexpr std::uint8_t kConnectLetter = 'W';

// The count goes in last because it covers what follows its own two bytes: type 0x01 with {0x04,
// 0x20} becomes 00 03 01 04 20. A caller that appends more bytes must store the count again.
std::vector<std::uint8_t> BusFrame(std::uint8_t type, std::initializer_list<std::uint8_t> rest) {
  std::vector<std::uint8_t> f(2, 0);
  f.push_back(type);
  f.insert(f.end(), rest);
  bytes::StoreBE16(f.data(), static_cast<std::uint16_t>(f.size() - 2));
  return f;
}

// Record bytes without the five-byte message head. Any version other than 1 and 2, 0 included,
// counts as the 79-byte layout.
std::size_t BytesOfVersion(std::uint16_t version) {
  return version == 1 ? 61 : version == 2 ? 67 : 79;
}

// Keeps at most room - 1 characters, so a zero always ends the field: in the ten bytes of the
// serial number a text of twelve characters is cut to nine. The room must be at least 1.
void PutText(std::uint8_t* at, std::size_t room, const std::string& text) {
  std::memset(at, 0, room);
  std::memcpy(at, text.data(), std::min(text.size(), room - 1));
}

// Stops at the first zero or at the end of the field, so a text that fills its field completely
// needs no zero byte.
std::string TextAt(const std::uint8_t* at, std::size_t room) {
  std::size_t n = 0;
  while (n < room && at[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(at), n);
}

// Code 0 gives the five-byte success reply with count 3; any other code is appended after '!',
// which makes count 4.
std::vector<std::uint8_t> Status(std::uint8_t letter, std::uint8_t code) {
  if (code == 0) return {0x00, 0x03, kMark, letter, kOk};
  return {0x00, 0x04, kMark, letter, kRefused, code};
}

}  // namespace

ProAdapterSim::ProAdapterSim(ProSimOptions options) : options_(options) {}

// The loop calls the overrides of this class and works on its members, so it has to stop before
// they are destroyed.
ProAdapterSim::~ProAdapterSim() { Stop(); }

// Returns the index that the state functions take. It runs without the lock, unlike those
// functions, so adapters are added before Start.
int ProAdapterSim::AddAdapter(const ProSimAdapter& config) {
  Adapter a;
  a.config = config;
  // The password is cut to the eight bytes its field can carry and lives beside the record, not in
  // it; HandleWrite and HandlePassword compare with this copy.
  a.password = config.password.substr(0, kPasswordSize);
  std::uint8_t* r = a.record.data();
  bytes::StoreBE16(r, config.version);
  r[3] = config.deviceType;
  // Copied byte for byte: the address is already in the order the record needs, while the 16-bit
  // numbers go through StoreBE16.
  std::memcpy(r + 4, &config.ipAddress, 4);
  const std::uint8_t mask[4] = {255, 255, 255, 0};
  std::memcpy(r + 8, mask, 4);
  std::memcpy(r + 16, config.mac.data(), 6);
  PutText(r + kSerialAt, kSerialSize, config.serial);
  PutText(r + kNameAt, kNameSize, config.name);
  if (config.version >= 2) {
    bytes::StoreBE16(r + 62, 30);    // DHCP time-out
    r[64] = 1;                       // web interface on
    bytes::StoreBE16(r + 65, 7777);  // the adapter's TCP port
  }
  adapters_.push_back(a);
  return static_cast<int>(adapters_.size() - 1);
}

// Sockets open before the loop starts, and the first one that fails ends the start with the loop
// not running. An adapter with listen off gets no TCP listener but still answers on UDP.
bool ProAdapterSim::Start(bool udp) {
  if (udp && !OpenUdp(kSearchPort)) return false;
  for (Adapter& a : adapters_) {
    if (!a.config.listen) continue;
    a.listener = AddListener(a.config.ipAddress, a.config.tcpPort);
    if (a.listener < 0) return false;
  }
  return SimLoop::Start();
}

std::uint16_t ProAdapterSim::TcpPort(int adapter) {
  // The loop thread changes the adapters while tests read them, so each state function copies its
  // result out under the lock. An index out of range, a negative one included, makes at() throw.
  std::lock_guard<std::mutex> guard(lock_);
  return ListenerPort(adapters_.at(static_cast<std::size_t>(adapter)).listener);
}

std::array<std::uint8_t, ProAdapterSim::kRecordSize> ProAdapterSim::Record(int adapter) {
  std::lock_guard<std::mutex> guard(lock_);
  return adapters_.at(static_cast<std::size_t>(adapter)).record;
}

std::string ProAdapterSim::Password(int adapter) {
  std::lock_guard<std::mutex> guard(lock_);
  return adapters_.at(static_cast<std::size_t>(adapter)).password;
}

std::vector<std::uint16_t> ProAdapterSim::WriteVersions(int adapter) {
  std::lock_guard<std::mutex> guard(lock_);
  return adapters_.at(static_cast<std::size_t>(adapter)).writeVersions;
}

int ProAdapterSim::Searches() {
  std::lock_guard<std::mutex> guard(lock_);
  return searches_;
}

std::vector<std::vector<std::uint8_t>> ProAdapterSim::TcpRequests() {
  std::lock_guard<std::mutex> guard(lock_);
  return tcpRequests_;
}

std::vector<std::uint8_t> ProAdapterSim::ReadReply(const Adapter& a) const {
  // The record as the adapter hands it out: its version's bytes, and no
  // password.
  const std::size_t n = BytesOfVersion(bytes::LoadBE16(a.record.data()));
  // Five head bytes, then the record; the count leaves out its own two bytes. Version 1 gives 5 +
  // 61 = 66 bytes and count 64.
  std::vector<std::uint8_t> m(5 + n, 0);
  bytes::StoreBE16(m.data(), static_cast<std::uint16_t>(3 + n));
  m[2] = kMark;
  m[3] = 'A';
  m[4] = kOk;
  std::memcpy(m.data() + 5, a.record.data(), n);
  std::memset(m.data() + 5 + kPasswordAt, 0, kPasswordSize + 1);
  return m;
}

// Checks run in the order length, serial number, version, password, and nothing is stored until
// all have passed. An empty result means no reply: on a broadcast the adapters that are not
// addressed stay quiet, while over TCP the sender gets a code.
std::vector<std::uint8_t> ProAdapterSim::HandleWrite(Adapter& a, bytes::ConstBytes message,
                                                     bool broadcast) {
  const bytes::ConstBytes record = message.subspan(5);
  // The record must reach past the password's end byte, 41 bytes at least, before the serial
  // number and password are read from it. The exact size is checked further down, once the version
  // is known.
  if (record.size() < kPasswordAt + kPasswordSize + 1) return broadcast ? std::vector<std::uint8_t>{} : Status('B', kWrongLength);
  const bool mine = TextAt(record.data() + kSerialAt, kSerialSize) == a.config.serial;
  if (!mine) return broadcast ? std::vector<std::uint8_t>{} : Status('B', kWrongSerial);
  const std::uint16_t version = bytes::LoadBE16(record.data());
  // Noted ahead of the version and password checks, so WriteVersions also lists attempts that were
  // refused, but not those meant for another serial number.
  a.writeVersions.push_back(version);
  // The size must fit the version exactly: version 2 needs 67 record bytes, a message of 72. A
  // version above the accepted one gets the same code as a wrong size, so a client can step down
  // and try again.
  if (version > a.config.acceptedVersion || record.size() != BytesOfVersion(version))
    return Status('B', kWrongLength);
  if (TextAt(record.data() + kPasswordAt, kPasswordSize) != a.password)
    return Status('B', kWrongPassword);
  std::memcpy(a.record.data() + 4, record.data() + 4, 12);  // address, mask, gateway
  // The record's own version, device type, MAC address and serial number stay as AddAdapter set
  // them, and a write does not change the password either.
  std::memcpy(a.record.data() + kNameAt, record.data() + kNameAt, kNameSize);
  // Bytes 61 to 66 exist from version 2 on and 67 to 78 in the longest layout only. A shorter
  // write leaves the stored values of the longer layouts alone.
  if (record.size() >= 67) std::memcpy(a.record.data() + 61, record.data() + 61, 6);
  if (record.size() >= 79) std::memcpy(a.record.data() + 67, record.data() + 67, 12);
  return Status('B', 0);
}

std::vector<std::uint8_t> ProAdapterSim::HandlePassword(Adapter& a, bytes::ConstBytes message) {
  // The message has 27 bytes: the old password at 9 with a zero at 17, the new one at 18 with a
  // zero at 26. Bytes 4 to 8 are not looked at.
  if (message.size() != 27 || message[17] != 0 || message[26] != 0)
    return Status('C', kWrongLength);
  if (TextAt(message.data() + 9, kPasswordSize) != a.password) return Status('C', kWrongPassword);
  a.password = TextAt(message.data() + 18, kPasswordSize);
  return Status('C', 0);
}

void ProAdapterSim::SendGarbage(std::uint32_t to, std::uint16_t port) {
  // Short, wrong marker, a length beyond the datagram, a version-3 record
  // cut short, an empty one.
  const std::uint8_t shortOne[] = {0x00, 0x03, kMark};
  // The count of 82 fits the 84 bytes, so the marker is the only thing wrong with the head.
  std::vector<std::uint8_t> wrongMark(84, 0x41);
  bytes::StoreBE16(wrongMark.data(), 82);
  wrongMark[2] = 0x14;
  // The count 0x0100 promises 258 bytes where seven are sent.
  std::vector<std::uint8_t> tooLong = {0x01, 0x00, kMark, 'A', kOk, 0x00, 0x03};
  // Here the count of 38 is right and the head is good, but only 35 record bytes follow where
  // version 3 has 79. The receiver must compare the size with the version to notice.
  std::vector<std::uint8_t> cut(40, 0x55);
  bytes::StoreBE16(cut.data(), 38);
  cut[2] = kMark;
  cut[3] = 'A';
  cut[4] = kOk;
  bytes::StoreBE16(cut.data() + 5, 3);
  SendDatagram(to, port, shortOne);
  SendDatagram(to, port, wrongMark);
  SendDatagram(to, port, tooLong);
  SendDatagram(to, port, cut);
}

void ProAdapterSim::OnDatagram(bytes::ConstBytes data, std::uint32_t fromAddress,
                               std::uint16_t fromPort) {
  if (data.size() < 5 || data[2] != kMark) return;
  const std::size_t length = bytes::LoadBE16(data.data()) + 2u;
  if (length > data.size()) return;
  // Bytes behind the counted length are cut off, so that HandleWrite's exact size check sees the
  // message alone.
  const bytes::ConstBytes message = data.first(length);
  if (message[3] == 'A') {
    ++searches_;
    // Every adapter answers a search from the one UDP socket, so the searcher gets several replies
    // to one request and must tell them apart by their records.
    for (const Adapter& a : adapters_) {
      if (a.config.garbage) {
        SendGarbage(fromAddress, fromPort);
        continue;
      }
      SendDatagram(fromAddress, fromPort, ReadReply(a));
    }
  } else if (message[3] == 'B') {
    for (Adapter& a : adapters_) {
      if (a.config.garbage) {
        // Noise of every kind, a search reply among it.
        SendGarbage(fromAddress, fromPort);
        SendDatagram(fromAddress, fromPort, ReadReply(a));
        continue;
      }
      const auto reply = HandleWrite(a, message, true);
      if (!reply.empty()) SendDatagram(fromAddress, fromPort, reply);
    }
  }
}

// One call may bring several requests or part of one. Complete ones are handled and removed in
// turn; an incomplete rest stays in the buffer for the next call.
void ProAdapterSim::OnConnectionData(ConnId conn, int listener,
                                     std::vector<std::uint8_t>& buffer) {
  Adapter* adapter = nullptr;
  for (Adapter& a : adapters_)
    if (a.listener == listener) adapter = &a;
  while (buffer.size() >= 2 && adapter != nullptr) {
    const std::size_t length = bytes::LoadBE16(buffer.data()) + 2u;
    // The third byte tells a bus frame from a parametrisation message. With only two bytes there
    // the type is unknown: the code falls through to the checks below, which wait for more when
    // the count allows a message.
    if (buffer.size() >= 3 && buffer[2] != kMark && adapter->config.bus) {
      if (length < kMinBusFrame || length > kMaxBusFrame) {
        // No frame starts here: the adapter gives the link up.
        CloseConnection(conn);
        links_.erase(conn);
        buffer.clear();
        return;
      }
      if (buffer.size() < length) return;
      const std::vector<std::uint8_t> frame(buffer.begin(),
                                            buffer.begin() + static_cast<std::ptrdiff_t>(length));
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
      // The entry appears with the first bus frame, so a connection used for parametrisation alone
      // has no link.
      BusLink& link = links_[conn];
      link.adapter = adapter;
      const bool kept = OnBusFrame(conn, link, frame);
      FlushBus();
      // A false result means that links_ was cleared, so link refers to nothing now and must not
      // be used; the rest of the buffer belongs to a closed connection.
      if (!kept) {
        buffer.clear();
        return;
      }
      continue;
    }
    if (length < 5 || (buffer.size() >= 3 && buffer[2] != kMark)) {
      buffer.clear();  // no request starts here: what follows cannot be told apart
      return;
    }
    if (buffer.size() < length) return;
    // This is a view into the buffer, so the request may be erased only after the reply has been
    // built.
    const bytes::ConstBytes message(buffer.data(), length);
    tcpRequests_.emplace_back(message.begin(), message.end());
    std::vector<std::uint8_t> reply;
    switch (message[3]) {
      case 'A': reply = ReadReply(*adapter); break;
      case 'B': reply = HandleWrite(*adapter, message, false); break;
      case 'C': reply = HandlePassword(*adapter, message); break;
      default: break;
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    // A silent adapter still records the request and carries out writes; only the reply is held
    // back. An unknown letter is consumed without a reply.
    if (!reply.empty() && !options_.silent) SendTcp(conn, reply, options_.splitReplies);
  }
}

// --- the bus side -------------------------------------------------------------

int ProAdapterSim::BusFrames(std::uint8_t type) {
  std::lock_guard<std::mutex> guard(lock_);
  return busFrames_[type];
}

int ProAdapterSim::LoggedIn() {
  std::lock_guard<std::mutex> guard(lock_);
  int n = 0;
  // A connection that has closed keeps its entry until OnTurn removes it, hence the check that the
  // link is still open.
  for (const auto& [conn, link] : links_)
    if (link.loggedIn && LinkOpen(conn)) ++n;
  return n;
}

void ProAdapterSim::DropLinksAfter(int telegrams) {
  std::lock_guard<std::mutex> guard(lock_);
  // Counts telegrams of logged-in links, all links together: with 3, two are handled, and the
  // third closes every link and goes unanswered. Zero or less switches the countdown off.
  dropCountdown_ = telegrams;
}

void ProAdapterSim::DropLinks() {
  // The loop thread owns the sockets: it drops them at its next turn.
  std::lock_guard<std::mutex> guard(lock_);
  dropNow_ = true;
}

// Only queues the frame; nothing leaves until FlushBus, which each path that handles a request or
// a turn calls at its end.
void ProAdapterSim::SendBus(ConnId conn, const std::vector<std::uint8_t>& frame) {
  if (options_.silent) return;
  // What one request brings forth leaves together, as an adapter sends it.
  std::vector<std::vector<std::uint8_t>>& out = outgoing_[conn];
  if (options_.garbageFrames) out.push_back(BusFrame(kUnknownType, {0x00, 0x00}));
  out.push_back(frame);
}

// An attached link gets its frames one at a time, since its receiver expects whole frames; a TCP
// connection gets them joined into one stream.
void ProAdapterSim::FlushBus() {
  for (auto& [conn, frames] : outgoing_) {
    if (frames.empty()) continue;
    const auto a = attached_.find(conn);
    if (a != attached_.end()) {
      // LinkFrame comes here with lock_ held, so the receiver must not call back into a function
      // that takes the lock, such as LinkFrame or DetachLink; it would block itself.
      for (auto& f : frames) a->second(std::move(f));
      continue;
    }
    std::vector<std::uint8_t> stream;
    for (const auto& f : frames) stream.insert(stream.end(), f.begin(), f.end());
    SendTcp(conn, stream, options_.splitReplies);
  }
  outgoing_.clear();
}

// Both kinds of link share links_: ids from kAttachedBase up are attached links, lower ones are
// TCP connections of the loop.
bool ProAdapterSim::LinkOpen(ConnId conn) const {
  return conn >= kAttachedBase ? attached_.count(conn) != 0 : ConnectionOpen(conn);
}

// Leaves links_ alone, so callers can close links while they walk through the map and clear it
// afterwards.
void ProAdapterSim::CloseLink(ConnId conn) {
  if (conn >= kAttachedBase) {
    attached_.erase(conn);
  } else {
    CloseConnection(conn);
  }
}

int ProAdapterSim::AttachLink(int adapter, FrameSink deliver) {
  std::lock_guard<std::mutex> guard(lock_);
  if (adapter < 0 || static_cast<std::size_t>(adapter) >= adapters_.size()) return -1;
  // Numbers are not reused, so a caller that still holds an old one cannot reach a link attached
  // later.
  const int id = nextAttached_++;
  const ConnId conn = kAttachedBase + static_cast<ConnId>(id);
  attached_[conn] = std::move(deliver);
  links_[conn].adapter = &adapters_[static_cast<std::size_t>(adapter)];
  return id;
}

// Takes exactly one whole frame per call, as nothing is buffered here: the count plus 2 must equal
// the size. Frames for a link that has been dropped or detached are ignored.
void ProAdapterSim::LinkFrame(int link, bytes::ConstBytes frame) {
  std::lock_guard<std::mutex> guard(lock_);
  const ConnId conn = kAttachedBase + static_cast<ConnId>(link);
  if (link < 0 || attached_.count(conn) == 0) return;
  BusLink& l = links_[conn];
  if (frame.size() < kMinBusFrame || frame.size() > kMaxBusFrame || l.adapter == nullptr ||
      !l.adapter->config.bus || bytes::LoadBE16(frame.data()) + 2u != frame.size())
    return;  // no bus frame: the adapter drops the transfer
  // The result needs no check because there is no buffer to empty, but l may be gone after this
  // call.
  OnBusFrame(conn, l, frame);
  FlushBus();
}

void ProAdapterSim::DetachLink(int link) {
  std::lock_guard<std::mutex> guard(lock_);
  const ConnId conn = kAttachedBase + static_cast<ConnId>(link);
  attached_.erase(conn);
  links_.erase(conn);
  outgoing_.erase(conn);
}

// Byte 3 holds the station and byte 4 the PC in both directions, so a reply from station 2 to PC 0
// starts with 0x82, 0x80 just as the request did. The SAPs do change places. Ten data bytes give
// count 6 + 10 = 16.
void ProAdapterSim::SendTelegram(ConnId conn, std::uint8_t type, const plc::Telegram& t) {
  std::vector<std::uint8_t> f(kTelegramHead);
  bytes::StoreBE16(f.data(), static_cast<std::uint16_t>(kTelegramHead - 2 + t.data.size()));
  f[2] = type;
  f[3] = static_cast<std::uint8_t>(kStationBit | t.source);
  f[4] = static_cast<std::uint8_t>(kStationBit | t.destination);
  f[5] = t.fc;
  f[6] = t.dsap;
  f[7] = t.ssap;
  f.insert(f.end(), t.data.begin(), t.data.end());
  SendBus(conn, f);
}

bool ProAdapterSim::OnBusFrame(ConnId conn, BusLink& link, bytes::ConstBytes frame) {
  const std::uint8_t type = frame[2];
  ++busFrames_[type];
  if (type == kBusCommand) {
    OnCommand(conn, link, frame);
    return true;
  }
  // Telegrams before a login and frames of unknown type are counted but get no answer, and the
  // link stays open.
  if ((type != kBusTelegram && type != kBusWhole) || !link.loggedIn) return true;
  if (dropCountdown_ > 0 && --dropCountdown_ == 0) {
    dropCountdown_ = -1;
    for (auto& [id, other] : links_) CloseLink(id);
    links_.clear();
    return false;
  }
  OnTelegram(conn, link, frame);
  return true;
}

void ProAdapterSim::OnCommand(ConnId conn, BusLink& link, bytes::ConstBytes f) {
  if (f.size() < kMinBusFrame) return;
  const std::uint8_t command = f[3];
  switch (command) {
    case kLogin: {
      const std::string& refusal = link.adapter->config.loginRefusal;
      if (!refusal.empty() || f.size() < kLoginMinSize) {
        // The code is sent as exactly four characters: a refusal "12" is filled up to "1200", a
        // longer one is cut. A login frame that is too short gets "0002".
        const std::string code = refusal.empty() ? "0002" : (refusal + "0000").substr(0, 4);
        // A refused login also ends one that succeeded earlier on the same link.
        link.loggedIn = false;
        SendBus(conn, BusFrame(kBusCommand, {kLogin, kFailure, 0x00, 0x00,
                                             static_cast<std::uint8_t>(code[0]),
                                             static_cast<std::uint8_t>(code[1]),
                                             static_cast<std::uint8_t>(code[2]),
                                             static_cast<std::uint8_t>(code[3])}));
        return;
      }
      // Kept whole for the bus parameter answer, which reads bytes up to 20. The size check above
      // and the loggedIn flag together make sure those bytes exist there.
      link.login.assign(f.begin(), f.end());
      link.own = f[18];
      link.hsa = f[19];
      link.loggedIn = true;
      SendBus(conn, BusFrame(kBusCommand, {kLogin, kSuccess, kAccepted}));
      return;
    }
    case kExit:
      link.loggedIn = false;
      SendBus(conn, BusFrame(kBusCommand, {kExit, kSuccess}));
      return;
    case kLifeList: {
      if (!link.loggedIn) {
        SendBus(conn, BusFrame(kBusCommand, {kLifeList, kFailure, 0x01}));
        return;
      }
      // The adapter is a station on the bus itself, so its own address is shown as active where
      // the simulated bus lists it as absent.
      auto list = link.adapter->config.bus->LifeList();
      if (link.own < list.size() && list[link.own] == plc::kLifeAbsent)
        list[link.own] = plc::kLifeActive;
      std::vector<std::uint8_t> f2 = BusFrame(kBusCommand, {kLifeList, kSuccess, 0x00, link.own, link.hsa});
      f2.insert(f2.end(), list.begin(), list.end());
      // The count that BusFrame stored covers six bytes only; with n stations appended it must
      // become 6 + n.
      bytes::StoreBE16(f2.data(), static_cast<std::uint16_t>(f2.size() - 2));
      SendBus(conn, f2);
      return;
    }
    case kDirectPlc: {
      if (!link.loggedIn) {
        SendBus(conn, BusFrame(kBusCommand, {kDirectPlc, kFailure, 0x01}));
        return;
      }
      const auto list = link.adapter->config.bus->LifeList();
      // The lowest active address other than the PC's own wins; stations in any other state are
      // passed over.
      for (std::size_t a = 0; a < list.size(); ++a) {
        if (list[a] == plc::kLifeActive && a != link.own) {
          // Bytes 6 to 8: the PLC's segment and address, then the PC's own
          // address on the bus.
          SendBus(conn, BusFrame(kBusCommand, {kDirectPlc, kSuccess, 0x00, 0x00,
                                               static_cast<std::uint8_t>(a), link.own}));
          return;
        }
      }
      // Byte 5 is 0x01 here and 0x00 in the answer above: the command itself succeeded, but no
      // active station was found.
      SendBus(conn, BusFrame(kBusCommand, {kDirectPlc, kSuccess, 0x01, 0x00, 0x00, 0x00}));
      return;
    }
    case kBusParas: {
      if (!link.loggedIn) {
        SendBus(conn, BusFrame(kBusCommand, {kBusParas, kFailure}));
        return;
      }
      // What the login set; the rate and ttr as the PC has them.
      std::vector<std::uint8_t> a(kBusParasSize, 0);
      bytes::StoreBE16(a.data(), static_cast<std::uint16_t>(kBusParasSize - 2));
      a[2] = kBusCommand;
      a[3] = kBusParas;
      a[4] = kSuccess;
      const std::vector<std::uint8_t>& l = link.login;
      a[14] = link.own;
      a[15] = 0xFF;
      // Login bytes 7 to 12 move to 16 to 21 as one block. The single bytes after it are in a
      // different order in the two frames, so they are copied one by one.
      std::copy(l.begin() + 7, l.begin() + 13, a.begin() + 16);  // tslot, tmin, tmax
      a[22] = l[15];
      a[23] = l[13];
      bytes::StoreBE32(a.data() + 24, 0xFFFFFFFF);
      a[28] = l[16];
      a[29] = link.hsa;
      a[30] = l[20];
      SendBus(conn, a);
      return;
    }
    default:
      return;
  }
}

void ProAdapterSim::OnTelegram(ConnId conn, BusLink& link, bytes::ConstBytes f) {
  if (f.size() < kTelegramHead) return;
  plc::SimBus& bus = *link.adapter->config.bus;
  plc::Telegram t;
  t.destination = static_cast<std::uint8_t>(f[3] & ~kStationBit);
  t.source = static_cast<std::uint8_t>(f[4] & ~kStationBit);
  t.fc = f[5];
  t.dsap = f[6];
  t.ssap = f[7];
  t.data.assign(f.begin() + kTelegramHead, f.end());
  if (t.ssap == 0) {
    // A telegram from SAP 0 belongs to the PC SAP that talks with that
    // station SAP.
    const auto it = link.pcSaps.find({t.destination, t.dsap});
    if (it != link.pcSaps.end()) t.ssap = it->second;
  }
  // Turns the request's addresses and SAPs round. It must be used after the SAP lookup above, so
  // that the answer names the PC SAP found there and not 0.
  const auto answer = [&](std::uint8_t type, std::uint8_t fc, std::vector<std::uint8_t> data) {
    plc::Telegram r;
    r.destination = t.source;
    r.source = t.destination;
    r.dsap = t.ssap;
    r.ssap = t.dsap;
    r.fc = fc;
    r.data = std::move(data);
    SendTelegram(conn, type, r);
  };
  if (f[2] == kBusWhole) {
    // The adapter runs the transport: the station's answer goes back whole.
    for (auto& message : bus.AnswerMessage(t)) answer(kBusWhole, kDataFc, std::move(message));
    DeliverIndications(conn, link);
    return;
  }
  // The station sees the telegram here, before the SAPs decide what becomes of the reply, so it
  // takes effect even where the reply is not passed on.
  const plc::Reply reply = bus.Request(t);
  const bool withData = reply.status == plc::fdl::kDataLow || reply.status == plc::fdl::kDataHigh;
  const bool acknowledged = reply.status == plc::fdl::kOk || reply.status == plc::fdl::kNoData;
  if (t.ssap == plc::kSapDpMaster) {
    // For the DP master SAP a failure travels in the data, not in the FC: a diagnosis without data
    // returns one refusal byte, and a set-address request returns 0x80 or the bus status.
    if (t.dsap == plc::kSapDpDiagnosis) {
      answer(kBusTelegram, kDataFc,
             withData ? reply.data : std::vector<std::uint8_t>{kDiagnosisRefused});
    } else if (t.dsap == plc::kSapDpSetAddress) {
      answer(kBusTelegram, kDataFc,
             {reply.status == plc::fdl::kOk ? kSetAddressDone : reply.status});
    }
  } else if (t.ssap == 0 || (t.ssap >= kFirstMasterSap && t.ssap <= kLastMasterSap)) {
    // An active station's transport: what it sends comes as indications.
  } else if (t.ssap == plc::kSapSlavePc || t.ssap == plc::kSapPpi) {
    // From now on the adapter polls the station for its answers; the first
    // poll at once, as the bus master does after a telegram.
    plc::Telegram& poll = link.polls[{t.destination, t.ssap}];
    poll = t;
    poll.data.clear();
    // This first reply goes out even when it is idle or a bare acknowledgement; PollStations drops
    // such replies later. A failed request gets no answer.
    if (withData || acknowledged) SendSlaveReply(conn, poll, reply);
    PollStations(conn, link);
  } else if (withData || acknowledged) {
    answer(kBusTelegram, reply.status, reply.data);  // SRD of an activated SAP
  } else {
    // The status is sent twice, in the FC with the error bit and as the only data byte: status
    // 0x03 gives FC 0x83 and data 03.
    answer(kBusTelegram, static_cast<std::uint8_t>(kErrorFc | reply.status), {reply.status});
  }
  DeliverIndications(conn, link);
}

void ProAdapterSim::DeliverIndications(ConnId conn, BusLink& link) {
  for (plc::Telegram& t : link.adapter->config.bus->TakeIndications(link.own)) {
    // Remembers which PC SAP this station SAP talks to, for the lookup in OnTelegram when the PC
    // sends from SAP 0. The latest indication wins.
    link.pcSaps[{t.source, t.ssap}] = t.dsap;
    t.fc = kDataFc;
    SendTelegram(conn, kBusTelegram, t);
  }
}

void ProAdapterSim::SendSlaveReply(ConnId conn, plc::Telegram& poll, const plc::Reply& reply) {
  plc::Telegram r;
  r.destination = poll.source;
  r.source = poll.destination;
  r.dsap = poll.ssap;
  r.ssap = poll.dsap;
  r.fc = reply.status;
  r.data = reply.data;
  SendTelegram(conn, kBusTelegram, r);
  // Answers starting with V or W name in their second byte the SAP to poll from now on: W followed
  // by 0x05 sends the next poll to DSAP 5. The reply itself has already gone out with the old one.
  // The map key holds no DSAP, so the change is allowed while PollStations walks the map.
  if (reply.data.size() >= 2 && (reply.data[0] == kIdleTimeLetter || reply.data[0] == kConnectLetter))
    poll.dsap = reply.data[1];
}

void ProAdapterSim::PollStations(ConnId conn, BusLink& link) {
  plc::SimBus& bus = *link.adapter->config.bus;
  for (auto& [key, poll] : link.polls) {
    const plc::Reply reply = bus.Request(poll);
    // A station that only acknowledges or fails is passed over without a word to the PC, and its
    // poll stays for the next turn.
    if (reply.status != plc::fdl::kDataLow && reply.status != plc::fdl::kDataHigh) continue;
    // A passive station with nothing to say answers H: the PC asks for that
    // itself when it wants it.
    if (!reply.data.empty() && reply.data[0] == kIdleLetter) continue;
    SendSlaveReply(conn, poll, reply);
  }
}

// Links are dropped first, then closed ones are removed, and only those left and logged in are
// polled, so no station's answer is fetched for a link that is gone.
void ProAdapterSim::OnTurn() {
  if (dropNow_) {
    dropNow_ = false;
    for (auto& [id, link] : links_) CloseLink(id);
    links_.clear();
  }
  for (auto it = links_.begin(); it != links_.end();) {
    if (!LinkOpen(it->first)) {
      it = links_.erase(it);
      continue;
    }
    if (it->second.loggedIn) {
      PollStations(it->first, it->second);
      DeliverIndications(it->first, it->second);
    }
    ++it;
  }
  // Runs once after all links, so what a link gathered from polls and indications in this turn
  // leaves together.
  FlushBus();
}

}  // namespace sim
