/*
 * Carries connections and telegrams of one device between the layer above, reached through Up, and
 * the FDL layer below, reached through pDown. Connect picks a master or slave path from the cached
 * lifelist and mostly answers kPending; the confirm handlers OnLifeList, OnSapActivateConfirm and
 * OnSapDeactivateConfirm later resume the waiting indices and raise their events. Send puts
 * telegrams into a ring, NextTelegram takes them out again, and DataStatus and CheckAnswer turn
 * the confirmations into events. The connection table, SAP table, ring and retry counters are
 * shared state under the device lock. The board must be up, with m_InitAdapter above zero, before
 * Send or GetLifeList does any work.
 */
#include "comm/layers/fdl_family.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/bus_timing.h"
#include "base/byte_order.h"
#include "base/device_table.h"
#include "base/rate_codes.h"
#include "base/trace.h"
#include "base/clock.h"
#include "comm/layers/s7pg.h"

namespace comm {

namespace {

// The first bytes of the layer-4 packets that the status rules tell apart.
constexpr std::uint8_t kCR = 0xE0;
constexpr std::uint8_t kDR = 0x80;
constexpr std::uint8_t kDC = 0xC0;
constexpr std::uint8_t kW = 0x57;
constexpr std::uint8_t kIdle = 0x56;
constexpr std::uint8_t kH = 0x48;

// FDL status bytes of a data confirmation.
constexpr std::uint8_t kStatusNoResource = 2;
constexpr std::uint8_t kStatusRefused = 3;
constexpr std::uint8_t kStatusOk = 9;
constexpr std::uint8_t kStatusNoStation = 17;
constexpr std::uint8_t kStatusSapInUse = 19;

// An idle time arrives as a count of these units; CheckAnswerSlave multiplies by it to hand up
// milliseconds.
constexpr std::uint32_t kIdleTimeUnitMs = 10;
constexpr std::uint32_t kNoDirectPLC = 0xFFFF0011;
// Reported by GetLifeList in the block it builds itself when kFlagNoSapTables is set and no
// request goes to the bus.
constexpr std::uint8_t kSyntheticHsa = 126;
constexpr std::uint32_t kLevelDump = trace::kLevelEvent;

}  // namespace

// Hands out the slot at the head without checking for room, so the caller must do that first.
// Answer takes head equal to tail as an empty window, so a slot has to stay free for its search to
// work.
std::int32_t FdlWindow::Take(std::int32_t owner) {
  const std::int32_t slot = m_Head;
  m_Owner[static_cast<std::size_t>(slot)] = owner;
  m_Answered[static_cast<std::size_t>(slot)] = false;
  m_Live[static_cast<std::size_t>(slot)] = true;
  m_Head = (m_Head + 1) % m_Slots;
  ++m_Outstanding;
  return slot;
}

// Searches from the oldest slot to the newest, so when two live slots carry the same tag the older
// one is answered first. The slot stays live and still counts as outstanding until Free; marking
// it answered keeps a second confirmation with that tag from matching it again. Returns -1 when
// nothing matches.
std::int32_t FdlWindow::Answer(std::uint32_t tag) {
  for (std::int32_t i = m_Tail; i != m_Head; i = (i + 1) % m_Slots) {
    const auto at = static_cast<std::size_t>(i);
    if (!m_Live[at] || m_Answered[at] || m_Tag[at] != tag) continue;
    m_Answered[at] = true;
    return i;
  }
  return -1;
}

// Slots may be freed in any order, but the tail moves only over dead ones. With slots 0, 1 and 2
// taken, Free(1) leaves the tail at 0; Free(0) then moves it past both to 2. A slot out of range
// or already free is ignored, so m_Outstanding cannot be counted down twice.
void FdlWindow::Free(std::int32_t slot) {
  if (slot < 0 || slot >= m_Slots || !m_Live[static_cast<std::size_t>(slot)]) return;
  m_Live[static_cast<std::size_t>(slot)] = false;
  m_Answered[static_cast<std::size_t>(slot)] = true;
  --m_Outstanding;
  while (m_Tail != m_Head && !m_Live[static_cast<std::size_t>(m_Tail)]) {
    m_Answered[static_cast<std::size_t>(m_Tail)] = false;
    m_Owner[static_cast<std::size_t>(m_Tail)] = -1;
    m_Tail = (m_Tail + 1) % m_Slots;
  }
  // If the head had wrapped round onto the tail, the loop above did not run at all; with nothing
  // outstanding the window is empty wherever the tail stood.
  if (m_Outstanding == 0) m_Tail = m_Head;
}

// Walks the whole array, not tail to head, because Free moves the tail while the loop runs.
void FdlWindow::FreeOwner(std::int32_t owner) {
  for (std::int32_t i = 0; i < m_Slots; ++i)
    if (m_Live[static_cast<std::size_t>(i)] && m_Owner[static_cast<std::size_t>(i)] == owner)
      Free(i);
}

// Takes back a slot whose telegram did not go out. Only the newest slot can be withdrawn, since
// the head steps back by one; any other slot is left as it is and has to go through Free.
void FdlWindow::Untake(std::int32_t slot) {
  // Adding m_Slots keeps the remainder from going negative: with 8 slots and the head at 0, the
  // last slot is 7.
  const std::int32_t last = (m_Head + m_Slots - 1) % m_Slots;
  if (slot != last || !m_Live[static_cast<std::size_t>(slot)]) return;
  m_Live[static_cast<std::size_t>(slot)] = false;
  m_Answered[static_cast<std::size_t>(slot)] = false;
  m_Owner[static_cast<std::size_t>(slot)] = -1;
  m_Head = last;
  --m_Outstanding;
}

void FdlWindow::Reset() {
  m_Head = 0;
  m_Tail = 0;
  m_Outstanding = 0;
  m_Owner.fill(-1);
  m_Answered.fill(false);
  m_Live.fill(false);
}

// The SAP count is clamped because it bounds the loops over m_Sap; at least one entry exists even
// when the caller asks for none. The lifelist starts with all stations absent, so the first
// Connect has to ask the bus unless the profile lets it assume the station.
FdlFamily::FdlFamily(std::int32_t devNr, std::int32_t sapCount, std::uint32_t traceModule,
                     const FdlTraceNames& names)
    : Layer(devNr), m_Names(names), m_SapCount(std::clamp(sapCount, 1, kMaxSapCount)) {
  SetTraceModule(traceModule);
  m_IndexCount = 1;
  m_LifeList.fill(kNoStation);
}

// The cast only satisfies CallBack's signature; callers pass pointers to constant data and to
// local buffers, so the layer above must neither write to the data nor keep the pointer after it
// returns. Without a layer above, the event is dropped and 0 returned.
trl::Result FdlFamily::Up(std::int32_t index, std::int32_t event, const void* data,
                          std::int32_t length) {
  if (pUp == nullptr) return 0;
  return pUp->CallBack(index, event, const_cast<void*>(data), length);
}

// Reports the outcome of an adapter-wide function, which belongs to no connection and so goes up
// on index 0. The function code fills bytes 0 and 1, the result bytes 2 to 5, both little-endian.
void FdlFamily::UpResult(std::int32_t event, std::uint16_t func, trl::Result result) {
  std::uint8_t block[kResultBlockSize];
  bytes::StoreLE16(block, func);
  bytes::StoreLE32(block + 2, result);
  Up(0, event, block, kResultBlockSize);
}

// --- read-outs -------------------------------------------------------------------

FdlConnEntry FdlFamily::Conn(std::int32_t index) const {
  // The read-outs return copies made under the lock, so a caller never holds a reference into a
  // table that a confirmation may change. An index out of range yields a default entry, not an
  // error.
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return ValidIndex(index) ? m_Conn[static_cast<std::size_t>(index)] : FdlConnEntry{};
}

SapUse FdlFamily::Sap(std::int32_t entry) const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return entry >= 0 && entry < m_SapCount ? m_Sap[static_cast<std::size_t>(entry)] : SapUse{};
}

std::uint8_t FdlFamily::LifeListStatus(std::int32_t station) const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return station >= 0 && station < kStations ? m_LifeList[static_cast<std::size_t>(station)]
                                             : kNoStation;
}

std::int32_t FdlFamily::LLCounter() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_LLCounter;
}

bool FdlFamily::WaitsForLifeList(std::int32_t index) const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return ValidIndex(index) && m_boConnectIndex[static_cast<std::size_t>(index)];
}

