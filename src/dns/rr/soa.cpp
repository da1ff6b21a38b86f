#include "dns/rr/soa.hpp"

#include "base/bytes.hpp"
#include "dns/core.hpp"

namespace dns::soa {

namespace {
constexpr std::size_t max_name_size = 255;
}

std::expected<t, base::Msg> create(const name::t& nameserver, const create_opts& o) {
  name::t hostmaster;
  if (o.hostmaster) {
    hostmaster = *o.hostmaster;
  } else {
    if (nameserver.is_root()) return std::unexpected(base::Msg{"no hostmaster derivable from the root nameserver"});
    hostmaster = nameserver.parent().prepend_label("hostmaster");
    if (hostmaster.wire_size() > max_name_size)
      return std::unexpected(base::Msg{"derived hostmaster name too long"});
  }
  return t{nameserver, std::move(hostmaster), o.serial, o.refresh, o.retry, o.expiry, o.minimum};
}

bool newer(const t& old, const t& new_) {
  auto diff = static_cast<std::uint32_t>(new_.serial) - static_cast<std::uint32_t>(old.serial);
  return static_cast<std::int32_t>(diff) > 0;
}

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int /*len*/) {
  auto ns = name::decode(m, bytes, off);
  if (!ns) return std::unexpected(ns.error());
  auto hm = name::decode(m, bytes, ns->second);
  if (!hm) return std::unexpected(hm.error());
  int p = hm->second;
  auto num = [&](int i) { return static_cast<std::int32_t>(base::bytes::get_u32(bytes, p + 4 * i)); };
  t v{std::move(ns->first), std::move(hm->first), num(0), num(1), num(2), num(3), num(4)};
  return std::pair{std::move(v), p + 20};
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off, bool compress) {
  off = name::encode(v.nameserver, m, buf, off, compress);
  off = name::encode(v.hostmaster, m, buf, off, compress);
  for (std::int32_t n : {v.serial, v.refresh, v.retry, v.expiry, v.minimum}) {
    base::bytes::set_u32(buf, off, static_cast<std::uint32_t>(n));
    off += 4;
  }
  return off;
}

int compare(const t& a, const t& b) {
  int c = compare_int(a.serial, b.serial);
  c = chain_compare(c, base::domain_name::compare(a.nameserver, b.nameserver));
  c = chain_compare(c, base::domain_name::compare(a.hostmaster, b.hostmaster));
  c = chain_compare(c, compare_int(a.refresh, b.refresh));
  c = chain_compare(c, compare_int(a.retry, b.retry));
  c = chain_compare(c, compare_int(a.expiry, b.expiry));
  return chain_compare(c, compare_int(a.minimum, b.minimum));
}

void pp(base::pretty::out& o, const t& v) {
  auto u = [](std::int32_t n) { return static_cast<std::uint32_t>(n); };
  base::pretty::print(o, "SOA {} {} {} {} {} {} {}", v.nameserver, v.hostmaster, u(v.serial), u(v.refresh),
                      u(v.retry), u(v.expiry), u(v.minimum));
}

t canonical(const t& v) {
  t c = v;
  c.nameserver = base::domain_name::canonical(v.nameserver);
  c.hostmaster = base::domain_name::canonical(v.hostmaster);
  return c;
}

}  // namespace dns::soa
