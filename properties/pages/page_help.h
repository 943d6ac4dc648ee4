// What every settings page shares: its help (the sheet's Help button and F1
// over a control) and the answers to the sheet's common notifications. The
// sheet builders hand each page its PageInfo; the page procedures call
// HandleCommonPageMessage first and pages without code of their own use
// DefaultPageProc.
#pragma once

#include <windows.h>

#include <cstdint>

#include "properties/pages/page_rules.h"

namespace props {

// What a page knows about itself: its template, help table and the trace's
// device mask of the sheet's type. Passed as the page's lParam.
struct PageInfo {
  int templateId;
  HelpTableId helpTable;
  std::uint32_t devMask;
  // The sheet's interface type where the mask does not tell it (the board's
  // diagnosis pages trace with the PRO family's mask); 0: the mask's type.
  std::uint32_t type = 0;
  // The diagnosis pages' help trace ends with a line feed.
  bool helpTraceLineFeed = false;
};

// The help call; tests replace it to see what the pages ask for.
using WinHelpFunction = BOOL(WINAPI*)(HWND window, LPCSTR helpFile, UINT command, ULONG_PTR data);
// Installs `help` (null: WinHelpA again); returns the one it replaces.
WinHelpFunction SetWinHelpFunction(WinHelpFunction help);

// The help traces go out with module mask 2 and level 1.
void OnClickHelp(HWND window, std::uint32_t context, std::uint32_t devMask, bool lineFeed = false);
void OnContextHelp(HWND window, WPARAM wParam, const HELPINFO* info, HelpTableId table, std::uint32_t devMask);
// The Help button of a modal dialog: as OnClickHelp, with a trace that
// names the window only.
void OnClickDialogHelp(HWND dialog, std::uint32_t context, std::uint32_t devMask);
// The same without a trace (the password dialogs).
void OpenDialogHelp(HWND dialog, std::uint32_t context);

// The page's PageInfo, saved at WM_INITDIALOG; null before.
const PageInfo* PageInfoOf(HWND page);

// WM_INITDIALOG (saves the PageInfo), PSN_APPLY, PSN_HELP and WM_HELP.
// True when the message was one of them; `result` is then the answer.
bool HandleCommonPageMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);
// A page with nothing of its own: its template and the common answers.
INT_PTR CALLBACK DefaultPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace props
