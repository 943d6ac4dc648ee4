/*
 * Runs a PROFIBUS board through a driver library that the instances in the process share. Send
 * copies a message into a ring under the device lock and sets the wake event, which a periodic
 * timer also sets while the board is connected. The worker thread waits for that event and for its
 * mailbox, exchanges messages with the board in Poll, and reports them through CallBack. The
 * device lock guards the ring, the timer handle and the connect state; the driver's own lock
 * guards loading and use count and is taken inside it.
 */
#include "comm/layers/cifl2.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <span>
#include <string>

#include "base/device_table.h"
#include "base/trace.h"
#include "comm/layers/board_driver.h"
#include "platform/export.h"
#include "platform/wait_any.h"

namespace comm {

namespace {

// The entries of the board driver library, as the layer calls them; every
// one answers a status, 0 = success.
using DevOpenDriverFn = std::int16_t(PLATFORM_STDCALL*)(std::uint16_t);
using DevCloseDriverFn = std::int16_t(PLATFORM_STDCALL*)(std::uint16_t);
using DevInitBoardFn = std::int16_t(PLATFORM_STDCALL*)(std::uint16_t, void*);
using DevExitBoardFn = std::int16_t(PLATFORM_STDCALL*)(std::uint16_t);
using DevResetFn = std::int16_t(PLATFORM_STDCALL*)(std::uint16_t, std::uint16_t, std::uint32_t);
using DevGetInfoFn = std::int16_t(PLATFORM_STDCALL*)(std::uint16_t, std::uint16_t, std::uint16_t,
                                                     void*);
using DevGetMBXStateFn = std::int16_t(PLATFORM_STDCALL*)(std::uint16_t, std::uint16_t*,
                                                         std::uint16_t*);
using DevPutMessageFn = std::int16_t(PLATFORM_STDCALL*)(std::uint16_t, void*, std::uint32_t);
using DevGetMessageFn = std::int16_t(PLATFORM_STDCALL*)(std::uint16_t, std::uint16_t, void*,
                                                        std::uint32_t);

constexpr char kDriverName[] = "CIF32DLL";

// The driver, shared by every CifL2 of the process.
struct Driver {
  std::mutex lock;  // taken after a device lock, never before one
  platform::LibHandle lib = nullptr;
  // Number of CifL2 objects that hold the driver; at 0 the library is not loaded.
  std::int32_t useCount = 0;
  DevOpenDriverFn open = nullptr;
  DevCloseDriverFn close = nullptr;
  DevInitBoardFn initBoard = nullptr;
  DevExitBoardFn exitBoard = nullptr;
  DevResetFn reset = nullptr;
  DevGetInfoFn getInfo = nullptr;
  DevGetMBXStateFn getMbxState = nullptr;
  DevPutMessageFn putMessage = nullptr;
  DevGetMessageFn getMessage = nullptr;