std::int32_t FdlFamily::RingCount() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_RingCount;
}

// --- synchronous blocks ----------------------------------------------------------

trl::Result FdlFamily::GetDirectPLC(std::int32_t, void* answer) {
  if (answer == nullptr) return trl::TRL_ERR_BAD_PARAM;
  auto* out = static_cast<std::uint8_t*>(answer);
  // The whole block is cleared first, so the bytes that are not set below reach the caller as
  // zero.
  std::memset(out, 0, kDirectPLCBlockSize);
  bytes::StoreLE16(out, 8);
  bytes::StoreLE32(out + 2, kNoDirectPLC);
  return trl::TRL40_SUCCESS;
}

// Writes 37 bytes front to back through a moving cursor, so the order of the calls is the layout:
// the function code and a zero result fill bytes 0 to 5, hsa and ownAddress follow at 6 and 7, and
// tslot lands at 18. Adding or moving a call shifts everything behind it. The caller provides the
// room.
void FdlFamily::WriteBusParasBlock(std::uint8_t* out, std::uint8_t hsa, std::uint8_t ownAddress,
                                   std::uint32_t bitRate, std::uint16_t retries,
                                   std::uint16_t tslot, std::uint16_t tquiet, std::uint16_t tset,
                                   std::uint16_t minTsdr, std::uint16_t maxTsdr,
                                   std::uint32_t ttr, std::uint8_t gapFactor) {
  std::uint8_t* p = out;
  const auto u8 = [&p](std::uint8_t v) { *p++ = v; };
  const auto le16 = [&p](std::uint16_t v) {
    bytes::StoreLE16(p, v);
    p += 2;
  };
  const auto le32 = [&p](std::uint32_t v) {
    bytes::StoreLE32(p, v);
    p += 4;
  };
  le16(kFuncSetSlaveAddress);
  le32(0);
  u8(hsa);
  u8(ownAddress);
  le16(1);
  // The block carries a baud code, not the rate in bits per second.
  le16(static_cast<std::uint16_t>(bus::RateToFdlBaudCode(static_cast<std::int32_t>(bitRate))));
  le16(0);
  le16(retries);
  le16(255);
  le16(tslot);
  le16(tquiet);
  le16(tset);
  le16(minTsdr);
  le16(maxTsdr);
  le32(ttr);
  u8(gapFactor);
  le32(1);
}

trl::Result FdlFamily::SetMode(std::int32_t mode) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  m_Mode = mode;
  m_ModeSet = 1;
  return trl::TRL40_SUCCESS;
}

trl::Result FdlFamily::SetConnParas(std::int32_t index, std::int32_t station, std::int32_t rack,
                                    std::int32_t slot, std::int32_t, std::int32_t, std::intptr_t,
                                    std::int32_t) {
  if (!ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  FdlConnEntry& c = m_Conn[static_cast<std::size_t>(index)];
  // The cast keeps only the low byte, so 258 would look like station 2. That is why the range test
  // below looks at the uncast parameter and overrides what is stored here.
  c.station = static_cast<std::uint8_t>(station);
  c.rack = static_cast<std::uint8_t>(rack);
  c.slot = static_cast<std::uint8_t>(slot);
  // A station beyond the bus stays visible to Connect, which refuses it.
  if (station < 0 || station >= kStations) c.station = 0xFF;
  return trl::TRL40_SUCCESS;
}

// --- time-outs --------------------------------------------------------------------

void FdlFamily::TOF(std::int32_t index, std::int32_t kind) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (kind == eTOF_InitAdapter || kind == eTOF_ExitAdapter) {
    const bool init = kind == eTOF_InitAdapter;
    Trace(trace::kLevelEvent, "Dev %d: %s::TOF: Calling pDown->TOF( 0, %s )", m_DevNr,
          m_Names.tofName, init ? "eTOF_Connect" : "eTOF_Disconnect");
    if (pDown != nullptr) pDown->TOF(0, init ? eTOF_Connect : eTOF_Disconnect);
    ResetSapTable();
    ResetWindow();
    ResetRing();
    m_Connect[0] = 0;
    m_InitAdapter = 0;
  } else if ((kind == eTOF_Connect || kind == eTOF_Disconnect) && ValidIndex(index)) {
    m_boConnectIndex[static_cast<std::size_t>(index)] = false;
  }
}

// --- connect ------------------------------------------------------------------------

void FdlFamily::ClearConnectWait(std::int32_t index) {
  m_boConnectIndex[static_cast<std::size_t>(index)] = false;
  if (std::none_of(m_boConnectIndex.begin(), m_boConnectIndex.end(), [](bool b) { return b; }))
    m_LLCounter = 0;
}

