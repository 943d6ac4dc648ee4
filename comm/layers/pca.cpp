/*
 * Drives a bus adapter over the serial layers below: it logs in, asks for the stations on the bus,
 * and carries telegrams for many connections over one line. Commands and data wait in two rings,
 * and SendL4Buff hands down one frame at a time; the eWriteOK that comes back through CallBack
 * frees the line for the next. Received blocks go from CallBack to CheckPaket and on to
 * CheckAnswer or CheckData, which report to the layer above through Up. InitAdapter and its login
 * must come before Send and Connect, since the lifelist decides how a station is connected. The
 * shared state is guarded by the device lock, which one thread may take again while it holds it,
 * as ExitAdapter does when it queues a command.
 */
#include "comm/layers/pca.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "base/device_table.h"
#include "base/rate_codes.h"
#include "base/trace.h"
#include "base/clock.h"
#include "comm/layers/seriell.h"

namespace comm {

namespace {

using F = PcaFrame;

// Lifelist status bytes.
constexpr std::uint8_t kNoStation = 0x10;
constexpr std::uint8_t kPassiveStation = 0x00;
constexpr std::uint8_t kActiveNotInRing = 0x20;
constexpr std::uint8_t kActiveInRing = 0x30;

constexpr std::int32_t kFlagReply = 0x01;
// Send and BuildDataFrame both test against this, since the fixed layout reads the data up to byte
// 11.
constexpr std::int32_t kOldReplyData = 12;  // data bytes an old-format 0x0D telegram carries
constexpr std::uint8_t kStationMask = 0x7F;

// SAPs.
constexpr std::int32_t kMasterSapBase = 20;
constexpr std::uint8_t kSlaveOwnSap = 0x32;
constexpr std::uint8_t kSlaveRemoteSap = 0x31;
constexpr std::uint8_t kPPISap = 0xFF;

constexpr std::uint32_t kProfileMPI = 0;
constexpr std::uint32_t kProfile4 = 4;
constexpr std::uint32_t kProfilePPI = 5;

// The MPI login ends with byte 22; the other profiles append six 16-bit words, 23 + 12 = 35.
constexpr std::int32_t kLoginSizeMPI = 23;
constexpr std::int32_t kLoginSizeOther = 35;
// Bit 0 is clear for a single master. AdapterLogin adds 1 otherwise, and the bus parameter answer
// is read back by the same bit.
constexpr std::uint8_t kSingleMasterMPI = 0x80;
constexpr std::uint8_t kSingleMasterOther = 0x82;

// Slave answers (data byte 0).
constexpr std::uint8_t kLetterV = 0x56;
constexpr std::uint8_t kLetterW = 0x57;
constexpr std::uint8_t kLetterH = 0x48;
constexpr std::uint32_t kIdleTimeUnit = 10;

constexpr std::uint32_t kModDump = 0x80000000;
constexpr std::uint32_t kModDial = 0x20000000;
constexpr std::uint32_t kLevelState = 0x10;

// The adapter baud codes of a 0x0B answer.
std::uint32_t AdapterCodeToRate(std::uint8_t code) {
  // The adapter's code is the index: 2 gives 187500, and a code from 7 on falls back to
  // bus::kDefaultRate.
  static constexpr std::uint32_t kRates[] = {9600, 19200, 187500, 500000, 1500000, 45450, 93750};
  return code < std::size(kRates) ? kRates[code] : bus::kDefaultRate;
}

// Puts the adapter's error byte into the low byte of a result whose upper half is all ones: 5
// becomes 0xFFFF0005.
trl::Result AnswerCode(std::uint8_t b) {
  return static_cast<trl::Result>(static_cast<std::int32_t>(b) - 0x10000);
}

// "1.20" -> 120: the version text of a login answer, read within the block.
std::int32_t ParseVersion(const std::uint8_t* p, std::int32_t n) {
  std::int32_t whole = 0, frac = 0, fracDigits = 0, i = 0;
  // The bound on whole stops after at most six digits, so that the multiplication by 100 at the
  // end cannot overflow.
  for (; i < n && p[i] >= '0' && p[i] <= '9' && whole < 100000; ++i) whole = whole * 10 + (p[i] - '0');
  if (i < n && p[i] == '.') {
    // Digits after the second are read but not counted: "1.205" gives 120, as "1.20" does.
    for (++i; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
      if (fracDigits < 2) {
        frac = frac * 10 + (p[i] - '0');
        ++fracDigits;
      }
  }
  // A single digit means tenths: "1.2" must give 120, not 102.
  if (fracDigits == 1) frac *= 10;
  return whole * 100 + frac;
}

// Four hexadecimal characters, read within the block.
std::uint32_t ParseHex4(const std::uint8_t* p, std::int32_t n) {
  // Stops at the first character that is no hex digit, so "0330" gives 0x0330, "33" followed by a
  // blank gives 0x33, and an empty block gives 0.
  std::uint32_t v = 0;
  for (std::int32_t i = 0; i < 4 && i < n; ++i) {
    const std::uint8_t c = p[i];
    std::uint32_t d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    v = v * 16 + d;
  }
  return v;
}

// The login error on which CheckAnswer tries the short login instead of reporting a failure.
constexpr std::uint32_t kLoginErrorShort = 0x0330;

}  // namespace

PCA::PCA(std::int32_t devNr) : Layer(devNr) {
  m_Kind = eKindPCA;
  SetTraceModule(trace::kModPca);
  m_IndexCount = kIndexCount;
  m_RecordHead = {kRecordSize, params::kParaIdPca, sizeof(PcaParaEntry), 1, 0};
  // With no station known, the first Connect to a station asks the adapter for the lifelist
  // instead of trusting a default.
  std::memset(m_LifeList, kNoStation, sizeof m_LifeList);
}

PCA::~PCA() {
  // Seriell and V24 call back into this layer from V24's thread: they go first.
  DeleteLower();
}

// Without a layer above the event is lost and counts as handled with 0.
trl::Result PCA::Up(std::int32_t index, std::int32_t event, void* data, std::int32_t length) {
  return pUp != nullptr ? pUp->CallBack(index, event, data, length) : 0;
}

PCA::Snapshot PCA::Read() const {
  // One lock for all fields, so that the values belong to the same moment.
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return Snapshot{m_Version, m_Connect[0], m_LoggedIn, m_Count, m_Underway, m_Entry, m_Refused};
}

PCA::ConnView PCA::Conn(std::int32_t index) const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (index < 0 || index >= kConnCount) return {};
  const PcaConnEntry& c = m_Conn[index];
  return ConnView{c.station, c.ownSap, c.remoteSap, c.kind, m_LifeListWait[index],
                  m_LifeListRetries[index]};
}

std::uint8_t PCA::LifeListStatus(std::int32_t station) const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return station >= 0 && station < kStations ? m_LifeList[station] : 0;
}

trl::Result PCA::SetParas(const void* list, std::int32_t length) {
  trl::Result own;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    own = params::TakeLayerParas(
        list, length, params::kParaIdPca, kIndexCount, offsetof(PcaParaEntry, unused),
        [&](std::uint32_t i) { return m_Connect[i] == 0; },
        [&](std::uint32_t, std::span<const std::uint8_t> entry) {
          // An entry shorter than PcaParaEntry leaves the fields it lacks at zero, a longer one is
          // cut. The new entry also replaces the addresses and the rate that adapter answers had
          // written into m_Entry.
          PcaParaEntry e{};
          std::memcpy(&e, entry.data(), std::min(entry.size(), sizeof e));
          m_Entry = e;
        });
  }
  // Passed on after the device lock is released, together with the result of this layer's own
  // part.
  return params::PassLayerParasDown(own, pDown, list, length);
}

