/*
 * Runs the 3964 and 3964R block procedure on a serial port, between an upper layer that hands over
 * whole blocks and a lower one that moves characters. Send and the port's read and write events
 * feed one state machine, Process3964R, while Tick drives its time-outs. Sending and receiving
 * share the state, the timer and index 0's buffers, so one block travels at a time, and an own
 * block can wait behind the partner's. While the rate is being searched, received characters and
 * time-outs also change the port's baud rate. The procedure runs under the device lock.
 */
#include "comm/layers/seriell.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/device_table.h"
#include "base/trace.h"
#include "base/clock.h"
#include "comm/layers/v24_common.h"

namespace comm {

namespace {

constexpr std::uint32_t kLevelState = 0x10;
// The DLE ETX that ends a frame enters the block check as one value: 0x10 ^ 0x03 = 0x13.
constexpr std::uint8_t kBccOfDleEtx = Seriell::kDLE ^ Seriell::kETX;
constexpr std::uint32_t kProcedure3964R = 0;
constexpr std::uint32_t kProcedure3964 = 1;
// Before a port switches to a lower rate, or to a rate whose start it only
// guessed, the partner's character must have left the line.
constexpr auto kRateSwitchPause = std::chrono::milliseconds(1);

// Indexed by the state's numeric value in Process3964R's trace, so the order has to follow the
// state enum.
constexpr const char* kStateNames[] = {
    "ePS_Idle",        "ePS_DLE1Send",    "ePS_ReceivePacket", "ePS_DLE2Send",
    "ePS_WaitForDLE1", "ePS_WaitForDLE2", "ePS_DelayBeforeNAK",
};

// The partner's rate that a character received at the current rate points
// at, whether it counts as the partner's STX, and whether a NAK is due.
struct Detection {
  std::int32_t rate;
  bool start;
  bool delayNak;
};

// Works only on the rate the port has now and one byte. At 19200, 0xF0 yields 38400 with start
// set, so the caller answers DLE at the new rate; 0x55 keeps 19200 and asks for a delayed NAK. At
// 57600 or 115200 an unlisted byte moves to 38400 without counting as a start.
Detection Detect(std::int32_t current, std::uint8_t b) {
  switch (current) {
    case 9600:
      if (b == 0xF0) return {19200, true, false};
      return {38400, false, false};
    case 19200:
      switch (b) {
        case 0xFE: return {115200, true, false};
        case 0xFC: return {57600, true, false};
        case 0xF0: return {38400, true, false};
        case 0x18: return {9600, true, false};
        default: return {current, false, true};
      }
    case 38400:
      switch (b) {
        case 0xFC: return {115200, true, false};
        case 0xC1: return {57600, true, false};
        case 0x18: return {19200, true, false};
        case 0x80: return {9600, true, false};
        default: return {current, false, true};
      }
    case 57600:
      switch (b) {
        case 0xF0: return {115200, true, false};
        case 0x04: return {38400, true, false};
        case 0xE0: return {19200, true, false};
        default: return {38400, false, false};
      }
    case 115200:
      switch (b) {
        case 0x18: return {57600, true, false};
        case 0xE0: return {38400, true, false};
        default: return {38400, false, false};
      }
    default:
      return {current, false, false};
  }
}

// One step of the downward search when the partner leaves our STX unanswered. A rate outside the
// list goes straight to the lowest one, which ends the search at the next time-out.
std::int32_t NextLowerRate(std::int32_t current, std::int32_t lowest) {
  switch (current) {
    case 115200: return 57600;
    case 57600: return 38400;
    case 38400: return 19200;
    case 19200: return 9600;
    default: return lowest;
  }
}

}  // namespace

Seriell::Seriell(std::int32_t devNr) : Layer(devNr) {
  m_Kind = eKindSeriell;
  SetTraceModule(trace::kModSeriell);
  m_IndexCount = kIndexCount;
  m_RecordHead = {kRecordSize, params::kParaIdSeriell, kEntrySize, 0, 0};
}

Seriell::~Seriell() {
  Trace(trace::kLevelEvent, "Dev %d: Seriell::~Seriell(this=0x%p)", m_DevNr,
        static_cast<void*>(this));
  // V24's thread calls back into this layer: it ends before the buffers go.
  DeleteLower();
}

// Null when there is no layer below or it is not a V24 port. SetRate then only records the rate,
// and PurgePort does nothing.
V24Common* Seriell::Port() const { return dynamic_cast<V24Common*>(pDown); }

trl::Result Seriell::Up(std::int32_t index, std::int32_t event, void* data,
                        std::int32_t length) {
  return pUp != nullptr ? pUp->CallBack(index, event, data, length) : 0;
}

bool Seriell::Highpriority() const { return m_Entry.priority != 0; }

// Copies the values under the device lock, so that they belong to one moment of the procedure.
Seriell::Snapshot Seriell::Read() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return Snapshot{m_State,        m_boSendReq, m_Receiving, m_Searching, m_Retries,
                  m_Entry.currentRate, m_DialState, m_Timeout, m_Entry};
}