// Decides by the station's entry in the cached lifelist. A passive station is connected as a slave
// and one in the ring as a master, while an absent one first needs a new lifelist. In that case
// the index is marked in m_boConnectIndex and OnLifeList calls this method again with the fresh
// list, so it must bear being run several times for one request.
trl::Result FdlFamily::Connect(std::int32_t index) {
  if (!ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  FdlConnEntry& c = m_Conn[static_cast<std::size_t>(index)];
  c.crRetries = 0;
  c.crTime = 0;
  c.repeat = 0;
  c.frameSlot = 0;
  // The connection before still names the SAP whose release it is waiting
  // for: that release's confirmation closes what holds the SAP, and the new
  // connect holds none yet (one that takes the SAP again waits for it).
  if (c.ssap != 0 && SapReleasing(c.ssap)) c.ssap = 0;
  if (c.station >= kStations) {
    Trace(trace::kLevelEvent, "Dev %d: L3 Connect: Returning TRL40_ERROR_NO_RESOURCES", m_DevNr);
    return trl::TRL40_ERROR_NO_RESOURCES;
  }
  // A reference, not a copy: the next line writes the assumed state back into the lifelist. The
  // station was checked against kStations above, so the access stays within the array.
  std::uint8_t& status = m_LifeList[c.station];
  // With profile 5 a station missing from the list is tried as a slave straight away, without a
  // lifelist request.
  if (BusConfig().profile == 5 && status == kNoStation) status = kStationPassive;
  switch (status) {
    case kStationPassive:
      Trace(trace::kLevelEvent, "Dev %d: Try to connect Slave with %d", m_DevNr, c.station);
      ClearConnectWait(index);
      return SlaveConnect(index);
    case kStationInRing:
      Trace(trace::kLevelEvent, "Dev %d: Try to connect Master with %d", m_DevNr, c.station);
      ClearConnectWait(index);
      return MasterConnect(index);
    case kNoStation:
      // A request is already on its way, so the index only joins the wait and no try is counted.
      if (LifeListInFlight()) {
        m_boConnectIndex[static_cast<std::size_t>(index)] = true;
        return kPending;
      }
      return LifeListTry(index, trl::TRL_ERR_CONNECT_FAILED);
    case kStationNotInRing:
      if (ReadyCountsAsInRing()) {
        Trace(trace::kLevelEvent, "Dev %d: Try to connect Master with %d", m_DevNr, c.station);
        ClearConnectWait(index);
        return MasterConnect(index);
      }
      // A station above m_AdapterHsa is refused at once, without asking for another list.
      if (c.station > m_AdapterHsa) {
        m_LLCounter = 0;
        return trl::TRL_ERR_L2_STATION;
      }
      return LifeListTry(index, trl::TRL_ERR_L2_STATION);
    default:
      ClearConnectWait(index);
      Trace(trace::kLevelEvent, "Dev %d: L3 Connect: Returning TRL40_ERROR_NO_RESOURCES", m_DevNr);
      return trl::TRL40_ERROR_NO_RESOURCES;
  }
}

// Counts one try and requests the lifelist, or just waits when another index has already started.
// If kMaxLifeListTries were 2, the calls that find the counter at 0 and 1 would send a request,
// and the one that finds it at 2 would return the caller's failure code. An index that is already
// waiting gets here through OnLifeList, after a list that did not help.
trl::Result FdlFamily::LifeListTry(std::int32_t index, trl::Result failure) {
  bool& waiting = m_boConnectIndex[static_cast<std::size_t>(index)];
  if (m_LLCounter == 0 || waiting) {
    const std::int32_t before = m_LLCounter++;
    if (before == kMaxLifeListTries) {
      m_LLCounter = 0;
      waiting = false;
      return failure;
    }
    waiting = true;
    Trace(trace::kLevelEvent, "Dev %d: Try %d to get lifelist for Index %d", m_DevNr, m_LLCounter,
          index);
    // Tells GetLifeList that this call comes from a connect. Otherwise it would note a caller who
    // wants the list block, and would return without sending because m_LLCounter is already above
    // zero. The lock held by Connect covers the flag while it is set.
    m_LifeListFromConnect = true;
    const trl::Result r = GetLifeList(index, nullptr);
    m_LifeListFromConnect = false;
    return r;
  }
  waiting = true;
  Trace(trace::kLevelEvent, "Dev %d: Setting boConnectIndex[%d] = true with LLCounter %d", m_DevNr,
        index, m_LLCounter);
  return kPending;
}

// Returns the first match or -1. Free entries hold SAP 0, so a search for 0 would find one of
// them; Disconnect checks for that before it asks.
std::int32_t FdlFamily::FindSapEntry(std::int32_t sap) const {
  for (std::int32_t i = 0; i < m_SapCount; ++i)
    if (m_Sap[static_cast<std::size_t>(i)].sap == sap) return i;
  return -1;
}

std::int32_t FdlFamily::FirstConnWithSsap(std::int32_t sap) const {
  for (std::int32_t i = 0; i < kIndexCount; ++i)
    if (m_Conn[static_cast<std::size_t>(i)].ssap == sap) return i;
  return -1;
}

// True while a deactivation is out and unconfirmed. A number outside the counter array counts as
// not releasing, which lets callers pass a table entry unchecked.
bool FdlFamily::SapReleasing(std::int32_t sap) const {
  return sap >= 0 && sap < static_cast<std::int32_t>(m_SapDeactivating.size()) &&
         m_SapDeactivating[static_cast<std::size_t>(sap)] > 0;
}

// Parks the connect until OnSapDeactivateConfirm. That handler does not close an index with
// waitsForSap set; it activates the SAP again and turns the wait into one for the activation.
trl::Result FdlFamily::WaitForSapRelease(std::int32_t index, std::uint8_t sap) {
  FdlConnEntry& c = m_Conn[static_cast<std::size_t>(index)];
  c.ssap = sap;
  c.waitsForSap = true;
  Trace(trace::kLevelEvent, "Dev %d: SAP %d for Index %d waits for its release", m_DevNr, sap,
        index);
  return kPending;
}

bool FdlFamily::SapActivating(std::int32_t sap) const {
  return sap >= 0 && sap < static_cast<std::int32_t>(m_SapActivating.size()) &&
         m_SapActivating[static_cast<std::size_t>(sap)] > 0;
}

// Parks the connect until AnswerSapWaiters counts it as a user and raises eConnectOK, or RefuseSap
// ends it.
trl::Result FdlFamily::WaitForSapActivation(std::int32_t index, std::uint8_t sap) {
  FdlConnEntry& c = m_Conn[static_cast<std::size_t>(index)];
  c.ssap = sap;
  c.waitsForActivation = true;
  return kPending;
}

// Three outcomes: a SAP on its way out is waited for, one on its way in is waited for too, and an
// active one gains a user. In the last case eConnectOK goes up before Connect returns, so the
// layer above must expect the event inside its own call.
trl::Result FdlFamily::ReuseSap(std::int32_t index, std::int32_t entry) {
  SapUse& s = m_Sap[static_cast<std::size_t>(entry)];
  if (SapReleasing(s.sap)) return WaitForSapRelease(index, static_cast<std::uint8_t>(s.sap));
  // Up only once the SAP is: a user counted before would let the end of
  // either connection release the SAP under the other.
  if (SapActivating(s.sap)) {
    Trace(trace::kLevelDetail, "Dev %d: SAP %d for Index %d waits for its activation", m_DevNr,
          s.sap, index);
    return WaitForSapActivation(index, static_cast<std::uint8_t>(s.sap));
  }
  m_Conn[static_cast<std::size_t>(index)].ssap = static_cast<std::uint8_t>(s.sap);
  ++s.users;
  Trace(trace::kLevelDetail, "Dev %d: Reusing SAP %d for Index %d", m_DevNr, s.sap, index);
  Up(index, eConnectOK, nullptr, 0);
  return trl::TRL40_SUCCESS;
}

// Gives each index a SAP and a table entry of its own, so nothing is shared or searched for: with
// firstSap 10, index 3 uses SAP 13 and entry 3. An index beyond the table is refused, though its
// mode has already been announced by eMsg.
trl::Result FdlFamily::FixedMasterConnect(std::int32_t index, std::int32_t firstSap) {
  static constexpr std::uint8_t kMode = eMaster;
  Up(index, eMsg, &kMode, 1);
  FdlConnEntry& c = m_Conn[static_cast<std::size_t>(index)];
  c.type = eMaster;
  // Zero stands for a remote SAP not yet known; MatchIndication accepts any sender SAP then and
  // stores the first one it sees.
  c.dsap = 0;
  if (index >= m_SapCount) return trl::TRL40_ERROR_NO_RESOURCES;
  const auto sap = static_cast<std::uint8_t>(index + firstSap);
  c.ssap = sap;
  m_Sap[static_cast<std::size_t>(index)].sap = sap;
  // The index's SAP is its own: a release of it still under way (the
  // connection before, given up on above) is waited for.
  if (SapReleasing(sap)) return WaitForSapRelease(index, sap);
  Trace(trace::kLevelDetail, "Dev %d: Activating SAP %d for Index %d", m_DevNr, sap, index);
  // The wait is recorded only after the request is out. The device lock held by Connect keeps a
  // confirmation on another thread from being handled in between and finding nobody waiting.
  SendSapActivate(sap);
  return WaitForSapActivation(index, sap);
}

// Slave connections share a SAP where they can. The table is first searched for an entry already
// serving this kind of connection; only when there is none is a free entry claimed and its SAP
// activated. With no free entry the connect fails for lack of resources.
trl::Result FdlFamily::SlaveConnect(std::int32_t index) {
  const FdlBusConfig cfg = BusConfig();
  std::int32_t type = eSlave;
  if (cfg.profile == 5) type = (cfg.flags & kFlagAdvancedPPI) != 0 ? eSlavePPIAdvanced : eSlavePPI;
  const std::uint8_t mode = static_cast<std::uint8_t>(type);
  Up(index, eMsg, &mode, 1);
  FdlConnEntry& c = m_Conn[static_cast<std::size_t>(index)];
  c.type = type;
  std::int32_t reuse = -1;
  std::uint8_t newSap;
  if (type == eSlavePPI) {
    c.dsap = PpiSap();
    reuse = FindSapEntry(PpiSap());
    newSap = PpiSap();
  } else {
    // Also serves as the mark for a remote SAP not yet learned: CheckAnswerSlave replaces it with
    // the one in the station's first kW answer.
    c.dsap = kSapSlaveAlt;
    for (std::int32_t i = 0; i < m_SapCount && reuse < 0; ++i) {
      const std::int32_t sap = m_Sap[static_cast<std::size_t>(i)].sap;
      // Either number will do, because ReplaceSapInUse may have moved the shared SAP from
      // kSapSlave to kSapSlaveAlt.
      if (sap == kSapSlave || sap == kSapSlaveAlt) reuse = i;
    }
    newSap = kSapSlave;
  }
  if (reuse >= 0) return ReuseSap(index, reuse);
  for (std::int32_t i = 0; i < m_SapCount; ++i) {
    SapUse& s = m_Sap[static_cast<std::size_t>(i)];
    // A free entry has neither a SAP nor users. One whose SAP is still being released keeps its
    // number until the confirmation, so it is not taken here.
    if (s.sap != 0 || s.users != 0) continue;
    s.sap = newSap;
    c.ssap = newSap;
    Trace(trace::kLevelDetail, "Dev %d: Activating SAP %d for Index %d", m_DevNr, newSap, index);
    SendSapActivate(newSap);
    return WaitForSapActivation(index, newSap);
  }
  return trl::TRL40_ERROR_NO_RESOURCES;
}

// Opens the board for the first user and only counts the others; EndBoardUse counts them down
// again. The first open clears the lifelist, since Connect would otherwise decide by stations seen
// in an earlier session, and stays pending until the layer below answers.
trl::Result FdlFamily::OpenBoard() {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (pDown == nullptr) return trl::TRL40_SUCCESS;
  if (m_Connect[0] > 0 && m_InitAdapter > 0) {
    ++m_Connect[0];
    ++m_InitAdapter;
    return trl::TRL40_SUCCESS;
  }
  m_LifeList.fill(kNoStation);
  const trl::Result r = pDown->Connect(0);
  return trl::Failed(r) ? r : kPending;
}

// Each user but the last only lowers the counts. For the last one, SAP zero is given back before
// the layer below is disconnected, because the deactivation has to travel through that layer. A
// call without an open board is harmless and returns success.
trl::Result FdlFamily::EndBoardUse() {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (m_Connect[0] <= 0) {
    m_Connect[0] = 0;
    return trl::TRL40_SUCCESS;
  }
  if (m_Connect[0] > 1) {
    --m_Connect[0];
    if (m_InitAdapter > 0) --m_InitAdapter;
    return trl::TRL40_SUCCESS;
  }
  LeaveBoard();
  DeactivateSapZero();
  return StopBoard();
}

void FdlFamily::LeaveBoard() {
  if (m_InitAdapter > 0) --m_InitAdapter;
  m_Connect[0] = 0;
}

trl::Result FdlFamily::StopBoard() {
  m_InitAdapter = 0;
  return pDown != nullptr ? pDown->Disconnect(0) : trl::TRL40_SUCCESS;
}

// The count goes up before the event does, so a layer above that sends or asks for the lifelist
// from within the callback is not turned away as uninitialised.
void FdlFamily::StartUpAccepted() {
  ActivateSapZero();
  ++m_InitAdapter;
  UpResult(eFuncOK, kFuncStartUp, trl::TRL40_SUCCESS);
}

// Needed only with kFlagNoSapTables. Under that flag OnSapActivateConfirm returns before it
// touches any connection or raises an event, so a fixed wait takes the place of waiting for the
// answer.
void FdlFamily::ActivateSapZero() {
  if ((BusConfig().flags & kFlagNoSapTables) == 0) return;
  SendSapActivate(0);
  SapZeroWait();
}

void FdlFamily::DeactivateSapZero() {
  if ((BusConfig().flags & kFlagNoSapTables) == 0) return;
  // Sent without counting it as pending: OnSapDeactivateConfirm returns under this flag before it
  // looks at the count, so a counted request would stay open for good.
  SendSapDeactivate(0);
  SapZeroWait();
}

void FdlFamily::SapZeroWait() {
  // Blocks the calling thread; when EndBoardUse leads here, the device lock stays held for the
  // whole wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(kSapZeroWaitMs));
}

// Brings all state back to that of a closed board without asking the layer below for anything. No
// SAP release is requested and no confirmation is waited for, so the counts of pending ones are
// cleared with the table.
void FdlFamily::ResetOnLoss() {
  for (std::int32_t i = 0; i < kIndexCount; ++i) {
    DisconnectIntern(i);
    // DisconnectIntern keeps the SAP number for a release that is to be confirmed; none was
    // requested here, so the number has to go.
    m_Conn[static_cast<std::size_t>(i)].ssap = 0;
  }
  ResetSapTable();
  m_LifeList.fill(kNoStation);
  m_boConnectIndex.fill(false);
  ResetRing();
  ResetWindow();
  m_LLCounter = 0;
  m_Connect[0] = 0;
  m_InitAdapter = 0;
  ResetClassState();
}

// --- disconnect -------------------------------------------------------------------

trl::Result FdlFamily::DisconnectIntern(std::int32_t index) {
  if (!ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  FdlConnEntry& c = m_Conn[static_cast<std::size_t>(index)];
  // The SAP and the type outlive the reset of the entry: OnSapDeactivateConfirm finds the index to
  // close by its ssap. All else, the waiting flags included, falls back to defaults.
  const std::uint8_t ssap = c.ssap;
  const std::int32_t type = c.type;
  // Telegrams of this index still in the ring carry the old number, so NextTelegram drops them
  // instead of sending them on a later connection.
  ++m_Generation[static_cast<std::size_t>(index)];
  ReleaseIndex(index);
  c = FdlConnEntry{};
  c.ssap = ssap;
  c.type = type;
  return trl::TRL40_SUCCESS;
}

// The end depends on who else uses the SAP. The last user requests its release and stays pending
// until the confirmation raises eClosedOK; with other users left, or none counted, eClosedOK goes
// up at once. A connect still waiting for its SAP is not a counted user and ends through
// EndSapWait.
trl::Result FdlFamily::Disconnect(std::int32_t index) {
  if (!ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  // DisconnectIntern below takes the same lock again, so it must allow nested locking by one
  // thread.
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  FdlConnEntry& c = m_Conn[static_cast<std::size_t>(index)];
  const std::uint8_t s = c.ssap;
  // Read before DisconnectIntern, which clears both flags.
  const bool waited = c.waitsForSap || c.waitsForActivation;
  // A connect still waiting for the lifelist waits no more, as after its
  // time-out: the answer would connect the index after its end. The
  // request's count stays until the answer comes, which then goes nowhere.
  m_boConnectIndex[static_cast<std::size_t>(index)] = false;
  DisconnectIntern(index);
  Trace(trace::kLevelEvent, "Dev %d: Disconnect for Index %d and SAP %d", m_DevNr, index, s);
  const std::int32_t entry = s != 0 ? FindSapEntry(s) : -1;
  if (waited) return EndSapWait(index, s, entry);
  if (entry < 0) return trl::TRL40_SUCCESS;
  SapUse& sap = m_Sap[static_cast<std::size_t>(entry)];
  if (sap.users == 1) {
    // The entry keeps its SAP number although nobody uses it, so a connect made before the
    // confirmation finds it, sees it releasing and waits for it.
    sap.users = 0;
    m_boConnectIndex[static_cast<std::size_t>(index)] = false;
    Trace(trace::kLevelEvent, "Dev %d: Closing SAP %d", m_DevNr, s);
    RequestSapDeactivate(s);
    return kPending;
  }
  if (sap.users > 1) --sap.users;
  // It holds the SAP no longer: the SAP's release, when its last user
  // ends, must not close the index again (a connect it makes meanwhile).
  m_Conn[static_cast<std::size_t>(index)].ssap = 0;
  Up(index, eClosedOK, nullptr, 0);
  return trl::TRL40_SUCCESS;
}

trl::Result FdlFamily::EndSapWait(std::int32_t index, std::uint8_t sap, std::int32_t entry) {
  // A connect that waits holds no user of the SAP: its end releases nothing
  // that another connection uses. The last waiter of an activation that is
  // out gives the SAP back once it is active; its end comes with the
  // release's confirmation.
  const bool othersWait = std::any_of(m_Conn.begin(), m_Conn.end(), [&](const FdlConnEntry& o) {
    return o.ssap == sap && (o.waitsForSap || o.waitsForActivation);
  });
  // The ending index is not among the waiters counted above, because Disconnect has already
  // cleared its flags; only others can keep the SAP alive.
  const bool used = entry >= 0 && m_Sap[static_cast<std::size_t>(entry)].users > 0;
  if (!othersWait && !used && SapActivating(sap) && !SapReleasing(sap)) {
    Trace(trace::kLevelEvent, "Dev %d: Closing SAP %d", m_DevNr, sap);
    RequestSapDeactivate(sap);
    return kPending;
  }
  m_Conn[static_cast<std::size_t>(index)].ssap = 0;
  Up(index, eClosedOK, nullptr, 0);
  return trl::TRL40_SUCCESS;
}

// --- SAP confirms -------------------------------------------------------------------

trl::Result FdlFamily::SendSapActivate(std::uint8_t sap) {
  // Counted before the call, so a confirmation that comes while SSapActivate still runs is not
  // thrown away as unasked. On failure the count is taken back, unless such a confirmation has
  // used it up already. At 0xFF it stays put, as wrapping to zero would make the pending requests
  // look answered.
  std::uint8_t& pending = m_SapActivating[sap];
  if (pending < 0xFF) ++pending;
  const trl::Result r = SSapActivate(sap);
  if (trl::Failed(r) && pending > 0) --pending;
  return r;
}

// The counted form of SendSapDeactivate, for SAPs that connections use: OnSapDeactivateConfirm
// accepts a confirmation only while this count is above zero.
trl::Result FdlFamily::RequestSapDeactivate(std::uint8_t sap) {
  std::uint8_t& pending = m_SapDeactivating[sap];
  if (pending < 0xFF) ++pending;
  const trl::Result r = SendSapDeactivate(sap);
  if (trl::Failed(r) && pending > 0) --pending;
  return r;
}

bool FdlFamily::TakeSapActivation(std::uint8_t sap) {
  // A repeated or unasked confirmation would count a user twice and raise a
  // second eConnectOK for a connection that is already up.
  std::uint8_t& pending = m_SapActivating[sap];
  if (pending == 0) {
    Trace(trace::kLevelEvent, "Dev %d: No activation of SAP %d waits, confirm ignored", m_DevNr,
          sap);
    return false;
  }
  --pending;
  return true;
}

// Settles one pending activation. For the DP SAP it sends the DP command that was waiting for it;
// for any other SAP it answers, refuses or moves the connects that wait. The pending count is
// taken first, even with kFlagNoSapTables, so that it stays in step with the requests sent.
void FdlFamily::OnSapActivateConfirm(std::uint8_t sap, bool error, std::uint8_t status,
                                     bool everyEntry) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  Trace(trace::kLevelDetail, "Dev %d: Got %s confirm for SAP %d", m_DevNr, m_Names.sapActivate,
        sap);
  if (!TakeSapActivation(sap)) return;
  if ((BusConfig().flags & kFlagNoSapTables) != 0) return;
  if (sap == kSapDP) {
    const std::int32_t cmd = m_PendingCmd;
    if (cmd != kCmdReadSlaveDiag && cmd != kCmdSetSlaveAddress) return;
    const std::uint16_t func =
        cmd == kCmdReadSlaveDiag ? kFuncReadSlaveDiag : kFuncSetSlaveAddress;
    // For a DP command any status but zero is a failure. The connection SAPs below are judged less
    // strictly: there only an error, kStatusNoResource and kStatusSapInUse stop the SAP from being
    // used.
    if (error || status != 0) {
      // Cleared before the report, so the layer above may start its next DP command from within
      // the callback.
      m_PendingCmd = 0;
      UpResult(eFuncError, func, trl::TRL40_ERROR_NO_RESOURCES);
      return;
    }
    const auto slave = static_cast<std::uint8_t>(m_DPSlave);
    if (cmd == kCmdReadSlaveDiag) {
      // The command stays pending after this: CheckDPSRDCon needs it to tell which request the
      // answer belongs to.
      SendDP(slave, kDsapSlaveDiag, nullptr, 0, 1);
    } else {
      SendDP(slave, kDsapSetSlaveAdd, m_DPSetAddress.data(),
             static_cast<std::int32_t>(m_DPSetAddress.size()), 0);
    }
    return;
  }
  const std::int32_t entry = FindSapEntry(sap);
  if (entry < 0) return;
  if (error || status == kStatusNoResource) {
    // RefuseSap clears the users of the first entry with this SAP only; further entries with the
    // same number are cleared here.
    if (everyEntry) {
      for (std::int32_t i = entry + 1; i < m_SapCount; ++i)
        if (m_Sap[static_cast<std::size_t>(i)].sap == sap) m_Sap[static_cast<std::size_t>(i)].users = 0;
    }
    RefuseSap(sap);
    return;
  }
  if (status == kStatusSapInUse) {
    OnSapInUse(entry, sap);
    return;
  }
  AnswerSapWaiters(entry, sap);
}

// One activation may serve several connects. If two waited, both become users and both get
// eConnectOK; the first Disconnect then only lowers the count from 2 to 1, and the second releases
// the SAP.
void FdlFamily::AnswerSapWaiters(std::int32_t entry, std::uint8_t sap) {
  Trace(trace::kLevelDetail, "Dev %d: Using SAP %d", m_DevNr, sap);
  SapUse& s = m_Sap[static_cast<std::size_t>(entry)];
  bool anyWaited = false;
  for (std::int32_t i = 0; i < kIndexCount; ++i) {
    FdlConnEntry& c = m_Conn[static_cast<std::size_t>(i)];
    if (c.ssap != sap || !c.waitsForActivation) continue;
    // The flag falls and the user is counted before the event goes up, so a Disconnect made from
    // within the callback finds a finished connection and releases the SAP properly.
    c.waitsForActivation = false;
    anyWaited = true;
    ++s.users;
    Up(i, eConnectOK, nullptr, 0);
  }
  // An activation that no connect waits for (asked by ActivateSAP): one
  // user, as before; none when its last waiter's release is already out.
  if (!anyWaited && !SapReleasing(sap)) ++s.users;
}

// Ends all connections on a SAP that could not be activated. With the users at zero, Disconnect
// skips the release, since the SAP was never active, and raises eClosedOK directly.
void FdlFamily::RefuseSap(std::uint8_t sap) {
  const std::int32_t entry = FindSapEntry(sap);
  if (entry >= 0) m_Sap[static_cast<std::size_t>(entry)].users = 0;
  // No longer waiting, a waiter ends as a connection of no user does.
  for (FdlConnEntry& c : m_Conn)
    if (c.ssap == sap) c.waitsForActivation = false;
  for (std::int32_t i = 0; i < kIndexCount; ++i)
    if (m_Conn[static_cast<std::size_t>(i)].ssap == sap) Disconnect(i);
}

void FdlFamily::OnSapDeactivateConfirm(std::uint8_t sap) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  Trace(trace::kLevelDetail, "Dev %d: Got %s confirm", m_DevNr, m_Names.sapDeactivate);
  // The DP SAP and SAP zero under kFlagNoSapTables are deactivated without being counted, so their
  // confirmations must not reach the count below.
  if ((BusConfig().flags & kFlagNoSapTables) != 0 || sap == kSapDP) return;
  std::uint8_t& pending = m_SapDeactivating[sap];
  if (pending == 0) {
    Trace(trace::kLevelEvent, "Dev %d: No deactivation of SAP %d waits, confirm ignored", m_DevNr,
          sap);
    return;
  }
  --pending;
  // The connections that held the SAP are closed; a connect that waits for
  // it is not one of them.
  bool waiting = false;
  for (std::int32_t i = 0; i < kIndexCount; ++i) {
    FdlConnEntry& c = m_Conn[static_cast<std::size_t>(i)];
    if (c.ssap != sap) continue;
    if (c.waitsForSap) {
      waiting = true;
      // Its own connect goes on, so it must not get eClosedOK; the SAP is activated again for it
      // further down.
      continue;
    }
    c.ssap = 0;
    m_boConnectIndex[static_cast<std::size_t>(i)] = false;
    Up(i, eClosedOK, nullptr, 0);
  }
  const std::int32_t entry = FindSapEntry(sap);
  // With no connect waiting, the table entry becomes free. With one waiting and another release
  // still out, nothing is activated yet, as that release would take the SAP away again; the last
  // confirmation does it.
  if (!waiting || pending > 0) {
    if (!waiting && entry >= 0) m_Sap[static_cast<std::size_t>(entry)] = SapUse{};
    return;
  }
  // All waiters move over together and share the single activation sent below.
  for (FdlConnEntry& c : m_Conn) {
    if (c.ssap != sap || !c.waitsForSap) continue;
    c.waitsForSap = false;
    c.waitsForActivation = true;
  }
  // AnswerSapWaiters adds one user for each waiter, so the count has to start from zero.
  if (entry >= 0) m_Sap[static_cast<std::size_t>(entry)].users = 0;
  Trace(trace::kLevelDetail, "Dev %d: SAP %d released, activating it again", m_DevNr, sap);
  SendSapActivate(sap);
}

// Called for a SAP that something else already holds. kSapSlave gives way to kSapSlaveAlt; if that
// is taken too, the connects that wait for it are ended. Any other SAP moves up to the next
// number, at most lastSap, that no connection uses: from 20, with 21 in use, it goes to 22. The
// table entry, the connections and the new activation have to change together, or the confirmation
// finds nobody.
void FdlFamily::ReplaceSapInUse(std::int32_t entry, std::uint8_t sap, std::int32_t lastSap) {
  SapUse& s = m_Sap[static_cast<std::size_t>(entry)];
  // Every connect that waits for the SAP moves with it (without one, the
  // first connection with the SAP, as an activation of no connect had it).
  const auto moveTo = [&](std::uint8_t to) {
    bool moved = false;
    for (FdlConnEntry& c : m_Conn) {
      if (c.ssap != sap || !c.waitsForActivation) continue;
      c.ssap = to;
      moved = true;
    }
    const std::int32_t index = moved ? -1 : FirstConnWithSsap(sap);
    if (index >= 0) m_Conn[static_cast<std::size_t>(index)].ssap = to;
  };
  if (sap == kSapSlaveAlt) {
    const bool waited = std::any_of(m_Conn.begin(), m_Conn.end(), [&](const FdlConnEntry& c) {
      return c.ssap == sap && c.waitsForActivation;
    });
    for (std::int32_t i = 0; i < kIndexCount; ++i) {
      FdlConnEntry& c = m_Conn[static_cast<std::size_t>(i)];
      if (c.ssap != sap || (waited && !c.waitsForActivation)) continue;
      // Ends as a connection of no user: the SAP is not ours to release.
      c.waitsForActivation = false;
      Disconnect(i);
      // Without waiting connects only the first connection with this SAP ends, the same one that
      // moveTo would have moved.
      if (!waited) break;
    }
    return;
  }
  if (sap == kSapSlave) {
    s.sap = kSapSlaveAlt;
    moveTo(kSapSlaveAlt);
    SendSapActivate(kSapSlaveAlt);
    return;
  }
  if (sap >= lastSap) return;
  for (std::int32_t next = sap + 1; next <= lastSap; ++next) {
    if (FirstConnWithSsap(next) >= 0) continue;
    s.sap = next;
    moveTo(static_cast<std::uint8_t>(next));
    SendSapActivate(static_cast<std::uint8_t>(next));
    return;
  }
}

// Uses the given timing only for the user-defined profile; for the others FillAdapterBusBlock
// works it out from profile and baud index, and the timing fields in the settings have no effect.
// out must have room for kAdapterBusBlockLength bytes.
void FdlFamily::FillBusBlock(const FdlBusSettings& s, std::uint8_t* out) {
  bus::AdapterBusBlock b{};
  const std::int32_t baudIndex = bus::RateToBaudIndex(static_cast<std::int32_t>(s.bitRate),
                                                      static_cast<std::int32_t>(s.profile));
  if (s.profile == bus::kProfileUserDefined) {
    b.ownAddress = static_cast<std::uint8_t>(s.ownAddress);
    b.baudIndex = static_cast<std::uint8_t>(baudIndex);
    b.tslot = s.tslot;
    b.minTsdr = s.tmin;
    b.maxTsdr = s.tmax;
    b.tqui = s.tquiet;
    b.tset = s.tset;
    b.ttr = s.ttr;
    b.gapFactor = s.tgap;
    b.hsa = static_cast<std::uint8_t>(s.hsa);
    b.retryLimit = s.retries;
    b.word22 = 10;
    b.word24 = 120;
    b.word26 = 288;
  } else {
    bus::FillAdapterBusBlock(b, baudIndex, static_cast<std::uint8_t>(s.ownAddress),
                             static_cast<std::uint8_t>(s.hsa), s.profile);
  }
  b.length = bus::kAdapterBusBlockLength;
  std::memcpy(out, &b, bus::kAdapterBusBlockLength);
}

// Compares the bus parameters in block a with those the settings would lead to, so the timing is
// taken from the table unless the profile is user-defined. A profile or rate without a table row
// counts as no match.
bool FdlFamily::BusMatches(const std::uint8_t* a, const FdlBusSettings& s, std::uint16_t baud) {
  const std::int32_t baudIndex = bus::RateToBaudIndex(static_cast<std::int32_t>(s.bitRate),
                                                      static_cast<std::int32_t>(s.profile));
  if (a[kL2BusHsa] != s.hsa || a[kL2BusOwn] != s.ownAddress || bytes::LoadLE16(a + kL2BusBaud) != baud)
    return false;
  bus::BusParamSet want{};
  if (s.profile == bus::kProfileUserDefined) {
    want = {s.bitRate, s.ttr, s.tslot, s.tmin, s.tmax, s.tset, s.tquiet, s.tgap, s.retries};
  } else if (s.profile < bus::kBusProfileCount && baudIndex >= 0 &&
             static_cast<std::size_t>(baudIndex) < bus::kBaudIndexCount) {
    want = bus::BusTimingTable[s.profile][static_cast<std::size_t>(baudIndex)];
    // For MPI the table's ttr does not apply; it grows with the highest address. An hsa of 31
    // gives (31 + 8) * 256 = 9984.
    if (s.profile == bus::kProfileMpi) want.ttr = (s.hsa + 8) * 256;
  } else {
    return false;
  }
  return bytes::LoadLE16(a + kL2BusTslot) == want.tslot &&
         bytes::LoadLE16(a + kL2BusMinTsdr) == want.minTsdr &&
         bytes::LoadLE16(a + kL2BusMaxTsdr) == want.maxTsdr &&
         bytes::LoadLE16(a + kL2BusTquiet) == want.tqui &&
         bytes::LoadLE16(a + kL2BusTset) == want.tset && bytes::LoadLE32(a + kL2BusTtr) == want.ttr &&
         a[kL2BusGap] == want.gapFactor && bytes::LoadLE16(a + kL2BusRetries) == want.retryLimit;
}

// Bit rate and profile come from the caller, since what the block holds is a baud code and not the
// rate itself.
FdlBusSettings FdlFamily::BusFrom(const std::uint8_t* a, std::uint32_t bitRate,
                                  std::uint32_t profile) {
  FdlBusSettings s;
  s.ownAddress = a[kL2BusOwn];
  s.hsa = a[kL2BusHsa];
  s.bitRate = bitRate;
  s.profile = profile;
  s.tslot = bytes::LoadLE16(a + kL2BusTslot);
  s.tmin = bytes::LoadLE16(a + kL2BusMinTsdr);
  s.tmax = bytes::LoadLE16(a + kL2BusMaxTsdr);
  s.tquiet = a[kL2BusTquiet];
  s.tset = a[kL2BusTset];
  s.ttr = bytes::LoadLE32(a + kL2BusTtr);
  s.tgap = a[kL2BusGap];
  s.retries = a[kL2BusRetries];
  return s;
}

// With the pending counts at zero, confirmations that still arrive for earlier requests are
// ignored by both confirm handlers and cannot disturb new connections.
void FdlFamily::ResetSapTable() {
  for (SapUse& s : m_Sap) s = SapUse{};
  m_SapActivating.fill(0);
  m_SapDeactivating.fill(0);
}

// --- data answers ---------------------------------------------------------------------

bool FdlFamily::RepeatConnectRequest(std::int32_t index, std::int32_t frameSlot) {
  FdlConnEntry& c = m_Conn[static_cast<std::size_t>(index)];
  if (++c.crRetries <= CrRetryLimit()) {
    c.crTime = base::GetMilliSecs();
    c.frameSlot = frameSlot;
    c.repeat = 1;
    return true;
  }
  Trace(trace::kLevelEvent, "Dev %d: Processing Disconnect for Index %d", m_DevNr, index);
  Disconnect(index);
  return false;
}

// Returns true only for kStatusOk, when the caller may go on to evaluate the answer. In all other
// cases the failure has been dealt with here, by a repeat, a made-up reply or a disconnect, and
// the connection may be gone by the time it returns.
bool FdlFamily::DataStatus(std::int32_t index, std::uint8_t status, const std::uint8_t* sent,
                           std::int32_t sentLength, std::int32_t frameSlot) {
  FdlConnEntry& c = m_Conn[static_cast<std::size_t>(index)];
  if (c.type == eSlave) {
    Trace(trace::kLevelDetail, "Dev %d: Got status code %d for slave address %d", m_DevNr, status,
          c.station);
  }
  // The first byte of the sent telegram decides how a failure is treated. An empty telegram gives
  // 0, which matches none of the packet kinds.
  const std::uint8_t first = sentLength > 0 ? sent[0] : 0;
  switch (status) {
    case kStatusNoResource:
      // Lack of resources may pass, so these opening packets are tried again; any other telegram
      // lost this way ends the connection.
      if (first == kCR || first == kW) {
        RepeatConnectRequest(index, frameSlot);
      } else {
        Trace(trace::kLevelEvent, "Dev %d: Processing Disconnect for Index %d", m_DevNr, index);
        Disconnect(index);
      }
      return false;
    case kStatusRefused:
    case kStatusNoStation:
      m_boConnectIndex[static_cast<std::size_t>(index)] = false;
      // The station is taken out of the cached lifelist, so the next Connect does not rely on an
      // entry that has just proved wrong.
      if (status == kStatusNoStation && MarksAbsentOn17() && c.station < kStations)
        m_LifeList[c.station] = kNoStation;
      if (first == kDR || first == kCR) {
        // The station will not answer, so its reply is made up: a connect request (0xE0) is
        // answered by a disconnect request (0x80), and a disconnect request by its confirmation
        // (0xC0). The write is confirmed first, so the layer above sees the usual order and can
        // finish its own handling.
        const std::uint8_t answer = first == kDR ? kDC : kDR;
        Up(index, eWriteOK, sent, sentLength);
        Up(index, eReadOK, &answer, 1);
      } else {
        Disconnect(index);
      }
      return false;
    case kStatusOk:
      if (first == kCR) {
        c.crRetries = 0;
        c.repeat = 0;
      }
      return true;
    default:
      Disconnect(index);
      return false;
  }
}

// Chooses by the type that the connect stored. For a type not listed here nothing goes up.
void FdlFamily::CheckAnswer(std::int32_t index, std::uint8_t status, bool statusOnly,
                            const std::uint8_t* sent, std::int32_t sentLength,
                            const std::uint8_t* received, std::int32_t receivedLength) {
  switch (m_Conn[static_cast<std::size_t>(index)].type) {
    case eMaster:
      CheckAnswerMaster(index, sent, sentLength);
      break;
    case eSlave:
    case eSlavePPIAdvanced:
      CheckAnswerSlave(index, status, statusOnly, sent, sentLength, received, receivedLength);
      break;
    case eSlavePPI:
      CheckAnswerSlavePPI(index, statusOnly, sent, sentLength, received, receivedLength);
      break;
    default:
      break;
  }
}

// Confirms the write and nothing more; data for such a connection goes up separately through
// DeliverIndication.
void FdlFamily::CheckAnswerMaster(std::int32_t index, const std::uint8_t* sent,
                                  std::int32_t sentLength) {
  Up(index, eWriteOK, sent, sentLength);
}

void FdlFamily::CheckAnswerSlave(std::int32_t index, std::uint8_t status, bool statusOnly,
                                 const std::uint8_t* sent, std::int32_t sentLength,
                                 const std::uint8_t* received, std::int32_t receivedLength) {
  if (statusOnly) {
    // A confirmation without data for an empty send was a mere poll, and the layer above has no
    // write to be told about.
    if (sentLength != 0) Up(index, eWriteOK, sent, sentLength);
    return;
  }
  FdlConnEntry& c = m_Conn[static_cast<std::size_t>(index)];
  const std::uint8_t first = receivedLength > 0 ? received[0] : 0;
  if (first == kIdle && receivedLength >= 4) {
    c.dsap = received[1];
    // The time is sent high byte first: bytes 0x01 0x2C give 300 units, or 3000 ms. The largest
    // value, 65535 units, still fits into 32 bits.
    const std::uint32_t idle =
        (static_cast<std::uint32_t>(received[2]) * 256u + received[3]) * kIdleTimeUnitMs;
    std::uint8_t value[4];
    bytes::StoreLE32(value, idle);
    Up(index, eIdleTime, value, sizeof value);
    Up(index, eWriteOK, sent, sentLength);
    return;
  }
  if (first == kW && receivedLength >= 2) {
    // True only until the remote SAP is learned. The first kW answer supplies it and also confirms
    // the write that asked for it; later ones go up as data alone.
    if (c.dsap == kSapSlaveAlt) {
      c.dsap = received[1];
      Up(index, eWriteOK, sent, sentLength);
    }
    Up(index, eReadOK, received, receivedLength);
    return;
  }
  if (first == kH && receivedLength >= 2 && PatchesHStatus()) {
    // Byte 1 is to carry the FDL status for the layer above. The received buffer is constant, so
    // the change is made in a copy, cut off at the copy's size.
    std::uint8_t copy[kMaxTelegram + 16];
    const std::int32_t n = std::min<std::int32_t>(receivedLength, sizeof copy);
    std::memcpy(copy, received, static_cast<std::size_t>(n));
    copy[1] = status;
    Up(index, eReadOK, copy, n);
    return;
  }
  Up(index, eReadOK, received, receivedLength);
}

void FdlFamily::CheckAnswerSlavePPI(std::int32_t index, bool statusOnly,
                                    const std::uint8_t* sent, std::int32_t sentLength,
                                    const std::uint8_t* received, std::int32_t receivedLength) {
  if (statusOnly) {
    Up(index, eWriteOK, sent, sentLength);
  } else {
    Up(index, eReadOK, received, receivedLength);
  }
}

// Finds the connection an incoming telegram belongs to by local SAP, remote SAP and station, or
// returns -1. The station has to be compared because several connections may share one local SAP.
std::int32_t FdlFamily::MatchIndication(std::uint8_t localSap, std::uint8_t remoteSap,
                                        std::uint8_t station) {
  for (std::int32_t i = 0; i < kIndexCount; ++i) {
    FdlConnEntry& c = m_Conn[static_cast<std::size_t>(i)];
    if (c.ssap != localSap || (c.dsap != remoteSap && c.dsap != 0) || c.station != station)
      continue;
    // A connect still waiting for its SAP has sent nothing the station could
    // answer: what reaches the SAP now is an ended connection's.
    if (c.waitsForSap || c.waitsForActivation) continue;
    // From now on the connection is bound to this remote SAP, and telegrams from another SAP of
    // the station no longer match it.
    if (c.dsap == 0) c.dsap = remoteSap;
    return i;
  }
  return -1;
}

void FdlFamily::DeliverIndication(std::int32_t index, const std::uint8_t* data, std::int32_t n) {
  Dump(kLevelDump, "L3 In ", data, n);
  Up(index, eReadOK, data, n);
}

// --- DP services --------------------------------------------------------------------

trl::Result FdlFamily::ReadSlaveDiagnosis(std::int32_t station, void*) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  Trace(trace::kLevelEvent, "Dev %d: ReadSlaveDiagnosis from slaveaddress %d", m_DevNr, station);
  m_DPSlave = station;
  m_PendingCmd = kCmdReadSlaveDiag;
  SendSapActivate(kSapDP);
  return kPending;
}

