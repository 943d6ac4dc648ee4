/*
 * Holds the common part of the board layers: checking and copying a message into a ring slot, and
 * tracking the connect state by events. A derived Send calls SlotLength first and CopyToSlot with
 * its result. CallBack changes the connect count under the device lock, then passes the event to
 * the layer above.
 */
#include "comm/layers/board_l2.h"

#include "base/device_table.h"
#include "base/trace.h"
#include "comm/layers/board_driver.h"

namespace comm {

namespace {
constexpr std::uint32_t kLevelEventTracer = 0x10;
}  // namespace

BoardL2::BoardL2(std::int32_t devNr, const char* tag, std::uint32_t module)
    : Layer(devNr), m_Tag(tag) {
  SetTraceModule(module);
  // One index, 0; SlotLength refuses others.
  m_IndexCount = 1;
}

trl::Result BoardL2::Close() {
  Stop();
  return trl::TRL40_SUCCESS;
}

void BoardL2::TraceRead(const void* data, std::int32_t length) {
  Dump(trace::kLevelEvent, "L2 In", data, length);
}

// The parameter length is the number of pieces, not of bytes; the result is the bytes.
std::int64_t BoardL2::SlotLength(std::int32_t index, const void* data, std::int32_t length,
                                 std::int64_t slotSize, const char* name) const {
  const std::int64_t total = PiecesLength(data, length);
  if (index != 0 || total < 0) return -1;
  if (total > slotSize) {
    Trace(trace::kLevelEvent, "Dev %d: %s::Send of %d bytes refused", m_DevNr, name,
          static_cast<int>(total));
    return -1;
  }
  return total;
}

// total must come from SlotLength for the same pieces, which proves that they fit the slot.
void BoardL2::CopyToSlot(const void* data, std::int32_t length, std::int64_t total,
                         std::uint8_t* slot) const {
  CopyPieces(data, length, slot);
  Dump(trace::kLevelEvent, "L2 Out", slot, static_cast<std::int32_t>(total));
}

trl::Result BoardL2::CallBack(std::int32_t index, std::int32_t event, void* data,
                              std::int32_t length) {
  if (Tracing(kLevelEventTracer)) TraceEvent(m_Tag, index, event);
  switch (event) {
    case eConnectOK:
    case eConnectReq: {
      // The guard ends with the case block, so it is not held by this call when the event goes up.
      base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
      ++m_Connect[0];
      m_BoardState = kStateConnected;
      break;
    }
    case eReadOK:
      TraceRead(data, length);
      break;
    case eClosedOK:
    case eClosedError:
    case eConnectError:
    case eWriteError:
    case eReadError: {
      // Disconnect is virtual and takes the device lock again in CifL2, so the lock must be
      // re-entrant. Each call lowers the count by one: a count of 3 takes three calls, and the
      // last closes the board. At 0 nothing is closed, but the event still goes up.
      base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
      while (m_Connect[0] > 0) Disconnect(0);
      break;
    }
    default:
      break;
  }
  return pUp != nullptr ? pUp->CallBack(index, event, data, length) : 0;
}

}  // namespace comm
