// The configuration program's data shared by all its running instances: the
// instance count (the OPC configuration mode runs once) and the main
// window of an instance, for a second start to bring it forward. Start-up
// counts in and out; an instance that crashed no longer counts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/instance_counter.h"

namespace config {

class SharedInstanceData {
 public:
  // name: the object's name (SharedInstanceName of the program file).
  explicit SharedInstanceData(const std::string& name);

  // Word 0: counts this process in (first step of the start) and out.
  bool Increment() { return m_Counter.Enter(); }
  void Decrement() { m_Counter.Leave(); }
  int InstanceCount() const { return m_Counter.Count(); }
  // Word 1: the main window's handle.
  void SetMainWindow(std::uint64_t handle) { m_Counter.SetWord(handle); }
  std::uint64_t GetMainWindow() const { return m_Counter.GetWord(); }

 private:
  platform::InstanceCounter m_Counter;
};

// The processes that run one program file share the data, as a data section
// of that file would be shared: the name stands for the file's full path.
std::string SharedInstanceName(const std::string& programPath);

}  // namespace config
