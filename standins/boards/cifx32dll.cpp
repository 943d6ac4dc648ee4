// Stand-in for the cifX board driver library "CIFX32DLL": the fourteen
// entries the cifX layer resolves, simulating a driver with its handles and
// one channel per board name and channel number. A channel holds the packets
// of the PROFIBUS data-link task for the host (confirmations, request + 1,
// and 272 indications), counts its mailboxes, answers 0x800C0019 when it has
// none, and calls the registered notification from a thread of its own. The
// data-link task runs on a simulated bus. Steered by the scenario named by
// $CIFX32DLL_SCENARIO (standins/boards/board_scenario.h).
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/export.h"
#include "standins/boards/board_scenario.h"
#include "standins/plc/slave_poller.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Handle = void*;
using NotifyFn = void(PLATFORM_STDCALL*)(std::uint32_t, std::uint32_t, void*, void*);

constexpr char kScenarioVariable[] = "CIFX32DLL_SCENARIO";
constexpr std::int32_t kOk = 0;
constexpr std::uint32_t kErrNoPacket = 0x800C0019;
constexpr std::uint32_t kErrHandle = 0x800A0001;
constexpr std::uint32_t kErrParameter = 0x800A0002;
constexpr std::uint32_t kErrBusy = 0x800C0010;
constexpr std::uint32_t kErrDeviceLost = 0x800A0003;
constexpr std::size_t kHead = 40;
constexpr std::uint32_t kMailboxSlots = 16;
constexpr std::uint32_t kNotifyRxFull = 1;
constexpr std::uint32_t kNotifyTxEmpty = 2;

// Confirmation states the layer tells apart.
constexpr std::uint32_t kNoResource = 0xC0060081;
constexpr std::uint32_t kNoSap = 0xC0060082;
constexpr std::uint32_t kNoReplyData = 0xC0060083;
constexpr std::uint32_t kNoStation = 0xC0060088;

std::uint32_t Load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Store32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Channel {
  bool open = false;
  std::deque<Bytes> host;
  std::deque<Bytes> held;  // confirmations a lying board gives late
  std::deque<Bytes> heldReleases;  // SAP deactivation confirmations held (hold_sap_releases)
  boardsim::SlowBus slowBus;  // write_confirm_delay_ms: data packets on their way
  int refusePuts = 0;
  int puts = 0;
  int sending = 0;  // packets in the send mailbox
  bool lost = false;  // the board went: every fetch fails
  std::unique_ptr<plc::SimBus> bus;
  plc::SlavePoller slaves;  // the data-link task polls passive and PPI stations for the PC
  NotifyFn notify = nullptr;
  void* user = nullptr;
};

// The notifier thread and what ends it: its own, so that a thread that
// outlives a stop (its routine held it) never takes a later one's.
struct Notifier {
  std::thread thread;
  bool stop = false;
  bool done = false;  // it touches the driver's state no more
};

struct Driver {
  std::mutex lock;
  // Held while the notification routine runs: unregistering waits for it.
  std::mutex notifyLock;
  std::condition_variable wake;
  std::condition_variable notifierEnded;
  boardsim::Scenario scenario;
  std::uintptr_t nextDriver = 0x100;
  int driversOpen = 0;
  // Open channels; a closed one is freed, so that a stale handle finds
  // nothing (or, as with a real driver, whatever came to live there).
  std::vector<std::unique_ptr<Channel>> channels;
  std::shared_ptr<Notifier> notifier;  // running from the first kick to the last driver close
  int notifiersRunning = 0;  // that one, and any a stop left in a routine
  bool pending = false;
};

// The notifier leaves its wait at once when told to stop; only a routine of
// the caller's that does not return keeps it longer than this.
constexpr std::chrono::seconds kNotifierBound{5};

// The driver's state. It goes at unload only after the notifier has ended
// (a caller may end with a channel open, the notifier still running).
Driver* const g_driver = new Driver;

Driver& D() { return *g_driver; }

void Log(const std::string& line) { boardsim::LogCall(D().scenario, line); }