trl::Result Seriell::Open() { return pDown != nullptr ? pDown->Open() : 0; }
trl::Result Seriell::Close() { return pDown != nullptr ? pDown->Close() : 0; }

trl::Result Seriell::SetParas(const void* list, std::int32_t length) {
  trl::Result own = 0;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    const auto rec = params::FindLayerParaRecord(list, length, params::kParaIdSeriell);
    if (rec && rec->size > params::kLayerParaHeaderSize) {
      own = rec->size;
      const auto first = rec->Entry(0);
      if (rec->flags >= 0 && first.size() >= sizeof(SeriellParaEntry)) {
        SeriellParaEntry e;
        std::memcpy(&e, first.data(), sizeof e);
        // Taken over even while connected, unlike the fields below, which change only with line
        // handling on and the index unconnected (state 0). A running connection thus keeps its
        // rate and procedure.
        m_Entry.lineHandlingOff = e.lineHandlingOff;
        const std::uint32_t n = std::min<std::uint32_t>(rec->count, kIndexCount);
        for (std::uint32_t i = 0; i < n; ++i) {
          if (m_Entry.lineHandlingOff != 0 || m_Index[i].state != 0) continue;
          m_Entry.startRate = e.startRate;
          m_Entry.lowestRate = e.lowestRate;
          // With equal start and lowest rates there is nothing to search, so the search is
          // switched off whatever the record asks for.
          m_Entry.autoRate = e.startRate == e.lowestRate ? 0 : e.autoRate;
          // The flag bit wins over the record's own priority field.
          if ((e.flags & kFlagHighPriority) != 0) m_Entry.priority = 1;
          else m_Entry.priority = e.priority;
          m_Entry.currentRate = e.currentRate;
          m_Entry.flags = e.flags;
          m_Entry.procedure = e.procedure;
        }
      }
    }
  }
  // The whole list goes on down, since the layers below look for their own records in it. The size
  // of the record used here is passed along as this layer's share.
  return params::PassLayerParasDown(own, pDown, list, length);
}

// The procedure is reset before the call down, so the reset cannot wipe anything the lower layer
// sets off while connecting. The lock is released across that call.
trl::Result Seriell::Connect(std::int32_t index) {
  if (pDown == nullptr) return trl::TRL_ERR_BAD_PARAM;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    m_boSendReq = false;
    m_Receiving = false;
    m_State = ePS_Idle;
  }
  const trl::Result r = pDown->Connect(index);
  if (trl::Failed(r)) return r;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  m_Searching = m_Entry.autoRate != 0;
  if (m_Searching) m_Entry.currentRate = m_Entry.startRate;
  m_Retries = 0;
  if (index >= 0 && index < kIndexCount) {
    ++m_Connect[index];
    m_Index[index].state = 3;
  }
  return 0;
}

trl::Result Seriell::Disconnect(std::int32_t index) {
  if (pDown == nullptr) return trl::TRL_ERR_BAD_PARAM;
  const trl::Result r = pDown->Disconnect(index);
  // A pending answer leaves the connection counted. Any other result, a failure included, takes
  // one off the count.
  if (r == kPending) return r;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (index >= 0 && index < kIndexCount && m_Connect[index] > 0) {
    // Only the last disconnect returns the state to 0, which lets SetParas change the rate and
    // procedure again.
    if (--m_Connect[index] == 0) m_Index[index].state = 0;
  }
  return r;
}

