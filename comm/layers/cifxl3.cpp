/*
 * Turns the FDL services of the family core into cifX packets for the lower layer and feeds what
 * comes back into the shared connection, SAP and lifelist rules. Build lays a request out in a
 * slot and SendSlot stamps its id and sends it; connection data rotates through the windowed
 * slots, while everything else shares one extra slot. CallBack takes the device lock, splits the
 * bytes read into packets and gives them to HandlePacket, which dispatches by command. After the
 * channel reset, start-up without flash parameters moves on by confirmations: bus parameters,
 * data-link start, StartUpAccepted.
 */
#include "comm/layers/cifxl3.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/bus_timing.h"
#include "base/byte_order.h"
#include "base/device_table.h"
#include "base/trace.h"
#include "comm/layers/cifxl2.h"
#include "comm/layers/s7pg.h"

namespace comm {

namespace {

// The packet head: ten u32, little-endian.
constexpr std::size_t kDest = 0;
// Counts only the bytes after the 40-byte head: a data request with 12 user bytes carries 8 + 12 =
// 20 here and is 60 bytes long in all.
constexpr std::size_t kLen = 16;
// SendSlot stamps a running number here, and OnDataConfirm reads it back from the confirmation to
// find the data slot it answers.
constexpr std::size_t kId = 20;
constexpr std::size_t kState = 24;
constexpr std::size_t kCmd = 28;
constexpr std::uint32_t kDestChannel = 0x20;
constexpr std::size_t kHead = CifxL3::kHeaderSize;

// The data head of a data request or confirmation: flag, station, DSAP, SSAP, 4 bytes.
constexpr std::uint32_t kDataHead = 8;
constexpr std::size_t kDataFlag = 0;
constexpr std::size_t kDataStation = 1;
constexpr std::size_t kDataDsap = 2;
constexpr std::size_t kDataSsap = 3;
// The head of an indication: local SAP, remote station, remote SAP.
constexpr std::size_t kIndLocalSap = 2;
constexpr std::size_t kIndStation = 3;
constexpr std::size_t kIndRemoteSap = 4;
constexpr std::uint8_t kStationMask = 0x7F;

constexpr std::uint8_t kSapActivateData[] = {0xFF, 0x04, 0x1F, 0x03, 0xF6, 0xF6, 0xF6, 0xF6};
constexpr std::uint32_t kBusParameterLength = 108;
constexpr std::uint32_t kLevelEventTracer = 0x10;

// FDL statuses the family's rules speak of.
constexpr std::uint8_t kStatusNoResource = 2;
constexpr std::uint8_t kStatusRefused = 3;
constexpr std::uint8_t kStatusOk = 9;
constexpr std::uint8_t kStatusNoStation = 17;
constexpr std::uint8_t kStatusSapInUse = 19;

constexpr FdlTraceNames kNames{"PROFIBUS_DL_CMD_DLSAP_ACTIVATE_CNF",
                               "PROFIBUS_DL_CMD_DLSAP_DEACTIVATE_CNF", "CifxL3",
                               "L3_CIFX CallBack"};

}  // namespace

CifxL3::CifxL3(std::int32_t devNr)
    : FdlBoard(devNr, kDataSlots, kWindow, trace::kModCifL3, kNames),
      m_Slots(std::make_unique<std::array<Slot, kDataSlots + 1>>()) {
  m_Kind = eKindCifxL3;
  m_TraceSend = false;
  m_RecordHead = {params::kLayerParaHeaderSize + sizeof(CifxL3ParaEntry), params::kParaIdCifxL3,
                  sizeof(CifxL3ParaEntry), 1, 0};
}

CifxL3::~CifxL3() {
  // CifxL2's thread must not reach this layer once its members go.
  DeleteLower();
}

CifxL3ParaEntry CifxL3::Entry() const { return Locked(m_Entry); }

FdlBusConfig CifxL3::BusConfig() const { return ConfigOf(m_Entry); }

FdlBusSettings CifxL3::Settings() const { return SettingsOf(m_Entry); }

std::uint8_t CifxL3::LifeListCode(std::uint8_t code) const {
  switch (code) {
    case 1: return kStationPassive;
    case 2: return kStationNotInRing;
    case 3: return kStationInRing;
    default: return kNoStation;
  }
}

// --- parameters and synchronous answers -------------------------------------------------

trl::Result CifxL3::SetParas(const void* list, std::int32_t length) {
  return TakeEntry(list, length, params::kParaIdCifxL3, m_Entry);
}

trl::Result CifxL3::GetBusParas(std::int32_t, void* answer) {
  return BusParasOf(answer, m_Entry);
}

// --- packets out ------------------------------------------------------------------------------

void CifxL3::Build(std::int32_t slot, std::uint32_t cmd, const std::uint8_t* data,
                   std::uint32_t n) {
  // The slot must be 0 to 32 and n at most 1556, the room behind the 40-byte head in a packet of
  // 1596; callers have to keep to both.
  Slot& s = (*m_Slots)[static_cast<std::size_t>(slot)];
  std::uint8_t* p = s.packet.data();
  std::memset(p, 0, kHead);
  bytes::StoreLE32(p + kDest, kDestChannel);
  bytes::StoreLE32(p + kLen, n);
  bytes::StoreLE32(p + kCmd, cmd);
  if (n > 0) std::memcpy(p + kHead, data, n);
  s.length = static_cast<std::int32_t>(kHead + n);
}

// Each call uses a new id, so sending a data slot again also renews its tag, and the answer is
// matched against the latest sending.
trl::Result CifxL3::SendSlot(std::int32_t slot) {
  Slot& s = (*m_Slots)[static_cast<std::size_t>(slot)];
  std::uint8_t* p = s.packet.data();
  const std::uint32_t id = m_PacketId++;
  bytes::StoreLE32(p + kId, id);
  // The tag is set before Send, so the window already knows the id when the confirmation arrives.
  // Requests in the other slot get no tag; their confirmations are told by command and, for DP, by
  // source SAP.
  if (slot < kDataSlots) m_Window.SetTag(slot, id);
  if (pDown == nullptr) return trl::TRL_ERR_NO_LOWER_LAYER;
  SendPiece piece{s.length, p};
  return pDown->Send(0, &piece, 1, 0);
}

trl::Result CifxL3::SSapActivate(std::uint8_t sap) {
  Trace(trace::kLevelDetail, "Dev %d: CifxL3::SSapActivate SAP %d", m_DevNr, sap);
  std::uint8_t data[1 + sizeof kSapActivateData];
  data[0] = sap;
  std::memcpy(data + 1, kSapActivateData, sizeof kSapActivateData);
  Build(kOtherSlot, kSapActivate, data, sizeof data);
  return SendSlot(kOtherSlot);
}

trl::Result CifxL3::SendSapDeactivate(std::uint8_t sap) {
  Trace(trace::kLevelDetail, "Dev %d: CifxL3::SSapDeactivate SAP %d", m_DevNr, sap);
  Build(kOtherSlot, kSapDeactivate, &sap, 1);
  return SendSlot(kOtherSlot);
}

trl::Result CifxL3::SendLifeListRequest() {
  m_LifeListInFlight = true;
  Build(kOtherSlot, kGetLifeList, nullptr, 0);
  return SendSlot(kOtherSlot);
}

trl::Result CifxL3::GetLifeList(std::int32_t index, void* answer) {
  Trace(trace::kLevelDetail, "Dev %d: CifxL3::GetLifeList", m_DevNr);
  return FdlFamily::GetLifeList(index, answer);
}

// DP requests go out at once through the other slot and take no place in the window. They share
// the kDataReply command with connection data, so the source SAP kSapDP is what tells their
// confirmations apart.
trl::Result CifxL3::SendDP(std::uint8_t slave, std::uint8_t dsap, const std::uint8_t* data,
                           std::int32_t n, std::int32_t flag) {
  Trace(trace::kLevelDetail, "Dev %d: CifxL3::SendDPBuff to SlaveAddress %d", m_DevNr, slave);
  std::uint8_t payload[kDataHead + kMaxTelegram] = {};
  n = std::clamp<std::int32_t>(n, 0, kMaxTelegram);
  payload[kDataFlag] = static_cast<std::uint8_t>(flag & 1);
  payload[kDataStation] = slave;
  payload[kDataDsap] = dsap;
  payload[kDataSsap] = kSapDP;
  if (n > 0) std::memcpy(payload + kDataHead, data, static_cast<std::size_t>(n));
  Build(kOtherSlot, kDataReply, payload, kDataHead + static_cast<std::uint32_t>(n));
  return SendSlot(kOtherSlot);
}

// --- data requests -----------------------------------------------------------------------------

void CifxL3::BuildData(std::int32_t slot, const FdlConnEntry& c, const RingEntry& e) {
  Trace(trace::kLevelDetail, "Dev %d: CifxL3::SendL4Buff with SSap %d", m_DevNr, c.ssap);
  std::uint8_t payload[kDataHead + kMaxTelegram] = {};
  payload[kDataFlag] = static_cast<std::uint8_t>(e.flag & 1);
  payload[kDataStation] = c.station;
  payload[kDataDsap] = c.dsap;
  payload[kDataSsap] = c.ssap;
  // e.length must lie between 0 and kMaxTelegram, as the copy does not clamp it the way SendDP
  // does. From here on the slot holds the whole telegram, so NoResource can resend it without the
  // ring entry.
  std::memcpy(payload + kDataHead, e.data, static_cast<std::size_t>(e.length));
  Build(slot, kDataReply, payload, kDataHead + static_cast<std::uint32_t>(e.length));
}

// Reads the telegram back out of the slot's own packet by its stored length: 20 in the head gives
// 12 user bytes. The span points into the slot and is good only until the slot is built again.
std::span<const std::uint8_t> CifxL3::SentData(std::int32_t slot) const {
  const Slot& s = (*m_Slots)[static_cast<std::size_t>(slot)];
  const std::uint32_t len = bytes::LoadLE32(s.packet.data() + kLen);
  if (len < kDataHead) return {};
  return {s.packet.data() + kHead + kDataHead, len - kDataHead};
}

void CifxL3::OnCrResend(std::int32_t index) {
  Trace(trace::kLevelEvent, "Dev %d: Resending CR for Index %d", m_DevNr, index);
}

// The index serves the trace alone: SendL4Buff sends whatever the ring holds next, for any
// connection.
void CifxL3::FastAck(std::int32_t index) {
  if (pDown == nullptr || !m_Window.HasRoom() || m_RingCount == 0) return;
  Trace(trace::kLevelDetail, "Dev %d: Sending FastAck for Index %d", m_DevNr, index);
  SendL4Buff();
}

void CifxL3::OnDataConfirm(const std::uint8_t* p, std::uint32_t len, std::uint32_t state) {
  Trace(trace::kLevelDetail, "Dev %d: Got PROFIBUS_DL_CMD_DATA_REPLY_CNF", m_DevNr);
  const std::uint8_t* d = p + kHead;
  // DP confirmations leave before MatchAnswer, since their id was never given to the window as a
  // tag and would be traced there as a failed message number.
  if (len > kDataSsap && d[kDataSsap] == kSapDP) {
    std::uint8_t status = 0;
    if (state == kStateNoResource) status = kStatusNoResource;
    if (state == kStateNoSap) status = kStatusRefused;
    if (state == kStateNoStation) status = kStatusNoStation;
    CheckDPSRDCon(status, d, static_cast<std::int32_t>(len));
    return;
  }
  const std::int32_t found =
      MatchAnswer(bytes::LoadLE32(p + kId), static_cast<std::int32_t>(len + kHead));
  if (found < 0) return;
  const std::int32_t index = m_Window.Owner(found);
  const std::span<const std::uint8_t> sentData = SentData(found);
  const std::uint8_t* sent = sentData.data();
  const auto sentLength = static_cast<std::int32_t>(sentData.size());
  if (!ValidIndex(index) || len < kDataHead) {
    // A confirmation without its data head tells nothing: its request is done.
    if (len < kDataHead)
      Trace(trace::kLevelEvent, "Dev %d: Confirmation with ulLen %u dropped", m_DevNr, len);
  } else if (len == kDataHead) {
    if (state == kStateNoResource) {
      if (NoResource(index, found)) {
        // A repetition or resend belongs to this slot, so it stays outstanding: returning here
        // skips Free, which would let another telegram overwrite the packet.
        m_Window.Unanswer(found);
        return;
      }
    } else {
      // An answer other than "no resources" ends the run, so the limit in NoResource counts only
      // consecutive ones.
      m_Resends[static_cast<std::size_t>(index)] = 0;
      std::uint8_t status = 0;
      if (state == kStateNoSap) status = kStatusRefused;
      if (state == kStateNoStation) status = kStatusNoStation;
      if (state == kStateNoReplyData) status = kStatusOk;
      // A state without a translation above, 0 included, ends the connection when no reply data
      // came with it, while 0xC0060083 becomes 9 and goes on to DataStatus.
      if (status == 0) {
        Disconnect(index);
      } else if (DataStatus(index, status, sent, sentLength, found)) {
        CheckAnswer(index, status, true, sent, sentLength, nullptr, 0);
      }
    }
  } else {
    m_Resends[static_cast<std::size_t>(index)] = 0;
    CheckAnswer(index, 0, false, sent, sentLength, p + kHead + kDataHead,
                static_cast<std::int32_t>(len - kDataHead));
  }
  // Free comes before FastAck, because with a full window the freed place is what lets the next
  // ring telegram go out.
  m_Window.Free(found);
  FastAck(index);
}

void CifxL3::OnIndication(const std::uint8_t* p, std::uint32_t len, std::uint32_t state) {
  if (len < kDataHead) return;
  const std::uint8_t* d = p + kHead;
  // The station is looked up by its low seven bits: 0x85 is station 5.
  const std::int32_t index = MatchIndication(d[kIndLocalSap], d[kIndRemoteSap],
                                             static_cast<std::uint8_t>(d[kIndStation] & kStationMask));
  if (index < 0) return;
  // Waiting ring telegrams go out before the data is passed up, and also when state is not 0,
  // which drops only the data.
  if (m_Window.Outstanding() > 0) FastAck(index);
  if (state == 0) Up(index, eReadOK, d + kDataHead, static_cast<std::int32_t>(len - kDataHead));
}

void CifxL3::OnLifeListConfirm(const std::uint8_t* p, std::uint32_t len, std::uint32_t state) {
  Trace(trace::kLevelDetail, "Dev %d: Got PROFIBUS_DL_CMD_GET_LL_CNF", m_DevNr);
  m_LifeListInFlight = false;
  // Asks again only while m_LLCounter is at most 99 and the bus parameters are not from flash;
  // after that the busy state reaches OnLifeList as a failure.
  if (state == kStateLifeListBusy && m_LLCounter <= kLifeListRetries - 1 && m_Entry.UseFlashParas == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kLifeListRetryMs));
    ++m_LLCounter;
    SendLifeListRequest();
    return;
  }
  const auto n = static_cast<std::int32_t>(std::min<std::uint32_t>(len, kStations));
  OnLifeList(state != 0, p + kHead, n);
}