// Takes the same route as ReadSlaveDiagnosis. The bytes needed are copied into m_DPSetAddress now,
// because the request is sent only after the SAP is confirmed, long after the caller's buffer may
// be gone.
trl::Result FdlFamily::SetSlaveAddress(std::int32_t station, void* data) {
  if (data == nullptr) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  const auto* rq = static_cast<const std::uint8_t*>(data);
  Trace(trace::kLevelEvent, "Dev %d: SetSlaveAddress: setting slaveaddress %d to %d", m_DevNr,
        station, rq[5]);
  Dump(kLevelDump, "L3 Out", rq, kSetSlaveAddressRequest);
  m_DPSlave = station;
  // The new address and the ident number, as Set_Slave_Add carries them.
  m_DPSetAddress = {rq[5], rq[8], rq[7], rq[6]};
  m_PendingCmd = kCmdSetSlaveAddress;
  SendSapActivate(kSapDP);
  return kPending;
}

void FdlFamily::CheckDPSRDCon(std::uint8_t status, const std::uint8_t* data, std::int32_t n) {
  const std::int32_t cmd = m_PendingCmd;
  if (cmd != kCmdReadSlaveDiag && cmd != kCmdSetSlaveAddress) return;
  // Cleared before anything is reported, so a second confirmation is dropped by the check above
  // and a new command may start from within the callback.
  m_PendingCmd = 0;
  SendSapDeactivate(kSapDP);
  Trace(trace::kLevelEvent, "Dev %d: Check_DP_SRD_Con with %d bytes", m_DevNr, n);
  Dump(kLevelDump, "L3 In ", data, n);
  const std::uint16_t func = cmd == kCmdReadSlaveDiag ? kFuncReadSlaveDiag : kFuncSetSlaveAddress;
  if (status == kStatusNoResource || status == kStatusRefused || status == kStatusNoStation) {
    UpResult(eFuncError, func, trl::TRL40_ERROR_NO_RESOURCES);
    return;
  }
  if (cmd == kCmdSetSlaveAddress) {
    UpResult(eFuncOK, func, trl::TRL40_SUCCESS);
    return;
  }
  std::uint8_t block[kResultBlockSize + 256];
  // At most 256 data bytes fit behind the result head; a longer answer is cut and a negative
  // length counts as none.
  const std::int32_t m = std::clamp<std::int32_t>(n, 0, 256);
  bytes::StoreLE16(block, func);
  bytes::StoreLE32(block + 2, trl::TRL40_SUCCESS);
  if (m > 0) std::memcpy(block + kResultBlockSize, data, static_cast<std::size_t>(m));
  Up(0, eFuncOK, block, kResultBlockSize + m);
}

