/*
 * Counts the running instances that share a name and keeps one 64-bit word common to them. Enter
 * claims the first free slot, Leave gives it back and Count probes them all; the word needs no
 * slot, since the mapping is opened on first use. The "Local\" prefix limits both to one login
 * session.
 */
#include "platform/instance_counter.h"

#include <windows.h>

#include <string>

namespace platform {
namespace {
// The word lives in a named mapping; each slot is a named mutex that exists
// exactly while its instance holds a handle to it. Windows closes the
// handles of a process that crashes, so its slot disappears with it.
std::string SlotName(const std::string& name, int slot) {
  return "Local\\" + name + "_slot" + std::to_string(slot);
}
}  // namespace

InstanceCounter::InstanceCounter(std::string name) : m_Name(std::move(name)) {}

InstanceCounter::~InstanceCounter() {
  Leave();
  if (m_View != nullptr) ::UnmapViewOfFile(m_View);
  if (m_Mapping != nullptr) ::CloseHandle(m_Mapping);
}

bool InstanceCounter::OpenShared() const {
  if (m_View != nullptr) return true;
  const std::string object = "Local\\" + m_Name;
  // The first opener gets a zeroed word, later ones the same memory. It is lost once the last
  // process has closed it.
  HANDLE mapping = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(std::uint64_t), object.c_str());
  if (mapping == nullptr) return false;
  void* view = ::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(std::uint64_t));
  if (view == nullptr) {
    ::CloseHandle(mapping);
    return false;
  }
  m_Mapping = mapping;
  m_View = view;
  return true;
}

bool InstanceCounter::Enter() {
  if (m_Slot >= 0) return true;
  if (!OpenShared()) return false;
  for (int slot = 0; slot < kSlots; ++slot) {
    HANDLE h = ::CreateMutexA(nullptr, FALSE, SlotName(m_Name, slot).c_str());
    if (h == nullptr) continue;
    // Creating first and testing afterwards makes the claim atomic: of two processes racing for a
    // slot, one creates the mutex and the other moves on. The second handle must be closed, or it
    // would keep the slot taken after its owner leaves.
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
      ::CloseHandle(h);
      continue;
    }
    m_SlotHandle = h;
    m_Slot = slot;
    return true;
  }
  return false;
}

void InstanceCounter::Leave() {
  if (m_Slot < 0) return;
  ::CloseHandle(m_SlotHandle);
  m_SlotHandle = nullptr;
  m_Slot = -1;
}

int InstanceCounter::Count() const {
  int count = 0;
  // Leave can open gaps, so the whole range is probed: with slots 0 and 2 held the count is 2.
  for (int slot = 0; slot < kSlots; ++slot) {
    if (slot == m_Slot) {
      ++count;
      continue;
    }
    HANDLE h = ::OpenMutexA(SYNCHRONIZE, FALSE, SlotName(m_Name, slot).c_str());
    if (h != nullptr) {
      ++count;
      ::CloseHandle(h);
    }
  }
  return count;
}

void InstanceCounter::SetWord(std::uint64_t value) {
  if (!OpenShared()) return;
  ::InterlockedExchange64(static_cast<volatile LONG64*>(m_View), static_cast<LONG64>(value));
}

std::uint64_t InstanceCounter::GetWord() const {
  if (m_View == nullptr && !OpenShared()) return 0;
  // Exchanging 0 for 0 changes nothing, which makes this an atomic 64-bit read, in a 32-bit
  // process too.
  return static_cast<std::uint64_t>(
      ::InterlockedCompareExchange64(static_cast<volatile LONG64*>(m_View), 0, 0));
}

}  // namespace platform
