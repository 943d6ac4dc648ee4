// The lite adapter's dialogs: "Zuvalon lite properties" (232), which reads
// the adapter over TCP, changes its IP settings and bus parameters, saves
// them, downloads firmware and restarts the adapter, and "Change IP
// address" (233) for an adapter that cannot be read. Opened from the
// station dialog and from the search list.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/export.h"

namespace props {

// IDCANCEL when the adapter could not be read (the dialog closed at once),
// else 8 (Close).
INT_PTR ShowLiteProperties(HWND window, const char* address);

// Dialog 233 on a copy of the address (network order); the copy changes on
// a valid Apply and goes back to the caller. Always 8.
INT_PTR ChangeLiteIpAddress(HWND window, std::uint32_t& address);

// The firmware choice of dialog 232.
void OnClickFwFileSelect(HWND dialog);

// The progress function of both transfers: the bar of the open dialog.
void PLATFORM_STDCALL SendDataCallback(std::int32_t done, std::int32_t total);

}  // namespace props
