/*
 * Converts TXT data between its wire form, a run of length-prefixed strings, and one joined
 * string, through the read and write hooks that the generic record helpers call.
 */
#include "dns/rr/txt.hpp"

#include <algorithm>

namespace dns::txt {

namespace {
constexpr std::size_t max_piece = 255;
}

result<t> desc::read(wire::reader& r) {
  t v;
  // The strings take all but their length bytes.
  v.reserve(static_cast<std::size_t>(r.remaining()));
  while (!r.at_end()) v += r.bytes(r.u8());
  return v;
}

// A 300-byte text goes out as length 255 with 255 bytes, then length 45 with 45 bytes, so that
// each length fits its single byte.
void desc::write(wire::writer& w, const t& v) {
  std::string_view rest = v;
  while (!rest.empty()) {
    std::string_view piece = rest.substr(0, std::min(rest.size(), max_piece));
    w.u8(static_cast<std::uint8_t>(piece.size()));
    w.bytes(piece);
    rest.remove_prefix(piece.size());
  }
}

void desc::text(base::pretty::out& o, const t& v, const rr::text_ctx&) {
  base::pretty::text(o, "\"");
  base::pretty::text(o, v);
  base::pretty::text(o, "\"");
}

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len) {
  return rr::decode_with<desc>(m, bytes, off, len);
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  return rr::encode_with<desc>(v, m, buf, off);
}

int compare(const t& a, const t& b) {
  // The library's compare promises only the sign of its result, so it is reduced to -1, 0 or 1.
  int c = std::string_view(a).compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void pp(base::pretty::out& o, const t& v) {
  base::pretty::text(o, "TXT ");
  base::pretty::text(o, v);
}

}  // namespace dns::txt