// --- start-up and stop ----------------------------------------------------------------------

trl::Result CifxL3::InitAdapter() {
  const trl::Result r = OpenBoard();
  // Only a pending open goes on. With flash parameters it is reported as success at once;
  // otherwise it stays pending, and the start-up confirmations bring the result. The lock below
  // covers just the read of m_Entry.
  if (r != kPending) return r;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_Entry.UseFlashParas != 0 ? trl::TRL40_SUCCESS : kPending;
}

trl::Result CifxL3::ExitAdapter() { return EndBoardUse(); }

void CifxL3::LeaveBoard() {
  // The initialised count stays until the data-link task has stopped.
  m_Connect[0] = 0;
}

trl::Result CifxL3::StopBoard() {
  if (m_Entry.UseFlashParas != 0) {
    if (m_InitAdapter > 0) --m_InitAdapter;
    return pDown != nullptr ? pDown->Disconnect(0) : trl::TRL40_SUCCESS;
  }
  StopDLTask();
  return kPending;
}

void CifxL3::WriteBusParas() {
  Trace(trace::kLevelEvent, "Dev %d: CifxL3::WriteBusparas", m_DevNr);
  std::uint8_t data[kBusParameterLength] = {};
  FillBusBlock(Settings(), data);
  // Written after FillBusBlock, so the first two bytes hold the block's own length whatever was
  // filled in: 108, stored as 6C 00.
  bytes::StoreLE16(data, static_cast<std::uint16_t>(kBusParameterLength));
  Build(kOtherSlot, kBusParameterSet, data, sizeof data);
  SendSlot(kOtherSlot);
}

