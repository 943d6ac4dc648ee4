// Whether the properties DLL runs on 64-bit Windows: a file of its own, so
// that the installer's test build links another answer in its place.
#include "properties/pages/module_state.h"
#include "platform/wow64.h"

namespace props {

DWORD Is64BitOs() {
#if defined(_WIN64)
  return 1;
#else
  return platform::IsWow64() ? 1 : 0;
#endif
}

}  // namespace props
