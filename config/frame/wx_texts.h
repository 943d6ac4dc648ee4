// Texts of the configuration program's windows: keys translated through the
// language catalogue of the start, and the conversion of the records'
// single-byte code-page fields. Every window and page uses them.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <string>

#include "config/model/text_parsers.h"
#include "config/model/user_texts.h"

namespace config {

// The catalogue the start loaded; null: every key shows as itself.
void SetWindowTranslator(const Translator* texts);
const Translator& WindowTranslator();

wxString Tr(const char* key);
wxString Tr(const std::string& key);
// A translation used as a format with one int: only when it takes exactly
// that (else the key is the format).
wxString TrFormat(const char* key, int value);
// The same with one text (a field's label, a name, an error).
wxString TrFormat(const char* key, const wxString& text);

wxString FromUtf8(const std::string& text);
std::string ToUtf8(const wxString& text);

// Text in the platform's narrow encoding (paths, registry and TAPI names,
// messages that carry them): the ANSI code page on Windows.
wxString FromNarrow(const std::string& text);
// False (out untouched) when a character has no narrow form.
bool ToNarrow(const wxString& text, std::string& out);

// Record char fields hold Windows-1252 text, whatever the user's locale.
wxString FromCodePage(const char* text, std::size_t size);
// Characters the code page lacks become "?"; the conversion's own buffers
// are wiped, as the text may be a password.
std::string ToCodePage(const wxString& text);
// Whether every character of the text has its byte in the code page.
bool FitsCodePage(const wxString& text);
// The text into a record's code-page field of N bytes, cut to fit and
// terminated.
template <std::size_t N>
void StoreCodePageText(char (&field)[N], const wxString& text) {
  CopyString(field, ToCodePage(text), N);
}

}  // namespace config
