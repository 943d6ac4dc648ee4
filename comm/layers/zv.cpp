/*
 * Speaks a framed request and answer protocol with a bus adapter through the layer below, pDown,
 * and hands results, indications and link events to the layer above. CallBack takes the lower
 * layer's events: a new link starts a chain of system requests that reads the adapter's identity,
 * version and bus parameters, and received bytes are cut into frames for HandleFrame. Data
 * telegrams leave one at a time, and the answer to one opens the window for the next, while system
 * requests use a slot of their own and are matched by number and command. Frames built while
 * received bytes are being handled collect in one batch that is written together. Counters, slots
 * and batch are shared between threads, so the entry points hold the device lock.
 */
#include "comm/layers/zv.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "base/bus_timing.h"
#include "base/byte_order.h"
#include "base/device_table.h"
#include "base/rate_codes.h"
#include "base/trace.h"
#include "base/clock.h"
#include "comm/framework/pass_scope.h"
#include "comm/layers/s7pg.h"
#include "comm/layers/zv_adapter_info.h"
#include "platform/env.h"
#include "wire/zv_frame_header.h"

namespace comm {

namespace {

// The data of a bus parameter read, and the Fast ACK frame.
constexpr std::uint8_t kReadBusParasData[] = {0x03, 0x07, 0x02};
constexpr std::uint8_t kFastAck[wire::kZVHeaderSize] = {0x00, 0xFF, 0x00, 0x00,
                                                        0xFF, 0x00, 0x00, 0x00};

// The adapter's bus parameters (answer to 0x04), frame offsets.
constexpr std::int32_t kBusFrom = 12;
// The copy in m_AdapterBus starts at frame offset 12, so the HSA is its byte 0 and the own address
// its byte 1.
constexpr std::int32_t kBusHsa = 12;
constexpr std::int32_t kBusOwn = 13;
constexpr std::int32_t kBusBaud = 16;
constexpr std::int32_t kBusRetries = 20;
constexpr std::int32_t kBusTslot = 24;
constexpr std::int32_t kBusTquiet = 26;
constexpr std::int32_t kBusTset = 28;
constexpr std::int32_t kBusMinTsdr = 30;
constexpr std::int32_t kBusMaxTsdr = 32;
constexpr std::int32_t kBusTtr = 34;
constexpr std::int32_t kBusGap = 38;
// One past the last offset read, the gap factor at 38: an answer frame must have at least 39 bytes
// to be used.
constexpr std::int32_t kBusEnd = 39;
// Bit 7 of the adapter's baud code is a flag and the low seven bits are the code itself. 207
// (0xCF) has that bit set too, so it has to be compared before the flag is tested.
constexpr std::uint16_t kBaudDetected = 0x80;
constexpr std::uint16_t kBaudCodeMask = 0x7F;
constexpr std::uint16_t kBaudCodeWrite = 207;
constexpr std::uint8_t kAutoDetectBaudIndex = 15;
constexpr std::size_t kBlockBaudIndex = 3;  // in the bus parameter block

// The system answers.
constexpr std::int32_t kIdentSize = 32;
constexpr std::int32_t kVersionSize = 32;
constexpr std::int32_t kSub5Max = 6;
constexpr std::int32_t kVariantAt = 9;  // frame bytes 9 and 10: "50"
// These two count from the start of the 32-byte version block, not from the start of the frame as
// kVariantAt does.
constexpr std::int32_t kVersionMajorAt = 17;
constexpr std::int32_t kVersionMinorAt = 20;
constexpr std::int32_t kNewFirmwareAbove = 1021;
// Four words of four bytes each fill bytes 16 to 31 of the identification, where AdapterType looks
// for a kind name.
constexpr std::int32_t kIdentWordsFrom = 16;
constexpr std::int32_t kIdentWords = 4;

constexpr std::uint8_t kW = 0x57;
constexpr std::uint8_t kDR = 0x80;

constexpr std::uint32_t kLevelEventTracer = 0x10;

constexpr FdlTraceNames kNames{"ZV_FDL_SSAP_ACTIVATE", "ZV_FDL_SSAP_DEACTIVATE", "ZV_L3",
                               "L3_ZV CallBack"};

// The decimal number that starts at a position of the version block.
std::int32_t DecimalAt(const std::array<std::uint8_t, 32>& v, std::size_t at) {
  // Reads at most four digits and stops at the first other character or at the end of the block.
  // The result therefore lies between 0 and 9999 and cannot overflow; a position without a digit
  // gives 0.
  std::int32_t n = 0;
  for (std::size_t i = at; i < v.size() && i < at + 4 && std::isdigit(v[i]) != 0; ++i)
    n = n * 10 + (v[i] - '0');
  return n;
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The Fast ACK is the one frame prepared here for good. The system and data slots are filled by
// BuildFrame for each new request.
ZV::ZV(std::int32_t devNr) : FdlFamily(devNr, kSapCount, trace::kModZV, kNames) {
  m_Kind = eKindZV;
  m_RecordHead = {kRecordSize, params::kParaIdZv, sizeof(ZVParaEntry), 1, 0};
  std::memcpy(m_Slots[kSlotFastAck].frame.data(), kFastAck, sizeof kFastAck);
  m_Slots[kSlotFastAck].length = sizeof kFastAck;
}

ZV::~ZV() {
  // The receive thread below must not reach this layer once its members go.
  DeleteLower();
}

void ZV::SetWaits(const Waits& waits) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  m_Waits = waits;
}

// Sleeps on the calling thread and does not release a device lock that the caller holds.
void ZV::Wait(std::uint32_t ms) {
  // What was sent before the pause leaves before it.
  FlushBatch();
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

ZVParaEntry ZV::Entry() const { return Locked(m_Entry); }

std::uint8_t ZV::MessageNumber() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_MsgNr;
}

std::int32_t ZV::Outstanding() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_Outstanding;
}

bool ZV::Variant50() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_Variant50;
}

