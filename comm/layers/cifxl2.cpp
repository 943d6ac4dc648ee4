/*
 * Connects one layer to a channel of a cifX board through a driver library that the layers share
 * by use count. Send copies packets into a ring; the worker in ThreadFunc passes them to the
 * driver in HandOver, fetches incoming ones in Receive, and reports both upward through CallBack.
 * The worker sleeps on four events: mail, timer, receive and send. The device lock guards the
 * channel handle and the ring, and Driver::lock guards the library and its use count. The driver
 * must be loaded before a channel is opened, and the channel closed before the driver is released.
 */
#include "comm/layers/cifxl2.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <span>

#include "base/byte_order.h"
#include "base/device_table.h"
#include "base/trace.h"
#include "comm/layers/board_driver.h"
#include "platform/export.h"
#include "platform/wait_any.h"

namespace comm {

namespace {

using Handle = void*;
using NotifyFn = void(PLATFORM_STDCALL*)(std::uint32_t notification, std::uint32_t dataLength,
                                          void* data, void* user);
using DriverOpenFn = std::int32_t(PLATFORM_STDCALL*)(Handle*);
using DriverCloseFn = std::int32_t(PLATFORM_STDCALL*)(Handle);
using ErrorTextFn = std::int32_t(PLATFORM_STDCALL*)(std::int32_t, char*, std::uint32_t);
using ChannelOpenFn = std::int32_t(PLATFORM_STDCALL*)(Handle, char*, std::uint32_t, Handle*);
using ChannelCloseFn = std::int32_t(PLATFORM_STDCALL*)(Handle);
using ChannelInfoFn = std::int32_t(PLATFORM_STDCALL*)(Handle, std::uint32_t, void*);
using ChannelResetFn = std::int32_t(PLATFORM_STDCALL*)(Handle, std::uint32_t, std::uint32_t);
using MbxStateFn = std::int32_t(PLATFORM_STDCALL*)(Handle, std::uint32_t*, std::uint32_t*);
using PutPacketFn = std::int32_t(PLATFORM_STDCALL*)(Handle, void*, std::uint32_t);
using GetPacketFn = std::int32_t(PLATFORM_STDCALL*)(Handle, std::uint32_t, void*, std::uint32_t);
using RegisterFn = std::int32_t(PLATFORM_STDCALL*)(Handle, std::uint32_t, NotifyFn, void*);
using UnregisterFn = std::int32_t(PLATFORM_STDCALL*)(Handle, std::uint32_t);

constexpr char kDriverName[] = "CIFX32DLL";
constexpr char kMasterFirmware[] = "PROFIBUS DP Master";

// The loaded library, its entry points and the number of layers holding it. The pointers are valid
// only while useCount is above zero, since the last release frees the library they point into.
struct Driver {
  std::mutex lock;  // taken after a device lock, never before one
  platform::LibHandle lib = nullptr;
  // Layers holding the driver. The step from 0 to 1 loads the library, and the step back to 0
  // frees it.
  std::int32_t useCount = 0;
  DriverOpenFn driverOpen = nullptr;
  DriverCloseFn driverClose = nullptr;
  ErrorTextFn errorText = nullptr;
  ChannelOpenFn channelOpen = nullptr;
  ChannelCloseFn channelClose = nullptr;
  ChannelInfoFn channelInfo = nullptr;
  ChannelResetFn channelReset = nullptr;
  MbxStateFn mbxState = nullptr;
  PutPacketFn putPacket = nullptr;
  GetPacketFn getPacket = nullptr;
  void* hostState = nullptr;  // resolved, never called
  void* busState = nullptr;   // resolved, never called
  RegisterFn registerNotification = nullptr;
  UnregisterFn unregisterNotification = nullptr;

