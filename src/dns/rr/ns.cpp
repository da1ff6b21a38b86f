/*
 * Handles NS data as a bare domain name, passing the work to the name codec and adding the host
 * check on decode.
 */
#include "dns/rr/ns.hpp"

namespace dns::ns {

result<std::pair<t, int>> decode(name::offset_map& m, std::string_view bytes, int off, int /*len*/) {
  auto n = name::decode(m, bytes, off);
  if (!n) return std::unexpected(n.error());
  // Only the error of this check is used; n is returned because it also carries the offset from
  // name::decode.
  auto h = name::host(off, n->first);
  if (!h) return std::unexpected(h.error());
  return n;
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off, bool compress) {
  return name::encode(v, m, buf, off, compress);
}

int compare(const t& a, const t& b) { return base::domain_name::compare(a, b); }

void pp(base::pretty::out& o, const t& v) { base::pretty::print(o, "NS {}", v); }

t canonical(const t& v) { return base::domain_name::canonical(v); }

}  // namespace dns::ns
