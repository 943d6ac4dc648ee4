/*
 * Speaks to the adapters in two ways: broadcast requests over UDP find them and set an address,
 * and numbered frames over TCP carry information, parameters and firmware. The TCP operations
 * start with Connect, which reuses a channel to the same address, and pass their frames through
 * Exchange; Restart alone deals with its reply itself. Both downloads send a preparation request,
 * a first frame, middle frames and a last one, each waiting for its reply before the next goes
 * out. Search leaves its finds in results_ for GetResults.
 */
#include "adapterclients/classic_adapter_client.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "base/bus_timing.h"
#include "platform/module.h"

namespace adapterclients {

namespace {

using namespace classic;

// Tells ReceiveTcp how to cut replies out of the byte stream: after kFrameHeadSize bytes,
// FrameLength works out the whole length.
const AdapterTransport::Framing kFrameFraming{kFrameHeadSize, &FrameLength};

void Report(ClassicProgress progress, std::int32_t sent, std::int32_t total) {
  if (progress != nullptr) progress(sent, total);
}

// Reports the failure and answers false in one step, so that callers can return it directly.
bool Fail(ClassicProgress progress) {
  Report(progress, 0, -1);
  return false;
}

// Compares from the last dot on, without regard to case: "zvmpi.e11" passes and "zvmpi.E11.bak"
// does not. The cast to unsigned char is needed because toupper is undefined for negative values.
bool HasFirmwareExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".E11" || ext == ".E50";
}

// The timing fields the profile test compares, little-endian in the block.
struct Timing {
  std::uint16_t tslot, minTsdr, maxTsdr;
  std::uint8_t tqui, tset;
  std::uint32_t ttr;
  std::uint8_t gap, retry;
  // Compares the timing fields alone. Address, baud index and hsa are left out of the struct, so
  // they cannot decide a match.
  bool operator==(const Timing&) const = default;
};

// Reads by byte offset in little-endian order, matching the way ReadParas stores the fields, so
// the result does not depend on the machine's byte order.
Timing TimingOf(const bus::AdapterBusBlock& block) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(&block);
  return Timing{bytes::LoadLE16(b + offsetof(bus::AdapterBusBlock, tslot)),
                bytes::LoadLE16(b + offsetof(bus::AdapterBusBlock, minTsdr)),
                bytes::LoadLE16(b + offsetof(bus::AdapterBusBlock, maxTsdr)),
                b[offsetof(bus::AdapterBusBlock, tqui)],
                b[offsetof(bus::AdapterBusBlock, tset)],
                bytes::LoadLE32(b + offsetof(bus::AdapterBusBlock, ttr)),
                b[offsetof(bus::AdapterBusBlock, gapFactor)],
                b[offsetof(bus::AdapterBusBlock, retryLimit)]};
}

}  // namespace

// Answers null when the transport did not come up completely; destroying the half-built client
// closes what had been opened.
std::unique_ptr<ClassicAdapterClient> ClassicAdapterClient::Create() {
  auto client = std::make_unique<ClassicAdapterClient>();
  if (!client->initialised()) client.reset();
  return client;
}

ClassicAdapterClient::ClassicAdapterClient()
    : AdapterTransport(kLocalUdpPort, kRemoteUdpPort) {}

ClassicAdapterClient::~ClassicAdapterClient() = default;

// ---- search and address ----

int ClassicAdapterClient::Search(std::uint32_t timeoutMs) {
  results_.clear();
  if (results_.capacity() == 0) results_.reserve(8);
  // Each socket sends its own request, with its own address and number.
  for (std::size_t i = 0; i < udpSocketCount(); ++i) {
    // The number is raised before use, and SetIpAddress draws on the same counter, so successive
    // requests of either kind carry different numbers.
    const auto request = EncodeSearchRequest(++hiniSequence_, localAddresses()[i].address);
    if (!SendBroadcast(i, request)) {
      results_.clear();
      return 0;
    }
  }
  // The handler answers false on each path, so the search listens for the full time-out to give
  // slow adapters their chance. How the wait ended is ignored: records gathered before an error
  // still count.
  WaitReplies(
      timeoutMs,
      [this](bytes::ConstBytes datagram) {
        const auto record = DecodeSearchRecord(datagram);
        if (!record) return false;
        // One adapter may answer the requests of several sockets; the first record with a given
        // serial number is kept and later ones are dropped.
        for (const auto& known : results_)
          if (SerialNumber(known) == SerialNumber(*record)) return false;
        if (results_.size() == results_.capacity()) results_.reserve(results_.size() + 8);
        results_.push_back(*record);
        return false;
      },
      false);
  return static_cast<int>(results_.size());
}