// --- Dial-up and the link ------------------------------------------------------

trl::Result PCA::DialUp() {
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  {
    base::DeviceLockGuard guard(dev);
    // The version belongs to the adapter that answered the last login; the next login answer with
    // a version sets it again.
    m_Version = 0;
  }
  trace::DevLine(dev, kModDial, trace::kLevelApiEntry, "PCA::DialUp (entry) m_DialUp %d",
                 m_DialUp);
  trl::Result r = 0;
  // Dial-ups are counted, and only the first goes to the layer below. Three DialUp calls need
  // three HangUp calls, of which the last one hangs up.
  if (pDown == nullptr || m_DialUp != 0) {
    ++m_DialUp;
  } else {
    r = pDown->DialUp();
    // With any result but 0 the count stays at 0, so the next call dials again.
    if (r == 0) ++m_DialUp;
  }
  trace::DevLine(dev, kModDial, trace::kLevelApiExit, "PCA::DialUp (exit) m_DialUp %d ==> %08X",
                 m_DialUp, r);
  return r;
}

trl::Result PCA::HangUp() {
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  trace::DevLine(dev, kModDial, trace::kLevelApiEntry, "PCA::HangUp (entry) m_DialUp %d",
                 m_DialUp);
  trl::Result r = 0;
  if (m_DialUp <= 0) {
    m_DialUp = 0;
  } else if (m_DialUp == 1 && pDown != nullptr) {
    r = pDown->HangUp();
    // While the layer below reports kPending the count stays at 1, and a further HangUp reaches it
    // again. A failure does give the count up.
    if (r != kPending) --m_DialUp;
  } else {
    --m_DialUp;
  }
  trace::DevLine(dev, kModDial, trace::kLevelApiExit, "PCA::HangUp (exit) m_DialUp %d ==> %08X",
                 m_DialUp, r);
  return r;
}

// Opens the link below and logs in to the adapter. A failed Connect is not returned as such: it
// goes up as eConnectError, and the caller gets what the layer above answers.
trl::Result PCA::InitAdapter() {
  if (pDown == nullptr) return 0;
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  {
    base::DeviceLockGuard guard(dev);
    // The stations of an earlier link may be gone, so each connect has to ask anew.
    std::memset(m_LifeList, kNoStation, sizeof m_LifeList);
  }
  const trl::Result r = pDown->Connect(0);
  if (trl::Failed(r)) {
    {
      base::DeviceLockGuard guard(dev);
      EndLink();
    }
    return Up(0, eConnectError, nullptr, 0);
  }
  base::DeviceLockGuard guard(dev);
  // A new link starts with the login and nothing asked: frames left from a
  // link that was lost would go out before it.
  if (m_Connect[0] == 0) {
    ResetQueue();
    m_LifeListAsked = 0;
  }
  // Every successful call counts, also one on a standing link, and ExitAdapter takes the count
  // down again.
  ++m_Connect[0];
  // With commands, m_LoggedIn rises only when CheckAnswer sees a login answer with a version.
  // Without them no answer will come, so the link counts as logged in at once.
  if (Commands()) return AdapterLogin();
  ++m_LoggedIn;
  return 0;
}

// Takes one user off the link; only the last one ends it.
trl::Result PCA::ExitAdapter() {
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  {
    base::DeviceLockGuard guard(dev);
    if (m_Connect[0] <= 0) return 0;
    if (m_Connect[0] > 1) {
      --m_Connect[0];
      return 0;
    }
    // The count stays at 1 here: the adapter's answer to the exit takes it to 0 in CheckAnswer,
    // which then disconnects the layer below. Taking it down here as well would make that answer
    // find nothing to end.
    if (Commands()) return SendCommand(F::kCmdExit);
    EndLink();
  }
  if (pDown != nullptr) pDown->Disconnect(0);
  return 0;
}

// Empties both rings but leaves m_Underway alone: a frame already handed down is still to be
// confirmed. The caller holds the device lock.
void PCA::DropQueued() {
  m_Head = m_Tail = m_Count = 0;
  m_CmdHead = m_CmdTail = m_CmdCount = 0;
}

// Also forgets the frame under way. A confirmation that still arrives for it finds m_Underway at 0
// in CallBack and is ignored, as long as no new frame has been started.
void PCA::ResetQueue() {
  m_Underway = 0;
  m_Refused = false;
  DropQueued();
}

// Ends the login and drops what waits, yet keeps m_Underway and the connection entries. Where the
// frame under way is lost too, ResetLink is the one to call.
void PCA::EndLink() {
  DropQueued();
  m_Connect[0] = 0;
  m_LoggedIn = 0;
  // Lifelists asked on this link get no answer on the next.
  m_LifeListAsked = 0;
}

void PCA::ResetLink() {
  ResetQueue();
  EndLink();
}

// Walks the ring from the oldest command. The caller holds the device lock, so the ring cannot
// move meanwhile.
bool PCA::ExitQueued() const {
  for (std::int32_t i = 0, at = m_CmdTail; i < m_CmdCount; ++i, at = (at + 1) % kCommandRing)
    if (m_Commands[at].data[1] == F::kCmdExit) return true;
  return false;
}

// Passes the event down in the terms of the layer below: the adapter start and end become its
// connect and disconnect. Only these two reset the link here; the dial events leave queues and
// counts as they are.
void PCA::TOF(std::int32_t index, std::int32_t kind) {
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  base::DeviceLockGuard guard(dev);
  switch (kind) {
    case eTOF_DialUp:
    case eTOF_HangUp:
      if (pDown != nullptr) pDown->TOF(0, kind);
      break;
    case eTOF_InitAdapter:
    case eTOF_ExitAdapter: {
      const bool connect = kind == eTOF_InitAdapter;
      if (Tracing(trace::kLevelEvent))
        Trace(trace::kLevelEvent,
              connect ? "Dev %d: PCA::TOF: Calling pDown->TOF( 0, eTOF_Connect )"
                      : "Dev %d: PCA::TOF: Calling pDown->TOF( 0, eTOF_Disconnect )",
              m_DevNr);
      if (pDown != nullptr) pDown->TOF(0, connect ? eTOF_Connect : eTOF_Disconnect);
      ResetLink();
      break;
    }
    default:
      (void)index;
      break;
  }
}

void PCA::Tick(bool flag) {
  bool again;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    // The retry time runs from the last refusal, so a frame refused again waits the full time once
    // more.
    again = m_Refused && base::GetMilliSecs() - m_RefusedAt >= kRefusedRetryMs;
  }
  // The lock is free between the test and this call, and an eWriteOK may have sent the frame
  // meanwhile; SendAgain therefore tests m_Refused again.
  if (again) SendAgain();
  Layer::Tick(flag);
}

// --- Commands ------------------------------------------------------------------

trl::Result PCA::SendFrame(const std::uint8_t* frame, std::int32_t n) {
  if (pDown == nullptr) return 0;
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  Dump(trace::kLevelEvent, "L3 Out", frame, n);
  trace::DevDump(dev, kModDump, 0x10000000, "L3 Out-", frame, n);
  const SendPiece piece{n, frame};
  // The return value is not used: the outcome arrives in CallBack as eWriteOK or eWriteError,
  // which is why this answers kPending.
  pDown->Send(0, &piece, 1, 0);
  return kPending;
}

