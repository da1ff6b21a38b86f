/*
 * Converts service records between struct, wire and text, with the logic in desc and the free
 * functions passing through it. The three 16-bit numbers come before the target in each form.
 */
#include "dns/rr/srv.hpp"

#include "dns/core.hpp"

namespace dns::srv {

result<t> desc::read(wire::reader& r) {
  const std::uint16_t priority = r.u16();
  const std::uint16_t weight = r.u16();
  const std::uint16_t port = r.u16();
  // host() is used instead of name() so that a target failing the host check ends the decode with
  // an error.
  auto n = r.host();
  if (!n) return std::unexpected(std::move(n.error()));
  return t{priority, weight, port, std::move(*n)};
}

void desc::write(wire::writer& w, const t& v) {
  w.u16(v.priority);
  w.u16(v.weight);
  w.u16(v.port);
  w.name(v.target);
}

int desc::compare(const t& a, const t& b) {
  // The numbers decide before the name, so records sort by ascending priority and the target only
  // breaks ties.
  int c = compare_int(a.priority, b.priority);
  c = chain_compare(c, compare_int(a.weight, b.weight));
  c = chain_compare(c, compare_int(a.port, b.port));
  return chain_compare(c, base::domain_name::compare(a.target, b.target));
}

void desc::text(base::pretty::out& o, const t& v, const rr::text_ctx& ctx) {
  base::pretty::print(o, "{}\t{}\t{}\t{}", v.priority, v.weight, v.port, rr::name_text(ctx, v.target));
}

// Initialisation is positional and the three numbers share a type, so swapping two of them would
// still compile.
t desc::canonical(const t& v) { return t{v.priority, v.weight, v.port, base::domain_name::canonical(v.target)}; }

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len) {
  return rr::decode_with<desc>(m, bytes, off, len);
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  return rr::encode_with<desc>(v, m, buf, off);
}

int compare(const t& a, const t& b) { return desc::compare(a, b); }

void pp(base::pretty::out& o, const t& v) {
  base::pretty::print(o, "SRV priority {} weight {} port {} target {}", v.priority, v.weight, v.port, v.target);
}

t canonical(const t& v) { return desc::canonical(v); }

}  // namespace dns::srv
