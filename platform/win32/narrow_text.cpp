/*
 * Converts text and paths between the process's ANSI code page and UTF-8, with UTF-16 as the step
 * between. Wide and Narrow do the two halves and report failure through ok, which the public
 * functions turn into false or an empty result. Where text or a path is returned, an empty result
 * can therefore mean empty input or a failed conversion.
 */
#include "platform/narrow_text.h"

#include <windows.h>

#include <climits>
#include <string>

namespace platform {
namespace {

// Asks for the length first, then converts into a buffer of exactly that size. Empty text returns
// early because the API rejects a length of zero, which would look like a failure. The explicit
// length also keeps embedded null characters and adds no terminator.
std::wstring Wide(UINT codePage, DWORD flags, std::string_view text, bool& ok) {
  ok = true;
  if (text.empty()) return std::wstring();
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return ok = false, std::wstring();
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
  if (n <= 0) return ok = false, std::wstring();
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  if (::MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), n) != n) ok = false;
  return wide;
}

// Mirrors Wide. usedDefault must be null when codePage is CP_UTF8, since the API refuses the call
// otherwise.
std::string Narrow(UINT codePage, DWORD flags, const std::wstring& wide, BOOL* usedDefault,
                   bool& ok) {
  ok = true;
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr,
                                      usedDefault);
  if (n <= 0) return ok = false, std::string();
  std::string out(static_cast<std::size_t>(n), '\0');
  if (::WideCharToMultiByte(codePage, flags, wide.data(), size, out.data(), n, nullptr,
                            usedDefault) != n)
    ok = false;
  return out;
}

}  // namespace

std::string NarrowToUtf8(std::string_view narrow) {
  bool ok = false;
  const std::wstring wide = Wide(CP_ACP, 0, narrow, ok);
  if (!ok) return std::string();
  std::string out = Narrow(CP_UTF8, 0, wide, nullptr, ok);
  return ok ? out : std::string();
}

bool Utf8ToNarrow(std::string_view utf8, std::string& narrow) {
  bool ok = false;
  const std::wstring wide = Wide(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, ok);
  if (!ok) return false;
  // The strict conversion above has already proved the bytes well formed, so they are copied as
  // they are. Narrow would fail here, because UTF-8 accepts neither the no-best-fit flag nor
  // usedDefault.
  if (::GetACP() == CP_UTF8) {
    narrow.assign(utf8);
    return true;
  }
  // No best fit: a character the code page lacks is refused, not replaced
  // by a look-alike that names another file.
  BOOL usedDefault = FALSE;
  std::string out = Narrow(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, &usedDefault, ok);
  if (!ok || usedDefault) return false;
  // Assigned only after every check, so a refused conversion leaves the caller's string as it was.
  narrow = std::move(out);
  return true;
}

// Has no effect here: the conversions above follow the system's ANSI code page.
void SetNarrowWindows1252(bool) {}

std::string NarrowPath(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  bool ok = false;
  if (::GetACP() == CP_UTF8) {
    std::string out = Narrow(CP_UTF8, 0, wide, nullptr, ok);
    return ok ? out : std::string();
  }
  // As for Utf8ToNarrow: a look-alike would name another file.
  BOOL usedDefault = FALSE;
  std::string out = Narrow(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, &usedDefault, ok);
  return ok && !usedDefault ? out : std::string();
}

std::filesystem::path PathFromNarrow(std::string_view narrow) {
  bool ok = false;
  std::wstring wide = Wide(CP_ACP, 0, narrow, ok);
  return ok ? std::filesystem::path(std::move(wide)) : std::filesystem::path();
}

}  // namespace platform
