/*
 * Gives a layer its default behaviour: many calls simply travel down through pDown, and where no
 * layer is below, the call is answered here. Dial-up and adapter calls are counted under the
 * device lock, so that the layer below sees the first and the last user and not those in between.
 * A layer owns the one below it, and the trace helpers tag their output with the device number.
 */
#include "comm/framework/layer.h"

#include <cstdarg>
#include <cstdio>

#include "base/device_table.h"
#include "base/trace.h"

namespace comm {

Layer::Layer(std::int32_t devNr) : m_DevNr(devNr) {}

// Deleting a layer takes the layers below with it, since each one deletes its own pDown. pUp is
// not owned and is only cleared.
Layer::~Layer() {
  DeleteLower();
  pUp = nullptr;
}

void Layer::DeleteLower() {
  // The lower layer's destructor stops its worker first; the pointer is
  // cleared only after that, so a worker still calling up and reaching down
  // through this layer never reads it while it is written.
  delete pDown;
  pDown = nullptr;
}

void Layer::Tick(bool flag) {
  if (pDown != nullptr) pDown->Tick(flag);
}

bool Layer::WantsTick() { return pDown != nullptr && pDown->WantsTick(); }

trl::Result Layer::Open() { return pDown != nullptr ? pDown->Open() : trl::TRL40_SUCCESS; }

trl::Result Layer::Close() { return pDown != nullptr ? pDown->Close() : trl::TRL40_SUCCESS; }

namespace {

// The first user reaches the layer below; its failure (or pending answer)
// leaves the count unchanged.
trl::Result CountUp(Layer& self, std::int32_t& count, trl::Result (Layer::*below)()) {
  // The lock covers the test, the call below and the increment; otherwise two threads could both
  // find 0 and both reach the layer below. That layer may take the same device's lock again on
  // this thread.
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(self.m_DevNr));
  if (self.pDown != nullptr && count == 0) {
    const trl::Result r = (self.pDown->*below)();
    if (r != trl::TRL40_SUCCESS) return r;
  }
  // Example: a first DialUp goes down and makes the count 1, a second only makes it 2. The first
  // HangUp then goes no further than this layer, and the second reaches the layer below.
  ++count;
  return trl::TRL40_SUCCESS;
}

// The last user reaches the layer below; while its answer is pending the
// count stays until layer 5 settles it.
trl::Result CountDown(Layer& self, std::int32_t& count, trl::Result (Layer::*below)()) {
  base::DeviceLockGuard guard(static_cast<std::uint32_t>(self.m_DevNr));
  // A release without a matching start succeeds and leaves the count at 0, so the next start still
  // counts as the first user.
  if (count <= 0) {
    count = 0;
    return trl::TRL40_SUCCESS;
  }
  if (count == 1 && self.pDown != nullptr) {
    const trl::Result r = (self.pDown->*below)();
    // A failure also uses up the last user: the error is returned, but the count drops to 0 and
    // the next start goes down again.
    if (r != kPending) --count;
    return r;
  }
  --count;
  return trl::TRL40_SUCCESS;
}

}  // namespace

trl::Result Layer::DialUp() { return CountUp(*this, m_DialUp, &Layer::DialUp); }

trl::Result Layer::HangUp() { return CountDown(*this, m_DialUp, &Layer::HangUp); }

// Adapter users have their own counter, so they balance independently of dial-up users.
trl::Result Layer::InitAdapter() { return CountUp(*this, m_InitAdapter, &Layer::InitAdapter); }

trl::Result Layer::ExitAdapter() { return CountDown(*this, m_InitAdapter, &Layer::ExitAdapter); }

void Layer::TOF(std::int32_t index, std::int32_t kind) {
  if (pDown != nullptr) pDown->TOF(index, kind);
}

// This request and the other "not implemented" defaults are not passed to pDown; a layer that
// supports one has to answer it itself.
trl::Result Layer::GetDirectPLC(std::int32_t, void*) { return trl::TRL40_FUNC_NOT_IMPLEMENTED; }

trl::Result Layer::GetLifeList(std::int32_t, void*) { return trl::TRL40_FUNC_NOT_IMPLEMENTED; }

trl::Result Layer::GetBusParas(std::int32_t, void*) { return trl::TRL40_FUNC_NOT_IMPLEMENTED; }