  // Called with lock held. Clearing the pointers along with the library leaves errorText null, so
  // that ErrorText falls back to its default text instead of calling into a freed library.
  void Unload() {
    if (lib != nullptr) platform::FreeLibraryHandle(lib);
    *this = Driver{};
  }
  // Copies every member except the mutex, which cannot be copied and is held by the caller while
  // Unload assigns over the object. A new member must be added here too, or Unload will leave its
  // old value standing.
  Driver& operator=(const Driver& o) {
    lib = o.lib;
    useCount = o.useCount;
    driverOpen = o.driverOpen;
    driverClose = o.driverClose;
    errorText = o.errorText;
    channelOpen = o.channelOpen;
    channelClose = o.channelClose;
    channelInfo = o.channelInfo;
    channelReset = o.channelReset;
    mbxState = o.mbxState;
    putPacket = o.putPacket;
    getPacket = o.getPacket;
    hostState = o.hostState;
    busState = o.busState;
    registerNotification = o.registerNotification;
    unregisterNotification = o.unregisterNotification;
    return *this;
  }
};

// One instance for the whole process, built on first use, so that several devices share one loaded
// library.
Driver& TheDriver() {
  static Driver d;
  return d;
}

// The channel information record.
constexpr std::size_t kBoardNameAt = 0;
// Layout of the record in bytes: the board name takes 0 to 15, the firmware name has its length
// byte at 48 and its text from 49, and four 32-bit flag words run from 148 to 163, which ends the
// record at kChannelInfoSize, 164.
constexpr std::size_t kBoardNameSize = 16;
constexpr std::size_t kFirmwareLengthAt = 48;
constexpr std::size_t kFirmwareAt = 49;
constexpr std::size_t kFlagsAt = 148;

// Bounds one call of Receive, so that a steady stream of incoming packets cannot keep the worker
// from its mail and from sending. What is left after 64 packets waits for the next receive event
// or timer poll.
constexpr std::int32_t kMaxPassesPerWake = 64;
constexpr std::uint32_t kLevelPacket = 0x4;
constexpr std::uint32_t kMod = trace::kModCifL3;
constexpr std::size_t kErrorTextSize = 256;

// The driver's notification routine: the user value is the layer.
void PLATFORM_STDCALL Notify(std::uint32_t notification, std::uint32_t, void*, void* user) {
  // The cast must name the same type that Connect registered: CifxL2 has two base classes, so a
  // void pointer made from one of them could hold a different address.
  if (user != nullptr) static_cast<CifxL2*>(user)->OnNotification(notification);
}

// Used for the packet trace only. Requests have even codes and their confirmation is the next
// number, such as 270 and 271; an unlisted code gets the default text and is still carried as
// usual.
const char* CommandName(std::uint32_t cmd) {
  switch (cmd) {
    case 258: return "PROFIBUS_DL_CMD_START_DLE_REQ";
    case 259: return "PROFIBUS_DL_CMD_START_DLE_CNF";
    case 260: return "PROFIBUS_DL_CMD_STOP_DLE_REQ";
    case 261: return "PROFIBUS_DL_CMD_STOP_DLE_CNF";
    case 270: return "PROFIBUS_DL_CMD_DATA_REPLY_REQ";
    case 271: return "PROFIBUS_DL_CMD_DATA_REPLY_CNF";
    case 272: return "PROFIBUS_DL_CMD_DATA_REPLY_IND";
    case 288: return "PROFIBUS_DL_CMD_DLSAP_ACTIVATE_REQ";
    case 289: return "PROFIBUS_DL_CMD_DLSAP_ACTIVATE_CNF";
    case 294: return "PROFIBUS_DL_CMD_SET_VALUE_BUS_PARAMETER_SET_REQ";
    case 295: return "PROFIBUS_DL_CMD_SET_VALUE_BUS_PARAMETER_SET_CNF";
    case 296: return "PROFIBUS_DL_CMD_DLSAP_DEACTIVATE_REQ";
    case 297: return "PROFIBUS_DL_CMD_DLSAP_DEACTIVATE_CNF";
    case 304: return "PROFIBUS_DL_CMD_GET_LL_REQ";
    case 305: return "PROFIBUS_DL_CMD_GET_LL_CNF";
    default: return "Unknown ulCmd";
  }
}

// The firmware name within the record: exactly the master's, in any case.
bool MasterFirmware(const std::uint8_t* info) {
  // The length byte can say up to 255, but only 164 - 49 = 115 bytes follow in the record, so the
  // length is cut to that before it is used.
  const std::size_t n = std::min<std::size_t>(info[kFirmwareLengthAt],
                                              CifxL2::kChannelInfoSize - kFirmwareAt);
  // The lengths must agree exactly, 18 characters here, so a longer name that merely begins with
  // the expected text is refused.
  if (n != sizeof kMasterFirmware - 1) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(info[kFirmwareAt + i]) !=
        std::tolower(static_cast<unsigned char>(kMasterFirmware[i])))
      return false;
  }
  return true;
}

}  // namespace

// Fills the caller's buffer, whose size must be at least 1, and returns it for use inside a Trace
// call. It takes no lock on purpose: LoadDriver and ReleaseDriver call it while holding
// Driver::lock, and a std::mutex cannot be taken twice by one thread.
const char* CifxL2::ErrorText(std::uint32_t error, char* buffer, std::size_t size) const {
  Driver& d = TheDriver();
  // Written first, so the buffer holds a valid string when no driver is loaded or when the driver
  // leaves it untouched.
  std::snprintf(buffer, size, "Unknown error");
  if (d.errorText != nullptr)
    d.errorText(static_cast<std::int32_t>(error), buffer, static_cast<std::uint32_t>(size));
  // Ends the string even if the driver filled the buffer to its last byte.
  buffer[size - 1] = 0;
  return buffer;
}

// The events come first and Start comes last, because the worker copies the event handles once and
// waits on those copies for its whole life.
CifxL2::CifxL2(std::int32_t devNr)
    : BoardL2(devNr, "L2_CIFX CallBack", kMod), m_Index(std::make_unique<IndexState>()) {
  m_Kind = eKindCifxL2;
  m_RecordHead = {params::kLayerParaHeaderSize + sizeof(CifxL2ParaEntry), params::kParaIdCifxL2,
                  sizeof(CifxL2ParaEntry), 0, 0};
  m_Index->timerEvent = platform::CreateEventHandle(false, false);
  m_Index->receiveEvent = platform::CreateEventHandle(false, false);
  m_Index->sendEvent = platform::CreateEventHandle(false, false);
  m_MailEvent = platform::CreateEventHandle(false, false);
  SetSignalEvent(m_MailEvent);
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    // A failed load is not reported here. It leaves m_HoldsDriver false, which makes Connect
    // return TRL_ERR_DRIVER_MISSING and the worker end early.
    LoadDriver();
  }
  Start();
}

