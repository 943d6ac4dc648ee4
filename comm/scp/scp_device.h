// The SCP front end below the exports: per open SCP slot the device block
// with its request buffers and answer queues, and the send, callback and
// receive of SCP request blocks. Called by the SCP interface exports.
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
// 0, or an SCP error number (257, 823, 898).
std::int32_t TRL_SCP_Send(std::uint32_t handle, std::uint16_t length, const void* block);
// Time-out in seconds; 0, or an SCP error number (257, 896).
std::int32_t TRL_SCP_Receive(std::uint32_t handle, std::uint16_t timeoutSeconds,
                             std::uint16_t* length, std::uint16_t bufferSize, void* buffer);
// The device notification callback that turns a finished job into its answer.
void PLATFORM_STDCALL TRL_SCP_Callback(std::uint32_t connNr, comm::JobNr jobNr,
                                       comm::JobRecord* job);

// True when a running process has that executable file name (any case).
bool IsProcessRunning(const char* exeName);
// The same over a given list; its first entry (the system's idle process)
// is skipped.
bool ProcessListHas(const std::vector<platform::ProcessEntry>& list, const char* exeName);
// True when the host program of that full file name is the NC server: the
// name holds "NCDDE", or "R7ERUZAD64" while isRunning finds "NCDDE.EXE".
bool IsNcHost(const std::string& exePath, bool (*isRunning)(const char* exeName));

// The wait of an SCP receive in ms for the caller's time-out in seconds:
// 0xFFFF 60 s, 1..65,534 that many seconds; 0 gives 20 s while the caller's
// buffer still holds an S7 connect request, else 25 ms (0 for the NC host).
std::uint32_t ScpReceiveWaitMs(std::uint16_t timeoutSeconds, const void* buffer,
                               std::uint16_t bufferSize, bool ncServer);
