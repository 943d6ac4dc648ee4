/*
 * Takes the place of a real layer in a communication stack, so that tests can see and steer what
 * passes through it. Every operation goes through Handle, which logs the call, runs the base or
 * neighbouring layer unless a result is scripted, and then raises the scripted events to the layer
 * above. The log may be shared by several fakes, so it shows the order of calls across the whole
 * stack. m_Script guards the script and the event queue and is released before any hook or other
 * layer is called, so those may call back into the fake. A worker thread raises queued events once
 * the device is open.
 */
#include "tests/support/fake_layer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "base/device_table.h"
#include "platform/thread.h"

using namespace comm;

namespace testkit {
namespace {

// The fake's own message: raise the oldest queued event.
constexpr std::uint32_t kRaiseMessage = TRL_FIRST_LAYER_MESSAGE;

// Copies the buffer, because the caller may reuse it long before a test looks at the log. Null or
// a length of 0 or less gives an empty vector.
std::vector<std::uint8_t> Bytes(const void* data, std::int32_t length) {
  if (data == nullptr || length <= 0) return {};
  const auto* p = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(p, p + length);
}

}  // namespace

// --- CallLog ---------------------------------------------------------------

void CallLog::Add(Call call) {
  {
    // The inner block releases the lock before the waiters are woken, so they do not run straight
    // into it again.
    std::lock_guard<std::mutex> lk(m_Lock);
    m_Calls.push_back(std::move(call));
  }
  m_Added.notify_all();
}

// Hands out a copy, so a test can go through it while worker threads keep adding calls.
std::vector<Call> CallLog::Calls() const {
  std::lock_guard<std::mutex> lk(m_Lock);
  return m_Calls;
}

std::vector<Call> CallLog::Calls(std::string_view op) const {
  std::lock_guard<std::mutex> lk(m_Lock);
  std::vector<Call> out;
  for (const Call& c : m_Calls) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

// Takes no lock itself: Calls locks m_Lock, and locking the same std::mutex twice in one thread is
// not allowed. The same holds for EventsAt.
std::vector<std::vector<std::uint8_t>> CallLog::SentTo(std::string_view layer) const {
  std::vector<std::vector<std::uint8_t>> out;
  for (const Call& c : Calls("Send"))
    if (c.layer == layer) out.push_back(c.data);
  return out;
}

// A CallBack is logged with the arguments index, event and length, so the event is args[1]. Calls
// logged as Raised are not included; those stand for the sending side.
std::vector<Call> CallLog::EventsAt(std::string_view layer, std::int32_t event) const {
  std::vector<Call> out;
  for (const Call& c : Calls("CallBack"))
    if (c.layer == layer && c.args.size() >= 2 && c.args[1] == event) out.push_back(c);
  return out;
}

std::size_t CallLog::Count(std::string_view op) const {
  std::lock_guard<std::mutex> lk(m_Lock);
  return static_cast<std::size_t>(
      std::count_if(m_Calls.begin(), m_Calls.end(), [&](const Call& c) { return c.op == op; }));
}

// Gives entries such as "name.Open" in the order of logging, across all layers that share the log.
// The fake's own entries, such as Raised, ThreadFunc and ~FakeLayer, appear among them.
std::vector<std::string> CallLog::Path() const {
  std::lock_guard<std::mutex> lk(m_Lock);
  std::vector<std::string> out;
  for (const Call& c : m_Calls) out.push_back(c.layer + "." + c.op);
  return out;
}

// Waits until at least n calls of op are in the log and answers whether that came about in time.
// Calls logged before the wait count as well, so nothing is missed when the call is quicker than
// the test; use Clear first to wait for new ones only.
bool CallLog::WaitForCount(std::string_view op, std::size_t n,
                           std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lk(m_Lock);
  return m_Added.wait_for(lk, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(m_Calls.begin(), m_Calls.end(),
                                                  [&](const Call& c) { return c.op == op; })) >= n;
  });
}

void CallLog::Clear() {
  std::lock_guard<std::mutex> lk(m_Lock);
  m_Calls.clear();
}