trl::Result Seriell::DialUp() {
  Trace(trace::kLevelApiEntry, "Seriell::DialUp (entry) m_DialUp %d", m_DialUp);
  trl::Result r = 0;
  // A dial that is under way or done is not repeated; the call is only counted.
  if (pDown == nullptr || m_DialUp != 0 || m_DialState != 0) {
    ++m_DialUp;
  } else {
    m_DialState = 1;
    if (m_Entry.lineHandlingOff != 0) {
      ++m_DialUp;
    } else {
      r = pDown->DialUp();
      // On a pending answer the dial state stays 1, which keeps a second DialUp from dialling
      // again. Any other failure resets it, so a new attempt is possible.
      if (r == 0) ++m_DialUp;
      else if (r != kPending) m_DialState = 0;
    }
  }
  Trace(trace::kLevelApiExit, "Seriell::DialUp (exit) m_DialUp %d ==> %08X", m_DialUp, r);
  return r;
}

trl::Result Seriell::HangUp() {
  Trace(trace::kLevelApiEntry, "Seriell::HangUp (entry) m_DialUp %d", m_DialUp);
  trl::Result r = 0;
  if (m_DialUp <= 0 && m_DialState <= 0) {
    m_DialUp = 0;
  } else if (pDown != nullptr && m_DialState == 1 && m_Entry.lineHandlingOff == 0) {
    // Cleared before the call down, so a second HangUp does not reach the layer below.
    m_DialState = 0;
    r = pDown->HangUp();
  }
  Trace(trace::kLevelApiExit, "Seriell::HangUp (exit) m_DialUp %d ==> %08X", m_DialUp, r);
  return r;
}

// The largest frame SendFrame can build from the data. Ten bytes with two DLEs among them need 10
// + 3 + 2 = 15. Plain 3964 sends no block check, so the result is one too high there.
std::int32_t Seriell::StuffedSize(const std::uint8_t* p, std::int32_t n) {
  std::int32_t size = n + 3;  // DLE ETX and the block check
  for (std::int32_t i = 0; i < n; ++i)
    if (p[i] == kDLE) ++size;
  return size;
}

// Here length counts SendPiece entries, not bytes; the pieces are joined into index 0's send
// buffer, which stays untouched for repeats until the block is done. The return value is 0 even
// for a refused block: the caller learns of it by eWriteError, with length kSendRefused when
// another block is still pending and 0 when this one is too large.
trl::Result Seriell::Send(std::int32_t index, const void* data, std::int32_t length,
                          std::int32_t /*flag*/) {
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  bool refuse = false;
  bool busy = false;
  {
    base::DeviceLockGuard guard(dev);
    if (m_boSendReq) {
      if (Tracing(trace::kLevelEvent))
        Trace(trace::kLevelEvent, "Dev %d: L2 Send: m_boSendReq already true", m_DevNr);
      busy = true;
    } else {
      m_Retries = 0;
      m_Index[0].sendLength = 0;
      const auto* pieces = static_cast<const SendPiece*>(data);
      for (std::int32_t i = 0; pieces != nullptr && i < length && !refuse; ++i) {
        const SendPiece& piece = pieces[i];
        if (piece.length <= 0 || piece.data == nullptr) continue;
        // Compared against the room left rather than by adding up, so a huge piece length cannot
        // overflow the sum.
        if (piece.length > kBlockSize - m_Index[0].sendLength) {
          refuse = true;
          break;
        }
        std::memcpy(m_Index[0].sendBuffer + m_Index[0].sendLength, piece.data, static_cast<std::size_t>(piece.length));
        m_Index[0].sendLength += piece.length;
      }
      // The stuffed frame must fit the port's block as well.
      if (!refuse && StuffedSize(m_Index[0].sendBuffer, m_Index[0].sendLength) > kBlockSize) refuse = true;
      if (refuse) {
        m_Index[0].sendLength = 0;
      } else if (m_Entry.procedure == kProcedure3964R || m_Entry.procedure == kProcedure3964) {
        m_boSendReq = true;
        // Event 0 without data only prompts the state machine. In the idle state it sends STX at
        // once; while a block is being received, m_boSendReq keeps the new one waiting until that
        // ends. The device lock is taken a second time in there, so it has to be reentrant.
        Process3964R(index, 0, nullptr, 0);
      }
    }
  }
  // Raised after the lock is released, so the upper layer does not run under the lock taken here.
  if (busy) CallBack(index, eWriteError, nullptr, kSendRefused);
  if (refuse) CallBack(index, eWriteError, nullptr, 0);
  return 0;
}