CifxL2::~CifxL2() {
  // The worker, the timer and the driver's notification end before anything
  // they use goes; none of them is stopped under the device lock.
  Stop();
  platform::TimerId timer;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    // The channel goes before the driver: closing it calls into the library that ReleaseDriver may
    // free.
    timer = m_Channel != nullptr ? CloseChannel() : 0;
  }
  platform::StopPeriodicPulse(timer);
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    ReleaseDriver();
  }
  // The base class lets go of the mail event before the handle is closed. The other events are
  // closed only now because the timer and the notification signal them until they have ended.
  SetSignalEvent(nullptr);
  platform::CloseEventHandle(m_MailEvent);
  platform::CloseEventHandle(m_Index->timerEvent);
  platform::CloseEventHandle(m_Index->receiveEvent);
  platform::CloseEventHandle(m_Index->sendEvent);
}

// --- the driver --------------------------------------------------------------------

std::int32_t CifxL2::DriverUseCount() {
  Driver& d = TheDriver();
  std::lock_guard<std::mutex> lk(d.lock);
  return d.useCount;
}

// Gives this layer its own driver handle and counts it as a holder. The first holder also loads
// the library. The caller holds the device lock, in keeping with the order of device lock first,
// Driver::lock second.
bool CifxL2::LoadDriver() {
  Driver& d = TheDriver();
  std::lock_guard<std::mutex> lk(d.lock);
  char text[kErrorTextSize];
  if (d.useCount == 0) {
    Trace(trace::kLevelEvent, "Dev %d: Try to load %s", m_DevNr, "CIFX32DLL.DLL");
    d.lib = LoadBoardDriver(kDriverName);
    const platform::Binding entries[] = {
        platform::Bind("xDriverOpen", d.driverOpen),
        platform::Bind("xDriverClose", d.driverClose),
        platform::Bind("xDriverGetErrorDescription", d.errorText),
        platform::Bind("xChannelOpen", d.channelOpen),
        platform::Bind("xChannelClose", d.channelClose),
        platform::Bind("xChannelInfo", d.channelInfo),
        platform::Bind("xChannelReset", d.channelReset),
        platform::Bind("xChannelGetMBXState", d.mbxState),
        platform::Bind("xChannelPutPacket", d.putPacket),
        platform::Bind("xChannelGetPacket", d.getPacket),
        platform::Bind("xChannelHostState", d.hostState),
        platform::Bind("xChannelBusState", d.busState),
        platform::Bind("xChannelRegisterNotification", d.registerNotification),
        platform::Bind("xChannelUnregisterNotification", d.unregisterNotification),
    };
    if (d.lib == nullptr || !platform::BindAll(d.lib, entries)) {
      Trace(trace::kLevelEvent, "Dev %d: load of %s failed", m_DevNr, "CIFX32DLL.DLL");
      // Also clears the pointers that were bound before the failure, so the next layer to try
      // starts again from an empty Driver.
      d.Unload();
      return false;
    }
    // Set before the open, which may still fail; Unload then puts the count back to 0.
    d.useCount = 1;
    const std::int32_t r = d.driverOpen(&m_Driver);
    if (r != 0) {
      Trace(trace::kLevelEvent, "Dev %d: xDriverOpen( &hDriver %X ) returned: %X (%s)",
            m_DevNr, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_Driver)),
            static_cast<unsigned>(r), ErrorText(static_cast<std::uint32_t>(r), text, sizeof text));
      m_Driver = nullptr;
      // Must follow the trace above, because ErrorText calls into the library that this frees.
      d.Unload();
      return false;
    }
    Trace(trace::kLevelEvent, "Dev %d: xDriverOpen( &hDriver %X ) returned: CIFX_NO_ERROR",
          m_DevNr, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_Driver)));
    m_HoldsDriver = true;
    return true;
  }
  // The library is already loaded for another layer, but handles are not shared: this layer opens
  // its own. If that fails, the count and the library stay as they are for the other holders.
  if (m_Driver == nullptr) {
    const std::int32_t r = d.driverOpen(&m_Driver);
    if (r != 0) {
      Trace(trace::kLevelEvent, "Dev %d: xDriverOpen( &hDriver %X ) returned: %X (%s)",
            m_DevNr, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_Driver)),
            static_cast<unsigned>(r), ErrorText(static_cast<std::uint32_t>(r), text, sizeof text));
      m_Driver = nullptr;
      return false;
    }
    Trace(trace::kLevelEvent, "Dev %d: xDriverOpen( &hDriver %X ) returned: CIFX_NO_ERROR",
          m_DevNr, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_Driver)));
  }
  ++d.useCount;
  m_HoldsDriver = true;
  return true;
}

