/*
 * Sends open requests to a replaceable handler, or to SystemShellOpen while none is set.
 */
#include <mutex>
#include <utility>

#include "platform/shell_open.h"

namespace platform {
namespace {

std::mutex g_Lock;
ShellOpenHandler g_Handler;

}  // namespace

void SetShellOpenHandler(ShellOpenHandler handler) {
  std::lock_guard<std::mutex> lock(g_Lock);
  g_Handler = std::move(handler);
}

bool ShellOpen(const std::string& target) {
  ShellOpenHandler handler;
  {
    // The handler is copied under the lock but called outside it, so it may itself call
    // SetShellOpenHandler without deadlock.
    std::lock_guard<std::mutex> lock(g_Lock);
    handler = g_Handler;
  }
  return handler ? handler(target) : SystemShellOpen(target);
}

}  // namespace platform
