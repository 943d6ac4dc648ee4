// The frames of the PRO adapters (over TCP and USB alike): the adapter
// commands and their answers, the FDL telegram head, and the result blocks
// that the ZVPro layer hands up for them. Pure functions over byte spans,
// used by the ZVPro layer and its tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/byte_order.h"
#include "base/result_codes.h"

namespace comm {

// The entry of record 0x30002, filled by the store from the adapter's bus
// block and the bus timing table; little-endian.
#pragma pack(push, 1)
struct ZVProParaEntry {
  std::uint32_t zero;
  std::uint32_t hsa;           // highest station address
  std::uint32_t ownAddress;
  std::uint32_t singleMaster;  // 0: bit 0 of the login flags is set
  std::uint32_t bitRate;
  std::uint32_t profile;       // bus::kProfileMpi ... bus::kProfilePpi
  std::uint32_t ttr;
  std::uint16_t tslot;
  std::uint16_t tmin;
  std::uint16_t tmax;
  std::uint8_t unused34[2];
  std::uint8_t tset;
  std::uint8_t tquiet;
  std::uint8_t gap;
  std::uint8_t retries;
  std::uint32_t flags;  // bit 1 advanced PPI
};
#pragma pack(pop)
static_assert(sizeof(ZVProParaEntry) == 44);
static_assert(offsetof(ZVProParaEntry, profile) == 20);
static_assert(offsetof(ZVProParaEntry, tslot) == 28);
static_assert(offsetof(ZVProParaEntry, tmax) == 32);
static_assert(offsetof(ZVProParaEntry, tset) == 36);
static_assert(offsetof(ZVProParaEntry, retries) == 39);
static_assert(offsetof(ZVProParaEntry, flags) == 40);

class ZVProFrame {
 public:
  // Bytes 0 and 1: big-endian count of the bytes after them.
  static constexpr std::size_t kLengthField = 2;
  static constexpr std::size_t kMaxFrame = 4096;  // the largest frame either side sends
  static constexpr std::size_t kMaxData = 1024;   // one send-ring slot
  static constexpr std::size_t kFdlHead = 8;
  static constexpr std::size_t kCommandSize = 5;
  static constexpr std::size_t kLoginMpiSize = 25;
  static constexpr std::size_t kLoginSize = 37;
  static constexpr std::size_t kLifeListSize = 128;

  // Byte 2.
  static constexpr std::uint8_t kTypeCommand = 0x01;  // and the usual answer
  static constexpr std::uint8_t kTypeAnswer = 0x11;   // the other answer form
  static constexpr std::uint8_t kTypeFdl = 0x04;
  static constexpr std::uint8_t kTypeFdlWhole = 0x14;  // the adapter runs the transport
  // Byte 2 of the adapter's parametrisation messages on the same port.
  static constexpr std::uint8_t kTypeParametrisation = 0x13;

  // Byte 3 of commands and answers.
  static constexpr std::uint8_t kCmdLogin = 0x03;
  static constexpr std::uint8_t kCmdExit = 0x04;
  static constexpr std::uint8_t kCmdLifeList = 0x07;
  static constexpr std::uint8_t kCmdDirectPLC = 0x08;
  static constexpr std::uint8_t kCmdBusParas = 0x0E;
  static constexpr std::uint8_t kCommandMark = 0x02;  // byte 4 of a command
  // Byte 4 of answers.
  static constexpr std::uint8_t kStatusOk = 0x20;
  static constexpr std::uint8_t kStatusError = 0x21;
  static constexpr std::uint8_t kLoginAccepted = 'V';  // byte 5 of a successful login answer

  // FDL telegram: 04/14, 0x80 + remote, 0x80 + own, FC, DSAP, SSAP, data.
  static constexpr std::uint8_t kStationBit = 0x80;
  static constexpr std::uint8_t kFcLow = 0x0C;   // SRD, low priority
  static constexpr std::uint8_t kFcHigh = 0x0D;  // SRD, high priority
  static constexpr std::size_t kAtType = 2;
  static constexpr std::size_t kAtCommand = 3;
  static constexpr std::size_t kAtStatus = 4;
  static constexpr std::size_t kAtRemote = 3;
  static constexpr std::size_t kAtOwn = 4;
  static constexpr std::size_t kAtFc = 5;
  static constexpr std::size_t kAtDsap = 6;
  static constexpr std::size_t kAtSsap = 7;

  // Result-block kinds (u16 kind, u32 result, data; little-endian).
  static constexpr std::uint16_t kBlockLogin = 3;
  static constexpr std::uint16_t kBlockExit = 4;
  static constexpr std::uint16_t kBlockLifeList = 5;
  static constexpr std::uint16_t kBlockDirectPLC = 6;
  static constexpr std::uint16_t kBlockBusParas = 7;
  static constexpr std::uint16_t kBlockSlaveDiagnosis = 8;
  static constexpr std::uint16_t kBlockSetSlaveAddress = 9;
  static constexpr std::uint16_t kBlockFdl = 12;
  static constexpr std::size_t kBlockHead = 6;
  static constexpr std::size_t kBusParaResultSize = 37;
  static constexpr std::size_t kFdlBlockHead = 10;

  // The whole frame's size (length field + 2) when two bytes are there.
  static std::optional<std::size_t> FrameSize(bytes::ConstBytes b);

  // 00 03 01 <command> 02; returns the size written (out holds at least 5).
  static std::size_t EncodeCommand(std::uint8_t command, std::uint8_t* out);
  // The login with the bus parameters: 25 bytes for MPI, 37 otherwise
  // (out holds at least 37).
  static std::size_t EncodeLogin(const ZVProParaEntry& entry, std::uint8_t* out);
  // The eight head bytes of an FDL telegram carrying dataLength bytes.
  static void EncodeFdlHead(std::uint8_t* out, std::size_t dataLength, std::uint8_t type,
                            std::uint8_t remote, std::uint8_t own, std::uint8_t fc,
                            std::uint8_t dsap, std::uint8_t ssap);

  // A refused login's code: the four hex digits from byte 7 as 0xFFF2xxxx;
  // nullopt when the frame does not hold them.
  static std::optional<trl::Result> LoginError(bytes::ConstBytes frame);

  // The block kind 7 from the record entry, with what a successful answer
  // of 35 or more bytes gives in place of the entry's values.
  static std::array<std::uint8_t, kBusParaResultSize> BusParaResult(
      const ZVProParaEntry& entry, bytes::ConstBytes answer);

  // u16 kind, u32 result in front of a block (out holds at least 6).
  static void PutBlockHead(std::uint8_t* out, std::uint16_t kind, trl::Result result);
};

}  // namespace comm