// Undoes one successful LoadDriver. The m_HoldsDriver test makes a call after a failed load, or a
// second call, do nothing, so the use count drops once per holder.
void CifxL2::ReleaseDriver() {
  if (!m_HoldsDriver) return;
  m_HoldsDriver = false;
  Driver& d = TheDriver();
  std::lock_guard<std::mutex> lk(d.lock);
  // Every holder closes the handle it opened, not only the last one.
  const std::int32_t r = d.driverClose(m_Driver);
  char text[kErrorTextSize];
  if (r == 0) {
    Trace(trace::kLevelEvent, "Dev %d: xDriverClose( hDriver %X ) returned: CIFX_NO_ERROR",
          m_DevNr, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_Driver)));
  } else {
    Trace(trace::kLevelEvent, "Dev %d: xDriverClose( hDriver %X ) returned: %X (%s)", m_DevNr,
          static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_Driver)),
          static_cast<unsigned>(r), ErrorText(static_cast<std::uint32_t>(r), text, sizeof text));
  }
  m_Driver = nullptr;
  // Last step, since the close and its error text above still need the library.
  if (--d.useCount <= 0) d.Unload();
}

// --- parameters ---------------------------------------------------------------------

trl::Result CifxL2::SetParas(const void* list, std::int32_t length) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return params::TakeLayerParas(
      list, length, params::kParaIdCifxL2, 1, sizeof(CifxL2ParaEntry),
      [&](std::uint32_t) { return m_BoardState == kStateIdle; },
      [&](std::uint32_t, std::span<const std::uint8_t> entry) {
        std::memcpy(&m_Entry, entry.data(), sizeof m_Entry);
      });
}

bool CifxL2::NotificationOn() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  return m_Index->notificationOn;
}

std::uint32_t CifxL2::TimerPeriod() const {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  // CloseChannel clears the timer but not the period, so the timer has to be tested to report 0
  // after a disconnect.
  return m_Index->timer != 0 ? m_Index->timerPeriod : 0;
}

// --- connect and disconnect --------------------------------------------------------------

