// Translations used as printf formats ("geraet_%d", status and test texts):
// a translation is used only when its conversions take exactly the
// arguments the caller passes; otherwise the key itself is the format. The
// main window's pages and the OPC dialogs format their texts through it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace config {

// signature: one letter per argument, 'd' an int, 'u' an unsigned int, 'l' a
// long, 's' a C string. True when the format's conversions take exactly
// these, in this order ("%%" takes none; no "*", no "%n").
bool FormatMatches(std::string_view format, std::string_view signature);

// The translation when it matches the signature, else the key.
const std::string& ChooseFormat(const std::string& translation, const std::string& key,
                                std::string_view signature);

// Formats with the chosen format; signature as above, matching the
// arguments.
template <typename... Args>
std::string FormatTranslated(const std::string& translation, const std::string& key,
                             std::string_view signature, Args... args) {
  const std::string& format = ChooseFormat(translation, key, signature);
  if (!FormatMatches(format, signature)) return format;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#endif
  const int n = std::snprintf(nullptr, 0, format.c_str(), args...);
  if (n < 0) return format;
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format.c_str(), args...);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace config