Channel* Find(Handle h) {
  for (auto& c : D().channels)
    if (c.get() == h) return c.get();
  return nullptr;
}

// The open channel of a handle; a handle of none is logged as stale.
Channel* Live(Handle h, const char* entry) {
  Channel* c = Find(h);
  if (c != nullptr && c->open) return c;
  Log(std::string("stale handle ") + entry);
  return nullptr;
}

// The notifier calls the routines of channels that hold packets, outside the
// driver lock, as a driver's own thread would.
void NotifierLoop(const std::shared_ptr<Notifier>& self) {
  Driver& d = D();
  std::unique_lock<std::mutex> lk(d.lock);
  for (;;) {
    d.wake.wait(lk, [&] { return self->stop || d.pending; });
    if (self->stop) {
      self->done = true;
      --d.notifiersRunning;
      d.notifierEnded.notify_all();
      return;
    }
    d.pending = false;
    // The send mailboxes empty; their channels hear of it (2) as well as
    // of packets waiting for the host (1).
    std::vector<std::pair<Handle, std::uint32_t>> due;
    for (auto& c : d.channels) {
      if (!c->open) continue;
      if (c->sending > 0) {
        c->sending = 0;
        if (c->notify != nullptr) due.emplace_back(c.get(), kNotifyTxEmpty);
      }
      if (c->notify != nullptr && (c->lost || !c->host.empty()))
        due.emplace_back(c.get(), kNotifyRxFull);
    }
    lk.unlock();
    {
      std::lock_guard<std::mutex> nl(d.notifyLock);
      for (const auto& [h, notification] : due) {
        NotifyFn fn = nullptr;
        void* user = nullptr;
        {
          // The channel may have been closed and freed meanwhile.
          std::lock_guard<std::mutex> l2(d.lock);
          if (Channel* c = Find(h); c != nullptr && c->open) {
            fn = c->notify;
            user = c->user;
          }
        }
        if (fn != nullptr) fn(notification, 0, nullptr, user);
      }
    }
    lk.lock();
  }
}

// Ends the notifier thread, waiting at most kNotifierBound; called without
// the driver lock. True when it has ended (or none ran); a thread still in
// a routine then is left to end on its own, on state that stays. With join
// false the thread is not waited for past its last touch of the state.
bool StopNotifier(bool join) {
  Driver& d = D();
  std::unique_lock<std::mutex> lk(d.lock);
  const std::shared_ptr<Notifier> n = std::move(d.notifier);
  if (!n) return true;
  n->stop = true;
  d.wake.notify_all();
  const bool ended = d.notifierEnded.wait_for(lk, kNotifierBound, [&] { return n->done; });
  lk.unlock();
  if (ended && join) {
    n->thread.join();
  } else {
    n->thread.detach();
  }
  return ended;
}

void Kick() {
  Driver& d = D();
  d.pending = true;
  if (!d.notifier) {
    d.notifier = std::make_shared<Notifier>();
    d.notifier->thread = std::thread(NotifierLoop, d.notifier);
    ++d.notifiersRunning;
  }
  d.wake.notify_all();
}

#ifdef _WIN32
bool g_processEnds = false;
#endif

// At unload the notifier ends before the driver's state goes; while a
// routine of the caller's still holds a notifier, or a channel is still
// open, the state stays (the process's end takes it). When a Windows process ends, the system has ended
// every other thread already: nothing is left to do. An unload there holds
// the loader lock, which a thread's end waits for: the notifier is not
// joined, only seen past its last touch of the state.
struct Unload {
  ~Unload() {
#ifdef _WIN32
    if (g_processEnds) return;
    const bool join = false;
#else
    const bool join = true;
#endif
    if (!StopNotifier(join)) return;
    {
      std::lock_guard<std::mutex> lk(g_driver->lock);
      if (g_driver->notifiersRunning > 0) return;
      // A caller that ends with a channel open may still poll it from its
      // own thread while the process ends: the state stays.
      for (const auto& c : g_driver->channels) {
        if (c->open) return;
      }
    }
    delete g_driver;
  }
} g_unload;