trl::Result CifxL2::Connect(std::int32_t index) {
  if (index != 0) return trl::TRL_ERR_BAD_PARAM;
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (!m_HoldsDriver) return trl::TRL_ERR_DRIVER_MISSING;
  // Already connected: the channel is shared, and the caller gets the same callback as for a first
  // connect.
  if (m_Connect[0] > 0) {
    CallBack(0, eConnectOK, nullptr, 0);
    return trl::TRL40_SUCCESS;
  }
  Driver& d = TheDriver();
  char text[kErrorTextSize];
  // The driver finds the board by name, so board number 0 becomes "cifX0" and 1 becomes "cifX1".
  std::snprintf(m_BoardName, sizeof m_BoardName, "cifX%u", static_cast<unsigned>(m_Entry.board));
  const auto drv = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_Driver));
  std::int32_t r = d.channelOpen(m_Driver, m_BoardName, m_Entry.channel, &m_Channel);
  // A lambda rather than a value, because channelOpen changes m_Channel and later traces need the
  // current one. Handles are cut to 32 bits for printing only.
  const auto ch = [this] { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_Channel)); };
  if (r != 0) {
    Trace(trace::kLevelEvent,
          "Dev %d: xChannelOpen( hDriver %X, %s, %d, &hChannel %X ) returned: %X (%s)", m_DevNr,
          drv, m_BoardName, static_cast<int>(m_Entry.channel), ch(), static_cast<unsigned>(r),
          ErrorText(static_cast<std::uint32_t>(r), text, sizeof text));
    m_Channel = nullptr;
    return trl::TRL_ERR_BOARD;
  }
  Trace(trace::kLevelEvent,
        "Dev %d: xChannelOpen( hDriver %X, %s, %d, &hChannel %X ) returned: CIFX_NO_ERROR",
        m_DevNr, drv, m_BoardName, static_cast<int>(m_Entry.channel), ch());
  std::uint8_t info[kChannelInfoSize] = {};
  trl::Result result = trl::TRL40_SUCCESS;
  r = d.channelInfo(m_Channel, kChannelInfoSize, info);
  if (r != 0) {
    Trace(trace::kLevelEvent, "Dev %d: xChannelInfo %X returned: %X (%s)", m_DevNr, ch(),
          static_cast<unsigned>(r), ErrorText(static_cast<std::uint32_t>(r), text, sizeof text));
    result = trl::TRL_ERR_BOARD;
  } else {
    char board[kBoardNameSize + 1] = {};
    std::memcpy(board, info + kBoardNameAt, kBoardNameSize);
    char firmware[kChannelInfoSize] = {};
    const std::size_t n =
        std::min<std::size_t>(info[kFirmwareLengthAt], kChannelInfoSize - kFirmwareAt);
    // The buffer is zeroed and n is at most 115 of its 164 bytes, so the text stays terminated.
    std::memcpy(firmware, info + kFirmwareAt, n);
    Trace(trace::kLevelEvent,
          "Dev %d: xChannelInfo %X returned: CIFX_NO_ERROR, BoardName: \"%s\", FirmwareName: \"%s\"",
          m_DevNr, ch(), board, firmware);
    if (!MasterFirmware(info)) result = trl::TRL40_ERROR_ADAPTER_NOT_FOUND;
  }
  // Reached with an open channel after a failed info call as well as after a firmware mismatch;
  // both give the channel back before returning.
  if (trl::Failed(result)) {
    r = d.channelClose(m_Channel);
    if (r == 0) {
      Trace(trace::kLevelEvent, "Dev %d: xChannelClose %X returned: CIFX_NO_ERROR", m_DevNr,
            ch());
    } else {
      Trace(trace::kLevelEvent, "Dev %d: xChannelClose %X returned: %X (%s)", m_DevNr, ch(),
            static_cast<unsigned>(r), ErrorText(static_cast<std::uint32_t>(r), text, sizeof text));
    }
    m_Channel = nullptr;
    return result;
  }
  // Packets left in the channel from before belong to no one: dropped.
  std::uint32_t recv = 0;
  std::uint32_t send = 0;
  if (d.mbxState(m_Channel, &recv, &send) == 0) {
    Trace(trace::kLevelDetail,
          "Dev %d: xChannelGetMBXState( hChannel %X, &Recv %d, &Send %d ) for Init returned: CIFX_NO_ERROR",
          m_DevNr, ch(), static_cast<int>(recv), static_cast<int>(send));
    // Stops at the count the mailbox reported or at 16 * 64 = 1024 packets, whichever is lower, so
    // that a wrong count cannot hold Connect, and with it the device lock, for long.
    for (std::uint32_t i = 0; i < recv && i < kRingSlots * 64; ++i)
      d.getPacket(m_Channel, kPacketSize, m_Index->receive.data(), 0);
  }
  IndexState& st = *m_Index;
  // A packet that arrives between the drain and this call is still found if it raises no
  // notification, because the timer poll also looks into the mailbox.
  r = d.registerNotification(m_Channel, kNotifyRxFull, &Notify, this);
  if (r == 0) {
    Trace(trace::kLevelEvent,
          "Dev %d: xChannelRegisterNotification( hChannel %X, CIFX_NOTIFY_RX_MBX_FULL, Func, User ) returned: CIFX_NO_ERROR",
          m_DevNr, ch());
    // With the notification the timer is only a backstop: ticks come every 10 ms and the worker
    // polls on the fifth, so about every 50 ms.
    st.notificationOn = true;
    st.timerPeriod = kTimerMs;
    st.timer = platform::StartPeriodicSet(st.timerEvent, kTimerMs, kTimerMs);
  } else {
    Trace(trace::kLevelEvent,
          "Dev %d: xChannelRegisterNotification( hChannel%X, CIFX_NOTIFY_RX_MBX_FULL, Func, User ) returned: %X (%s)",
          m_DevNr, ch(), static_cast<unsigned>(r),
          ErrorText(static_cast<std::uint32_t>(r), text, sizeof text));
    // A refused registration does not fail the connect. The worker then depends on the timer,
    // which ticks every 1 ms and polls at each tick.
    st.notificationOn = false;
    st.timerPeriod = kFallbackMs;
    st.timer = platform::StartPeriodicSet(st.timerEvent, kFallbackMs, 0);
  }
  CallBack(0, eConnectOK, nullptr, 0);
  return trl::TRL40_SUCCESS;
}

// Called under the device lock with a channel open. The caller must stop the returned timer after
// letting go of the lock.
platform::TimerId CifxL2::CloseChannel() {
  Driver& d = TheDriver();
  IndexState& st = *m_Index;
  char text[kErrorTextSize];
  const auto ch = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_Channel));
  m_BoardState = kStateIdle;
  // What waited for the channel is not handed to a channel opened anew.
  st.read = 0;
  st.write = 0;
  m_Queued.store(0);
  const platform::TimerId timer = st.timer;
  st.timer = 0;
  if (st.notificationOn) {
    // The driver calls the routine no more once this returns.
    const std::int32_t r = d.unregisterNotification(m_Channel, kNotifyRxFull);
    if (r == 0) {
      Trace(trace::kLevelEvent,
            "Dev %d: xChannelUnregisterNotification( hChannel %X, CIFX_NOTIFY_RX_MBX_FULL ) returned: CIFX_NO_ERROR",
            m_DevNr, ch);
    } else {
      Trace(trace::kLevelEvent,
            "Dev %d: xChannelUnregisterNotification( hChannel %X, CIFX_NOTIFY_RX_MBX_FULL ) returned: %X (%s)",
            m_DevNr, ch, static_cast<unsigned>(r),
            ErrorText(static_cast<std::uint32_t>(r), text, sizeof text));
    }
    st.notificationOn = false;
  }
  const std::int32_t r = d.channelClose(m_Channel);
  if (r == 0) {
    Trace(trace::kLevelEvent, "Dev %d: xChannelClose( hChannel %X ) returned: CIFX_NO_ERROR",
          m_DevNr, ch);
  } else {
    Trace(trace::kLevelEvent, "Dev %d: xChannelClose( hChannel %X ) returned: %X (%s)", m_DevNr,
          ch, static_cast<unsigned>(r), ErrorText(static_cast<std::uint32_t>(r), text, sizeof text));
  }
  // Receive compares its own copy of the handle with this one, so a pass still under way on the
  // worker stops at its next check.
  m_Channel = nullptr;
  return timer;
}

