// The adapter's side of the classic protocol, written from the protocol
// description alone. UDP: a 32-byte head of big-endian words ("HINI", 1000,
// command, sequence, length, status, sender address, reply port) and 86 data
// bytes. TCP: frames of an 8-byte head (receiver, sender, data length,
// number, answer, error, command, extension) and their data; values inside
// are little-endian.
#include "standins/adapters/classic_adapter_sim.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr std::uint32_t kHini = 0x48494E49;
constexpr std::size_t kHead = 32;
constexpr std::size_t kDatagram = 118;
constexpr std::size_t kImageBytes = 4884;  // image offsets 44..4927

// Errors this adapter answers with.
constexpr std::uint8_t kErrUnknown = 1;
constexpr std::uint8_t kErrDescriptor = 5;
constexpr std::uint8_t kErrNoDownload = 6;
constexpr std::uint8_t kErrDownloadBad = 7;

std::uint16_t BaudIndexToFdlCode(std::uint8_t index) {
  if (index <= 4) return index;
  if (index == 12) return 5;
  return static_cast<std::uint16_t>(index + 1);
}

// Address values in frames are little-endian numbers whose top byte is the
// first octet.
void PutAddress(std::uint8_t* at, std::uint32_t networkOrder) {
  std::uint8_t o[4];
  std::memcpy(o, &networkOrder, 4);
  at[0] = o[3];
  at[1] = o[2];
  at[2] = o[1];
  at[3] = o[0];
}
std::uint32_t GetAddress(const std::uint8_t* at) {
  const std::uint8_t o[4] = {at[3], at[2], at[1], at[0]};
  std::uint32_t v;
  std::memcpy(&v, o, 4);
  return v;
}

}  // namespace

ClassicAdapterSim::ClassicAdapterSim(ClassicSimOptions options) : options_(options) {}

ClassicAdapterSim::~ClassicAdapterSim() { Stop(); }

int ClassicAdapterSim::AddAdapter(const ClassicSimAdapter& adapter) {
  State s;
  s.config = adapter;
  adapters_.push_back(s);
  return static_cast<int>(adapters_.size() - 1);
}

bool ClassicAdapterSim::Start(bool udp) {
  if (udp && !OpenUdp(kSearchPort)) return false;
  for (State& s : adapters_) {
    if (!s.config.listen) continue;
    s.listener = AddListener(s.config.ipAddress, s.config.tcpPort);
    if (s.listener < 0) return false;
  }
  return SimLoop::Start();
}

std::uint16_t ClassicAdapterSim::TcpPort(int adapter) {
  std::lock_guard<std::mutex> guard(lock_);
  return ListenerPort(adapters_.at(static_cast<std::size_t>(adapter)).listener);
}

ClassicSimAdapter ClassicAdapterSim::Adapter(int adapter) {
  std::lock_guard<std::mutex> guard(lock_);
  return adapters_.at(static_cast<std::size_t>(adapter)).config;
}

std::vector<ClassicSimFrame> ClassicAdapterSim::Frames(int adapter) {
  std::lock_guard<std::mutex> guard(lock_);
  return adapters_.at(static_cast<std::size_t>(adapter)).frames;
}

std::vector<std::uint32_t> ClassicAdapterSim::SearchSequences() {
  std::lock_guard<std::mutex> guard(lock_);
  return searchSequences_;
}

std::vector<std::uint32_t> ClassicAdapterSim::SearchSenders() {
  std::lock_guard<std::mutex> guard(lock_);
  return searchSenders_;
}

std::vector<std::uint8_t> ClassicAdapterSim::ParameterImage(int adapter) {
  std::lock_guard<std::mutex> guard(lock_);
  return adapters_.at(static_cast<std::size_t>(adapter)).image;
}

std::vector<std::uint8_t> ClassicAdapterSim::Firmware(int adapter) {
  std::lock_guard<std::mutex> guard(lock_);
  return adapters_.at(static_cast<std::size_t>(adapter)).firmware;
}

bool ClassicAdapterSim::Restarted(int adapter) {
  std::lock_guard<std::mutex> guard(lock_);
  return adapters_.at(static_cast<std::size_t>(adapter)).restarted;
}

// ---- UDP ----

void ClassicAdapterSim::SendGarbage(std::uint32_t to, std::uint16_t port) {
  std::vector<std::uint8_t> shortOne(20, 0);
  bytes::StoreBE32(shortOne.data(), kHini);
  std::vector<std::uint8_t> noMark(kDatagram, 0x42);
  bytes::StoreBE32(noMark.data() + 8, 2);
  std::vector<std::uint8_t> cut(100, 0);
  bytes::StoreBE32(cut.data(), kHini);
  bytes::StoreBE32(cut.data() + 8, 2);
  SendDatagram(to, port, shortOne);
  SendDatagram(to, port, noMark);
  SendDatagram(to, port, cut);
}