trl::Result Seriell::CallBack(std::int32_t index, std::int32_t event, void* data,
                              std::int32_t length) {
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  if (Tracing(kLevelState)) TraceEvent("L2_Seriell CallBack", index, event);
  switch (event) {
    case eClosedOK:
    case eConnectError:
    case eReadError:
    case eCloseReq: {
      {
        base::DeviceLockGuard guard(dev);
        // Gives back the connections counted for this index, one lower Disconnect per count,
        // before the event goes up.
        if (index >= 0 && index < kIndexCount)
          while (m_Connect[index] > 0) Disconnect(index);
        m_Timeout = 0;
        m_TimerStart = 0;
      }
      return Up(index, event, data, length);
    }
    case eClosedError: {
      {
        base::DeviceLockGuard guard(dev);
        while (m_Connect[0] > 0) Disconnect(0);
        m_Timeout = 0;
        m_TimerStart = 0;
        // With everything closed the procedure starts over as well; the closing events of a single
        // index leave its state alone.
        m_State = ePS_Idle;
      }
      return Up(index, event, data, length);
    }
    case eConnectOK: {
      {
        base::DeviceLockGuard guard(dev);
        m_Searching = m_Entry.autoRate != 0;
        if (m_Searching) m_Entry.currentRate = m_Entry.startRate;
        m_Retries = 0;
        if (index >= 0 && index < kIndexCount) {
          ++m_Connect[index];
          m_Index[index].state = 3;
        }
      }
      return Up(index, event, data, length);
    }
    // The port's confirmations and characters end here. The upper layer gets its own eWriteOK from
    // WaitForDLE2, once the partner has acknowledged the block, and its eReadOK from DLE2Send.
    case eWriteOK:
    case eReadOK:
      if (m_Entry.procedure == kProcedure3964R || m_Entry.procedure == kProcedure3964)
        Process3964R(index, event, static_cast<const std::uint8_t*>(data), length);
      return 0;
    case eWriteError:
    case eOpenReq:
      return Up(index, event, data, length);
    default:
      return 0;
  }
}

// The procedure has no timer of its own: a wait that has run out is noticed at the next tick, so
// ticks set how precise the time-outs are.
void Seriell::Tick(bool flag) {
  if (m_Entry.procedure == kProcedure3964R || m_Entry.procedure == kProcedure3964)
    CheckTimeout();
  if (pDown != nullptr) pDown->Tick(flag);
}

// --- The procedure ----------------------------------------------------------

void Seriell::SendChar(std::uint8_t c) {
  if (pDown != nullptr) pDown->Send(0, &c, 1, 0);
}

// Starts the single timer, replacing any wait still running. A time-out of 0 means no timer, which
// is how Disarm stops it.
void Seriell::Arm(std::uint32_t ms) {
  m_TimerStart = base::GetMilliSecs();
  m_Timeout = ms;
}

void Seriell::Disarm() {
  m_TimerStart = 0;
  m_Timeout = 0;
}

void Seriell::SetRate(std::int32_t rate) {
  m_Entry.currentRate = rate;
  if (V24Common* port = Port()) port->SetBaudRate(rate);
}

void Seriell::PurgePort() {
  if (V24Common* port = Port()) port->Purge();
}

