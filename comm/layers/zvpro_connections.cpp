// The connection half of the PRO adapters' layer 3: binding a connection
// index to a station by the adapter's lifelist, the SAPs of each mode,
// finding the index of a received FDL telegram, and the FDL and DP services.
#include "comm/layers/zvpro.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/bus_timing.h"
#include "base/device_table.h"
#include "base/trace.h"
#include "comm/layers/s7pg.h"
#include "comm/layers/tsap_blocks.h"

namespace comm {

namespace {

constexpr std::uint32_t kLevelDump = 4;
// Lies outside 0..15, so ValidIndex rejects it. Frames and result blocks that concern the adapter
// or a DP service instead of a connection carry it.
constexpr std::int32_t kAdapterIndex = -1;
constexpr std::int32_t kHighestStation = 127;
// The highest station BusIdleTime counts, one below the highest that Connect accepts.
constexpr std::int32_t kLastBusStation = 126;

// SAPs.
constexpr std::uint8_t kMasterSapBase = 20;  // eMaster: 20 + index
// 20 + 16 - 1 = 35, so SAPs 20 to 35 each stand for one index. The range must stay clear of 0x32
// (50) and 0x40 (64), which OnFdl tests after it.
constexpr std::uint8_t kMasterSapLast = kMasterSapBase + ZVPro::kIndexCount - 1;
// Shared by the eSlave and advanced PPI connections, so OnFdl needs the station and the remote SAP
// as well to find the index.
constexpr std::uint8_t kSlaveLocalSap = 0x32;
constexpr std::uint8_t kSlaveRemoteSap = 0x31;
constexpr std::uint8_t kPPISap = 0x40;
// Stored as an index's remote SAP by ActivateSAP. OnServiceTelegram recognises an SRD index by it,
// so a connection's real remote SAP must not take this value.
constexpr std::uint8_t kActivatedRemote = 0xFF;
constexpr std::uint8_t kDiagnosisSap = 0x3C;
constexpr std::uint8_t kSetAddressSap = 0x37;
constexpr std::uint8_t kSetAddressOk = 0x80;
constexpr std::uint8_t kStatusRefused = 0xD7;
constexpr std::size_t kStatusOnlyLength = 7;  // length field of a telegram with one status byte

// SRD failures (the DIRECT_L2_ERROR family).
constexpr std::uint8_t kFcStatusBit = 0x80;
constexpr trl::Result kSrdRefused = trl::DIRECT_L2_ERROR + 0x11;
constexpr trl::Result kSrdFailed = trl::DIRECT_L2_ERROR + 0x03;
// The adapter's code byte is added to this base: code 5 becomes 0xFFFF0005.
constexpr trl::Result kLifeListErrorBase = 0xFFFF0000;

// The slave telegrams of S7PG that this layer reads.
constexpr std::uint8_t kIdle = 'V';
constexpr std::uint8_t kConnected = 'W';
constexpr std::uint8_t kHold = 'H';
constexpr std::uint32_t kIdleUnitMs = 10;

// The FDL request of the framework (SRD).
constexpr std::size_t kReqLength = 1, kReqOffset = 2, kReqStation = 6, kReqLocalSap = 7,
                      kReqRemoteSap = 8, kReqPriority = 9, kReqHead = 10;

// The set-address request: the new address, then three bytes sent in
// reverse order.
constexpr std::size_t kSetAddrNew = 5, kSetAddrA = 8, kSetAddrB = 7, kSetAddrC = 6;

// Bus idle time per profile, in ms for a bit rate / 100.
constexpr std::uint64_t kMpiIdleFactor = 2560;
constexpr std::uint64_t kMpiHsaAdd = 8;
constexpr std::uint64_t kDpIdleFactor = 40000;
constexpr std::uint64_t kDpMasterWeight = 6;
constexpr std::uint64_t kBusIdleFactor = 35000;
constexpr std::uint64_t kOtherIdleFactor = 240000;
constexpr std::uint32_t kRateUnit = 100;

}  // namespace

// --- connection parameters ------------------------------------------------------------

trl::Result ZVPro::SetConnParas(std::int32_t index, std::int32_t station, std::int32_t rack,
                                std::int32_t slot, std::int32_t, std::int32_t, std::intptr_t,
                                std::int32_t) {
  // An index out of range is ignored and still reported as success. The station is stored
  // unchecked here; Connect tests its range before using it.
  if (!ValidIndex(index)) return 0;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  m_Conn[index].station = station;
  m_Conn[index].rack = rack;
  m_Conn[index].slot = slot;
  return 0;
}

// Frees the index without telling the layer above; Disconnect adds the callback. It takes the
// device lock again when called from Disconnect, so the guard has to allow nesting in one thread.
// The mode is left as it was, and neither the lifelist nor its request counter is touched.
trl::Result ZVPro::DisconnectIntern(std::int32_t index) {
  if (!ValidIndex(index)) return 0;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  ConnState& c = m_Conn[index];
  c.station = c.rack = c.slot = 0;
  c.localSap = c.remoteSap = 0;
  c.waiting = false;
  c.tableSap = 0;
  c.activations = 0;
  // Frames of this index still in the ring carry the old number, which is how they are told from
  // those of the next connection on the same index.
  ++c.generation;
  return 0;
}

trl::Result ZVPro::Disconnect(std::int32_t index) {
  if (!ValidIndex(index)) return 0;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  // Must be read before DisconnectIntern clears the remote SAP. A master connection has remote SAP
  // 0 until its first telegram arrives, so closing it earlier reports eClosedReqOK; the slave
  // modes report eClosedOK.
  const bool connected = m_Conn[index].remoteSap != 0 || m_Conn[index].mode != eMaster;
  DisconnectIntern(index);
  Trace(trace::kLevelEvent, "Dev %d: Clearing connection data for Index %d", m_DevNr, index);
  Up(index, connected ? eClosedOK : eClosedReqOK, nullptr, 0);
  return 0;
}

// --- connect ------------------------------------------------------------------------------

bool ZVPro::AnyWaiting() const {
  for (std::int32_t i = 0; i < kIndexCount; ++i)
    if (m_Conn[i].waiting) return true;
  return false;
}

// The request counter is shared by the waiting indexes, so it goes back to 0 only when the last of
// them has stopped waiting.
void ZVPro::ClearWaiting(std::int32_t index) {
  m_Conn[index].waiting = false;
  if (!AnyWaiting()) m_LLCounter = 0;
}

// Called by Connect when the lifelist cannot yet settle the station. It either joins a request
// already under way or sends another one, and gives up with the caller's failure code when the
// tries are used up. OnLifeList calls Connect again for each waiting index, which leads back here
// while the station stays unknown.
trl::Result ZVPro::AskLifeList(std::int32_t index, std::int32_t tries, trl::Result failure) {
  ConnState& c = m_Conn[index];
  // Another index has already asked, and one answer serves both. If index 3 sent the request and
  // index 5 connects now, 5 is just marked as waiting and nothing more is sent.
  if (m_LLCounter > 0 && !c.waiting) {
    c.waiting = true;
    Trace(trace::kLevelDetail, "Dev %d: Setting boConnectIndex[%d] = true with LLCounter %d",
          m_DevNr, index, m_LLCounter);
    return kPending;
  }
  // Successive requests give the bus time to see the station.
  if (m_LLCounter > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kLifeListPauseMs));
  // With a limit of 2, the calls that raise the counter to 1 and 2 send a request, and the one
  // that raises it to 3 fails. Indexes that wait together draw on the same counter, so it counts
  // requests and not tries per index.
  if (++m_LLCounter > tries) {
    m_LLCounter = 0;
    c.waiting = false;
    return failure;
  }
  // Set before sending, so that the answer finds this index waiting.
  c.waiting = true;
  Trace(trace::kLevelDetail, "Dev %d: Try %d to get lifelist for Index %d", m_DevNr, m_LLCounter,
        index);
  const trl::Result r = SendLifeList(true);
  if (trl::Failed(r)) {
    // Not sent: nothing will answer it.
    c.waiting = false;
    // Takes back the try counted above. The test keeps the counter from going below 0 if it was
    // zeroed during the send.
    if (m_LLCounter > 0) --m_LLCounter;
  }
  return r;
}