bool ZV::NewFirmware() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_NewFirmware;
}

FdlBusConfig ZV::BusConfig() const { return ConfigOf(m_Entry); }

std::uint8_t ZV::LifeListCode(std::uint8_t code) const {
  return code == 0xFF ? kNoStation : code;
}

// The message number runs on. With owner at -1, a late answer to the telegram that was out fails
// the check in OnDataAnswer and is not delivered to a connection.
void ZV::ResetWindow() {
  m_Outstanding = 0;
  m_Slots[kSlotData].owner = -1;
  // A link that is gone answers none of its requests.
  m_SystemInFlight.fill(SystemRequest{});
}

// --- parameters ---------------------------------------------------------------------

trl::Result ZV::SetParas(const void* list, std::int32_t length) {
  return TakeEntry(list, length, params::kParaIdZv, m_Entry);
}

trl::Result ZV::GetBusParas(std::int32_t, void* answer) {
  return BusParasOf(answer, m_Entry);
}

// --- adapter kind ---------------------------------------------------------------------

std::int32_t ZV::AdapterType() const {
  struct Kind {
    const char* name;
    std::int32_t type;
  };
  // The table order decides between conflicting sources, because identification and environment
  // are both tried for one kind before the next kind. An adapter that identifies as KV01 while the
  // second variable says KV02 gives 2, since KV02 stands first.
  static constexpr Kind kKinds[] = {{"KV02", 2}, {"KV01", 1}, {"IBHS", 0}};
  // A non-empty forced name settles the matter alone, in upper or lower case. If it matches no
  // kind, the result is unknown and the identification is not consulted. The second variable below
  // must match exactly.
  if (auto forced = platform::GetEnv("FORCE_ORVIX_PLEXON_ZVTYPE"); forced && !forced->empty()) {
    const std::string f = Upper(*forced);
    for (const Kind& k : kKinds)
      if (f == k.name) return k.type;
    return kZVAdapterUnknown;
  }
  const auto env = platform::GetEnv("ORVIX_PLEXON_ZVTYPE");
  for (const Kind& k : kKinds) {
    for (std::int32_t w = 0; w < kIdentWords; ++w) {
      if (std::memcmp(m_Ident.data() + kIdentWordsFrom + 4 * w, k.name, 4) == 0) return k.type;
    }
    if (env && *env == k.name) return k.type;
  }
  return kZVAdapterUnknown;
}

trl::Result ZV::GetAdapterInfo(void* buffer, std::int32_t* length) {
  // The length is the buffer's size on entry and the size written on return; a larger buffer is
  // accepted. On a bad argument nothing is written, not even the length.
  if (buffer == nullptr || length == nullptr || *length < kAdapterInfoSize)
    return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  *length = kAdapterInfoSize;
  ZVAdapterInfo info{};
  info.AdapterType = AdapterType();
  info.IdWord8 = bytes::LoadBE32(m_Ident.data() + 8);
  info.IdWord0 = bytes::LoadBE32(m_Ident.data());
  info.MPIBaud = m_Entry.MPIBaud;
  // Copied from a local structure, so the caller's buffer needs no particular alignment.
  std::memcpy(buffer, &info, sizeof info);
  return trl::TRL40_SUCCESS;
}

// --- frames out -------------------------------------------------------------------------

void ZV::BuildFrame(std::int32_t slot, std::uint8_t receiver, std::uint8_t command,
                    const std::uint8_t* data, std::int32_t n) {
  // Leaves the message number at zero, because SendFrame assigns it. n must fit into one byte as
  // well as into the slot: the header stores it as a byte, and the length on the wire is later
  // computed from the header.
  FrameSlot& s = m_Slots[static_cast<std::size_t>(slot)];
  wire::StoreZVFrameHeader({receiver, wire::kZVSenderClient, static_cast<std::uint8_t>(n), 0, 0,
                            0, command, 0},
                           s.frame.data());
  if (n > 0) std::memcpy(s.frame.data() + ZVFrame::kHead, data, static_cast<std::size_t>(n));
  s.length = ZVFrame::kHead + n;
}

trl::Result ZV::SendFrame(std::int32_t slot) {
  FrameSlot& s = m_Slots[static_cast<std::size_t>(slot)];
  std::uint8_t* f = s.frame.data();
  // The number is given at sending and not at building, so a frame that Tick sends again from its
  // slot carries a new one. OnDataAnswer compares with the number left in the slot, and thus with
  // the last sending. After 255 comes 0.
  f[wire::kZVNumber] = m_MsgNr++;
  f[wire::kZVAnswer] = 0;
  f[wire::kZVError] = 0;
  f[wire::kZVExtension] = 0;
  s.length = static_cast<std::int32_t>(wire::ZVFrameLength(f));
  // All system requests share one slot, so the next one overwrites this frame. Number and command
  // are therefore kept in a ring for TakeSystemAnswer. When the ring has gone round, the oldest
  // entry is overwritten and its answer is no longer accepted.
  if (slot == kSlotSystem) {
    m_SystemInFlight[static_cast<std::size_t>(m_SystemNext)] = {f[wire::kZVNumber],
                                                                 f[wire::kZVCommand], true};
    m_SystemNext = (m_SystemNext + 1) % kSystemInFlight;
  }
  Dump(trace::kLevelEvent, "L3 Out", f, s.length);
  return Down(f, s.length);
}