// --- FakeLayer: scripting --------------------------------------------------

FakeLayer::FakeLayer(std::int32_t devNr, std::string name, std::shared_ptr<CallLog> log,
                     std::int32_t indexCount, std::int32_t kind)
    : Layer(devNr),
      m_Name(std::move(name)),
      m_Log(log ? std::move(log) : std::make_shared<CallLog>()),
      m_OpenWait(base::kOpenWaitMs) {
  m_IndexCount = indexCount;
  m_Kind = kind;
}

// The order matters: Stop comes while the members that ThreadFunc uses still exist. Left to the
// base class destructor it would come too late, as the script, the queue and the log pointer would
// already be gone.
FakeLayer::~FakeLayer() {
  Record("~FakeLayer", {}, {});
  Stop();
  // The layers below end their workers while this fake's log still stands:
  // a worker may be calling up into it.
  DeleteLower();
}

// From now on op returns result and the real operation is not run, so nothing reaches the
// neighbouring layer. This holds for a result of 0 too, and lasts until ClearResult.
void FakeLayer::SetResult(const std::string& op, trl::Result result) {
  std::lock_guard<std::mutex> lk(m_Script);
  m_Results[op] = result;
}

void FakeLayer::ClearResult(const std::string& op) {
  std::lock_guard<std::mutex> lk(m_Script);
  m_Results.erase(op);
}

// The bytes are for operations that hand an answer buffer to Handle, such as GetLifeList or
// GetAdapterInfo. They are copied whole, so script no more than the caller's buffer holds. An
// empty vector leaves the buffer alone.
void FakeLayer::SetAnswer(const std::string& op, std::vector<std::uint8_t> bytes) {
  std::lock_guard<std::mutex> lk(m_Script);
  m_Answers[op] = std::move(bytes);
}

// Adds to the events already set for op. They are raised at each later call of op, not just the
// next one, until ClearRaiseDuring.
void FakeLayer::RaiseDuring(const std::string& op, Event event) {
  std::lock_guard<std::mutex> lk(m_Script);
  m_RaiseDuring[op].push_back(std::move(event));
}

void FakeLayer::ClearRaiseDuring(const std::string& op) {
  std::lock_guard<std::mutex> lk(m_Script);
  m_RaiseDuring.erase(op);
}

// Unlike SetResult for CallBack, this acts on a single event number and can also write into the
// caller's buffer. An event with a reply is answered here and not passed up.
void FakeLayer::SetCallBackReply(std::int32_t event, std::vector<std::uint8_t> reply,
                                 trl::Result result) {
  std::lock_guard<std::mutex> lk(m_Script);
  m_Replies[event] = Reply{std::move(reply), result};
}

void FakeLayer::SetSendTakesPieces(bool pieces) {
  std::lock_guard<std::mutex> lk(m_Script);
  m_SendPieces = pieces;
}

void FakeLayer::SetRaiseUnderLock(bool underLock) {
  std::lock_guard<std::mutex> lk(m_Script);
  m_RaiseUnderLock = underLock;
}

// The hook runs in the thread that made the call and without m_Script held, so it may change the
// script of this same fake. An empty function switches it off.
void FakeLayer::SetOnCall(std::function<void(const Call&)> hook) {
  std::lock_guard<std::mutex> lk(m_Script);
  m_OnCall = std::move(hook);
}

// Read once when the worker starts, so set it before then.
void FakeLayer::SetOpenWait(std::uint32_t ms) {
  std::lock_guard<std::mutex> lk(m_Script);
  m_OpenWait = ms;
}

// --- FakeLayer: recording and raising --------------------------------------

