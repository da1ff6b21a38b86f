#include "dns/rr/https.hpp"

namespace dns::https {

result<std::pair<t, int>> decode(name::offset_map& m, std::string_view bytes, int off, int len) {
  auto r = svcb::decode(m, bytes, off, len);
  if (!r) return std::unexpected(r.error());
  return std::pair{t{std::move(r->first)}, r->second};
}

void pp(base::pretty::out& o, const t& v) { svcb::pp_as(o, "HTTPS", v); }

}  // namespace dns::https
