/*
 * Builds zone authority records, decides which of two is more recent, and converts them between
 * struct, wire and text. The five numbers are held as signed 32-bit values and cast to unsigned
 * for the wire and for printing, which keeps their bits. The free functions pass through desc,
 * directly or by the rr templates.
 */
#include "dns/rr/soa.hpp"

#include "dns/core.hpp"

namespace dns::soa {

namespace {
constexpr std::size_t max_name_size = 255;
}

std::expected<t, base::Msg> create(const name::t& nameserver, const create_opts& o) {
  name::t hostmaster;
  // A hostmaster given by the caller is taken as it is; the root and length tests apply only to a
  // derived one.
  if (o.hostmaster) {
    hostmaster = *o.hostmaster;
  } else {
    if (nameserver.is_root()) return std::unexpected(base::Msg{"no hostmaster derivable from the root nameserver"});
    hostmaster = nameserver.parent().prepend_label("hostmaster");
    // Swapping the first label for "hostmaster" can lengthen the name: ns1 takes 4 bytes in wire
    // form and the new label 11, so a 249-byte nameserver would give 256.
    if (hostmaster.wire_size() > max_name_size)
      return std::unexpected(base::Msg{"derived hostmaster name too long"});
  }
  return t{nameserver, std::move(hostmaster), o.serial, o.refresh, o.retry, o.expiry, o.minimum};
}

bool newer(const t& old, const t& new_) {
  // Unsigned subtraction wraps without overflow: from 4294967295 to 1 the difference is 2, so 1 is
  // newer. Equal serials give 0, and serials exactly 2^31 apart give a negative value both ways,
  // so neither is newer.
  auto diff = static_cast<std::uint32_t>(new_.serial) - static_cast<std::uint32_t>(old.serial);
  return static_cast<std::int32_t>(diff) > 0;
}

result<t> desc::read(wire::reader& r) {
  auto ns = r.name();
  if (!ns) return std::unexpected(std::move(ns.error()));
  auto hm = r.name();
  if (!hm) return std::unexpected(std::move(hm.error()));
  auto num = [&] { return static_cast<std::int32_t>(r.u32()); };
  // A braced list evaluates in order: serial, refresh, retry, expiry, minimum.
  return t{std::move(*ns), std::move(*hm), num(), num(), num(), num(), num()};
}

void desc::write(wire::writer& w, const t& v) {
  w.name(v.nameserver);
  w.name(v.hostmaster);
  // This order must match the one in which desc::read fills the struct.
  for (std::int32_t n : {v.serial, v.refresh, v.retry, v.expiry, v.minimum}) w.u32(static_cast<std::uint32_t>(n));
}

int desc::compare(const t& a, const t& b) {
  // This is plain signed order, not the order of newer: 2147483648 is newer than 2147483647, yet
  // it is stored as -2147483648 and sorts first.
  int c = compare_int(a.serial, b.serial);
  c = chain_compare(c, base::domain_name::compare(a.nameserver, b.nameserver));
  c = chain_compare(c, base::domain_name::compare(a.hostmaster, b.hostmaster));
  c = chain_compare(c, compare_int(a.refresh, b.refresh));
  c = chain_compare(c, compare_int(a.retry, b.retry));
  c = chain_compare(c, compare_int(a.expiry, b.expiry));
  return chain_compare(c, compare_int(a.minimum, b.minimum));
}

void desc::text(base::pretty::out& o, const t& v, const rr::text_ctx& ctx) {
  auto u = [](std::int32_t n) { return static_cast<std::uint32_t>(n); };
  base::pretty::print(o, "{}\t{}\t{}\t{}\t{}\t{}\t{}", rr::name_text(ctx, v.nameserver), rr::name_text(ctx, v.hostmaster),
                      u(v.serial), u(v.refresh), u(v.retry), u(v.expiry), u(v.minimum));
}

t desc::canonical(const t& v) {
  t c = v;
  c.nameserver = base::domain_name::canonical(v.nameserver);
  c.hostmaster = base::domain_name::canonical(v.hostmaster);
  return c;
}

result<std::pair<t, int>> decode_exn(name::offset_map& m, std::string_view bytes, int off, int len) {
  return rr::decode_with<desc>(m, bytes, off, len);
}

int encode(const t& v, name::name_offset_map& m, std::string& buf, int off, bool compress) {
  return rr::encode_with<desc>(v, m, buf, off, compress);
}

int compare(const t& a, const t& b) { return desc::compare(a, b); }

void pp(base::pretty::out& o, const t& v) {
  auto u = [](std::int32_t n) { return static_cast<std::uint32_t>(n); };
  base::pretty::print(o, "SOA {} {} {} {} {} {} {}", v.nameserver, v.hostmaster, u(v.serial), u(v.refresh),
                      u(v.retry), u(v.expiry), u(v.minimum));
}

t canonical(const t& v) { return desc::canonical(v); }

}  // namespace dns::soa
