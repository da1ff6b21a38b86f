/*
 * Encoding splits three bytes into four six-bit indexes into the alphabet; decoding reverses this
 * through tables built at compile time. One template, decode_groups, both checks and writes, so
 * valid and decode_to judge text by the same rules. decode sizes its string for the largest
 * result, fills it through decode_to and cuts it to the count returned.
 */
#include "base/base64.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace base::base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 marks a byte outside the alphabet, '=' included, so the sign alone shows a bad character.
constexpr std::array<signed char, 256> make_values() {
  std::array<signed char, 256> v{};
  for (auto& x : v) x = -1;
  for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return v;
}
constexpr auto values = make_values();

// For each place in a group of four: a character's six bits already shifted
// into place, or not_alphabet (above the 24 bits of a group).
constexpr std::uint32_t not_alphabet = 1u << 24;
constexpr std::array<std::array<std::uint32_t, 256>, 4> make_placed() {
  std::array<std::array<std::uint32_t, 256>, 4> t{};
  for (std::size_t place = 0; place < 4; ++place)
    for (std::size_t c = 0; c < 256; ++c)
      t[place][c] = values[c] < 0 ? not_alphabet
                                  : static_cast<std::uint32_t>(values[c]) << (18 - 6 * static_cast<unsigned>(place));
  return t;
}
constexpr auto placed = make_placed();

}  // namespace

std::string encode(std::string_view b) {
  std::string r;
  r.reserve((b.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // The cast through unsigned char keeps bytes from 0x80 up from sign-extending into the other
  // bits of n.
  auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(b[k])); };
  for (; i + 3 <= b.size(); i += 3) {
    unsigned n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    r += alphabet[(n >> 18) & 63];
    r += alphabet[(n >> 12) & 63];
    r += alphabet[(n >> 6) & 63];
    r += alphabet[n & 63];
  }
  // One byte left over gives two characters and "==", two give three and "=": "M" becomes "TQ==".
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

namespace {

// The decoder, writing the bytes to o when Write is set (o then has room for
// decoded_max(s.size()) bytes): their number, or nothing for invalid text.
template <bool Write>
std::optional<std::size_t> decode_groups(std::string_view s, [[maybe_unused]] char* o) {
  const std::size_t n = s.size();
  if (n % 4 != 0) return std::nullopt;
  // Empty text is valid and decodes to nothing; returning here keeps the last-group code from
  // reading characters that do not exist.
  if (n == 0) return 0;
  const auto* in = reinterpret_cast<const unsigned char*>(s.data());
  [[maybe_unused]] auto put3 = [&](unsigned v) {
    o[0] = static_cast<char>((v >> 16) & 0xff);
    o[1] = static_cast<char>((v >> 8) & 0xff);
    o[2] = static_cast<char>(v & 0xff);
  };
  // Every group but the last: four alphabet characters ('=' has no value).
  std::size_t i = 0;
  for (; i + 4 < n; i += 4) {
    // A bad character in any place sets bit 24, so one test covers all four. "TWFu" has the values
    // 19, 22, 5 and 46, which combine to 0x4d616e, the bytes "Man".
    const std::uint32_t v = placed[0][in[i]] | placed[1][in[i + 1]] | placed[2][in[i + 2]] | placed[3][in[i + 3]];
    if (v & not_alphabet) return std::nullopt;
    if constexpr (Write) {
      put3(v);
      o += 3;
    }
  }
  // The last group may end in "=" or "==".
  const int pad = (in[i + 3] == '=') + (in[i + 2] == '=' && in[i + 3] == '=');
  // The first two places are looked up whatever the padding, so '=' there fails. "TQ==" has pad 2
  // and yields one byte; "TQ=Q" has pad 0 and fails on c.
  const int a = values[in[i]], b = values[in[i + 1]];
  const int c = pad >= 2 ? 0 : values[in[i + 2]];
  const int d = pad >= 1 ? 0 : values[in[i + 3]];
  // A single -1 makes the whole OR negative.
  if ((a | b | c | d) < 0) return std::nullopt;
  if constexpr (Write) {
    const unsigned v = (static_cast<unsigned>(a) << 18) | (static_cast<unsigned>(b) << 12) |
                       (static_cast<unsigned>(c) << 6) | static_cast<unsigned>(d);
    o[0] = static_cast<char>((v >> 16) & 0xff);
    if (pad < 2) o[1] = static_cast<char>((v >> 8) & 0xff);
    if (pad < 1) o[2] = static_cast<char>(v & 0xff);
  }
  return n / 4 * 3 - static_cast<std::size_t>(pad);
}

}  // namespace

std::expected<std::size_t, Msg> decode_to(std::string_view s, std::span<char> out) {
  // The size test must come first, because decode_groups writes without checking bounds.
  auto n = out.size() < decoded_max(s.size()) ? std::nullopt : decode_groups<true>(s, out.data());
  if (!n) return std::unexpected(Msg{"invalid base64"});
  return *n;
}

bool valid(std::string_view text) { return decode_groups<false>(text, nullptr).has_value(); }

std::expected<std::string, Msg> decode(std::string_view s) {
  std::string r(decoded_max(s.size()), '\0');
  auto n = decode_to(s, r);
  if (!n) return std::unexpected(std::move(n.error()));
  r.resize(*n);
  return r;
}

}  // namespace base::base64
