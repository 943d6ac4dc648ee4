/*
 * Keeps two text fields in step as two views of the same bytes. Each change handler checks the
 * text before converting it, so a text that does not fit leaves the other field at its last good
 * value.
 */
#include "config/dialogs/tsap_fields.h"

#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <cstdint>
#include <string>

#include "config/frame/control_functions.h"
#include "config/model/field_checks.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

constexpr unsigned long kAsciiMaxChars = kTsapMaxBytes;
// "XX " per byte without the last blank.
constexpr unsigned long kHexMaxChars = kTsapMaxBytes * 3 - 1;
// The blank belongs to the list because it separates the bytes.
constexpr const char* kTsapHexChars = " 0123456789abcdefABCDEF";

}  // namespace

void TsapAsciiChanged(wxTextCtrl* ascii, wxTextCtrl* hex) {
  if (ascii == nullptr || hex == nullptr) return;
  const std::string text = ToCodePage(ascii->GetValue());
  if (CheckTextLength(text, kTsapMaxBytes) != FieldStatus::Ok) return;
  char bytes[kTsapMaxBytes] = {};
  std::int32_t length = 0;
  CopyStringChars(text, bytes, sizeof bytes, &length);
  ShowTsap(reinterpret_cast<const std::uint8_t*>(bytes), length, ascii, hex);
}

void TsapHexChanged(wxTextCtrl* ascii, wxTextCtrl* hex) {
  if (ascii == nullptr || hex == nullptr) return;
  const std::string text = ToUtf8(hex->GetValue());
  if (CheckHexBytes(text, kTsapMaxBytes) != FieldStatus::Ok) return;
  std::uint8_t bytes[kTsapMaxBytes] = {};
  std::int32_t count = 0;
  ParseHexBytes(text, bytes, &count);
  // Null for the hex field: the text the user is typing there is not rewritten.
  ShowTsap(bytes, count, ascii, nullptr);
}

void LimitTsapFields(wxTextCtrl* ascii, wxTextCtrl* hex) {
  if (ascii != nullptr) ascii->SetMaxLength(kAsciiMaxChars);
  if (hex == nullptr) return;
  // 16 bytes written as "XX XX" take 16 * 3 - 1 = 47 characters.
  hex->SetMaxLength(kHexMaxChars);
  wxTextValidator filter(wxFILTER_INCLUDE_CHAR_LIST);
  filter.SetCharIncludes(kTsapHexChars);
  hex->SetValidator(filter);
}

}  // namespace config
