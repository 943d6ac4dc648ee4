// Layer test kit: a scriptable fake layer that stands above or below the
// layer under test, records every call it gets with its arguments, and raises
// CallBack events up the stack, synchronously inside a call going down (as
// real lower layers do) or later from its own worker thread. Used by the
// tests of the layer framework and of every protocol layer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/device_table.h"
#include "comm/framework/kv_thread.h"
#include "comm/framework/layer.h"

namespace testkit {

// The kit builds on the kernel's vocabulary throughout.
using namespace comm;

// One call a fake layer received (or, for op "Raised", an event it raised).
struct Call {
  std::string layer;               // name of the fake that recorded it
  std::string op;                  // "Connect", "CallBack", "Message", "~FakeLayer", ...
  std::vector<std::int64_t> args;  // the integer arguments, in order (see FakeLayer)
  std::vector<std::uint8_t> data;  // the bytes of the data argument, where there is one
  std::uint32_t threadId = 0;      // the calling thread (platform::CurrentThreadId)
};

// A thread-safe record of calls, shared by the fakes of one stack so that it
// shows the order of calls across layers.
class CallLog {
 public:
  void Add(Call call);
  std::vector<Call> Calls() const;
  std::vector<Call> Calls(std::string_view op) const;
  std::size_t Count(std::string_view op) const;
  // The bytes of every Send the named layer received, in order.
  std::vector<std::vector<std::uint8_t>> SentTo(std::string_view layer) const;
  // The CallBack calls the named layer received with this event, in order.
  std::vector<Call> EventsAt(std::string_view layer, std::int32_t event) const;
  // "layer.op" for every call in order, for checking the path of a call.
  std::vector<std::string> Path() const;
  // Waits (bounded) until at least n calls of op were recorded.
  bool WaitForCount(std::string_view op, std::size_t n, std::chrono::milliseconds timeout) const;
  void Clear();

 private:
  mutable std::mutex m_Lock;
  mutable std::condition_variable m_Added;
  std::vector<Call> m_Calls;
};

// An event to raise through pUp->CallBack. The data travel in a buffer of
// their own, which the receiver may fill (request events).
struct Event {
  std::int32_t index = 0;
  std::int32_t event = 0;
  std::vector<std::uint8_t> data;
};

// In an event scripted with RaiseDuring: use the index argument of the call.
inline constexpr std::int32_t kCallIndex = std::numeric_limits<std::int32_t>::min();

// What raising an event gave back: the receiver's result and the buffer as
// the receiver left it.
struct Raised {
  trl::Result result = 0;
  std::vector<std::uint8_t> data;
};

// Every operation of Layer is overridden. Each records a Call (args: the
// integer arguments in order; for GetAdapterInfo the length *length held on
// entry, -1 without one; data: the bytes of Send, FuncSRD, DoFunc, SetParas
// and CallBack), then answers with:
//   1. the bytes set with SetAnswer copied into its answer buffer, if any;
//   2. the result set with SetResult, or else the Layer base behaviour (the
//      pure operations pass down, 0 without pDown; CallBack answers by
//      SetCallBackReply, else passes up, else 0);
//   3. the events set with RaiseDuring raised up before it returns.
// Raising happens under the device lock unless SetRaiseUnderLock(false).
class FakeLayer : public Layer, public KVThread {
 public:
  explicit FakeLayer(std::int32_t devNr, std::string name = "fake",
                     std::shared_ptr<CallLog> log = nullptr,
                     std::int32_t indexCount = kMaxIndexCount, std::int32_t kind = 0);
  // Records "~FakeLayer", stops its thread, then deletes pDown.
  ~FakeLayer() override;

  const std::string& Name() const { return m_Name; }
  CallLog& Log() const { return *m_Log; }
  const std::shared_ptr<CallLog>& SharedLog() const { return m_Log; }

  // Scripting; thread-safe, may change between calls.
  void SetResult(const std::string& op, trl::Result result);
  void ClearResult(const std::string& op);
  void SetAnswer(const std::string& op, std::vector<std::uint8_t> bytes);
  void RaiseDuring(const std::string& op, Event event);
  void ClearRaiseDuring(const std::string& op);
  // As an upper layer: the answer to an event, copied into its buffer (at
  // most the event's length), and the result CallBack returns.
  void SetCallBackReply(std::int32_t event, std::vector<std::uint8_t> reply, trl::Result result);
  // Send's data are a list of SendPiece (length = their number): record the
  // bytes of the pieces one after the other.
  void SetSendTakesPieces(bool pieces);
  void SetRaiseUnderLock(bool underLock);
  // Called after every recorded call, on the caller's thread, with nothing of
  // the fake locked: lets a test act inside a call (re-enter, check locks).
  void SetOnCall(std::function<void(const Call&)> hook);

