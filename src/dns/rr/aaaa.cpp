/*
 * Moves an IPv6 address between the wire and its value as two 64-bit halves, through desc and the
 * shared rr codec.
 */
#include "dns/rr/aaaa.hpp"

namespace dns::aaaa {

result<t> desc::read(wire::reader& r) {
  // The halves are read in separate statements because C++ leaves the evaluation order of function
  // arguments open; two reads inside the call could swap them.
  const std::uint64_t hi = r.u64();
  const std::uint64_t lo = r.u64();
  return t::of_int64s(hi, lo);
}

void desc::write(wire::writer& w, const t& v) {
  w.u64(v.hi());
  w.u64(v.lo());
}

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

void pp(base::pretty::out& o, const t& v) { base::pretty::print(o, "AAAA {}", v); }

}  // namespace dns::aaaa
