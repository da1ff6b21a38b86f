/*
 * Writes bytes as lower-case hex in three layouts, namely spaced groups, a dump with offsets and a
 * character column, and one unbroken string, and reads unbroken hex back in either letter case.
 * The writers share one helper that emits two digits per byte.
 */
#include "base/hex.hpp"

namespace base::hex {

namespace {
constexpr char digits[] = "0123456789abcdef";

void byte(pretty::out& o, unsigned char c) {
  o.push_back(digits[c >> 4]);
  o.push_back(digits[c & 15]);
}

int value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

void pp_plain(pretty::out& o, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 2 == 0) o.push_back(' ');
    // Adds to the space above, so every eighth byte is preceded by two: ten bytes print as "0001
    // 0203 0405 0607  0809".
    if (i > 0 && i % 8 == 0) o.push_back(' ');
    byte(o, static_cast<unsigned char>(bytes[i]));
  }
}

void pp_dump(pretty::out& o, std::string_view bytes) {
  for (std::size_t row = 0; row < bytes.size(); row += 16) {
    if (row > 0) o.push_back('\n');
    pretty::print(o, "{:04x}  ", row);
    // Runs through all 16 columns even on a short last row, where blanks keep the character column
    // aligned.
    for (std::size_t i = row; i < row + 16; ++i) {
      if (i < bytes.size()) {
        byte(o, static_cast<unsigned char>(bytes[i]));
        o.push_back(' ');
      } else {
        pretty::text(o, "   ");
      }
      if (i == row + 7) o.push_back(' ');
    }
    o.push_back('|');
    for (std::size_t i = row; i < row + 16 && i < bytes.size(); ++i) {
      auto c = static_cast<unsigned char>(bytes[i]);
      o.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.');
    }
    o.push_back('|');
  }
}

std::string to_string(std::string_view bytes) {
  pretty::out o;
  for (char c : bytes) byte(o, static_cast<unsigned char>(c));
  return fmt::to_string(o);
}

// An odd length leaves out untouched, but a bad digit leaves it holding the bytes decoded so far,
// so out is usable only after true.
bool of_string(std::string_view hex, std::string& out) {
  if (hex.size() % 2 != 0) return false;
  out.clear();
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = value(hex[i]), lo = value(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

}  // namespace base::hex