void FakeLayer::Record(const std::string& op, std::vector<std::int64_t> args,
                       std::vector<std::uint8_t> data) {
  // Must run in the calling thread, since it notes that thread's id; tests can then tell calls of
  // a worker from their own.
  Call call{m_Name, op, std::move(args), std::move(data), platform::CurrentThreadId()};
  std::function<void(const Call&)> hook;
  {
    std::lock_guard<std::mutex> lk(m_Script);
    // A copy is called after the lock is released. Calling it under the lock would block as soon
    // as the hook used one of the Set functions.
    hook = m_OnCall;
  }
  // Logged before the hook runs, so the hook finds its own call in the log. A test woken by
  // WaitForCount may for the same reason be ahead of the hook.
  m_Log->Add(call);
  if (hook) hook(call);
}

trl::Result FakeLayer::Handle(const std::string& op, std::vector<std::int64_t> args,
                              std::vector<std::uint8_t> data, std::int32_t index, void* answer,
                              const std::function<trl::Result()>& base) {
  // Logged before anything else happens, so a call that blocks further on is already visible, and
  // an upper layer's entry stands before those of the layers it calls.
  Record(op, std::move(args), std::move(data));
  // Kept apart from result because 0 can be a scripted value too.
  bool scripted = false;
  trl::Result result = 0;
  std::vector<std::uint8_t> answerBytes;
  std::vector<Event> events;
  {
    // Copies all that is needed in one go, so a test changing the script meanwhile cannot affect a
    // call half way through.
    std::lock_guard<std::mutex> lk(m_Script);
    if (auto it = m_Results.find(op); it != m_Results.end()) {
      scripted = true;
      result = it->second;
    }
    if (auto it = m_Answers.find(op); it != m_Answers.end()) answerBytes = it->second;
    if (auto it = m_RaiseDuring.find(op); it != m_RaiseDuring.end()) events = it->second;
  }
  if (answer != nullptr && !answerBytes.empty()) {
    std::memcpy(answer, answerBytes.data(), answerBytes.size());
  }
  // Comes after the scripted bytes were copied, so a base operation that fills the buffer
  // overwrites them. Script a result as well to be sure that they stay.
  if (!scripted) result = base();
  // Raised before the operation returns, so the layer above gets its CallBack while it is still
  // inside its own call, for example in the middle of Connect.
  for (Event& e : events) {
    // An event with kCallIndex takes the index of the call: during Connect(3) it is raised for
    // index 3. Only the local copy changes, so the next call fills in its own. Operations without
    // an index pass 0.
    if (e.index == kCallIndex) e.index = index;
    Raise(e);
  }
  return result;
}

// Calls the layer above in the current thread and returns its result with the data as it left
// them. Without a layer above the result is 0, and the event is logged all the same.
Raised FakeLayer::Raise(const Event& event) {
  bool underLock;
  {
    std::lock_guard<std::mutex> lk(m_Script);
    underLock = m_RaiseUnderLock;
  }
  // The layer above gets a copy that it may write its reply into; the caller's event keeps its
  // bytes and can be raised again.
  Raised out{0, event.data};
  void* data = out.data.empty() ? nullptr : out.data.data();
  const auto length = static_cast<std::int32_t>(out.data.size());
  if (pUp != nullptr) {
    if (underLock) {
      // Holds the device's lock during the upward call, for tests of layers that are called back
      // with that lock taken.
      base::DeviceLockGuard guard(static_cast<std::uint32_t>(m_DevNr));
      out.result = pUp->CallBack(event.index, event.event, data, length);
    } else {
      out.result = pUp->CallBack(event.index, event.event, data, length);
    }
  }
  // Logged after the call, since the entry contains the result and the changed data. Whatever the
  // layer above did in its CallBack therefore stands before the Raised entry.
  Record("Raised", {event.index, event.event, static_cast<std::int64_t>(out.result)}, out.data);
  return out;
}

// Returns without waiting for the event to be raised. The event goes into the queue before the
// message is put, so the worker finds it there when the message arrives. The message itself has
// room only for numbers, hence the separate queue.
void FakeLayer::RaiseFromThread(Event event) {
  {
    std::lock_guard<std::mutex> lk(m_Script);
    m_Queued.push_back(std::move(event));
  }
  Put(TRLMESSAGE{kRaiseMessage, 0, 0, 0}, base::kInfinite);
}

