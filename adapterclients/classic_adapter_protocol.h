// Messages and records of the first-generation (classic) Ethernet adapters:
// the HINI datagrams of the search and the address change, the ZV frames on
// the adapter's TCP port, the search record, the information block and the
// caller's parameter record. Used by ClassicAdapterClient and its callers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/bus_timing.h"
#include "base/byte_order.h"
#include "wire/zv_frame_header.h"

namespace adapterclients::classic {

inline constexpr std::uint16_t kLocalUdpPort = 25384;
inline constexpr std::uint16_t kRemoteUdpPort = 25383;
inline constexpr std::uint16_t kDefaultTcpPort = 1099;
inline constexpr std::uint16_t kRestartTcpPort = 20000;

// ---- HINI datagrams: a 32-byte head of big-endian u32 fields, then data ----
inline constexpr std::uint32_t kHiniMagic = 0x48494E49;  // "HINI"
inline constexpr std::uint32_t kHiniVersion = 1000;
inline constexpr std::uint32_t kHiniSearch = 1;
inline constexpr std::uint32_t kHiniSearchReply = 2;
inline constexpr std::uint32_t kHiniSetAddress = 3;
inline constexpr std::uint32_t kHiniSetAddressReply = 4;
inline constexpr std::size_t kHiniHeaderSize = 32;
inline constexpr std::size_t kHiniDataSize = 86;
inline constexpr std::size_t kHiniDatagramSize = kHiniHeaderSize + kHiniDataSize;  // 118
inline constexpr std::uint32_t kHiniSearchLength = 96;
inline constexpr std::uint32_t kHiniSetAddressLength = 118;

// ---- ZV frames: 8-byte head, then up to 255 data bytes ----
inline constexpr std::size_t kFrameHeadSize = wire::kZVHeaderSize;
inline constexpr std::size_t kFrameMaxData = wire::kZVMaxData;
inline constexpr std::size_t kFrameBufferSize = 288;  // what a receive takes at most
inline constexpr std::uint8_t kFrameReceiver = wire::kZVTaskSystem;
inline constexpr std::uint8_t kFrameSender = wire::kZVSenderClient;
inline constexpr std::uint8_t kCmdControl = 1;
inline constexpr std::uint8_t kCmdReadParameters = 4;
inline constexpr std::uint8_t kCmdDownload = 6;
inline constexpr std::uint8_t kExtDownloadFirst = 0x04;
inline constexpr std::uint8_t kExtDownloadMiddle = 0x08;
inline constexpr std::uint8_t kExtDownloadLast = 0x0C;
inline constexpr std::uint8_t kSubRestart = 1;
inline constexpr std::uint8_t kSubInformation = 4;
inline constexpr std::uint8_t kSubPrepareDownload = 17;

#pragma pack(push, 1)

// The data of a search reply (reply bytes 32 to 117).
struct ClassicAdapterRecord {
  std::uint32_t ipAddress;        // network order
  std::uint8_t mac[6];
  std::uint8_t serialNumber[4];   // u32 big-endian; identifies the adapter
  std::uint8_t reserved14[4];     // carried back unchanged in the address change
  char deviceType[68];            // zero-terminated
};

// The information block of the control subcommand 4; the texts end at their
// field's end or at a zero byte.
struct ZVAdapterInfo {
  std::uint8_t head[8];
  char deviceType[8];  // "ZV-..." first generation, "ZV5..." variant 50
  char version[16];    // firmware version
};

// The caller's parameter record of an adapter.
struct ZVAdapterParas {
  std::uint32_t address;     // network order; input of every operation
  std::uint32_t subnetMask;  // network order; read when 0 on entry
  std::uint32_t gateway;     // network order
  std::uint32_t bitRate;     // bit/s
  std::uint8_t fdlAddress;
  std::uint8_t hsa;
  std::uint8_t busProfile;   // 0..5 as in bus::BusTimingTable; 4 user-defined
  std::uint8_t dhcp;         // 1: the adapter takes its address by DHCP
  bus::AdapterBusBlock busBlock;
};

#pragma pack(pop)

// The head of every frame to and from the adapter's TCP port; the extension
// byte carries the position of a download frame.
using wire::ZVFrameHeader;
inline constexpr std::size_t kFrameNumber = wire::kZVNumber;
inline constexpr std::size_t kFrameError = wire::kZVError;

static_assert(sizeof(ClassicAdapterRecord) == kHiniDataSize);
static_assert(offsetof(ClassicAdapterRecord, mac) == 4);
static_assert(offsetof(ClassicAdapterRecord, serialNumber) == 10);
static_assert(offsetof(ClassicAdapterRecord, reserved14) == 14);
static_assert(offsetof(ClassicAdapterRecord, deviceType) == 18);
static_assert(sizeof(ZVAdapterInfo) == 32);
static_assert(offsetof(ZVAdapterInfo, deviceType) == 8);
static_assert(offsetof(ZVAdapterInfo, version) == 16);
static_assert(sizeof(ZVAdapterParas) == 52);
static_assert(offsetof(ZVAdapterParas, bitRate) == 12);
static_assert(offsetof(ZVAdapterParas, fdlAddress) == 16);
static_assert(offsetof(ZVAdapterParas, dhcp) == 19);
static_assert(offsetof(ZVAdapterParas, busBlock) == 20);

std::uint32_t SerialNumber(const ClassicAdapterRecord& record);

// ---- HINI ----

// A request datagram of 118 bytes: head with the command, sequence number,
// length, the sending socket's own address (network order) and the reply
// port; the data bytes zero unless given.
std::array<std::uint8_t, kHiniDatagramSize> EncodeSearchRequest(std::uint32_t sequence,
                                                                 std::uint32_t senderAddress);
// Asks the adapter with the record's serial number to take its address.
std::array<std::uint8_t, kHiniDatagramSize> EncodeSetAddressRequest(
    std::uint32_t sequence, std::uint32_t senderAddress, const ClassicAdapterRecord& record);

// The head of every HINI datagram; big-endian words on the wire.
struct HiniHeader {
  std::uint32_t magic;
  std::uint32_t version;
  std::uint32_t command;
  std::uint32_t sequence;
  std::uint32_t length;
  std::uint32_t status;     // 0 in requests; 0 = success in an address-change reply
  std::uint32_t sender;     // network order: the sending socket's own address
  std::uint32_t replyPort;
};
// The head of a datagram with the "HINI" mark and a whole head; nullopt
// otherwise.
std::optional<HiniHeader> DecodeHiniHeader(bytes::ConstBytes datagram);
// The record of a search reply that carries all 86 data bytes.
std::optional<ClassicAdapterRecord> DecodeSearchRecord(bytes::ConstBytes datagram);

// ---- ZV frames ----

// A request frame (receiver 0, sender 0xFF, answer and error 0); the message
// number is stamped when it is sent. At most 255 data bytes.
std::vector<std::uint8_t> EncodeFrame(std::uint8_t command, std::uint8_t extension,
                                      bytes::ConstBytes data);
// The whole length of a frame from its head.
std::size_t FrameLength(const std::uint8_t* head);

inline constexpr std::array<std::uint8_t, 3> kReadIpSettingsData = {3, 6, 1};
inline constexpr std::array<std::uint8_t, 3> kReadBusParametersData = {3, 7, 2};
inline constexpr std::array<std::uint8_t, 1> kInformationData = {kSubInformation};
inline constexpr std::array<std::uint8_t, 1> kRestartData = {kSubRestart};
// Subcommand 17, sent before every download: 1 when the flag is 0, else 0.
std::array<std::uint8_t, 4> PrepareDownloadData(std::uint8_t flag);

// A reply with a whole head and error byte 0.
bool ReplyOk(bytes::ConstBytes reply);

struct IpSettings {
  std::uint32_t subnetMask;  // network order
  std::uint32_t gateway;
  bool dhcp;
};
std::optional<IpSettings> DecodeIpSettings(bytes::ConstBytes reply);

// The bus parameters as the adapter reports them.
struct BusReading {
  std::uint8_t hsa;
  std::uint8_t fdlAddress;
  std::uint16_t fdlBaudCode;
  std::uint8_t retryLimit;
  std::uint16_t tslot;
  std::uint8_t tqui;
  std::uint8_t tset;
  std::uint16_t minTsdr;
  std::uint16_t maxTsdr;
  std::uint32_t ttr;
  std::uint8_t gapFactor;
};
std::optional<BusReading> DecodeBusParameters(bytes::ConstBytes reply);

std::optional<ZVAdapterInfo> DecodeInformation(bytes::ConstBytes reply);

// The number of bytes a firmware transfer sends, from the reply to its
// descriptor frame.
std::optional<std::uint32_t> DecodeDownloadTotal(bytes::ConstBytes reply);

// IPv4 values travel as little-endian numbers whose most significant byte is
// the first octet: the bytes of a network-order address in reverse.
std::uint32_t WireToNetworkAddress(const std::uint8_t* wire);
void NetworkAddressToWire(std::uint32_t address, std::uint8_t* wire);

}  // namespace adapterclients::classic