// Feeds one event to the handler of the current state and goes on with the next state's handler
// while bytes remain. Input holding STX and data at once therefore passes through Idle, DLE1Send
// and ReceivePacket in one call. Handlers answer true to let the rest be processed and false to
// stop.
void Seriell::Process3964R(std::int32_t index, std::int32_t event, const std::uint8_t* data,
                           std::int32_t length) {
  // Shared by all devices and used for the trace only.
  static std::uint32_t s_CallCount = 0;
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  const bool tracing = Tracing(kLevelState);
  if (tracing)
    Trace(kLevelState, "Dev %d: Process3964R: before Lock() with CallCount %u", m_DevNr,
          s_CallCount);
  base::DeviceLockGuard guard(dev);
  ++s_CallCount;
  if (event == eReadOK) Dump(trace::kLevelEvent, "L2 In ", data, length);
  if (event == eWriteOK) Dump(trace::kLevelEvent, "L2 Out", data, length);
  (void)index;
  Input in{event, data, data != nullptr ? std::max(length, 0) : 0, 0};
  // Each pass handles input in the state reached; bounded by the input's
  // bytes, since every pass that continues has consumed at least one.
  bool more = true;
  for (std::int32_t guardPasses = 0; more && guardPasses <= in.n + 1; ++guardPasses) {
    if (tracing) {
      if (m_State >= ePS_Idle && m_State <= ePS_DelayBeforeNAK)
        Trace(kLevelState, "Dev %d: Process3964R: %s", m_DevNr, kStateNames[m_State]);
      else
        Trace(kLevelState, "Dev %d: Process3964R: default (%d)", m_DevNr, m_State);
    }
    const std::int32_t before = in.pos;
    switch (m_State) {
      case ePS_Idle: more = Idle(in); break;
      case ePS_DLE1Send: more = DLE1Send(in); break;
      case ePS_ReceivePacket: more = ReceivePacket(in); break;
      case ePS_DLE2Send: more = DLE2Send(in); break;
      case ePS_WaitForDLE1: more = WaitForDLE1(in); break;
      case ePS_WaitForDLE2: more = WaitForDLE2(in); break;
      case ePS_DelayBeforeNAK: more = DelayBeforeNAK(in); break;
      default: more = false; break;
    }
    // DLE1Send may consume nothing when it moves on to ReceivePacket, hence the second condition;
    // without it, data that arrived together with the STX would be lost.
    more = more && in.Bytes() && (in.pos > before || m_State == ePS_ReceivePacket);
  }
  if (tracing)
    Trace(kLevelState, "Dev %d: Process3964R: after Unlock() with CallCount %u", m_DevNr,
          s_CallCount);
}

void Seriell::StartBlock() {
  // State and timer are set before the character goes out, here and in the other handlers, because
  // the port's write confirmation may re-enter the state machine during the send.
  m_State = ePS_WaitForDLE1;
  // While searching, a time-out steps the rate down instead of counting as a failed attempt, so
  // that wait has its own length.
  Arm(m_Searching ? kSearchWaitMs : kAnswerWaitMs);
  SendChar(kSTX);
}

bool Seriell::Idle(Input& in) {
  while (in.Bytes()) {
    const std::uint8_t b = in.p[in.pos++];
    if (b == kSTX) {
      // A readable STX proves that the current rate is right.
      m_Searching = false;
      if (Highpriority() && m_boSendReq) {
        // Our own block goes first; the partner repeats its start.
        m_Receiving = false;
        in.pos = in.n;
        break;
      }
      m_State = ePS_DLE1Send;
      m_Receiving = true;
      Arm(kAnswerWaitMs);
      SendChar(kDLE);
      return true;
    }
    // With an own block pending, the rate is searched by sending STX and waiting for the answer
    // instead. Once the rate is settled, stray bytes are simply skipped.
    if (m_Searching && !m_boSendReq) {
      DetectRate(b);
      in.pos = in.n;
      return false;
    }
  }
  // Also reached on a write confirmation, so a block that was left waiting starts here at the
  // latest.
  if (m_boSendReq) {
    StartBlock();
  } else {
    Disarm();
  }
  return false;
}

