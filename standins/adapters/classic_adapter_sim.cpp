// The adapter's side of the classic protocol, written from the protocol
// description alone. UDP: a 32-byte head of big-endian words ("HINI", 1000,
// command, sequence, length, status, sender address, reply port) and 86 data
// bytes. TCP: frames of an 8-byte head (receiver, sender, data length,
// number, answer, error, command, extension) and their data; values inside
// are little-endian.
#include "standins/adapters/classic_adapter_sim.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "standins/plc/sim_bus.h"

namespace sim {

namespace {

// The four letters HINI in the byte order LoadBE32 and StoreBE32 use; OnDatagram drops a datagram
// that does not begin with them.
constexpr std::uint32_t kHini = 0x48494E49;
constexpr std::size_t kHead = 32;
// The 32-byte head plus 86 data bytes. Shorter requests are dropped.
constexpr std::size_t kDatagram = 118;
// The information block: type text at 8, version text at 16.
constexpr std::size_t kInfoTypeAt = 8;
constexpr std::size_t kInfoTypeSize = 8;
constexpr std::size_t kInfoVersionAt = 16;
constexpr std::size_t kInfoVersionSize = 16;
constexpr std::size_t kImageBytes = 4884;  // image offsets 44..4927

// Errors this adapter answers with.
constexpr std::uint8_t kErrUnknown = 1;
constexpr std::uint8_t kErrDescriptor = 5;
constexpr std::uint8_t kErrNoDownload = 6;
constexpr std::uint8_t kErrDownloadBad = 7;

// Indexes 0 to 4 are their own code. Index 12 takes code 5, which moves the rest up by one: 5
// becomes 6 and 11 becomes 12. The auto-detect value of a bus parameter write is handled by the
// caller, not here.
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

// Stops the loop while adapters_ and the other members still exist, because the handlers in this
// class work on them.
ClassicAdapterSim::~ClassicAdapterSim() { Stop(); }

// Returns the index that the other calls take. It takes no lock, and Start opens listeners just
// for the adapters present by then, so adapters have to be added before Start.
int ClassicAdapterSim::AddAdapter(const ClassicSimAdapter& adapter) {
  State s;
  s.config = adapter;
  adapters_.push_back(s);
  return static_cast<int>(adapters_.size() - 1);
}

// Opens the search port if wanted, then one listener for each adapter set to listen, and starts
// the loop last so that the sockets are there on its first turn. The first socket that fails ends
// it with false and the loop is not started.
bool ClassicAdapterSim::Start(bool udp) {
  if (udp && !OpenUdp(kSearchPort)) return false;
  for (State& s : adapters_) {
    if (!s.config.listen) continue;
    s.listener = AddListener(s.config.ipAddress, s.config.tcpPort);
    if (s.listener < 0) return false;
  }
  return SimLoop::Start();
}

// Reads under lock_, like the getters that follow. An index that AddAdapter did not return makes
// at() throw std::out_of_range.
std::uint16_t ClassicAdapterSim::TcpPort(int adapter) {
  std::lock_guard<std::mutex> guard(lock_);
  return ListenerPort(adapters_.at(static_cast<std::size_t>(adapter)).listener);
}

// Returns a copy of the settings as they stand now, which may differ from those given to
// AddAdapter: a set-address request, an accepted parameter image and a bus parameter write all
// change them.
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

// The last image that passed ApplyImage, with its two checksum bytes in front. A refused download
// leaves the earlier one in place.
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
  // Three datagrams that are wrong in different ways: one shorter than the head, one of full
  // length without the mark, and one with the mark and the search answer's command but cut to 100
  // of 118 bytes.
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

// Answers command 1 (search) with 2 and command 3 (set address) with 4; other commands are
// ignored. Answers go to the address and port written in the request's head, not to where the
// datagram came from.
void ClassicAdapterSim::OnDatagram(bytes::ConstBytes data, std::uint32_t, std::uint16_t) {
  if (data.size() < kDatagram || bytes::LoadBE32(data.data()) != kHini) return;
  const std::uint32_t command = bytes::LoadBE32(data.data() + 8);
  const std::uint32_t sequence = bytes::LoadBE32(data.data() + 12);
  // Copied without swapping, so it stays in network order like ipAddress; the reply port beside it
  // is a big-endian word and is converted.
  std::uint32_t sender;
  std::memcpy(&sender, data.data() + 24, 4);
  const auto replyPort = static_cast<std::uint16_t>(bytes::LoadBE32(data.data() + 28));
  const std::uint8_t* request = data.data() + kHead;

  // Fills the 32-byte head of an answer. The length word comes from d.size(), so d must have its
  // final size first: 118 for a search answer, 32 for a set-address answer. The request's sequence
  // is echoed.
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

  // The search is recorded once, however many adapters there are, and then each adapter answers
  // with a datagram of its own or with the garbage set.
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
      // The text starts at byte 18 of the 86 data bytes, which leaves 68; stopping at 67 keeps a
      // zero at the end.
      std::memcpy(rec + 18, s.config.deviceType.data(), std::min<std::size_t>(s.config.deviceType.size(), 67));
      SendDatagram(sender, replyPort, d);
    }
  } else if (command == 3) {
    // The serial sits at the same offset as in the search answer's record and picks the adapter;
    // if none has it, nothing is sent.
    const std::uint32_t serial = bytes::LoadBE32(request + 10);
    for (State& s : adapters_) {
      if (s.config.serial != serial) continue;
      // A nonzero status plays a refusal: the address stays and the status goes back in the head.
      // On success the address is changed before the answer is built, so the head already carries
      // the new one.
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
  // The length has one byte in the head, so data may hold at most 255 bytes; the callers here pass
  // up to 32.
  std::vector<std::uint8_t> r(8 + data.size(), 0);
  r[0] = 0xFF;  // to the PC
  r[1] = 0x00;
  r[2] = static_cast<std::uint8_t>(data.size());
  r[3] = request[3];
  r[4] = request[6];  // the command answered
  r[5] = error;
  r[6] = request[6];
  r[7] = request[7];
  if (!data.empty()) std::memcpy(r.data() + 8, data.data(), data.size());
  return r;
}

// Answers the frames HandleBusFrame passed on. The frame must have its full 8-byte head, which
// OnConnectionData makes sure of. A restart is just flagged here, so that the caller can send the
// answer before it closes the connection.
std::vector<std::uint8_t> ClassicAdapterSim::HandleFrame(State& s, ConnId, bytes::ConstBytes frame,
                                                         bool& restart) {
  const std::uint8_t command = frame[6];
  const bytes::ConstBytes data = frame.subspan(8);
  s.frames.push_back(ClassicSimFrame{frame[3], command, frame[7], data.size()});

  if (command == 1 && !data.empty()) {
    if (data[0] == 4) {  // information block
      std::array<std::uint8_t, 32> info{};
      const std::string& type = s.config.deviceType;
      const std::string& version = s.config.version;
      // Longer texts are cut to their field, 8 bytes for the type and 16 for the version; shorter
      // ones leave zeros behind them.
      std::memcpy(info.data() + kInfoTypeAt, type.data(), std::min(type.size(), kInfoTypeSize));
      std::memcpy(info.data() + kInfoVersionAt, version.data(), std::min(version.size(), kInfoVersionSize));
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
      // Bit 0x10 tells whether DHCP is on, the same bit ApplyImage reads from the parameter image.
      d[28] = static_cast<std::uint8_t>(0x07 | (s.config.dhcp ? 0x10 : 0));
      return Reply(frame, 0, d);
    }
    if (data[1] == 7 && data[2] == 2) {  // bus parameters: message bytes 12.. are data 4..
      // This layout differs from the block of a bus parameter write: hsa is at 4 here but at 17
      // there, so the two can't share code.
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

// A download runs in steps kept in s.download: 0 none, 1 parameter image, 2 firmware. Extension
// 0x04 opens it with a descriptor and drops what had been collected, 0x08 adds a piece, and
// another value adds the last piece and has the whole checked.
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
      // The descriptor gives the size in units of 16 bytes, so 2048 there means 32768. A
      // configured announcedTotal replaces it, both in the answer and in the length check at the
      // end.
      s.total = s.config.announcedTotal.value_or(bytes::LoadLE16(data.data() + 13) * 16u);
      std::uint8_t total[4];
      bytes::StoreLE32(total, s.total);
      return Reply(frame, 0, total);
    }
    // A descriptor that fits neither form also ends a download that was under way, so pieces sent
    // after it get kErrNoDownload.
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
    // The length is compared with the announced total, while the checksum takes its size from the
    // descriptor. The earlier firmware is replaced only when both hold.
    ok = s.received.size() == s.total && FirmwareChecksumOk(s);
    if (ok) s.firmware = s.received;
  }
  // The download is over whether it passed or not; another try must start with a descriptor again.
  s.download = 0;
  return Reply(frame, ok ? 0 : kErrDownloadBad, {});
}

// Checks length and checksum before it touches the settings, so a refused image changes nothing.
bool ClassicAdapterSim::ApplyImage(State& s) {
  const std::vector<std::uint8_t>& r = s.received;
  if (r.size() != kImageBytes) return false;
  std::uint32_t sum = 0;
  // Adds up the little-endian words after the checksum word and compares the low 16 bits: a sum of
  // 0x10002 matches a stored 0x0002.
  for (std::size_t at = 2; at + 1 < r.size(); at += 2) sum += bytes::LoadLE16(r.data() + at);
  if (static_cast<std::uint16_t>(sum) != bytes::LoadLE16(r.data())) return false;
  s.image = r;

  // Turns an image offset into a place in the received bytes, which begin at offset 44: offset
  // 3526 is byte 3482.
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

// Adds the descriptor's words from byte 3 to 64 and a part of the firmware, and compares the low
// 16 bits with the word at descriptor byte 1.
bool ClassicAdapterSim::FirmwareChecksumOk(const State& s) const {
  std::uint32_t sum = 0;
  for (std::size_t at = 3; at < 65; at += 2) sum += bytes::LoadLE16(s.descriptor.data() + at);
  const std::size_t size = bytes::LoadLE16(s.descriptor.data() + 13) * 16u;
  // The summed part is 16448 bytes shorter than the firmware and starts at byte 64. A size of
  // 32768 gives 8160 words, bytes 64 to 16383. Without this test a smaller size would wrap around
  // in the unsigned subtraction.
  if (size >= 16450) {
    const std::size_t words = (size - 16448) / 2;
    // With an announcedTotal below the descriptor's size, fewer bytes may have come than the
    // descriptor promises; this keeps the sum from reading past them.
    if (64 + 2 * words > s.received.size()) return false;
    for (std::size_t k = 0; k < words; ++k) sum += bytes::LoadLE16(s.received.data() + 64 + 2 * k);
  }
  return static_cast<std::uint16_t>(sum) == bytes::LoadLE16(s.descriptor.data() + 1);
}

// Takes whole frames off the front of the buffer, one after another, and leaves an unfinished one
// for the next call. Each frame goes to HandleBusFrame first and to HandleFrame if that one
// declines it.
void ClassicAdapterSim::OnConnectionData(ConnId conn, int listener,
                                         std::vector<std::uint8_t>& buffer) {
  State* state = nullptr;
  for (State& s : adapters_)
    if (s.listener == listener) state = &s;
  // Connections to a bus adapter are noted once, in order of their first data, so the newest is at
  // the back, where OnTurn looks for it.
  if (state != nullptr && state->config.simBus != nullptr &&
      std::find(state->links.begin(), state->links.end(), conn) == state->links.end())
    state->links.push_back(conn);
  while (state != nullptr && buffer.size() >= 8) {
    // The data length is a single byte, so a frame has 8 to 263 bytes.
    const std::size_t length = 8u + buffer[2];
    if (buffer.size() < length) return;
    bool restart = false;
    bool close = false;
    // This is a view into buffer, so the bytes may be erased only after the handlers are done; a
    // handler that needs the frame later has to copy it.
    const bytes::ConstBytes frame(buffer.data(), length);
    std::vector<std::uint8_t> reply;
    // An empty optional means the frame is not for the bus side. An optional holding an empty
    // vector means it was dealt with and gets no answer.
    if (auto bus = HandleBusFrame(*state, conn, frame, restart, close)) {
      reply = std::move(*bus);
    } else {
      reply = HandleFrame(*state, conn, frame, restart);
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    if (close) {
      CloseConnection(conn);
      buffer.clear();
      return;
    }
    // A silent adapter still handles and records the frames; it just sends nothing back.
    if (!options_.silent) {
      if (state->config.simBus != nullptr && !options_.splitReplies) {
        // The answer and the telegrams it brought forth leave together.
        SendIndications(*state, conn, std::move(reply));
      } else {
        if (!reply.empty()) SendTcp(conn, reply, options_.splitReplies);
        if (state->config.simBus != nullptr) SendIndications(*state, conn);
      }
    }
    // Comes after the sending, so the answer to the restart request goes out before the connection
    // closes.
    if (restart) {
      state->restarted = true;
      ++state->stats.restarts;
      CloseConnection(conn);
      // A bus adapter comes back on its own port; otherwise it listens on
      // its restart port only.
      if (state->config.simBus == nullptr)
        ReopenListener(state->listener, state->config.restartPort);
      buffer.clear();
      return;
    }
  }
}

// ---- the bus side ----
// Requests of the FDL task: 0x82 data (SSAP, DSAP, station, flag, n, data),
// 0x96 lifelist, 0x97 activate SAP (SAP, 0xFF), 0x9A deactivate SAP, 0xF2
// write bus parameters (32-byte block). Answers echo the head with byte 4 =
// the command; indications carry byte 4 = 0 and command 0xC2.

namespace {

constexpr std::uint8_t kTaskFdl = 0x07;
constexpr std::uint8_t kFdlData = 0x82;
constexpr std::uint8_t kFdlLifeList = 0x96;
constexpr std::uint8_t kFdlActivate = 0x97;
constexpr std::uint8_t kFdlDeactivate = 0x9A;
constexpr std::uint8_t kFdlWriteBus = 0xF2;
constexpr std::uint8_t kFdlIndication = 0xC2;
constexpr std::uint8_t kSapInUse = 19;
constexpr std::uint8_t kDpSap = 62;
constexpr std::uint8_t kBaudAutoDetect = 15;

}  // namespace

// Unlike Reply, this keeps the request's first byte and leaves byte 7 zero.
std::vector<std::uint8_t> ClassicAdapterSim::BusAnswer(const State&, bytes::ConstBytes request,
                                                       std::uint8_t error,
                                                       bytes::ConstBytes data) const {
  std::vector<std::uint8_t> r(8 + data.size(), 0);
  r[0] = request[0];
  r[2] = static_cast<std::uint8_t>(data.size());
  r[3] = request[3];
  r[4] = request[6];
  r[5] = error;
  r[6] = request[6];
  if (!data.empty()) std::memcpy(r.data() + 8, data.data(), data.size());
  return r;
}

// Handles the Fast ACK, some command 1 requests and the FDL task, and returns nullopt for the
// rest. A frame is recorded just in the branches that answer or consume it, since HandleFrame
// records those passed on and would otherwise count them twice.
std::optional<std::vector<std::uint8_t>> ClassicAdapterSim::HandleBusFrame(
    State& s, ConnId conn, bytes::ConstBytes frame, bool& restart, bool& close) {
  const ClassicSimAdapter& c = s.config;
  const std::uint8_t command = frame[6];
  const bytes::ConstBytes data = frame.subspan(8);
  // The Fast ACK frame: taken, never answered.
  if (frame[4] == 0xFF && frame[2] == 0) {
    ++s.stats.fastAcks;
    return std::vector<std::uint8_t>{};
  }
  if (frame[0] == 0x00 && command == 1 && !data.empty()) {
    if (data[0] == 15) {
      s.frames.push_back(ClassicSimFrame{frame[3], command, frame[7], data.size()});
      std::array<std::uint8_t, 32> ident{};
      bytes::StoreBE32(ident.data(), s.config.serial);
      std::memcpy(ident.data() + 8, "ZVMP", 4);
      if (!c.kindWord.empty())
        std::memcpy(ident.data() + 16, c.kindWord.data(), std::min<std::size_t>(4, c.kindWord.size()));
      return BusAnswer(s, frame, 0, ident);
    }
    if (data[0] == 5) {
      s.frames.push_back(ClassicSimFrame{frame[3], command, frame[7], data.size()});
      // The variant's two digits, as characters, replace the two blanks (0x20).
      std::array<std::uint8_t, 6> sub5{{0x01, 0x20, 0x20, 0x00, 0x00, 0x00}};
      if (c.variant50) {
        sub5[1] = '5';
        sub5[2] = '0';
      }
      return BusAnswer(s, frame, 0, sub5);
    }
    // Without a bus the restart request goes on to HandleFrame, which answers it.
    if (data[0] == 1 && c.simBus != nullptr) {
      s.frames.push_back(ClassicSimFrame{frame[3], command, frame[7], data.size()});
      restart = true;
      // With close set, OnConnectionData returns before its own restart steps, so the restart is
      // noted and counted here.
      if (c.restartUnanswered) {
        close = true;
        s.restarted = true;
        ++s.stats.restarts;
        return std::vector<std::uint8_t>{};
      }
      return BusAnswer(s, frame, 0, {});
    }
    return std::nullopt;
  }
  if (frame[0] != kTaskFdl) return std::nullopt;
  s.frames.push_back(ClassicSimFrame{frame[3], command, frame[7], data.size()});
  plc::SimBus* bus = c.simBus;
  if (bus == nullptr) return BusAnswer(s, frame, 1, {});
  switch (command) {
    case kFdlData: {
      // The size test must come first, because data[4], the length of the user data, exists only
      // from 5 bytes on. DataOnTheBus relies on both tests.
      if (data.size() < 5 || data.size() < 5u + data[4]) return BusAnswer(s, frame, 1, {});
      ++s.stats.dataFrames;
      // The connection closes before the telegram is put on the bus; the frame is counted all the
      // same.
      if (c.dropAtData) {
        close = true;
        return std::vector<std::uint8_t>{};
      }
      if (c.writeConfirmDelayMs > 0) {
        const auto now = std::chrono::steady_clock::now();
        // Frames wait one behind the other: with a delay of 50 ms, two that arrive together are
        // due after 50 and 100 ms. The frame is copied because the buffer under it is erased on
        // return.
        const auto after = s.onTheBus.empty() ? now : std::max(now, s.onTheBus.back().due);
        s.onTheBus.push_back(State::OnTheBus{conn, {frame.begin(), frame.end()},
                                             after + std::chrono::milliseconds(
                                                         c.writeConfirmDelayMs)});
        return std::vector<std::uint8_t>{};
      }
      return DataOnTheBus(s, frame);
    }
    case kFdlLifeList: {
      // Eight zero bytes come before the stations, which follow with one byte each in the bus's
      // order.
      std::vector<std::uint8_t> d(8, 0);
      for (std::uint8_t b : bus->LifeList())
        d.push_back(c.lifeListFF && b == plc::kLifeAbsent ? 0xFF : b);
      return BusAnswer(s, frame, c.fdlError, d);
    }
    case kFdlActivate: {
      if (data.empty()) return BusAnswer(s, frame, 1, {});
      s.stats.activated.push_back(data[0]);
      std::uint8_t status = c.sapStatus;
      if (std::find(c.sapsInUse.begin(), c.sapsInUse.end(), data[0]) != c.sapsInUse.end())
        status = kSapInUse;
      const std::uint8_t d[2] = {data[0], status};
      return BusAnswer(s, frame, c.fdlError, d);
    }
    case kFdlDeactivate: {
      if (data.empty()) return BusAnswer(s, frame, 1, {});
      s.stats.deactivated.push_back(data[0]);
      const std::uint8_t d[1] = {data[0]};
      // The finished answer is kept with its connection until ConfirmSapReleases lets OnTurn send
      // it.
      if (c.holdSapReleases) {
        s.heldReleases.emplace_back(conn, BusAnswer(s, frame, c.fdlError, d));
        return std::vector<std::uint8_t>{};
      }
      return BusAnswer(s, frame, c.fdlError, d);
    }
    case kFdlWriteBus: {
      if (data.size() < 32) return BusAnswer(s, frame, 1, {});
      s.stats.writtenBlock.assign(data.begin(), data.end());
      ClassicSimBus& b = s.config.bus;
      b.fdlAddress = data[2];
      // Auto-detect keeps the present code and sets bit 0x80, so 6 becomes 0x86; other indexes are
      // converted, such as 12 to 5.
      b.fdlBaudCode = data[3] == kBaudAutoDetect ? static_cast<std::uint16_t>(b.fdlBaudCode | 0x80)
                                                 : BaudIndexToFdlCode(data[3]);
      b.tslot = bytes::LoadLE16(data.data() + 4);
      b.minTsdr = bytes::LoadLE16(data.data() + 6);
      b.maxTsdr = bytes::LoadLE16(data.data() + 8);
      b.tqui = data[10];
      b.tset = data[11];
      b.ttr = bytes::LoadLE32(data.data() + 12);
      b.gapFactor = data[16];
      b.hsa = data[17];
      b.retryLimit = data[18];
      // The new parameters are already in force here, even when a configured fdlError makes the
      // answer report an error.
      return BusAnswer(s, frame, c.fdlError, {});
    }
    default:
      return BusAnswer(s, frame, 1, {});
  }
}

// Puts the telegram on the bus and builds the answer from the station's reply. The adapter must
// have a bus and the frame must have passed the size tests in HandleBusFrame, which also holds for
// frames that waited in onTheBus.
std::vector<std::uint8_t> ClassicAdapterSim::DataOnTheBus(State& s, bytes::ConstBytes frame) {
  const ClassicSimAdapter& c = s.config;
  plc::SimBus* bus = c.simBus;
  const bytes::ConstBytes data = frame.subspan(8);
  plc::Telegram t;
  t.ssap = data[0];
  t.dsap = data[1];
  t.destination = data[2];
  t.source = c.bus.fdlAddress;
  t.data.assign(data.begin() + 5, data.begin() + 5 + data[4]);
  if (t.ssap == kDpSap) t.source = c.bus.fdlAddress;
  const plc::Reply r = bus->Request(t);
  // The adapter polls passive and PPI stations on its own, in its token
  // rotation, and hands their answers on as indications.
  s.slaves.Note(*bus, t, r);
  // The first four request bytes are echoed, then the status. A length byte and data follow only
  // if the station sent some: 10 bytes make 16 in all, none make 5.
  std::vector<std::uint8_t> d = {data[0], data[1], data[2], data[3], r.status};
  if (!r.data.empty()) {
    d.push_back(static_cast<std::uint8_t>(r.data.size()));
    d.insert(d.end(), r.data.begin(), r.data.end());
  }
  auto answer = BusAnswer(s, frame, c.fdlError, d);
  // Byte 3 is the request's number, so request 7 is answered as 8.
  if (c.wrongNumbers) ++answer[3];
  return answer;
}

// Due times grow from front to back, so looking at the front is enough. Frames whose connection
// has closed meanwhile are dropped without reaching the bus.
void ClassicAdapterSim::AnswerFramesDue(State& s) {
  const auto now = std::chrono::steady_clock::now();
  while (!s.onTheBus.empty() && s.onTheBus.front().due <= now) {
    State::OnTheBus f = std::move(s.onTheBus.front());
    s.onTheBus.pop_front();
    if (!ConnectionOpen(f.conn) || s.config.simBus == nullptr) continue;
    SendIndications(s, f.conn, DataOnTheBus(s, f.frame));
  }
}

// Sends what is in out first, then the telegrams from polling, then those waiting on the bus for
// this adapter's address, all in one write. With nothing to send it stays quiet.
void ClassicAdapterSim::SendIndications(State& s, ConnId conn, std::vector<std::uint8_t> out) {
  if (s.config.simBus == nullptr) return;
  std::vector<plc::Telegram> all = std::move(s.polled);
  s.polled.clear();
  for (plc::Telegram& t : s.config.simBus->TakeIndications(s.config.bus.fdlAddress))
    all.push_back(std::move(t));
  // Old telegrams are replayed ahead of new ones, and just when there are new ones. The new ones
  // are remembered afterwards, so none is replayed in the batch it first came in.
  if (s.config.replayOld && !all.empty()) {
    std::vector<plc::Telegram> fresh = std::move(all);
    all.clear();
    for (const auto* old : {&s.replayData, &s.replayAck})
      if (*old) all.push_back(**old);
    all.insert(all.end(), fresh.begin(), fresh.end());
    RememberReplays(s, fresh);
  }
  for (const plc::Telegram& t : all) {
    // The length byte covers 7 fixed bytes and the data, so data is cut at 248 bytes. A telegram
    // of 20 bytes gives a length of 27 and a frame of 35.
    const std::size_t n = std::min<std::size_t>(t.data.size(), 255 - 7);
    const std::uint8_t f[] = {kTaskFdl, 0x00, static_cast<std::uint8_t>(7 + n), 0, 0, 0,
                              kFdlIndication, 0, t.dsap, t.ssap, t.source, 0, 0, 0,
                              static_cast<std::uint8_t>(n)};
    out.insert(out.end(), std::begin(f), std::end(f));
    out.insert(out.end(), t.data.begin(), t.data.begin() + static_cast<std::ptrdiff_t>(n));
  }
  if (!out.empty()) SendTcp(conn, out, false);
}

// The first data packet a station sent and its latest acknowledgement.
void ClassicAdapterSim::RememberReplays(State& s, const std::vector<plc::Telegram>& sent) {
  for (const plc::Telegram& t : sent) {
    if (t.data.empty()) continue;
    const std::uint8_t code = t.data[0];
    if ((code == plc::pg::kDataMore || code == plc::pg::kDataLast) && !s.replayData)
      s.replayData = t;
    if (code == plc::pg::kAckData) s.replayAck = t;
  }
}

// Needs a bus. The answers wait in s.polled until the next SendIndications; the stations to poll
// come from what DataOnTheBus told s.slaves.
void ClassicAdapterSim::PollSlaves(State& s) {
  for (plc::Telegram& t : s.slaves.Poll(*s.config.simBus, s.config.bus.fdlAddress))
    s.polled.push_back(std::move(t));
}

// Does the work that is not tied to incoming data. DropLinks and ConfirmSapReleases just set
// flags, and the sockets are used here. Links are dropped before the last step, so with none left
// no indications are taken from the bus on that turn.
void ClassicAdapterSim::OnTurn() {
  for (State& s : adapters_) {
    if (s.config.simBus != nullptr && !s.links.empty() && !options_.silent) PollSlaves(s);
    if (s.dropLinks) {
      for (ConnId conn : s.links) CloseConnection(conn);
      s.links.clear();
      s.dropLinks = false;
    }
    if (s.releaseHeld) {
      for (auto& [conn, answer] : s.heldReleases) SendTcp(conn, answer, false);
      s.heldReleases.clear();
      s.releaseHeld = false;
    }
    AnswerFramesDue(s);
    if (s.config.simBus == nullptr || s.links.empty() || options_.silent) continue;
    // Telegrams that stations sent on their own go to the newest link.
    SendIndications(s, s.links.back());
  }
}

ClassicSimBusStats ClassicAdapterSim::BusStats(int adapter) {
  std::lock_guard<std::mutex> guard(lock_);
  return adapters_.at(static_cast<std::size_t>(adapter)).stats;
}

// Runs change with lock_ held, so it must not call the locking methods of this class, which would
// lock the same std::mutex again. Listeners that are already open are not moved by a new address
// or port.
void ClassicAdapterSim::Configure(int adapter,
                                  const std::function<void(ClassicSimAdapter&)>& change) {
  std::lock_guard<std::mutex> guard(lock_);
  change(adapters_.at(static_cast<std::size_t>(adapter)).config);
}

// Turns holding off, so later releases are answered at once, and has OnTurn send the held answers
// in the order they came.
void ClassicAdapterSim::ConfirmSapReleases(int adapter) {
  std::lock_guard<std::mutex> guard(lock_);
  State& s = adapters_.at(static_cast<std::size_t>(adapter));
  s.config.holdSapReleases = false;
  s.releaseHeld = true;
}

// Takes effect on the next OnTurn. Links are noted for adapters with a bus, so for others this
// closes nothing.
void ClassicAdapterSim::DropLinks(int adapter) {
  std::lock_guard<std::mutex> guard(lock_);
  adapters_.at(static_cast<std::size_t>(adapter)).dropLinks = true;
}

}  // namespace sim
