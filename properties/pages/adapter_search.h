// The adapter search dialogs of the station dialogs: "Connected Zuvalon PRO
// Family in local network" (241) and "Connected Zuvalon lite in local
// network" (231). They list what the adapter clients find, open an
// adapter's properties and hand one back as the station.
#pragma once

#include <windows.h>

namespace props {

// Results: "Close + Get" (2602 / 2502; the buffer then holds the address
// text at its start and, for the PRO family, the name at byte 72) or Close
// (2601 / 2501). The buffer is kFoundStationSize (136) bytes.
INT_PTR SearchProAdapter(HWND window, char* found);
INT_PTR SearchLiteAdapter(HWND window, char* found);

// Tests only: search time-outs in milliseconds (0: the family's own).
void SetSearchTimeoutsForTest(int proMs, int liteMs);

}  // namespace props
