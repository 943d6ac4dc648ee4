/*
 * Turns a refused value into a translated message and puts the user back at the field. The label
 * and the bounds go through UTF-8 into the translated format and come back as one wxString, which
 * RefuseField shows before it moves the focus.
 */
#include "config/dialogs/field_refusal.h"

#include <wx/window.h>

#include <string>

#include "config/frame/control_functions.h"
#include "config/frame/format_check.h"
#include "config/frame/wx_texts.h"

namespace config {

// In hex a negative value appears as its 64-bit two's complement: 255 gives FF, -1 gives
// FFFFFFFFFFFFFFFF.
wxString RangeBoundText(std::int64_t value, bool hex) {
  return hex ? wxString::Format("%llX", static_cast<unsigned long long>(value))
             : wxString::Format("%lld", static_cast<long long>(value));
}

wxString RangeRefusalText(const wxString& label, const wxString& low, const wxString& high) {
  const std::string l = ToUtf8(label), lo = ToUtf8(low), hi = ToUtf8(high);
  return FromUtf8(FormatTranslated(ToUtf8(Tr("wert_ausserhalb_bereich")),
                                   "wert_ausserhalb_bereich", "sss", l.c_str(), lo.c_str(),
                                   hi.c_str()));
}

wxString LengthRefusalText(const wxString& label, std::size_t maxChars) {
  const std::string l = ToUtf8(label);
  return FromUtf8(FormatTranslated(ToUtf8(Tr("text_zu_lang")), "text_zu_lang", "sd", l.c_str(),
                                   static_cast<int>(maxChars)));
}

wxString FieldLabelText(wxWindow* label) {
  wxString text = label != nullptr ? label->GetLabel() : wxString();
  text.Trim();
  // The blanks at the end go first, so that "Port: " ends with its colon here and becomes "Port".
  if (text.EndsWith(":")) text.RemoveLast();
  return text;
}

bool RefuseField(wxWindow* dialog, wxWindow* field, const wxString& message) {
  ShowErrorMessage(message, dialog);
  if (field != nullptr) field->SetFocus();
  return false;
}

}  // namespace config
