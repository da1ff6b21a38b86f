#include "dns/rr/bit_map.hpp"

#include <fmt/format.h>

#include <array>
#include <bit>

#include "base/bytes.hpp"

namespace dns::bit_map {

namespace bytes = base::bytes;

std::vector<int> byte_to_bits(std::uint8_t b) {
  std::vector<int> r;
  for (int k = 0; k < 8; ++k)
    if (b & (0x80 >> k)) r.push_back(k);
  return r;
}

std::uint8_t bits_to_byte(const std::vector<int>& positions) {
  unsigned b = 0;
  for (int k : positions)
    if (k >= 0 && k < 8) b |= 0x80u >> k;
  return static_cast<std::uint8_t>(b);
}

namespace {

// The set held by the windows w, which start at message offset off.  A first
// pass checks the windows and counts the numbers, so the set is sized once;
// the second appends them, ascending as the wire form holds them.
result<t> decode_windows(std::string_view w, int off) {
  const int len = static_cast<int>(w.size());
  std::size_t count = 0;
  int prev = -1;
  for (int pos = 0; pos != len;) {
    int window = bytes::get_u8(w, pos);
    if (window <= prev) return malformed(off + pos, "block number not increasing");
    int n = bytes::get_u8(w, pos + 1);
    // An empty window is never written; it reads as a record cut short.
    if (n == 0) throw bytes::out_of_range{};
    // Bytes past the 32nd would stand for numbers outside the window.
    if (n > 32) return malformed(off + pos + 1, fmt::format("bitmap length {} exceeds 32", n));
    for (char c : bytes::sub(w, pos + 2, n))
      count += static_cast<std::size_t>(std::popcount(static_cast<unsigned char>(c)));
    pos += 2 + n;
    prev = window;
  }
  t s;
  s.reserve(count);
  for (std::size_t pos = 0; pos != w.size();) {
    const unsigned window = static_cast<unsigned char>(w[pos]);
    const std::size_t n = static_cast<unsigned char>(w[pos + 1]);
    for (std::size_t i = 0; i < n; ++i) {
      auto b = static_cast<std::uint8_t>(w[pos + 2 + i]);
      while (b != 0) {
        const int k = std::countl_zero(b);
        s.push_back(static_cast<std::uint16_t>(256 * window + 8 * i + static_cast<unsigned>(k)));
        b = static_cast<std::uint8_t>(b & ~(0x80u >> k));
      }
    }
    pos += 2 + n;
  }
  return s;
}

// Calls f with the wire form of each window of s in turn: the window
// number, the length byte and the bitmap bytes, as one piece.
template <typename F>
void each_window(const t& s, F&& f) {
  auto it = s.begin();
  while (it != s.end()) {
    const unsigned window = *it / 256u;
    std::array<char, 34> piece{};
    piece[0] = static_cast<char>(window);
    std::size_t n = 0;
    for (; it != s.end() && *it / 256u == window; ++it) {
      const unsigned low = *it % 256u;
      piece[2 + low / 8] = static_cast<char>(piece[2 + low / 8] | (0x80 >> (low % 8)));
      n = low / 8 + 1;
    }
    piece[1] = static_cast<char>(n);
    f(std::string_view(piece.data(), 2 + n));
  }
}

}  // namespace

result<t> decode_exn(std::string_view b, int off, int len) {
  // Every read stays within [off, off + len).
  return decode_windows(bytes::sub(b, off, len), off);
}

result<t> read(wire::reader& r, int len) {
  const int at = r.pos();
  return decode_windows(r.bytes(len), at);
}

int encode(std::string& buf, int off, const t& s) {
  each_window(s, [&](std::string_view piece) { off = bytes::blit(buf, off, piece); });
  return off;
}

void write(wire::writer& w, const t& s) {
  each_window(s, [&](std::string_view piece) { w.bytes(piece); });
}

int compare(const t& a, const t& b) {
  auto i = a.begin(), j = b.begin();
  for (; i != a.end() && j != b.end(); ++i, ++j)
    if (*i != *j) return *i < *j ? -1 : 1;
  if (i == a.end()) return j == b.end() ? 0 : -1;
  return 1;
}

void pp(base::pretty::out& o, const t& s) {
  base::pretty::list(o, s, " ", [](base::pretty::out& out, int n) { base::pretty::print(out, "{}", n); });
}

void text(base::pretty::out& o, const t& s, const rr::text_ctx& ctx) {
  bool first = true;
  for (int n : s) {
    if (!first) base::pretty::text(o, " ");
    first = false;
    base::pretty::text(o, ctx.type_name(n));
  }
}

}  // namespace dns::bit_map
