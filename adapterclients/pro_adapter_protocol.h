// Messages of the PRO adapters' parametrisation protocol and the adapter's
// parameter record. Used by ProAdapterClient, and by the dialogs that show and
// edit the record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/byte_order.h"

namespace adapterclients::pro {

inline constexpr std::uint16_t kLocalUdpPort = 25342;
inline constexpr std::uint16_t kRemoteUdpPort = 25343;
inline constexpr std::uint16_t kDefaultTcpPort = 7777;

// Message head: u16 big-endian count of the bytes after these two, the
// marker, the request letter, and 0x02 in requests or the status in replies.
inline constexpr std::size_t kHeadSize = 5;
inline constexpr std::uint8_t kMarker = 0x13;
inline constexpr std::uint8_t kRequestRead = 'A';
inline constexpr std::uint8_t kRequestWrite = 'B';
inline constexpr std::uint8_t kRequestPassword = 'C';
inline constexpr std::uint8_t kRequestTag = 0x02;
inline constexpr std::uint8_t kReplySuccess = ' ';
inline constexpr std::uint8_t kReplyFailure = '!';

inline constexpr std::size_t kRecordSize = 79;
inline constexpr std::size_t kPasswordLength = 8;  // characters; the record keeps a zero after them
inline constexpr std::size_t kReadRequestSize = 5;
inline constexpr std::size_t kWriteRequestSize = kHeadSize + kRecordSize;  // 84
inline constexpr std::size_t kPasswordRequestSize = 27;

// Results of the client's operations: 0, an adapter code, or a negative
// code of the client's own. Other non-zero adapter codes pass through.
inline constexpr int kResultOk = 0;
inline constexpr int kErrFlashing = 240;
inline constexpr int kErrBusy = 242;
inline constexpr int kErrTimeOver = 243;
inline constexpr int kErrWrongPassword = 244;
inline constexpr int kErrWrongLength = 245;  // the adapter does not take this record version
inline constexpr int kErrWrongSerial = 247;
inline constexpr int kErrUnknownAnswer = -1;
inline constexpr int kErrTimeout = -2;
inline constexpr int kErrNotInitialised = -3;

// Device types (record byte 3); any value not listed is a PRO.
inline constexpr std::uint8_t kDeviceUsb = 1;
inline constexpr std::uint8_t kDeviceWlan = 2;
inline constexpr std::uint8_t kDevicePro2 = 3;
inline constexpr std::uint8_t kDeviceUsb2 = 4;
inline constexpr std::uint8_t kDeviceSlot = 5;
inline constexpr std::uint8_t kDeviceSwitch = 6;
inline constexpr std::uint8_t kDeviceRouter = 7;
inline constexpr std::uint8_t kDeviceUsbCompact = 8;
inline constexpr std::uint8_t kDeviceProCompact = 9;

#pragma pack(push, 1)

// The adapter's parameter record as it travels; multi-byte numbers are
// big-endian byte pairs, IPv4 addresses network order. The record version
// says how many bytes are in use (RecordBytesInUse); the rest is zero in
// records the client hands out.
struct ProAdapterRecord {
  std::uint8_t version[2];
  std::uint8_t reserved2;
  std::uint8_t deviceType;
  std::uint32_t ipAddress;
  std::uint32_t subnetMask;
  std::uint32_t gateway;
  std::uint8_t mac[6];
  char serialNumber[10];  // zero-terminated
  char password[9];       // up to 8 characters and a zero
  char deviceName[20];    // zero-terminated
  std::uint8_t dhcp;      // version 2 and later
  std::uint8_t dhcpTimeout[2];
  std::uint8_t webInterface;
  std::uint8_t tcpPort[2];
  std::uint32_t staticIpAddress;  // version 3
  std::uint32_t staticSubnetMask;
  std::uint32_t staticGateway;
};

#pragma pack(pop)

static_assert(sizeof(ProAdapterRecord) == kRecordSize);
static_assert(offsetof(ProAdapterRecord, deviceType) == 3);
static_assert(offsetof(ProAdapterRecord, ipAddress) == 4);
static_assert(offsetof(ProAdapterRecord, subnetMask) == 8);
static_assert(offsetof(ProAdapterRecord, gateway) == 12);
static_assert(offsetof(ProAdapterRecord, mac) == 16);
static_assert(offsetof(ProAdapterRecord, serialNumber) == 22);
static_assert(offsetof(ProAdapterRecord, password) == 32);
static_assert(offsetof(ProAdapterRecord, deviceName) == 41);
static_assert(offsetof(ProAdapterRecord, dhcp) == 61);
static_assert(offsetof(ProAdapterRecord, dhcpTimeout) == 62);
static_assert(offsetof(ProAdapterRecord, webInterface) == 64);
static_assert(offsetof(ProAdapterRecord, tcpPort) == 65);
static_assert(offsetof(ProAdapterRecord, staticIpAddress) == 67);
static_assert(offsetof(ProAdapterRecord, staticSubnetMask) == 71);
static_assert(offsetof(ProAdapterRecord, staticGateway) == 75);

std::uint16_t RecordVersion(const ProAdapterRecord& record);
void SetRecordVersion(ProAdapterRecord& record, std::uint16_t version);

// 61 bytes for version 1, 67 for version 2, 79 for any other.
std::size_t RecordBytesInUse(std::uint16_t version);

// Whether a write of the record carries its static IP address, mask and
// gateway, which both PRO parameter dialogs then check by the adapter rule
// (base::CheckAdapterIpSettings) before it is sent, with DHCP on as with
// DHCP off: the adapter keeps the static settings it is sent whatever DHCP
// says and falls back on them once DHCP is turned off, from another window
// or its web interface, where no one checks them again; a fault stored now
// would surface then as an adapter that cannot be reached. A record of an
// older version (1 or 2) does not carry them: its static fields are not
// sent and are not checked, so that they block no save.
bool CarriesStaticSettings(const ProAdapterRecord& record);

// ---- requests ----

std::array<std::uint8_t, kReadRequestSize> EncodeReadRequest();

// The head for the record's version and all 79 record bytes behind it; the
// message proper is the first RecordBytesInUse + 5 bytes.
std::array<std::uint8_t, kWriteRequestSize> EncodeWriteRequest(const ProAdapterRecord& record);

// The adapter's address as passed (network order), then the old and the new
// password, each cut to 8 characters, padded with zeros and ended by a zero.
// Null texts count as empty.
std::array<std::uint8_t, kPasswordRequestSize> EncodePasswordRequest(std::uint32_t address,
                                                                      const char* oldPassword,
                                                                      const char* newPassword);

// ---- replies ----

// The whole length of a message from its first two bytes.
std::size_t MessageLength(const std::uint8_t* head);

// A search reply, judged on its own: a complete 'A' success reply that holds
// the whole record its version calls for. The record's unused bytes are zero.
std::optional<ProAdapterRecord> DecodeSearchReply(bytes::ConstBytes datagram);

// A read reply as received on the TCP channel: status ' ' and at least the
// record bytes its version calls for (66, 72 or 84 bytes in all).
std::optional<ProAdapterRecord> DecodeReadReply(bytes::ConstBytes reply);

// Whether a datagram is a well-formed reply to a write: complete, marker and
// letter 'B'.
bool IsWriteReply(bytes::ConstBytes datagram);

// The result a status reply of at least 5 bytes stands for: ' ' gives 0, '!'
// with a non-zero code that code, anything else -1 (unknown answer).
int EvaluateStatus(bytes::ConstBytes reply);

// The serial numbers of two records are the same text.
bool SameSerialNumber(const ProAdapterRecord& a, const ProAdapterRecord& b);

}  // namespace adapterclients::pro