// The 3964R layer carries one block at a time and refuses a second one: a
// command waits for the frame under way, in a queue of its own that goes
// ahead of the data, so that no data queued holds it back or fills its room.
// An exit always finds room: the slot kept for it, or the exit already
// waiting (one exit ends the link).
trl::Result PCA::QueueCommand(const std::uint8_t* frame, std::int32_t n) {
  bool start;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    const bool exit = n > 1 && frame[1] == F::kCmdExit;
    if (exit && ExitQueued()) return kPending;
    // An ordinary command may fill kCommandSlots only, while an exit may use the whole ring. A
    // frame longer than a slot is refused before the copy.
    if (m_CmdCount >= (exit ? kCommandRing : kCommandSlots) || n > kCommandMax)
      return trl::TRL40_ERROR_NO_RESOURCES;
    CommandSlot& slot = m_Commands[m_CmdHead];
    slot.length = n;
    std::memcpy(slot.data, frame, static_cast<std::size_t>(n));
    ++m_CmdCount;
    m_CmdHead = (m_CmdHead + 1) % kCommandRing;
    start = m_Underway == 0;
  }
  // start is only a hint. SendL4Buff tests m_Underway again under the lock, so two callers that
  // both saw an idle line still send one frame.
  if (start) SendL4Buff();
  return kPending;
}

trl::Result PCA::SendCommand(std::uint8_t command) {
  const std::uint8_t frame[F::kCommandHead] = {F::kTypeCommand, command, F::kCommandMark};
  return QueueCommand(frame, F::kCommandHead);
}

trl::Result PCA::AdapterLogin() {
  static_assert(kLoginSizeOther <= kCommandMax);
  // The short login sends no bus parameters. CheckAnswer asks the adapter for them afterwards and
  // copies them into m_Entry.
  if (m_Entry.shortLogin != 0) return SendCommand(F::kCmdShortLogin);
  std::uint8_t f[kLoginSizeOther] = {};
  const PcaParaEntry& e = m_Entry;
  const bool mpi = e.profile == kProfileMPI;
  f[0] = F::kTypeCommand;
  f[1] = F::kCmdLogin;
  f[2] = F::kCommandMark;
  // The word means different things by profile: with MPI it is hsa + 8, so 31 gives 39; otherwise
  // ttr is divided by 256.
  bytes::StoreLE16(f + 3, static_cast<std::uint16_t>(mpi ? e.hsa + 8 : e.ttr / 256));
  bytes::StoreLE16(f + 5, e.tslot);
  // Derived, not configured: a tset of 1 and a tquiet of 0 give 2 + 0 + 35 = 37.
  bytes::StoreLE16(f + 7, static_cast<std::uint16_t>(2 * e.tset + e.tquiet + 35));
  bytes::StoreLE16(f + 9, e.tmax);
  bytes::StoreLE16(f + 11, e.tmin);
  f[13] = e.tquiet;
  f[14] = e.tgap;
  f[15] = static_cast<std::uint8_t>(bus::RateToAdapterBaudCode(static_cast<std::int32_t>(e.busRate)));
  f[16] = static_cast<std::uint8_t>(e.ownAddress);
  f[17] = static_cast<std::uint8_t>(e.hsa);
  f[18] = e.retries;
  f[19] = 0x01;
  f[20] = 0x01;
  f[21] = 0x03;
  const std::uint8_t base = (mpi || e.profile == kProfile4) ? kSingleMasterMPI : kSingleMasterOther;
  // MPI and profile 4 send 0x80 for a single master and 0x81 for several, the others 0x82 and
  // 0x83.
  f[22] = static_cast<std::uint8_t>(e.singleMaster != 0 ? base : base + 1);
  if (mpi) return QueueCommand(f, kLoginSizeMPI);
  // The profile is counted from 0 on the line: profile 4 is sent as 3, PPI as 4.
  bytes::StoreLE16(f + 23, static_cast<std::uint16_t>(e.profile - 1));
  bytes::StoreLE16(f + 25, 1);
  bytes::StoreLE16(f + 27, e.tset);
  bytes::StoreLE16(f + 29, e.tmin);
  bytes::StoreLE16(f + 31, e.tmax);
  bytes::StoreLE16(f + 33, 0);
  return QueueCommand(f, kLoginSizeOther);
}

// Returns the lifelist as a function result. With commands it only queues the request, and the
// list goes up later from CheckLifeList; answer is then left untouched.
trl::Result PCA::GetLifeList(std::int32_t /*index*/, void* answer) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (m_LoggedIn <= 0) return trl::TRL_ERR_NOT_INITIALISED;
  if (!Commands()) {
    if (answer != nullptr) {
      auto* a = static_cast<std::uint8_t*>(answer);
      // The same layout FuncResult sends up: kind, result, two bytes, then one status byte per
      // station, all absent here. answer must have room for 8 + kStations bytes.
      bytes::StoreLE16(a, kKindLifeList);
      bytes::StoreLE32(a + 2, 0);
      a[6] = 0;
      a[7] = 126;
      std::memset(a + 8, kNoStation, kStations);
    }
    return 0;
  }
  const trl::Result r = SendCommand(F::kCmdLifeList);
  // Counted under the lock taken above, so the answer cannot be handled before the count says that
  // the layer above wants it.
  if (!trl::Failed(r)) ++m_LifeListAsked;
  return r;
}

// A connect's own lifelist request: its answer runs the connect again.
trl::Result PCA::AskLifeList(std::int32_t index) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (m_LoggedIn <= 0) return trl::TRL_ERR_NOT_INITIALISED;
  // Set under the same lock as the request is queued, so that CheckLifeList finds the connect
  // waiting when the answer comes.
  m_LifeListWait[index] = true;
  if (!Commands()) return 0;
  const trl::Result r = SendCommand(F::kCmdLifeList);
  // Otherwise the answer to somebody else's request would run a connect that was already reported
  // as failed.
  if (trl::Failed(r)) m_LifeListWait[index] = false;
  return r;
}

trl::Result PCA::GetDirectPLC(std::int32_t /*index*/, void* answer) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  // Without commands the call itself succeeds, and the error stands in the block: kind, result,
  // one byte and a word, 9 bytes in all.
  if (!Commands()) {
    if (answer != nullptr) {
      auto* a = static_cast<std::uint8_t*>(answer);
      bytes::StoreLE16(a, kKindDirectLocal);
      bytes::StoreLE32(a + 2, trl::TRL_DIRECT_PLC_LOCAL_ERROR);
      a[6] = 0;
      bytes::StoreLE16(a + 7, 0);
    }
    return 0;
  }
  return SendCommand(F::kCmdDirectPLC);
}
trl::Result PCA::GetBusParas(std::int32_t /*index*/, void* answer) {
  // Unlike the two queries above, this one needs the buffer: the block is filled at once from
  // m_Entry and the adapter is not asked. It shows the configured values, with the addresses and
  // the rate replaced where an adapter answer has reported them.
  if (answer == nullptr) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  const PcaParaEntry& e = m_Entry;
  auto* a = static_cast<std::uint8_t*>(answer);
  // Clears the whole block first, so that no byte is left from the caller's buffer. The later
  // offsets are odd in places, hence the byte-wise stores.
  std::memset(a, 0, kBusParasSize);
  bytes::StoreLE16(a, kKindBusParas);
  bytes::StoreLE32(a + 2, 0);
  a[6] = static_cast<std::uint8_t>(e.hsa);
  a[7] = static_cast<std::uint8_t>(e.ownAddress);
  bytes::StoreLE16(a + 8, 1);
  bytes::StoreLE16(a + 10, static_cast<std::uint16_t>(
                               bus::RateToFdlBaudCode(static_cast<std::int32_t>(e.busRate))));
  bytes::StoreLE16(a + 12, 0);
  bytes::StoreLE16(a + 14, e.retries);
  bytes::StoreLE16(a + 16, 0xFF);
  bytes::StoreLE16(a + 18, e.tslot);
  bytes::StoreLE16(a + 20, e.tquiet);
  bytes::StoreLE16(a + 22, e.tset);
  bytes::StoreLE16(a + 24, e.tmin);
  bytes::StoreLE16(a + 26, e.tmax);
  bytes::StoreLE32(a + 28, e.ttr);
  a[32] = e.tgap;
  bytes::StoreLE32(a + 33, 1);
  return 0;
}