// --- lifelist -------------------------------------------------------------------------

trl::Result FdlFamily::GetLifeList(std::int32_t, void* answer) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (m_InitAdapter == 0) return trl::TRL_ERR_NOT_INITIALISED;
  if ((BusConfig().flags & kFlagNoSapTables) != 0) {
    if (answer != nullptr) {
      auto* out = static_cast<std::uint8_t*>(answer);
      bytes::StoreLE16(out, kFuncLifeList);
      bytes::StoreLE32(out + 2, 0);
      out[6] = 0;
      out[7] = kSyntheticHsa;
      std::memset(out + kLifeListBlockHead, kNoStation, kStations);
    }
    return trl::TRL40_SUCCESS;
  }
  const bool fromConnect = m_LifeListFromConnect;
  if (!fromConnect) {
    // Makes OnLifeList send the list block up. When connects have a request out already, its
    // answer serves this caller too and no second one is sent.
    m_LifeListCaller = true;
    if (m_LLCounter > 0) return kPending;
  }
  const trl::Result r = SendLifeListRequest();
  return trl::Failed(r) ? r : kPending;
}

// Builds the same layout as the immediate answer in GetLifeList: function code, result, own
// address in byte 6, hsa in byte 7, then one byte for each station. n must not exceed kStations,
// as the buffer has no more room.
void FdlFamily::SendLifeListBlock(std::int32_t event, trl::Result result,
                                  const std::uint8_t* status, std::int32_t n) {
  const FdlBusConfig cfg = BusConfig();
  std::uint8_t block[kLifeListBlockHead + kStations];
  bytes::StoreLE16(block, kFuncLifeList);
  bytes::StoreLE32(block + 2, result);
  block[6] = static_cast<std::uint8_t>(cfg.ownAddress);
  block[7] = static_cast<std::uint8_t>(cfg.hsa);
  if (n > 0) std::memcpy(block + kLifeListBlockHead, status, static_cast<std::size_t>(n));
  Up(0, event, block, kLifeListBlockHead + n);
}

