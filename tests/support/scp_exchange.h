// Test kit: SCP request blocks built by name, the S7 PDUs of an exchange
// (communication set-up, order-number list, a flag read) and one request
// with its answer through TRL_SCP_Send and TRL_SCP_Receive. Used by the SCP
// tests over real stacks and by the bench; gtest-free.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/device_table.h"
#include "comm/devices/devices.h"
#include "comm/scp/scp_answers.h"
#include "comm/scp/scp_device.h"
#include "comm/scp/scp_device_block.h"
#include "comm/scp/scp_requests.h"
#include "tests/support/s7_pdu.h"

namespace testkit::scpx {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t kReceiveSeconds = 10;

// A request block with its header fields set by name.
struct Req {
  std::uint8_t b[scp::kBufferSize] = {};
  std::uint16_t length = scp::kHeaderSize;

  Req(std::uint8_t subsystem, std::uint8_t opcode) {
    b[scp::off::kHeaderLength] = scp::kHeaderSize;
    b[scp::off::kSubsystem] = subsystem;
    b[scp::off::kOpcode] = opcode;
    scp::Set16(b, scp::off::kOffset1, scp::kHeaderSize);
  }
  Req& Room(std::uint16_t room1) {
    scp::Set16(b, scp::off::kRoom1, room1);
    return *this;
  }
  Req& Data(const Bytes& d) {
    std::memcpy(b + scp::kHeaderSize, d.data(), d.size());
    scp::Set16(b, scp::off::kFillLength1, static_cast<std::uint16_t>(d.size()));
    length = static_cast<std::uint16_t>(scp::kHeaderSize + d.size());
    return *this;
  }
};

inline Req Fdl(std::uint16_t service) {
  Req r(scp::kSubsystemFdl, 0);
  scp::Set16(r.b, scp::off::kServiceCode, service);
  return r;
}
inline Req S7(std::uint8_t opcode, std::uint16_t connId) {
  Req r(scp::kSubsystemS7, opcode);
  scp::Set16(r.b, scp::off::kConnId, connId);
  return r;
}

// Connect data: TSAP 1 (A = 2) 01 00, a 6-byte part whose fourth byte is the
// station, TSAP 2 (C = 2) 01 and rack * 32 + slot.
inline Bytes ConnectData(std::uint8_t station, std::uint8_t rack, std::uint8_t slot) {
  Bytes d(14, 0);
  d[1] = 2;
  d[2] = 0x01;
  d[4] = 6;
  d[9] = station;
  d[11] = 2;
  d[12] = 0x01;
  d[13] = static_cast<std::uint8_t>(rack * 32 + slot);
  return d;
}

using testkit::Pdu;

// Communication set-up with PDU size 240.
inline Bytes SetupPdu() {
  return Pdu(1, 0x0100, {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0}, {});
}
// System status list 0x0111: the order number.
inline Bytes OrderNumberPdu() {
  return Pdu(7, 0x0200, {0x00, 0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00},
             {0xFF, 0x09, 0x00, 0x04, 0x01, 0x11, 0x00, 0x01});
}
// 8 flag bytes from byte 4.
inline Bytes FlagReadPdu() {
  return Pdu(1, 0x0300,
             {0x04, 0x01, 0x12, 0x0A, 0x10, 0x02, 0x00, 0x08, 0x00, 0x00, 0x83, 0x00, 0x00, 0x20},
             {});
}

// Data block 1 from byte 0, count bytes.
inline Bytes DataBlockReadPdu(std::uint16_t count) {
  return Pdu(1, 0x0400,
             {0x04, 0x01, 0x12, 0x0A, 0x10, 0x02, static_cast<std::uint8_t>(count >> 8),
              static_cast<std::uint8_t>(count), 0x00, 0x01, 0x84, 0x00, 0x00, 0x00},
             {});
}

struct Answer {
  std::int32_t result = -1;
  std::uint16_t length = 0;
  Bytes b = Bytes(scp::kBufferSize, 0);
  std::uint16_t Response() const { return scp::Get16(b.data(), scp::off::kResponse); }
  std::uint16_t Fill1() const { return scp::Get16(b.data(), scp::off::kFillLength1); }
  Bytes Part1() const {
    const std::size_t n = std::min<std::size_t>(Fill1(), scp::kDataSize);
    return Bytes(b.begin() + scp::kHeaderSize,
                 b.begin() + scp::kHeaderSize + static_cast<std::ptrdiff_t>(n));
  }
};

inline std::int32_t Send(std::uint32_t dev, const Req& r) {
  return TRL_SCP_Send(dev, r.length, r.b);
}
inline Answer Receive(std::uint32_t dev) {
  Answer a;
  a.result = TRL_SCP_Receive(dev, kReceiveSeconds, &a.length, scp::kBufferSize, a.b.data());
  return a;
}
// Closes every SCP handle a test left open on the device, then its stack.
inline void CloseAll(std::uint32_t dev) {
  while (scp::Block(dev) != nullptr) TRL_SCP_close(dev);
  while (base::DeviceStack(dev) != nullptr) {
    if (comm::TRL_CloseDevice(dev) != 0) break;
  }
}

// A request and its answer; result -1 when the send failed.
inline Answer Ask(std::uint32_t dev, const Req& r) {
  if (Send(dev, r) != scp::kScpOk) return Answer{};
  return Receive(dev);
}

}  // namespace testkit::scpx
