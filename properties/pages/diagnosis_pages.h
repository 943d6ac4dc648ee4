// The diagnosis sheets of the PRO family, the USB adapter and the PROFIBUS
// board: pages "Bus members" (250) and "Bus parameter" (251), filled through
// SCP_GetInfo of the family's communication DLL. The builders are bound in
// the sheet builders' table, which the Diag exports call.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace props {

int ShowZVProDiagSheet(HWND owner, const char* logDevice, const char* caption);
int ShowZVUsbDiagSheet(HWND owner, const char* logDevice, const char* caption);
int ShowPrBDiagSheet(HWND owner, const char* logDevice, const char* caption);

INT_PTR CALLBACK BusMembersPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK BusParamsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The communication DLL a diagnosis sheet loads: "<own folder><base name>L4.dll".
std::string CommunicationDllPath();

}  // namespace props