void Seriell::DetectRate(std::uint8_t byte) {
  const Detection d = Detect(m_Entry.currentRate, byte);
  if (d.rate != m_Entry.currentRate) {
    // Only a switch up on a recognised start goes without the pause: 19200 to 57600 on 0xFC is
    // immediate, while 19200 to 9600 on 0x18 waits, and so does 9600 to 38400, which is a guess.
    // The sleep runs with the device lock held.
    if (!(d.rate > m_Entry.currentRate && d.start)) std::this_thread::sleep_for(kRateSwitchPause);
    SetRate(d.rate);
  }
  if (d.start) {
    m_Searching = false;
    m_State = ePS_DLE1Send;
    m_Receiving = true;
    Arm(kAnswerWaitMs);
    SendChar(kDLE);
    return;
  }
  // No start was recognised: what the port still holds was read at a doubtful rate and is dropped.
  // The search stays on, so the next character is judged again.
  PurgePort();
  if (d.delayNak) {
    m_State = ePS_DelayBeforeNAK;
    Arm(kDelayBeforeNakMs);
  }
}

// Our DLE has answered the partner's STX and the first bytes of the block are due. The receive
// state is reset here, and the first byte other than STX is left for ReceivePacket.
bool Seriell::DLE1Send(Input& in) {
  if (!in.Bytes()) return false;
  while (in.pos < in.n && in.p[in.pos] == kSTX) {
    ++in.pos;
    if (Tracing(trace::kLevelEvent))
      Trace(trace::kLevelEvent, "Dev %d: Process3964R: Removing double STX", m_DevNr);
  }
  m_Index[0].receiveCount = 0;
  m_Bcc = 0;
  m_DleFlag = false;
  m_EtxFlag = false;
  m_State = ePS_ReceivePacket;
  return true;
}

// Gives up the block being received and tells the partner by NAK; the upper layer hears nothing of
// it.
void Seriell::RefuseReceived() {
  m_State = ePS_Idle;
  Disarm();
  m_Receiving = false;
  m_DleFlag = false;
  m_EtxFlag = false;
  SendChar(kNAK);
  // An own block that waited behind the partner's starts now (unless the
  // NAK's write confirmation started it already).
  if (m_boSendReq && m_State == ePS_Idle) StartBlock();
}

bool Seriell::ReceivePacket(Input& in) {
  // Restarted with each chunk, so it limits the gap between characters and not the length of the
  // block.
  Arm(kCharWaitMs);
  if (in.event != eReadOK) return false;
  while (in.Bytes()) {
    const std::uint8_t b = in.p[in.pos++];
    // Tested first because the block check may have any value. A check byte of 0x10 would
    // otherwise be taken for a DLE.
    if (m_EtxFlag) {
      m_State = ePS_DLE2Send;
      if (b == m_Bcc) {
        Arm(kAnswerWaitMs);
        SendChar(kDLE);
      } else {
        if (Tracing(trace::kLevelEvent))
          Trace(trace::kLevelEvent,
                "Dev %d: Process3964R: Sending NAK because of wrong checksum. "
                "Calculated %02X but received %02X",
                m_DevNr, m_Bcc, b);
        RefuseReceived();
      }
      in.pos = in.n;
      return false;
    }
    if (m_DleFlag) {
      m_DleFlag = false;
      if (b == kDLE) {
        if (m_Index[0].receiveCount >= kBlockSize) {
          RefuseReceived();
          in.pos = in.n;
          return false;
        }
        // A doubled DLE is stored once. The block check stays as it is, since the pair cancels
        // out: 0x10 ^ 0x10 = 0.
        m_Index[0].receiveBuffer[m_Index[0].receiveCount++] = kDLE;
      } else if (b == kETX) {
        m_Bcc ^= kBccOfDleEtx;
        // Plain 3964 carries no block check, so the block is accepted at its ETX.
        if (m_Entry.procedure == kProcedure3964) {
          m_State = ePS_DLE2Send;
          Arm(kAnswerWaitMs);
          SendChar(kDLE);
          in.pos = in.n;
          return false;
        }
        m_EtxFlag = true;
      } else {
        if (Tracing(trace::kLevelEvent))
          Trace(trace::kLevelEvent,
                "Dev %d: Process3964R: Sending NAK because of wrong character. "
                "Got %02X instead of DLE or ETX",
                m_DevNr, b);
        RefuseReceived();
        in.pos = in.n;
        return false;
      }
    } else if (b == kDLE) {
      m_DleFlag = true;
    } else {
      if (m_Index[0].receiveCount >= kBlockSize) {
        RefuseReceived();
        in.pos = in.n;
        return false;
      }
      m_Index[0].receiveBuffer[m_Index[0].receiveCount++] = b;
      m_Bcc ^= b;
    }
  }
  return false;
}