void ClassicAdapterSim::OnDatagram(bytes::ConstBytes data, std::uint32_t, std::uint16_t) {
  if (data.size() < kDatagram || bytes::LoadBE32(data.data()) != kHini) return;
  const std::uint32_t command = bytes::LoadBE32(data.data() + 8);
  const std::uint32_t sequence = bytes::LoadBE32(data.data() + 12);
  std::uint32_t sender;
  std::memcpy(&sender, data.data() + 24, 4);
  const auto replyPort = static_cast<std::uint16_t>(bytes::LoadBE32(data.data() + 28));
  const std::uint8_t* request = data.data() + kHead;

  auto head = [&](std::vector<std::uint8_t>& d, std::uint32_t cmd, std::uint32_t status,
                  std::uint32_t own) {
    bytes::StoreBE32(d.data(), kHini);
    bytes::StoreBE32(d.data() + 4, 1000);
    bytes::StoreBE32(d.data() + 8, cmd);
    bytes::StoreBE32(d.data() + 12, sequence);
    bytes::StoreBE32(d.data() + 16, static_cast<std::uint32_t>(d.size()));
    bytes::StoreBE32(d.data() + 20, status);
    std::memcpy(d.data() + 24, &own, 4);
    bytes::StoreBE32(d.data() + 28, kSearchPort);
  };

  if (command == 1) {
    searchSequences_.push_back(sequence);
    searchSenders_.push_back(sender);
    for (const State& s : adapters_) {
      if (s.config.garbage) {
        SendGarbage(sender, replyPort);
        continue;
      }
      std::vector<std::uint8_t> d(kDatagram, 0);
      head(d, 2, 0, s.config.ipAddress);
      std::uint8_t* rec = d.data() + kHead;
      std::memcpy(rec, &s.config.ipAddress, 4);
      std::memcpy(rec + 4, s.config.mac.data(), 6);
      bytes::StoreBE32(rec + 10, s.config.serial);
      std::memcpy(rec + 14, s.config.extra.data(), 4);
      std::memcpy(rec + 18, s.config.deviceType.data(), std::min<std::size_t>(s.config.deviceType.size(), 67));
      SendDatagram(sender, replyPort, d);
    }
  } else if (command == 3) {
    const std::uint32_t serial = bytes::LoadBE32(request + 10);
    for (State& s : adapters_) {
      if (s.config.serial != serial) continue;
      if (s.config.setAddressStatus == 0) std::memcpy(&s.config.ipAddress, request, 4);
      std::vector<std::uint8_t> d(kHead, 0);
      head(d, 4, s.config.setAddressStatus, s.config.ipAddress);
      SendDatagram(sender, replyPort, d);
    }
  }
}

// ---- TCP ----

std::vector<std::uint8_t> ClassicAdapterSim::Reply(bytes::ConstBytes request, std::uint8_t error,
                                                   bytes::ConstBytes data) const {
  std::vector<std::uint8_t> r(8 + data.size(), 0);
  r[0] = 0xFF;  // to the PC
  r[1] = 0x00;
  r[2] = static_cast<std::uint8_t>(data.size());
  r[3] = request[3];
  r[4] = 1;
  r[5] = error;
  r[6] = request[6];
  r[7] = request[7];
  if (!data.empty()) std::memcpy(r.data() + 8, data.data(), data.size());
  return r;
}

std::vector<std::uint8_t> ClassicAdapterSim::HandleFrame(State& s, ConnId, bytes::ConstBytes frame,
                                                         bool& restart) {
  const std::uint8_t command = frame[6];
  const bytes::ConstBytes data = frame.subspan(8);
  s.frames.push_back(ClassicSimFrame{frame[3], command, frame[7], data.size()});

  if (command == 1 && !data.empty()) {
    if (data[0] == 4) {  // information block
      std::array<std::uint8_t, 32> info{};
      std::memcpy(info.data(), "V2.10\0\0\0", 8);
      std::memcpy(info.data() + 8, s.config.deviceType.data(),
                  std::min<std::size_t>(s.config.deviceType.size(), 23));
      return Reply(frame, 0, info);
    }
    if (data[0] == 1) {
      restart = true;
      return Reply(frame, 0, {});
    }
    if (data[0] == 17) return Reply(frame, 0, {});
  }
  if (command == 4 && data.size() == 3 && data[0] == 3) {
    std::array<std::uint8_t, 32> d{};
    if (data[1] == 6 && data[2] == 1) {  // IP settings: message bytes 24.. are data 16..
      PutAddress(d.data() + 16, s.config.subnetMask);
      PutAddress(d.data() + 20, s.config.gateway);
      d[28] = static_cast<std::uint8_t>(0x07 | (s.config.dhcp ? 0x10 : 0));
      return Reply(frame, 0, d);
    }
    if (data[1] == 7 && data[2] == 2) {  // bus parameters: message bytes 12.. are data 4..
      const ClassicSimBus& b = s.config.bus;
      d[4] = b.hsa;
      d[5] = b.fdlAddress;
      bytes::StoreLE16(d.data() + 8, b.fdlBaudCode);
      d[12] = b.retryLimit;
      bytes::StoreLE16(d.data() + 16, b.tslot);
      d[18] = b.tqui;
      d[20] = b.tset;
      bytes::StoreLE16(d.data() + 22, b.minTsdr);
      bytes::StoreLE16(d.data() + 24, b.maxTsdr);
      bytes::StoreLE32(d.data() + 26, b.ttr);
      d[30] = b.gapFactor;
      return Reply(frame, 0, d);
    }
  }
  if (command == 6) return HandleDownload(s, frame);
  return Reply(frame, kErrUnknown, {});
}