// Copies from the start of the list and leaves it in place, so it can be fetched again. With 3
// results and a maximum of 2, it copies and answers 2.
int ClassicAdapterClient::GetResults(ClassicAdapterRecord* records, int maximum) const {
  if (records == nullptr || maximum <= 0) return 0;
  const std::size_t n = std::min(results_.size(), static_cast<std::size_t>(maximum));
  if (n > 0) std::memcpy(records, results_.data(), n * sizeof results_[0]);
  return static_cast<int>(n);
}

bool ClassicAdapterClient::SetIpAddress(const ClassicAdapterRecord& record) {
  for (std::size_t i = 0; i < udpSocketCount(); ++i) {
    const auto request =
        EncodeSetAddressRequest(++hiniSequence_, localAddresses()[i].address, record);
    if (!SendBroadcast(i, request)) return false;
  }
  // The first address-change reply decides, whichever adapter sends it.
  bool accepted = false;
  const WaitEnd end = WaitReplies(
      kSetAddressTimeoutMs,
      [&accepted](bytes::ConstBytes datagram) {
        const auto reply = DecodeHiniHeader(datagram);
        // Other datagrams, such as late search replies, are passed over without ending the wait.
        if (!reply || reply->command != kHiniSetAddressReply) return false;
        accepted = reply->status == 0;
        return true;
      },
      true);
  // Both parts are needed: a time-out or socket error leaves accepted false, while a reply with a
  // non-zero status stops the wait without being a success.
  return end == WaitEnd::Stopped && accepted;
}

// ---- TCP exchange ----

bool ClassicAdapterClient::Connect(std::uint32_t address, std::uint16_t port) {
  // Only the address decides whether the channel is reused. The port is ignored while connected,
  // so after Restart a call with the former port keeps using the channel on the restart port.
  if (adapterConnected_ && adapterAddress_ != address) Disconnect();
  if (adapterConnected_) return true;
  if (!ConnectTcp(address, port, kConnectTimeoutMs)) return false;
  adapterConnected_ = true;
  adapterAddress_ = address;
  return true;
}

bool ClassicAdapterClient::Disconnect() {
  if (adapterConnected_) {
    CloseTcp();
    adapterConnected_ = false;
    adapterAddress_ = 0;
  }
  return true;
}

// Writes the next number into the caller's frame just before sending, so numbers follow the order
// of sending. A frame too short for a head is refused and uses up no number.
std::int32_t ClassicAdapterClient::SendMessage(std::vector<std::uint8_t>& frame) {
  if (frame.size() < kFrameHeadSize) return 0;
  frame[kFrameNumber] = messageCounter_++;
  return SendTcp(frame.data(), static_cast<std::uint32_t>(frame.size()));
}

// The buffer must hold kFrameBufferSize bytes, since its size is not passed in. The answer is 0 on
// a time-out or a failed channel.
std::uint32_t ClassicAdapterClient::ReceiveMessage(std::uint8_t* buffer, std::uint32_t timeoutMs) {
  return ReceiveTcp(buffer, kFrameBufferSize, timeoutMs, kFrameFraming);
}

// Takes the frame by value because SendMessage writes the number into it. Callers that need only
// success or failure pass no reply buffer and a local one is used. After a time-out the length is
// 0 and ReplyOk judges an empty reply.
bool ClassicAdapterClient::Exchange(std::vector<std::uint8_t> frame, std::uint32_t timeoutMs,
                                    std::uint8_t* reply, std::uint32_t* replyLength) {
  if (SendMessage(frame) != static_cast<std::int32_t>(frame.size())) return false;
  std::array<std::uint8_t, kFrameBufferSize> own;
  std::uint8_t* buffer = reply != nullptr ? reply : own.data();
  const std::uint32_t n = ReceiveMessage(buffer, timeoutMs);
  if (replyLength != nullptr) *replyLength = n;
  return ReplyOk(bytes::ConstBytes(buffer, n));
}

