/*
 * Lists the running processes, or the modules of one process, from a system snapshot. The entries
 * describe the moment of the snapshot and may be out of date when read. If no snapshot can be
 * taken, the list is empty.
 */
#include "platform/process.h"

#include <windows.h>
#include <tlhelp32.h>

namespace platform {

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> list;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return list;
  PROCESSENTRY32 entry{};
  // Process32First fails unless the structure's size is filled in beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32First(snapshot, &entry); more;
       more = ::Process32Next(snapshot, &entry)) {
    ProcessEntry p;
    p.processId = entry.th32ProcessID;
    p.parentProcessId = entry.th32ParentProcessID;
    p.exeName = entry.szExeFile;
    list.push_back(std::move(p));
  }
  ::CloseHandle(snapshot);
  return list;
}

std::vector<std::string> ListModules(std::uint32_t processId) {
  std::vector<std::string> names;
  // A process id of 0 selects the calling process. The snapshot fails for a process that may not
  // be opened, which the caller sees as an empty list.
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  MODULEENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Module32First(snapshot, &entry); more;
       more = ::Module32Next(snapshot, &entry)) {
    names.emplace_back(entry.szModule);
  }
  ::CloseHandle(snapshot);
  return names;
}

}  // namespace platform