void CifxL3::StartDLTask() {
  Trace(trace::kLevelEvent, "Dev %d: CifxL3::StartDLTask", m_DevNr);
  Build(kOtherSlot, kStartDle, nullptr, 0);
  SendSlot(kOtherSlot);
}

void CifxL3::StopDLTask() {
  Build(kOtherSlot, kStopDle, nullptr, 0);
  SendSlot(kOtherSlot);
}

// --- packets in --------------------------------------------------------------------------------

void CifxL3::HandlePacket(const std::uint8_t* p, std::uint32_t len) {
  const std::uint32_t state = bytes::LoadLE32(p + kState);
  const std::uint32_t cmd = bytes::LoadLE32(p + kCmd);
  const bool flagged = (m_Entry.Flags & kFlagNoSapTables) != 0;
  switch (cmd) {
    case kBusParameterSet + 1:
      Trace(trace::kLevelEvent, "Dev %d: Got PROFIBUS_DL_CMD_SET_VALUE_BUS_PARAMETER_SET_CNF",
            m_DevNr);
      // The data-link task is started only once the bus parameters are accepted; a refusal ends
      // start-up with an error to the layer above.
      if (state != 0) {
        UpResult(eFuncError, kFuncStartUp, trl::TRL_ERR_L3_SETUP);
      } else {
        StartDLTask();
      }
      return;
    case kStartDle + 1:
      Trace(trace::kLevelEvent, "Dev %d: Got PROFIBUS_DL_CMD_START_DLE_CNF", m_DevNr);
      if (state != 0) {
        UpResult(eFuncError, kFuncStartUp, trl::TRL_ERR_L3_SETUP);
      } else {
        StartUpAccepted();
      }
      return;
    case kStopDle + 1: {
      Trace(trace::kLevelEvent, "Dev %d: Got PROFIBUS_DL_CMD_STOP_DLE_CNF", m_DevNr);
      // The count drops only now, because StopBoard left it alone while the data-link task was
      // still running. The channel is closed after that, and its result decides what is reported.
      if (m_InitAdapter > 0) --m_InitAdapter;
      const trl::Result r = pDown != nullptr ? pDown->Disconnect(0) : trl::TRL40_SUCCESS;
      if (r == 0) {
        UpResult(eFuncOK, kFuncStop, trl::TRL40_SUCCESS);
      } else {
        UpResult(eFuncError, kFuncStop, trl::TRL_ERR_L2_FDL);
      }
      return;
    }
    case kDataReply + 1:
      OnDataConfirm(p, len, state);
      return;
    case kDataReplyInd:
      OnIndication(p, len, state);
      return;
    case kGetLifeList + 1:
      OnLifeListConfirm(p, len, state);
      return;
    case kSapActivate + 1: {
      if (len < 1) return;
      const std::uint8_t sap = p[kHead];
      if (flagged)
        Trace(trace::kLevelDetail, "Dev %d: Got PROFIBUS_DL_CMD_DLSAP_ACTIVATE_CNF for SAP %d",
              m_DevNr, sap);
      // Starts as "no resources" and is changed only by known states. 0xC006008E, already active,
      // counts as success except for kSapDP, where the status stays 2 and unknown becomes true.
      std::uint8_t status = kStatusNoResource;
      if (state == 0 || (state == kStateSapAlreadyActive && sap != kSapDP)) status = 0;
      if (state == kStateSapInUse) status = kStatusSapInUse;
      // A state the layer does not know refuses the SAP wherever it is held.
      const bool unknown = status == kStatusNoResource && state != kStateNoResource;
      OnSapActivateConfirm(sap, false, status, unknown);
      return;
    }
    case kSapDeactivate + 1:
      if (len < 1) return;
      Trace(trace::kLevelDetail, "Dev %d: Got PROFIBUS_DL_CMD_DLSAP_DEACTIVATE_CNF for SAP %d",
            m_DevNr, p[kHead]);
      OnSapDeactivateConfirm(p[kHead]);
      return;
    default:
      return;
  }
}

