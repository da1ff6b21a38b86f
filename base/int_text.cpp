/*
 * Turns the text of an integer into a 64-bit value in one left-to-right pass over sign, base
 * prefix and digits; a character that fits none of these makes the whole text malformed.
 */
#include "base/int_text.hpp"

#include <limits>

namespace base {

std::optional<std::int64_t> parse_int(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() >= 2 && s[0] == '0') {
    switch (s[1]) {
      case 'x': case 'X': base = 16; break;
      case 'o': case 'O': base = 8; break;
      case 'b': case 'B': base = 2; break;
      default: break;
    }
    // A leading zero alone selects no base, so "010" is read as decimal 10.
    if (base != 10) s.remove_prefix(2);
  }
  // Accumulated as a negative number, so that the most negative value is reachable.
  constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  std::int64_t acc = 0;
  bool digits = false, prev_digit = false;
  for (char c : s) {
    if (c == '_') {
      if (!prev_digit) return std::nullopt;
      prev_digit = false;
      continue;
    }
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return std::nullopt;
    if (v >= base) return std::nullopt;
    // Tests the bound before multiplying, so acc never overflows. Division truncates toward zero,
    // which gives the lowest acc still allowed: in base 10, -922337203685477580 for v = 8 and one
    // higher for v = 9.
    if (acc < (lo + v) / base) return std::nullopt;
    acc = acc * base - v;
    digits = prev_digit = true;
  }
  // Rejects a bare sign or prefix and a trailing underscore.
  if (!digits || !prev_digit) return std::nullopt;
  if (neg) return acc;
  if (acc == lo) return std::nullopt;
  return -acc;
}

}  // namespace base
