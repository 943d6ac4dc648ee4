// The two character classes every reader of numbers and addresses in the
// package shares: a blank and a decimal digit, the same on every system and
// in every locale. The address rule, the host-address reader and the
// decimal reader use them.
#pragma once

namespace base {

// Blank, tab, line feed, vertical tab, form feed and carriage return: what
// the socket library's inet_addr and strtol skip or stop at. Fixed, not the
// locale's isspace, so that a typed text and a stored one end at the same
// character wherever they are read.
constexpr bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace base