trl::Result PCA::ReadSlaveDiagnosis(std::int32_t, void*) { return trl::TRL40_FUNC_NOT_IMPLEMENTED; }
trl::Result PCA::SetSlaveAddress(std::int32_t, void*) { return trl::TRL40_FUNC_NOT_IMPLEMENTED; }
trl::Result PCA::GetAdapterInfo(void*, std::int32_t*) { return trl::TRL40_FUNC_NOT_IMPLEMENTED; }
trl::Result PCA::DeactivateSAP(std::int32_t, std::int32_t) {
  return trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

// --- Connections ---------------------------------------------------------------

trl::Result PCA::SetConnParas(std::int32_t index, std::int32_t station, std::int32_t rack,
                              std::int32_t slot, std::int32_t, std::int32_t, std::intptr_t,
                              std::int32_t) {
  // Only stores the address; Connect reads the station and checks it against the lifelist.
  if (index < 0 || index >= kConnCount) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  m_Conn[index].station = static_cast<std::uint8_t>(station);
  m_Conn[index].rack = static_cast<std::uint8_t>(rack);
  m_Conn[index].slot = static_cast<std::uint8_t>(slot);
  return 0;
}

// Picks the way to connect from the station's lifelist status. A passive station or one in the
// ring is connected at once. One that is absent, or active but outside the ring, costs a lifelist
// request, and CheckLifeList calls Connect again with the fresh list.
trl::Result PCA::Connect(std::int32_t index) {
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  if (index < 0 || index >= kConnCount) return trl::TRL40_ERROR_NO_RESOURCES;
  std::uint8_t status;
  std::int32_t station;
  {
    base::DeviceLockGuard guard(dev);
    m_Conn[index].state = 0;
    station = m_Conn[index].station;
    // 0xFF is none of the four known statuses and stands for a station beyond the list, which is
    // refused below.
    status = station < kStations ? m_LifeList[station] : 0xFF;
  }
  const bool known = station < kStations && (status == kNoStation || status == kPassiveStation ||
                                             status == kActiveInRing || status == kActiveNotInRing);
  if (!known) {
    if (Tracing(trace::kLevelEvent))
      Trace(trace::kLevelEvent, "Dev %d: L3 Connect: Returning TRL40_ERROR_NO_RESOURCES", m_DevNr);
    return trl::TRL40_ERROR_NO_RESOURCES;
  }
  // Each index counts its own lifelist rounds, so that connects waiting at
  // once do not use up each other's.
  if (status == kNoStation) {
    {
      base::DeviceLockGuard guard(dev);
      // When the rounds are used up the count goes back to 0, so a later Connect starts with a
      // full set again.
      if (m_LifeListRetries[index] >= kLifeListRounds) {
        m_LifeListRetries[index] = 0;
        return trl::TRL40_NOT_CONNECTED;
      }
      ++m_LifeListRetries[index];
    }
    // A pending result here means no failure: the connect ends later with eConnectOK or
    // eConnectError.
    return AskLifeList(index);
  }
  // A station outside the ring keeps its count, because the default branch below goes on counting
  // with it; clearing it here would let the connect ask without end.
  if (status != kActiveNotInRing) {
    base::DeviceLockGuard guard(dev);
    m_LifeListRetries[index] = 0;
  }
  switch (status) {
    case kPassiveStation:
      return SlaveConnect(index);
    case kActiveInRing:
      return MasterConnect(index);
    default: {
      // An active station not yet in the ring: ask again while its address
      // lies within the bus the adapter serves, for as many rounds as an
      // absent station gets.
      base::DeviceLockGuard guard(dev);
      // hsa may have changed with the last lifelist answer, so the range is tested anew in each
      // round.
      if (static_cast<std::uint32_t>(station) > m_Entry.hsa ||
          m_LifeListRetries[index] >= kLifeListRounds) {
        m_LifeListRetries[index] = 0;
        return trl::TRL_ERR_L2_STATION;
      }
      ++m_LifeListRetries[index];
      if (Tracing(trace::kLevelEvent))
        Trace(trace::kLevelEvent, "Dev %d: Try %d to get lifelist", m_DevNr,
              m_LifeListRetries[index]);
      return AskLifeList(index);
    }
  }
}

// Completes without any telegram to the station: the SAPs are fixed by the kind, and the remote
// one may still be replaced by what the station answers (CheckDataSlave).
trl::Result PCA::SlaveConnect(std::int32_t index) {
  std::uint8_t kind = m_Entry.profile == kProfilePPI ? kPPI : kPassive;
  // The kind of station goes up ahead of eConnectOK, so the layer above knows it before it sends.
  Up(index, eMsg, &kind, 1);
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    PcaConnEntry& c = m_Conn[index];
    c.kind = kind;
    c.ownSap = kind == kPPI ? kPPISap : kSlaveOwnSap;
    c.remoteSap = kind == kPPI ? kPPISap : kSlaveRemoteSap;
    c.state = 3;
  }
  // Comes after the entry is filled: a Send from within this callback already needs the SAPs, and
  // FindIndex needs the state.
  Up(index, eConnectOK, nullptr, 0);
  return 0;
}

trl::Result PCA::MasterConnect(std::int32_t index) {
  std::uint8_t kind = kActive;
  Up(index, eMsg, &kind, 1);
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    PcaConnEntry& c = m_Conn[index];
    c.kind = kActive;
    // Zero means not known yet: CheckData takes the SAP from the first telegram received on this
    // index.
    c.remoteSap = 0;
    // Gives each index its own SAP: index 1 gets 21, and FindIndex turns 21 back into 1.
    c.ownSap = static_cast<std::uint8_t>(kMasterSapBase + index);
    c.state = 3;
  }
  Up(index, eConnectOK, nullptr, 0);
  return 0;
}

// Clears the entry without a telegram to the station. With state and ownSap at 0, FindIndex no
// longer picks the index, and a lifelist answer no longer runs its connect.
trl::Result PCA::DisconnectIntern(std::int32_t index) {
  if (index < 0 || index >= kConnCount) return 0;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  PcaConnEntry& c = m_Conn[index];
  c.station = c.rack = c.slot = c.ownSap = c.remoteSap = 0;
  c.state = 0;
  m_LifeListWait[index] = false;
  // Marks everything queued or under way for the old connection as outdated: SendL4Buff drops such
  // telegrams, and CallBack does not confirm them to the index's next user.
  ++m_Generation[index];
  return 0;
}

trl::Result PCA::Disconnect(std::int32_t index) {
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    DisconnectIntern(index);
  }
  // Sent for any index, also for one that had no connection, and after the lock is released.
  Up(index, eClosedOK, nullptr, 0);
  return 0;
}

// --- Data ----------------------------------------------------------------------

