// Message pipes between processes of one machine: Win32 named pipes
// ("\\.\pipe\<name>", the server in message mode, clients in byte mode) and
// AF_UNIX SOCK_SEQPACKET sockets under the platform root ("pipes/<name>").
// The USB device access is the USB server's pipe client; the server and
// tests make the listening end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/event.h"

namespace platform {

using PipeHandle = void*;

enum class PipeOpen { kOpened, kNotFound, kBusy, kFailed };

// The system's name of the pipe.
std::string PipePath(const std::string& name);

// Client end, opened for reading and writing; null with the reason in *how.
PipeHandle OpenPipeClient(const std::string& name, PipeOpen* how);
// Waits at most the time-out for an instance of the pipe to be free.
bool WaitForPipe(const std::string& name, std::uint32_t timeoutMs);
// True when the process at the server end runs as the expected program
// (Windows: its image path as the process reports it, case ignored) or,
// natively, under this process's own user.
bool PipeServerIs(PipeHandle h, const std::string& expectedImage);
// True when the process at the server end runs under this process's own
// user or as the system (natively: root): a pipe that anybody could serve
// is written to only then.
bool PipeServerIsOwnUserOrSystem(PipeHandle h);

// Who may serve a pipe. kOwn: full access for the system, the
// administrators and this process's user; other authenticated users read
// and write but cannot make instances, so nobody else can serve the pipe
// and read its traffic; remote clients are refused. kOwnFirst: the same,
// and the call fails when the pipe exists already, so that a server never
// joins a pipe someone else made. Natively the socket file is this user's
// alone, and kOwnFirst fails while a server answers on it.
enum class PipeGuard { kNone, kOwn, kOwnFirst };

// Listening end: a new instance for the next client; null when it cannot
// be made. AcceptPipeClient gives the connected end (null on time-out); the
// listener's next instance has the guard kOwn when the first had one.
PipeHandle CreatePipeServer(const std::string& name, PipeGuard guard = PipeGuard::kNone);
PipeHandle AcceptPipeClient(PipeHandle server, std::uint32_t timeoutMs);

// Writes the bytes whole, within the time-out.
bool PipeWrite(PipeHandle h, const std::uint8_t* data, std::size_t length,
               std::uint32_t timeoutMs);
// Reads at most room bytes: a client may get several messages or part of
// one. >0 bytes read; 0 the other end closed or the pipe was shut down; -1
// time-out (nothing read); -2 failure.
inline constexpr std::int32_t kPipeTimeout = -1;
inline constexpr std::int32_t kPipeFailed = -2;
std::int32_t PipeRead(PipeHandle h, std::uint8_t* buffer, std::size_t room,
                      std::uint32_t timeoutMs);
// True when the other end has closed (or the pipe was shut down), also
// while bytes it sent are still to be read. Does not wait.
bool PipePeerClosed(PipeHandle h);
// Ends every read and write under way and every later one; the handle stays
// valid until ClosePipe.
void ShutdownPipe(PipeHandle h);
void ClosePipe(PipeHandle h);

// For tests: client ends opened from now on read as a Windows client in
// byte read mode may, joining the messages waiting and ending a read at any
// byte (the cuts follow the seed); 0 turns it off for later opens. Natively
// a message socket never does this by itself; Windows clients read in byte
// mode anyway, so there it changes nothing.
void SetClientByteModeReads(std::uint32_t seed);

}  // namespace platform
