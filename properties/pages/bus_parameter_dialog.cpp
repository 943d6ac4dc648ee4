/*
 * Shows the eight timing fields of a bus record in a modal dialog and, for a user-defined profile,
 * takes edited values back. EditBusParameters copies the record into a static buffer, Init fills
 * the edits from it, and OnOk writes accepted values into it. Only a result of IDOK moves them on
 * to the caller's record. Parsing, ranges and plausibility are left to the rule functions, which
 * share the field numbering with the edits.
 */
#include "properties/pages/bus_parameter_dialog.h"

#include <array>
#include <cstring>
#include <string>

#include "base/bus_timing.h"
#include "properties/pages/bus_parameter_rules.h"
#include "properties/pages/module_state.h"
#include "properties/pages/page_help.h"
#include "properties/pages/window_text.h"
#include "properties/resources/resource_ids.h"

namespace props {

namespace {

// Every bus type shares the dialog, so its traces go out with device mask 1.
constexpr std::uint32_t kTrcDialogDevice = 1;
// The eight edits must have consecutive identifiers in the order of the field indices, since Edit
// adds the index to this one.
constexpr int kFirstEdit = IDC_BP_TSLOT;

// The dialog never edits the caller's record directly: OK takes the timing
// fields back from here.
std::uint8_t g_DialogBytes[wire::kBusSize];
// The one buffer serves every call, so two of these dialogs must not be open at the same time.
wire::SetInitData& DialogRecord() { return *reinterpret_cast<wire::SetInitData*>(g_DialogBytes); }

HWND Edit(HWND dialog, int field) { return GetDlgItem(dialog, kFirstEdit + field); }

void Init(HWND dialog) {
  const wire::SetInitData& record = DialogRecord();
  const BusFieldValues values = ReadBusFields(record);
  for (int f = 0; f < kBusFieldCount; ++f) {
    SetWindowTextA(Edit(dialog, f), std::to_string(values[f]).c_str());
    SendMessageA(Edit(dialog, f), EM_LIMITTEXT, static_cast<WPARAM>(BusFieldSpecOf(f).editLimit), 0);
  }
  // Any other profile is shown read-only: the edits are disabled and a single Close button
  // replaces OK and Cancel.
  const bool userDefined = record.bus.Busparam == bus::kProfileUserDefined;
  if (userDefined) {
    ShowWindow(GetDlgItem(dialog, IDCLOSE), SW_HIDE);
  } else {
    for (int f = 0; f < kBusFieldCount; ++f) EnableWindow(Edit(dialog, f), FALSE);
    ShowWindow(GetDlgItem(dialog, IDOK), SW_HIDE);
    ShowWindow(GetDlgItem(dialog, IDCANCEL), SW_HIDE);
  }
}

void FocusAndSelect(HWND dialog, int field) {
  const HWND edit = Edit(dialog, field);
  // WM_NEXTDLGCTL rather than SetFocus lets the dialog manager keep its default button and focus
  // state in step.
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
  SendMessageA(edit, EM_SETSEL, 0, -1);
}

void ShowRangeMessage(HWND dialog, int field) {
  MessageBoxA(dialog, RangeMessage(LoadResString(IDS_VALUE_RANGE), field).c_str(),
              LoadResString(IDS_CAPTION_ERROR).c_str(), MB_OK | MB_ICONERROR);
}

// OK: every edit parsed; a value its field cannot hold is refused with its
// range, an implausible set (unless the record turns the check off) keeps
// the dialog open on the first offending edit.
void OnOk(HWND dialog) {
  std::array<bool, kBusFieldCount> parsed{};
  BusFieldValues values{};
  // All edits are parsed before any is judged, because the plausibility checks compare fields with
  // each other.
  for (int f = 0; f < kBusFieldCount; ++f) {
    parsed[f] = ParseBusFieldText(WindowText(Edit(dialog, f)), values[f]);
  }
  const bool noCheck = (DialogRecord().bus.protocolFlags & wire::kProtoUseNoBusparaChk) != 0;
  const BusFieldVerdict verdict = JudgeBusFields(parsed, values, noCheck);
  if (verdict.field >= 0) {
    // The modal box takes the focus while it is open, so the edit is focused and selected only
    // after it has closed. An implausible set gets no message, just the focus.
    if (verdict.rangeMessage) ShowRangeMessage(dialog, verdict.field);
    FocusAndSelect(dialog, verdict.field);
    return;
  }
  // Reaches only the dialog's buffer; EditBusParameters carries the values further once it sees
  // IDOK.
  StoreBusFields(DialogRecord(), values);
  EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK BusParameterDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    switch (message) {
      case WM_INITDIALOG:
        Init(dialog);
        return TRUE;
      case WM_HELP:
        OnContextHelp(dialog, wParam, reinterpret_cast<const HELPINFO*>(lParam), HelpTableId::kBusParams,
                      kTrcDialogDevice);
        return TRUE;
      case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      case WM_COMMAND:
        switch (LOWORD(wParam)) {
          case IDOK:
            OnOk(dialog);
            return TRUE;
          case IDCANCEL:
          case IDCLOSE:
            // Close ends like Cancel, so a read-only view copies nothing back.
            EndDialog(dialog, IDCANCEL);
            return TRUE;
          case IDHELP:
            OnClickDialogHelp(dialog, kPageContextBase + IDD_BUSPARAMS, kTrcDialogDevice);
            return TRUE;
          default:
            return FALSE;
        }
      default:
        return FALSE;
    }
  } catch (...) {
    return FALSE;
  }
}

}  // namespace

INT_PTR EditBusParameters(HWND owner, wire::SetInitData& record) {
  // Has to precede the dialog's creation, since WM_INITDIALOG is handled inside DialogBoxParamA
  // and reads this buffer.
  std::memcpy(g_DialogBytes, &record, wire::kBusSize);
  const INT_PTR result =
      DialogBoxParamA(g_Module.resourceLibrary, MAKEINTRESOURCEA(IDD_BUSPARAMS), owner, BusParameterDialogProc, 0);
  if (result == IDOK) CopyBusFields(record, DialogRecord());
  // Works on the same buffer, so it must stay behind the copying of the accepted values.
  records::InitBusRecord(DialogRecord());
  return result;
}

}  // namespace props
