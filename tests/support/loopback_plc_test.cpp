#include "tests/support/loopback_plc_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/device_table.h"
#include "comm/devices/devices.h"
#include "params/param_store.h"
#include "tests/support/plc_on_loopback.h"

namespace testkit {

using namespace loopbackplc;

namespace {
constexpr std::int32_t kEntryTimeout = 30000;
constexpr std::uint16_t kIsoTcpPort = 102;
}  // namespace

void LoopbackPlcTest::SetUp() {
  storetest::StoreTest::SetUp();
  plc::PlcConfig config;
  config.rack = kRack;
  config.slot = kSlot;
  config.orderNumber = "6ES7 315-2EH14-0AB0";
  LoopbackPlc started = StartPlcOnRandomLoopback(config);
  m_Plc = std::move(started.plc);
  m_Address = started.address;
  m_Port = started.port;
  ASSERT_NE(m_Plc, nullptr) << "no free loopback address and port";
  std::vector<std::uint8_t> flags(kFlagBytes);
  // Each flag byte differs, so a read from the wrong offset shows: MB4 holds 0x44.
  for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = static_cast<std::uint8_t>(kFirstFlag + i);
  m_Plc->SetArea(plc::kAreaFlags, 0, flags);
}

void LoopbackPlcTest::TearDown() {
  for (std::uint32_t devNr : m_Devices) {
    while (base::DeviceStack(devNr) != nullptr) {
      // A device may take several closes until its stack is gone; a failing close ends the loop,
      // which would otherwise spin.
      if (comm::TRL_CloseDevice(devNr) != 0) break;
    }
  }
  m_Devices.clear();
  m_Plc.reset();
  storetest::StoreTest::TearDown();
}

params::S7_TCPIP_PARAS LoopbackPlcTest::PlcBlock() const {
  params::S7_TCPIP_PARAS block{};
  for (auto& c : block.Conn) {
    c.lTimeOut = kEntryTimeout;
    c.PortNr = kIsoTcpPort;
  }
  block.Conn[0].lTimeOut = kJobTimeout;
  block.Conn[0].wPlcNr = kPlcNr;
  block.Conn[0].bRemRackNr = kRack;
  block.Conn[0].bRemSlotNr = kSlot;
  // Replaces port 102, set in the loop above, by the PLC's random port.
  Aim(block.Conn[0], m_Port);
  return block;
}

void LoopbackPlcTest::Aim(params::S7TcpipConnEntry& entry, std::uint16_t port) const {
  // Copies no terminator when the address fills the field, so the entry's last byte must already
  // be zero, as in PlcBlock.
  std::strncpy(entry.Address, m_Address.c_str(), sizeof entry.Address - 1);
  entry.Flags = params::kEthFlagUsePort;
  entry.PortNr = port;
}

void LoopbackPlcTest::Configure(std::uint32_t devNr, const params::S7_TCPIP_PARAS& block) {
  if (std::find(m_Devices.begin(), m_Devices.end(), devNr) == m_Devices.end()) {
    m_Devices.push_back(devNr);
  }
  ASSERT_EQ(TRL_SetParas(static_cast<std::int32_t>(devNr), kS7TcpipMemory, &block, sizeof block), 0u);
  ASSERT_EQ(TRL_SetDevType(static_cast<std::int32_t>(devNr), kTcpipDevType), 0u);
}

}  // namespace testkit
