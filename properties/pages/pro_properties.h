// The PRO family's adapter dialogs: "Zuvalon PRO Family properties" (242)
// with its "Password" question (243), and "Change password" (244). Opened
// from the station dialog (the adapter is read over TCP) and from the
// search list (the record as found, written by broadcast).
#pragma once

#include <windows.h>

#include "adapterclients/pro_adapter_protocol.h"

namespace props {

// Address text (none or unusable: the record's broadcast path, or 2 at
// once without a record), port text (7777 unless a whole number below
// 65536) and the record as found or none. Answers the dialog's result:
// 8 Close, IDCANCEL closed or not readable.
INT_PTR ShowProProperties(HWND window, const char* address, const char* port,
                          const adapterclients::pro::ProAdapterRecord* record);

// Dialog 244 for the adapter of the open properties dialog; true when it
// ended with OK (also after a failed change).
bool ChangeProPassword(HWND window);

}  // namespace props