trl::Result PCA::Send(std::int32_t index, const void* data, std::int32_t length,
                      std::int32_t flag) {
  static std::uint32_t s_CallCount = 0;
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  {
    base::DeviceLockGuard guard(dev);
    // Before the login is answered the frame format is not settled, so data is refused instead of
    // queued.
    if (m_LoggedIn <= 0) return trl::TRL_ERR_NOT_INITIALISED;
  }
  if (data == nullptr) return 0;
  if (length > kMaxData || length < 0 || index < 0 || index >= kConnCount)
    return trl::TRL_ERR_BAD_PARAM;
  const bool tracing = Tracing(trace::kLevelEvent);
  if (tracing)
    Trace(trace::kLevelEvent, "Dev %d: PCA::Send: before Lock() with CallCount %u", m_DevNr,
          s_CallCount);
  bool start;
  {
    base::DeviceLockGuard guard(dev);
    ++s_CallCount;
    // The old telegram format carries a reply request in a fixed layout.
    if (m_Version < kInitialVersion && (flag & kFlagReply) != 0 && length < kOldReplyData)
      return trl::TRL_ERR_BAD_PARAM;
    // Data has its own ring, so a full one holds back no command.
    if (m_Count >= kQueueSlots) return trl::TRL40_ERROR_NO_RESOURCES;
    QueueSlot& slot = m_Queue[m_Head];
    slot.index = index;
    // Compared in SendL4Buff when the telegram's turn comes.
    slot.generation = m_Generation[index];
    slot.length = length;
    slot.flag = flag;
    std::memcpy(slot.data, data, static_cast<std::size_t>(length));
    ++m_Count;
    m_Head = (m_Head + 1) % kQueueSlots;
    start = m_Underway == 0;
  }
  if (tracing)
    Trace(trace::kLevelEvent, "Dev %d: PCA::Send: after Unlock() with CallCount %u", m_DevNr,
          s_CallCount);
  // Both results mean accepted. With an idle line and no command waiting, a telegram of 40 bytes
  // gives 40; behind a frame under way it gives 0.
  return start ? SendL4Buff() : 0;
}

// Builds the frame in m_DataFrame and returns its length, or -1 when the data is too short for the
// old reply layout. m_DataHead is set along with it, so that WriteOKUnderway can cut the head off
// again. The caller holds the device lock, and no other frame may be under way, since the buffer
// is also the source for a repeat.
std::int32_t PCA::BuildDataFrame(const QueueSlot& slot) {
  const PcaConnEntry& c = m_Conn[slot.index];
  const std::int32_t n = slot.length;
  const bool reply = (slot.flag & kFlagReply) != 0;
  std::uint8_t* f = m_DataFrame;
  // The version of the last login answer chooses the format: the newer one names both stations in
  // the head, the old one only the SAPs.
  if (m_Version >= kInitialVersion) {
    f[0] = F::kTypeData;
    f[1] = static_cast<std::uint8_t>(c.station | F::kAddressBit);
    f[2] = static_cast<std::uint8_t>(m_Entry.ownAddress | F::kAddressBit);
    f[3] = reply ? F::kFcSendReply : F::kFcSendData;
    f[4] = c.remoteSap;
    f[5] = c.ownSap;
    std::memcpy(f + F::kDataHead, slot.data, static_cast<std::size_t>(n));
    m_DataHead = F::kDataHead;
    return n + F::kDataHead;
  }
  f[0] = F::kTypeOldData;
  f[1] = reply ? F::kFcSendReply : F::kFcSendData;
  f[2] = c.remoteSap;
  f[3] = c.ownSap;
  m_DataHead = F::kOldDataHead;
  if (!reply) {
    std::memcpy(f + F::kOldDataHead, slot.data, static_cast<std::size_t>(n));
    return n + F::kOldDataHead;
  }
  // Send tested this with the version known then; a login answer may have changed it while the
  // telegram waited.
  if (n < kOldReplyData) return -1;
  const std::uint8_t* d = slot.data;
  // Bytes 0 to 5 of the data are kept, 6 to 9 are replaced by the fixed part with the station, and
  // 10 and 11 follow at 18 and 19.
  std::memcpy(f + 4, d, 6);
  f[10] = 0x01;
  f[11] = 0x06;
  f[12] = 0x00;
  f[13] = 0x00;
  f[14] = 0x00;
  f[15] = 0x01;
  f[16] = 0x02;
  f[17] = c.station;
  f[18] = d[10];
  f[19] = d[11];
  // Data beyond the fixed layout follows it, so the frame holds no stale byte.
  std::memcpy(f + 20, d + kOldReplyData, static_cast<std::size_t>(n - kOldReplyData));
  // The data starts again at 20 with its byte 12, so 12 bytes give a frame of 20 and 30 bytes one
  // of 38.
  return n + 8;
}

// Starts the oldest queued command, else the oldest queued data frame, when
// no frame is under way. The frame is handed down under the device lock, so
// that no reset and rebuild of the frame buffer can come between.
std::int32_t PCA::SendL4Buff() {
  static std::uint32_t s_CallCount = 0;
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  const bool tracing = Tracing(trace::kLevelEvent);
  std::int32_t sum = 0;
  // A round ends the loop once a frame is handed down or nothing can be sent. It goes on only past
  // a telegram that was dropped or could not be built, so that one does not stall those behind it.
  for (std::int32_t rounds = 0; rounds < kQueueSlots; ++rounds) {
    if (tracing)
      Trace(trace::kLevelEvent, "Dev %d: PCA::SendL4Buff: before Lock() with CallCount %u", m_DevNr,
            s_CallCount);
    std::int32_t refusedIndex = -1;
    {
      base::DeviceLockGuard guard(dev);
      ++s_CallCount;
      if ((m_Count <= 0 && m_CmdCount <= 0) || m_Underway != 0) break;
      m_Refused = false;
      if (m_CmdCount > 0) {
        const CommandSlot& command = m_Commands[m_CmdTail];
        m_CmdTail = (m_CmdTail + 1) % kCommandRing;
        --m_CmdCount;
        // Copied out of the ring, since the slot is free for a new command from here on while the
        // frame may still have to be repeated.
        std::memcpy(m_CmdFrame, command.data, static_cast<std::size_t>(command.length));
        m_CmdLength = command.length;
        m_UnderwayCommand = true;
        // Counted before the frame goes down: a confirmation or refusal that comes back while Send
        // still runs must find it under way.
        ++m_Underway;
        SendFrame(m_CmdFrame, m_CmdLength);
      } else {
        const QueueSlot& slot = m_Queue[m_Tail];
        m_Tail = (m_Tail + 1) % kQueueSlots;
        --m_Count;
        if (slot.generation != m_Generation[slot.index]) {
          // Its connection ended while it waited: it goes nowhere, and
          // nothing of it goes up on the index.
          if (tracing)
            Trace(trace::kLevelEvent,
                  "Dev %d: PCA: telegram of an ended connection on Index %d dropped", m_DevNr,
                  slot.index);
          continue;
        }
        const std::int32_t frameLength = BuildDataFrame(slot);
        if (frameLength < 0) {
          refusedIndex = slot.index;
        } else {
          // What CallBack needs to confirm the frame to the right connection, and SendAgain to
          // repeat it.
          m_DataIndex = slot.index;
          m_DataGeneration = slot.generation;
          m_DataLength = frameLength;
          m_UnderwayCommand = false;
          ++m_Underway;
          sum += slot.length;
          SendFrame(m_DataFrame, frameLength);
        }
      }
    }
    if (tracing)
      Trace(trace::kLevelEvent, "Dev %d: PCA::SendL4Buff: after Unlock() with CallCount %u",
            m_DevNr, s_CallCount);
    if (refusedIndex < 0) break;
    // Reported after the lock is released; the next round then takes the following telegram.
    Up(refusedIndex, eWriteError, nullptr, 0);
  }
  return sum;
}