// info is written only after the reply has been decoded, so a failure leaves the caller's copy as
// it was.
bool ClassicAdapterClient::RequestInformation(ZVAdapterInfo& info) {
  std::array<std::uint8_t, kFrameBufferSize> reply;
  std::uint32_t n = 0;
  if (!Exchange(EncodeFrame(kCmdControl, 0, kInformationData), kReplyTimeoutMs, reply.data(), &n))
    return false;
  const auto decoded = DecodeInformation(bytes::ConstBytes(reply.data(), n));
  if (!decoded) return false;
  info = *decoded;
  return true;
}

bool ClassicAdapterClient::ReadInfo(std::uint32_t address, std::uint16_t port,
                                    ZVAdapterInfo& info) {
  return Connect(address, port) && RequestInformation(info);
}

// ---- parameters ----

bool ClassicAdapterClient::ReadParas(ZVAdapterParas& record, std::uint16_t port, BaudCodeToIndex toIndex) {
  if (!Connect(record.address, port)) return false;
  std::array<std::uint8_t, kFrameBufferSize> reply;
  std::uint32_t n = 0;

  // A mask of 0 means that the IP settings are not known yet. With any other mask the first
  // exchange is skipped and the caller's mask, gateway and dhcp stay. Settings read here remain in
  // the record even if the bus parameters then fail.
  if (record.subnetMask == 0) {
    if (!Exchange(EncodeFrame(kCmdReadParameters, 0, kReadIpSettingsData), kReplyTimeoutMs,
                  reply.data(), &n))
      return false;
    const auto ip = DecodeIpSettings(bytes::ConstBytes(reply.data(), n));
    if (!ip) return false;
    record.subnetMask = ip->subnetMask;
    record.gateway = ip->gateway;
    record.dhcp = ip->dhcp ? 1 : 0;
  }

  if (!Exchange(EncodeFrame(kCmdReadParameters, 0, kReadBusParametersData), kReplyTimeoutMs,
                reply.data(), &n))
    return false;
  const auto busRead = DecodeBusParameters(bytes::ConstBytes(reply.data(), n));
  if (!busRead) return false;

  const std::int32_t baudIndex =
      toIndex != nullptr ? toIndex(busRead->fdlBaudCode) : bus::FdlBaudCodeToBaudIndex(busRead->fdlBaudCode);
  const auto baudByte = static_cast<std::uint8_t>(baudIndex);
  // The block is filled by byte offset with little-endian stores, the layout that TimingOf reads
  // back below.
  auto* b = reinterpret_cast<std::uint8_t*>(&record.busBlock);
  bytes::StoreLE16(b + offsetof(bus::AdapterBusBlock, length), bus::kAdapterBusBlockLength);
  b[offsetof(bus::AdapterBusBlock, ownAddress)] = busRead->fdlAddress;
  b[offsetof(bus::AdapterBusBlock, baudIndex)] = baudByte;
  bytes::StoreLE16(b + offsetof(bus::AdapterBusBlock, tslot), busRead->tslot);
  bytes::StoreLE16(b + offsetof(bus::AdapterBusBlock, minTsdr), busRead->minTsdr);
  bytes::StoreLE16(b + offsetof(bus::AdapterBusBlock, maxTsdr), busRead->maxTsdr);
  b[offsetof(bus::AdapterBusBlock, tqui)] = busRead->tqui;
  b[offsetof(bus::AdapterBusBlock, tset)] = busRead->tset;
  bytes::StoreLE32(b + offsetof(bus::AdapterBusBlock, ttr), busRead->ttr);
  b[offsetof(bus::AdapterBusBlock, gapFactor)] = busRead->gapFactor;
  b[offsetof(bus::AdapterBusBlock, hsa)] = busRead->hsa;
  b[offsetof(bus::AdapterBusBlock, retryLimit)] = busRead->retryLimit;
  // The rate lookup uses the low seven bits, while the block keeps the whole byte: 0x83 is looked
  // up as index 3.
  record.bitRate = static_cast<std::uint32_t>(bus::BaudIndexToRate(baudByte & 0x7F));
  record.fdlAddress = busRead->fdlAddress;
  record.hsa = busRead->hsa;

  // The first standard profile whose timing at this rate is the adapter's;
  // none means user-defined timing.
  record.busProfile = static_cast<std::uint8_t>(bus::kProfileUserDefined);
  const Timing read = TimingOf(record.busBlock);
  // The order matters, because the first match wins if two profiles share a timing at this rate.
  // Each candidate is built with the adapter's own baud byte, address and hsa, so a difference can
  // come only from the profile. Profiles that cannot be filled in are skipped.
  for (std::uint32_t profile : {bus::kProfileMpi, bus::kProfileDp, bus::kProfileStandard,
                                bus::kProfileUniversal, bus::kProfilePpi}) {
    bus::AdapterBusBlock scratch{};
    if (bus::FillAdapterBusBlock(scratch, baudByte, busRead->fdlAddress, busRead->hsa, profile) &&
        TimingOf(scratch) == read) {
      record.busProfile = static_cast<std::uint8_t>(profile);
      break;
    }
  }
  return true;
}