// Our final DLE is on its way; its write confirmation brings the procedure here and hands the
// block up. The state is already idle by then, so the upper layer may send its reply from inside
// that call.
bool Seriell::DLE2Send(Input& in) {
  m_State = ePS_Idle;
  Disarm();
  m_DleFlag = false;
  m_EtxFlag = false;
  m_Receiving = false;
  const bool deliver = in.p == nullptr || in.n == 0 || in.p[0] == kDLE;
  in.pos = in.n;
  if (deliver) Up(0, eReadOK, m_Index[0].receiveBuffer, m_Index[0].receiveCount);
  // A Send made from inside the upward call has already started its block and left the idle state;
  // the check keeps it from being started twice.
  if (m_boSendReq && m_State == ePS_Idle) StartBlock();
  return false;
}

// Doubles each DLE in the data and closes the frame. For 41 10 42 under 3964R it sends 41 10 10 42
// 10 03 and the check 10, since 41 ^ 42 = 03 and 03 ^ 13 = 10. Send has already checked that the
// stuffed frame fits.
void Seriell::SendFrame() {
  std::int32_t n = 0;
  std::uint8_t bcc = 0;
  for (std::int32_t i = 0; i < m_Index[0].sendLength; ++i) {
    const std::uint8_t b = m_Index[0].sendBuffer[i];
    m_Frame[n++] = b;
    bcc ^= b;
    if (b == kDLE) {
      m_Frame[n++] = kDLE;
      bcc ^= kDLE;
    }
  }
  m_Frame[n++] = kDLE;
  m_Frame[n++] = kETX;
  bcc ^= kBccOfDleEtx;
  if (m_Entry.procedure == kProcedure3964R) m_Frame[n++] = bcc;
  m_State = ePS_WaitForDLE2;
  // One millisecond more per byte, as the frame has to leave the line before the partner can
  // answer: 120 bytes add 120 ms.
  Arm(kAnswerWaitMs + static_cast<std::uint32_t>(n));
  if (pDown != nullptr) pDown->Send(0, m_Frame, n, 0);
}

void Seriell::FailSend() {
  // Cleared before the event goes up, so that the upper layer can hand over its next block from
  // inside it.
  m_boSendReq = false;
  m_State = ePS_Idle;
  Disarm();
  m_Retries = 0;
  Up(0, eWriteError, m_Index[0].sendBuffer, m_Index[0].sendLength);
}

// A repeat starts again from STX, and SendFrame rebuilds the frame from the kept send buffer. Send
// zeroes the count, so the STX of StartBlock is the first of the kAttempts tries.
void Seriell::RetryOrFail(bool nakOnFail) {
  ++m_Retries;
  if (m_Retries < kAttempts) {
    m_State = ePS_WaitForDLE1;
    Arm(kAnswerWaitMs);
    SendChar(kSTX);
    return;
  }
  m_boSendReq = false;
  m_State = ePS_Idle;
  Disarm();
  m_Retries = 0;
  if (nakOnFail) SendChar(kNAK);
  Up(0, eWriteError, m_Index[0].sendBuffer, m_Index[0].sendLength);
}

bool Seriell::WaitForDLE1(Input& in) {
  while (in.Bytes()) {
    const std::uint8_t b = in.p[in.pos++];
    if (b == kSTX) {
      m_Searching = false;
      // Both sides have started at once. With high priority our STX stands and the partner's is
      // ignored; otherwise the partner's block is received first, while m_boSendReq stays set so
      // that ours follows it.
      if (Highpriority()) continue;
      m_State = ePS_DLE1Send;
      m_Receiving = true;
      Arm(kAnswerWaitMs);
      SendChar(kDLE);
      return true;
    }
    if (b == kDLE) {
      m_Searching = false;
      SendFrame();
      return true;
    }
    // At a settled rate any unexpected character counts as a failed start. During the search only
    // a NAK does, since other bytes may just be misread at the wrong rate.
    if (b == kNAK || !m_Searching) {
      RetryOrFail(true);
      if (m_State != ePS_WaitForDLE1) {
        in.pos = in.n;
        return false;
      }
      continue;
    }
    // Misread characters are dropped and the wait goes on; its time-out then steps the rate down.
    PurgePort();
    in.pos = in.n;
    return false;
  }
  return false;
}

