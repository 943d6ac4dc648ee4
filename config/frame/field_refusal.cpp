#include "config/frame/field_refusal.h"

#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

#include "config/frame/control_functions.h"
#include "config/model/format_check.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

wxString RangeText(std::int64_t v, bool hex) {
  return hex ? wxString::Format("%llX", static_cast<unsigned long long>(v))
             : wxString::Format("%lld", static_cast<long long>(v));
}

}  // namespace

wxString OutOfRangeText(const wxString& label, const wxString& low, const wxString& high) {
  const std::string l = ToUtf8(label), lo = ToUtf8(low), hi = ToUtf8(high);
  return FromUtf8(FormatTranslated(ToUtf8(Tr("wert_ausserhalb_bereich")), "wert_ausserhalb_bereich",
                                   "sss", l.c_str(), lo.c_str(), hi.c_str()));
}

wxString FieldLabelText(const wxWindow* label) {
  if (label == nullptr) return wxString();
  wxString text = label->GetLabel();
  text.Trim();
  if (text.EndsWith(":")) text.RemoveLast();
  return text;
}

bool RefuseField(wxWindow* dialog, wxWindow* field, const wxString& message) {
  ShowErrorMessage(message, dialog);
  if (field != nullptr) field->SetFocus();
  return false;
}

bool RefuseFieldRange(wxWindow* dialog, wxWindow* field, const wxString& label, const wxString& lo,
                      const wxString& hi) {
  return RefuseField(dialog, field, OutOfRangeText(label, lo, hi));
}

bool RefuseFieldRange(wxWindow* dialog, wxWindow* field, const wxString& label,
                      NumberRange range) {
  return RefuseFieldRange(dialog, field, label, RangeText(range.min, false),
                          RangeText(range.max, false));
}

bool CheckNumberField(wxWindow* dialog, wxTextCtrl* field, const wxString& label,
                      NumberRange range, bool prefix) {
  if (field == nullptr) return true;
  const std::string text = ToUtf8(field->GetValue());
  const FieldStatus s =
      prefix ? CheckDecimalPrefixField(text, range) : CheckDecimalField(text, range);
  return s == FieldStatus::Ok || RefuseFieldRange(dialog, field, label, range);
}

bool CheckHexNumberField(wxWindow* dialog, wxTextCtrl* field, const wxString& label,
                         NumberRange range) {
  if (field == nullptr || CheckHexField(ToUtf8(field->GetValue()), range) == FieldStatus::Ok)
    return true;
  return RefuseFieldRange(dialog, field, label, RangeText(range.min, true),
                          RangeText(range.max, true));
}

bool CheckLengthField(wxWindow* dialog, wxTextCtrl* field, const wxString& label,
                      std::size_t maxChars) {
  if (field == nullptr ||
      CheckTextLength(ToCodePage(field->GetValue()), maxChars) == FieldStatus::Ok)
    return true;
  const std::string name = ToUtf8(label);
  return RefuseField(dialog, field,
                     FromUtf8(FormatTranslated(ToUtf8(Tr("text_zu_lang")), "text_zu_lang", "sd",
                                               name.c_str(), static_cast<int>(maxChars))));
}

bool CheckIpAddressField(wxWindow* dialog, wxTextCtrl* field, const wxString& label) {
  if (field == nullptr || !field->IsShown()) return true;
  std::uint8_t bytes[4] = {};
  if (GetCtrlIpAddress(field, &bytes)) return true;
  const std::string name = ToUtf8(label);
  return RefuseField(dialog, field,
                     FromUtf8(FormatTranslated(ToUtf8(Tr("ip_adresse_ungueltig")),
                                               "ip_adresse_ungueltig", "s", name.c_str())));
}

}  // namespace config