  // The caller holds lock. The entry pointers lead into the library's code, so they are cleared
  // together with the handle.
  void Unload() {
    if (lib != nullptr) platform::FreeLibraryHandle(lib);
    lib = nullptr;
    open = nullptr;
    close = nullptr;
    initBoard = nullptr;
    exitBoard = nullptr;
    reset = nullptr;
    getInfo = nullptr;
    getMbxState = nullptr;
    putMessage = nullptr;
    getMessage = nullptr;
    useCount = 0;
  }
};

Driver& TheDriver() {
  // Created on first use; the language makes that initialization thread-safe.
  static Driver d;
  return d;
}

// Board information areas and their sizes.
constexpr std::uint16_t kAreaDevice = 6;
constexpr std::uint16_t kAreaDeviceSize = 6;
constexpr std::uint16_t kAreaFirmware = 3;
constexpr std::uint16_t kAreaFirmwareSize = 32;
constexpr std::size_t kDeviceTypeAt = 1;
constexpr std::size_t kModelAt = 2;
constexpr std::size_t kFirmwareMajorAt = 17;
constexpr std::size_t kFirmwareMinorAt = 20;

// Board types and the models of each that carry the PROFIBUS master.
struct BoardKind {
  char type;
  // A set of characters, each one model: "2G" means model '2' or model 'G', not a two-letter name.
  const char* models;
};
constexpr BoardKind kBoardKinds[] = {
    {'0', "01"}, {'2', "B"}, {'3', "2G"}, {'6', "21"}, {'7', "CS"},
};

// A model of 0 is excluded because strchr would find the string's terminating zero and call it
// known. Type '3' with model 'G' is accepted, type '2' with model 'G' is not.
bool KnownBoard(std::uint8_t type, std::uint8_t model) {
  for (const BoardKind& k : kBoardKinds)
    if (k.type == static_cast<char>(type) && model != 0 && std::strchr(k.models, model) != nullptr)
      return true;
  return false;
}

// The decimal number that starts at a position of the firmware information,
// as far as digits go; 0 without digits.
std::int32_t DecimalAt(std::span<const std::uint8_t> info, std::size_t at) {
  // Stopping once n reaches 100000 limits the result to 999999. CheckBoard's major * 1000 + minor
  // is then at most 1000998999, which fits 32 signed bits.
  std::int32_t n = 0;
  for (std::size_t i = at; i < info.size() && std::isdigit(info[i]) != 0 && n < 100000; ++i)
    n = n * 10 + (info[i] - '0');
  return n;
}

constexpr std::uint16_t kHostMessageWaits = 1;
constexpr std::int32_t kMaxRoundsPerPoll = 64;
constexpr std::uint16_t kDeviceTakesMessage = 0;
constexpr std::uint32_t kMod = trace::kModCifL3;

}  // namespace

// The events exist and the driver load has been tried before Start, because the worker uses both.
// A failed load does not fail the construction: m_HoldsDriver stays false, Connect answers
// TRL_ERR_DRIVER_MISSING and the worker ends.
CifL2::CifL2(std::int32_t devNr) : BoardL2(devNr, "L2_CIF CallBack", kMod) {
  m_Kind = eKindCifL2;
  m_RecordHead = {params::kLayerParaHeaderSize + sizeof(CifL2ParaEntry), params::kParaIdCifL2,
                  sizeof(CifL2ParaEntry), 0, 0};
  m_Index.wake = platform::CreateEventHandle(false, false);
  m_MailEvent = platform::CreateEventHandle(false, false);
  SetSignalEvent(m_MailEvent);
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    LoadDriver();
  }
  Start();
}

CifL2::~CifL2() {
  // The worker and the timer end before anything they use goes; neither is
  // stopped under the device lock.
  Stop();
  platform::TimerId timer;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    // The handle is taken out and zeroed under the lock, so that it is stopped by one caller, here
    // or in Disconnect.
    timer = m_Index.timer;
    m_Index.timer = 0;
  }
  platform::StopPeriodicPulse(timer);
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    // Comes after Stop because the worker calls the driver's entries without the driver lock;
    // unloading earlier would take the code away under it.
    ReleaseDriver();
  }
  // The mailbox lets go of the event before its handle is closed.
  SetSignalEvent(nullptr);
  platform::CloseEventHandle(m_MailEvent);
  platform::CloseEventHandle(m_Index.wake);
}

// --- the driver -------------------------------------------------------------------

std::int32_t CifL2::DriverUseCount() {
  Driver& d = TheDriver();
  std::lock_guard<std::mutex> lk(d.lock);
  return d.useCount;
}