std::vector<std::uint8_t> ClassicAdapterSim::HandleDownload(State& s, bytes::ConstBytes frame) {
  const std::uint8_t ext = frame[7];
  const bytes::ConstBytes data = frame.subspan(8);
  if (ext == 0x04) {
    s.received.clear();
    if (data.size() == 51 && data[0] == 3) {
      s.download = 1;
      return Reply(frame, 0, {});
    }
    if (data.size() == 65 && data[0] == 6 && std::memcmp(data.data() + 3, "RCSCODE", 7) == 0 &&
        std::memcmp(data.data() + 17, "RCSCODE", 7) == 0) {
      s.download = 2;
      std::memcpy(s.descriptor.data(), data.data(), 65);
      s.total = s.config.announcedTotal.value_or(bytes::LoadLE16(data.data() + 13) * 16u);
      std::uint8_t total[4];
      bytes::StoreLE32(total, s.total);
      return Reply(frame, 0, total);
    }
    s.download = 0;
    return Reply(frame, kErrDescriptor, {});
  }
  if (s.download == 0) return Reply(frame, kErrNoDownload, {});
  s.received.insert(s.received.end(), data.begin(), data.end());
  if (ext == 0x08) return Reply(frame, 0, {});

  bool ok = false;
  if (s.download == 1) {
    ok = ApplyImage(s);
  } else {
    ok = s.received.size() == s.total && FirmwareChecksumOk(s);
    if (ok) s.firmware = s.received;
  }
  s.download = 0;
  return Reply(frame, ok ? 0 : kErrDownloadBad, {});
}

bool ClassicAdapterSim::ApplyImage(State& s) {
  const std::vector<std::uint8_t>& r = s.received;
  if (r.size() != kImageBytes) return false;
  std::uint32_t sum = 0;
  for (std::size_t at = 2; at + 1 < r.size(); at += 2) sum += bytes::LoadLE16(r.data() + at);
  if (static_cast<std::uint16_t>(sum) != bytes::LoadLE16(r.data())) return false;
  s.image = r;

  auto at = [&r](std::size_t imageOffset) { return r.data() + (imageOffset - 44); };
  ClassicSimBus& b = s.config.bus;
  b.fdlAddress = *at(3526);
  b.fdlBaudCode = BaudIndexToFdlCode(*at(3527));
  b.tslot = bytes::LoadLE16(at(3528));
  b.minTsdr = bytes::LoadLE16(at(3530));
  b.maxTsdr = bytes::LoadLE16(at(3532));
  b.tqui = *at(3534);
  b.tset = *at(3535);
  b.ttr = bytes::LoadLE32(at(3536));
  b.gapFactor = *at(3540);
  b.hsa = *at(3541);
  b.retryLimit = *at(3542);
  s.config.dhcp = (*at(4900) & 0x10) != 0;
  s.config.ipAddress = GetAddress(at(4902));
  s.config.subnetMask = GetAddress(at(4906));
  s.config.gateway = GetAddress(at(4910));
  return true;
}

bool ClassicAdapterSim::FirmwareChecksumOk(const State& s) const {
  std::uint32_t sum = 0;
  for (std::size_t at = 3; at < 65; at += 2) sum += bytes::LoadLE16(s.descriptor.data() + at);
  const std::size_t size = bytes::LoadLE16(s.descriptor.data() + 13) * 16u;
  if (size >= 16450) {
    const std::size_t words = (size - 16448) / 2;
    if (64 + 2 * words > s.received.size()) return false;
    for (std::size_t k = 0; k < words; ++k) sum += bytes::LoadLE16(s.received.data() + 64 + 2 * k);
  }
  return static_cast<std::uint16_t>(sum) == bytes::LoadLE16(s.descriptor.data() + 1);
}

void ClassicAdapterSim::OnConnectionData(ConnId conn, int listener,
                                         std::vector<std::uint8_t>& buffer) {
  State* state = nullptr;
  for (State& s : adapters_)
    if (s.listener == listener) state = &s;
  while (state != nullptr && buffer.size() >= 8) {
    const std::size_t length = 8u + buffer[2];
    if (buffer.size() < length) return;
    bool restart = false;
    const auto reply =
        HandleFrame(*state, conn, bytes::ConstBytes(buffer.data(), length), restart);
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    if (!options_.silent) SendTcp(conn, reply, options_.splitReplies);
    if (restart) {
      // The adapter starts again and listens on its restart port only.
      state->restarted = true;
      CloseConnection(conn);
      ReopenListener(state->listener, state->config.restartPort);
      buffer.clear();
      return;
    }
  }
}

}  // namespace sim