Bytes Packet(const std::uint8_t* rq, std::uint32_t cmd, std::uint32_t state, const Bytes& data) {
  Bytes p(kHead + data.size(), 0);
  Store32(p.data() + 0, rq != nullptr ? Load32(rq + 4) : 0);   // ulDest: the sender
  Store32(p.data() + 4, 0x20);                                 // ulSrc
  Store32(p.data() + 16, static_cast<std::uint32_t>(data.size()));
  Store32(p.data() + 20, rq != nullptr ? Load32(rq + 20) : 0);  // ulID
  Store32(p.data() + 24, state);
  Store32(p.data() + 28, cmd);
  std::copy(data.begin(), data.end(), p.begin() + kHead);
  return p;
}

std::uint32_t DataState(std::uint8_t fdlStatus, bool withData) {
  if (withData) return 0;
  switch (fdlStatus) {
    case plc::fdl::kNoResource: return kNoResource;
    case plc::fdl::kNoSap: return kNoSap;
    case plc::fdl::kNoStation:
    case plc::fdl::kNotInRing: return kNoStation;
    default: return kNoReplyData;
  }
}

std::uint8_t StationCode(std::uint8_t status) {
  switch (status) {
    case plc::kLifePassive: return 1;
    case plc::kLifeReady: return 2;
    case plc::kLifeActive: return 3;
    default: return 0;
  }
}

// What stations sent on their own and what the polled ones answered, as
// 272 indications for the host.
void Indications(Channel& c) {
  if (!c.bus) return;
  const std::uint8_t own = D().scenario.own;
  std::vector<plc::Telegram> all = c.slaves.Poll(*c.bus, own);
  for (plc::Telegram& t : c.bus->TakeIndications(own)) all.push_back(std::move(t));
  for (const plc::Telegram& t : all) {
    Bytes d(8, 0);
    d[2] = t.dsap;
    d[3] = static_cast<std::uint8_t>(t.source | 0x80);  // bit 7 means nothing to the PC
    d[4] = t.ssap;
    d.insert(d.end(), t.data.begin(), t.data.end());
    c.host.push_back(Packet(nullptr, 272, 0, d));
  }
}

// A confirmation for the host, as the scenario's lies have it: twice, after
// a later one, or followed by confirmations of requests never made (a SAP
// activation and a data confirmation under an ulID not in use).
void Confirm(Channel& c, Bytes packet) {
  const boardsim::Scenario& sc = D().scenario;
  if (sc.lieUnasked) {
    if (Load32(packet.data() + 28) == 271) {
      Bytes data = packet;
      Store32(data.data() + 20, Load32(packet.data() + 20) ^ 0x80000000u);
      c.host.push_back(std::move(data));
    }
    c.host.push_back(Packet(nullptr, 289, 0, {0x3F}));
  }
  const int copies = sc.lieRepeat ? 2 : 1;
  for (int i = 0; i < copies; ++i) {
    if (sc.lieLate && c.held.empty()) {
      c.held.push_back(packet);
      continue;
    }
    c.host.push_back(packet);
    if (sc.lieLate) {
      c.host.push_back(std::move(c.held.front()));
      c.held.pop_front();
    }
  }
}

// The SAP deactivation confirmations held (hold_sap_releases), once their file
// exists.
void GiveHeldReleases(Channel& c) {
  if (c.heldReleases.empty() || !boardsim::ReleaseDue(D().scenario)) return;
  for (Bytes& held : c.heldReleases) Confirm(c, std::move(held));
  c.heldReleases.clear();
}

// A data packet's telegram to its station, and its confirmation.
void ServeData(Channel& c, const std::uint8_t* p, std::size_t length) {
  const std::uint32_t cmd = Load32(p + 28);
  const std::uint8_t* data = p + kHead;
  const std::size_t n = length - kHead;
  plc::Telegram t;
  t.destination = data[1];
  t.dsap = data[2];
  t.ssap = data[3];
  t.source = D().scenario.own;
  t.data.assign(data + 8, data + n);
  const plc::Reply r = c.bus->Request(t);
  c.slaves.Note(*c.bus, t, r);
  Bytes d(data, data + 8);
  d.insert(d.end(), r.data.begin(), r.data.end());
  Confirm(c, Packet(p, cmd + 1, DataState(r.status, !r.data.empty()), d));
}

