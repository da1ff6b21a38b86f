// Hex fixtures for tests: "03 6e 73 31 00"_hex is the five bytes; spaces and
// line breaks between digits are ignored.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace test_support {

inline std::string hex(std::string_view s) {
  std::string out;
  int hi = -1;
  for (char c : s) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c == ' ' || c == '\n' || c == '\t') continue;
    else throw std::invalid_argument("bad hex fixture");
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<char>(hi * 16 + v));
      hi = -1;
    }
  }
  if (hi >= 0) throw std::invalid_argument("odd hex fixture");
  return out;
}

// Lower-case hex digits separated by single spaces, for readable failures.
inline std::string to_hex(std::string_view b) {
  static constexpr char d[] = "0123456789abcdef";
  std::string r;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) r += ' ';
    auto c = static_cast<unsigned char>(b[i]);
    r += d[c >> 4];
    r += d[c & 15];
  }
  return r;
}

}  // namespace test_support

inline std::string operator""_hex(const char* s, std::size_t n) { return test_support::hex({s, n}); }