// Clears the mark on a match, so a second answer with the same number and command finds nothing
// and is ignored.
bool ZV::TakeSystemAnswer(std::uint8_t number, std::uint8_t command) {
  for (SystemRequest& r : m_SystemInFlight) {
    if (!r.waiting || r.number != number || r.command != command) continue;
    r.waiting = false;
    return true;
  }
  return false;
}

trl::Result ZV::Down(const std::uint8_t* frame, std::int32_t length, bool awaited) {
  if (pDown == nullptr) return trl::TRL_ERR_NO_LOWER_LAYER;
  // With nothing collected and no pass running, the frame is written directly and the caller gets
  // the result of Send. On the batch path below, success means only that the frame was added to
  // the batch.
  if (!m_Batching && m_BatchLength == 0) {
    SendPiece piece{length, frame};
    return pDown->Send(0, &piece, 1, 0);
  }
  // Outside a pass, Fast ACKs of the last one still wait: this frame leaves
  // behind them, in the same write.
  if (m_BatchLength + length > kBatchSize) FlushBatch();
  // After the flush above the batch is empty, so a single frame must not be longer than
  // kBatchSize.
  std::memcpy(m_Batch.data() + m_BatchLength, frame, static_cast<std::size_t>(length));
  m_BatchLength += length;
  // One awaited frame marks the whole batch until it is flushed, whatever is added after it.
  // EndBatch then writes at once.
  m_BatchAwaited = m_BatchAwaited || awaited;
  if (!m_Batching) FlushBatch();
  return trl::TRL40_SUCCESS;
}

void ZV::FlushBatch() {
  if (m_BatchLength == 0) return;
  SendPiece piece{m_BatchLength, m_Batch.data()};
  // The batch counts as empty before Send is called, so a flush from within Send finds nothing and
  // does not write the same bytes twice. Without a lower layer the collected bytes are discarded.
  m_BatchLength = 0;
  m_BatchAwaited = false;
  if (pDown != nullptr) pDown->Send(0, &piece, 1, 0);
}

void ZV::EndBatch() {
  // Frames that the adapter answers, or whose answer a caller waits for,
  // leave now: a caller woken first would only wait longer. Fast ACKs alone
  // wait for the wake-ups of the pass, so that a caller whose answer came
  // in it does not wait for their write.
  if (m_BatchLength == 0) return;
  if (!m_BatchAwaited) {
    // The pass runs on the TCP/IP worker below, which this layer's
    // destruction stops before its members go: the deferred call finds it whole.
    if (!m_FlushDeferred) m_FlushDeferred = PassScope::Defer(&ZV::FlushDeferred, this, 0);
    // One deferred call serves all passes until it has run, so a second is not requested
    // meanwhile. If Defer does not take the call, the flag stays false and the batch leaves
    // immediately below.
    if (m_FlushDeferred) return;
  }
  FlushBatch();
}

void ZV::FlushDeferred(void* layer, std::uintptr_t, std::uintptr_t) {
  auto* self = static_cast<ZV*>(layer);
  // The write itself after this hold of the device lock.
  const PassScope pass;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(self->m_DevNr));
  // Cleared under the lock, so the next pass can defer again. The batch may be empty by now, when
  // a frame sent in between took the Fast ACKs along; the flush then does nothing.
  self->m_FlushDeferred = false;
  self->FlushBatch();
}

void ZV::TOF(std::int32_t index, std::int32_t kind) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  FlushBatch();
  if (kind == eTOF_InitAdapter || kind == eTOF_ExitAdapter) {
    // A start-up that timed out in the adapter's restart must not leave the
    // next one skipping the identification.
    m_ReconnectPending = false;
    // Without a pending sub-command, a late error-free answer to the abandoned start-up reaches
    // the default case of OnSystemAnswer and triggers no further step.
    m_PendingCmd = 0;
  }
  FdlFamily::TOF(index, kind);
}

// The sub-commands share one command code, so OnSystemAnswer learns from m_PendingCmd which of
// them was answered. For that reason only one may be under way at a time, and each is sent from
// the answer to the previous one.
trl::Result ZV::SendSystem(std::uint8_t sub) {
  m_PendingCmd = sub;
  BuildFrame(kSlotSystem, wire::kZVTaskSystem, ZVFrame::kCmdSystem, &sub, 1);
  return SendFrame(kSlotSystem);
}

trl::Result ZV::SSapActivate(std::uint8_t sap) {
  const std::uint8_t data[2] = {sap, ZVFrame::kSapAll};
  BuildFrame(kSlotSystem, wire::kZVTaskFdl, ZVFrame::kCmdSapActivate, data, sizeof data);
  return SendFrame(kSlotSystem);
}

trl::Result ZV::SendSapDeactivate(std::uint8_t sap) {
  BuildFrame(kSlotSystem, wire::kZVTaskFdl, ZVFrame::kCmdSapDeactivate, &sap, 1);
  return SendFrame(kSlotSystem);
}

trl::Result ZV::SendLifeListRequest() {
  BuildFrame(kSlotSystem, wire::kZVTaskFdl, ZVFrame::kCmdLifeList, nullptr, 0);
  return SendFrame(kSlotSystem);
}

