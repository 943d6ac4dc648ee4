/*
 * Turns FDL requests into board messages and board messages back into results for the layer above.
 * Requests are built in numbered slots and sent down by SendSlot, which stamps the number by which
 * an answer later finds its request. Whatever the lower layer reports enters through CallBack,
 * under the device lock, and HandleMessage sorts received messages by their answer code. Start-up
 * is a chain of such callbacks: a connect triggers a read of the bus parameters, and the answer
 * leads to acceptance, to a write, or to a board reset followed by a second read or a write.
 */
#include "comm/layers/cifl3.h"

#include <algorithm>
#include <cstring>

#include "base/bus_timing.h"
#include "base/byte_order.h"
#include "base/device_table.h"
#include "base/trace.h"
#include "comm/framework/kv_thread.h"
#include "comm/layers/s7pg.h"
#include "wire/zv_frame_header.h"

namespace comm {

namespace {

// Board messages carry the head of the adapter's frames.
constexpr std::int32_t kHead = static_cast<std::int32_t>(wire::kZVHeaderSize);
constexpr std::size_t kLen = wire::kZVLength;
constexpr std::size_t kNumber = wire::kZVNumber;
constexpr std::size_t kAnswer = wire::kZVAnswer;
constexpr std::size_t kError = wire::kZVError;
constexpr std::size_t kCommand = wire::kZVCommand;
constexpr std::size_t kExtension = wire::kZVExtension;

// Tasks of the board and commands they serve.
constexpr std::uint8_t kTaskFdl = 0x07;
constexpr std::uint8_t kTaskBoard = 0x03;
constexpr std::uint8_t kFromPc = 0x10;
// SAP activation and deactivation go out with this sender value; the other requests here use
// kFromPc.
constexpr std::uint8_t kFromPcSap = 0xFF;
constexpr std::uint8_t kCmdData = 0x82;
constexpr std::uint8_t kCmdLifeList = 0x96;
constexpr std::uint8_t kCmdSapActivate = 0x97;
constexpr std::uint8_t kCmdSapDeactivate = 0x9A;
constexpr std::uint8_t kCmdReadBus = 0x50;
constexpr std::uint8_t kCmdWriteBus = 0x44;
constexpr std::uint8_t kIndication = 0x00;
constexpr std::uint8_t kIndicationData = 0xC2;
constexpr std::uint8_t kLifeListData[] = {0, 0, 0, 0, 0, 0, 0x0A, 0x01};
constexpr std::uint8_t kReadBusData[] = {0x00, 0x7F, 0x00, 0x00, 0x20};
constexpr std::uint8_t kWriteBusHead[] = {0x00, 0x7F, 0x00, 0x00};
constexpr std::uint8_t kSapAll = 0xFF;

// Offsets inside messages, from the head's first byte.
constexpr std::int32_t kDataHead = 5;  // SSAP, DSAP, station, flag, n
constexpr std::int32_t kDataCount = 12;
constexpr std::int32_t kDataBytes = 13;
constexpr std::int32_t kAnswerSap = 8;
constexpr std::int32_t kAnswerStatus = 12;
constexpr std::int32_t kAnswerCount = 13;
constexpr std::int32_t kAnswerBytes = 14;
// A length of 5 covers bytes 8 to 12, so such an answer ends with the status and has no count byte
// at 13.
constexpr std::int32_t kStatusOnlyLength = 5;
constexpr std::int32_t kIndLocalSap = 8;
constexpr std::int32_t kIndRemoteSap = 9;
constexpr std::int32_t kIndStation = 10;
constexpr std::int32_t kIndCount = 14;
constexpr std::int32_t kIndBytes = 15;
constexpr std::int32_t kLifeListHead = 8;
constexpr std::int32_t kLifeListBytes = 16;
constexpr std::int32_t kSapConfirmStatus = 9;
constexpr std::int32_t kBusFrom = 12;
// End of the bus parameter block, exclusive; a read answer must reach this far before the block
// may be copied.
constexpr std::int32_t kBusEnd = kBusFrom + FdlFamily::kL2BusSize;

constexpr std::uint8_t kStatusNoResource = 2;
constexpr std::uint32_t kLevelEventTracer = 0x10;
constexpr std::int32_t kResetMessageSize = 16;

constexpr FdlTraceNames kNames{"CIF_FDL_SSAP_ACTIVATE", "CIF_FDL_SSAP_DEACTIVATE", "CifL3",
                               "L3_CIF CallBack"};

}  // namespace

// The base class gets only the 16 data slots and the window of 8. Slot 16 lies outside that window
// and carries every other request.
CifL3::CifL3(std::int32_t devNr)
    : FdlBoard(devNr, kDataSlots, kWindow, trace::kModCifL3, kNames) {
  m_Kind = eKindCifL3;
  m_RecordHead = {params::kLayerParaHeaderSize + sizeof(CifL3ParaEntry), params::kParaIdCifL3,
                  sizeof(CifL3ParaEntry), 1, 0};
}

CifL3::~CifL3() {
  // CifL2's thread must not reach this layer once its members go.
  DeleteLower();
}

CifL3ParaEntry CifL3::Entry() const { return Locked(m_Entry); }

FdlBusConfig CifL3::BusConfig() const { return ConfigOf(m_Entry); }

FdlBusSettings CifL3::Settings() const { return SettingsOf(m_Entry); }

// Only 0xFF is translated, to the shared code for an absent station; other codes pass through
// unchanged.
std::uint8_t CifL3::LifeListCode(std::uint8_t code) const {
  return code == 0xFF ? kNoStation : code;
}

// --- parameters and synchronous blocks --------------------------------------------------

trl::Result CifL3::SetParas(const void* list, std::int32_t length) {
  return TakeEntry(list, length, params::kParaIdCifL3, m_Entry);
}

trl::Result CifL3::GetBusParas(std::int32_t, void* answer) {
  return BusParasOf(answer, m_Entry);
}


// --- messages out -------------------------------------------------------------------------

void CifL3::Build(std::int32_t slot, std::uint8_t receiver, std::uint8_t transmitter,
                  std::uint8_t command, const std::uint8_t* data, std::int32_t n) {
  // This overwrites whatever the slot held, so a slot must not be rebuilt while its message is
  // still needed. The caller keeps n within one byte, because the length field is a single byte,
  // and within the slot's buffer behind the head.
  Slot& s = m_Slots[static_cast<std::size_t>(slot)];
  std::uint8_t* m = s.msg.data();
  m[wire::kZVReceiver] = receiver;
  m[wire::kZVSender] = transmitter;
  m[kLen] = static_cast<std::uint8_t>(n);
  m[kCommand] = command;
  if (n > 0) std::memcpy(m + kHead, data, static_cast<std::size_t>(n));
  s.length = kHead + n;
}

trl::Result CifL3::SendSlot(std::int32_t slot) {
  Slot& s = m_Slots[static_cast<std::size_t>(slot)];
  std::uint8_t* m = s.msg.data();
  // The number is given at sending, not at building, so a slot that is sent again goes out under a
  // new number and is retagged with it. The counter is one byte wide and goes from 255 back to 0.
  m[kNumber] = m_MsgNr++;
  if (slot < kDataSlots) m_Window.SetTag(slot, m[kNumber]);
  // A data slot writes 0 here on purpose: it wipes a command left from an earlier use of the same
  // number, which could otherwise make a late answer look like one to a slot 16 request.
  m_Asked[m[kNumber]] = slot == kOtherSlot ? m[kCommand] : 0;
  m[kAnswer] = 0;
  m[kError] = 0;
  m[kExtension] = 0;
  Dump(trace::kLevelEvent, "L3 Out", m, s.length);
  if (pDown == nullptr) return trl::TRL_ERR_NO_LOWER_LAYER;
  SendPiece piece{s.length, m};
  return pDown->Send(0, &piece, 1, 0);
}

trl::Result CifL3::SSapActivate(std::uint8_t sap) {
  const std::uint8_t data[2] = {sap, kSapAll};
  // Slot 16 is a single buffer shared by all requests outside the window, so each Build is
  // followed at once by its SendSlot, before another request can replace the contents.
  Build(kOtherSlot, kTaskFdl, kFromPcSap, kCmdSapActivate, data, sizeof data);
  return SendSlot(kOtherSlot);
}

trl::Result CifL3::SendSapDeactivate(std::uint8_t sap) {
  Build(kOtherSlot, kTaskFdl, kFromPcSap, kCmdSapDeactivate, &sap, 1);
  return SendSlot(kOtherSlot);
}

trl::Result CifL3::SendLifeListRequest() {
  Build(kOtherSlot, kTaskFdl, kFromPc, kCmdLifeList, kLifeListData, sizeof kLifeListData);
  return SendSlot(kOtherSlot);
}

trl::Result CifL3::SendDP(std::uint8_t slave, std::uint8_t dsap, const std::uint8_t* data,
                          std::int32_t n, std::int32_t flag) {
  std::uint8_t payload[kDataHead + kMaxTelegram];
  // The payload array has room for kMaxTelegram bytes, so a longer request is cut to that size and
  // a negative length becomes 0.
  n = std::clamp<std::int32_t>(n, 0, kMaxTelegram);
  // This SAP marks the telegram as DP: HandleMessage finds it again in the answer and passes that
  // answer to CheckDPSRDCon instead of the window.
  payload[0] = kSapDP;
  payload[1] = dsap;
  payload[2] = slave;
  payload[3] = static_cast<std::uint8_t>(flag & 1);
  payload[4] = static_cast<std::uint8_t>(n);
  if (n > 0) std::memcpy(payload + kDataHead, data, static_cast<std::size_t>(n));
  Build(kOtherSlot, kTaskFdl, kFromPc, kCmdData, payload, kDataHead + n);
  return SendSlot(kOtherSlot);
}

// --- data telegrams --------------------------------------------------------------------------

void CifL3::BuildData(std::int32_t slot, const FdlConnEntry& c, const RingEntry& e) {
  std::uint8_t payload[kDataHead + kMaxTelegram];
  payload[0] = c.ssap;
  payload[1] = c.dsap;
  payload[2] = c.station;
  payload[3] = static_cast<std::uint8_t>(e.flag & 1);
  payload[4] = static_cast<std::uint8_t>(e.length);
  // No clamp here, unlike SendDP: the ring entry must already hold at most kMaxTelegram bytes.
  std::memcpy(payload + kDataHead, e.data, static_cast<std::size_t>(e.length));
  Build(slot, kTaskFdl, kFromPc, kCmdData, payload, kDataHead + e.length);
}

// The view points into the slot's message and is valid only until BuildData fills that slot again.
std::span<const std::uint8_t> CifL3::SentData(std::int32_t slot) const {
  const Slot& s = m_Slots[static_cast<std::size_t>(slot)];
  return {s.msg.data() + kDataBytes, s.msg[kDataCount]};
}

void CifL3::DrainRule() {
  // Sends queued telegrams only when there is a lower layer, a free place in the window and
  // something in the ring. It runs after each event that may have opened the window.
  if (pDown != nullptr && m_Window.HasRoom() && m_RingCount > 0) SendL4Buff();
}

void CifL3::OnDataAnswer(const std::uint8_t* m, std::int32_t n) {
  const std::int32_t l = m[kLen];
  const std::int32_t found = MatchAnswer(m[kNumber], n);
  if (found < 0) {
    DrainRule();
    return;
  }
  const std::int32_t index = m_Window.Owner(found);
  const std::span<const std::uint8_t> sentData = SentData(found);
  const std::uint8_t* sent = sentData.data();
  const auto sentLength = static_cast<std::int32_t>(sentData.size());
  // An answer with an error, too short for a status, or without a valid owner delivers nothing,
  // but its slot is still freed below; otherwise the window would lose a place for good.
  if (m[kError] == 0 && l >= kStatusOnlyLength && ValidIndex(index)) {
    const std::uint8_t status = m[kAnswerStatus];
    if (l == kStatusOnlyLength) {
      if (status == kStatusNoResource) {
        // When this returns false, the slot is not sent again and control falls through to Free.
        if (NoResource(index, found)) {
          // The same slot goes out again (now or from Tick): it waits on.
          m_Window.Unanswer(found);
          return;
        }
      } else {
        // Any status other than "no resource" ends the run of resends, so the count for this index
        // starts over.
        m_Resends[static_cast<std::size_t>(index)] = 0;
        if (DataStatus(index, status, sent, sentLength, found))
          CheckAnswer(index, status, true, sent, sentLength, nullptr, 0);
      }
    } else {
      m_Resends[static_cast<std::size_t>(index)] = 0;
      const std::int32_t count = m[kAnswerCount];
      // The count is checked against both the length in the head and the bytes at hand. With l =
      // 10, a count of 4 ends at 14 + 4 = 18 = 8 + 10 and passes; a count of 5 would read past the
      // message.
      if (kAnswerBytes + count > kHead + l || kAnswerBytes + count > n) {
        Trace(trace::kLevelEvent,
              "Dev %d: Data answer for Index %d counts %d bytes past its length, dropped", m_DevNr,
              index, count);
      } else {
        CheckAnswer(index, status, false, sent, sentLength, m + kAnswerBytes, count);
      }
    }
  }
  // Free comes after CheckAnswer because the sent data lies in the slot's own message, and the
  // drain that follows may fill the slot with the next telegram.
  m_Window.Free(found);
  DrainRule();
}

void CifL3::OnIndication(const std::uint8_t* m, std::int32_t n) {
  if (m[kCommand] != kIndicationData) return;
  const std::int32_t l = m[kLen];
  // The count byte at 14 exists only if l is above 6; a shorter message yields -1 and is dropped
  // below. With l = 9 the count may be at most 2, since 15 + 2 = 8 + 9.
  const std::int32_t count = l > kIndCount - kHead ? m[kIndCount] : -1;
  if (count < 0 || kIndBytes + count > kHead + l || kIndBytes + count > n) {
    Trace(trace::kLevelEvent, "Dev %d: Indication with %d bytes counts past its length, dropped",
          m_DevNr, l);
    return;
  }
  const std::int32_t index = MatchIndication(m[kIndLocalSap], m[kIndRemoteSap], m[kIndStation]);
  if (index < 0) return;
  if (m_Window.Outstanding() > 0) DrainRule();
  if (m[kError] == 0) DeliverIndication(index, m + kIndBytes, count);
}

// --- start-up ----------------------------------------------------------------------------------

trl::Result CifL3::InitAdapter() { return OpenBoard(); }

trl::Result CifL3::ExitAdapter() { return EndBoardUse(); }

void CifL3::ReadBusParas() {
  // Counts the reads since the connect, so that OnReadBusAnswer can tell a first failure from one
  // after a reset.
  ++m_Reads;
  Build(kOtherSlot, kTaskBoard, kFromPc, kCmdReadBus, kReadBusData, sizeof kReadBusData);
  SendSlot(kOtherSlot);
}

void CifL3::WriteBusParas() {
  std::uint8_t data[sizeof kWriteBusHead + bus::kAdapterBusBlockLength];
  std::memcpy(data, kWriteBusHead, sizeof kWriteBusHead);
  FillBusBlock(Settings(), data + sizeof kWriteBusHead);
  m_PendingCmd = 0;
  Build(kOtherSlot, kTaskBoard, kFromPc, kCmdWriteBus, data, sizeof data);
  SendSlot(kOtherSlot);
}

void CifL3::ResetBoard(std::uint32_t mode) {
  // This runs on CifL2's thread, the only one that takes from its mailbox:
  // waiting for room there would wait for ever.
  auto* mailbox = dynamic_cast<KVThread*>(pDown);
  // The value must match CifL2's constant of the same name. The reset is only requested here;
  // start-up goes on in OnBoardReset when CifL2 reports back with eMsg, and the mode tells it
  // which step comes next.
  const TRLMESSAGE m{kMsgResetBoard, mode, 0, 0};
  if (mailbox == nullptr || mailbox->Put(m, 0) < 0) {
    Trace(trace::kLevelEvent, "Dev %d: Board reset could not be asked for", m_DevNr);
    UpResult(eFuncError, kFuncStartUp, trl::TRL_ERR_L3_BUSPARAS);
  }
}

void CifL3::OnReadBusAnswer(const std::uint8_t* m, std::int32_t n) {
  const std::uint8_t error = m[kError];
  // This error is no failure: the board asks for parameters, so they are written at once, without
  // a reset.
  if (error == kErrorWriteParas) {
    WriteBusParas();
    return;
  }
  const std::int32_t l = m[kLen];
  if (error == 0 && (l < kBusEnd - kHead || n < kBusEnd)) {
    Trace(trace::kLevelEvent, "Dev %d: Bus parameter answer with %d bytes too short", m_DevNr, l);
    UpResult(eFuncError, kFuncStartUp, trl::TRL_ERR_L3_BUSPARAS);
    return;
  }
  if (error != 0) {
    // The first failed read is answered with one reset and a second read. If that fails too,
    // m_Reads is 2 and start-up ends with an error, which keeps the two from looping.
    if (m_Reads == 1) {
      ResetBoard(kResetThenRead);
    } else {
      UpResult(eFuncError, kFuncStartUp, trl::TRL_ERR_L3_BUSPARAS);
    }
    return;
  }
  std::memcpy(m_BoardBus.data(), m + kBusFrom, m_BoardBus.size());
  m_AdapterHsa = m_BoardBus[kL2BusHsa];
  const std::uint16_t baudIndex = bytes::LoadLE16(m_BoardBus.data() + kL2BusBaud);
  // With this flag the board's own values win: they replace those in m_Entry, so GetBusParas and
  // Settings report what the board really uses, and nothing is written to it.
  if (m_Entry.UseFlashParas != 0) {
    const FdlBusSettings s = BusFrom(m_BoardBus.data(),
                                     static_cast<std::uint32_t>(bus::BaudIndexToRate(baudIndex)),
                                     m_Entry.Profil);
    CifL3ParaEntry& e = m_Entry;
    e.PGAdr = s.ownAddress;
    e.HSA = s.hsa;
    e.MPIBaud = s.bitRate;
    e.tslot = s.tslot;
    e.tmin = s.tmin;
    e.tmax = s.tmax;
    e.tquiet = s.tquiet;
    e.tset = s.tset;
    e.ttr = s.ttr;
    e.tgap = s.tgap;
    e.retries = s.retries;
    StartUpAccepted();
    return;
  }
  const std::int32_t want = bus::RateToBaudIndex(static_cast<std::int32_t>(m_Entry.MPIBaud),
                                                 static_cast<std::int32_t>(m_Entry.Profil));
  // A configured bit rate without a baud index gives a negative value and counts as a mismatch, so
  // the board is reset and written as if its parameters differed.
  if (want >= 0 && BusMatches(m_BoardBus.data(), Settings(), static_cast<std::uint16_t>(want))) {
    StartUpAccepted();
  } else {
    ResetBoard(kResetThenWrite);
  }
}

void CifL3::OnBoardReset(const void* data, std::int32_t length) {
  if (data == nullptr || length < kResetMessageSize) return;
  // The report is laid out like the request in ResetBoard, so the mode is the second 32-bit field,
  // at byte 4.
  const std::uint32_t mode = bytes::LoadLE32(static_cast<const std::uint8_t*>(data) + 4);
  if (mode == kResetThenRead) {
    ReadBusParas();
  } else if (mode == kResetThenWrite) {
    m_PendingCmd = 0;
    WriteBusParas();
  }
}

// --- messages in -------------------------------------------------------------------------------

void CifL3::HandleMessage(const std::uint8_t* m, std::int32_t n) {
  const std::uint8_t answer = m[kAnswer];
  const std::int32_t l = m[kLen];
  // An answer to a request of slot 16 of its own command: the latest one's
  // or one sent before it.
  const bool other = answer != 0 && m_Asked[m[kNumber]] == answer;
  switch (answer) {
    case kIndication:
      OnIndication(m, n);
      return;
    case kCmdData:
      // The length test makes sure that the SAP byte at 8 belongs to the message before it decides
      // between DP and windowed data.
      if (l >= kAnswerSap + 1 - kHead && m[kAnswerSap] == kSapDP) {
        const std::uint8_t status = l >= kStatusOnlyLength ? m[kAnswerStatus] : 0;
        const std::int32_t count = l > kStatusOnlyLength ? m[kAnswerCount] : 0;
        if (count > 0 && (kAnswerBytes + count > kHead + l || kAnswerBytes + count > n)) {
          Trace(trace::kLevelEvent, "Dev %d: DP answer counts past its length, dropped", m_DevNr);
          return;
        }
        CheckDPSRDCon(status, m + kAnswerBytes, count);
      } else {
        OnDataAnswer(m, n);
      }
      return;
    case kCmdReadBus:
      if (other) OnReadBusAnswer(m, n);
      return;
    case kCmdWriteBus:
      if (!other) return;
      if (m[kError] != 0) {
        UpResult(eFuncError, kFuncStartUp, trl::TRL_ERR_L3_SETUP);
      } else {
        StartUpAccepted();
      }
      return;
    case kCmdLifeList:
      if (other) {
        // The station bytes start 8 bytes into the data. A length of 135 gives 127 entries before
        // the limit of kStations applies, and a length of 5 gives -3, which becomes 0.
        const std::int32_t count = std::clamp(std::min(l, n - kHead) - kLifeListHead, 0, kStations);
        OnLifeList(m[kError] != 0, m + kLifeListBytes, count);
      }
      return;
    case kCmdSapActivate:
      // Two data bytes are needed, the SAP at 8 and the status at 9; the deactivation below reads
      // only the SAP.
      if (other && l >= 2) OnSapActivateConfirm(m[kAnswerSap], m[kError] != 0, m[kSapConfirmStatus]);
      return;
    case kCmdSapDeactivate:
      if (other && l >= 1) OnSapDeactivateConfirm(m[kAnswerSap]);
      return;
    default:
      return;
  }
}

trl::Result CifL3::CallBack(std::int32_t index, std::int32_t event, void* data,
                            std::int32_t length) {
  // Held for the whole callback, so the handlers reached from here use m_Entry, the slots and the
  // window without locking again themselves.
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (Tracing(kLevelEventTracer)) TraceEvent(m_Names.callbackTag, index, event);
  if (trl::Result ended = 0; BoardEnded(index, event, data, length, &ended)) return ended;
  switch (event) {
    case eConnectOK:
      ++m_Connect[0];
      // Each connect allows the reset after a failed read once more.
      m_Reads = 0;
      ReadBusParas();
      return 0;
    case eMsg:
      OnBoardReset(data, length);
      return 0;
    case eWriteOK:
      DrainOnChance();
      return 0;
    case eReadOK: {
      if (data == nullptr || length <= 0) return 0;
      const auto* p = static_cast<const std::uint8_t*>(data);
      Dump(trace::kLevelEvent, "L3 In ", p, length);
      std::int32_t used = 0;
      // One read may carry several messages. An incomplete one at the end is left alone, and the
      // return value counts only whole messages: of 30 bytes holding two messages of 13, 26 are
      // reported as used.
      while (length - used >= kHead) {
        const std::int32_t total = static_cast<std::int32_t>(wire::ZVFrameLength(p + used));
        if (length - used < total) break;
        HandleMessage(p + used, total);
        used += total;
      }
      return used;
    }
    default:
      return 0;
  }
}

}  // namespace comm
