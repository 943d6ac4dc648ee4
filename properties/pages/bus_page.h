// The bus parameter pages of the lite adapter (template 200), the PRO family
// (201), the USB adapter (202) and the PROFIBUS board (213): one design,
// one page procedure per member, keyed by its template. Bound by the sheet
// builders; the pages edit the type's working copy in place.
#pragma once

#include <windows.h>

#include "properties/resources/resource_ids.h"

namespace props {

template <int TemplateId>
INT_PTR CALLBACK BusPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

extern template INT_PTR CALLBACK BusPageProc<IDD_BUS_ZV>(HWND, UINT, WPARAM, LPARAM);
extern template INT_PTR CALLBACK BusPageProc<IDD_BUS_ZVPRO>(HWND, UINT, WPARAM, LPARAM);
extern template INT_PTR CALLBACK BusPageProc<IDD_BUS_ZVUSB>(HWND, UINT, WPARAM, LPARAM);
extern template INT_PTR CALLBACK BusPageProc<IDD_BUS_PRB>(HWND, UINT, WPARAM, LPARAM);

}  // namespace props
