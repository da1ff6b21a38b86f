#include "dns/rr/srv.hpp"

#include "base/bytes.hpp"
#include "dns/core.hpp"

namespace dns::srv {

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int /*len*/) {
  std::uint16_t priority = base::bytes::get_u16(bytes, off);
  std::uint16_t weight = base::bytes::get_u16(bytes, off + 2);
  std::uint16_t port = base::bytes::get_u16(bytes, off + 4);
  auto n = name::decode(m, bytes, off + 6);
  if (!n) return std::unexpected(n.error());
  auto h = name::host(off + 6, n->first);
  if (!h) return std::unexpected(h.error());
  return std::pair{t{priority, weight, port, std::move(n->first)}, n->second};
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  base::bytes::set_u16(buf, off, v.priority);
  base::bytes::set_u16(buf, off + 2, v.weight);
  base::bytes::set_u16(buf, off + 4, v.port);
  return name::encode(v.target, m, buf, off + 6, false);
}

int compare(const t& a, const t& b) {
  int c = compare_int(a.priority, b.priority);
  c = chain_compare(c, compare_int(a.weight, b.weight));
  c = chain_compare(c, compare_int(a.port, b.port));
  return chain_compare(c, base::domain_name::compare(a.target, b.target));
}

void pp(base::pretty::out& o, const t& v) {
  base::pretty::print(o, "SRV priority {} weight {} port {} target {}", v.priority, v.weight, v.port, v.target);
}

t canonical(const t& v) { return t{v.priority, v.weight, v.port, base::domain_name::canonical(v.target)}; }

}  // namespace dns::srv