// Uses the data command but the system slot, so it leaves the data window and the telegram in the
// data slot alone. kSapDP in the first byte is what HandleFrame later recognises the answer by.
trl::Result ZV::SendDP(std::uint8_t slave, std::uint8_t dsap, const std::uint8_t* data,
                       std::int32_t n, std::int32_t flag) {
  std::uint8_t payload[ZVFrame::kDataHead + kMaxTelegram];
  // Longer data is cut to kMaxTelegram and a negative length becomes 0, which keeps the copy
  // inside payload and the count valid.
  n = std::clamp<std::int32_t>(n, 0, kMaxTelegram);
  payload[0] = kSapDP;
  payload[1] = dsap;
  payload[2] = slave;
  payload[3] = static_cast<std::uint8_t>(flag & 1);
  payload[4] = static_cast<std::uint8_t>(n);
  if (n > 0) std::memcpy(payload + ZVFrame::kDataHead, data, static_cast<std::size_t>(n));
  BuildFrame(kSlotSystem, wire::kZVTaskFdl, ZVFrame::kCmdData, payload, ZVFrame::kDataHead + n);
  return SendFrame(kSlotSystem);
}

trl::Result ZV::SendL4Buff() {
  // Also reached through CallBack and FastAckRule with the device lock already held, so the lock
  // has to allow the same thread to take it again.
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  trl::Result sent = 0;
  // Sending sets m_Outstanding to 1, which closes the window again. With two telegrams queued, the
  // first leaves here and the second when its answer has brought the count back to 0. The return
  // value counts the data bytes handed over, 0 if the window is closed or nothing is ready.
  while (m_Outstanding == 0) {
    const RingEntry* next = NextTelegram();
    if (next == nullptr) break;
    const RingEntry& e = *next;
    const FdlConnEntry& c = m_Conn[static_cast<std::size_t>(e.index)];
    std::uint8_t payload[ZVFrame::kDataHead + kMaxTelegram];
    // A telegram with flag bit 0 set whose only byte is 0x80 goes out with source SAP 0 instead of
    // the connection's own. A two-byte telegram starting with 0x80 keeps c.ssap.
    const bool plainDR = (e.flag & 1) != 0 && e.length == 1 && e.data[0] == kDR;
    payload[0] = plainDR ? 0 : c.ssap;
    payload[1] = c.dsap;
    payload[2] = c.station;
    payload[3] = static_cast<std::uint8_t>(e.flag & 1);
    payload[4] = static_cast<std::uint8_t>(e.length);
    std::memcpy(payload + ZVFrame::kDataHead, e.data, static_cast<std::size_t>(e.length));
    m_Slots[kSlotData].owner = e.index;
    // Remembers which use of the index the telegram belongs to. OnDataAnswer compares it, because
    // the index may have passed to another connection before the answer comes.
    m_Slots[kSlotData].generation = e.generation;
    BuildFrame(kSlotData, wire::kZVTaskFdl, ZVFrame::kCmdData, payload,
               ZVFrame::kDataHead + e.length);
    m_Outstanding = 1;
    sent += static_cast<trl::Result>(e.length);
    SendFrame(kSlotData);
  }
  return sent;
}

// A queued telegram takes the place of the acknowledgement when the window is open. Otherwise a
// Fast ACK leaves, provided some master connection has a SAP. Callers update m_Outstanding first,
// since it decides between the two.
void ZV::FastAckRule() {
  if (m_Outstanding == 0 && m_RingCount > 0) {
    SendL4Buff();
    return;
  }
  const bool master = std::any_of(m_Conn.begin(), m_Conn.end(), [](const FdlConnEntry& c) {
    return c.type == eMaster && c.ssap != 0;
  });
  if (!master || pDown == nullptr) return;
  Trace(trace::kLevelDetail, "Dev %d: Sending Fast ACK", m_DevNr);
  const FrameSlot& s = m_Slots[kSlotFastAck];
  // Goes around SendFrame, so the prepared bytes stay as they are and no message number is used
  // up. Passing false lets EndBatch hold the frame back until the callers have been woken.
  Down(s.frame.data(), s.length, false);
}

void ZV::Tick(bool flag) {
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    const std::uint32_t now = base::GetMilliSecs();
    for (std::int32_t i = 0; i < kIndexCount; ++i) {
      FdlConnEntry& c = m_Conn[static_cast<std::size_t>(i)];
      if (c.repeat == 0) continue;
      const FrameSlot& s = m_Slots[static_cast<std::size_t>(c.frameSlot)];
      // The first data byte of the stored frame selects the interval: 0x57 waits kWRepeatMs,
      // everything else kCrRepeatMs.
      const bool w = s.length > ZVFrame::kDataBytes && s.frame[ZVFrame::kDataBytes] == kW;
      if (now - c.crTime < (w ? kWRepeatMs : kCrRepeatMs)) continue;
      Trace(trace::kLevelEvent, "Dev %d: Sending CR again for Index %d", m_DevNr, i);
      c.crTime = now;
      // Cleared before sending, so the request goes out once more and not on each following tick;
      // another repetition needs the mark to be set anew.
      c.repeat = 0;
      SendFrame(c.frameSlot);
    }
  }
  // The inner block ends before this call, so the base class's tick runs after this hold of the
  // device lock.
  Layer::Tick(flag);
}

// --- master SAP policy ------------------------------------------------------------------