// Chooses the kind of connection from the station's lifelist byte. Passive and master stations are
// bound at once and reported by eConnectOK from within this call; an unknown one starts a lifelist
// request, and OnLifeList repeats the call when the answer is in. It must therefore give the right
// result both from the layer above and from the receive path.
trl::Result ZVPro::Connect(std::int32_t index) {
  if (!ValidIndex(index)) return trl::TRL40_ERROR_NO_RESOURCES;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  const std::int32_t s = m_Conn[index].station;
  const std::int32_t c = Ppi();
  // The station indexes the 128 entries of m_LifeList below, so this test has to come first.
  if (s < 0 || s > kHighestStation) {
    Trace(trace::kLevelEvent, "Dev %d: L3 Connect: Returning TRL40_ERROR_NO_RESOURCES", m_DevNr);
    return trl::TRL40_ERROR_NO_RESOURCES;
  }
  const std::uint8_t entry = m_LifeList[s];
  // Advanced PPI does not wait for the lifelist: a station not yet seen is treated as a slave
  // straight away. Its other status bytes go through the switch like those of the other modes.
  if (c == eSlavePPIAdvanced && entry == kStationUnknown) return SlaveConnect(index);
  switch (entry) {
    case kStationUnknown:
      return AskLifeList(index, c == eSlavePPI ? kLifeListTriesPPI : kLifeListTries,
                         trl::TRL_ERR_CONNECT_FAILED);
    case kStationPassive:
      Trace(trace::kLevelDetail, "Dev %d: Try to connect Slave with %d", m_DevNr, s);
      ClearWaiting(index);
      return SlaveConnect(index);
    case kStationMaster:
      // A PPI mode can bind slaves only, so a station listed as master ends the attempt.
      if (c != 0) {
        Trace(trace::kLevelEvent, "Dev %d: Try to connect Master with %d from PPI. Aborting.",
              m_DevNr, s);
        return trl::TRL40_CONNECTION_CLOSED;
      }
      Trace(trace::kLevelDetail, "Dev %d: Try to connect Master with %d", m_DevNr, s);
      ClearWaiting(index);
      return MasterConnect(index);
    case kStationReady:
      // A master not yet in the ring fails at once and ends the count of tries. Station 0 is the
      // exception: it is asked for again, up to 8 times, before the same error is returned.
      if (s > 0) {
        m_LLCounter = 0;
        return trl::TRL_ERR_L2_STATION;
      }
      return AskLifeList(index, kLifeListTries, trl::TRL_ERR_L2_STATION);
    // A status byte outside the four known ones. The index stops waiting, so later lifelists no
    // longer retry it.
    default:
      ClearWaiting(index);
      Trace(trace::kLevelEvent, "Dev %d: L3 Connect: Returning TRL40_ERROR_NO_RESOURCES", m_DevNr);
      return trl::TRL40_ERROR_NO_RESOURCES;
  }
}