// SaveParas and FirmwareFrames ignore the result, yet the exchange still has to read the reply;
// otherwise it would be taken for the answer to the first download frame.
bool ClassicAdapterClient::SendSubcommand17(std::uint8_t flag, std::uint32_t timeoutMs) {
  return Exchange(EncodeFrame(kCmdControl, 0, PrepareDownloadData(flag)), timeoutMs);
}

bool ClassicAdapterClient::SaveParas(std::uint32_t address, std::uint16_t port,
                                     const ZVAdapterParas& record, ClassicProgress progress) {
  if (!Connect(address, port)) return Fail(progress);
  // The record is patched into the client's own image, and SaveFrames then sends the download
  // range of that image, not just the changed fields.
  image_.Patch(record);
  SendSubcommand17(1, kReplyTimeoutMs);  // the adapter's answer does not matter
  if (!SaveFrames(progress)) return Fail(progress);
  return true;
}

// Answers false without reporting it; SaveParas passes the failure to the progress function, so it
// is heard once.
bool ClassicAdapterClient::SaveFrames(ClassicProgress progress) {
  const auto& image = image_.bytes();
  const auto descriptor = image_.DescriptorOffset();
  if (!descriptor) return false;
  constexpr std::int32_t kTotal = static_cast<std::int32_t>(ZVParaImage::kDownloadSize);

  // The first frame holds no plain run of the image: it is the byte 3, the head words from the
  // start of the download range and the descriptor from wherever DescriptorOffset found it.
  std::vector<std::uint8_t> first;
  first.reserve(1 + ZVParaImage::kHeadWordsSize + ZVParaImage::kDescriptorSize);
  first.push_back(3);
  first.insert(first.end(), image.begin() + ZVParaImage::kDownloadOffset,
               image.begin() + ZVParaImage::kDownloadOffset + ZVParaImage::kHeadWordsSize);
  first.insert(first.end(), image.begin() + static_cast<std::ptrdiff_t>(*descriptor),
               image.begin() + static_cast<std::ptrdiff_t>(*descriptor + ZVParaImage::kDescriptorSize));
  if (!Exchange(EncodeFrame(kCmdDownload, kExtDownloadFirst, first), kFirstFrameTimeoutMs))
    return false;
  Report(progress, 0, kTotal);

  std::size_t sent = 0;
  // The strict comparison keeps at least one byte for the last frame. With chunks of 240, a size
  // of 1000 would give four middle frames and a last one of 40; a size of 960 gives three and a
  // last one of 240.
  while (sent + kFrameChunk < ZVParaImage::kDownloadSize) {
    const bytes::ConstBytes chunk(image.data() + ZVParaImage::kDownloadOffset + sent, kFrameChunk);
    if (!Exchange(EncodeFrame(kCmdDownload, kExtDownloadMiddle, chunk), kReplyTimeoutMs))
      return false;
    sent += kFrameChunk;
    Report(progress, static_cast<std::int32_t>(sent), kTotal);
  }
  const bytes::ConstBytes last(image.data() + ZVParaImage::kDownloadOffset + sent,
                               ZVParaImage::kDownloadSize - sent);
  if (!Exchange(EncodeFrame(kCmdDownload, kExtDownloadLast, last), kLastFrameTimeoutMs))
    return false;
  // Reported after the reply to the last frame, so the full total reaches the caller only once the
  // adapter has accepted everything.
  Report(progress, kTotal, kTotal);
  return true;
}