// Connections are counted: with two of them the first call goes from 2 to 1 and leaves the channel
// open, and the second goes to 0 and closes it. A call with none open returns TRL_ERR_BAD_PARAM.
trl::Result CifxL2::Disconnect(std::int32_t index) {
  if (index != 0) return trl::TRL_ERR_BAD_PARAM;
  platform::TimerId timer = 0;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    if (m_Connect[0] <= 0) return trl::TRL_ERR_BAD_PARAM;
    if (--m_Connect[0] > 0) return trl::TRL40_SUCCESS;
    timer = CloseChannel();
  }
  // The timer's thread takes no lock of ours: it ends outside this call's lock.
  platform::StopPeriodicPulse(timer);
  return trl::TRL40_SUCCESS;
}

// Holds the device lock for the whole reset, given a timeout of 10000 ms, so other calls on the
// device wait that long at worst. A failed reset is traced but still returns success, as does a
// call with no channel open.
trl::Result CifxL2::ResetChannel() {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  if (m_Channel == nullptr) return trl::TRL40_SUCCESS;
  // The worker tests this flag before it takes the device lock, so it drops its wakes during a
  // reset instead of blocking on the lock.
  m_ResetRunning.store(true);
  const std::int32_t r = TheDriver().channelReset(m_Channel, kResetMode, kResetTimeoutMs);
  const auto ch = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_Channel));
  if (r == 0) {
    Trace(trace::kLevelEvent, "Dev %d: xChannelReset %X returned: CIFX_NO_ERROR", m_DevNr, ch);
  } else {
    char text[kErrorTextSize];
    Trace(trace::kLevelEvent, "Dev %d: xChannelReset %X returned: %X (%s)", m_DevNr, ch,
          static_cast<unsigned>(r), ErrorText(static_cast<std::uint32_t>(r), text, sizeof text));
  }
  m_ResetRunning.store(false);
  // What was queued meanwhile goes out now.
  if (m_Queued.load() > 0) platform::SignalEvent(m_Index->sendEvent);
  return trl::TRL40_SUCCESS;
}

// --- sending ---------------------------------------------------------------------------

trl::Result CifxL2::Send(std::int32_t index, const void* data, std::int32_t length,
                         std::int32_t) {
  const std::int64_t total = SlotLength(index, data, length, kPacketSize, "CifxL2");
  if (total < 0) return trl::TRL_ERR_BAD_PARAM;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    IndexState& st = *m_Index;
    // The positions are equal both when the ring is empty and when it is full, so the count
    // decides.
    if (m_Queued.load() >= kRingSlots) {
      Trace(trace::kLevelEvent, "Dev %d: CifxL2::Send not enough Outbuffs", m_DevNr);
      return trl::TRL40_ERROR_NO_RESOURCES;
    }
    CopyToSlot(data, length, total, st.ring[static_cast<std::size_t>(st.write)].data());
    st.lengths[static_cast<std::size_t>(st.write)] = static_cast<std::uint32_t>(total);
    // Wraps from slot 15 back to slot 0.
    st.write = (st.write + 1) % kRingSlots;
    // Atomic because OnNotification and Queued read the count without the device lock.
    m_Queued.fetch_add(1);
  }
  // Signalled after the lock is released, so the worker does not wake just to wait for it.
  platform::SignalEvent(m_Index->sendEvent);
  return trl::TRL40_SUCCESS;
}

// --- events ----------------------------------------------------------------------------

void CifxL2::OnNotification(std::uint32_t notification) {
  if (notification == kNotifyRxFull) {
    platform::SignalEvent(m_Index->receiveEvent);
  } else if (notification == kNotifyTxEmpty && m_Queued.load() > 0) {
    platform::SignalEvent(m_Index->sendEvent);
  }
}

// --- the worker thread -------------------------------------------------------------------

void CifxL2::TracePacket(const std::uint8_t* p, std::uint32_t length, bool in) const {
  if (!Tracing(kLevelPacket)) return;
  if (length < kHeaderSize) return;
  std::uint32_t w[8];
  for (std::size_t i = 0; i < 8; ++i) w[i] = bytes::LoadLE32(p + 4 * i);
  Trace(kLevelPacket,
        "ulDest: %X, ulSrc: %X, ulDestId: %X, ulSrcId: %X, ulLen: %d, ulID: %d ulState: %X ulCmd: %d (%s)",
        w[0], w[1], w[2], w[3], static_cast<int>(w[4]), static_cast<int>(w[5]), w[6],
        static_cast<int>(w[7]), CommandName(w[7]));
  // The packet's own length field is not relied on: the dump is cut to the bytes present, so a
  // 50-byte packet shows at most 10 bytes after its 40-byte header.
  const std::uint32_t n = std::min<std::uint32_t>(w[4], length - kHeaderSize);
  if (n != 0)
    Dump(kLevelPacket, in ? "L2 In" : "L2 Out", p + kHeaderSize, static_cast<std::int32_t>(n));
}

