// The fixture of the tests that open type-33 devices against the stand-in
// PLC: a started store, and the PLC (an S7-315 at rack 0, slot 2, flags
// MB0..31 = 0x40..0x5F) on a loopback address and port of the test's own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "params/ethernet_blocks.h"
#include "standins/plc/plc_standin.h"
#include "tests/support/store_fixture.h"

namespace testkit {

// What the PLC is and how the devices reach it.
namespace loopbackplc {
inline constexpr std::int32_t kTcpipDevType = 33;
inline constexpr std::int32_t kS7TcpipMemory = params::kS7Tcpip | params::kInMemoryBit;
inline constexpr std::int32_t kPlcNr = 2;
inline constexpr std::int32_t kRack = 0;
inline constexpr std::int32_t kSlot = 2;
inline constexpr std::int32_t kJobTimeout = 5000;  // ms, of the PLC's connection entry
inline constexpr std::int32_t kFlagBytes = 32;
inline constexpr std::uint8_t kFirstFlag = 0x40;
}  // namespace loopbackplc

class LoopbackPlcTest : public storetest::StoreTest {
 protected:
  // The store, then the PLC listening with its flags set.
  void SetUp() override;
  // Closes every device Configure set up, stops the PLC, ends the store.
  void TearDown() override;

  // An S7_TCPIP block whose every entry has a time-out of 30 s and port
  // 102; entry 0 is the PLC as station kPlcNr with kJobTimeout.
  params::S7_TCPIP_PARAS PlcBlock() const;
  // Aims a connection entry at the PLC's address and at port.
  void Aim(params::S7TcpipConnEntry& entry, std::uint16_t port) const;
  // Puts the block into the device's parameters in memory and makes it a
  // type-33 device.
  void Configure(std::uint32_t devNr, const params::S7_TCPIP_PARAS& block);

  std::string m_Address;
  std::unique_ptr<plc::PlcStandin> m_Plc;
  std::uint16_t m_Port = 0;

 private:
  std::vector<std::uint32_t> m_Devices;
};

}  // namespace testkit
