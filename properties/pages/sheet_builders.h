// The sheet builders that the Settings and Diag exports hand over to, one
// table row per interface type. A builder takes (owner window, logical
// device, caption) and answers 1 (record written after OK), 0 (not read,
// Cancel or not written) or a negative value (the sheet could not be made).
// Called by the per-type exports once the texts and the resource library
// are in place.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "properties/pages/page_help.h"

namespace props {

using SheetBuilder = int (*)(HWND owner, const char* logDevice, const char* caption);

struct SheetBuilders {
  std::uint32_t type;
  SheetBuilder settings;
  SheetBuilder diagnosis;  // null for the types without a diagnosis
};

// The row of an interface type with exports; null for any other.
const SheetBuilders* FindSheetBuilders(std::uint32_t type);

// What a sheet that cannot be created answers (PropertySheetA's -1).
inline constexpr int kSheetFailed = -1;

// One page of a sheet: what it knows of itself and its procedure.
struct SheetPage {
  PageInfo info;
  DLGPROC proc;
};

// Runs a modal sheet of these pages from the resource library (help on
// every page, no Apply) with the owner and caption; PropertySheetA's result.
int ShowSheetPages(const std::vector<SheetPage>& pages, UINT startPage, HWND owner, const char* caption);

// The settings builders of the interface types.
int ShowTvxSettingsSheet(HWND owner, const char* logDevice, const char* caption);
int ShowTRLSettingsSheet(HWND owner, const char* logDevice, const char* caption);
int ShowZVSettingsSheet(HWND owner, const char* logDevice, const char* caption);
int ShowZVProSettingsSheet(HWND owner, const char* logDevice, const char* caption);
int ShowZVUsbSettingsSheet(HWND owner, const char* logDevice, const char* caption);
int ShowPrBSettingsSheet(HWND owner, const char* logDevice, const char* caption);
int ShowSaiaSettingsSheet(HWND owner, const char* logDevice, const char* caption);

}  // namespace props
