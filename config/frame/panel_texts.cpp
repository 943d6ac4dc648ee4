/*
 * Moves text between fixed-size char fields and text controls, converting the code page on the
 * way. Show functions fill a control, and Store functions write it back to a field of the same
 * size. Storing is skipped when the text is unchanged, which leaves the field's bytes as they
 * were. The secret variants also overwrite their temporary copies.
 */
#include "config/frame/panel_texts.h"

#include <wx/textctrl.h>

#include <cstring>
#include <string>

#include "config/frame/control_functions.h"
#include "config/model/text_parsers.h"
#include "config/frame/wx_texts.h"
#include "params/device_slots.h"

namespace config {

void ShowText(wxTextCtrl* ctrl, const char* field, std::size_t size) {
  SetCtrlTextN(ctrl, field, size);
}

void ShowBoundedText(wxTextCtrl* ctrl, const char* field, std::size_t size) {
  // One byte is kept for the terminator, so a field of 32 allows 31. The check keeps size - 1 from
  // wrapping around at 0.
  if (size > 0) SetTypingLimit(ctrl, field, size, static_cast<unsigned long>(size - 1));
  ShowText(ctrl, field, size);
}

void StoreText(wxTextCtrl* ctrl, char* field, std::size_t size) {
  if (ctrl == nullptr || field == nullptr || size == 0) return;
  if (ctrl->GetValue() == FromCodePage(field, size)) return;
  GetCtrlTextBuf(ctrl, field, size);
}

void SetTypingLimit(wxTextCtrl* ctrl, const char* field, std::size_t size, unsigned long limit) {
  if (ctrl == nullptr || field == nullptr) return;
  // strnlen stops at size, so an unterminated field is not read past its end. Stored text longer
  // than the limit raises it: 12 stored against a limit of 8 gives 12.
  const unsigned long stored = static_cast<unsigned long>(strnlen(field, size));
  ctrl->SetMaxLength(stored > limit ? stored : limit);
}

void WipeString(wxString& text) {
  for (wxString::iterator it = text.begin(); it != text.end(); ++it) *it = wxUniChar(' ');
  text.clear();
}

void ShowSecret(wxTextCtrl* ctrl, const char* field, std::size_t size) {
  if (ctrl == nullptr || field == nullptr) return;
  wxString text = FromCodePage(field, size);
  // ChangeValue sends no text event, so filling the control does not look like typing.
  ctrl->ChangeValue(text);
  WipeString(text);
}

void StoreSecret(wxTextCtrl* ctrl, char* field, std::size_t size) {
  if (ctrl == nullptr || field == nullptr || size == 0) return;
  wxString typed = ctrl->GetValue();
  wxString stored = FromCodePage(field, size);
  if (typed != stored) {
    std::string bytes = ToCodePage(typed);
    CopyString(field, bytes, size);
    // Clears what a longer earlier secret left behind the new one. In a field of 8, 3 bytes give
    // used 3 and wipe the last 4; 10 bytes give used 7 and wipe none.
    const std::size_t used = bytes.size() < size ? bytes.size() : size - 1;
    Paras_Wipe(field + used + 1, size - used - 1);
    Paras_Wipe(bytes.data(), bytes.size());
  }
  WipeString(typed);
  WipeString(stored);
}

}  // namespace config