// The frame under way once more, after the 3964R layer refused it.
void PCA::SendAgain() {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (!m_Refused || m_Underway == 0) return;
  // Cleared before the frame goes down, so that a new refusal can set it again. m_Underway stays
  // as it is, for it is the same frame.
  m_Refused = false;
  if (Tracing(trace::kLevelEvent))
    Trace(trace::kLevelEvent, "Dev %d: PCA: Sending the refused frame again", m_DevNr);
  if (m_UnderwayCommand) SendFrame(m_CmdFrame, m_CmdLength);
  else SendFrame(m_DataFrame, m_DataLength);
}

// The data of the frame under way goes up with eWriteOK for index; a copy,
// since the next frame may be built into the buffer meanwhile.
void PCA::WriteOKUnderway(std::int32_t index) {
  std::uint8_t data[kFrameSize];
  std::int32_t n;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    // Takes the head off: 40 data bytes in the newer format give 40 again. For an old reply
    // request the fixed bytes of the layout go up as well, since only the head is removed.
    n = std::clamp(m_DataLength - m_DataHead, 0, kFrameSize);
    if (n > 0) std::memcpy(data, m_DataFrame + m_DataHead, static_cast<std::size_t>(n));
  }
  Up(index, eWriteOK, n > 0 ? data : nullptr, n);
}

// --- What comes from the adapter ---------------------------------------------------

void PCA::FuncResult(std::int32_t event, std::uint16_t kind, trl::Result result,
                     const std::uint8_t* extra, std::int32_t extraLength) {
  // Room for the kind (2), the result (4) and the extra bytes, at most kStations + 2: enough for a
  // full lifelist with its two leading bytes. The block lives only during the call to Up.
  std::uint8_t block[8 + kStations] = {};
  bytes::StoreLE16(block, kind);
  bytes::StoreLE32(block + 2, result);
  const std::int32_t n = std::clamp<std::int32_t>(extraLength, 0, kStations + 2);
  if (extra != nullptr && n > 0) std::memcpy(block + 6, extra, static_cast<std::size_t>(n));
  Up(0, event, block, 6 + n);
}

std::int32_t PCA::CheckPaket(const std::uint8_t* p, std::int32_t n) {
  if (p == nullptr || n <= 0) return 0;
  switch (p[0]) {
    case F::kTypeOldData:
    case F::kTypeData:
      CheckData(p, n);
      break;
    case F::kTypeCommand:
      CheckAnswer(p, n);
      break;
    default:
      break;
  }
  // Telegrams of an unknown type count as consumed too.
  return n;
}

// The connection index a data telegram is for, -1 for none (under the
// device lock). Master telegrams name it by their SAP; the passive and PPI
// stations' telegrams all come to one SAP and are told apart by their
// source station, which only the newer telegram carries.
std::int32_t PCA::FindIndex(const std::uint8_t* p, std::int32_t n) {
  const bool old = p[0] == F::kTypeOldData;
  const std::int32_t dsapAt = old ? F::kAtOldDsap : F::kAtDsap;
  // Makes sure that both SAP bytes lie inside the telegram, and in the newer format the source
  // station as well.
  if (n <= dsapAt + 1) return -1;
  const std::uint8_t dsap = p[dsapAt];
  const std::uint8_t ssap = p[dsapAt + 1];
  if (dsap >= kMasterSapBase && dsap < kMasterSapBase + kConnCount) {
    // The SAP is the index's, also for its next connection: a telegram that
    // finds no master connection there, or one to another station, is an
    // ended connection's.
    const std::int32_t i = dsap - kMasterSapBase;
    const PcaConnEntry& c = m_Conn[i];
    if (c.state == 0 || c.kind != kActive) return -1;
    if (!old && (p[F::kAtSource] & kStationMask) != c.station) return -1;
    return i;
  }
  const bool slave = dsap == kSlaveOwnSap || dsap == kSlaveRemoteSap;
  if (old) {
    if (!slave) return -1;
    // The old telegram names no station, so with several connections on this SAP the lowest index
    // gets it.
    for (std::int32_t i = 0; i < kConnCount; ++i)
      if (m_Conn[i].ownSap == dsap) return i;
    return -1;
  }
  const std::uint8_t station = p[F::kAtSource] & kStationMask;
  const bool ppi = dsap == kPPISap && ssap == kPPISap;
  if (!slave && !ppi) return -1;
  std::int32_t found = -1;
  for (std::int32_t i = 0; i < kConnCount; ++i) {
    const PcaConnEntry& c = m_Conn[i];
    if (c.ownSap != dsap || c.station != station || c.state == 0) continue;
    // Keeps PPI and passive connections to the same station apart.
    if (ppi != (c.kind == kPPI)) continue;
    // Two connections to one passive station: the one that knows this SAP.
    if (found < 0 || c.remoteSap == ssap) found = i;
    if (c.remoteSap == ssap) break;
  }
  return found;
}

void PCA::CheckData(const std::uint8_t* p, std::int32_t n) {
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  const bool old = p[0] == F::kTypeOldData;
  const std::int32_t head = old ? F::kOldDataHead : F::kDataHead;
  if (n < head) return;
  // No adapter frame is longer than the frame buffer: what is, is not one.
  if (n > kFrameSize) {
    if (Tracing(trace::kLevelEvent))
      Trace(trace::kLevelEvent, "Dev %d: L3 telegram of %d bytes dropped", m_DevNr, n);
    return;
  }
  std::int32_t index;
  std::int32_t kind;
  {
    base::DeviceLockGuard guard(dev);
    index = FindIndex(p, n);
    if (index < 0) {
      if (Tracing(trace::kLevelDetail))
        Trace(trace::kLevelDetail, "Dev %d: L3 telegram for no index dropped (DSAP %d, SSAP %d)",
              m_DevNr, p[old ? F::kAtOldDsap : F::kAtDsap],
              p[(old ? F::kAtOldDsap : F::kAtDsap) + 1]);
      return;
    }
    const std::uint8_t ssap = p[(old ? F::kAtOldDsap : F::kAtDsap) + 1];
    // Fixes the partner's SAP for a master connection; BuildDataFrame puts it into later
    // telegrams. One already known is not overwritten.
    if (m_Conn[index].remoteSap == 0) m_Conn[index].remoteSap = ssap;
    kind = m_Conn[index].kind;
  }
  // Data behind the head, in a copy the layer above may change.
  std::uint8_t data[kFrameSize];
  const std::int32_t dn = n - head;
  std::memcpy(data, p + head, static_cast<std::size_t>(dn));
  // Old telegrams go straight up, because the two slave checks read at the offsets of the newer
  // head.
  if (old || kind == kActive) {
    Up(index, eReadOK, data, dn);
  } else if (kind == kPassive) {
    CheckDataSlave(index, p, n);
  } else {
    CheckDataSlavePPI(index, p, n);
  }
}

