// The per-device entries that the parameter store and the communication
// kernel share (device lock, open stack, open event, open-failed flag) and the
// table locks. Created by the store's start-up, used by the store, the device
// open and close and every layer, destroyed by the store's clean-up.
#pragma once

#include <cstdint>
#include <mutex>

class LayerParasSink;

namespace base {

inline constexpr std::uint32_t kDeviceCount = 256;

// How long a layer thread waits for its device's open event.
inline constexpr std::uint32_t kOpenWaitMs = 10000;

constexpr bool IsValidDevNr(std::uint32_t devNr) { return devNr < kDeviceCount; }

// Start-up: creates the two table locks and, for every device, its device
// lock, no stack, no open event, the open-failed flag clear. Runs while no
// other thread uses the table; a second call without clean-up does nothing.
void StartUpDeviceTable();

// Clean-up: closes the open events and destroys the device locks and the
// table locks. A stack still in the table is not deleted here: deleting a
// stack stops its threads, which must not happen under the loader lock nor at
// process exit. A caller that may delete stacks takes them out with
// TakeDeviceStack first.
void CleanUpDeviceTable();

bool DeviceTableStarted();

// Every accessor below requires a started table and a valid device number.

// The device's lock: serialises every operation on the device and is shared
// by all layers of its stack. Re-entrant for the thread that holds it. Taken
// after the table locks, never before them.
std::recursive_mutex& DeviceLock(std::uint32_t devNr);

// The device-table lock: serialises the opening and closing of all devices.
std::recursive_mutex& DeviceTableLock();
// The second table lock that the start-up creates beside it; no operation
// needs it yet.
std::recursive_mutex& DeviceTableSecondLock();

// The device's open stack (its top layer), null while the device is not open.
// Read without the device lock by the store, hence atomic.
LayerParasSink* DeviceStack(std::uint32_t devNr);
void SetDeviceStack(std::uint32_t devNr, LayerParasSink* stack);
// Clears the entry and hands its stack to the caller, who then deletes it
// (after releasing every device and table lock).
LayerParasSink* TakeDeviceStack(std::uint32_t devNr);

// The open event: manual reset, created at the first open of the device and
// reset at every open that builds a stack; set when the stack's Open has
// finished. False when the event cannot be created.
bool ResetOpenEvent(std::uint32_t devNr);
void SetOpenEvent(std::uint32_t devNr);
// True when the device has an open event and it is or becomes signalled
// within the time-out.
bool WaitOpenEvent(std::uint32_t devNr, std::uint32_t timeoutMs);

bool OpenFailed(std::uint32_t devNr);
void SetOpenFailed(std::uint32_t devNr, bool failed);

// The first step of every layer thread: true when the device's open event
// came within the time-out and its open did not fail; otherwise the thread
// ends at once without handling any message.
bool WaitForDeviceOpen(std::uint32_t devNr, std::uint32_t timeoutMs = kOpenWaitMs);

// The holds of the device's lock that this thread has counted (the guard
// below and the layers' Lock count theirs): a thread that holds one cannot
// wait for something that another thread does under the lock.
void CountDeviceHold(std::uint32_t devNr, int change);
bool DeviceHeldHere(std::uint32_t devNr);

// Holds one device's lock from construction to destruction.
class DeviceLockGuard {
 public:
  explicit DeviceLockGuard(std::uint32_t devNr) : m_DevNr(devNr), m_Lock(DeviceLock(devNr)) {
    m_Lock.lock();
    CountDeviceHold(m_DevNr, 1);
  }
  ~DeviceLockGuard() {
    CountDeviceHold(m_DevNr, -1);
    m_Lock.unlock();
  }
  DeviceLockGuard(const DeviceLockGuard&) = delete;
  DeviceLockGuard& operator=(const DeviceLockGuard&) = delete;

 private:
  std::uint32_t m_DevNr;
  std::recursive_mutex& m_Lock;
};

}  // namespace base
