#include "dns/rr/txt.hpp"

#include <algorithm>

#include "base/bytes.hpp"

namespace dns::txt {

namespace {
constexpr std::size_t max_piece = 255;
}

result<std::pair<t, int>> decode_exn(name::offset_map&, std::string_view bytes, int off, int len) {
  base::bytes::check(bytes.size(), off, len);
  const int end = off + len;
  t v;
  int pos = off;
  while (pos < end) {
    int n = base::bytes::get_u8(bytes, pos);
    ++pos;
    // Stay inside the record even when the bytes run on beyond it.
    if (n > end - pos) throw base::bytes::out_of_range{};
    v += base::bytes::sub(bytes, pos, n);
    pos += n;
  }
  return std::pair{std::move(v), pos};
}

int encode(const t& v, name::name_offset_map&, std::string& buf, int off) {
  std::string_view rest = v;
  while (!rest.empty()) {
    std::string_view piece = rest.substr(0, std::min(rest.size(), max_piece));
    base::bytes::set_u8(buf, off, static_cast<std::uint8_t>(piece.size()));
    off = base::bytes::blit(buf, off + 1, piece);
    rest.remove_prefix(piece.size());
  }
  return off;
}

int compare(const t& a, const t& b) {
  int c = std::string_view(a).compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void pp(base::pretty::out& o, const t& v) {
  base::pretty::text(o, "TXT ");
  base::pretty::text(o, v);
}

}  // namespace dns::txt
