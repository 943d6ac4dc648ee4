// The SCP front end below the exports: the open and close of an SCP slot's
// device block and its window message, and the NC host's recognition.
// Called by the SCP interface exports; send and answers are scp_requests and
// scp_answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "comm/jobs/job.h"
#include "platform/messages.h"
#include "platform/process.h"

// A handle is slot | sub-handle << 8.
trl::Result TRL_SCP_open(std::uint32_t handle);
trl::Result TRL_SCP_close(std::uint32_t handle);
// 0, or 257 when the slot has no block.
std::int32_t TRL_SCP_SetHWndMsg(std::uint32_t handle, platform::WindowHandle window,
                                std::uint32_t message);
// True when a running process has that executable file name (any case).
bool IsProcessRunning(const char* exeName);
// The same over a given list; its first entry (the system's idle process)
// is skipped.
bool ProcessListHas(const std::vector<platform::ProcessEntry>& list, const char* exeName);
// True when the host program of that full file name is the NC server: the
// name holds "NCDDE", or "R7ERUZAD64" while isRunning finds "NCDDE.EXE".
bool IsNcHost(const std::string& exePath, bool (*isRunning)(const char* exeName));
