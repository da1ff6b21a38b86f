/*
 * Reads, writes, orders and prints MX data. The desc members hold the field layout, and the free
 * decode_exn and encode run them through the generic record helpers, so a change of layout belongs
 * in desc::read and desc::write together.
 */
#include "dns/rr/mx.hpp"

#include "dns/core.hpp"

namespace dns::mx {

result<t> desc::read(wire::reader& r) {
  // The reader moves on with each call, so the preference has to be taken before the name.
  const std::uint16_t preference = r.u16();
  auto n = r.host();
  if (!n) return std::unexpected(std::move(n.error()));
  return t{preference, std::move(*n)};
}

void desc::write(wire::writer& w, const t& v) {
  w.u16(v.preference);
  w.name(v.mail_exchange);
}

int desc::compare(const t& a, const t& b) {
  // The preference compares as a number, so 5 sorts before 10 whatever the exchanges are.
  return chain_compare(compare_int(a.preference, b.preference),
                       base::domain_name::compare(a.mail_exchange, b.mail_exchange));
}

void desc::text(base::pretty::out& o, const t& v, const rr::text_ctx& ctx) {
  base::pretty::print(o, "{}\t{}", v.preference, rr::name_text(ctx, v.mail_exchange));
}

t desc::canonical(const t& v) { return t{v.preference, base::domain_name::canonical(v.mail_exchange)}; }

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len) {
  return rr::decode_with<desc>(m, bytes, off, len);
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off, bool compress) {
  return rr::encode_with<desc>(v, m, buf, off, compress);
}

int compare(const t& a, const t& b) { return desc::compare(a, b); }

void pp(base::pretty::out& o, const t& v) { base::pretty::print(o, "MX {} {}", v.preference, v.mail_exchange); }

t canonical(const t& v) { return desc::canonical(v); }

}  // namespace dns::mx