// The data packets whose time on the slow bus is over.
void ServeDataDue(Channel& c) {
  for (const Bytes& p : c.slowBus.TakeDue()) ServeData(c, p.data(), p.size());
}

void Serve(Channel& c, const std::uint8_t* p, std::size_t length) {
  const std::uint32_t cmd = Load32(p + 28);
  const std::uint8_t* data = p + kHead;
  const std::size_t n = length - kHead;
  const boardsim::Scenario& sc = D().scenario;
  switch (cmd) {
    case 258:
    case 260:
      c.host.push_back(Packet(p, cmd + 1, 0, {}));
      return;
    case 294:
      c.host.push_back(Packet(p, cmd + 1, static_cast<std::uint32_t>(sc.writeError), {}));
      return;
    case 288:
    case 296:
      if (n < 1) break;
      if (cmd == 296) Log("SAP deactivated " + std::to_string(data[0]));
      if (cmd == 296 && !boardsim::ReleaseDue(sc)) {
        c.heldReleases.push_back(Packet(p, cmd + 1, 0, {data[0]}));
        return;
      }
      Confirm(c, Packet(p, cmd + 1, cmd == 288 ? static_cast<std::uint32_t>(sc.sapStatus) : 0,
                        {data[0]}));
      return;
    case 304: {
      Bytes d;
      for (std::uint8_t s : c.bus->LifeList()) d.push_back(StationCode(s));
      c.host.push_back(Packet(p, cmd + 1, 0, d));
      return;
    }
    case 270: {
      if (n < 8) break;
      if (sc.writeConfirmDelayMs > 0) {
        c.slowBus.Put(Bytes(p, p + length), sc.writeConfirmDelayMs);
        return;
      }
      ServeData(c, p, length);
      return;
    }
    default:
      break;
  }
  c.host.push_back(Packet(p, cmd + 1, kErrParameter, {}));
}

}  // namespace

#ifdef _WIN32
// Called by the C runtime's entry before it runs the destructors of statics.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH) g_processEnds = reserved != nullptr;
  return TRUE;
}
#endif

#define CIFX_API(ret) PLATFORM_EXTERN_C PLATFORM_EXPORT ret PLATFORM_STDCALL

CIFX_API(std::int32_t) xDriverOpen(Handle* driver) {
  std::lock_guard<std::mutex> lk(D().lock);
  D().scenario = boardsim::LoadScenario(kScenarioVariable);
  if (driver == nullptr) return static_cast<std::int32_t>(kErrParameter);
  Log("xDriverOpen");
  if (D().scenario.openDriver != 0) return D().scenario.openDriver;
  *driver = reinterpret_cast<Handle>(D().nextDriver++);
  ++D().driversOpen;
  return kOk;
}

CIFX_API(std::int32_t) xDriverClose(Handle driver) {
  bool last;
  {
    std::lock_guard<std::mutex> lk(D().lock);
    Log("xDriverClose " + std::to_string(reinterpret_cast<std::uintptr_t>(driver)));
    if (driver == nullptr || D().driversOpen == 0) return static_cast<std::int32_t>(kErrHandle);
    last = --D().driversOpen == 0;
  }
  if (last) StopNotifier(true);
  return kOk;
}

CIFX_API(std::int32_t) xDriverGetErrorDescription(std::int32_t error, char* text,
                                                   std::uint32_t size) {
  if (text == nullptr || size == 0) return static_cast<std::int32_t>(kErrParameter);
  const char* t = static_cast<std::uint32_t>(error) == kErrNoPacket ? "No packet available"
                                                                    : "Stand-in error";
  std::snprintf(text, size, "%s", t);
  return kOk;
}

