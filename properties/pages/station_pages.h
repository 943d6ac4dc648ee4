// The station list page "Local connection" of the lite adapter (210) and of
// the PRO family (211) and their station dialogs (230, 240). The page is
// bound in the sheet builders' table and edits the type's working copy.
#pragma once

#include <windows.h>

#include <cstddef>

#include "properties/records/set_init_data.h"

namespace props {

INT_PTR CALLBACK StationPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the station dialog (PRO family: 240, lite: 230) on a copy of slot
// `slot` of `table` (`slots` long, for the name test); the copy goes back
// into the slot only when the dialog ends with IDOK. Answers the dialog's
// result.
INT_PTR EditStation(HWND window, wire::StationEntry* table, int slot, std::size_t slots, bool pro);

// The OK step of both station dialogs: ends the dialog with IDOK when
// address and name are given and the name passes CheckStationName.
void StationDlgOnOk(HWND dialog);

}  // namespace props
