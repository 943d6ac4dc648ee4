// The 32-bit results of the communication library, its parameter store and
// its protocol layers: 0 success, 1..0xFFFF not a failure (pending, counts),
// 0xFFF00000 + (layer << 16) + n a failure detected by that layer.
#pragma once

#include <cstdint>

namespace trl {

using Result = std::uint32_t;

// A failure of layer l (0 the library itself, 1..5 a protocol layer) numbered n.
constexpr Result LayerFailure(unsigned layer, unsigned n) {
  return 0xFFF00000u + (layer << 16) + n;
}

// A caller treats a result as a failure when any of the bits 0xFFFF0000 is set.
constexpr bool Failed(Result r) { return (r & 0xFFFF0000u) != 0; }
constexpr bool Succeeded(Result r) { return !Failed(r); }

// Layer 0: the library, the store and device management.
inline constexpr Result TRL40_SUCCESS = 0x00000000;
inline constexpr Result TRL40_FUNC_NOT_IMPLEMENTED = 0xFFF00000;
inline constexpr Result TRL_ERR_BAD_PARAM = 0xFFF00001;
inline constexpr Result TRL_ERR_BAD_DEVNR = 0xFFF00002;
inline constexpr Result TRL_ERR_SLAVE_STATE = 0xFFF00003;
inline constexpr Result TRL_ERR_BAD_PARATYPE = 0xFFF00004;
inline constexpr Result TRL_ERR_NO_MEMORY = 0xFFF00005;
inline constexpr Result TRL_ERR_DEVICE_OPEN = 0xFFF00006;
inline constexpr Result TRL_ERR_DEVICE_NOT_OPEN = 0xFFF00007;
inline constexpr Result TRL_ERR_JOB_FINISHED = 0xFFF00008;
inline constexpr Result TRL_ERR_NO_LOWER_LAYER = 0xFFF0000A;
inline constexpr Result TRL_ERR_NOT_INITIALISED = 0xFFF0000B;
inline constexpr Result TRL_ERR_NO_INDEX = 0xFFF0000C;
inline constexpr Result TRL_ERR_NO_DEVICE = 0xFFF0000D;
inline constexpr Result TRL_ERR_BOARD = 0xFFF0000E;
inline constexpr Result TRL_ERR_XML_READ = 0xFFF0000F;
inline constexpr Result TRL_ERR_XML_WRITE = 0xFFF00010;
inline constexpr Result TRL_ERR_NOTIFICATION_SET = 0xFFF00018;
inline constexpr Result JOB_ALREADY_DELETED = 0xFFF0001A;

// Layer 1.
inline constexpr Result TRL_ERR_L1_LINE = 0xFFF1000C;

// Layer 2.
inline constexpr Result TRL_ERR_L2_LOGIN_BASE = 0xFFF20000;  // + the PRO adapter's login error number
inline constexpr Result TRL_ERR_L2_STATION = 0xFFF20001;
inline constexpr Result TRL_ERR_L2_FDL = 0xFFF20006;
inline constexpr Result TRL40_ERROR_ADAPTER_REMOVED = 0xFFF20008;
inline constexpr Result TRL_ERR_LINE_REMOVED = 0xFFF20009;

// Layer 3.
inline constexpr Result TRL_ERR_L3_COMMAND = 0xFFF30000;
inline constexpr Result TRL_ERR_L3_BUSPARAS = 0xFFF30001;
inline constexpr Result TRL_ERR_L3_SETUP = 0xFFF30002;
inline constexpr Result TRL40_ERROR_NO_RESOURCES = 0xFFF30003;
inline constexpr Result TRL_ERR_L3_LOGIN = 0xFFF30004;
inline constexpr Result TRL40_ERROR_ADAPTER_NOT_FOUND = 0xFFF30005;
inline constexpr Result TRL_ERR_DRIVER_MISSING = 0xFFF30006;

// Layer 4.
inline constexpr Result TRL_ERR_L4 = 0xFFF40000;

// Layer 5.
inline constexpr Result TRL_ERR_NO_JOB = 0xFFF50000;
inline constexpr Result TRL40_NOT_CONNECTED = 0xFFF50002;
inline constexpr Result TRL40_CONNECTION_CLOSED = 0xFFF50003;
inline constexpr Result TRL40_TIMEOUT = 0xFFF50004;
inline constexpr Result TRL40_DISCONNECT_REQUEST = 0xFFF5001B;
inline constexpr Result TRL_ERR_CONNECT_FAILED = 0xFFF5001C;

// The error word of the local direct-PLC answer, the one failure value
// outside the scheme above.
inline constexpr Result TRL_DIRECT_PLC_LOCAL_ERROR = 0xFFFF0011;

// Not a code but a mask: a result r with (r & DIRECT_L2_ERROR) ==
// DIRECT_L2_ERROR carries the status byte an FDL partner returned in its low
// byte.
inline constexpr Result DIRECT_L2_ERROR = 0xFFF21000;

constexpr bool IsDirectL2Error(Result r) { return (r & DIRECT_L2_ERROR) == DIRECT_L2_ERROR; }
constexpr std::uint8_t DirectL2Status(Result r) { return static_cast<std::uint8_t>(r & 0xFF); }
constexpr Result MakeDirectL2Error(std::uint8_t status) { return DIRECT_L2_ERROR + status; }

// The name of a code of the table above ("TRL40_TIMEOUT"), for traces and
// messages; nullptr for a value that has no name.
const char* ResultName(Result r);

}  // namespace trl
