/*
 * Runs the data window of the board layers: ring telegrams are put into slots and sent while there
 * is room, answers are matched to their slot by tag, and telegrams a station had no resources for
 * are sent again up to a limit. A derived class fills, sends and reads back the slots through
 * BuildData, SendSlot and SentData. SendL4Buff does the sending and gets a new chance on the tick.
 * The window and the resend counters rely on the device lock, which Tick and the read-outs take
 * themselves and the protected helpers expect to be held.
 */
#include "comm/layers/fdl_board.h"

#include "base/device_table.h"
#include "base/trace.h"
#include "base/clock.h"
#include "comm/layers/s7pg.h"

namespace comm {

namespace {
constexpr std::uint8_t kCR = 0xE0;
}  // namespace

FdlBoard::FdlBoard(std::int32_t devNr, std::int32_t dataSlots, std::int32_t window,
                   std::uint32_t traceModule, const FdlTraceNames& names)
    : FdlFamily(devNr, kSapCount, traceModule, names), m_Window(dataSlots, window) {}

std::int32_t FdlBoard::Outstanding() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_Window.Outstanding();
}

std::int32_t FdlBoard::Head() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_Window.Head();
}

std::int32_t FdlBoard::Tail() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_Window.Tail();
}

void FdlBoard::ResetWindow() {
  m_Window.Reset();
  m_Resends.fill(0);
}

// The index must be a valid connection. Its resend count is cleared too, or the next connection
// there would start part-way to the limit.
void FdlBoard::ReleaseIndex(std::int32_t index) {
  m_Window.FreeOwner(index);
  m_Resends[static_cast<std::size_t>(index)] = 0;
}

void FdlBoard::DrainOnChance() {
  if (pDown != nullptr && m_InitAdapter > 0 && m_RingCount > 0 && m_Window.HasRoom())
    SendL4Buff();
}

trl::Result FdlBoard::GetAdapterInfo(void*, std::int32_t*) {
  return trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

trl::Result FdlBoard::FuncSRD(std::int32_t, void*, std::int32_t) {
  return trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

trl::Result FdlBoard::ActivateSAP(std::int32_t, std::int32_t sap, void*) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return SendSapActivate(static_cast<std::uint8_t>(sap));
}

trl::Result FdlBoard::DeactivateSAP(std::int32_t, std::int32_t sap) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return RequestSapDeactivate(static_cast<std::uint8_t>(sap));
}

trl::Result FdlBoard::PassiveSlaveOnly(std::int32_t station) const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  // The range is tested before the lookup, so a station outside the list gets the same error as
  // one that is not passive.
  if (station < 0 || station >= kStations ||
      m_LifeList[static_cast<std::size_t>(station)] != kStationPassive)
    return trl::TRL_ERR_SLAVE_STATE;
  return trl::TRL40_SUCCESS;
}

trl::Result FdlBoard::ReadSlaveDiagnosis(std::int32_t station, void* data) {
  const trl::Result r = PassiveSlaveOnly(station);
  return trl::Failed(r) ? r : FdlFamily::ReadSlaveDiagnosis(station, data);
}

trl::Result FdlBoard::SetSlaveAddress(std::int32_t station, void* data) {
  const trl::Result r = PassiveSlaveOnly(station);
  return trl::Failed(r) ? r : FdlFamily::SetSlaveAddress(station, data);
}

trl::Result FdlBoard::MasterConnect(std::int32_t index) {
  return FixedMasterConnect(index, kFirstMasterSap);
}

void FdlBoard::OnSapInUse(std::int32_t entry, std::uint8_t sap) {
  ReplaceSapInUse(entry, sap, kLastMasterSap);
}

trl::Result FdlBoard::SendL4Buff() {
  trl::Result sent = 0;
  while (m_Window.HasRoom()) {
    const RingEntry* next = NextTelegram();
    if (next == nullptr) break;
    const RingEntry& e = *next;
    const std::int32_t slot = m_Window.Take(e.index);
    BuildData(slot, m_Conn[static_cast<std::size_t>(e.index)], e);
    if (trl::Failed(SendSlot(slot))) {
      Trace(trace::kLevelEvent, "Dev %d: Layer 2 took no telegram for Index %d, kept", m_DevNr,
            e.index);
      // Undoes Take and NextTelegram for the refused telegram. The loop must then end, or it would
      // fetch the same telegram again.
      m_Window.Untake(slot);
      UnsendTelegram();
      break;
    }
    // Counts the user bytes of accepted telegrams only: 20 and 30 sent and a third refused gives
    // 50.
    sent += static_cast<trl::Result>(e.length);
  }
  return sent;
}

