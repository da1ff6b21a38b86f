/*
 * Moves an IPv4 address between the wire and its value as one 32-bit number. The desc functions
 * hold the record's own steps, and the free functions pass desc to the shared rr codec or forward
 * to it.
 */
#include "dns/rr/a.hpp"

namespace dns::a {

result<t> desc::read(wire::reader& r) { return t::of_int32(r.u32()); }

void desc::write(wire::writer& w, const t& v) { w.u32(v.to_int32()); }

int desc::compare(const t& a, const t& b) { return base::ip::compare(a, b); }

void desc::text(base::pretty::out& o, const t& v, const rr::text_ctx& /*ctx*/) {
  base::pretty::text(o, base::ip::to_string(v));
}

t desc::canonical(const t& v) { return v; }

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len) {
  return rr::decode_with<desc>(m, bytes, off, len);
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  return rr::encode_with<desc>(v, m, buf, off);
}

int compare(const t& a, const t& b) { return desc::compare(a, b); }

void pp(base::pretty::out& o, const t& v) { base::pretty::print(o, "A {}", v); }

}  // namespace dns::a