// Binds the index as a master connection. The layer above learns the mode through eMsg before
// eConnectOK, and the SAPs are in place by the time eConnectOK goes up, so it can send from within
// that callback.
trl::Result ZVPro::MasterConnect(std::int32_t index) {
  std::uint8_t mode[4] = {};
  bytes::StoreLE32(mode, eMaster);
  Up(index, eMsg, mode, sizeof mode);
  ConnState& c = m_Conn[index];
  c.mode = eMaster;
  // Not known yet: OnFdl takes it from the source SAP of the first telegram.
  c.remoteSap = 0;
  // Index 3 gets SAP 23, and OnFdl turns 23 back into index 3 without a search.
  c.localSap = static_cast<std::uint8_t>(kMasterSapBase + index);
  c.tableSap = c.localSap;
  // The connection counts as the first activation, so a later ActivateSAP on this index raises the
  // count and leaves the SAPs alone.
  c.activations = 1;
  Up(index, eConnectOK, nullptr, 0);
  return 0;
}

// Binds the index as a slave connection, in the PPI mode if the bus runs one and in eSlave
// otherwise. The callbacks come in the same order as in MasterConnect.
trl::Result ZVPro::SlaveConnect(std::int32_t index) {
  const std::int32_t ppi = Ppi();
  const std::int32_t m = ppi != 0 ? ppi : eSlave;
  std::uint8_t mode[4] = {};
  bytes::StoreLE32(mode, static_cast<std::uint32_t>(m));
  Up(index, eMsg, mode, sizeof mode);
  ConnState& c = m_Conn[index];
  c.mode = m;
  // Plain PPI uses one SAP at both ends, so its connections are told apart by the station alone.
  if (m == eSlavePPI) {
    c.localSap = c.remoteSap = kPPISap;
  } else {
    c.localSap = kSlaveLocalSap;
    // A starting value: CheckDataSlave replaces it with the SAP the station names in its 'V' or
    // 'W' telegram, and tests for it to see whether that has happened.
    c.remoteSap = kSlaveRemoteSap;
  }
  c.tableSap = c.localSap;
  c.activations = 1;
  Up(index, eConnectOK, nullptr, 0);
  return 0;
}

// --- the lifelist answer --------------------------------------------------------------------

void ZVPro::OnLifeList(const std::uint8_t* p, std::size_t n) {
  const std::size_t head = ZVProFrame::kLengthField + 6;  // type, command, status, 3 bytes
  // Status and code must both be present before either is read. An answer dropped here leaves the
  // waiting indexes and the counter as they are.
  if (n <= ZVProFrame::kAtStatus + 1) {
    Trace(trace::kLevelEvent, "Dev %d: Lifelist answer of %d bytes dropped", m_DevNr,
          static_cast<int>(n));
    return;
  }
  const std::uint8_t status = p[ZVProFrame::kAtStatus];
  const std::uint8_t code = p[ZVProFrame::kAtStatus + 1];
  // Both flags are taken now because the Connect calls and callbacks below can change them, while
  // the choice at the end depends on who asked for this list.
  const bool waited = AnyWaiting();
  const bool jobAsked = m_JobWantsLifeList;
  if (status != ZVProFrame::kStatusOk || code != 0) {
    const trl::Result result =
        status == ZVProFrame::kStatusError ? trl::TRL_ERR_L2_FDL : kLifeListErrorBase + code;
    for (std::int32_t i = 0; i < kIndexCount; ++i) {
      if (!m_Conn[i].waiting) continue;
      m_Conn[i].waiting = false;
      // There is no data with this event; the result code travels in the length argument.
      Up(i, eConnectError, nullptr, static_cast<std::int32_t>(result));
    }
    // A failure caused by connects alone has been reported to those indexes above. The adapter
    // block goes up as well if a job asked for the list, or if no connect was behind it.
    if ((!waited && m_LLCounter == 0) || jobAsked) {
      const std::uint8_t addresses[2] = {static_cast<std::uint8_t>(m_Entry.ownAddress),
                                         static_cast<std::uint8_t>(m_Entry.hsa)};
      UpBlock(kAdapterIndex, eFuncError, ZVProFrame::kBlockLifeList, result, addresses,
              sizeof addresses);
    }
    m_JobWantsLifeList = false;
    m_LLCounter = 0;
    return;
  }
  if (n < head) {
    Trace(trace::kLevelEvent, "Dev %d: Lifelist answer of %d bytes dropped", m_DevNr,
          static_cast<int>(n));
    return;
  }
  // One status byte per station; what a longer answer carries beyond the
  // last station is no station of the bus.
  const std::size_t count = std::min(n - head, ZVProFrame::kLifeListSize);
  // The highest station address reported by the adapter replaces the configured one and from then
  // on enters BusIdleTime.
  m_Entry.hsa = p[7];
  // The table must be updated before the loop, because Connect decides by it.
  std::memcpy(m_LifeList, p + head, count);
  Trace(trace::kLevelDetail, "Dev %d: Got Lifelist", m_DevNr);
  Dump(kLevelDump, "L3 In ", p + head, static_cast<std::int32_t>(count));
  // Read before the loop, where Connect may zero the counter or raise it with a new request.
  const bool counted = m_LLCounter > 0;
  for (std::int32_t i = 0; i < kIndexCount; ++i) {
    if (!m_Conn[i].waiting) continue;
    // A result that is no failure means the index is now bound or waits for another lifelist. In
    // the second case AskLifeList has set its flag again, and the next answer brings it back here.
    const trl::Result r = Connect(i);
    if (trl::Failed(r)) {
      m_Conn[i].waiting = false;
      Up(i, eConnectError, nullptr, static_cast<std::int32_t>(r));
    }
  }
  std::uint8_t block[2 + ZVProFrame::kLifeListSize];
  block[0] = p[6];
  block[1] = p[7];
  std::memcpy(block + 2, p + head, count);
  if (jobAsked || (!waited && !counted))
    UpBlock(kAdapterIndex, eFuncOK, ZVProFrame::kBlockLifeList, 0, block, 2 + count);
  // If indexes were waiting, the counter now belongs to the requests the loop may have sent and
  // must survive.
  if (!waited) m_LLCounter = 0;
  m_JobWantsLifeList = false;
}