trl::Result ZV::MasterConnect(std::int32_t index) {
  // Finds a local SAP in two steps. An active SAP is shared if no connection uses it to the same
  // station; otherwise the lowest number not in the table is activated. Connections to stations 3
  // and 4 can share one SAP, while a second connection to station 3 needs another.
  static constexpr std::uint8_t kMode = eMaster;
  Up(index, eMsg, &kMode, 1);
  FdlConnEntry& c = m_Conn[static_cast<std::size_t>(index)];
  c.type = eMaster;
  c.dsap = 0;
  std::int32_t free = -1;
  for (std::int32_t i = 0; i < m_SapCount; ++i) {
    const SapUse& s = m_Sap[static_cast<std::size_t>(i)];
    if (s.sap == 0 && s.users == 0) {
      if (free < 0) free = i;
      continue;
    }
    // A SAP still being released is left to its deactivation, whose
    // confirmation closes what holds it.
    const bool taken =
        SapReleasing(s.sap) ||
        std::any_of(m_Conn.begin(), m_Conn.end(), [&](const FdlConnEntry& o) {
          return o.ssap == s.sap && o.station == c.station;
        });
    if (taken) {
      Trace(trace::kLevelDetail, "Dev %d: SAP %d for Index %d already in use", m_DevNr, s.sap,
            index);
      continue;
    }
    return ReuseSap(index, i);
  }
  // A free table entry is needed only to activate a new SAP, so a full table still allows the
  // sharing above.
  if (free < 0) return trl::TRL40_ERROR_NO_RESOURCES;
  for (std::int32_t sap = kFirstMasterSap; sap <= kLastMasterSap; ++sap) {
    if (FindSapEntry(sap) >= 0) continue;
    // The table entry claims the number before the request is sent, so another connection
    // searching during the wait does not pick and activate it a second time.
    m_Sap[static_cast<std::size_t>(free)].sap = sap;
    c.ssap = static_cast<std::uint8_t>(sap);
    Trace(trace::kLevelDetail, "Dev %d: Activating SAP %d for Index %d", m_DevNr, sap, index);
    SendSapActivate(static_cast<std::uint8_t>(sap));
    return WaitForSapActivation(index, static_cast<std::uint8_t>(sap));
  }
  return trl::TRL40_ERROR_NO_RESOURCES;
}

void ZV::OnSapInUse(std::int32_t entry, std::uint8_t sap) {
  ReplaceSapInUse(entry, sap, kLastMasterSap);
}

// --- start-up -----------------------------------------------------------------------------

trl::Result ZV::InitAdapter() {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  // While this is set, CallBack passes a connect error up without also reporting a failed
  // start-up.
  m_OpeningLink = true;
  const trl::Result r = OpenBoard();
  m_OpeningLink = false;
  return r;
}

trl::Result ZV::ExitAdapter() { return EndBoardUse(); }

trl::Result ZV::StopBoard() {
  // Both are cleared before the link goes down: with m_ReconnectPending still set, CallBack would
  // take the close for the adapter's restart and connect again.
  m_InitAdapter = 0;
  m_ReconnectPending = false;
  FlushBatch();
  return pDown != nullptr ? pDown->Disconnect(0) : trl::TRL40_SUCCESS;
}

void ZV::SapZeroWait() { Wait(m_Waits.sapZero); }

// Ends a start-up in which nothing is written to the adapter, or whose bus parameters could not be
// read. After a write, OnWriteConfirm ends it instead.
void ZV::StartUpDone(trl::Result result) {
  if (trl::Failed(result)) {
    ActivateSapZero();
    UpResult(eFuncError, kFuncStartUp, result);
    return;
  }
  StartUpAccepted();
}

FdlBusSettings ZV::Settings() const { return SettingsOf(m_Entry); }

void ZV::WriteBusParas() {
  std::uint8_t block[bus::kAdapterBusBlockLength];
  FillBusBlock(Settings(), block);
  // Must follow FillBusBlock, because it replaces the baud index that call put into the block.
  if ((m_Entry.Flags & kFlagAutoDetect) != 0) block[kBlockBaudIndex] = kAutoDetectBaudIndex;
  m_PendingCmd = 0;
  BuildFrame(kSlotSystem, wire::kZVTaskFdl, ZVFrame::kCmdWriteBusParas, block, sizeof block);
  SendFrame(kSlotSystem);
}

void ZV::AdoptBusParas(std::uint16_t baudCode) {
  const std::uint8_t* a = m_AdapterBus.data() - kBusFrom;  // frame offsets
  // Overwrites the configured values, so Settings, BusConfig and GetAdapterInfo work with what the
  // adapter reported from here on.
  ZVParaEntry& e = m_Entry;
  e.PGAdr = a[kBusOwn];
  e.HSA = a[kBusHsa];
  e.tslot = bytes::LoadLE16(a + kBusTslot);
  e.tmin = bytes::LoadLE16(a + kBusMinTsdr);
  e.tmax = bytes::LoadLE16(a + kBusMaxTsdr);
  e.tquiet = a[kBusTquiet];
  e.tset = a[kBusTset];
  e.ttr = bytes::LoadLE32(a + kBusTtr);
  e.tgap = a[kBusGap];
  e.retries = a[kBusRetries];
  e.MPIBaud = static_cast<std::uint32_t>(
      bus::BaudIndexToRate(static_cast<std::uint32_t>(bus::FdlBaudCodeToBaudIndex(baudCode))));
}

bool ZV::BusParasEqual() const {
  const ZVParaEntry& e = m_Entry;
  // The adapter reports a baud code and the entry holds a rate. The rate is converted by way of
  // the baud index, so that both sides are compared in the same form.
  const std::int32_t baudIndex = bus::RateToBaudIndex(static_cast<std::int32_t>(e.MPIBaud),
                                                      static_cast<std::int32_t>(e.Profil));
  return BusMatches(m_AdapterBus.data(), Settings(),
                    static_cast<std::uint16_t>(bus::BaudIndexToFdlBaudCode(baudIndex)));
}