// The caller holds the device lock. The first user loads the library, binds the entries and opens
// the driver; later users just raise the count.
bool CifL2::LoadDriver() {
  Driver& d = TheDriver();
  std::lock_guard<std::mutex> lk(d.lock);
  if (d.useCount != 0) {
    ++d.useCount;
    m_HoldsDriver = true;
    return true;
  }
  d.lib = LoadBoardDriver(kDriverName);
  const platform::Binding entries[] = {
      platform::Bind("DevOpenDriver", d.open),
      platform::Bind("DevCloseDriver", d.close),
      platform::Bind("DevInitBoard", d.initBoard),
      platform::Bind("DevExitBoard", d.exitBoard),
      platform::Bind("DevReset", d.reset),
      platform::Bind("DevGetInfo", d.getInfo),
      platform::Bind("DevGetMBXState", d.getMbxState),
      platform::Bind("DevPutMessage", d.putMessage),
      platform::Bind("DevGetMessage", d.getMessage),
  };
  // Names the entry that could not be bound, for the trace below; it stays null when the library
  // itself did not load.
  const char* missing = nullptr;
  if (d.lib != nullptr && platform::BindAll(d.lib, entries, &missing)) {
    // Set before the open; if the open fails, Unload below puts it back to 0, so that the next
    // CifL2 tries the load afresh.
    d.useCount = 1;
    if (d.open(0) == 0) {
      m_HoldsDriver = true;
      return true;
    }
    Trace(trace::kLevelEvent, "Dev %d: DevOpenDriver failed", m_DevNr);
  } else {
    Trace(trace::kLevelEvent, "Dev %d: load of %s failed%s%s", m_DevNr, kDriverName,
          missing != nullptr ? ", missing " : "", missing != nullptr ? missing : "");
  }
  // Reached from each failure, also with a library that loaded but lacks an entry: the handle is
  // freed and whatever was bound is cleared.
  d.Unload();
  return false;
}

void CifL2::ReleaseDriver() {
  // An object whose load failed has no share in the count and must not lower it; clearing the flag
  // makes a second call harmless.
  if (!m_HoldsDriver) return;
  m_HoldsDriver = false;
  Driver& d = TheDriver();
  std::lock_guard<std::mutex> lk(d.lock);
  // With two holders the first release goes from 2 to 1 and leaves the driver open; the second
  // reaches 0, closes it and unloads the library.
  if (--d.useCount > 0) return;
  if (d.close != nullptr) d.close(0);
  d.Unload();
}

// --- parameters -------------------------------------------------------------------

trl::Result CifL2::SetParas(const void* list, std::int32_t length) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  // The first function admits an entry only while the board is idle, so a connected board keeps
  // its parameters. The second copies bytewise, since a byte span promises no alignment for the
  // structure.
  return params::TakeLayerParas(
      list, length, params::kParaIdCifL2, 1, sizeof(CifL2ParaEntry),
      [&](std::uint32_t) { return m_BoardState == kStateIdle; },
      [&](std::uint32_t, std::span<const std::uint8_t> entry) {
        std::memcpy(&m_Entry, entry.data(), sizeof m_Entry);
      });
}

// --- connect and disconnect ------------------------------------------------------------

trl::Result CifL2::CheckBoard(std::uint16_t board) {
  // Runs between initBoard and the first connect event; on failure the caller closes the board
  // again.
  Driver& d = TheDriver();
  std::array<std::uint8_t, kAreaDeviceSize> device{};
  if (d.getInfo(board, kAreaDevice, kAreaDeviceSize, device.data()) != 0)
    return trl::TRL_ERR_BOARD;
  if (!KnownBoard(device[kDeviceTypeAt], device[kModelAt])) {
    Trace(trace::kLevelEvent, "Dev %d: Board type %c model %c is not supported", m_DevNr,
          device[kDeviceTypeAt], device[kModelAt]);
    return trl::TRL40_ERROR_ADAPTER_NOT_FOUND;
  }
  std::array<std::uint8_t, kAreaFirmwareSize> firmware{};
  if (d.getInfo(board, kAreaFirmware, kAreaFirmwareSize, firmware.data()) != 0)
    return trl::TRL40_ERROR_ADAPTER_NOT_FOUND;
  // Each number ends at its first non-digit. Major "2" and minor "15" give 2015; minor "042"
  // counts as 42, so with major 1 the result is 1042.
  const std::int32_t version =
      DecimalAt(firmware, kFirmwareMajorAt) * 1000 + DecimalAt(firmware, kFirmwareMinorAt);
  if (version < kMinFirmware) {
    Trace(trace::kLevelEvent, "Dev %d: Board firmware %d is older than %d", m_DevNr, version,
          kMinFirmware);
    return trl::TRL40_ERROR_ADAPTER_NOT_FOUND;
  }
  return trl::TRL40_SUCCESS;
}