// n is at most kFrameSize (CheckData).
void PCA::CheckDataSlave(std::int32_t index, const std::uint8_t* p, std::int32_t n) {
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  const std::int32_t dn = std::min(n, kFrameSize) - F::kDataHead;
  std::uint8_t data[kFrameSize];
  // A telegram of a head alone carries no data and confirms what was sent last.
  if (dn <= 0) {
    if (Tracing(trace::kLevelDetail))
      Trace(trace::kLevelDetail,
            "Dev %d: CheckDataSlave: Before eWriteOK-CallBack for Index %d with Len %d", m_DevNr,
            index, n);
    WriteOKUnderway(index);
    return;
  }
  std::memcpy(data, p + F::kDataHead, static_cast<std::size_t>(dn));
  // This answer names the SAP to use from now on and an idle time, and is consumed here: the layer
  // above gets the time and the write confirmation, not the data.
  if (data[0] == kLetterV && dn >= 4) {
    std::uint8_t idle[4];
    {
      base::DeviceLockGuard guard(dev);
      m_Conn[index].remoteSap = data[1];
    }
    // High byte first, in units of 10: the bytes 0x00 0x64 give 100 * 10 = 1000.
    bytes::StoreLE32(idle, (static_cast<std::uint32_t>(data[2]) * 256 + data[3]) * kIdleTimeUnit);
    Up(index, eIdleTime, idle, 4);
    if (Tracing(trace::kLevelDetail))
      Trace(trace::kLevelDetail,
            "Dev %d: CheckDataSlave 0x56: Before eWriteOK-CallBack for Index %d and new SAP %d",
            m_DevNr, index, data[1]);
    WriteOKUnderway(index);
    return;
  }
  bool w = false;
  if (data[0] == kLetterW && dn >= 2) {
    base::DeviceLockGuard guard(dev);
    // The SAP is taken over only while the connection still uses the initial one. A later answer
    // with this letter is plain data and must not redirect the connection.
    if (m_Conn[index].remoteSap == kSlaveRemoteSap) {
      m_Conn[index].remoteSap = data[1];
      w = true;
    }
  }
  if (w) {
    if (Tracing(trace::kLevelDetail))
      Trace(trace::kLevelDetail,
            "Dev %d: CheckDataSlave 0x57: Before eWriteOK-CallBack for Index %d and new SAP %d",
            m_DevNr, index, data[1]);
    // The confirmation goes up before the data, and both come from this one telegram.
    WriteOKUnderway(index);
    Up(index, eReadOK, data, dn);
    return;
  }
  // Changes only the local copy: the layer above finds the telegram's function code in byte 1.
  if (data[0] == kLetterH && dn >= 2) data[1] = p[3];
  Up(index, eReadOK, data, dn);
}

// n is at most kFrameSize (CheckData).
void PCA::CheckDataSlavePPI(std::int32_t index, const std::uint8_t* p, std::int32_t n) {
  if (n <= F::kDataHead) {
    if (Tracing(trace::kLevelEvent))
      Trace(trace::kLevelEvent, "Dev %d: CheckDataSlavePPI: Before eWriteOK-CallBack for Index %d",
            m_DevNr, index);
    // As with a passive station, a head alone is the confirmation; the data letters have no
    // meaning for PPI and go up unchanged.
    WriteOKUnderway(index);
    return;
  }
  if (Tracing(trace::kLevelEvent))
    Trace(trace::kLevelEvent,
          "Dev %d: CheckDataSlavePPI: Before eReadOK-CallBack for Index %d with Len %d", m_DevNr,
          index, n);
  std::uint8_t data[kFrameSize];
  const std::int32_t dn = std::min(n, kFrameSize) - F::kDataHead;
  std::memcpy(data, p + F::kDataHead, static_cast<std::size_t>(dn));
  Up(index, eReadOK, data, dn);
}

// A lifelist answer serves every connect that waits for one; it goes up as
// the function's result only when the layer above asked for it.
void PCA::CheckLifeList(const std::uint8_t* p, std::int32_t n) {
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  const std::uint8_t status = p[2];
  const std::uint8_t code = n > 3 ? p[3] : 0;
  // A list needs the six leading bytes, an OK status and a zero code; anything shorter leaves
  // m_LifeList as it was.
  const bool ok = status == F::kStatusOK && code == 0 && n >= 6;
  bool waiting[kConnCount];
  bool asked;
  {
    base::DeviceLockGuard guard(dev);
    for (std::int32_t i = 0; i < kConnCount; ++i) {
      waiting[i] = m_LifeListWait[i];
      // Cleared in the same lock as it is read, and before Connect runs below: Connect may ask for
      // another round and set the flag anew, and clearing it later would lose that.
      m_LifeListWait[i] = false;
      if (waiting[i] && !ok && status == F::kStatusError) m_LifeListRetries[i] = 0;
    }
    asked = m_LifeListAsked > 0;
    if (asked) --m_LifeListAsked;
    if (ok) {
      m_Entry.hsa = p[5];
      // The position is the station number: an answer of 38 bytes covers stations 0 to 31, and
      // those beyond keep their former status.
      const std::int32_t count = std::min(n - 6, kStations);
      if (count > 0) std::memcpy(m_LifeList, p + 6, static_cast<std::size_t>(count));
    }
  }
  for (std::int32_t i = 0; i < kConnCount; ++i) {
    if (!waiting[i]) continue;
    if (ok) {
      // Runs outside the lock. Connect may succeed, ask for another round, or fail; only the
      // failure is reported here, for the other two report themselves.
      const trl::Result r = Connect(i);
      if (trl::Failed(r)) Up(i, eConnectError, nullptr, 0);
    } else {
      // The error travels in the length argument, with a null data pointer.
      Up(i, eConnectError, nullptr,
         status == F::kStatusError ? static_cast<std::int32_t>(trl::TRL_ERR_L2_FDL) : 0);
    }
  }
  if (!asked) return;
  if (ok) {
    // Starts at byte 4 so that the two bytes in front of the list go along, as in the block
    // GetLifeList fills itself.
    FuncResult(eFuncOK, kKindLifeList, 0, p + 4, std::min(n - 4, kStations + 2));
  } else if (status == F::kStatusOK) {
    std::uint8_t extra[2];
    {
      base::DeviceLockGuard guard(dev);
      extra[0] = static_cast<std::uint8_t>(m_Entry.ownAddress);
      extra[1] = static_cast<std::uint8_t>(m_Entry.hsa);
    }
    FuncResult(eFuncError, kKindLifeList, AnswerCode(code), extra, 2);
  } else {
    const std::uint8_t extra[2] = {0, 0};
    FuncResult(eFuncError, kKindLifeList, trl::TRL_ERR_L2_FDL, extra, 2);
  }
}

