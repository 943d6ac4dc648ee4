// The OPC server's configuration records held by the configuration program:
// one record per device and PLC connection, one monitor record per device,
// and the server-wide settings. Plain records, compared and copied whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace config {

inline constexpr int kOpcPlcsPerDevice = 127;
inline constexpr std::size_t kOpcNameSize = 32;
inline constexpr std::size_t kOpcPathSize = 260;

// No padding the compiler adds: the reserved bytes fill the gaps, so that a
// whole-record comparison compares only what the fields hold.
struct OpcConnRecord {
  char Name[kOpcNameSize];
  char PrimaryPLC[kOpcNameSize];
  std::uint8_t Primary;
  std::uint8_t reserved1[3];
  std::int32_t RackNr;
  std::int32_t SlotNr;
  std::int32_t MaxCacheAge;
  std::int32_t MaxReadReqGap;
  std::int32_t TimeSYNC;
  char ProjectPath[kOpcPathSize];
  char ProjectProgram[kOpcPathSize];
  char AliasFile[kOpcPathSize];
  std::uint8_t New;      // created since the file was read
  std::uint8_t Deleted;  // to be removed from the file
  std::uint8_t Stored;   // present in the file
  std::uint8_t reserved2;
};

struct OpcDeviceMonitor {
  std::uint8_t ScanBus;
  std::uint8_t MonOn;
  std::uint8_t reserved[2];
  std::int32_t MonReconnectTimeout;
};

struct OpcSettings {
  std::uint8_t CreateItemsFromSyntax;
  std::uint8_t ProvideDefaultItems;
  std::uint8_t AllowChangeOpState;
  std::uint8_t OldArraySymbolSyntax;
  std::int32_t NamespaceDelimiter;
  std::int32_t DotReplacement;
  std::int32_t HTTPPort;
  // The three passwords hold only what the OPC utility's encoders return.
  char AdministratorPassword[kOpcPathSize];
  char OperatorPassword[kOpcPathSize];
  std::int32_t TunnelIPPort;
  char TunnelUserName[kOpcPathSize];
  char TunnelPassword[kOpcPathSize];
  std::uint8_t UseSecondIdentity;
  std::uint8_t ProvideSystemItems;
  char AliasFile[kOpcPathSize];
  char ServerURL[kOpcPathSize];
  char TraceError[kOpcNameSize];
  char TraceWarning[kOpcNameSize];
  char TraceInfo[kOpcNameSize];
  char TraceDebug[kOpcNameSize];
  std::uint8_t TraceFileEnable;
  char TraceFileName[kOpcPathSize];
  std::uint8_t reserved;
  std::uint32_t TraceFileMaxSize;
  std::uint32_t TraceFileMaxBackups;
};
static_assert(std::has_unique_object_representations_v<OpcConnRecord>);
static_assert(std::has_unique_object_representations_v<OpcDeviceMonitor>);
static_assert(std::has_unique_object_representations_v<OpcSettings>);

}  // namespace config
