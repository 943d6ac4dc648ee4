#include "platform/shell_open.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace platform {
namespace {

// ShellExecute reports success with a value above 32.
constexpr INT_PTR kShellExecuteOk = 32;

}  // namespace

bool SystemShellOpen(const std::string& target) {
  const HINSTANCE r = ::ShellExecuteA(nullptr, "open", target.c_str(), "", "", SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(r) > kShellExecuteOk;
}

}  // namespace platform
