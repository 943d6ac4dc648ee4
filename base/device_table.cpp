#include "base/device_table.h"

#include <cassert>
#include <memory>
#include <new>

#include "base/manual_reset_event.h"

namespace base {
namespace {

struct DeviceEntry {
  std::recursive_mutex lock;
  std::atomic<LayerParasSink*> stack{nullptr};
  // Created on the first open and kept to clean-up, so a thread that loaded
  // the pointer may use it for as long as the table exists.
  std::atomic<ManualResetEvent*> openEvent{nullptr};
  std::atomic<bool> openFailed{false};

  ~DeviceEntry() { delete openEvent.load(); }
};

struct DeviceTable {
  std::recursive_mutex tableLock;
  std::recursive_mutex secondLock;
  DeviceEntry devices[kDeviceCount];
};

// Written only by start-up and clean-up, which run while no other thread
// uses the table.
DeviceTable* g_Table = nullptr;

DeviceEntry& Entry(std::uint32_t devNr) {
  assert(g_Table != nullptr && IsValidDevNr(devNr));
  return g_Table->devices[devNr];
}

}  // namespace

void StartUpDeviceTable() {
  if (g_Table == nullptr) g_Table = new DeviceTable;
}

void CleanUpDeviceTable() {
  delete g_Table;
  g_Table = nullptr;
}

bool DeviceTableStarted() { return g_Table != nullptr; }

std::recursive_mutex& DeviceLock(std::uint32_t devNr) { return Entry(devNr).lock; }

namespace {
thread_local std::uint16_t t_Holds[kDeviceCount] = {};
}  // namespace

void CountDeviceHold(std::uint32_t devNr, int change) {
  if (IsValidDevNr(devNr)) t_Holds[devNr] = static_cast<std::uint16_t>(t_Holds[devNr] + change);
}

bool DeviceHeldHere(std::uint32_t devNr) { return IsValidDevNr(devNr) && t_Holds[devNr] > 0; }

std::recursive_mutex& DeviceTableLock() {
  assert(g_Table != nullptr);
  return g_Table->tableLock;
}

std::recursive_mutex& DeviceTableSecondLock() {
  assert(g_Table != nullptr);
  return g_Table->secondLock;
}

LayerParasSink* DeviceStack(std::uint32_t devNr) { return Entry(devNr).stack.load(); }

void SetDeviceStack(std::uint32_t devNr, LayerParasSink* stack) { Entry(devNr).stack.store(stack); }

LayerParasSink* TakeDeviceStack(std::uint32_t devNr) { return Entry(devNr).stack.exchange(nullptr); }

bool ResetOpenEvent(std::uint32_t devNr) {
  DeviceEntry& e = Entry(devNr);
  if (ManualResetEvent* ev = e.openEvent.load()) {
    ev->Reset();
    return true;
  }
  auto* ev = new (std::nothrow) ManualResetEvent(false);
  if (ev == nullptr) return false;
  // Opens run under the device-table lock, so two creators never race; the
  // exchange keeps a stray second event from leaking all the same.
  ManualResetEvent* expected = nullptr;
  if (!e.openEvent.compare_exchange_strong(expected, ev)) {
    delete ev;
    expected->Reset();
  }
  return true;
}

void SetOpenEvent(std::uint32_t devNr) {
  if (ManualResetEvent* ev = Entry(devNr).openEvent.load()) ev->Set();
}

bool WaitOpenEvent(std::uint32_t devNr, std::uint32_t timeoutMs) {
  ManualResetEvent* ev = Entry(devNr).openEvent.load();
  return ev != nullptr && ev->Wait(timeoutMs);
}

bool OpenFailed(std::uint32_t devNr) { return Entry(devNr).openFailed.load(); }

void SetOpenFailed(std::uint32_t devNr, bool failed) { Entry(devNr).openFailed.store(failed); }

bool WaitForDeviceOpen(std::uint32_t devNr, std::uint32_t timeoutMs) {
  return WaitOpenEvent(devNr, timeoutMs) && !OpenFailed(devNr);
}

}  // namespace base
