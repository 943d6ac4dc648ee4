// The answer of the properties DLL's test build for the installer's tests:
// the machine is 32-bit Windows, so that Create and Delete register the
// families in the PG/PC interface's keys on a 64-bit test machine too.
#include "properties/pages/module_state.h"

namespace props {

DWORD Is64BitOs() { return 0; }

}  // namespace props