bool Seriell::WaitForDLE2(Input& in) {
  if (!in.Bytes()) return false;
  const std::uint8_t b = in.p[in.pos++];
  if (b == kDLE) {
    m_State = ePS_Idle;
    Disarm();
    m_DleFlag = false;
    m_EtxFlag = false;
    m_boSendReq = false;
    Up(0, eWriteOK, m_Index[0].sendBuffer, m_Index[0].sendLength);
    // Bytes behind the acknowledgement, such as the partner's own STX, are handled in the state
    // reached by now.
    return true;
  }
  PurgePort();
  in.pos = in.n;
  // The partner refused the block or answered with something else, so the whole exchange is
  // repeated from STX while tries remain.
  RetryOrFail(true);
  return false;
}

bool Seriell::DelayBeforeNAK(Input& in) {
  // A send request waits here for the NAK; received bytes go up as they
  // came. The port's write confirmations stay here: above, eWriteOK answers
  // a block, and a block asked for meanwhile gets its own after the NAK.
  if (in.event == eReadOK) Up(0, in.event, const_cast<std::uint8_t*>(in.p), in.n);
  in.pos = in.n;
  return false;
}

void Seriell::CheckTimeout() {
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  base::DeviceLockGuard guard(dev);
  if (m_State == ePS_Idle || m_Timeout == 0 || pUp == nullptr) return;
  // The delay ends whatever the flags, so that a block requested meanwhile
  // still goes out.
  if (!m_boSendReq && !m_Receiving && m_State != ePS_DelayBeforeNAK) return;
  // Fires only once more than the set time has passed: with 100 ms set, 100 still waits and 101
  // ends the wait.
  if (base::GetMilliSecs() - m_TimerStart <= m_Timeout) return;
  switch (m_State) {
    case ePS_DLE1Send:
    case ePS_ReceivePacket:
    case ePS_DLE2Send:
      m_State = ePS_Idle;
      Disarm();
      m_Receiving = false;
      // The partner's block stalled. What was received so far is dropped, and the error goes up
      // without data.
      Up(0, eReadError, nullptr, 0);
      // An own block that waited behind the stalled one still goes out.
      if (m_boSendReq && m_State == ePS_Idle) StartBlock();
      break;
    case ePS_WaitForDLE1:
      if (m_Searching) {
        // Tries the next lower rate with a fresh STX. From 115200 with a lowest rate of 19200 it
        // goes to 57600, 38400 and 19200, and the time-out after that fails the block.
        if (m_Entry.lowestRate < m_Entry.currentRate) {
          SetRate(NextLowerRate(m_Entry.currentRate, m_Entry.lowestRate));
          m_TimerStart = base::GetMilliSecs();
          SendChar(kSTX);
        } else {
          FailSend();
        }
      } else {
        ++m_Retries;
        if (m_Retries < kAttempts) {
          m_TimerStart = base::GetMilliSecs();
          SendChar(kSTX);
        } else {
          m_boSendReq = false;
          SendChar(kNAK);
          FailSend();
        }
      }
      break;
    case ePS_WaitForDLE2:
      // Silence after a complete frame fails the block at once, whereas a wrong answer is retried
      // by WaitForDLE2.
      FailSend();
      break;
    case ePS_DelayBeforeNAK:
      m_State = ePS_Idle;
      Disarm();
      m_Retries = 0;
      // The NAK that DetectRate put off, sent once the delay has passed.
      SendChar(kNAK);
      // The NAK's write confirmation may have started the block already.
      if (m_boSendReq && m_State == ePS_Idle) StartBlock();
      break;
    default:
      break;
  }
}

}  // namespace comm
