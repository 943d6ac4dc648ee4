// The "Options" page that ends every settings sheet: the display language of
// the property sheets and the versions of the family's installed files.
// Bound by the sheet builders as their last page.
#pragma once

#include <windows.h>

namespace props {

INT_PTR CALLBACK OptionsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace props
