// Starts the stand-in PLC on a loopback address and port of the test's own,
// so that tests running side by side never meet on one listener.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "standins/plc/plc_standin.h"

namespace testkit {

struct LoopbackPlc {
  std::unique_ptr<plc::PlcStandin> plc;  // null when no address and port could be had
  std::string address;                   // dotted, 127.x.y.z
  std::uint16_t port = 0;
};

// Tries random 127.x.y.z addresses and ports 20000-59999 (address and port
// of config are replaced) until one listens, at most 20 times.
LoopbackPlc StartPlcOnRandomLoopback(plc::PlcConfig config);
// The same on a fixed port (for one that the code under test cannot be told
// otherwise, such as 102): only the address is random.
LoopbackPlc StartPlcOnRandomLoopback(plc::PlcConfig config, std::uint16_t port);

// A PLC that reads 1 KB every pauseMs through a 4 KB receive window, for
// a sender that must wait for room.
LoopbackPlc StartSlowlyReadingPlc(int rack, int slot, int pauseMs);

// Loopback's socket buffers take megabytes: made small (4 KB) on this
// process's connections to address and port, a peer that does not read
// fills a layer's send ring after a few messages. Returns how many sockets
// it changed (-1 where a test cannot reach them).
int ShrinkSendBuffers(const std::string& address, std::uint16_t port);

}  // namespace testkit
