// The command line of the stand-in programs (plc_standin, zvpro_sim,
// zvclassic_sim, serial_adapter_sim, engineering_host): one reader of their
// options, so that each refuses a text it cannot read alike, with a line
// naming the option and the text and the status kUsageStatus, and answers
// --help with its usage text.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace standin {

// A program's status for a command line it cannot take.
constexpr int kUsageStatus = 2;

class CommandLine {
 public:
  // usage: the program's usage lines, shown for --help (on standard output,
  // status 0) and after a refusal (on standard error).
  CommandLine(const char* program, const char* usage, int argc, char** argv);

  // Steps to the next option: false at the end, after --help and after a
  // refusal (Stopped() then tells which).
  bool Next();
  // Whether the option at hand is `name`.
  bool Is(const char* name) const;
  // The word at hand (for programs that take words besides options).
  const std::string& Word() const { return option_; }

  // The option's value, the next word: refused when there is none.
  bool Text(std::string* out);
  // The value as a decimal number from min to max: digits only, no sign, no
  // blanks ("abc", "1o99", "", "-1" and a number beyond max are refused).
  template <class T>
  bool Number(T* out, std::uint64_t min = 0,
              std::uint64_t max = static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
    static_assert(std::numeric_limits<T>::is_integer, "a whole number");
    std::uint64_t v = 0;
    if (!NumberIn(min, max, &v)) return false;
    *out = static_cast<T>(v);
    return true;
  }
  // The value as an IPv4 address: four decimal numbers from 0 to 255 joined
  // by dots, in network byte order.
  bool Address(std::uint32_t* out);
  // The option at hand is none of the program's.
  void Unknown();
  // A refusal of the program's own, after the options were read ("--address
  // is required for every adapter").
  void Refuse(const std::string& why);

  // Whether the program ends now (after --help or a refusal), and its status.
  bool Stopped() const { return stopped_; }
  int Status() const { return status_; }

 private:
  bool NumberIn(std::uint64_t min, std::uint64_t max, std::uint64_t* out);
  bool Fail(const std::string& why);

  std::string program_;
  std::string usage_;
  int argc_;
  char** argv_;
  int at_ = 0;  // the option at hand
  std::string option_;
  bool stopped_ = false;
  int status_ = 0;
};

// Four decimal numbers from 0 to 255 joined by dots (nothing else: no
// blanks, signs or other bases) in network byte order; false for any other
// text.
bool ReadAddress(const std::string& text, std::uint32_t* out);

}  // namespace standin