// Reads the record afresh to show the four flag words at 148, 152, 156 and 160. The caller holds
// the device lock and has checked that the channel is still open.
void CifxL2::TraceFlags(void* chan) {
  Driver& d = TheDriver();
  const auto ch = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(chan));
  Trace(trace::kLevelDetail, "Dev %d: calling xChannelInfo( hChannel %X )", m_DevNr, ch);
  std::uint8_t info[kChannelInfoSize] = {};
  const std::int32_t r = d.channelInfo(chan, kChannelInfoSize, info);
  if (r != 0) {
    char text[kErrorTextSize];
    Trace(trace::kLevelDetail, "Dev %d: calling xChannelInfo( hChannel %X ) returned: %X (%s)",
          m_DevNr, ch, static_cast<unsigned>(r),
          ErrorText(static_cast<std::uint32_t>(r), text, sizeof text));
    return;
  }
  Trace(trace::kLevelDetail,
        "   Actual netX Flags        : 0x%08X\n   Actual host Flags         : 0x%08X\n   Host COS Flags          : 0x%08X\n   Device COS Flags      : 0x%08X\n",
        bytes::LoadLE32(info + kFlagsAt), bytes::LoadLE32(info + kFlagsAt + 4),
        bytes::LoadLE32(info + kFlagsAt + 8), bytes::LoadLE32(info + kFlagsAt + 12));
}

// Fetches packets one at a time and asks for the mailbox state again after each. The device lock
// is held for each driver call but not during CallBack, which is why the handle is compared again
// every time the lock is retaken.
void CifxL2::Receive(void* chan) {
  Driver& d = TheDriver();
  IndexState& st = *m_Index;
  char text[kErrorTextSize];
  const auto ch = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(chan));
  // Every call on the channel runs under the device lock while it is still
  // the open one: a caller (or the layer above, on this thread while a
  // packet goes up) may have closed it.
  const auto state = [&](std::int32_t& result) {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    if (m_Channel != chan) return false;
    result = d.mbxState(chan, &st.receiveCount, &st.sendCount);
    return true;
  };
  std::int32_t r = 0;
  if (!state(r)) return;
  if (r != 0) {
    Trace(trace::kLevelDetail, "Dev %d: xChannelGetMBXState( hChannel %X ) for Get returned: %X (%s)",
          m_DevNr, ch, static_cast<unsigned>(r),
          ErrorText(static_cast<std::uint32_t>(r), text, sizeof text));
    return;
  }
  for (std::int32_t pass = 0; pass < kMaxPassesPerWake && st.receiveCount > 0; ++pass) {
    Trace(trace::kLevelDetail,
          "Dev %d: xChannelGetMBXState( hChannel %X, &Recv %d, &Send %d ) for Get returned: CIFX_NO_ERROR",
          m_DevNr, ch, static_cast<int>(st.receiveCount), static_cast<int>(st.sendCount));
    {
      base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
      // The channel may have been closed by a caller meanwhile.
      if (m_Channel != chan) return;
      r = d.getPacket(chan, kPacketSize, st.receive.data(), 1);
    }
    if (r != 0) {
      Trace(trace::kLevelDetail, "Dev %d: xChannelGetPacket( hChannel %X ) returned: %X (%s)",
            m_DevNr, ch, static_cast<unsigned>(r),
            ErrorText(static_cast<std::uint32_t>(r), text, sizeof text));
      // This code is not reported upward; the flags are traced instead. Other failures go up as
      // eReadError. Either way the pass ends, and a later event or timer poll tries again.
      if (static_cast<std::uint32_t>(r) == kNoPacket) {
        base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
        if (m_Channel == chan) TraceFlags(chan);
      } else {
        CallBack(0, eReadError, nullptr, 0);
      }
      return;
    }
    const std::uint32_t len = bytes::LoadLE32(st.receive.data() + kLenAt);
    // A length beyond the buffer is a broken packet, never handed up.
    if (len > kPacketSize - kHeaderSize) {
      Trace(trace::kLevelEvent, "Dev %d: xChannelGetPacket( hChannel %X ) gave ulLen %u", m_DevNr,
            ch, len);
      CallBack(0, eReadError, nullptr, 0);
      return;
    }
    st.receiveLength = len + kHeaderSize;
    Trace(trace::kLevelDetail, "Dev %d: xChannelGetPacket( hChannel %X ) returned: CIFX_NO_ERROR",
          m_DevNr, ch);
    TracePacket(st.receive.data(), st.receiveLength, true);
    CallBack(0, eReadOK, st.receive.data(), static_cast<std::int32_t>(st.receiveLength));
    // The layer above may have disconnected during the callback; the pass then ends without
    // touching the old handle.
    if (!state(r)) return;
    if (r != 0) {
      Trace(trace::kLevelDetail, "Dev %d: xChannelGetMBXState( hChannel %X ) for Get returned: %X (%s)",
            m_DevNr, ch, static_cast<unsigned>(r),
            ErrorText(static_cast<std::uint32_t>(r), text, sizeof text));
      return;
    }
  }
}