void FdlBoard::Tick(bool flag) {
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    const std::uint32_t now = base::GetMilliSecs();
    for (std::int32_t i = 0; i < kIndexCount; ++i) {
      FdlConnEntry& c = m_Conn[static_cast<std::size_t>(i)];
      // The unsigned difference stays right when the clock wraps: crTime 0xFFFFFFF0 and now 0x54
      // are 100 ms apart, so the CR is due.
      if (c.repeat == 0 || now - c.crTime < kCrRepeatMs) continue;
      Trace(trace::kLevelEvent, "Dev %d: Sending CR again for Index %d", m_DevNr, i);
      c.crTime = now;
      // The repeat flag stays until an answer of the CR clears it.
      SendSlot(c.frameSlot);
    }
    DrainOnChance();
  }
  // Stands outside the inner block, so the lock taken there is released before the tick is passed
  // on.
  Layer::Tick(flag);
}

std::int32_t FdlBoard::MatchAnswer(std::uint32_t tag, std::int32_t bytes) {
  const std::int32_t tail = m_Window.Tail();
  const std::int32_t found = m_Window.Answer(tag);
  if (found < 0) {
    Trace(trace::kLevelEvent, "Dev %d: Message number failed for Index %d, got %X expected %X",
          m_DevNr, m_Window.Owner(tail), tag, m_Window.Tag(tail));
    return -1;
  }
  // An answer out of order is only traced: with tail 3 and a match in slot 5, 5 is returned and
  // handled as usual.
  if (found != tail) {
    Trace(trace::kLevelEvent,
          "Dev %d: oops packets are out of order, expected index: %d, found index: %d", m_DevNr,
          tail, found);
  }
  Trace(trace::kLevelDetail,
        "Dev %d: Message number %X ok for Index %d, got packet with %d bytes, Head %d, Tail %d",
        m_DevNr, tag, m_Window.Owner(found), bytes, m_Window.Head(), tail);
  return found;
}

bool FdlBoard::NoResource(std::int32_t index, std::int32_t slot) {
  const std::span<const std::uint8_t> sent = SentData(slot);
  if (!sent.empty() && sent[0] == kCR) {
    OnCrResend(index);
    return RepeatConnectRequest(index, slot);
  }
  // Telegrams other than a CR are sent again at once, but not for ever.
  if (++m_Resends[static_cast<std::size_t>(index)] > kResendLimit) {
    // Reached on the 201st such answer in a row, after 200 resends; false tells the caller that
    // the slot no longer waits.
    Trace(trace::kLevelEvent, "Dev %d: Processing Disconnect for Index %d", m_DevNr, index);
    Disconnect(index);
    return false;
  }
  Trace(trace::kLevelEvent, "Dev %d: Resending message for Index %d", m_DevNr, index);
  SendSlot(slot);
  return true;
}

bool FdlBoard::BoardEnded(std::int32_t index, std::int32_t event, void* data, std::int32_t length,
                          trl::Result* result) {
  switch (event) {
    case eWriteError:
    case eReadError:
      // Layer 2 lost the board once it was open: every connection over it
      // is gone, as when the link is lost.
      if (m_Connect[0] > 0) {
        // A read or write error of an open board goes up as eClosedError for index -1. If the
        // board was not open, the event keeps its own type and index below.
        ResetOnLoss();
        *result = Up(-1, eClosedError, data, length);
        return true;
      }
      [[fallthrough]];
    case eClosedOK:
    case eConnectError:
      while (m_Connect[0] > 0) ExitAdapter();
      // Follows the loop above, which ends only once ExitAdapter has brought m_Connect[0] to 0;
      // whatever count is left is dropped here.
      m_InitAdapter = 0;
      *result = Up(index, event, data, length);
      return true;
    case eClosedError:
      ResetOnLoss();
      *result = Up(-1, event, data, length);
      return true;
    default:
      return false;
  }
}

}  // namespace comm
