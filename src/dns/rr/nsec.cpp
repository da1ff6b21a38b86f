#include "dns/rr/nsec.hpp"

#include "base/bytes.hpp"
#include "dns/core.hpp"

namespace dns::nsec {

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len) {
  // Nothing past the record data is read, whatever the caller handed in.
  base::bytes::check(bytes.size(), off, len);
  bytes = bytes.substr(0, static_cast<std::size_t>(off + len));
  auto n = name::decode(m, bytes, off);
  if (!n) return std::unexpected(n.error());
  auto [next, after] = std::move(*n);
  auto types = bit_map::decode_exn(bytes, after, off + len - after);
  if (!types) return std::unexpected(types.error());
  return std::pair{t{std::move(next), std::move(*types)}, off + len};
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  off = name::encode(v.next_domain, m, buf, off, false);
  return bit_map::encode(buf, off, v.types);
}

int compare(const t& a, const t& b) {
  return chain_compare(base::domain_name::compare(a.next_domain, b.next_domain),
                       bit_map::compare(a.types, b.types));
}

void pp(base::pretty::out& o, const t& v) {
  base::pretty::print(o, "NSEC {}: {}", v.next_domain, base::pretty::with(bit_map::pp, v.types));
}

t canonical(const t& v) { return t{base::domain_name::canonical(v.next_domain), v.types}; }

}  // namespace dns::nsec