// --- receiving FDL telegrams -------------------------------------------------------------

void ZVPro::OnFdl(const std::uint8_t* p, std::size_t n) {
  // The head must be whole before its fields are read. It also keeps the data length, an unsigned
  // difference, from wrapping around here and in the functions called below.
  if (n < ZVProFrame::kFdlHead) {
    Trace(trace::kLevelEvent, "Dev %d: FDL telegram of %d bytes dropped", m_DevNr,
          static_cast<int>(n));
    return;
  }
  const std::uint8_t dsap = p[ZVProFrame::kAtDsap];
  const std::uint8_t ssap = p[ZVProFrame::kAtSsap];
  const std::int32_t station = p[ZVProFrame::kAtRemote] & ~ZVProFrame::kStationBit & 0xFF;
  const std::int32_t own = p[ZVProFrame::kAtOwn] & ~ZVProFrame::kStationBit & 0xFF;
  const std::uint8_t* data = p + ZVProFrame::kFdlHead;
  const std::size_t dn = n - ZVProFrame::kFdlHead;
  std::int32_t index = -1;
  if (dsap >= kMasterSapBase && dsap <= kMasterSapLast) {
    index = dsap - kMasterSapBase;
    Trace(trace::kLevelDetail,
          "Dev %d: (1) Found Index %d for PLCNr %d with LocSAP %d and RemSAP %d", m_DevNr, index,
          station, dsap, ssap);
  } else if (dsap == kSlaveLocalSap) {
    for (std::int32_t i = 0; i < kIndexCount && index < 0; ++i) {
      const ConnState& c = m_Conn[i];
      // Two indexes may be connected to the same station, so the remote SAP has to match too. This
      // is why CheckDataSlave must store a new remote SAP as soon as the station names it.
      if (c.localSap == kSlaveLocalSap && c.station == station && c.remoteSap == ssap) index = i;
    }
    if (index < 0) {
      Trace(trace::kLevelDetail, "Dev %d: No Index found for RemAdr %d and LocAdr %d", m_DevNr,
            station, own);
      return;
    }
    Trace(trace::kLevelDetail,
          "Dev %d: (2) Found Index %d for PLCNr %d with LocSAP %d and RemSAP %d", m_DevNr, index,
          station, dsap, ssap);
  } else if (dsap == kPPISap && ssap == kPPISap) {
    for (std::int32_t i = 0; i < kIndexCount && index < 0; ++i) {
      // A local SAP of 0 marks a free index. Without this test, free indexes, whose station is 0,
      // would match telegrams from station 0.
      if (m_Conn[i].localSap != 0 && m_Conn[i].station == station) index = i;
    }
    if (index < 0) {
      Trace(trace::kLevelDetail, "Dev %d: No Index found for RemAdr %d and LocAdr %d", m_DevNr,
            station, own);
      return;
    }
    Trace(trace::kLevelDetail, "Dev %d: (3) Found Index %d for RemAdr %d and LocAdr %d", m_DevNr,
          index, station, own);
  } else {
    OnServiceTelegram(p, n);
    return;
  }
  ConnState& c = m_Conn[index];
  // Matters for the master SAPs, where the index was computed from the SAP and not searched among
  // live connections.
  if (c.localSap == 0) {
    // The index has no connection (a late telegram of one that ended).
    Trace(trace::kLevelEvent, "Dev %d: Telegram for Index %d without a connection dropped", m_DevNr,
          index);
    return;
  }
  // Completes a master connection with the station's SAP. From here on Disconnect sees the index
  // as connected.
  if (c.remoteSap == 0) c.remoteSap = ssap;
  switch (c.mode) {
    case eMaster:
      CheckDataMaster(index, p, n);
      return;
    case eSlave:
    case eSlavePPIAdvanced:
      CheckDataSlave(index, p, n);
      return;
    case eSlavePPI:
      CheckDataSlavePPI(index, data, dn);
      return;
    default:
      return;
  }
}

