/*
 * Converts between byte buffers and the structs of the classic adapters, with no socket and no
 * shared state. UDP requests come from one builder that fills a fixed 118-byte datagram, TCP
 * requests from EncodeFrame. The Decode functions test head and size before they read a field and
 * answer nullopt when a test fails. HINI heads are big-endian, while the multi-byte numbers in ZV
 * replies are little-endian.
 */
#include "adapterclients/classic_adapter_protocol.h"

#include <algorithm>
#include <cstring>

namespace adapterclients::classic {

namespace {

// The result is 118 bytes whatever length is given; the length only goes into the head, 96 for a
// search and 118 for an address change.
std::array<std::uint8_t, kHiniDatagramSize> HiniRequest(std::uint32_t command,
                                                        std::uint32_t sequence,
                                                        std::uint32_t length,
                                                        std::uint32_t senderAddress) {
  const HiniHeader h{kHiniMagic, kHiniVersion, command, sequence, length, 0, senderAddress,
                     kLocalUdpPort};
  // Zero-filled, so data bytes that a request does not set go out as 0.
  std::array<std::uint8_t, kHiniDatagramSize> d{};
  bytes::StoreBE32(d.data() + 0, h.magic);
  bytes::StoreBE32(d.data() + 4, h.version);
  bytes::StoreBE32(d.data() + 8, h.command);
  bytes::StoreBE32(d.data() + 12, h.sequence);
  bytes::StoreBE32(d.data() + 16, h.length);
  bytes::StoreBE32(d.data() + 20, h.status);
  // The address goes first octet first, as it stands in memory in network
  // order.
  std::memcpy(d.data() + 24, &h.sender, 4);
  bytes::StoreBE32(d.data() + 28, h.replyPort);
  return d;
}

// A reply whose head is whole and whose error byte is 0, long enough for
// everything read from it.
bool OkAndHolds(bytes::ConstBytes reply, std::size_t needed) {
  return ReplyOk(reply) && reply.size() >= needed;
}

}  // namespace

std::uint32_t SerialNumber(const ClassicAdapterRecord& record) {
  // The bytes 00 01 E2 40 give 123456.
  return bytes::LoadBE32(record.serialNumber);
}

std::array<std::uint8_t, kHiniDatagramSize> EncodeSearchRequest(std::uint32_t sequence,
                                                                 std::uint32_t senderAddress) {
  return HiniRequest(kHiniSearch, sequence, kHiniSearchLength, senderAddress);
}

std::array<std::uint8_t, kHiniDatagramSize> EncodeSetAddressRequest(
    std::uint32_t sequence, std::uint32_t senderAddress, const ClassicAdapterRecord& record) {
  auto d = HiniRequest(kHiniSetAddress, sequence, kHiniSetAddressLength, senderAddress);
  std::uint8_t* data = d.data() + kHiniHeaderSize;
  // The record already holds the address in network order, so it is copied without a swap. Data
  // bytes 4 to 9, the place of the MAC, stay 0; the serial number names the adapter.
  std::memcpy(data + 0, &record.ipAddress, 4);
  std::memcpy(data + 10, record.serialNumber, 4);
  std::memcpy(data + 14, record.reserved14, 4);
  return d;
}

std::optional<HiniHeader> DecodeHiniHeader(bytes::ConstBytes datagram) {
  // The size test must come first, because the magic is read from the first four bytes.
  if (datagram.size() < kHiniHeaderSize || bytes::LoadBE32(datagram.data()) != kHiniMagic)
    return std::nullopt;
  const std::uint8_t* d = datagram.data();
  HiniHeader h;
  h.magic = bytes::LoadBE32(d);
  h.version = bytes::LoadBE32(d + 4);
  h.command = bytes::LoadBE32(d + 8);
  h.sequence = bytes::LoadBE32(d + 12);
  h.length = bytes::LoadBE32(d + 16);
  h.status = bytes::LoadBE32(d + 20);
  std::memcpy(&h.sender, d + 24, 4);
  h.replyPort = bytes::LoadBE32(d + 28);
  return h;
}

std::optional<ClassicAdapterRecord> DecodeSearchRecord(bytes::ConstBytes datagram) {
  auto head = DecodeHiniHeader(datagram);
  // A whole head is not enough here: the copy below takes 86 bytes behind it, hence 32 + 86 = 118.
  // Bytes beyond that are ignored.
  if (!head || head->command != kHiniSearchReply || datagram.size() < kHiniDatagramSize)
    return std::nullopt;
  ClassicAdapterRecord record;
  std::memcpy(&record, datagram.data() + kHiniHeaderSize, sizeof record);
  return record;
}

std::vector<std::uint8_t> EncodeFrame(std::uint8_t command, std::uint8_t extension,
                                      bytes::ConstBytes data) {
  // Longer data is cut, not refused: 300 bytes become a frame with 255. Callers must split their
  // data beforehand.
  const std::size_t n = std::min(data.size(), kFrameMaxData);
  const ZVFrameHeader head{kFrameReceiver, kFrameSender, static_cast<std::uint8_t>(n), 0, 0, 0,
                           command, extension};
  std::vector<std::uint8_t> f(kFrameHeadSize + n, 0);
  wire::StoreZVFrameHeader(head, f.data());
  // Empty data may come with a null pointer, which memcpy must not be given even for zero bytes.
  if (n > 0) std::memcpy(f.data() + kFrameHeadSize, data.data(), n);
  return f;
}

std::size_t FrameLength(const std::uint8_t* head) { return wire::ZVFrameLength(head); }

std::array<std::uint8_t, 4> PrepareDownloadData(std::uint8_t flag) {
  // The flag is inverted: flag 0 gives 17, 1, 0, 0 and a nonzero flag gives 17, 0, 0, 0.
  return {kSubPrepareDownload, static_cast<std::uint8_t>(flag == 0 ? 1 : 0), 0, 0};
}

bool ReplyOk(bytes::ConstBytes reply) {
  // The size test guards the read of the error byte, so an empty reply counts as failed.
  return reply.size() >= kFrameHeadSize && reply[kFrameError] == 0;
}

std::optional<IpSettings> DecodeIpSettings(bytes::ConstBytes reply) {
  // Offsets count from the start of the frame, head included. The last byte read is 36, hence at
  // least 37 bytes.
  if (!OkAndHolds(reply, 37)) return std::nullopt;
  return IpSettings{WireToNetworkAddress(reply.data() + 24),
                    WireToNetworkAddress(reply.data() + 28), (reply[36] & 0x10) != 0};
}

std::optional<BusReading> DecodeBusParameters(bytes::ConstBytes reply) {
  // The gap factor at offset 38 is the last byte read, hence 39. The baud code is passed on raw,
  // not as a bit rate.
  if (!OkAndHolds(reply, 39)) return std::nullopt;
  const std::uint8_t* r = reply.data();
  BusReading b;
  b.hsa = r[12];
  b.fdlAddress = r[13];
  b.fdlBaudCode = bytes::LoadLE16(r + 16);
  b.retryLimit = r[20];
  b.tslot = bytes::LoadLE16(r + 24);
  b.tqui = r[26];
  b.tset = r[28];
  b.minTsdr = bytes::LoadLE16(r + 30);
  b.maxTsdr = bytes::LoadLE16(r + 32);
  b.ttr = bytes::LoadLE32(r + 34);
  b.gapFactor = r[38];
  return b;
}

std::optional<ZVAdapterInfo> DecodeInformation(bytes::ConstBytes reply) {
  // Head and block together need 8 + 32 = 40 bytes.
  if (!OkAndHolds(reply, kFrameHeadSize + sizeof(ZVAdapterInfo))) return std::nullopt;
  ZVAdapterInfo info;
  std::memcpy(&info, reply.data() + kFrameHeadSize, sizeof info);
  return info;
}

std::optional<std::uint32_t> DecodeDownloadTotal(bytes::ConstBytes reply) {
  if (!OkAndHolds(reply, kFrameHeadSize + 4)) return std::nullopt;
  return bytes::LoadLE32(reply.data() + kFrameHeadSize);
}

std::uint32_t WireToNetworkAddress(const std::uint8_t* wire) {
  const std::uint8_t octets[4] = {wire[3], wire[2], wire[1], wire[0]};
  std::uint32_t address;
  std::memcpy(&address, octets, 4);
  return address;
}

// The inverse of WireToNetworkAddress; the target must have room for four bytes.
void NetworkAddressToWire(std::uint32_t address, std::uint8_t* wire) {
  std::uint8_t octets[4];
  std::memcpy(octets, &address, 4);
  for (int i = 0; i < 4; ++i) wire[i] = octets[3 - i];
}

}  // namespace adapterclients::classic