// Takes the adapter's answers by command: byte 1 names it and byte 2 is the status. Some answers
// finish a function for the layer above, others start the next step of the login.
void PCA::CheckAnswer(const std::uint8_t* p, std::int32_t n) {
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  if (n < 3) return;
  const std::uint8_t command = p[1];
  const std::uint8_t status = p[2];
  auto at = [&](std::int32_t i) -> std::uint8_t { return i < n ? p[i] : 0; };
  switch (command) {
    case F::kCmdLogin:
    case F::kCmdShortLogin: {
      if (status != F::kStatusOK) {
        FuncResult(eFuncError, kKindLogin, trl::TRL_ERR_L3_LOGIN, nullptr, 0);
        return;
      }
      // A version behind the status marks a successful login: "V1.20" gives 120. Anything else is
      // read as an error text.
      if (at(3) == 'V' || at(3) == 'v') {
        const std::int32_t version = n > 4 ? ParseVersion(p + 4, n - 4) : 0;
        {
          base::DeviceLockGuard guard(dev);
          m_Version = version;
          ++m_LoggedIn;
        }
        if (Tracing(trace::kLevelEvent))
          Trace(trace::kLevelEvent, "Dev %d: L3_PCA: Found adapter version %02d.%02d", m_DevNr,
                version / 100, version % 100);
        if (command == F::kCmdLogin) {
          FuncResult(eFuncOK, kKindLogin, 0, nullptr, 0);
        } else {
          // The short login is not reported yet; its kKindLogin result goes up when the bus
          // parameters have arrived.
          SendCommand(F::kCmdBusParas);
        }
        return;
      }
      const std::uint32_t v = n > 5 ? ParseHex4(p + 5, n - 5) : 0;
      if (Tracing(trace::kLevelEvent))
        Trace(trace::kLevelEvent, "Dev %d: L3 CheckPaket (ADAPTER_LOGIN): Got error %04X", m_DevNr,
              v);
      // Only a full login falls back. The same error on a short login is reported, so the two
      // cannot alternate forever.
      if (v == kLoginErrorShort && command == F::kCmdLogin) {
        SendCommand(F::kCmdShortLogin);
        return;
      }
      FuncResult(eFuncError, kKindLogin, trl::TRL_ERR_L2_LOGIN_BASE + v, nullptr, 0);
      return;
    }
    case F::kCmdExit: {
      bool done = false;
      {
        base::DeviceLockGuard guard(dev);
        // An exit answer on a link that has already ended changes nothing and is not reported.
        if (m_Connect[0] > 0) {
          --m_Connect[0];
          done = m_Connect[0] == 0;
          if (done) EndLink();
        }
      }
      if (done) {
        FuncResult(eFuncOK, kKindExit, 0, nullptr, 0);
        // The layer below is disconnected outside the lock, after the layer above has heard of the
        // exit.
        if (pDown != nullptr) pDown->Disconnect(0);
      }
      return;
    }
    case F::kCmdLifeList:
      CheckLifeList(p, n);
      return;
    case F::kCmdDirectPLC: {
      const std::uint8_t extra[3] = {at(4), at(5), at(6)};
      if (at(3) == 0) {
        {
          base::DeviceLockGuard guard(dev);
          m_Entry.ownAddress = extra[2];
        }
        FuncResult(eFuncOK, kKindDirectPLC, 0, extra, 3);
      } else {
        FuncResult(eFuncError, kKindDirectPLC, AnswerCode(at(3)), extra, 3);
      }
      return;
    }
    case F::kCmdBusParas: {
      if (status == F::kStatusOK) {
        base::DeviceLockGuard guard(dev);
        // Only the two login lengths have the known layout; the test also keeps the reads up to
        // byte 22 inside the block.
        if (n == kLoginSizeMPI || n == kLoginSizeOther) {
          m_Entry.ownAddress = p[16];
          m_Entry.hsa = p[17];
          // Bit 0 inverted: 0x80 gives 1, a single master, and 0x81 gives 0.
          m_Entry.singleMaster = static_cast<std::uint32_t>(~p[22]) & 1u;
          m_Entry.busRate = AdapterCodeToRate(p[15]);
        } else {
          m_Entry.busRate = bus::kDefaultRate;
        }
      }
      FuncResult(eFuncOK, kKindLogin, 0, nullptr, 0);
      return;
    }
    default:
      return;
  }
}

trl::Result PCA::CallBack(std::int32_t index, std::int32_t event, void* data,
                          std::int32_t length) {
  const std::uint32_t dev = static_cast<std::uint32_t>(m_DevNr);
  if (Tracing(kLevelState)) TraceEvent("L3_PCA CallBack", index, event);
  const auto* p = static_cast<const std::uint8_t*>(data);
  // Without data the length counts as 0; the event branches below still see the raw length, which
  // may carry a code.
  const std::int32_t n = p != nullptr ? std::max(length, 0) : 0;
  switch (event) {
    case eReadOK:
      Dump(trace::kLevelEvent, "L3 In ", p, n);
      trace::DevDump(dev, kModDump, 0x30000000, "L3 In  ", p, n);
      return CheckPaket(p, n);
    case eWriteOK: {
      trace::DevDump(dev, kModDump, 0x20000000, "L3 Out+", p, n);
      std::int32_t frameIndex = -1;
      bool more;
      {
        base::DeviceLockGuard guard(dev);
        // A block of no frame of ours (one that a reset left in the layer
        // below) confirms nothing.
        if (m_Underway == 0) return 0;
        // The layer below ended the block that made it refuse ours: ours now.
        if (m_Refused) {
          SendAgain();
          return 0;
        }
        --m_Underway;
        // A frame of a connection ended since confirms nothing on the index.
        if (!m_UnderwayCommand && m_DataIndex >= 0 &&
            m_DataGeneration == m_Generation[m_DataIndex])
          frameIndex = m_DataIndex;
        // Read under the lock, but again only a hint for SendL4Buff.
        more = m_Count > 0 || m_CmdCount > 0;
      }
      // The confirmation copies its data out of m_DataFrame, so it must run before SendL4Buff
      // builds the next frame there.
      if (frameIndex >= 0) WriteOKUnderway(frameIndex);
      if (more) SendL4Buff();
      return 0;
    }
    case eWriteError: {
      bool loggedIn;
      {
        base::DeviceLockGuard guard(dev);
        if (p == nullptr && length == Seriell::kSendRefused) {
          // The 3964R layer is still busy with a block: ours is sent again,
          // the link stands.
          if (m_Underway > 0) {
            m_Refused = true;
            // Tick repeats the frame after kRefusedRetryMs, unless an eWriteOK for the other block
            // comes first.
            m_RefusedAt = base::GetMilliSecs();
          }
          return 0;
        }
        // Read before ResetLink sets it to 0. It decides whether the loss is reported as an
        // adapter that was not found or as a plain write error.
        loggedIn = m_LoggedIn > 0;
        // The frame under way and those queued are lost with the link.
        ResetLink();
      }
      if (!loggedIn) {
        FuncResult(eFuncError, kKindLogin, trl::TRL40_ERROR_ADAPTER_NOT_FOUND, nullptr, 0);
        return 0;
      }
      return Up(index, event, data, length);
    }
    case eClosedOK:
    case eReadError: {
      {
        base::DeviceLockGuard guard(dev);
        // Reset before the event goes up, so that a layer above that starts the link again from
        // its callback does not have its new frames dropped.
        ResetLink();
      }
      return Up(index, event, data, length);
    }
    case eClosedError:
    case eCloseReq: {
      {
        base::DeviceLockGuard guard(dev);
        // The link is gone for every connection: each entry is cleared here, and the single event
        // below goes up with index -1 in place of one per connection.
        for (std::int32_t i = 0; i < kConnCount; ++i) DisconnectIntern(i);
        std::memset(m_LifeList, kNoStation, sizeof m_LifeList);
        ResetLink();
      }
      return Up(-1, event, data, length);
    }
    case ePS3964OK: {
      bool reached;
      {
        base::DeviceLockGuard guard(dev);
        if (m_Connect[0] > 0) --m_Connect[0];
        reached = m_Connect[0] == 0;
        // Without a mode set the link ends here.
        if (reached && m_ModeSet == 0) EndLink();
      }
      // With a mode set only the count was taken down, and the layer below stays connected.
      if (m_ModeSet == 0) {
        if (reached) FuncResult(eFuncOK, kKindExit, 0, nullptr, 0);
        if (pDown != nullptr) pDown->Disconnect(0);
      }
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace comm
