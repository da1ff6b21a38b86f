#include "dns/rr/mx.hpp"

#include "base/bytes.hpp"
#include "dns/core.hpp"

namespace dns::mx {

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int /*len*/) {
  std::uint16_t preference = base::bytes::get_u16(bytes, off);
  auto n = name::decode(m, bytes, off + 2);
  if (!n) return std::unexpected(n.error());
  auto h = name::host(off + 2, n->first);
  if (!h) return std::unexpected(h.error());
  return std::pair{t{preference, std::move(n->first)}, n->second};
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off, bool compress) {
  base::bytes::set_u16(buf, off, v.preference);
  return name::encode(v.mail_exchange, m, buf, off + 2, compress);
}

int compare(const t& a, const t& b) {
  return chain_compare(compare_int(a.preference, b.preference),
                       base::domain_name::compare(a.mail_exchange, b.mail_exchange));
}

void pp(base::pretty::out& o, const t& v) { base::pretty::print(o, "MX {} {}", v.preference, v.mail_exchange); }

t canonical(const t& v) { return t{v.preference, base::domain_name::canonical(v.mail_exchange)}; }

}  // namespace dns::mx
