// What the classic adapter panels' tests share: the two device types, each
// control's id in either panel and the type's block in an entry.
#pragma once

#include <cstdint>

#include "config/model/device_entry.h"
#include "config/panels/wdlg_zv.h"
#include "config/panels/wdlg_zv50.h"
#include "params/adapter_blocks.h"
#include "tests/config/panel_table_fixture.h"

namespace classictest {

using config::wDlgZV;
using config::wDlgZV50;

inline constexpr std::int32_t kZv = wDlgZV::kDeviceType;
inline constexpr std::int32_t kZv50 = wDlgZV50::kDeviceType;
inline constexpr std::uint32_t kAutoBit = 0x100;
inline constexpr std::uint32_t kAdvancedPpiBit = 0x2;
inline constexpr std::uint32_t kTsInetBit = 4;

inline params::S7_ZV_PARAS& Block(config::DeviceEntry& e, std::int32_t type) {
  return type == kZv ? e.block2 : e.block17;
}
inline params::BusHead& Bus(config::DeviceEntry& e, std::int32_t type) { return Block(e, type).Bus; }

// The ids of one control in either panel.
struct Ids {
  int zv, zv50;
  int Of(std::int32_t type) const { return type == kZv ? zv : zv50; }
};
inline constexpr Ids kAddress{wDlgZV::ID_IP_ADDRESS, wDlgZV50::ID_IP_ADDRESS};
inline constexpr Ids kFlash{wDlgZV::ID_FLASH_PARAS, wDlgZV50::ID_FLASH_PARAS};
inline constexpr Ids kTsInet{wDlgZV::ID_TS_INET, wDlgZV50::ID_TS_INET};
inline constexpr Ids kTsPortLabel{wDlgZV::ID_TS_INET_PORT_LABEL, wDlgZV50::ID_TS_INET_PORT_LABEL};
inline constexpr Ids kTsPort{wDlgZV::ID_TS_INET_PORT, wDlgZV50::ID_TS_INET_PORT};
inline constexpr Ids kPgAdr{wDlgZV::ID_PG_ADR, wDlgZV50::ID_PG_ADR};
inline constexpr Ids kTimeout{wDlgZV::ID_TIMEOUT, wDlgZV50::ID_TIMEOUT};
inline constexpr Ids kBaudLabel{wDlgZV::ID_BAUD_LABEL, wDlgZV50::ID_BAUD_LABEL};
inline constexpr Ids kBaud{wDlgZV::ID_BAUD, wDlgZV50::ID_BAUD};
inline constexpr Ids kHsa{wDlgZV::ID_HSA, wDlgZV50::ID_HSA};
inline constexpr Ids kProfile{wDlgZV::ID_PROFILE, wDlgZV50::ID_PROFILE};
inline constexpr Ids kAdvancedPpi{wDlgZV::ID_ADVANCED_PPI, wDlgZV50::ID_ADVANCED_PPI};
inline constexpr Ids kBusPara{wDlgZV::ID_BUS_PARA, wDlgZV50::ID_BUS_PARA};
inline constexpr Ids kConn{wDlgZV::ID_CONN, wDlgZV50::ID_CONN};
inline constexpr Ids kProperties{wDlgZV::ID_PROPERTIES, wDlgZV50::ID_PROPERTIES};
inline constexpr Ids kSearch{wDlgZV::ID_SEARCH, wDlgZV50::ID_SEARCH};
inline constexpr Ids kNotebook{wDlgZV::ID_NOTEBOOK, wDlgZV50::ID_NOTEBOOK};
inline constexpr Ids kPage{wDlgZV::ID_PAGE, wDlgZV50::ID_PAGE};

// The held timing of the rows' hand-made blocks (HandTiming, ZeroTiming)
// comes from the panel table's fixture.
using configtest::HandTiming;
using configtest::ZeroTiming;

}  // namespace classictest