std::uint32_t FakeLayer::ThreadFunc() {
  std::uint32_t openWait;
  {
    std::lock_guard<std::mutex> lk(m_Script);
    openWait = m_OpenWait;
  }
  // Events queued earlier are held until the device is open. If that does not happen within the
  // wait, the worker logs ThreadFunc with 0 and ends, and queued events are not raised; with 1 it
  // goes on to the loop.
  const bool opened = base::WaitForDeviceOpen(static_cast<std::uint32_t>(m_DevNr), openWait);
  Record("ThreadFunc", {opened ? 1 : 0}, {});
  if (!opened) return 0;
  TRLMESSAGE m{};
  while (Get(m, base::kInfinite)) {
    if (m.type == TRL_QUIT) break;
    if (m.type == kRaiseMessage) {
      Event e;
      {
        std::lock_guard<std::mutex> lk(m_Script);
        if (m_Queued.empty()) continue;
        // Takes the oldest event, so events are raised in the order in which they were queued, one
        // for each message.
        e = std::move(m_Queued.front());
        m_Queued.erase(m_Queued.begin());
      }
      // The lock is released by now, as Raise takes m_Script itself and std::mutex cannot be
      // locked twice by one thread.
      Raise(e);
    } else {
      // Messages that other code puts in this layer's queue are only logged, with their type and
      // three values.
      Record("Message", {m.type, m.a, m.b, m.c}, {});
    }
  }
  return 0;
}

// --- FakeLayer: the operations ----------------------------------------------

trl::Result FakeLayer::CallBack(std::int32_t index, std::int32_t event, void* data,
                                std::int32_t length) {
  // Three cases, in order: a result set for CallBack ends the call in Handle; a reply set for this
  // event is given by the function below; otherwise the event goes up unchanged, or gives 0 at the
  // top of the stack. The logged data are those before any reply is written.
  return Handle("CallBack", {index, event, length}, Bytes(data, length), index, nullptr,
                [&]() -> trl::Result {
                  std::optional<Reply> reply;
                  {
                    std::lock_guard<std::mutex> lk(m_Script);
                    if (auto it = m_Replies.find(event); it != m_Replies.end()) reply = it->second;
                  }
                  if (reply) {
                    if (data != nullptr && length > 0 && !reply->bytes.empty()) {
                      // Never writes past the caller's buffer: a reply of 8 bytes for a length of
                      // 4 is cut to 4. A shorter reply leaves the rest of the buffer as it was.
                      const auto n = std::min<std::size_t>(reply->bytes.size(),
                                                           static_cast<std::size_t>(length));
                      std::memcpy(data, reply->bytes.data(), n);
                    }
                    return reply->result;
                  }
                  return pUp != nullptr ? pUp->CallBack(index, event, data, length) : 0;
                });
}

// Has no result to return, so the function gives Handle a 0. SetResult still has an effect here:
// it keeps Layer::Tick from running. TOF works in the same way.
void FakeLayer::Tick(bool flag) {
  Handle("Tick", {flag ? 1 : 0}, {}, 0, nullptr, [&]() -> trl::Result {
    Layer::Tick(flag);
    return 0;
  });
}

trl::Result FakeLayer::Open() {
  // The qualified name calls the base version directly; a plain Open() would come back to this
  // override without end. The operations below follow the same pattern.
  return Handle("Open", {}, {}, 0, nullptr, [&] { return Layer::Open(); });
}

trl::Result FakeLayer::Close() {
  return Handle("Close", {}, {}, 0, nullptr, [&] { return Layer::Close(); });
}

trl::Result FakeLayer::DialUp() {
  return Handle("DialUp", {}, {}, 0, nullptr, [&] { return Layer::DialUp(); });
}

trl::Result FakeLayer::HangUp() {
  return Handle("HangUp", {}, {}, 0, nullptr, [&] { return Layer::HangUp(); });
}

trl::Result FakeLayer::InitAdapter() {
  return Handle("InitAdapter", {}, {}, 0, nullptr, [&] { return Layer::InitAdapter(); });
}

