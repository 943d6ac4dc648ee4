// The adapter's side of the PRO parametrisation protocol, written from the
// protocol description alone. Messages: u16 big-endian count of the bytes
// after it, 0x13, the letter ('A' read, 'B' write, 'C' password), then 0x02
// in requests or ' ' / '!' (followed by a code) in replies.
#include "standins/adapters/pro_adapter_sim.h"

#include <algorithm>
#include <cstring>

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
constexpr std::size_t kPasswordAt = 32, kPasswordSize = 8;
constexpr std::size_t kNameAt = 41, kNameSize = 20;

std::size_t BytesOfVersion(std::uint16_t version) {
  return version == 1 ? 61 : version == 2 ? 67 : 79;
}

void PutText(std::uint8_t* at, std::size_t room, const std::string& text) {
  std::memset(at, 0, room);
  std::memcpy(at, text.data(), std::min(text.size(), room - 1));
}

std::string TextAt(const std::uint8_t* at, std::size_t room) {
  std::size_t n = 0;
  while (n < room && at[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(at), n);
}

std::vector<std::uint8_t> Status(std::uint8_t letter, std::uint8_t code) {
  if (code == 0) return {0x00, 0x03, kMark, letter, kOk};
  return {0x00, 0x04, kMark, letter, kRefused, code};
}

}  // namespace

ProAdapterSim::ProAdapterSim(ProSimOptions options) : options_(options) {}

ProAdapterSim::~ProAdapterSim() { Stop(); }

int ProAdapterSim::AddAdapter(const ProSimAdapter& config) {
  Adapter a;
  a.config = config;
  a.password = config.password.substr(0, kPasswordSize);
  std::uint8_t* r = a.record.data();
  bytes::StoreBE16(r, config.version);
  r[3] = config.deviceType;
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
  std::vector<std::uint8_t> m(5 + n, 0);
  bytes::StoreBE16(m.data(), static_cast<std::uint16_t>(3 + n));
  m[2] = kMark;
  m[3] = 'A';
  m[4] = kOk;
  std::memcpy(m.data() + 5, a.record.data(), n);
  std::memset(m.data() + 5 + kPasswordAt, 0, kPasswordSize + 1);
  return m;
}

std::vector<std::uint8_t> ProAdapterSim::HandleWrite(Adapter& a, bytes::ConstBytes message,
                                                     bool broadcast) {
  const bytes::ConstBytes record = message.subspan(5);
  if (record.size() < kPasswordAt + kPasswordSize + 1) return broadcast ? std::vector<std::uint8_t>{} : Status('B', kWrongLength);
  const bool mine = TextAt(record.data() + kSerialAt, kSerialSize) == a.config.serial;
  if (!mine) return broadcast ? std::vector<std::uint8_t>{} : Status('B', kWrongSerial);
  const std::uint16_t version = bytes::LoadBE16(record.data());
  a.writeVersions.push_back(version);
  if (version > a.config.acceptedVersion || record.size() != BytesOfVersion(version))
    return Status('B', kWrongLength);
  if (TextAt(record.data() + kPasswordAt, kPasswordSize) != a.password)
    return Status('B', kWrongPassword);
  std::memcpy(a.record.data() + 4, record.data() + 4, 12);  // address, mask, gateway
  std::memcpy(a.record.data() + kNameAt, record.data() + kNameAt, kNameSize);
  if (record.size() >= 67) std::memcpy(a.record.data() + 61, record.data() + 61, 6);
  if (record.size() >= 79) std::memcpy(a.record.data() + 67, record.data() + 67, 12);
  return Status('B', 0);
}

std::vector<std::uint8_t> ProAdapterSim::HandlePassword(Adapter& a, bytes::ConstBytes message) {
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
  std::vector<std::uint8_t> wrongMark(84, 0x41);
  bytes::StoreBE16(wrongMark.data(), 82);
  wrongMark[2] = 0x14;
  std::vector<std::uint8_t> tooLong = {0x01, 0x00, kMark, 'A', kOk, 0x00, 0x03};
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
  const bytes::ConstBytes message = data.first(length);
  if (message[3] == 'A') {
    ++searches_;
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

void ProAdapterSim::OnConnectionData(ConnId conn, int listener,
                                     std::vector<std::uint8_t>& buffer) {
  Adapter* adapter = nullptr;
  for (Adapter& a : adapters_)
    if (a.listener == listener) adapter = &a;
  while (buffer.size() >= 2 && adapter != nullptr) {
    const std::size_t length = bytes::LoadBE16(buffer.data()) + 2u;
    if (length < 5 || (buffer.size() >= 3 && buffer[2] != kMark)) {
      buffer.clear();  // no request starts here: what follows cannot be told apart
      return;
    }
    if (buffer.size() < length) return;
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
    if (!reply.empty() && !options_.silent) SendTcp(conn, reply, options_.splitReplies);
  }
}

}  // namespace sim