trl::Result CifL2::Connect(std::int32_t index) {
  if (index != 0) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (!m_HoldsDriver) return trl::TRL_ERR_DRIVER_MISSING;
  // The board is already open, so it is not initialized again. The count is raised in
  // BoardL2::CallBack, not here: from 1 to 2, and two Disconnect calls are then needed to close
  // the board.
  if (m_Connect[0] > 0) {
    CallBack(0, eConnectOK, nullptr, 0);
    return trl::TRL40_SUCCESS;
  }
  Driver& d = TheDriver();
  const std::uint16_t board = Board();
  if (d.initBoard(board, nullptr) != 0) return trl::TRL_ERR_BOARD;
  const trl::Result r = CheckBoard(board);
  if (trl::Failed(r)) {
    // Undoes initBoard, since without a counted connect no Disconnect would do it.
    d.exitBoard(board);
    return r;
  }
  // CallBack takes the same device lock that is held here, which works only with a re-entrant
  // lock. The layer above therefore gets this event while the lock is held.
  CallBack(0, eConnectOK, nullptr, 0);
  m_Index.timer = platform::StartPeriodicSet(m_Index.wake, kTickMs, 0);
  return trl::TRL40_SUCCESS;
}

// Just the call that brings the count to 0 closes the board. It empties the ring under the lock
// that PutOne also takes, so a worker that comes later finds nothing queued.
trl::Result CifL2::Disconnect(std::int32_t index) {
  if (index != 0) return trl::TRL_ERR_BAD_PARAM;
  platform::TimerId timer = 0;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    if (m_Connect[0] <= 0) return trl::TRL_ERR_BAD_PARAM;
    if (--m_Connect[0] > 0) return trl::TRL40_SUCCESS;
    m_BoardState = kStateIdle;
    // What waited for the board is not handed to a board opened anew.
    m_Index.queued = 0;
    m_Index.read = 0;
    m_Index.write = 0;
    timer = m_Index.timer;
    m_Index.timer = 0;
    TheDriver().exitBoard(Board());
  }
  // The timer's thread takes no lock of ours: it ends outside this call's lock.
  platform::StopPeriodicPulse(timer);
  return trl::TRL40_SUCCESS;
}

// --- sending ------------------------------------------------------------------------

trl::Result CifL2::Send(std::int32_t index, const void* data, std::int32_t length,
                        std::int32_t) {
  // Checked before the lock and before the ring is touched, so a refused message leaves no trace
  // in the ring. length is the number of pieces, total the number of bytes.
  const std::int64_t total = SlotLength(index, data, length, kMessageSize, "CifL2");
  if (total < 0) return trl::TRL_ERR_BAD_PARAM;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    // A full ring refuses the new message and keeps the waiting ones. queued is needed for this
    // test because read and write are equal both when the ring is empty and when it is full.
    if (m_Index.queued >= kRingSlots) return trl::TRL40_ERROR_NO_RESOURCES;
    CopyToSlot(data, length, total, m_Index.ring[static_cast<std::size_t>(m_Index.write)].data());
    m_Index.lengths[static_cast<std::size_t>(m_Index.write)] = static_cast<std::uint32_t>(total);
    m_Index.write = (m_Index.write + 1) % kRingSlots;
    ++m_Index.queued;
  }
  // Signalled after the lock is left, as the woken worker needs that lock in PutOne. It spares the
  // message the wait for the next timer tick.
  platform::SignalEvent(m_Index.wake);
  return trl::TRL40_SUCCESS;
}

std::int32_t CifL2::Queued() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_Index.queued;
}

bool CifL2::TimerRunning() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_Index.timer != 0;
}

// --- events ---------------------------------------------------------------------------

void CifL2::HandleMailbox(std::uint16_t board, bool& quit) {
  TRLMESSAGE m{};
  // Drains the mailbox, since one signal may stand for several messages. A quit returns at once
  // and leaves the rest unread.
  while (Get(m, 0)) {
    if (m.type == TRL_QUIT) {
      quit = true;
      return;
    }
    if (m.type == kMsgResetBoard) {
      TheDriver().reset(board, static_cast<std::uint16_t>(m.a), kResetTimeoutMs);
      // The layer above gets the address of a local, valid only during this call.
      if (pUp != nullptr) pUp->CallBack(0, eMsg, &m, sizeof m);
    } else if (m.type == kMsgWake) {
      // Turned into the wake event, so that the exchange with the board stays in Poll.
      platform::SignalEvent(m_Index.wake);
    }
  }
}