trl::Result FakeLayer::ExitAdapter() {
  return Handle("ExitAdapter", {}, {}, 0, nullptr, [&] { return Layer::ExitAdapter(); });
}

void FakeLayer::TOF(std::int32_t index, std::int32_t kind) {
  Handle("TOF", {index, kind}, {}, index, nullptr, [&]() -> trl::Result {
    Layer::TOF(index, kind);
    return 0;
  });
}

trl::Result FakeLayer::GetDirectPLC(std::int32_t index, void* answer) {
  return Handle("GetDirectPLC", {index}, {}, index, answer,
                [&] { return Layer::GetDirectPLC(index, answer); });
}

trl::Result FakeLayer::GetLifeList(std::int32_t index, void* answer) {
  return Handle("GetLifeList", {index}, {}, index, answer,
                [&] { return Layer::GetLifeList(index, answer); });
}

trl::Result FakeLayer::GetBusParas(std::int32_t index, void* answer) {
  return Handle("GetBusParas", {index}, {}, index, answer,
                [&] { return Layer::GetBusParas(index, answer); });
}

trl::Result FakeLayer::ReadSlaveDiagnosis(std::int32_t station, void* data) {
  // The station is logged as an argument but is not an index, so events raised during this call
  // get index 0.
  return Handle("ReadSlaveDiagnosis", {station}, {}, 0, data,
                [&] { return Layer::ReadSlaveDiagnosis(station, data); });
}

trl::Result FakeLayer::SetSlaveAddress(std::int32_t station, void* data) {
  // The data go on to the base layer but are not logged, as no length comes with them.
  return Handle("SetSlaveAddress", {station}, {}, 0, nullptr,
                [&] { return Layer::SetSlaveAddress(station, data); });
}

trl::Result FakeLayer::GetAdapterInfo(void* buffer, std::int32_t* length) {
  // Logs the length that the caller offered, or -1 for a null pointer. Scripted bytes do not
  // change *length, so a test that needs a new length has to let the base operation set it.
  return Handle("GetAdapterInfo", {length != nullptr ? *length : -1}, {}, 0, buffer,
                [&] { return Layer::GetAdapterInfo(buffer, length); });
}

trl::Result FakeLayer::ActivateSAP(std::int32_t index, std::int32_t sap, void* data) {
  return Handle("ActivateSAP", {index, sap}, {}, index, nullptr,
                [&] { return Layer::ActivateSAP(index, sap, data); });
}

trl::Result FakeLayer::DeactivateSAP(std::int32_t index, std::int32_t sap) {
  return Handle("DeactivateSAP", {index, sap}, {}, index, nullptr,
                [&] { return Layer::DeactivateSAP(index, sap); });
}

trl::Result FakeLayer::FuncSRD(std::int32_t index, void* data, std::int32_t length) {
  return Handle("FuncSRD", {index, length}, Bytes(data, length), index, nullptr,
                [&] { return Layer::FuncSRD(index, data, length); });
}

trl::Result FakeLayer::Connect(std::int32_t index) {
  // Goes straight to the layer below and not through the base class; at the bottom of the stack it
  // gives 0. Disconnect, Send and SetParas do the same.
  return Handle("Connect", {index}, {}, index, nullptr,
                [&] { return pDown != nullptr ? pDown->Connect(index) : 0; });
}

trl::Result FakeLayer::SetConnParas(std::int32_t index, std::int32_t station, std::int32_t rack,
                                    std::int32_t slot, std::int32_t connType,
                                    std::int32_t callingTsap, std::intptr_t valueA,
                                    std::int32_t valueB) {
  // Logged in the order of the parameters, so args[1] is the station and args[5] the callingTsap.
  // Log arguments have 64 bits, wide enough for the pointer-sized valueA.
  return Handle("SetConnParas",
                {index, station, rack, slot, connType, callingTsap,
                 static_cast<std::int64_t>(valueA), valueB},
                {}, index, nullptr, [&] {
                  return Layer::SetConnParas(index, station, rack, slot, connType, callingTsap,
                                             valueA, valueB);
                });
}

