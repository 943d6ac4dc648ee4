// The SCP error numbers: the value SCP_get_errno gives after an export. One
// constant each, and above it the exports that set it and what it means;
// the pages' tables of these numbers are checked against these lines
// (tests/scripts/docs_tables_check.sh). A failing open of the device stack
// also leaves a kernel result here: the low 16 bits of a 0xFFF2nnnn result,
// any other failing result unchanged.
#pragma once

#include <cstdint>

namespace scp {

// SCP_open, SCP_close, SCP_send, SCP_receive, SetSinecHWndMsg, SetSinecHWnd:
// success.
inline constexpr std::int32_t kScpOk = 0;
// SCP_send, SCP_receive, SetSinecHWndMsg, SetSinecHWnd: the handle's slot has
// no device block (the device is not open).
inline constexpr std::int32_t kScpErrNoDeviceBlock = 257;
// SCP_close, SetSinecHWndMsg, SetSinecHWnd: invalid handle.
inline constexpr std::int32_t kScpErrBadHandle = 516;
// SCP_open: opening the device failed: an interface type the library does
// not open, no valid station, no free slot or sub-handle, the device stack
// not opened, or the kernel's time-out.
inline constexpr std::int32_t kScpErrOpenFailed = 784;
// SCP_open: the properties library found no record (no logical device of
// that name).
inline constexpr std::int32_t kScpErrNoRecord = 786;
// SCP_send: all request buffers of the handle are in use.
inline constexpr std::int32_t kScpErrNoBuffer = 823;
// SCP_receive: an answer was signalled but none was ready.
inline constexpr std::int32_t kScpErrNoAnswerReady = 896;
// SCP_open, SCP_openW: the properties library or one of its entry points is
// missing. SCP_send: the request refused.
inline constexpr std::int32_t kScpErrRefused = 898;

}  // namespace scp
