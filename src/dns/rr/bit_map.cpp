#include "dns/rr/bit_map.hpp"

#include <fmt/format.h>

#include <array>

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

result<t> decode_exn(std::string_view b, int off, int len) {
  // Every read stays within [off, off + len).
  std::string_view w = bytes::sub(b, off, len);
  t s;
  int prev = -1;
  int pos = 0;
  while (pos != len) {
    int window = bytes::get_u8(w, pos);
    if (window <= prev) return malformed(off + pos, "block number not increasing");
    int n = bytes::get_u8(w, pos + 1);
    // An empty window is never written; it reads as a record cut short.
    if (n == 0) throw bytes::out_of_range{};
    // Bytes past the 32nd would stand for numbers outside the window.
    if (n > 32) return malformed(off + pos + 1, fmt::format("bitmap length {} exceeds 32", n));
    std::string_view bits = bytes::sub(w, pos + 2, n);
    for (int i = 0; i < n; ++i)
      for (int k : byte_to_bits(static_cast<std::uint8_t>(bits[static_cast<std::size_t>(i)])))
        s.insert(256 * window + 8 * i + k);
    pos += 2 + n;
    prev = window;
  }
  return s;
}

int encode(std::string& buf, int off, const t& s) {
  auto it = s.lower_bound(0);
  while (it != s.end() && *it <= 65535) {
    int window = *it / 256;
    int last = 256 * window + 255;
    std::array<char, 32> bm{};
    int n = 0;
    for (; it != s.end() && *it <= last; ++it) {
      int low = *it % 256;
      bm[static_cast<std::size_t>(low / 8)] |= static_cast<char>(0x80 >> (low % 8));
      n = low / 8 + 1;
    }
    bytes::set_u8(buf, off, static_cast<std::uint8_t>(window));
    bytes::set_u8(buf, off + 1, static_cast<std::uint8_t>(n));
    off = bytes::blit(buf, off + 2, std::string_view(bm.data(), static_cast<std::size_t>(n)));
  }
  return off;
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

}  // namespace dns::bit_map
