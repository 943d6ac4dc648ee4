// Text helpers of the setup helper: the exports' narrow-to-wide conversion
// and the comparisons its rules make.
#pragma once

#include <string>
#include <string_view>

namespace setup {

// The text converted with the current locale's multibyte conversion, up to
// and with its terminator; empty for a null pointer or a text the locale
// cannot convert.
std::wstring WideFromNarrow(const char* text);
// The reverse, for file names handed to narrow file functions; empty when
// the locale cannot convert it.
std::string NarrowFromWide(const std::wstring& text);

// Lower case for the letters A to Z only; every other character stays.
std::wstring LowerAsciiLetters(std::wstring text);
bool EqualIgnoringAsciiCase(std::wstring_view a, std::wstring_view b);
bool StartsWith(std::wstring_view text, std::wstring_view prefix);
bool EndsWith(std::wstring_view text, std::wstring_view suffix);

}  // namespace setup