// ---- firmware ----

std::string ClassicAdapterClient::FirmwarePath(const char* fileName) {
  if (fileName != nullptr && fileName[0] != '\0') return fileName;
  // Beside the program, never wherever the current folder happens to be.
  return platform::JoinPath(platform::CurrentModuleFolder(), kDefaultFirmwareName);
}

bool ClassicAdapterClient::ReadFileHeader(const char* fileName, std::uint8_t* header) {
  if (header == nullptr) return false;
  try {
    std::ifstream in(FirmwarePath(fileName), std::ios::binary);
    if (!in) return false;
    // Read into a local buffer first, so a file shorter than the header leaves the caller's memory
    // untouched.
    char buffer[kFirmwareHeaderSize];
    if (!in.read(buffer, sizeof buffer)) return false;
    std::memcpy(header, buffer, sizeof buffer);
    return true;
  } catch (...) {
    return false;
  }
}

bool ClassicAdapterClient::ReadFirmwareFile(const std::string& name, FirmwareFile& file) {
  try {
    // Opening at the end lets tellg give the size. An empty file and a failed size query are both
    // refused below.
    std::ifstream in(name, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size <= 0) return false;
    file.data.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(file.data.data()), size)) {
      CloseFirmwareFile(file);
      return false;
    }
    return true;
  } catch (...) {
    CloseFirmwareFile(file);
    return false;
  }
}

void ClassicAdapterClient::CloseFirmwareFile(FirmwareFile& file) {
  file.data.clear();
  // clear alone would keep the allocated memory. Calling this again on an empty file does no harm,
  // which DownloadFirmware relies on.
  file.data.shrink_to_fit();
}

// Adds little-endian 16-bit words and keeps the low 16 bits of the sum, so 0x1FFFE becomes 0xFFFE.
// The descriptor is summed from byte 3, which leaves out the place where the checksum itself is
// stored.
std::uint16_t ClassicAdapterClient::FirmwareChecksum(bytes::ConstBytes fileData,
                                                     bytes::ConstBytes descriptor) {
  std::uint32_t sum = 0;
  for (std::size_t at = 3; at + 1 < descriptor.size() && at < kFirmwareDescriptorSize; at += 2)
    sum += bytes::LoadLE16(descriptor.data() + at);
  // The test keeps the subtraction below from wrapping around. A file of 16450 bytes adds one
  // word, one of 20000 bytes adds 1776; summing starts behind the 64-byte head and stops 16384
  // bytes before the end of an even-sized file.
  if (fileData.size() >= 16450) {
    const std::size_t words = (fileData.size() - 16448) / 2;
    for (std::size_t k = 0; k < words; ++k)
      sum += bytes::LoadLE16(fileData.data() + kFirmwareHeadSize + 2 * k);
  }
  return static_cast<std::uint16_t>(sum);
}

// Reports each failure once, here, because FirmwareFrames only answers false. The extension is
// tested before the file is opened.
bool ClassicAdapterClient::DownloadFirmware(std::uint32_t address, std::uint16_t port,
                                            const char* fileName, ClassicProgress progress) {
  const std::string name = FirmwarePath(fileName);
  if (!HasFirmwareExtension(name)) return Fail(progress);
  FirmwareFile file;
  // A file without its whole head cannot be sent: refused before any
  // connection is made.
  if (!ReadFirmwareFile(name, file) || file.data.size() < kFirmwareHeadSize) {
    CloseFirmwareFile(file);
    return Fail(progress);
  }
  if (!Connect(address, port) || !FirmwareFrames(file, progress)) {
    CloseFirmwareFile(file);
    return Fail(progress);
  }
  return true;
}

