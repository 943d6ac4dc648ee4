// Loads the cifX driver stand-in named by its full path, opens the driver
// and a channel, registers a notification, puts a packet (the driver's
// notifier thread now runs and calls the routine) and ends without closing
// anything, as a caller that ends with a device open. Natively it ends only
// once the notifier waits for more (asleep after the routine's call), the
// state in which the driver's end once hung. Its test waits for it with a
// bound.
//   cifx_exit_probe LIBRARY
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "platform/dynlib.h"
#include "platform/export.h"

namespace {

using Handle = void*;
using NotifyFn = void(PLATFORM_STDCALL*)(std::uint32_t, std::uint32_t, void*, void*);
using DriverOpenFn = std::int32_t(PLATFORM_STDCALL*)(Handle*);
using ChannelOpenFn = std::int32_t(PLATFORM_STDCALL*)(Handle, char*, std::uint32_t, Handle*);
using RegisterFn = std::int32_t(PLATFORM_STDCALL*)(Handle, std::uint32_t, NotifyFn, void*);
using PutFn = std::int32_t(PLATFORM_STDCALL*)(Handle, void*, std::uint32_t);

constexpr std::chrono::seconds kBound{5};

std::atomic<long> g_notifier{0};  // the notifier's thread id, once it called

void PLATFORM_STDCALL Notified(std::uint32_t, std::uint32_t, void*, void*) {
#ifdef _WIN32
  g_notifier = 1;
#else
  g_notifier = static_cast<long>(::syscall(SYS_gettid));
#endif
}

// Whether the notifier has called and (natively) sleeps now: nothing else
// in the probe can put it to sleep but the driver's wait for more.
bool NotifierWaits() {
  const long id = g_notifier;
  if (id == 0) return false;
#ifdef _WIN32
  return true;
#else
  std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto at = line.rfind(')');
  return at != std::string::npos && line.compare(at, 3, ") S") == 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cifx_exit_probe LIBRARY\n");
    return 2;
  }
  const platform::LibHandle lib = platform::LoadLibraryByPath(argv[1]);
  DriverOpenFn driverOpen = nullptr;
  ChannelOpenFn channelOpen = nullptr;
  RegisterFn registerNotification = nullptr;
  PutFn put = nullptr;
  const platform::Binding entries[] = {
      platform::Bind("xDriverOpen", driverOpen),
      platform::Bind("xChannelOpen", channelOpen),
      platform::Bind("xChannelRegisterNotification", registerNotification),
      platform::Bind("xChannelPutPacket", put),
  };
  if (!platform::BindAll(lib, entries)) {
    std::fprintf(stderr, "cifx_exit_probe: %s cannot be loaded\n", argv[1]);
    return 2;
  }
  Handle driver = nullptr;
  Handle channel = nullptr;
  char board[] = "cifX0";
  // A request with no data (the 40-byte head: its length 0, command 258).
  std::uint8_t packet[40] = {};
  packet[28] = 0x02;
  packet[29] = 0x01;
  if (driverOpen(&driver) != 0 || channelOpen(driver, board, 0, &channel) != 0 ||
      registerNotification(channel, 1, &Notified, nullptr) != 0 ||
      put(channel, packet, sizeof packet) != 0) {
    std::fprintf(stderr, "cifx_exit_probe: the channel does not open\n");
    return 1;
  }
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!NotifierWaits()) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "cifx_exit_probe: the notifier did not call\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("cifx_exit_probe: ends with the channel open\n");
  return 0;
}