trl::Result FakeLayer::Disconnect(std::int32_t index) {
  return Handle("Disconnect", {index}, {}, index, nullptr,
                [&] { return pDown != nullptr ? pDown->Disconnect(index) : 0; });
}

trl::Result FakeLayer::Send(std::int32_t index, const void* data, std::int32_t length,
                            std::int32_t flag) {
  bool pieces;
  {
    std::lock_guard<std::mutex> lk(m_Script);
    pieces = m_SendPieces;
  }
  std::vector<std::uint8_t> bytes;
  // In this mode data is a list of SendPiece and length counts its entries, not bytes. The pieces
  // are joined for the log: two of 4 and 18 bytes show as 22 bytes of data with a logged length of
  // 2.
  if (pieces && data != nullptr) {
    const auto* list = static_cast<const SendPiece*>(data);
    for (std::int32_t i = 0; i < length; ++i) {
      const std::vector<std::uint8_t> b = Bytes(list[i].data, list[i].length);
      bytes.insert(bytes.end(), b.begin(), b.end());
    }
  } else {
    bytes = Bytes(data, length);
  }
  // The joined bytes are only for the log. The layer below gets the caller's own pointer and
  // length, so it must expect the same form.
  return Handle("Send", {index, length, flag}, std::move(bytes), index, nullptr,
                [&] { return pDown != nullptr ? pDown->Send(index, data, length, flag) : 0; });
}

trl::Result FakeLayer::SetParas(const void* list, std::int32_t length) {
  return Handle("SetParas", {length}, Bytes(list, length), 0, nullptr,
                [&] { return pDown != nullptr ? pDown->SetParas(list, length) : 0; });
}

trl::Result FakeLayer::SetMode(std::int32_t mode) {
  return Handle("SetMode", {mode}, {}, 0, nullptr, [&] { return Layer::SetMode(mode); });
}

trl::Result FakeLayer::SetMode2(std::int32_t mode) {
  return Handle("SetMode2", {mode}, {}, 0, nullptr, [&] { return Layer::SetMode2(mode); });
}

trl::Result FakeLayer::DoFunc(std::int32_t index, std::int32_t kind, void* data,
                              std::int32_t length) {
  // The data are logged but not handed over as an answer buffer, so SetAnswer has no effect on
  // DoFunc.
  return Handle("DoFunc", {index, kind, length}, Bytes(data, length), index, nullptr,
                [&] { return Layer::DoFunc(index, kind, data, length); });
}

// --- helpers ---------------------------------------------------------------

std::unique_ptr<Layer> LinkStack(std::initializer_list<Layer*> topFirst) {
  // Links each layer with the one before it in both directions; the outer ends, pUp of the first
  // and pDown of the last, are left alone. Only the top layer is owned by the returned pointer,
  // the others have to be deleted by the layer above them, as ~FakeLayer does with DeleteLower. An
  // empty list gives nullptr.
  Layer* above = nullptr;
  for (Layer* layer : topFirst) {
    if (above != nullptr) {
      above->pDown = layer;
      layer->pUp = above;
    }
    above = layer;
  }
  return std::unique_ptr<Layer>(topFirst.size() != 0 ? *topFirst.begin() : nullptr);
}

// Lets the worker of a fake with this device number go on from its wait in ThreadFunc. It must
// come before the open wait runs out, or the worker has already ended.
void SignalDeviceOpen(std::uint32_t devNr) {
  base::ResetOpenEvent(devNr);
  base::SetOpenEvent(devNr);
}

// Keeps the device table up for as long as the object lives. Declare it before the layers of a
// test, so that it is destroyed after them: their workers use the open events and locks of the
// devices.
DeviceTableScope::DeviceTableScope() { base::StartUpDeviceTable(); }

DeviceTableScope::~DeviceTableScope() { base::CleanUpDeviceTable(); }

}  // namespace testkit
