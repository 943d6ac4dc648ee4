// Diagnosis information of a logical device (bus parameters, life list and
// one identification text per station) collected through the DLL's own SCP
// exports. Called by the SCP_GetInfo and SCP_Diagnose exports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scp {

inline constexpr std::size_t kInfoBlockSize = 4255;
inline constexpr std::size_t kInfoStatusOffset = 0;
inline constexpr std::size_t kInfoBusParasOffset = 128;
inline constexpr std::size_t kInfoBusParasSize = 31;
inline constexpr std::size_t kInfoTextsOffset = 159;
inline constexpr std::size_t kInfoTextSize = 32;
inline constexpr std::size_t kInfoStations = 128;

// Station status bytes of the life list.
inline constexpr std::uint8_t kStationPassive = 0x00;
inline constexpr std::uint8_t kStationNone = 0x10;
inline constexpr std::uint8_t kStationReady = 0x20;
inline constexpr std::uint8_t kStationActive = 0x30;

// Answers of a PDU exchange that carry another request's reference are
// skipped, but no more than this many: a peer must not keep us reading.
inline constexpr int kMaxForeignAnswers = 8;

// The SCP calls the collection makes: the DLL's exports, or a test's.
struct ScpCalls {
  std::int32_t (*open)(const char* deviceName);
  std::int32_t (*send)(std::int32_t handle, std::uint16_t length, const void* block);
  std::int32_t (*receive)(std::int32_t handle, std::uint16_t timeout, std::uint16_t* length,
                          std::uint16_t size, void* buffer);
  std::int32_t (*close)(std::int32_t handle);
  std::int32_t (*getErrno)();
  std::uint16_t (*stationTimeout)();  // seconds
  void (*sleepMs)(std::uint32_t ms);  // null: the calling thread sleeps
};

// Fills the 4,255-byte block; 0, the error number of a failed open or of a
// failed send or receive, or the length (at most 80) of an answer without
// data.
std::int32_t GetInfo(const ScpCalls& calls, const char* deviceName, const char* ownText,
                     std::int32_t level, std::uint8_t* info);
// GetInfo at level 2, written to the trace.
std::int32_t Diagnose(const ScpCalls& calls, const char* ownText, const char* deviceName);

}  // namespace scp