CIFX_API(std::int32_t) xChannelOpen(Handle, char* board, std::uint32_t channel, Handle* out) {
  std::lock_guard<std::mutex> lk(D().lock);
  D().scenario = boardsim::LoadScenario(kScenarioVariable);
  const boardsim::Scenario& sc = D().scenario;
  Log(std::string("xChannelOpen ") + (board != nullptr ? board : "?") + " " +
      std::to_string(channel));
  if (out == nullptr) return static_cast<std::int32_t>(kErrParameter);
  if (sc.channelOpen != 0) return sc.channelOpen;
  auto c = std::make_unique<Channel>();
  c->open = true;
  c->refusePuts = sc.refusePuts;
  c->bus = boardsim::MakeBus(sc);
  // Packets left from before the PC opened the channel.
  for (int i = 0; i < sc.stalePackets; ++i) c->host.push_back(Packet(nullptr, 272, 0, Bytes(8, 0)));
  *out = c.get();
  D().channels.push_back(std::move(c));
  return kOk;
}

CIFX_API(std::int32_t) xChannelClose(Handle h) {
  std::lock_guard<std::mutex> lk(D().lock);
  Log("xChannelClose");
  if (Live(h, "xChannelClose") == nullptr) return static_cast<std::int32_t>(kErrHandle);
  auto& all = D().channels;
  all.erase(std::remove_if(all.begin(), all.end(), [h](const auto& c) { return c.get() == h; }),
            all.end());
  return kOk;
}

CIFX_API(std::int32_t) xChannelInfo(Handle h, std::uint32_t size, void* info) {
  std::lock_guard<std::mutex> lk(D().lock);
  const boardsim::Scenario& sc = D().scenario;
  Channel* c = Live(h, "xChannelInfo");
  if (c == nullptr || info == nullptr) return static_cast<std::int32_t>(kErrHandle);
  if (sc.channelInfo != 0) return sc.channelInfo;
  if (size < 164) return static_cast<std::int32_t>(kErrParameter);
  auto* out = static_cast<std::uint8_t*>(info);
  std::memset(out, 0, size);
  std::memcpy(out, "cifX0", 5);
  const std::size_t n = std::min<std::size_t>(sc.channelFirmware.size(), 63);
  out[48] = static_cast<std::uint8_t>(sc.firmwareLength >= 0 ? sc.firmwareLength : static_cast<int>(n));
  std::memcpy(out + 49, sc.channelFirmware.data(), n);
  return kOk;
}

CIFX_API(std::int32_t) xChannelReset(Handle h, std::uint32_t mode, std::uint32_t timeout) {
  std::lock_guard<std::mutex> lk(D().lock);
  Log("xChannelReset " + std::to_string(mode) + " " + std::to_string(timeout));
  Channel* c = Live(h, "xChannelReset");
  if (c == nullptr) return static_cast<std::int32_t>(kErrHandle);
  c->host.clear();
  c->held.clear();
  c->slaves.Clear();
  return kOk;
}

CIFX_API(std::int32_t) xChannelGetMBXState(Handle h, std::uint32_t* recv, std::uint32_t* send) {
  std::lock_guard<std::mutex> lk(D().lock);
  Channel* c = Live(h, "xChannelGetMBXState");
  if (c == nullptr || recv == nullptr || send == nullptr)
    return static_cast<std::int32_t>(kErrHandle);
  Indications(*c);
  GiveHeldReleases(*c);
  const std::size_t waiting = c->host.size();
  ServeDataDue(*c);
  if (c->host.size() > waiting && c->notify != nullptr) Kick();
  // A late confirmation comes once nothing else waits.
  if (c->host.empty() && !c->held.empty()) {
    c->host.push_back(std::move(c->held.front()));
    c->held.pop_front();
    if (c->notify != nullptr) Kick();
  }
  *recv = c->lost ? 1 : static_cast<std::uint32_t>(c->host.size());
  const int slots = D().scenario.sendSlots;
  *send = slots > 0 ? static_cast<std::uint32_t>(std::max(0, slots - c->sending)) : kMailboxSlots;
  return kOk;
}

