// The processes running on the machine (toolhelp snapshot on Windows, /proc
// on POSIX), for the SCP front end's recognition of its NC host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
  std::uint32_t processId = 0;
  std::uint32_t parentProcessId = 0;
  std::string exeName;  // the executable's file name without folder
};

// Every process in the order the system lists them; empty when the list
// cannot be taken.
std::vector<ProcessEntry> ListProcesses();

}  // namespace platform
