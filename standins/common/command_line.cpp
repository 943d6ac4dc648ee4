/*
 * Walks a program's arguments one word at a time and turns option values into text, bounded
 * decimals or IPv4 addresses. Next() moves at_ to a word and the value readers move it once more,
 * so a value has to be read before the following Next(). Refusals end in Fail(), which prints the
 * reason with the usage and stops the reader; --help stops it too, with status 0.
 */
#include "standins/common/command_line.h"

#include <cstdio>
#include <cstring>

namespace standin {
namespace {

// Digits only, at most max; false for an empty text, a sign or any other
// character.
bool ReadDecimal(const std::string& text, std::uint64_t max, std::uint64_t* out) {
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // With max 255, "256" runs through 2, 25 and 256 and is refused at its last digit; *out stays
    // untouched.
    if (v > max) return false;
  }
  *out = v;
  return true;
}

}  // namespace

bool ReadAddress(const std::string& text, std::uint32_t* out) {
  std::uint8_t octets[4] = {};
  std::size_t from = 0;
  for (int i = 0; i < 4; ++i) {
    // The last number runs to the end of the text, so "1.2.3.4.5" leaves "4.5" for it, which fails
    // at the dot.
    const std::size_t dot = i < 3 ? text.find('.', from) : text.size();
    if (dot == std::string::npos) return false;
    std::uint64_t v = 0;
    if (!ReadDecimal(text.substr(from, dot - from), 255, &v)) return false;
    octets[i] = static_cast<std::uint8_t>(v);
    from = dot + 1;
  }
  std::memcpy(out, octets, sizeof octets);
  return true;
}

CommandLine::CommandLine(const char* program, const char* usage, int argc, char** argv)
    : program_(program), usage_(usage), argc_(argc), argv_(argv) {}

bool CommandLine::Next() {
  if (stopped_) return false;
  if (++at_ >= argc_) return false;
  option_ = argv_[at_];
  if (option_ == "--help") {
    std::fputs(usage_.c_str(), stdout);
    std::fflush(stdout);
    stopped_ = true;
    status_ = 0;
    return false;
  }
  return true;
}

bool CommandLine::Is(const char* name) const { return option_ == name; }

bool CommandLine::Fail(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n%s", program_.c_str(), why.c_str(), usage_.c_str());
  stopped_ = true;
  status_ = kUsageStatus;
  return false;
}

bool CommandLine::Text(std::string* out) {
  // Any following word counts as the value, even one that looks like an option.
  if (at_ + 1 >= argc_) return Fail(option_ + " needs a value");
  *out = argv_[++at_];
  return true;
}

bool CommandLine::NumberIn(std::uint64_t min, std::uint64_t max, std::uint64_t* out) {
  std::string text;
  if (!Text(&text)) return false;
  std::uint64_t v = 0;
  if (!ReadDecimal(text, max, &v) || v < min)
    return Fail(option_ + " \"" + text + "\" is not a number from " + std::to_string(min) + " to " +
                std::to_string(max));
  *out = v;
  return true;
}

bool CommandLine::Address(std::uint32_t* out) {
  std::string text;
  if (!Text(&text)) return false;
  if (!ReadAddress(text, out))
    return Fail(option_ + " \"" + text + "\" is not an address such as 127.0.0.2");
  return true;
}

void CommandLine::Unknown() { Fail("unknown option " + option_); }

void CommandLine::Refuse(const std::string& why) { Fail(why); }

}  // namespace standin
