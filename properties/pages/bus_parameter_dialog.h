// The extended bus parameter dialog (template 260): shows the timing set of
// a bus record and, for the profile "User defined", lets the user edit it
// under the plausibility check. Opened by the bus parameter pages with
// their working copy.
#pragma once

#include <windows.h>

#include "properties/records/set_init_data.h"

namespace props {

// Runs the dialog on a module copy of the record, owned by `owner`.
// Answers IDOK or IDCANCEL (-1 when the dialog could not be made); the
// record changes only on IDOK, and only in its eight timing fields.
INT_PTR EditBusParameters(HWND owner, wire::SetInitData& record);

}  // namespace props
