/*
 * Converts between narrow and wide text with the C library's locale functions and compares wide
 * text. Failed conversions come back as empty strings, so a caller cannot tell them from empty
 * input. Case is folded for A to Z only, independent of the locale.
 */
#include "setup/wide_text.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace setup {

namespace {

constexpr std::size_t kConversionFailed = static_cast<std::size_t>(-1);

wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

}  // namespace

std::wstring WideFromNarrow(const char* text) {
  if (text == nullptr) return {};
  // A text never gives more wide characters than it has bytes; the buffer
  // holds the terminator as well, so the result always ends inside it.
  std::vector<wchar_t> buffer(std::strlen(text) + 1, L'\0');
  const std::size_t n = std::mbstowcs(buffer.data(), text, buffer.size());
  // mbstowcs returns the full buffer size when it found no room for the terminator.
  if (n == kConversionFailed || n >= buffer.size()) return {};
  return std::wstring(buffer.data(), n);
}

std::string NarrowFromWide(const std::wstring& text) {
  // With a null target wcstombs only counts the bytes, without the terminator.
  const std::size_t need = std::wcstombs(nullptr, text.c_str(), 0);
  if (need == kConversionFailed) return {};
  std::vector<char> buffer(need + 1, '\0');
  if (std::wcstombs(buffer.data(), text.c_str(), buffer.size()) != need) return {};
  return std::string(buffer.data(), need);
}

std::wstring LowerAsciiLetters(std::wstring text) {
  for (wchar_t& c : text) c = LowerAscii(c);
  return text;
}

bool EqualIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
  // substr stops at the end of a shorter text, which then compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::wstring_view text, std::wstring_view suffix) {
  // The size test comes first: the subtraction would wrap for a shorter text and substr would
  // throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace setup