CIFX_API(std::int32_t) xChannelPutPacket(Handle h, void* packet, std::uint32_t) {
  std::lock_guard<std::mutex> lk(D().lock);
  Channel* c = Live(h, "xChannelPutPacket");
  if (c == nullptr || packet == nullptr) return static_cast<std::int32_t>(kErrHandle);
  const auto* p = static_cast<const std::uint8_t*>(packet);
  const std::uint32_t len = Load32(p + 16);
  if (len > 1596 - kHead) return static_cast<std::int32_t>(kErrParameter);
  if (c->refusePuts > 0) {
    --c->refusePuts;
    Log("xChannelPutPacket refused");
    return static_cast<std::int32_t>(kErrBusy);
  }
  const boardsim::Scenario& sc = D().scenario;
  if ((sc.busyEvery > 0 && ++c->puts % sc.busyEvery == 0) ||
      (sc.sendSlots > 0 && c->sending >= sc.sendSlots)) {
    Log("xChannelPutPacket busy");
    Kick();
    return static_cast<std::int32_t>(kErrBusy);
  }
  if (sc.sendSlots > 0) ++c->sending;
  Log("xChannelPutPacket " + std::to_string(Load32(p + 28)) + " " + std::to_string(len));
  Serve(*c, p, kHead + len);
  Kick();
  return kOk;
}

CIFX_API(std::int32_t) xChannelGetPacket(Handle h, std::uint32_t size, void* packet,
                                         std::uint32_t) {
  std::lock_guard<std::mutex> lk(D().lock);
  Channel* c = Live(h, "xChannelGetPacket");
  if (c == nullptr || packet == nullptr) return static_cast<std::int32_t>(kErrHandle);
  if (c->lost) {
    Log("xChannelGetPacket lost");
    return static_cast<std::int32_t>(kErrDeviceLost);
  }
  if (D().scenario.getError != 0) {
    Log("xChannelGetPacket failed");
    return static_cast<std::int32_t>(D().scenario.getError);
  }
  GiveHeldReleases(*c);
  ServeDataDue(*c);
  if (c->host.empty()) return static_cast<std::int32_t>(kErrNoPacket);
  Bytes p = std::move(c->host.front());
  c->host.pop_front();
  if (D().scenario.oversizeLength) Store32(p.data() + 16, 4000);
  if (p.size() > size) return static_cast<std::int32_t>(kErrParameter);
  std::memcpy(packet, p.data(), p.size());
  return kOk;
}

CIFX_API(std::int32_t) xChannelHostState(Handle, std::uint32_t, std::uint32_t*, std::uint32_t) {
  return kOk;
}

CIFX_API(std::int32_t) xChannelBusState(Handle, std::uint32_t, std::uint32_t*, std::uint32_t) {
  return kOk;
}

#ifndef CIFX32DLL_WITHOUT_NOTIFICATION
CIFX_API(std::int32_t) xChannelRegisterNotification(Handle h, std::uint32_t notification,
                                                     NotifyFn fn, void* user) {
  std::lock_guard<std::mutex> lk(D().lock);
  Log("xChannelRegisterNotification " + std::to_string(notification));
  Channel* c = Live(h, "xChannelRegisterNotification");
  if (c == nullptr) return static_cast<std::int32_t>(kErrHandle);
  if (D().scenario.noNotify) return static_cast<std::int32_t>(kErrParameter);
  c->notify = fn;
  c->user = user;
  return kOk;
}
#endif

CIFX_API(std::int32_t) xChannelUnregisterNotification(Handle h, std::uint32_t notification) {
  // Once this returns the routine is not running and is called no more.
  std::lock_guard<std::mutex> nl(D().notifyLock);
  std::lock_guard<std::mutex> lk(D().lock);
  Log("xChannelUnregisterNotification " + std::to_string(notification));
  Channel* c = Live(h, "xChannelUnregisterNotification");
  if (c == nullptr) return static_cast<std::int32_t>(kErrHandle);
  c->notify = nullptr;
  c->user = nullptr;
  return kOk;
}

// Not a driver entry: tests take the boards away under the layer. Every
// open channel's fetches fail from now on, as when the board is gone.
CIFX_API(void) StandInLoseChannels() {
  std::lock_guard<std::mutex> lk(D().lock);
  Log("StandInLoseChannels");
  for (auto& c : D().channels) c->lost = true;
  Kick();
}
