// The page procedures of the settings pages that belong to one interface
// type each: soft PLC (Tvx), library device (TRL), serial interface (Saia)
// and board (PrB). Bound by the sheet builders; they edit the type's
// working copy in place.
#pragma once

#include <windows.h>

#include <cstdint>

namespace props {

INT_PTR CALLBACK SoftPlcPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK LibDevicePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SerialPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK BoardPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The COM ports present on this PC and the configured one of the serial
// working copy, as a mask (bit n - 1 for COMn); returns their number.
int GetValidComPorts(DWORD* mask);

}  // namespace props