// Handles SRD answers for SAPs opened by ActivateSAP, then the answers to the two DP services. An
// activated SAP is looked for first, so an index that has activated 0x3E receives those telegrams
// itself. The caller must have checked that the FDL head is whole.
void ZVPro::OnServiceTelegram(const std::uint8_t* p, std::size_t n) {
  const std::uint8_t fc = p[ZVProFrame::kAtFc];
  const std::uint8_t dsap = p[ZVProFrame::kAtDsap];
  const std::uint8_t ssap = p[ZVProFrame::kAtSsap];
  const auto station = static_cast<std::uint8_t>(p[ZVProFrame::kAtRemote] & ~ZVProFrame::kStationBit);
  const std::int32_t own = p[ZVProFrame::kAtOwn] & ~ZVProFrame::kStationBit & 0xFF;
  const std::uint8_t* data = p + ZVProFrame::kFdlHead;
  const std::size_t dn = n - ZVProFrame::kFdlHead;
  const bool statusOnly = n - ZVProFrame::kLengthField == kStatusOnlyLength;
  for (std::int32_t i = 0; i < kIndexCount; ++i) {
    const ConnState& c = m_Conn[i];
    if (c.localSap != dsap || c.remoteSap != kActivatedRemote) continue;
    Trace(trace::kLevelDetail, "Dev %d: (4) Found Index %d for RemAdr %d and LocAdr %d", m_DevNr, i,
          station, own);
    // Has room for the block head and kMaxFrame data bytes; a longer telegram must not reach this
    // point.
    std::uint8_t block[ZVProFrame::kFdlBlockHead - ZVProFrame::kBlockHead + ZVProFrame::kMaxFrame];
    block[0] = dsap;
    block[1] = ssap;
    block[2] = station;
    block[3] = fc == ZVProFrame::kFcHigh ? 1 : 0;
    const std::size_t head = ZVProFrame::kFdlBlockHead - ZVProFrame::kBlockHead;
    std::memcpy(block + head, data, dn);
    // A lone status byte means the station returned no data, so it goes up as an error. With the
    // top bit of the function code set, the status itself forms the error; otherwise 0xD7 means
    // refused and other values a general failure. The block is attached in each case.
    if (statusOnly) {
      const std::uint8_t status = data[0];
      const trl::Result r = (fc & kFcStatusBit) != 0 ? trl::MakeDirectL2Error(status)
                            : status == kStatusRefused ? kSrdRefused
                                                       : kSrdFailed;
      UpBlock(i, eFuncError, ZVProFrame::kBlockFdl, r, block, head + dn);
    } else {
      UpBlock(i, eFuncOK, ZVProFrame::kBlockFdl, 0, block, head + dn);
    }
    return;
  }
  if (dsap != kDpSap) {
    Trace(trace::kLevelDetail, "Dev %d: No Index found for RemAdr %d and LocAdr %d", m_DevNr,
          station, own);
    return;
  }
  // For DP answers the source SAP is the one the request was sent to, so it tells which service is
  // being answered. Other source SAPs are ignored.
  if (ssap == kSetAddressSap) {
    if (dn < 1) {
      Trace(trace::kLevelEvent, "Dev %d: Set-slave-address answer without status dropped", m_DevNr);
      return;
    }
    const bool ok = data[0] == kSetAddressOk;
    UpBlock(kAdapterIndex, ok ? eFuncOK : eFuncError, ZVProFrame::kBlockSetSlaveAddress,
            ok ? 0 : trl::TRL40_ERROR_NO_RESOURCES);
  } else if (ssap == kDiagnosisSap) {
    // Only a lone 0xD7 counts as a refusal. Longer data that happens to begin with 0xD7 is passed
    // up as a diagnosis.
    if (statusOnly && data[0] == kStatusRefused) {
      UpBlock(kAdapterIndex, eFuncError, ZVProFrame::kBlockSlaveDiagnosis,
              trl::TRL40_DISCONNECT_REQUEST, data, 1);
    } else {
      UpBlock(kAdapterIndex, eFuncOK, ZVProFrame::kBlockSlaveDiagnosis, 0, data, dn);
    }
  }
}