// Ends the wait of everyone who needed the lifelist. On an error the waiting connects fail;
// otherwise the new list is stored first and each waiting connect runs again on it. A connect that
// is still not satisfied may send a further request and goes on waiting.
void FdlFamily::OnLifeList(bool error, const std::uint8_t* status, std::int32_t n) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  bool anyWaiting = false;
  if (error) {
    for (std::int32_t i = 0; i < kIndexCount; ++i) {
      if (!m_boConnectIndex[static_cast<std::size_t>(i)]) continue;
      anyWaiting = true;
      m_boConnectIndex[static_cast<std::size_t>(i)] = false;
      // There is no data; the length argument carries the error code instead.
      Up(i, eConnectError, nullptr, static_cast<std::int32_t>(trl::TRL_ERR_L2_FDL));
    }
    // The block goes up if GetLifeList was called from outside, or if no connect was behind the
    // answer. An answer meant for connects alone stays inside this layer.
    if ((!anyWaiting && m_LLCounter == 0) || m_LifeListCaller)
      SendLifeListBlock(eFuncError, trl::TRL_ERR_L2_FDL, nullptr, 0);
    m_LifeListCaller = false;
    m_LLCounter = 0;
    return;
  }
  const FdlBusConfig cfg = BusConfig();
  // Bounds the copy into codes and m_LifeList. Stations beyond a shorter list keep the state they
  // had.
  n = std::clamp<std::int32_t>(n, 0, kStations);
  std::uint8_t codes[kStations];
  for (std::int32_t i = 0; i < n; ++i) codes[i] = LifeListCode(status[i]);
  if (cfg.profile == 5 && cfg.ownAddress < static_cast<std::uint32_t>(n))
    codes[cfg.ownAddress] = kNoStation;
  std::memcpy(m_LifeList.data(), codes, static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < kIndexCount; ++i) {
    if (!m_boConnectIndex[static_cast<std::size_t>(i)]) continue;
    anyWaiting = true;
    // Runs under the lock already held and may change m_boConnectIndex and m_LLCounter. A pending
    // result leaves the index marked, so the next list comes back to it.
    if (trl::Failed(Connect(i))) {
      m_boConnectIndex[static_cast<std::size_t>(i)] = false;
      Up(i, eConnectError, nullptr, 0);
    }
  }
  if (m_LifeListCaller || (!anyWaiting && m_LLCounter == 0))
    SendLifeListBlock(eFuncOK, trl::TRL40_SUCCESS, codes, n);
  // While connects were waiting the count stays, so that it adds up over several answers and
  // LifeListTry reaches its limit; ClearConnectWait resets it once they are settled.
  if (!anyWaiting) m_LLCounter = 0;
  m_LifeListCaller = false;
}

