// A count of the running instances of a program, shared between processes by
// name, with one word beside it that any instance may write (the main
// window of the configuration program). An instance that ends without
// leaving, a crash included, no longer counts.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class InstanceCounter {
 public:
  // name: letters, digits and "_" only; the same name is the same counter
  // for every process of the user (Windows: of the session).
  explicit InstanceCounter(std::string name);
  ~InstanceCounter();  // leaves
  InstanceCounter(const InstanceCounter&) = delete;
  InstanceCounter& operator=(const InstanceCounter&) = delete;

  // Counts this object as one instance. False when the shared object cannot
  // be made or every slot is taken; it then does not count.
  bool Enter();
  void Leave();
  bool Entered() const { return m_Slot >= 0; }
  // Instances running now, this one included when it has entered.
  int Count() const;

  // The shared word; 0 until an instance writes it.
  void SetWord(std::uint64_t value);
  std::uint64_t GetWord() const;

  // The most instances counted at once.
  static constexpr int kSlots = 64;

 private:
  // Opens or creates the shared object on first use.
  bool OpenShared() const;

  std::string m_Name;
  int m_Slot = -1;
#ifdef _WIN32
  mutable void* m_Mapping = nullptr;
  void* m_SlotHandle = nullptr;
#else
  mutable int m_Fd = -1;
#endif
  mutable void* m_View = nullptr;
};

}  // namespace platform