// Advances the start-up by one step per answer: identification, variant, version, then the bus
// parameters. An error answer ends it at any step. True is returned after the restart answer, when
// the link the remaining bytes came over has been given up, and tells CallBack to stop reading
// them.
bool ZV::OnSystemAnswer(const std::uint8_t* f, std::int32_t n) {
  const std::int32_t l = f[wire::kZVLength];
  const std::int32_t cmd = m_PendingCmd;
  if (f[wire::kZVError] != 0) {
    m_PendingCmd = 0;
    UpResult(eFuncError, kFuncStartUp, trl::TRL_ERR_L3_COMMAND);
    return false;
  }
  // An answer shorter than what is read from it fails the start-up.
  const auto shortAnswer = [&](std::int32_t need) {
    // Both the length in the header and the bytes at hand must cover what is read. An
    // identification of 31 bytes fails, one of 32 passes.
    if (l >= need && n >= ZVFrame::kHead + need) return false;
    Trace(trace::kLevelEvent, "Dev %d: Answer to sub-command %d with %d bytes too short", m_DevNr,
          cmd, l);
    m_PendingCmd = 0;
    UpResult(eFuncError, kFuncStartUp, trl::TRL_ERR_L3_COMMAND);
    return true;
  };
  switch (cmd) {
    case kSubIdentify:
      if (shortAnswer(kIdentSize)) return false;
      std::memcpy(m_Ident.data(), f + ZVFrame::kHead, kIdentSize);
      SendSystem(kSubVariant);
      return false;
    case kSubVariant: {
      // Unlike the other two answers, a short one is accepted here: only the bytes present are
      // copied, at most six, over a cleared block. If frame byte 10 is not among them, the variant
      // counts as not "50".
      const std::int32_t k = std::min(std::min(l, kSub5Max), n - ZVFrame::kHead);
      m_Sub5.fill(0);
      if (k > 0) std::memcpy(m_Sub5.data(), f + ZVFrame::kHead, static_cast<std::size_t>(k));
      m_Variant50 =
          k > kVariantAt + 1 - ZVFrame::kHead && f[kVariantAt] == '5' && f[kVariantAt + 1] == '0';
      SendSystem(kSubVersion);
      return false;
    }
    case kSubVersion:
      if (shortAnswer(kVersionSize)) return false;
      std::memcpy(m_Version.data(), f + ZVFrame::kHead, kVersionSize);
      // Major 1 and minor 21 give 1 * 1000 + 21 = 1021, which is not above the limit; minor 22
      // gives 1022 and is. The result decides in OnBusParasAnswer whether new parameters can be
      // written without a restart.
      m_NewFirmware = DecimalAt(m_Version, kVersionMajorAt) * 1000 +
                          DecimalAt(m_Version, kVersionMinorAt) >
                      kNewFirmwareAbove;
      // The bus parameters come back under a command code of their own, which HandleFrame passes
      // to OnBusParasAnswer, so no sub-command is pending any more.
      m_PendingCmd = 0;
      BuildFrame(kSlotSystem, wire::kZVTaskSystem, ZVFrame::kCmdReadBusParas, kReadBusParasData,
                 sizeof kReadBusParasData);
      SendFrame(kSlotSystem);
      return false;
    case kSubRestart:
      // m_ReconnectPending stays set through the reconnect. It makes eConnectOK write the bus
      // parameters instead of beginning again with the identification.
      m_PendingCmd = 0;
      if (pDown == nullptr) return true;
      FlushBatch();
      pDown->Disconnect(0);
      Wait(m_Waits.reconnect);
      pDown->Connect(0);
      return true;
    default:
      return false;
  }
}

void ZV::OnBusParasAnswer(const std::uint8_t* f, std::int32_t n) {
  const std::int32_t l = f[wire::kZVLength];
  if (f[wire::kZVError] != 0 || l < kBusEnd - ZVFrame::kHead || n < kBusEnd) {
    if (f[wire::kZVError] == 0)
      Trace(trace::kLevelEvent, "Dev %d: Bus parameter answer with %d bytes too short", m_DevNr, l);
    StartUpDone(trl::TRL_ERR_L3_BUSPARAS);
    return;
  }
  std::memcpy(m_AdapterBus.data(), f + kBusFrom, m_AdapterBus.size());
  m_AdapterHsa = f[kBusHsa];
  const std::uint16_t code = bytes::LoadLE16(f + kBusBaud);
  // Automatic detection needs both the configured flag and an adapter of variant "50"; the flag
  // alone has no effect on the choice below.
  const bool autoDetect = (m_Entry.Flags & kFlagAutoDetect) != 0 && m_Variant50;
  bool write;
  // The order of the cases matters. Flash parameters are adopted and never written. 207 would
  // otherwise pass as a detected rate, having bit 0x80 set. A code of 0x83 is adopted as 3 under
  // automatic detection and overwritten without it. A code without the bit leads to a write if
  // detection is wanted or any parameter differs.
  if (m_Entry.UseFlashParas != 0) {
    AdoptBusParas(code);
    write = false;
  } else if (code == kBaudCodeWrite) {
    write = true;
  } else if ((code & kBaudDetected) != 0) {
    write = !autoDetect;
    if (autoDetect) AdoptBusParas(code & kBaudCodeMask);
  } else {
    write = autoDetect || !BusParasEqual();
  }
  if (!write) {
    StartUpDone(trl::TRL40_SUCCESS);
  } else if (m_NewFirmware) {
    WriteBusParas();
  } else {
    // Set before the request leaves, because the adapter may close the link before its answer
    // arrives, and CallBack must then recognise the restart. The parameters themselves are written
    // after the reconnect.
    m_ReconnectPending = true;
    SendSystem(kSubRestart);
  }
}