// Passes the data up and watches for the one-byte disconnect. That byte is forwarded as well,
// since the layer above has to see it.
void ZVPro::CheckDataMaster(std::int32_t index, const std::uint8_t* p, std::size_t n) {
  const std::uint8_t* data = p + ZVProFrame::kFdlHead;
  const std::size_t dn = n - ZVProFrame::kFdlHead;
  if (dn == 1 && data[0] == kDisconnectByte) {
    // The layer above fills in this block during the call. It starts zeroed, so if nothing is
    // filled in the connection counts as not routed.
    RoutingTsapBlock routing{};
    Up(index, eFuncReq, &routing, sizeof routing);
    if (routing.routing == 0) {
      // The station ended the connection: the next connect asks the bus anew.
      const std::int32_t station = p[ZVProFrame::kAtRemote] & ~ZVProFrame::kStationBit & 0xFF;
      Trace(trace::kLevelDetail,
            "Dev %d: ZVPro::CheckDataMaster: Removing PLC-Address %d from Lifelist", m_DevNr,
            station);
      // Without this the old master entry would let the next Connect succeed at once, whether or
      // not the station is still there.
      m_LifeList[station] = kStationUnknown;
    }
  }
  Up(index, eReadOK, const_cast<std::uint8_t*>(data), static_cast<std::int32_t>(dn));
}

// Estimates from the lifelist and bus profile how long the bus may stay idle. Example for MPI with
// 187500 bit/s, 2 masters and highest address 31: b is 1875, and 1 * (31 + 8) * 2560 / 1875 gives
// 53 ms. CheckDataSlave uses the result as an upper limit, and 0 means no limit.
std::uint32_t ZVPro::BusIdleTime() const {
  const std::uint64_t b = m_Entry.bitRate / kRateUnit;
  // Also reached for rates below 100 bit/s, which round down to 0; the divisions below rely on b
  // not being 0.
  if (b == 0) return 0;  // no rate known: no reduction
  std::uint64_t masters = 0;
  std::uint64_t passive = 0;
  for (std::int32_t s = 0; s <= kLastBusStation; ++s) {
    // The PC's own address counts as a master whatever its lifelist entry says, and is counted
    // once because this test comes first.
    if (s == static_cast<std::int32_t>(m_Entry.ownAddress)) {
      ++masters;
    } else if (m_LifeList[s] == kStationMaster || m_LifeList[s] == kStationReady) {
      ++masters;
    } else if (m_LifeList[s] == kStationPassive) {
      ++passive;
    }
  }
  std::uint64_t t = 0;
  switch (m_Entry.profile) {
    case bus::kProfileMpi:
    case bus::kProfilePpi:
      // Half the masters, rounded up: 2 masters count as 1, 3 as 2.
      t = ((masters + 1) / 2) * (m_Entry.hsa + kMpiHsaAdd) * kMpiIdleFactor / b;
      Trace(trace::kLevelDetail,
            "Dev %d: profile MPI/PPI with Masters %d, Baudrate %d, NewIdleTime %d", m_DevNr,
            static_cast<int>(masters), static_cast<int>(m_Entry.bitRate), static_cast<int>(t));
      break;
    case bus::kProfileDp:
      // A master weighs as much as six slaves. With 1 master, 10 slaves and 1.5 Mbit/s: (10 + 6) *
      // 40000 / 15000 gives 42 ms.
      t = (passive + kDpMasterWeight * masters) * kDpIdleFactor / b;
      Trace(trace::kLevelDetail,
            "Dev %d: profile DP with Masters %d, Slaves %d, Baudrate %d, NewIdleTime %d", m_DevNr,
            static_cast<int>(masters), static_cast<int>(passive), static_cast<int>(m_Entry.bitRate),
            static_cast<int>(t));
      break;
    case bus::kProfileStandard:
    case bus::kProfileUniversal:
    case bus::kProfileUserDefined:
      t = masters * kBusIdleFactor / b;
      Trace(trace::kLevelDetail,
            "Dev %d: profile Standard/Universal/User with Masters %d, Baudrate %d, "
            "NewIdleTime %d",
            m_DevNr, static_cast<int>(masters), static_cast<int>(m_Entry.bitRate),
            static_cast<int>(t));
      break;
    default:
      t = masters * kOtherIdleFactor / b;
      Trace(trace::kLevelDetail,
            "Dev %d: other profile with Masters %d, Baudrate %d, NewIdleTime %d", m_DevNr,
            static_cast<int>(masters), static_cast<int>(m_Entry.bitRate), static_cast<int>(t));
      break;
  }
  // The sum is kept in 64 bits and limited here, so a very low bit rate cannot wrap it to a small
  // value.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(t, 0xFFFFFFFF));
}

