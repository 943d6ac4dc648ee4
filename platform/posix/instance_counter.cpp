/*
 * Counts running instances across processes through locks on single bytes of a named shared memory
 * object, and shares one 64-bit word in its mapping. Enter locks the first free slot, Leave
 * unlocks it, and Count probes the slots without taking them. The object is opened on first use,
 * and its descriptor stays open until destruction because the slot's lock lives with it.
 */
#include "platform/instance_counter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace platform {
namespace {
// The shared object holds the word; each slot is one byte after it, held by
// an open-file-description lock while its instance runs. The kernel drops
// such a lock when the instance's descriptor closes, also when it crashes.
constexpr off_t kWordSize = sizeof(std::uint64_t);
constexpr off_t kObjectSize = kWordSize + InstanceCounter::kSlots;
constexpr mode_t kObjectMode = 0600;

struct flock SlotLock(short type, int slot) {
  struct flock l;
  // The open-file-description lock commands require l_pid to be zero.
  std::memset(&l, 0, sizeof l);
  l.l_type = type;
  l.l_whence = SEEK_SET;
  // Slot 0 is byte 8, just past the word; slot 3 is byte 11.
  l.l_start = kWordSize + slot;
  l.l_len = 1;
  return l;
}
}  // namespace

InstanceCounter::InstanceCounter(std::string name) : m_Name(std::move(name)) {}

InstanceCounter::~InstanceCounter() {
  Leave();
  if (m_View != nullptr) ::munmap(m_View, kObjectSize);
  if (m_Fd >= 0) ::close(m_Fd);
}

bool InstanceCounter::OpenShared() const {
  if (m_Fd >= 0) return true;
  const std::string object = "/" + m_Name;
  const int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kObjectMode);
  if (fd < 0) return false;
  struct stat st {};
  // A new object has size 0 and grows with zero bytes, so its word first reads 0; one already
  // large enough keeps its contents.
  if (::fstat(fd, &st) != 0 || (st.st_size < kObjectSize && ::ftruncate(fd, kObjectSize) != 0)) {
    ::close(fd);
    return false;
  }
  void* view = ::mmap(nullptr, kObjectSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) {
    ::close(fd);
    return false;
  }
  // Set only once every step has worked, so a failed open can be tried again.
  m_Fd = fd;
  m_View = view;
  return true;
}

bool InstanceCounter::Enter() {
  if (m_Slot >= 0) return true;
  if (!OpenShared()) return false;
  for (int slot = 0; slot < kSlots; ++slot) {
    struct flock l = SlotLock(F_WRLCK, slot);
    if (::fcntl(m_Fd, F_OFD_SETLK, &l) == 0) {
      m_Slot = slot;
      return true;
    }
  }
  return false;
}

void InstanceCounter::Leave() {
  if (m_Slot < 0) return;
  struct flock l = SlotLock(F_UNLCK, m_Slot);
  ::fcntl(m_Fd, F_OFD_SETLK, &l);
  m_Slot = -1;
}

int InstanceCounter::Count() const {
  if (m_Fd < 0 && !OpenShared()) return 0;
  int count = 0;
  for (int slot = 0; slot < kSlots; ++slot) {
    // F_OFD_GETLK reports no conflict with a lock of the same descriptor, so the own slot is
    // counted here.
    if (slot == m_Slot) {
      ++count;
      continue;
    }
    struct flock l = SlotLock(F_WRLCK, slot);
    if (::fcntl(m_Fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK) ++count;
  }
  return count;
}

void InstanceCounter::SetWord(std::uint64_t value) {
  if (!OpenShared()) return;
  std::atomic_ref<std::uint64_t>(*static_cast<std::uint64_t*>(m_View)).store(value);
}

std::uint64_t InstanceCounter::GetWord() const {
  if (m_Fd < 0 && !OpenShared()) return 0;
  return std::atomic_ref<std::uint64_t>(*static_cast<std::uint64_t*>(m_View)).load();
}

}  // namespace platform