void ZV::OnWriteConfirm(const std::uint8_t* f) {
  if (f[wire::kZVError] != 0) {
    UpResult(eFuncError, kFuncStartUp, trl::TRL_ERR_L3_SETUP);
    return;
  }
  // Wait flushes the batch first, so the activation of SAP 0 is on its way before the pause. The
  // adapter is counted as initialised before success goes up, so the receiver of the message finds
  // it ready.
  ActivateSapZero();
  Wait(m_Waits.afterWrite);
  ++m_InitAdapter;
  UpResult(eFuncOK, kFuncStartUp, trl::TRL40_SUCCESS);
}

// --- frames in ------------------------------------------------------------------------------

void ZV::OnDataAnswer(const std::uint8_t* f, std::int32_t n) {
  FrameSlot& slot = m_Slots[kSlotData];
  const std::int32_t index = slot.owner;
  const std::int32_t l = f[wire::kZVLength];
  // The window stays closed on a mismatch, because the answer to the telegram in the slot is still
  // expected. If the slot was sent with number 7, an answer with number 6 changes nothing and is
  // at most acknowledged.
  if (f[wire::kZVNumber] != slot.frame[wire::kZVNumber] || index < 0) {
    Trace(trace::kLevelEvent, "Dev %d: Message number failed for Index %d", m_DevNr, index);
    FastAckRule();
    return;
  }
  Trace(trace::kLevelDetail, "Dev %d: Message number ok for Index %d, got packet with %d bytes",
        m_DevNr, index, n);
  if (slot.generation != m_Generation[static_cast<std::size_t>(index)]) {
    // The telegram's connection ended while it was out: its answer is no
    // one's, whatever holds the index now.
    Trace(trace::kLevelEvent, "Dev %d: Answer for an ended connection on Index %d dropped",
          m_DevNr, index);
    if (m_Outstanding > 0) --m_Outstanding;
    FastAckRule();
    return;
  }
  const std::uint8_t* sent = slot.frame.data() + ZVFrame::kDataBytes;
  const std::int32_t sentLength = slot.frame[ZVFrame::kDataCount];
  if (f[wire::kZVError] == 0 && l >= ZVFrame::kStatusOnlyLength) {
    const std::uint8_t status = f[ZVFrame::kAnswerStatus];
    if (l == ZVFrame::kStatusOnlyLength) {
      if (!DataStatus(index, status, sent, sentLength, kSlotData)) {
        // Leaves m_Outstanding as it is, so no other telegram can overwrite the data slot before
        // Tick sends the request again from it.
        if (m_Conn[static_cast<std::size_t>(index)].repeat != 0) return;  // CR waits for Tick
      } else {
        CheckAnswer(index, status, true, sent, sentLength, nullptr, 0);
      }
    } else {
      const std::int32_t count = f[ZVFrame::kAnswerCount];
      // The inner count is checked against the header length before a byte is handed on. A dropped
      // answer still opens the window below, so the queue does not stall on it.
      if (ZVFrame::kAnswerBytes + count > ZVFrame::kHead + l) {
        Trace(trace::kLevelEvent,
              "Dev %d: Data answer for Index %d counts %d bytes past its length, dropped", m_DevNr,
              index, count);
      } else {
        CheckAnswer(index, status, false, sent, sentLength, f + ZVFrame::kAnswerBytes, count);
      }
    }
  }
  // Answers with an error or too short for a status also arrive here: they deliver nothing but end
  // the wait for the telegram.
  if (m_Outstanding > 0) --m_Outstanding;
  FastAckRule();
}

void ZV::OnIndication(const std::uint8_t* f, std::int32_t n) {
  if (f[wire::kZVCommand] != ZVFrame::kIndicationData) return;
  const std::int32_t l = f[wire::kZVLength];
  // The count byte is read only if the payload reaches it; otherwise -1 leads to the same
  // rejection as a count that runs past the frame.
  const std::int32_t count = l > ZVFrame::kIndCount - ZVFrame::kHead ? f[ZVFrame::kIndCount] : -1;
  if (count < 0 || ZVFrame::kIndBytes + count > ZVFrame::kHead + l ||
      ZVFrame::kIndBytes + count > n) {
    Trace(trace::kLevelEvent, "Dev %d: Indication with %d bytes counts past its length, dropped",
          m_DevNr, l);
    return;
  }
  const std::int32_t index =
      MatchIndication(f[ZVFrame::kIndLocalSap], f[ZVFrame::kIndRemoteSap], f[ZVFrame::kIndStation]);
  if (index < 0) return;
  // With a telegram out, FastAckRule can only acknowledge, as its sending branch needs an open
  // window. The acknowledgement is queued before delivery, and also for an indication with an
  // error, which is not delivered.
  if (m_Outstanding > 0) FastAckRule();
  if (f[wire::kZVError] == 0) DeliverIndication(index, f + ZVFrame::kIndBytes, count);
}