// Reads the S7PG telegrams that change this layer's own state and passes the rest up untouched.
// Telegrams too short for their type are dropped before any state changes.
void ZVPro::CheckDataSlave(std::int32_t index, const std::uint8_t* p, std::size_t n) {
  ConnState& c = m_Conn[index];
  const std::uint8_t* data = p + ZVProFrame::kFdlHead;
  const std::size_t dn = n - ZVProFrame::kFdlHead;
  const auto tooShort = [&] {
    Trace(trace::kLevelEvent,
          "Dev %d: CheckDataSlave: telegram 0x%02X of %d data bytes too short, dropped", m_DevNr,
          data[0], static_cast<int>(dn));
  };
  // A telegram without data confirms the last write. Returning here also guarantees that data[0]
  // exists for the switch and for tooShort.
  if (dn == 0) {
    Up(index, eWriteOK, nullptr, 0);
    return;
  }
  switch (data[0]) {
    case kIdle: {
      if (dn < 4) {
        tooShort();
        return;
      }
      // The station moves the connection to another SAP. OnFdl matches its later telegrams by this
      // value.
      c.remoteSap = data[1];
      // The time is sent high byte first in units of 10 ms: 0x01 0x2C is 300, so 3000 ms.
      std::uint32_t idle = bytes::LoadBE16(data + 2) * kIdleUnitMs;
      const std::uint32_t busIdle = BusIdleTime();
      // The bus estimate can only shorten the station's time: 3000 ms against an estimate of 53
      // becomes 53, while an estimate of 5000 changes nothing.
      if (busIdle > 0 && busIdle < idle) idle = busIdle;
      Trace(trace::kLevelDetail,
            "Dev %d: CheckDataSlave 0x56: Before eWriteOK-CallBack for Index %d and new "
            "SAP %d with Idle Time %d, NewIdleTime %d",
            m_DevNr, index, c.remoteSap, static_cast<int>(idle), static_cast<int>(busIdle));
      std::uint8_t value[4];
      bytes::StoreLE32(value, idle);
      // The idle time goes up before eWriteOK, so the layer above already has it when it
      // continues.
      Up(index, eIdleTime, value, sizeof value);
      Up(index, eWriteOK, nullptr, 0);
      return;
    }
    case kConnected:
      // The SAP is taken, and the write confirmed, only while the starting value 0x31 is in place.
      // If a 'V' telegram has already named another SAP, this one is just passed up.
      if (c.remoteSap == kSlaveRemoteSap) {
        if (dn < 2) {
          tooShort();
          return;
        }
        c.remoteSap = data[1];
        Trace(trace::kLevelDetail,
              "Dev %d: CheckDataSlave 0x57: Before eWriteOK-CallBack for Index %d and "
              "new SAP %d",
              m_DevNr, index, c.remoteSap);
        Up(index, eWriteOK, nullptr, 0);
      }
      Up(index, eReadOK, const_cast<std::uint8_t*>(data), static_cast<std::int32_t>(dn));
      return;
    case kHold: {
      if (dn < 2) {
        tooShort();
        return;
      }
      // The received bytes are const, so byte 1 is replaced in a copy: the layer above finds the
      // FDL function code there. The copy lives only for the duration of the callback.
      std::uint8_t copy[ZVProFrame::kMaxFrame];
      std::memcpy(copy, data, dn);
      copy[1] = p[ZVProFrame::kAtFc];
      Up(index, eReadOK, copy, static_cast<std::int32_t>(dn));
      return;
    }
    default:
      Up(index, eReadOK, const_cast<std::uint8_t*>(data), static_cast<std::int32_t>(dn));
      return;
  }
}

// Plain PPI has no telegrams that this layer must read: empty means the write is confirmed, and
// anything else is data for the layer above.
void ZVPro::CheckDataSlavePPI(std::int32_t index, const std::uint8_t* data, std::size_t dn) {
  if (dn == 0) {
    Trace(trace::kLevelDetail, "Dev %d: CheckDataSlavePPI: Before eWriteOK-CallBack for Index %d",
          m_DevNr, index);
    Up(index, eWriteOK, nullptr, 0);
    return;
  }
  Trace(trace::kLevelDetail,
        "Dev %d: CheckDataSlavePPI: Before eReadOK-CallBack for Index %d with Len %d", m_DevNr,
        index, static_cast<int>(dn));
  Up(index, eReadOK, const_cast<std::uint8_t*>(data), static_cast<std::int32_t>(dn));
}

// --- FDL and DP services -------------------------------------------------------------------

