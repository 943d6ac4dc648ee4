// The processes running on the machine and the modules each has loaded
// (toolhelp snapshots on Windows, /proc on POSIX), for the SCP front end's
// recognition of its NC host and the setup helper's process questions.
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

// The file names (without folder) of the modules a process has loaded, its
// executable first where the system lists it so; empty when the list cannot
// be taken (no such process, no access).
std::vector<std::string> ListModules(std::uint32_t processId);

}  // namespace platform
