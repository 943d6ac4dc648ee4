/* The control device of the Softing board relay (softing_relay.c), shared by
 * the relay and the simulated board that serves it under Windows: its name,
 * its requests and the head of its messages. */
#pragma once

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdint.h>
#endif

#define ZUV_RELAY_CONTROL_PATH "\\\\.\\ZuvSoftingRelay"
#define ZUV_RELAY_SERVICE_NAME L"ZuvSoftingRelay"
/* Buffered requests of an unknown device type, any access. */
#define ZUV_RELAY_IOCTL(function) ((0x22u << 16) | ((function) << 2))
/* The next message of a device file: {u32 board, u32 connection, packet}. */
#define ZUV_RELAY_NEXT ZUV_RELAY_IOCTL(0x801u)
/* A packet for a connection: {u32 connection, packet}. */
#define ZUV_RELAY_ANSWER ZUV_RELAY_IOCTL(0x802u)
/* The board this handle serves, with its first answers (ZuvRelayServe). */
#define ZUV_RELAY_SERVE ZUV_RELAY_IOCTL(0x803u)
#define ZUV_RELAY_HEAD 8
/* The packet kind of a closed handle. */
#define ZUV_RELAY_CLOSED 'Z'
/* The packet kind of a handle's first read: it is the handle that reads
 * (wine gives a driver no access rights of an open). */
#define ZUV_RELAY_READER 'R'

typedef struct ZuvRelayServe {
  uint32_t board;
  uint32_t pendingControl; /* control requests pending until the board's 'C' */
  int32_t busyWrites;      /* writes refused as busy first; -1: every write */
  uint32_t pendingWrites;  /* writes pending until the board's 'W' */
} ZuvRelayServe;

#ifdef __cplusplus
namespace softingrelay {
constexpr std::uint32_t kNext = ZUV_RELAY_NEXT;
constexpr std::uint32_t kAnswer = ZUV_RELAY_ANSWER;
constexpr std::uint32_t kServe = ZUV_RELAY_SERVE;
constexpr std::size_t kHead = ZUV_RELAY_HEAD;
constexpr std::uint8_t kClosed = ZUV_RELAY_CLOSED;
constexpr std::uint8_t kReader = ZUV_RELAY_READER;
}  // namespace softingrelay
#endif