// --- the send ring ----------------------------------------------------------------------

trl::Result FdlFamily::Send(std::int32_t index, const void* data, std::int32_t length,
                            std::int32_t flag) {
  if (!ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (m_InitAdapter == 0) return trl::TRL_ERR_NOT_INITIALISED;
  if (data == nullptr || length <= 0) {
    EmptySend();
    return trl::TRL40_SUCCESS;
  }
  if (length > kMaxTelegram) return trl::TRL_ERR_BAD_PARAM;
  if (m_TraceSend) Dump(kLevelDump, "L3 Out", data, length);
  const trl::Result r =
      QueueTelegram(index, static_cast<const std::uint8_t*>(data), length, flag);
  if (trl::Failed(r)) return r;
  return WindowHasRoom() ? SendL4Buff() : trl::TRL40_SUCCESS;
}

// Copies the data, so the caller's buffer is free on return; Send has checked the length against
// the size of an entry. Fullness is told by the count, not by comparing positions, so all
// kRingSize entries can be used.
trl::Result FdlFamily::QueueTelegram(std::int32_t index, const std::uint8_t* data,
                                     std::int32_t length, std::int32_t flag) {
  if (m_RingCount >= kRingSize) {
    Trace(trace::kLevelEvent, "Dev %d: Send ring full, telegram for Index %d refused", m_DevNr,
          index);
    return trl::TRL40_ERROR_NO_RESOURCES;
  }
  RingEntry& e = m_Ring[static_cast<std::size_t>(m_RingPut)];
  std::memcpy(e.data, data, static_cast<std::size_t>(length));
  e.length = length;
  e.flag = flag;
  e.index = index;
  // Stamps the telegram with the connection it belongs to; NextTelegram compares the stamp, as the
  // index may be in use again by then.
  e.generation = m_Generation[static_cast<std::size_t>(index)];
  m_RingPut = (m_RingPut + 1) % kRingSize;
  ++m_RingCount;
  return trl::TRL40_SUCCESS;
}

// Takes the oldest telegram that still has a live connection and discards others on the way; null
// means the ring is empty. The entry already counts as free, so the pointer must be used before
// new telegrams are queued, as they may overwrite it.
const FdlFamily::RingEntry* FdlFamily::NextTelegram() {
  while (m_RingCount > 0) {
    const RingEntry& e = m_Ring[static_cast<std::size_t>(m_RingGet)];
    m_RingGet = (m_RingGet + 1) % kRingSize;
    --m_RingCount;
    const FdlConnEntry& c = m_Conn[static_cast<std::size_t>(e.index)];
    if (e.generation != m_Generation[static_cast<std::size_t>(e.index)]) {
      // Its connection ended while it waited: nothing of it, not even its
      // failure, goes up on the index, which may hold another connection.
      Trace(trace::kLevelEvent, "Dev %d: Telegram of an ended connection on Index %d dropped",
            m_DevNr, e.index);
      continue;
    }
    if (c.ssap != 0 || c.dsap != 0 || c.station != 0) return &e;
    // The layer above must not wait for a confirmation that never comes.
    Trace(trace::kLevelEvent, "Dev %d: Telegram for cleared Index %d dropped", m_DevNr, e.index);
    Up(e.index, eWriteError, e.data, e.length);
  }
  return nullptr;
}

// Puts back the telegram NextTelegram returned last, so it is the next one out again and the order
// is kept. It works only directly after that call, while the entry is still untouched. With 8
// entries, a position of 0 steps back to 7.
void FdlFamily::UnsendTelegram() {
  m_RingGet = (m_RingGet + kRingSize - 1) % kRingSize;
  ++m_RingCount;
}

// Telegrams still waiting are forgotten without an eWriteError for them.
void FdlFamily::ResetRing() {
  m_RingPut = 0;
  m_RingGet = 0;
  m_RingCount = 0;
}

}  // namespace comm