trl::Result ZVPro::ActivateSAP(std::int32_t index, std::int32_t sap, void*) {
  if (!ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  Trace(trace::kLevelEvent, "Dev %d, Index %d: ZVPro::Activate SAP %d", m_DevNr, index, sap);
  ConnState& c = m_Conn[index];
  // The first activation binds the SAP. On an index already bound, by an earlier call or a
  // connection, the sap argument is not used and only the count rises.
  if (c.activations == 0) {
    c.localSap = static_cast<std::uint8_t>(sap);
    c.remoteSap = kActivatedRemote;
    c.tableSap = static_cast<std::uint8_t>(sap);
  }
  ++c.activations;
  return 0;
}

trl::Result ZVPro::DeactivateSAP(std::int32_t index, std::int32_t sap) {
  if (!ValidIndex(index)) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  Trace(trace::kLevelEvent, "Dev %d, Index %d: ZVPro::Deactivate SAP %d", m_DevNr, index, sap);
  ConnState& c = m_Conn[index];
  // The last activation frees the SAPs, and OnFdl then treats the index as having no connection.
  // Extra calls find the count at 0 and leave it there.
  if (c.activations == 1) {
    c.localSap = c.remoteSap = 0;
    c.tableSap = 0;
  }
  if (c.activations > 0) --c.activations;
  return 0;
}

// Builds a complete FDL telegram from the framework's request and queues it through Send. On
// success it returns the number of data bytes, not 0; the answer comes later through
// OnServiceTelegram if the index has activated its SAP.
trl::Result ZVPro::FuncSRD(std::int32_t index, void* request, std::int32_t length) {
  if (!ValidIndex(index) || request == nullptr || length < static_cast<std::int32_t>(kReqHead))
    return trl::TRL_ERR_BAD_PARAM;
  const auto* rq = static_cast<const std::uint8_t*>(request);
  const std::size_t dataLength = rq[kReqLength];
  const std::size_t offset = bytes::LoadLE16(rq + kReqOffset);
  // The data and their place must lie inside the request and fit one slot.
  const auto total = static_cast<std::size_t>(length);
  // The byte at the offset gives the distance from there to the data. With offset 10, rq[10] = 4
  // and 20 data bytes, the data start at byte 14 and the request must be at least 34 bytes long.
  // The first test must stay in front, because it makes reading rq[offset] valid.
  if (offset >= total || offset + rq[offset] + dataLength > total ||
      dataLength + ZVProFrame::kFdlHead > ZVProFrame::kMaxData)
    return trl::TRL_ERR_BAD_PARAM;
  const std::uint8_t* data = rq + offset + rq[offset];
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  const bool high = rq[kReqPriority] != 0;
  std::uint8_t frame[ZVProFrame::kMaxData];
  ZVProFrame::EncodeFdlHead(frame, dataLength, ZVProFrame::kTypeFdl, rq[kReqStation],
                            static_cast<std::uint8_t>(m_Entry.ownAddress),
                            high ? ZVProFrame::kFcHigh : ZVProFrame::kFcLow, rq[kReqRemoteSap],
                            rq[kReqLocalSap]);
  if (dataLength > 0) std::memcpy(frame + ZVProFrame::kFdlHead, data, dataLength);
  const auto n = static_cast<std::int32_t>(ZVProFrame::kFdlHead + dataLength);
  Trace(trace::kLevelEvent, "Dev %d: ZVPro::FuncSRD", m_DevNr);
  Dump(kLevelDump, "L3 out", frame, n);
  // kFlagSRD marks the frame as built whole, since the FDL head is already in front of the data.
  const trl::Result r = Send(index, frame, n, high ? kFlagSRD | kFlagHigh : kFlagSRD);
  return trl::Failed(r) ? r : static_cast<trl::Result>(dataLength);
}

// Sends a short DP request from SAP 0x3E, the SAP at which OnServiceTelegram expects the answer.
// It returns the number of data bytes sent, which is 0 for a diagnosis request.
trl::Result ZVPro::SendDPBuff(std::int32_t slave, std::uint8_t dsap, const std::uint8_t* data,
                              std::int32_t length, std::int32_t flags) {
  std::uint8_t frame[ZVProFrame::kFdlHead + 4];
  // The frame has room for four data bytes; a longer length is cut and a negative one counts as
  // none.
  const auto n = static_cast<std::size_t>(std::clamp(length, 0, 4));
  ZVProFrame::EncodeFdlHead(
      frame, n, (flags & kFlagWhole) != 0 ? ZVProFrame::kTypeFdlWhole : ZVProFrame::kTypeFdl,
      static_cast<std::uint8_t>(slave), static_cast<std::uint8_t>(m_Entry.ownAddress),
      static_cast<std::uint8_t>(ZVProFrame::kFcLow + (flags & kFlagHigh)), dsap, kDpSap);
  if (n > 0) std::memcpy(frame + ZVProFrame::kFdlHead, data, n);
  Trace(trace::kLevelEvent, "Dev %d: ZVPro::SendDPBuff", m_DevNr);
  Dump(kLevelDump, "L3 out", frame, static_cast<std::int32_t>(ZVProFrame::kFdlHead + n));
  const trl::Result r =
      Send(kAdapterIndex, frame, static_cast<std::int32_t>(ZVProFrame::kFdlHead + n), kFlagDP);
  return trl::Failed(r) ? r : static_cast<trl::Result>(n);
}

trl::Result ZVPro::ReadSlaveDiagnosis(std::int32_t station, void*) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  Trace(trace::kLevelEvent, "Dev %d: ReadSlaveDiagnosis from slaveaddress %d", m_DevNr, station);
  const trl::Result r = SendDPBuff(station, kDiagnosisSap, nullptr, 0, kFlagHigh);
  // Success here means only that the request was accepted for sending. The diagnosis arrives later
  // as a kBlockSlaveDiagnosis block on the adapter index.
  return trl::Failed(r) ? r : kPending;
}

// The request must hold at least 9 bytes, as bytes 5 to 8 are read and no length is passed in. The
// outcome follows as a kBlockSetSlaveAddress block, sent up when the slave has answered.
trl::Result ZVPro::SetSlaveAddress(std::int32_t station, void* request) {
  if (request == nullptr) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  const auto* rq = static_cast<const std::uint8_t*>(request);
  Trace(trace::kLevelEvent, "Dev %d: SetSlaveAddress: setting slaveaddress %d to %d", m_DevNr,
        station, rq[kSetAddrNew]);
  // Request bytes 5 to 8 of 07 01 02 03 go out as 07 03 02 01.
  const std::uint8_t data[4] = {rq[kSetAddrNew], rq[kSetAddrA], rq[kSetAddrB], rq[kSetAddrC]};
  const trl::Result r = SendDPBuff(station, kSetAddressSap, data, sizeof data, 0);
  return trl::Failed(r) ? r : kPending;
}

}  // namespace comm
