/*
 * Compares a printf format with the argument types a caller will pass, so that a translated text
 * cannot make printf read arguments that are not there. One pass over the format consumes one
 * signature letter per conversion, and the first mismatch ends it. ChooseFormat builds on that
 * verdict.
 */
#include "config/model/format_check.h"

#include <cstring>

namespace config {
namespace {
// Widths and precisions of up to three digits: a catalogue cannot make a
// text of gigabytes.
constexpr std::size_t kMaxWidthDigits = 3;

bool SkipSmallNumber(std::string_view format, std::size_t& i) {
  const std::size_t start = i;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
  // No digits at all also passes, since width and precision are optional.
  return i - start <= kMaxWidthDigits;
}
}  // namespace

bool FormatMatches(std::string_view format, std::string_view signature) {
  std::size_t arg = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (++i >= format.size()) return false;
    if (format[i] == '%') continue;
    while (i < format.size() && std::strchr("-+ #0", format[i]) != nullptr) ++i;
    if (!SkipSmallNumber(format, i)) return false;
    if (i < format.size() && format[i] == '.') {
      ++i;
      if (!SkipSmallNumber(format, i)) return false;
    }
    bool isLong = false;
    if (i < format.size() && format[i] == 'l') {
      isLong = true;
      ++i;
    }
    if (i >= format.size() || arg >= signature.size()) return false;
    // A "*" or the second l of "%lld" lands here as the conversion and matches no letter.
    const char conv = format[i];
    const char want = signature[arg++];
    bool ok = false;
    switch (want) {
      case 'd':
        // %c is accepted because printf takes its argument as an int.
        ok = !isLong && (conv == 'd' || conv == 'i' || conv == 'c');
        break;
      case 'u':
        ok = !isLong && (conv == 'u' || conv == 'x' || conv == 'X' || conv == 'o');
        break;
      case 'l':
        ok = isLong && (conv == 'd' || conv == 'i');
        break;
      case 's':
        ok = !isLong && conv == 's';
        break;
      default:
        ok = false;
    }
    if (!ok) return false;
  }
  // Arguments left over refuse the format too.
  return arg == signature.size();
}

const std::string& ChooseFormat(const std::string& translation, const std::string& key,
                                std::string_view signature) {
  // Returns a reference to one of the parameters, so both strings must outlive its use.
  return FormatMatches(translation, signature) ? translation : key;
}

}  // namespace config
