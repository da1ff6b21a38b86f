/*
 * Moves opaque bytes between struct, wire and text by passing desc to the shared rr templates, so
 * nothing here looks inside the data.
 */
#include "dns/rr/null.hpp"

#include <algorithm>

#include "base/hex.hpp"

namespace dns::null {

namespace {
constexpr std::size_t max_rdata = 65535;
}

void desc::write(wire::writer& w, const t& v) {
  std::string_view d = v.data;
  // Record data carries a 16-bit length, so nothing longer can be stated: a 70000-byte value loses
  // its last 4465 bytes.
  w.bytes(d.substr(0, std::min(d.size(), max_rdata)));
}

void desc::text(base::pretty::out& o, const t& v, const rr::text_ctx&) { base::hex::pp_plain(o, v.data); }

result<std::pair<t, int>> decode(name::offset_map& m, std::string_view bytes, int off, int len) {
  return rr::decode_nothrow_with<desc>(m, bytes, off, len);
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  return rr::encode_with<desc>(v, m, buf, off);
}

int compare(const t& a, const t& b) {
  int c = std::string_view(a.data).compare(b.data);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void pp(base::pretty::out& o, const t& v) {
  base::pretty::text(o, "NULL ");
  base::hex::pp_dump(o, v.data);
}

}  // namespace dns::null
