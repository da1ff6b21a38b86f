/*
 * Reads, writes and prints NSEC data as a name followed by a type bitmap. The free decode_exn and
 * encode drive desc::read and desc::write through the generic record helpers, while compare and
 * canonical do their work here and desc calls them.
 */
#include "dns/rr/nsec.hpp"

#include "dns/core.hpp"

namespace dns::nsec {

result<t> desc::read(wire::reader& r) {
  auto next = r.name();
  if (!next) return std::unexpected(std::move(next.error()));
  // The bitmap gets every byte left in the record, so the name must be consumed first.
  auto types = bit_map::read(r, r.remaining());
  if (!types) return std::unexpected(std::move(types.error()));
  return t{std::move(*next), std::move(*types)};
}

void desc::write(wire::writer& w, const t& v) {
  w.name(v.next_domain);
  bit_map::write(w, v.types);
}

void desc::text(base::pretty::out& o, const t& v, const rr::text_ctx& ctx) {
  base::pretty::text(o, rr::name_text(ctx, v.next_domain));
  // The parentheses are written here, around whatever bit_map::text prints for the types.
  base::pretty::text(o, "\t(");
  bit_map::text(o, v.types, ctx);
  base::pretty::text(o, ")");
}

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len) {
  return rr::decode_with<desc>(m, bytes, off, len);
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off) {
  return rr::encode_with<desc>(v, m, buf, off);
}

int compare(const t& a, const t& b) {
  return chain_compare(base::domain_name::compare(a.next_domain, b.next_domain),
                       bit_map::compare(a.types, b.types));
}

void pp(base::pretty::out& o, const t& v) {
  base::pretty::print(o, "NSEC {}: {}", v.next_domain, base::pretty::with(bit_map::pp, v.types));
}

// Lower-casing here would change the bytes that signatures cover.
t canonical(const t& v) { return v; }

}  // namespace dns::nsec