// Sends the oldest queued message. False means an empty ring or a refusal by the driver; after a
// refusal the message stays at read and is tried again by a later poll, so the order is kept.
bool CifL2::PutOne(std::uint16_t board) {
  std::int32_t length;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    if (m_Index.queued == 0) return false;
    const auto at = static_cast<std::size_t>(m_Index.read);
    if (TheDriver().putMessage(board, m_Index.ring[at].data(), 0) != 0) return false;
    length = static_cast<std::int32_t>(m_Index.lengths[at]);
    // The slot is free for Send once the lock is left: eWriteOK carries a copy.
    std::memcpy(m_Written.data(), m_Index.ring[at].data(), static_cast<std::size_t>(length));
    m_Index.read = (m_Index.read + 1) % kRingSlots;
    --m_Index.queued;
  }
  // Called after the guard is left, so the layer above may call Send from it. m_Written is
  // overwritten by the next message put, so a receiver that needs the data longer must copy it.
  CallBack(0, eWriteOK, m_Written.data(), length);
  return true;
}

// Runs on the worker thread. Each round fetches at most one message and puts at most one, so
// neither direction holds up the other, and it goes by the two states read before it.
void CifL2::Poll(std::uint16_t board) {
  Driver& d = TheDriver();
  std::uint16_t device = 0;
  std::uint16_t host = 0;
  if (d.getMbxState(board, &device, &host) != 0) return;
  // A board that always has more keeps the thread for a bounded number of
  // rounds; the next tick comes within a millisecond.
  for (std::int32_t round = 0; round < kMaxRoundsPerPoll; ++round) {
    if (host == kHostMessageWaits) {
      if (d.getMessage(board, kMessageSize, m_Index.receive.data(), 0) != 0) {
        // Nothing goes up; the board may still take a message. The fetch
        // is tried again on the next poll.
        if (device == kDeviceTakesMessage) PutOne(board);
        return;
      }
      // The length comes from the message's own length field plus the head, so the layer above
      // sees the message, not the whole buffer.
      m_Index.receiveLength = static_cast<std::uint32_t>(m_Index.receive[kLengthAt]) + kHeadSize;
      CallBack(0, eReadOK, m_Index.receive.data(),
               static_cast<std::int32_t>(m_Index.receiveLength));
      if (device == kDeviceTakesMessage) PutOne(board);
    } else {
      // With nothing to fetch, the loop goes on only if a message was put; otherwise it would spin
      // without progress.
      if (device != kDeviceTakesMessage || !PutOne(board)) return;
    }
    // Both states are stale after an exchange and are read anew for the next round.
    if (d.getMbxState(board, &device, &host) != 0) return;
  }
}

std::uint32_t CifL2::ThreadFunc() {
  // Waits without holding the device lock; if the device does not open, the thread ends without
  // touching the board.
  if (!base::WaitForDeviceOpen(static_cast<std::uint32_t>(m_DevNr))) return 0;
  std::uint16_t board;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    if (!m_HoldsDriver) return 0;
    // Read once under the lock and used for the whole life of the thread.
    board = Board();
  }
  // The order matters: index 0 is the mailbox and index 1 the wake event, as tested on which
  // below.
  const platform::EventHandle events[] = {m_MailEvent, m_Index.wake};
  // A message put before the signal event was looked at is taken first.
  bool quit = false;
  HandleMailbox(board, quit);
  while (!quit) {
    std::size_t which = 0;
    // A wait that ends without a signal ends the thread, as repeating a failing wait would spin.
    if (platform::WaitAnyEvent(events, platform::kWaitForever, &which) !=
        platform::WaitResult::kSignalled)
      return 0;
    if (which == 0) {
      HandleMailbox(board, quit);
    } else {
      Poll(board);
    }
  }
  return 0;
}

}  // namespace comm