bool ClassicAdapterClient::FirmwareFrames(FirmwareFile& file, ClassicProgress progress) {
  SendSubcommand17(1, kReplyTimeoutMs);  // the adapter's answer does not matter
  const std::size_t size = file.data.size();
  const std::size_t chunk = std::min(size, kFrameChunk);

  // Starts as zeros, and the places not set below stay zero. The two copies of the text are 7
  // bytes long, without a terminator.
  std::array<std::uint8_t, kFirmwareDescriptorSize> desc{};
  desc[0] = 6;
  std::memcpy(desc.data() + 3, "RCSCODE", 7);
  // The size in units of 16 bytes, any remainder dropped: 100000 bytes give 6250, or 0x186A,
  // stored as 6A 18.
  bytes::StoreLE16(desc.data() + 13, static_cast<std::uint16_t>(size / 16));
  desc[15] = 6;
  std::memcpy(desc.data() + 17, "RCSCODE", 7);
  desc[27] = 0xFF;
  desc[49] = 0xFF;
  // Has to come after the other fields are set, since they are part of the sum. Storing it does
  // not alter the sum, because bytes 1 and 2 are not included.
  bytes::StoreLE16(desc.data() + 1, FirmwareChecksum(file.data, desc));

  std::array<std::uint8_t, kFrameBufferSize> reply;
  std::uint32_t n = 0;
  if (!Exchange(EncodeFrame(kCmdDownload, kExtDownloadFirst, desc), kFirstFrameTimeoutMs,
                reply.data(), &n))
    return false;
  const auto announced = DecodeDownloadTotal(bytes::ConstBytes(reply.data(), n));
  // The transfer must neither read beyond the file nor end before the first
  // frame's bytes.
  if (!announced || *announced > size || *announced < chunk) return false;
  const std::size_t total = *announced;
  const auto total32 = static_cast<std::int32_t>(total);

  // The descriptor stands in for the file's first 64 bytes (chunk is at
  // least 64: shorter files were refused).
  std::vector<std::uint8_t> second(desc.begin() + 1, desc.end());
  second.insert(second.end(), file.data.begin() + kFirmwareHeadSize,
                file.data.begin() + static_cast<std::ptrdiff_t>(chunk));
  if (!Exchange(EncodeFrame(kCmdDownload, kExtDownloadMiddle, second), kFirstFrameTimeoutMs))
    return false;
  // From here on sent is an offset into the file, which is why it starts at chunk and not at the
  // length of the frame.
  std::size_t sent = chunk;
  Report(progress, static_cast<std::int32_t>(sent), total32);

  // Works like the loop in SaveFrames, except that sent does not start at 0: when the announced
  // total equals chunk, no middle frame follows and the last one carries no data.
  while (sent + kFrameChunk < total) {
    const bytes::ConstBytes part(file.data.data() + sent, kFrameChunk);
    if (!Exchange(EncodeFrame(kCmdDownload, kExtDownloadMiddle, part), kReplyTimeoutMs))
      return false;
    sent += kFrameChunk;
    Report(progress, static_cast<std::int32_t>(sent), total32);
  }

  auto last = EncodeFrame(kCmdDownload, kExtDownloadLast,
                          bytes::ConstBytes(file.data.data() + sent, total - sent));
  // The last frame already holds its own bytes, so the file's memory can go before the long wait
  // for the final reply.
  CloseFirmwareFile(file);
  if (!Exchange(std::move(last), kLastFrameTimeoutMs)) return false;
  Report(progress, total32, total32);
  return true;
}

// Blocks the calling thread through the reply, both pauses and the new connection. The port given
// is used only to reach the adapter before it restarts.
bool ClassicAdapterClient::Restart(std::uint32_t address, std::uint16_t port) {
  if (!Connect(address, port)) return false;
  auto frame = EncodeFrame(kCmdControl, 0, kRestartData);
  if (SendMessage(frame) != static_cast<std::int32_t>(frame.size())) return false;
  std::array<std::uint8_t, kFrameBufferSize> reply;
  ReceiveMessage(reply.data(), kReplyTimeoutMs);  // whatever it says
  // CloseTcp and not Disconnect, which would also clear adapterConnected_ and adapterAddress_;
  // with those kept, a later Connect to this address uses the channel opened below.
  CloseTcp();
  // The adapter needs its time to start again; it then listens on its
  // restart port. The client keeps counting itself connected to it.
  std::this_thread::sleep_for(std::chrono::milliseconds(kRestartSettleMs));
  if (!ConnectTcp(address, kRestartTcpPort, kConnectTimeoutMs)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(kRestartConnectedMs));
  return true;
}

}  // namespace adapterclients