trl::Result Layer::ReadSlaveDiagnosis(std::int32_t, void*) {
  return trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

trl::Result Layer::SetSlaveAddress(std::int32_t, void*) { return trl::TRL40_FUNC_NOT_IMPLEMENTED; }

// Passed down, unlike its neighbours. With no layer below it is an error and not a success,
// because nothing filled the buffer.
trl::Result Layer::GetAdapterInfo(void* buffer, std::int32_t* length) {
  return pDown != nullptr ? pDown->GetAdapterInfo(buffer, length) : trl::TRL_ERR_NO_LOWER_LAYER;
}

trl::Result Layer::ActivateSAP(std::int32_t, std::int32_t, void*) {
  return trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

trl::Result Layer::DeactivateSAP(std::int32_t, std::int32_t) {
  return trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

trl::Result Layer::FuncSRD(std::int32_t, void*, std::int32_t) {
  return trl::TRL40_FUNC_NOT_IMPLEMENTED;
}

trl::Result Layer::SetConnParas(std::int32_t index, std::int32_t station, std::int32_t rack,
                                std::int32_t slot, std::int32_t connType,
                                std::int32_t callingTsap, std::intptr_t valueA,
                                std::int32_t valueB) {
  if (pDown == nullptr) return trl::TRL40_SUCCESS;
  return pDown->SetConnParas(index, station, rack, slot, connType, callingTsap, valueA, valueB);
}

trl::Result Layer::SetMode(std::int32_t mode) {
  // Noted here before the call goes down, so this layer keeps the mode even when a lower one
  // reports a failure.
  m_Mode = mode;
  m_ModeSet = 1;
  return pDown != nullptr ? pDown->SetMode(mode) : trl::TRL40_SUCCESS;
}

trl::Result Layer::SetMode2(std::int32_t mode) {
  // Shares m_Mode with SetMode, so the later call of the two wins; the separate flags tell which
  // were made.
  m_Mode = mode;
  m_ModeSet2 = 1;
  return pDown != nullptr ? pDown->SetMode2(mode) : trl::TRL40_SUCCESS;
}

trl::Result Layer::DoFunc(std::int32_t index, std::int32_t kind, void* data,
                          std::int32_t length) {
  if (pDown != nullptr) return pDown->DoFunc(index, kind, data, length);
  // With no layer below, the length itself is the result: 12 bytes give the value 12, not a
  // success code.
  return static_cast<trl::Result>(length);
}

void Layer::Lock() const {
  base::DeviceLock(static_cast<std::uint32_t>(m_DevNr)).lock();
  // Counted after the lock is gained and, in Unlock, uncounted before it is released, so the hold
  // count changes only while the lock is held.
  base::CountDeviceHold(static_cast<std::uint32_t>(m_DevNr), 1);
}

void Layer::Unlock() const {
  base::CountDeviceHold(static_cast<std::uint32_t>(m_DevNr), -1);
  base::DeviceLock(static_cast<std::uint32_t>(m_DevNr)).unlock();
}

void Layer::TraceEvent(const char* tag, std::int32_t index, std::int32_t event) const {
  const std::uint32_t devMask = trace::DeviceMask(static_cast<std::uint32_t>(m_DevNr));
  if (const char* name = CallBackEventName(event)) {
    trace::TrcPrintf(devMask, trace::kAllMasks, trace::kAllMasks, "%s: %s for Index %d on Dev %d",
                     tag, name, index, m_DevNr);
  } else {
    trace::TrcPrintf(devMask, trace::kAllMasks, trace::kAllMasks,
                     "%s: default (%d) for Index %d on Dev %d", tag, event, index, m_DevNr);
  }
}

bool Layer::Tracing(std::uint32_t level) const {
  return trace::DeviceLineWanted(static_cast<std::uint32_t>(m_DevNr), m_TraceModule, level);
}

void Layer::Trace(std::uint32_t level, const char* format, ...) const {
  // Leaves before any formatting, so an unwanted line costs little.
  if (!Tracing(level)) return;
  // Formatted here as the trace face formats a line (one line buffer,
  // truncated), and handed on whole.
  char line[trace::kLineSize];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // After a formatting error the buffer's content cannot be relied on, so an empty line is traced.
  if (n < 0) line[0] = '\0';
  line[trace::kLineSize - 1] = '\0';
  // Handed on as an argument of "%s", so that a percent sign in the finished text is not taken for
  // a format again.
  trace::DevLine(static_cast<std::uint32_t>(m_DevNr), m_TraceModule, level, "%s", line);
}

void Layer::Dump(std::uint32_t level, const char* title, const void* data,
                 std::int32_t length) const {
  trace::DevDump(static_cast<std::uint32_t>(m_DevNr), m_TraceModule, level, title, data, length);
}

}  // namespace comm
