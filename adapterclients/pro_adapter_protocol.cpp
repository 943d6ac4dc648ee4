/*
 * Builds the read, write and password requests as byte arrays, and checks and unpacks the replies.
 * Both directions share a five-byte head whose first two bytes count what follows them. The record
 * version decides, through RecordBytesInUse, which length a write announces and how much of a
 * reply is copied into a zeroed record. No state is kept between calls.
 */
#include "adapterclients/pro_adapter_protocol.h"

#include <cstring>

namespace adapterclients::pro {

namespace {

void CopyPassword(std::uint8_t* out, const char* text) {
  if (text == nullptr) return;
  for (std::size_t i = 0; i < kPasswordLength && text[i] != '\0'; ++i)
    out[i] = static_cast<std::uint8_t>(text[i]);
}

// The record from byte 5 of a message, when the message holds the bytes its
// version calls for.
std::optional<ProAdapterRecord> RecordAt5(bytes::ConstBytes message) {
  // The version is the record's first field, so it sits right behind the head. Version 1 needs 5 +
  // 61 = 66 message bytes, and the record's other 18 bytes stay zero.
  const auto version = bytes::ReadBE16(message, kHeadSize);
  if (!version) return std::nullopt;
  const std::size_t n = RecordBytesInUse(*version);
  if (message.size() < kHeadSize + n) return std::nullopt;
  ProAdapterRecord record{};
  std::memcpy(&record, message.data() + kHeadSize, n);
  return record;
}

}  // namespace

std::uint16_t RecordVersion(const ProAdapterRecord& record) {
  return bytes::LoadBE16(record.version);
}

void SetRecordVersion(ProAdapterRecord& record, std::uint16_t version) {
  bytes::StoreBE16(record.version, version);
}

std::size_t RecordBytesInUse(std::uint16_t version) {
  switch (version) {
    case 1: return 61;
    case 2: return 67;
    default: return kRecordSize;
  }
}

bool CarriesStaticSettings(const ProAdapterRecord& record) {
  // The right side is 75 + 4 = 79, so versions 1 and 2 with 61 and 67 bytes fall short.
  return RecordBytesInUse(RecordVersion(record)) >= offsetof(ProAdapterRecord, staticGateway) + sizeof record.staticGateway;
}

std::array<std::uint8_t, kReadRequestSize> EncodeReadRequest() {
  return {0x00, 0x03, kMarker, kRequestRead, kRequestTag};
}

std::array<std::uint8_t, kWriteRequestSize> EncodeWriteRequest(const ProAdapterRecord& record) {
  std::array<std::uint8_t, kWriteRequestSize> m{};
  const std::size_t d = RecordBytesInUse(RecordVersion(record));
  // The count leaves out its own two bytes: version 2 gives 67 + 3 = 70, which MessageLength turns
  // back into 72, although the array holds 84.
  bytes::StoreBE16(m.data(), static_cast<std::uint16_t>(d + 3));
  m[2] = kMarker;
  m[3] = kRequestWrite;
  m[4] = kRequestTag;
  std::memcpy(m.data() + kHeadSize, &record, kRecordSize);
  return m;
}

std::array<std::uint8_t, kPasswordRequestSize> EncodePasswordRequest(std::uint32_t address,
                                                                      const char* oldPassword,
                                                                      const char* newPassword) {
  std::array<std::uint8_t, kPasswordRequestSize> m{};
  bytes::StoreBE16(m.data(), kPasswordRequestSize - 2);
  m[2] = kMarker;
  m[3] = kRequestPassword;
  m[4] = kRequestTag;
  std::memcpy(m.data() + 5, &address, 4);
  CopyPassword(m.data() + 9, oldPassword);    // 9..16, zero at 17
  CopyPassword(m.data() + 18, newPassword);   // 18..25, zero at 26
  return m;
}

std::size_t MessageLength(const std::uint8_t* head) { return bytes::LoadBE16(head) + 2u; }

std::optional<ProAdapterRecord> DecodeSearchReply(bytes::ConstBytes datagram) {
  if (datagram.size() < kHeadSize) return std::nullopt;
  const std::size_t length = MessageLength(datagram.data());
  if (length > datagram.size()) return std::nullopt;
  if (datagram[2] != kMarker || datagram[3] != kRequestRead || datagram[4] != kReplySuccess)
    return std::nullopt;
  // Cutting at the announced length keeps trailing datagram bytes from filling up a record that is
  // too short.
  return RecordAt5(datagram.first(length));
}

std::optional<ProAdapterRecord> DecodeReadReply(bytes::ConstBytes reply) {
  if (reply.size() < kHeadSize || reply[4] != kReplySuccess) return std::nullopt;
  return RecordAt5(reply);
}

bool IsWriteReply(bytes::ConstBytes datagram) {
  if (datagram.size() < kHeadSize) return false;
  const std::size_t length = MessageLength(datagram.data());
  return length >= kHeadSize && length <= datagram.size() && datagram[2] == kMarker &&
         datagram[3] == kRequestWrite;
}

int EvaluateStatus(bytes::ConstBytes reply) {
  if (reply.size() < kHeadSize) return kErrTimeout;
  if (reply[4] == kReplySuccess) return kResultOk;
  // '!' followed by 244 answers 244. A zero code is not passed on, since it would read as
  // kResultOk.
  if (reply[4] == kReplyFailure && reply.size() > kHeadSize && reply[5] != 0) return reply[5];
  return kErrUnknownAnswer;
}

bool SameSerialNumber(const ProAdapterRecord& a, const ProAdapterRecord& b) {
  // The bound keeps the comparison inside the field even when no zero ends the text.
  return std::strncmp(a.serialNumber, b.serialNumber, sizeof a.serialNumber) == 0;
}

}  // namespace adapterclients::pro