  // Raises an event now, on the calling thread.
  Raised Raise(const Event& event);
  // Raises an event later from the fake's own thread (Start it first, after
  // the device's open event exists; it serves once that event is signalled).
  void RaiseFromThread(Event event);
  // The thread's wait for the device's open event (base::kOpenWaitMs unless set).
  void SetOpenWait(std::uint32_t ms);

  // Layer
  trl::Result CallBack(std::int32_t index, std::int32_t event, void* data,
                       std::int32_t length) override;
  void Tick(bool flag) override;
  trl::Result Open() override;
  trl::Result Close() override;
  trl::Result DialUp() override;
  trl::Result HangUp() override;
  trl::Result InitAdapter() override;
  trl::Result ExitAdapter() override;
  void TOF(std::int32_t index, std::int32_t kind) override;
  trl::Result GetDirectPLC(std::int32_t index, void* answer) override;
  trl::Result GetLifeList(std::int32_t index, void* answer) override;
  trl::Result GetBusParas(std::int32_t index, void* answer) override;
  trl::Result ReadSlaveDiagnosis(std::int32_t station, void* data) override;
  trl::Result SetSlaveAddress(std::int32_t station, void* data) override;
  trl::Result GetAdapterInfo(void* buffer, std::int32_t* length) override;
  trl::Result ActivateSAP(std::int32_t index, std::int32_t sap, void* data) override;
  trl::Result DeactivateSAP(std::int32_t index, std::int32_t sap) override;
  trl::Result FuncSRD(std::int32_t index, void* data, std::int32_t length) override;
  trl::Result Connect(std::int32_t index) override;
  trl::Result SetConnParas(std::int32_t index, std::int32_t station, std::int32_t rack,
                           std::int32_t slot, std::int32_t connType, std::int32_t callingTsap,
                           std::intptr_t valueA, std::int32_t valueB) override;
  trl::Result Disconnect(std::int32_t index) override;
  trl::Result Send(std::int32_t index, const void* data, std::int32_t length,
                   std::int32_t flag) override;
  trl::Result SetParas(const void* list, std::int32_t length) override;
  trl::Result SetMode(std::int32_t mode) override;
  trl::Result SetMode2(std::int32_t mode) override;
  trl::Result DoFunc(std::int32_t index, std::int32_t kind, void* data,
                     std::int32_t length) override;

 protected:
  // Waits for the device's open event, then raises the queued events and
  // records every other message ("Message": type, a, b, c) until TRL_QUIT.
  std::uint32_t ThreadFunc() override;

 private:
  struct Reply {
    std::vector<std::uint8_t> bytes;
    trl::Result result;
  };

  // Records the call; then the answer bytes, the scripted result (or the
  // base behaviour) and the scripted events, in that order.
  trl::Result Handle(const std::string& op, std::vector<std::int64_t> args,
                     std::vector<std::uint8_t> data, std::int32_t index, void* answer,
                     const std::function<trl::Result()>& base);
  void Record(const std::string& op, std::vector<std::int64_t> args,
              std::vector<std::uint8_t> data);

  const std::string m_Name;
  const std::shared_ptr<CallLog> m_Log;
  mutable std::mutex m_Script;  // guards everything below; never held while calling out
  std::map<std::string, trl::Result> m_Results;
  std::map<std::string, std::vector<std::uint8_t>> m_Answers;
  std::map<std::string, std::vector<Event>> m_RaiseDuring;
  std::map<std::int32_t, Reply> m_Replies;
  std::vector<Event> m_Queued;
  std::function<void(const Call&)> m_OnCall;
  bool m_SendPieces = false;
  bool m_RaiseUnderLock = true;
  std::uint32_t m_OpenWait = 0;
};

// Links layers given top first (each pDown the next, each pUp the one
// above) and returns the top, which owns the rest.
std::unique_ptr<Layer> LinkStack(std::initializer_list<Layer*> topFirst);

// Creates the device's open event if needed and signals it, as the device
// open does when the stack is open: the device's layer threads start serving.
void SignalDeviceOpen(std::uint32_t devNr);

// The device table for the life of a test (start-up and clean-up).
class DeviceTableScope {
 public:
  DeviceTableScope();
  ~DeviceTableScope();
  DeviceTableScope(const DeviceTableScope&) = delete;
  DeviceTableScope& operator=(const DeviceTableScope&) = delete;
};

// Runs f under the device's lock, as the layers' own threads change their
// state, and returns what it returns: a test reads or sets a layer's counts
// without racing them.
template <typename F>
auto UnderDeviceLock(std::uint32_t devNr, F f) {
  base::DeviceLockGuard guard(devNr);
  return f();
}

}  // namespace testkit