void CifxL3::ResetClassState() { m_LifeListInFlight = false; }

trl::Result CifxL3::CallBack(std::int32_t index, std::int32_t event, void* data,
                             std::int32_t length) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (Tracing(kLevelEventTracer)) TraceEvent(m_Names.callbackTag, index, event);
  if (trl::Result ended = 0; BoardEnded(index, event, data, length, &ended)) return ended;
  switch (event) {
    case eConnectOK:
      ++m_Connect[0];
      if (m_Entry.UseFlashParas != 0) {
        StartUpAccepted();
      } else {
        // The channel is reset before the parameters are written. A lower layer that does not
        // offer CifxChannelReset skips the reset, and the parameters are still written.
        if (auto* reset = dynamic_cast<CifxChannelReset*>(pDown)) reset->ResetChannel();
        WriteBusParas();
      }
      return 0;
    case eReadOK: {
      if (data == nullptr || length <= 0) return 0;
      const auto* p = static_cast<const std::uint8_t*>(data);
      std::int32_t used = 0;
      // One read can hold several packets or a partial one. With 100 bytes, a first packet of 40 +
      // 20 is handled; if the head in the remaining 40 announces 8 more bytes, the pass ends and
      // 60 is returned as consumed.
      while (length - used >= static_cast<std::int32_t>(kHead)) {
        const std::uint32_t len = bytes::LoadLE32(p + used + kLen);
        // A length no packet can have ends the pass like a short one.
        if (len > static_cast<std::uint32_t>(kPacketSize - kHeaderSize) ||
            static_cast<std::int64_t>(length - used) < static_cast<std::int64_t>(kHead + len))
          break;
        HandlePacket(p + used, len);
        used += static_cast<std::int32_t>(kHead + len);
      }
      return used;
    }
    case eWriteOK:
      DrainOnChance();
      return 0;
    default:
      return 0;
  }
}

}  // namespace comm