// Sorts a complete frame by the command it answers. The result is true only when the link was
// given up for the adapter's restart, which tells the caller to leave the rest of its bytes.
bool ZV::HandleFrame(const std::uint8_t* f, std::int32_t n) {
  const std::uint8_t answer = f[wire::kZVAnswer];
  const std::uint8_t number = f[wire::kZVNumber];
  const std::int32_t l = f[wire::kZVLength];
  // Answers to system requests count once, for a request still waiting.
  const auto systemNumber = [&] { return TakeSystemAnswer(number, answer); };
  switch (answer) {
    case ZVFrame::kIndication:
      OnIndication(f, n);
      return false;
    case ZVFrame::kCmdSystem:
      return systemNumber() && OnSystemAnswer(f, n);
    case ZVFrame::kCmdReadBusParas:
      if (systemNumber()) OnBusParasAnswer(f, n);
      return false;
    case ZVFrame::kCmdData:
      // DP answers and connection answers share this command and are told apart by the SAP. The
      // length is checked before each byte is read; a missing status or count is taken as 0.
      if (l >= ZVFrame::kAnswerSap + 1 - ZVFrame::kHead && f[ZVFrame::kAnswerSap] == kSapDP) {
        const std::uint8_t status = l >= ZVFrame::kStatusOnlyLength ? f[ZVFrame::kAnswerStatus] : 0;
        const std::int32_t count = l > ZVFrame::kStatusOnlyLength ? f[ZVFrame::kAnswerCount] : 0;
        if (count > 0 && ZVFrame::kAnswerBytes + count > ZVFrame::kHead + l) {
          Trace(trace::kLevelEvent, "Dev %d: DP answer counts past its length, dropped", m_DevNr);
          return false;
        }
        // The DP request left from the system slot; its answer carries no
        // number to check.
        TakeSystemAnswer(number, answer);
        CheckDPSRDCon(status, f + ZVFrame::kAnswerBytes, count);
      } else {
        OnDataAnswer(f, n);
      }
      return false;
    case ZVFrame::kCmdLifeList:
      if (systemNumber()) {
        // A list shorter than its own head gives a count of 0 instead of a negative one.
        OnLifeList(f[wire::kZVError] != 0, f + ZVFrame::kLifeListBytes,
                   std::max(0, l - ZVFrame::kLifeListHead));
      }
      return false;
    case ZVFrame::kCmdSapActivate:
      // The length is tested first, so a confirmation that is too short does not use up the
      // waiting request.
      if (l >= 2 && systemNumber())
        OnSapActivateConfirm(f[ZVFrame::kAnswerSap], f[wire::kZVError] != 0,
                             f[ZVFrame::kSapConfirmStatus]);
      return false;
    case ZVFrame::kCmdSapDeactivate:
      if (l >= 1 && systemNumber()) OnSapDeactivateConfirm(f[ZVFrame::kAnswerSap]);
      return false;
    case ZVFrame::kCmdWriteBusParas:
      if (systemNumber()) OnWriteConfirm(f);
      return false;
    default:
      return false;
  }
}

void ZV::ResetClassState() {
  m_ReconnectPending = false;
  m_PendingCmd = 0;
}

trl::Result ZV::LinkLost(void* data, std::int32_t length) {
  // The adapter ended the link, or it broke under a transfer: every
  // connection over it is gone, as when the link is lost.
  while (m_Connect[0] > 0) ExitAdapter();
  ResetOnLoss();
  return Up(-1, eClosedError, data, length);
}

trl::Result ZV::CallBack(std::int32_t index, std::int32_t event, void* data,
                         std::int32_t length) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (Tracing(kLevelEventTracer)) TraceEvent(m_Names.callbackTag, index, event);
  switch (event) {
    case eClosedOK:
      if (m_ReconnectPending) {
        // The adapter closed for its restart before its answer came: the
        // transport still counts the old connection, so it is released first.
        if (pDown != nullptr) {
          FlushBatch();
          pDown->Disconnect(0);
          Wait(m_Waits.reconnect);
          pDown->Connect(0);
        }
        return 0;
      }
      return LinkLost(data, length);
    case eWriteError:
    case eReadError:
      // With the link in use, a failed read or write counts as its loss and goes up as
      // eClosedError. Otherwise it is handled like a failed connect and keeps its own event code.
      if (m_Connect[0] > 0) return LinkLost(data, length);
      [[fallthrough]];
    case eConnectError: {
      // Only InitAdapter and the restart open the link. Refused later, on the
      // lower layer's thread, before the start-up was done, it ends the
      // start-up now, not at its time-out: the adapter counts as not there.
      const bool startUpRefused =
          event == eConnectError && !m_OpeningLink && m_InitAdapter == 0;
      while (m_Connect[0] > 0) ExitAdapter();
      // startUpRefused had to be worked out beforehand, since it tests this count and the loop
      // above may clear it too.
      m_InitAdapter = 0;
      if (startUpRefused) UpResult(eFuncError, kFuncStartUp, trl::TRL_ERR_NO_DEVICE);
      return Up(index, event, data, length);
    }
    case eClosedError:
      // The socket is closed already: Fast ACKs deferred to the end of the
      // pass that brought this cannot leave any more.
      m_BatchLength = 0;
      m_BatchAwaited = false;
      ResetOnLoss();
      return Up(-1, event, data, length);
    case eConnectOK:
      // After a restart the use of the link is already counted in m_Connect and the identification
      // is known, so neither is repeated; only the parameters remain to be written.
      if (m_ReconnectPending) {
        m_ReconnectPending = false;
        m_PendingCmd = 0;
        WriteBusParas();
      } else {
        ++m_Connect[0];
        SendSystem(kSubIdentify);
      }
      return 0;
    case eReadOK: {
      if (data == nullptr || length <= 0) return 0;
      const auto* p = static_cast<const std::uint8_t*>(data);
      Dump(trace::kLevelEvent, "L3 In ", p, length);
      // Only the outermost read event ends the batch, so a nested one adds its frames to the batch
      // already being collected.
      const bool outer = !m_Batching;
      m_Batching = true;
      std::int32_t used = 0;
      while (length - used >= ZVFrame::kHead) {
        const std::int32_t total = static_cast<std::int32_t>(wire::ZVFrameLength(p + used));
        // An incomplete frame stays unread and is not counted in the result. Of 50 bytes that hold
        // a frame of 40 and the start of another, 40 are reported as used.
        if (length - used < total) break;
        const bool stop = HandleFrame(p + used, total);
        used += total;
        if (stop) break;
      }
      if (outer) {
        m_Batching = false;
        EndBatch();
      }
      return used;
    }
    default:
      return 0;
  }
}

}  // namespace comm
