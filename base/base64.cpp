#include "base/base64.hpp"

#include <array>
#include <utility>

namespace base::base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> make_values() {
  std::array<signed char, 256> v{};
  for (auto& x : v) x = -1;
  for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return v;
}
constexpr auto values = make_values();

}  // namespace

std::string encode(std::string_view b) {
  std::string r;
  r.reserve((b.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(b[k])); };
  for (; i + 3 <= b.size(); i += 3) {
    unsigned n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    r += alphabet[(n >> 18) & 63];
    r += alphabet[(n >> 12) & 63];
    r += alphabet[(n >> 6) & 63];
    r += alphabet[n & 63];
  }
  if (std::size_t rest = b.size() - i; rest > 0) {
    unsigned n = at(i) << 16;
    if (rest == 2) n |= at(i + 1) << 8;
    r += alphabet[(n >> 18) & 63];
    r += alphabet[(n >> 12) & 63];
    r += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    r += '=';
  }
  return r;
}

std::expected<std::size_t, Msg> decode_to(std::string_view s, std::span<char> out) {
  auto bad = [] { return std::unexpected(Msg{"invalid base64"}); };
  if (s.size() % 4 != 0 || out.size() < decoded_max(s.size())) return bad();
  std::size_t w = 0;
  for (std::size_t i = 0; i < s.size(); i += 4) {
    bool last = i + 4 == s.size();
    int pad = 0;
    if (last) pad = (s[i + 3] == '=') + (s[i + 2] == '=' && s[i + 3] == '=');
    unsigned n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      if (k >= 4 - static_cast<std::size_t>(pad)) {
        n <<= 6;
        continue;
      }
      auto v = values[static_cast<unsigned char>(s[i + k])];
      if (v < 0) return bad();
      n = (n << 6) | static_cast<unsigned>(v);
    }
    out[w++] = static_cast<char>((n >> 16) & 0xff);
    if (pad < 2) out[w++] = static_cast<char>((n >> 8) & 0xff);
    if (pad < 1) out[w++] = static_cast<char>(n & 0xff);
  }
  return w;
}

std::expected<std::string, Msg> decode(std::string_view s) {
  std::string r(decoded_max(s.size()), '\0');
  auto n = decode_to(s, r);
  if (!n) return std::unexpected(std::move(n.error()));
  r.resize(*n);
  return r;
}

}  // namespace base::base64