// Sends queued packets in order until the ring is empty, the mailbox is full or a call fails. It
// runs on the worker under the device lock, which keeps Send and CloseChannel away from the ring
// meanwhile.
void CifxL2::HandOver() {
  Driver& d = TheDriver();
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
  IndexState& st = *m_Index;
  char text[kErrorTextSize];
  while (m_Queued.load() > 0 && m_Channel != nullptr) {
    const auto ch = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_Channel));
    std::int32_t r = d.mbxState(m_Channel, &st.receiveCount, &st.sendCount);
    if (r != 0) {
      Trace(trace::kLevelDetail, "Dev %d: xChannelGetMBXState( hChannel %X ) for Put returned: %X (%s)",
            m_DevNr, ch, static_cast<unsigned>(r),
            ErrorText(static_cast<std::uint32_t>(r), text, sizeof text));
      return;
    }
    Trace(trace::kLevelDetail,
          "Dev %d: xChannelGetMBXState( hChannel %X, &Recv %d, &Send %d ) for Put returned: CIFX_NO_ERROR with %d Msgs pending",
          m_DevNr, ch, static_cast<int>(st.receiveCount), static_cast<int>(st.sendCount),
          static_cast<int>(m_Queued.load()));
    // No room in the mailbox: the packets stay queued, and the next send event or timer poll tries
    // again.
    if (st.sendCount == 0) return;
    const auto at = static_cast<std::size_t>(st.read);
    std::uint8_t* slot = st.ring[at].data();
    const std::uint32_t length = st.lengths[at];
    // May wait up to 500 ms with the device lock held. The slot is given up only after success, so
    // a failed packet stays at the head and keeps its place.
    r = d.putPacket(m_Channel, slot, kPutTimeoutMs);
    if (r != 0) {
      Trace(trace::kLevelDetail, "Dev %d: xChannelPutPacket( hChannel %X ) returned: %X (%s)",
            m_DevNr, ch, static_cast<unsigned>(r),
            ErrorText(static_cast<std::uint32_t>(r), text, sizeof text));
      Trace(trace::kLevelEvent, "Dev %d: CifxL2::Send PutPacket not successfull, error %08X",
            m_DevNr, static_cast<unsigned>(r));
      TracePacket(slot, length, false);
      // Asks for another try through the timer path. Without the notification that wake retries at
      // once; with it, the wake counts as one of the five ticks before a poll.
      platform::SignalEvent(st.timerEvent);
      return;
    }
    // Position and count move before the callback, so the ring is already consistent when the
    // layer above gets control.
    st.read = (st.read + 1) % kRingSlots;
    m_Queued.fetch_sub(1);
    Trace(trace::kLevelDetail, "Dev %d: xChannelPutPacket( hChannel %X ) returned: CIFX_NO_ERROR",
          m_DevNr, ch);
    TracePacket(slot, length, false);
    CallBack(0, eWriteOK, slot, static_cast<std::int32_t>(length));
  }
}

// The worker's loop: empty the mail, wait for an event, then serve the channel. It ends on
// TRL_QUIT, on a failed wait, or at the start if the device does not open or the driver is
// missing.
std::uint32_t CifxL2::ThreadFunc() {
  if (!base::WaitForDeviceOpen(static_cast<std::uint32_t>(m_DevNr))) return 0;
  {
    base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
    if (!m_HoldsDriver) return 0;
  }
  IndexState& st = *m_Index;
  // The order matters: the index reported by the wait is compared with 0 for mail, 1 for the
  // timer, 2 for receive, and 3 for send.
  const platform::EventHandle events[] = {m_MailEvent, st.timerEvent, st.receiveEvent,
                                          st.sendEvent};
  std::int32_t ticks = 0;
  for (;;) {
    TRLMESSAGE m{};
    // Reads until no message is left, since one mail wake may stand for several messages. Only
    // TRL_QUIT has a meaning here; others are dropped.
    while (Get(m, 0)) {
      if (m.type == TRL_QUIT) return 0;
    }
    std::size_t which = 0;
    if (platform::WaitAnyEvent(events, platform::kWaitForever, &which) !=
        platform::WaitResult::kSignalled)
      return 0;
    // Mail is handled at the top of the loop. A receive event dropped during a reset is made up
    // for by the timer poll, and a send event by the signal at the end of ResetChannel.
    if (which == 0 || m_ResetRunning.load()) continue;
    void* chan;
    bool notify;
    {
      base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
      // Copied under the lock and used after it is released; Receive checks the copy against
      // m_Channel before each driver call.
      chan = m_Channel;
      notify = st.notificationOn;
    }
    if (chan == nullptr) continue;
    if (which == 1) {
      // With the notification on, four ticks pass unused and the fifth polls. A receive event sets
      // the count back to 0, so the poll comes only after five ticks without one.
      if (notify && ++ticks < kTicksPerPoll) continue;
      ticks = 0;
      Receive(chan);
      // Retries packets that an earlier pass left queued because the mailbox was full or the put
      // failed.
      HandOver();
    } else if (which == 2) {
      ticks = 0;
      Receive(chan);
    } else {
      HandOver();
    }
  }
}

}  // namespace comm
