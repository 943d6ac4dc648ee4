/*
 * Answers the messages that property pages have in common and sends help requests through one
 * replaceable function pointer. WM_INITDIALOG stores the address of the page's PageInfo in the
 * window; F1 and the sheet's Help button read it back for the help table, the context and the
 * trace mask. Only the pointer is kept, so the PageInfo must outlive its page.
 */
#include "properties/pages/page_help.h"

#include <commctrl.h>

#include "base/trace.h"
#include "properties/pages/module_state.h"

namespace props {

namespace {

constexpr std::uint32_t kTrcModPages = 2;
constexpr std::uint32_t kTrcLevel = 1;

WinHelpFunction g_WinHelp = WinHelpA;

// For the trace only: %08X takes 32 bits, so on 64-bit Windows the upper half of a pointer is
// dropped.
std::uint32_t Handle32(const void* handle) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}

}  // namespace

WinHelpFunction SetWinHelpFunction(WinHelpFunction help) {
  const WinHelpFunction old = g_WinHelp;
  // Null never gets into g_WinHelp, so the callers use it without a check.
  g_WinHelp = help != nullptr ? help : WinHelpA;
  return old;
}

void OnClickHelp(HWND window, std::uint32_t context, std::uint32_t devMask, bool lineFeed) {
  trace::TrcPrintf(devMask, kTrcModPages, kTrcLevel,
                   lineFeed ? "OnClickHelp: hDlg=%08X, dwData=%08X\n" : "OnClickHelp: hDlg=%08X, dwData=%08X",
                   Handle32(window), context);
  g_WinHelp(window, g_Module.helpFile.c_str(), HELP_CONTEXT, context);
}

void OnClickDialogHelp(HWND dialog, std::uint32_t context, std::uint32_t devMask) {
  trace::TrcPrintf(devMask, kTrcModPages, kTrcLevel, "OnClickHelp: hDlg=%08X", Handle32(dialog));
  OpenDialogHelp(dialog, context);
}

void OpenDialogHelp(HWND dialog, std::uint32_t context) {
  g_WinHelp(dialog, g_Module.helpFile.c_str(), HELP_CONTEXT, context);
}

void OnContextHelp(HWND window, WPARAM wParam, const HELPINFO* info, HelpTableId table, std::uint32_t devMask) {
  const HWND item = info != nullptr ? static_cast<HWND>(info->hItemHandle) : nullptr;
  trace::TrcPrintf(devMask, kTrcModPages, kTrcLevel,
                   "OnContextHelp: hDlg=%08X, wParam=%08X, lParam=%08X, hItemHandle=%08X", Handle32(window),
                   static_cast<std::uint32_t>(wParam), Handle32(info), Handle32(item));
  // HELP_WM_HELP wants the control's window, not the page's: WinHelp looks up that control's id in
  // the pairs. HelpTable returns storage that lasts as long as the program, so the pointer stays
  // good after the call.
  g_WinHelp(item, g_Module.helpFile.c_str(), HELP_WM_HELP,
            reinterpret_cast<ULONG_PTR>(HelpTable(table).data()));
}

const PageInfo* PageInfoOf(HWND page) {
  return reinterpret_cast<const PageInfo*>(GetWindowLongPtrA(page, DWLP_USER));
}

bool HandleCommonPageMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
      if (sheetPage != nullptr) SetWindowLongPtrA(page, DWLP_USER, sheetPage->lParam);
      result = TRUE;
      return true;
    }
    case WM_HELP: {
      const PageInfo* info = PageInfoOf(page);
      if (info == nullptr) return false;
      OnContextHelp(page, wParam, reinterpret_cast<const HELPINFO*>(lParam), info->helpTable, info->devMask);
      result = TRUE;
      return true;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header == nullptr) return false;
      if (header->code == PSN_APPLY) {
        // The sheet reads the answer to a notification from DWLP_MSGRESULT; returning TRUE only
        // tells it that the value there counts.
        SetWindowLongPtrA(page, DWLP_MSGRESULT, PSNRET_NOERROR);
        result = TRUE;
        return true;
      }
      if (header->code == PSN_HELP) {
        const PageInfo* info = PageInfoOf(page);
        if (info == nullptr) return false;
        // The page template's number picks the topic: template 220 gives 65536 + 220 = 65756.
        OnClickHelp(page, kPageContextBase + static_cast<std::uint32_t>(info->templateId), info->devMask,
                    info->helpTraceLineFeed);
        result = TRUE;
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

INT_PTR CALLBACK DefaultPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = FALSE;
  // The returned flag can be ignored, because `result` is written only together with true and
  // otherwise stays FALSE.
  HandleCommonPageMessage(page, message, wParam, lParam, result);
  return result;
}

}  // namespace props
